// saf_writer.cpp — archives, gzip data and atomic files for the data generator.
//
// A ".saf" archive is a text header of "<size> <name>" lines ended by "-",
// then the members' bytes back to back. A gzip member sits in a slot of fixed
// size so that the header, and everything before the member, stays the same
// whatever zlib version compressed it.

#include <errno.h>
#include <fcntl.h>
#include <stdarg.h>
#include <stdio.h>
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>
#include <zlib.h>

#include "tools/datagen/datagen.h"

// Gathers the generator's output by name and either holds it in memory for one archive or writes
// each member to disk below a folder. The sink_add functions check their own kind of content, then
// hand over to sink_put, which checks the name and picks the destination. Failures there are
// printed and set the sink's failed flag while the calls return nothing, so a caller learns of
// them only from that flag. Archive bytes exist only once saf_build has run over the collected
// members, whose order fixes their offsets.
void datagen_fail(DataSink *sink, const char *what, const std::string &name)
{
    fprintf(stderr, "zv_datagen: %s: %s\n", name.c_str(), what);
    sink->failed = true;
}

static void sink_put(DataSink *sink, const std::string &name, const Bytes &data, bool compressed)
{
    // The test for ".." looks at the whole name, not at path parts, so "a..b" is refused as well
    // as "../b".
    if (name.empty() || name[0] == '/' || name.find("..") != std::string::npos ||
        name.find("//") != std::string::npos) {
        datagen_fail(sink, "not a plain relative name", name);
        return;
    }
    if (sink->archive) {
        sink->archive->members.push_back({name, data, compressed});
        return;
    }
    // The two are joined as they stand, so a non-empty folder must end in '/': "out" and "a.txt"
    // would give "outa.txt".
    std::string path = sink->folder + name;
    datagen_make_parents(path);
    if (!datagen_write_file(path, data))
        datagen_fail(sink, "cannot be written", path);
}

void sink_add(DataSink *sink, const std::string &name, const Bytes &data)
{
    sink_put(sink, name, data, false);
}

void sink_add_text(DataSink *sink, const std::string &name, const std::string &text)
{
    // The empty test has to come first, as back() on an empty string is undefined.
    if (text.empty() || text.back() != '\n' || text.find('\r') != std::string::npos) {
        datagen_fail(sink, "text must end with a line feed and hold no carriage return", name);
        return;
    }
    sink_put(sink, name, Bytes(text.begin(), text.end()), false);
}

std::string datagen_text(const char *format, ...)
{
    // Longer results are cut to 511 characters and the closing zero.
    char text[512];
    va_list args;
    va_start(args, format);
    vsnprintf(text, sizeof text, format, args);
    va_end(args);
    return text;
}

void sink_add_gzip(DataSink *sink, const std::string &name, const Bytes &plain, int slot_size)
{
    Bytes packed;
    if (name.size() < 4 || name.compare(name.size() - 3, 3, ".gz") != 0) {
        datagen_fail(sink, "a gzip member's name ends in .gz", name);
        return;
    }
    if (!gzip_bytes(plain, &packed)) {
        datagen_fail(sink, "zlib failed", name);
        return;
    }
    // The padded size is what the archive header will list. With a slot of 1000, 940 packed bytes
    // gain 60 zeros and 1001 are refused; a folder sink gets the stream unpadded.
    if (sink->archive) {
        if ((int64_t)packed.size() > slot_size) {
            datagen_fail(sink, "compressed data does not fit its slot", name);
            return;
        }
        packed.resize((size_t)slot_size, 0);
    }
    sink_put(sink, name, packed, true);
}

bool gzip_bytes(const Bytes &plain, Bytes *packed)
{
    z_stream z;
    memset(&z, 0, sizeof z);
    // 16 + 15 window bits: zlib writes a gzip header with no name and time 0.
    if (deflateInit2(&z, 9, Z_DEFLATED, 16 + 15, 8, Z_DEFAULT_STRATEGY) != Z_OK)
        return false;
    // The single deflate call below must finish the stream, so the buffer is sized for the worst
    // case first; any result but Z_STREAM_END counts as failure.
    packed->resize(deflateBound(&z, (uLong)plain.size()) + 32);
    z.next_in = (Bytef *)plain.data();
    z.avail_in = (uInt)plain.size();
    z.next_out = packed->data();
    z.avail_out = (uInt)packed->size();
    int result = deflate(&z, Z_FINISH);
    packed->resize(z.total_out);
    deflateEnd(&z);
    return result == Z_STREAM_END;
}

bool saf_build(const SafWriter *writer, Bytes *archive, std::string *error)
{
    std::string header;
    for (const SafMemberData &member : writer->members)
        header += std::to_string(member.data.size()) + " " + member.name + "\n";
    header += "-\n";
    archive->assign(header.begin(), header.end());
    for (const SafMemberData &member : writer->members) {
        // The archive's size at this moment is the member's own offset. With zlib_free_bytes at
        // 4096, a compressed member starting at 3100 is refused and one starting at 4096 is
        // accepted.
        if (member.compressed && (int64_t)archive->size() < writer->zlib_free_bytes) {
            *error = member.name + " would put zlib output into the fixed part of the archive";
            return false;
        }
        archive->insert(archive->end(), member.data.begin(), member.data.end());
    }
    return true;
}

void datagen_make_parents(const std::string &path)
{
    // For "a/b/c.txt" this makes "a", then "a/b". Results are ignored because a folder that
    // already exists also makes mkdir fail; a folder that is really missing shows up when the file
    // is opened.
    for (size_t i = 1; i < path.size(); i++)
        if (path[i] == '/')
            mkdir(path.substr(0, i).c_str(), 0755);
}

static bool write_all(int fd, const Bytes &bytes)
{
    // write may take only part of the data or be interrupted by a signal, so it goes on from the
    // bytes done so far.
    size_t done = 0;
    while (done < bytes.size()) {
        ssize_t written = write(fd, bytes.data() + done, bytes.size() - done);
        if (written < 0 && errno == EINTR)
            continue;
        if (written <= 0)
            return false;
        done += (size_t)written;
    }
    return true;
}

bool datagen_write_file(const std::string &path, const Bytes &bytes)
{
    // The temporary file lies in the target's own folder because rename replaces a file in one
    // step only within a file system. The data is synced before the rename, so the final name does
    // not come to stand for half-written bytes.
    std::string temp = path + ".tmp" + std::to_string((long)getpid());
    int fd = open(temp.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    if (fd < 0)
        return false;
    bool ok = write_all(fd, bytes) && fsync(fd) == 0;
    if (close(fd) != 0)
        ok = false;
    if (ok && rename(temp.c_str(), path.c_str()) == 0)
        return true;
    unlink(temp.c_str());
    return false;
}
