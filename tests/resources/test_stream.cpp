// Streams over plain files, archive-member windows and gzip data.

#include <gtest/gtest.h>

#include <stdlib.h>
#include <string.h>
#include <zlib.h>

#include <algorithm>
#include <string>
#include <vector>

#include "resources/stream.h"
#include "resources/util.h"
#include "tests/support/test_files.h"

namespace {

// Exercises Stream reading, seeking and writing, with gzip input built in memory by the helpers
// here. Test bytes go from sample_data through gzip_member into a temporary file, and come back
// through vfs_open or open_window and then read_mixed, which varies the read sizes. Window tests
// surround a member with other bytes, so that reading beyond its length can be noticed. Damage in
// gzip data does not fail a read call: the stream ends, and gz_damaged tells whether the data was
// complete and matched its trailer. For that reason the tests read to the end before they check
// the flag.
enum {
    FTEXT = 1, FHCRC = 2, FEXTRA = 4, FNAME = 8, FCOMMENT = 16,
};

// Text-like bytes that deflate well but not trivially.
Bytes sample_data(size_t size, uint32_t seed = 1)
{
    static const char *words[] = {"ground ", "bike ", "rider\n", "0.125 ", "gate ", "42 ", "\t", "roost "};
    Bytes data;
    uint32_t x = seed;
    while (data.size() < size) {
        // Unsigned arithmetic wraps, so a seed gives the same bytes on each run. With one seed, a
        // shorter request is a prefix of a longer one.
        x = x * 1103515245u + 12345u;
        if ((x >> 16) % 5 == 0) {
            data.push_back((unsigned char)(x >> 24));
        } else {
            // The size test inside the word loop cuts the last word, so the result has exactly the
            // requested length.
            for (const char *w = words[(x >> 20) % 8]; *w && data.size() < size; w++)
                data.push_back((unsigned char)*w);
        }
    }
    return data;
}

Bytes raw_deflate(const Bytes &data)
{
    z_stream z;
    // Zeroed allocator fields make zlib use its default allocation functions.
    memset(&z, 0, sizeof z);
    // Negative window bits select raw deflate with no zlib header or trailer, because gzip_member
    // supplies its own framing.
    EXPECT_EQ(deflateInit2(&z, 9, Z_DEFLATED, -15, 8, Z_DEFAULT_STRATEGY), Z_OK);
    // deflateBound covers the worst case, which lets a single Z_FINISH call complete and return
    // Z_STREAM_END.
    Bytes out(deflateBound(&z, data.size()) + 16);
    z.next_in = (Bytef *)data.data();
    z.avail_in = (uInt)data.size();
    z.next_out = out.data();
    z.avail_out = (uInt)out.size();
    EXPECT_EQ(deflate(&z, Z_FINISH), Z_STREAM_END);
    out.resize(z.total_out);
    deflateEnd(&z);
    return out;
}

void put_le32(Bytes &out, uint32_t v)
{
    // The low byte goes first, as gzip stores its integers: 0x01020304 becomes 04 03 02 01.
    for (int i = 0; i < 4; i++)
        out.push_back((unsigned char)(v >> (8 * i)));
}

// A whole gzip member with a hand-written header carrying the given flags.
Bytes gzip_member(const Bytes &data, int flags = 0)
{
    // These are the ten fixed header bytes, with the flags at index 3. The optional fields must
    // follow in the order used below: extra field, name, comment, header checksum.
    Bytes out = {0x1f, 0x8b, 8, (unsigned char)flags, 1, 2, 3, 4, 0, 3};
    if (flags & FEXTRA) {
        // The extra field is preceded by a two-byte length, low byte first. Its seven bytes here
        // give 7, 0.
        Bytes extra = {'Z', 'V', 3, 0, 'a', 'b', 'c'};
        out.push_back((unsigned char)extra.size());
        out.push_back(0);
        out.insert(out.end(), extra.begin(), extra.end());
    }
    if (flags & FNAME)
        for (char c : std::string("terrain.hf"))
            out.push_back((unsigned char)c);
    if (flags & FNAME)
        out.push_back(0);
    if (flags & FCOMMENT)
        for (char c : std::string("made for a test\n"))
            out.push_back((unsigned char)c);
    if (flags & FCOMMENT)
        out.push_back(0);
    // The header checksum is the low 16 bits of the CRC over all header bytes before it, so it has
    // to be added after the other optional fields.
    if (flags & FHCRC) {
        uint32_t crc = (uint32_t)crc32(0, out.data(), (uInt)out.size());
        out.push_back((unsigned char)crc);
        out.push_back((unsigned char)(crc >> 8));
    }
    Bytes body = raw_deflate(data);
    out.insert(out.end(), body.begin(), body.end());
    // The trailer describes the uncompressed data: its CRC first, then its size, four bytes each.
    put_le32(out, (uint32_t)crc32(0, data.data(), (uInt)data.size()));
    put_le32(out, (uint32_t)data.size());
    return out;
}

// Opens a window of a real file the way an archive member is opened: start,
// length, positioned at start; gzip data gets its header read.
Stream *open_window(const std::string &path, int32_t start, int32_t length, bool gzip)
{
    Stream *stream = (Stream *)mem_alloc(sizeof(Stream));
    memset(stream, 0, sizeof(Stream));
    // -1 means that no character is pushed back. The zero left by memset would count as a real
    // byte.
    stream->pushback = -1;
    stream->file = fopen(path.c_str(), "rb");
    if (!stream->file) {
        free(stream);
        return nullptr;
    }
    fseek(stream->file, start, SEEK_SET);
    stream->start = start;
    stream->length = length;
    // The position, start and length must be set before the header is read, since a header that
    // does not fit in the window has to be refused. The caller closes a returned stream with
    // vfs_close.
    if (gzip && !vfs_gz_begin(stream)) {
        fclose(stream->file);
        free(stream);
        return nullptr;
    }
    return stream;
}

Stream *open_gzip(const std::string &path)
{
    return open_window(path, 0, STREAM_UNLIMITED, true);
}

// Reads to the end with a repeating mix of single bytes, small and large reads.
Bytes read_mixed(Stream *stream, size_t limit = 1 << 26)
{
    // The zero-length read checks that asking for nothing neither ends the stream nor moves it.
    static const int sizes[] = {1, 7, 0, 1500, 1, 3, 5000, 1024, 1023, 1, 70000, 2};
    Bytes out;
    for (int step = 0; out.size() < limit; step++) {
        int size = sizes[step % (sizeof sizes / sizeof sizes[0])];
        if (size == 1) {
            int c = vfs_getc(stream);
            if (c < 0)
                break;
            out.push_back((unsigned char)c);
            continue;
        }
        // The spare byte keeps the buffer pointer valid when size is 0.
        Bytes chunk((size_t)size + 1);
        int got = vfs_read(stream, chunk.data(), size);
        EXPECT_GE(got, 0);
        EXPECT_LE(got, size);
        out.insert(out.end(), chunk.begin(), chunk.begin() + got);
        // A short read marks the end, except for the zero-length request. With 9000 bytes, the
        // steps up to the 70000-byte read deliver 8560, so that read returns 440 and the loop
        // stops.
        if (got < size && size > 0)
            break;
    }
    return out;
}

bool is_prefix(const Bytes &prefix, const Bytes &whole)
{
    // The size comparison must come first, because std::equal would otherwise run past the end of
    // a shorter whole.
    return prefix.size() <= whole.size() && std::equal(prefix.begin(), prefix.end(), whole.begin());
}

} // namespace

TEST(Stream, PlainFileReadsEveryByteThenReportsTheEnd)
{
    TempDir dir;
    Bytes data = sample_data(9000);
    write_file(dir.file("plain"), data);
    Stream *s = vfs_open(dir.file("plain").c_str(), "rb");
    ASSERT_TRUE(s);
    EXPECT_EQ(read_mixed(s), data);
    EXPECT_EQ(s->position, (int32_t)data.size());
    // Reading again after the end must keep reporting it: -1 from vfs_getc and 0 from vfs_read.
    EXPECT_EQ(vfs_getc(s), -1);
    char byte;
    EXPECT_EQ(vfs_read(s, &byte, 1), 0);
    EXPECT_EQ(vfs_close(s), 1);

    EXPECT_FALSE(vfs_open(dir.file("missing").c_str(), "rb"));
}

TEST(Stream, ReadCountsAndPushback)
{
    TempDir dir;
    write_file(dir.file("f"), Bytes{'a', 'b', 'c', 'd'});
    Stream *s = vfs_open(dir.file("f").c_str(), "rb");
    ASSERT_TRUE(s);
    char buffer[8] = "zzzzzzz";
    EXPECT_EQ(vfs_read(s, buffer, -5), 0);
    EXPECT_EQ(vfs_read(s, buffer, 0), 0);
    EXPECT_EQ(vfs_getc(s), 'a');
    s->pushback = 'a';   // as the formatted reader leaves a read-ahead
    EXPECT_EQ(vfs_read(s, buffer, 2), 2);
    EXPECT_EQ(std::string(buffer, 2), "ab");
    // The pushed-back 'a' was already counted by vfs_getc, so reading it again adds nothing:
    // position 1 plus the new 'b' makes 2.
    EXPECT_EQ(s->position, 2);
    EXPECT_EQ(vfs_read(s, buffer, 8), 2);
    EXPECT_EQ(std::string(buffer, 2), "cd");
    EXPECT_EQ(s->position, 4);
    vfs_close(s);
}

TEST(Stream, GetsSplitsLongLinesAndHandlesTinyBuffers)
{
    TempDir dir;
    std::string line(300, 'x');
    std::string text = line + "\nshort\nlast";
    write_file(dir.file("lines"), Bytes(text.begin(), text.end()));
    Stream *s = vfs_open(dir.file("lines").c_str(), "rb");
    ASSERT_TRUE(s);

    char buffer[128];
    // The filler shows whether a call with size 0 or less touched the buffer. Those calls return
    // null, while size 1 has room for the terminator and yields an empty string.
    memset(buffer, '#', sizeof buffer);
    EXPECT_EQ(vfs_gets(s, buffer, 0), nullptr);
    EXPECT_EQ(vfs_gets(s, buffer, -3), nullptr);
    EXPECT_EQ(buffer[0], '#');
    EXPECT_EQ(vfs_gets(s, buffer, 1), buffer);
    EXPECT_STREQ(buffer, "");

    std::string got;
    int pieces = 0;
    while (got.size() < 301) {
        ASSERT_EQ(vfs_gets(s, buffer, sizeof buffer), buffer);
        EXPECT_LE(strlen(buffer), sizeof buffer - 1);
        got += buffer;
        pieces++;
    }
    EXPECT_EQ(got, line + "\n");
    EXPECT_EQ(pieces, 3);   // 127 + 127 + 47
    EXPECT_STREQ(vfs_gets(s, buffer, sizeof buffer), "short\n");
    EXPECT_STREQ(vfs_gets(s, buffer, sizeof buffer), "last");
    EXPECT_EQ(vfs_gets(s, buffer, sizeof buffer), nullptr);
    // Size 1 succeeds even at the end of the file, because no character has to be read for it.
    EXPECT_EQ(vfs_gets(s, buffer, 1), buffer);
    EXPECT_STREQ(buffer, "");
    vfs_close(s);
}

TEST(Stream, MemberWindowStopsAtItsLengthAndSeeksBack)
{
    TempDir dir;
    Bytes member = sample_data(3000, 7);
    Bytes file = sample_data(500, 3);
    // The member lies between 500 bytes before it and 800 after it, so a wrong start or length
    // brings in foreign bytes.
    int32_t start = (int32_t)file.size();
    file.insert(file.end(), member.begin(), member.end());
    Bytes after = sample_data(800, 9);
    file.insert(file.end(), after.begin(), after.end());
    write_file(dir.file("archive"), file);

    Stream *s = open_window(dir.file("archive"), start, (int32_t)member.size(), false);
    ASSERT_TRUE(s);
    // The second pass proves that vfs_seek(s, 0) returns to the member's start, not the file's,
    // and that reaching the end does not block later reads.
    for (int pass = 0; pass < 2; pass++) {
        EXPECT_EQ(read_mixed(s), member) << pass;
        EXPECT_EQ(vfs_getc(s), -1);
        EXPECT_LE(ftell(s->file), start + (long)member.size());
        EXPECT_EQ(vfs_seek(s, 0), 1);
        EXPECT_EQ(s->position, 0);
    }
    EXPECT_EQ(vfs_seek(s, 2999), 1);
    s->pushback = 'Q';
    EXPECT_EQ(vfs_seek(s, 2999), 1);   // drops the pushed-back character
    EXPECT_EQ(vfs_getc(s), member[2999]);
    EXPECT_EQ(vfs_getc(s), -1);

    EXPECT_EQ(vfs_seek(s, 10), 1);
    s->pushback = 'Q';
    // Valid positions run from 0 to 2999, so 3000, the length itself, is refused. INT32_MAX plus
    // the start of 500 does not fit in 32 bits, so the range has to be checked before such a sum
    // is made.
    for (int32_t position : {3000, -1, 100000, INT32_MAX, INT32_MIN}) {
        EXPECT_EQ(vfs_seek(s, position), 0) << position;
        EXPECT_EQ(s->position, 10) << "a refused seek changes nothing";
    }
    // A refused seek also keeps the pushed-back character, whereas the successful one above
    // dropped it.
    EXPECT_EQ(vfs_getc(s), 'Q');
    EXPECT_EQ(vfs_getc(s), member[10]);
    vfs_close(s);
}

TEST(Gzip, EveryHeaderFlagCombinationReadsTheData)
{
    TempDir dir;
    Bytes data = sample_data(6000, 11);
    // The five flags fill the low five bits, so 0 to 31 covers each combination, from no optional
    // field to all of them.
    for (int flags = 0; flags < 32; flags++) {
        write_file(dir.file("g"), gzip_member(data, flags));
        Stream *s = open_gzip(dir.file("g"));
        ASSERT_TRUE(s) << flags;
        EXPECT_EQ(read_mixed(s), data) << flags;
        EXPECT_EQ(vfs_getc(s), -1);
        EXPECT_EQ(s->gz_damaged, 0) << flags;
        EXPECT_EQ(s->position, (int32_t)data.size());
        EXPECT_EQ(vfs_seek(s, 0), 0) << "gzip data cannot seek";
        vfs_close(s);
    }
}

TEST(Gzip, OpensThroughTheGzFallbackOfAPlainPath)
{
    TempDir dir;
    Bytes data = sample_data(2000, 5);
    // Only the .gz name exists on disk, so opening the plain path succeeds just by way of the
    // fallback.
    write_file(dir.file("terrain.hf.gz"), gzip_member(data, FNAME));
    Stream *s = vfs_open(dir.file("terrain.hf").c_str(), "rb");
    ASSERT_TRUE(s);
    EXPECT_TRUE(s->gzip);
    EXPECT_EQ(read_mixed(s), data);
    EXPECT_EQ(vfs_close(s), 1);
}

TEST(Gzip, BadHeadersFailTheOpen)
{
    Bytes good = gzip_member(sample_data(100), FEXTRA | FNAME | FCOMMENT | FHCRC);
    // Each call changes a copy, so the cases do not affect one another.
    auto with = [&](int at, unsigned char value) {
        Bytes b = good;
        b[at] = value;
        return b;
    };
    // In the good header the extra length sits at bytes 10 and 11 and its data at 12 to 18.
    // Cutting at 9 leaves the fixed part one byte short, 11 leaves half the length, and 15 leaves
    // three of the seven data bytes.
    auto cut = [&](size_t size) { return Bytes(good.begin(), good.begin() + size); };
    Bytes header_only = {0x1f, 0x8b, 8, FNAME, 0, 0, 0, 0, 0, 3, 'a', 'b', 'c'};
    // The extra length reads 0xffff, or 65535, with only three bytes behind it.
    Bytes long_extra = {0x1f, 0x8b, 8, FEXTRA, 0, 0, 0, 0, 0, 3, 0xff, 0xff, 1, 2, 3};
    struct Case { const char *what; Bytes file; } cases[] = {
        {"empty", {}},
        {"one byte", {0x1f}},
        {"magic only", {0x1f, 0x8b}},
        {"bad magic", with(1, 0x8c)},
        {"bad method", with(2, 7)},
        {"reserved flag 32", with(3, good[3] | 32)},
        {"flags 255", with(3, 255)},
        {"cut in the fixed header", cut(9)},
        {"cut in the extra length", cut(11)},
        {"cut in the extra field", cut(15)},
        {"name without its zero", header_only},
        {"extra longer than the file", long_extra},
    };
    TempDir dir;
    for (auto &c : cases) {
        write_file(dir.file("bad"), c.file);
        Stream *s = open_gzip(dir.file("bad"));
        EXPECT_FALSE(s) << c.what;
        if (s)
            vfs_close(s);
    }
    // A header wider than the member it sits in fails too.
    write_file(dir.file("member"), good);
    // The fixed part, extra length and extra data take 10 + 2 + 7 = 19 bytes, so a window of 20
    // ends after one byte of the name although the file itself goes on.
    EXPECT_FALSE(open_window(dir.file("member"), 0, 20, true));
}

TEST(Gzip, CutMembersDeliverAPrefixAndEnd)
{
    TempDir dir;
    Bytes data = sample_data(40000, 13);
    Bytes whole = gzip_member(data, FNAME);
    std::vector<size_t> cuts;
    // The header with its name takes 10 + 11 = 21 bytes. The first cut, at 11, therefore fails to
    // open and the next, at 108, lands beyond the header.
    for (size_t cut = 11; cut < whole.size(); cut += 97)
        cuts.push_back(cut);
    // Losing one to eight bytes cuts only the trailer, and nine to twelve also reach the end of
    // the deflate data. Even with all data delivered, a partial trailer counts as damage.
    for (size_t back = 1; back <= 12; back++)
        cuts.push_back(whole.size() - back);
    for (size_t cut : cuts) {
        write_file(dir.file("cut"), Bytes(whole.begin(), whole.begin() + cut));
        Stream *s = open_gzip(dir.file("cut"));
        if (!s)
            continue;   // the cut fell inside the header
        Bytes got = read_mixed(s);
        EXPECT_TRUE(is_prefix(got, data)) << cut;
        EXPECT_EQ(vfs_getc(s), -1) << cut;
        EXPECT_EQ(s->gz_damaged, 1) << cut;
        vfs_close(s);
    }
}

TEST(Gzip, DamagedDeflateDataEnds)
{
    TempDir dir;
    Bytes data = sample_data(30000, 17);
    Bytes whole = gzip_member(data);
    // Without optional fields the deflate data starts at byte 10, so the header stays intact and
    // the open must succeed. The upper limit leaves the eight trailer bytes alone.
    for (size_t at = 12; at < whole.size() - 8; at += 331) {
        Bytes bad = whole;
        bad[at] ^= 0x5a;
        write_file(dir.file("bad"), bad);
        Stream *s = open_gzip(dir.file("bad"));
        ASSERT_TRUE(s);
        Bytes got = read_mixed(s);
        EXPECT_LE(got.size(), 1u << 26);
        EXPECT_EQ(vfs_getc(s), -1);
        // Changed deflate bytes may still decode to something, so the content is not fixed. What
        // must hold is that the stream ends and that output differing from the original is
        // flagged.
        if (got != data) {
            EXPECT_EQ(s->gz_damaged, 1) << at;
        }
        vfs_close(s);
    }
}

TEST(Gzip, TrailerMismatchIsFoundButTheDataStays)
{
    TempDir dir;
    Bytes data = sample_data(5000, 19);
    Bytes whole = gzip_member(data);
    // The last eight bytes are the CRC and then the size, low byte first, so the CRC's high byte
    // is at size - 5. Flipping the low bit of the size turns 5000 into 5001.
    struct Case { const char *what; int at; int damaged; } cases[] = {
        {"good", -1, 0},
        {"crc", (int)whole.size() - 8, 1},
        {"crc high byte", (int)whole.size() - 5, 1},
        {"size", (int)whole.size() - 4, 1},
    };
    for (auto c : cases) {
        Bytes file = whole;
        if (c.at >= 0)
            file[c.at] ^= 1;
        write_file(dir.file("t"), file);
        Stream *s = open_gzip(dir.file("t"));
        ASSERT_TRUE(s);
        // The trailer can be compared only after the data has been handed out, so a mismatch sets
        // the flag without withholding bytes.
        EXPECT_EQ(read_mixed(s), data) << c.what;
        EXPECT_EQ(s->gz_damaged, c.damaged) << c.what;
        vfs_close(s);
    }
}

TEST(Gzip, FiveThousandBytesAcrossWindowRefills)
{
    TempDir dir;
    Bytes data = sample_data(23456, 23);
    write_file(dir.file("g"), gzip_member(data));
    Stream *s = open_gzip(dir.file("g"));
    ASSERT_TRUE(s);
    // Start mid-window so the read spans a partial window, full ones and a tail.
    Bytes got;
    for (int i = 0; i < 300; i++)
        got.push_back((unsigned char)vfs_getc(s));
    Bytes chunk(5000);
    // After the 300 single bytes, 23156 remain: four full reads, one of 3156, and then the 0 that
    // ends the loop.
    while (int n = vfs_read(s, chunk.data(), 5000)) {
        got.insert(got.end(), chunk.begin(), chunk.begin() + n);
        EXPECT_EQ(s->position, (int32_t)got.size());
    }
    EXPECT_EQ(got, data);
    vfs_close(s);
}

TEST(Gzip, MemberInsideAnArchiveNeverReadsPastIt)
{
    TempDir dir;
    Bytes data = sample_data(50000, 29);
    Bytes member = gzip_member(data, FNAME);
    // The bytes after the member are valid gzip data too, so an overrun would not necessarily show
    // up as a decoding error. The position checks below catch it directly.
    Bytes next = gzip_member(sample_data(2000, 31));
    Bytes file = sample_data(777, 37);
    int32_t start = (int32_t)file.size();
    file.insert(file.end(), member.begin(), member.end());
    file.insert(file.end(), next.begin(), next.end());
    write_file(dir.file("archive"), file);

    Stream *s = open_window(dir.file("archive"), start, (int32_t)member.size(), true);
    ASSERT_TRUE(s);
    EXPECT_EQ(read_mixed(s), data);
    EXPECT_EQ(s->gz_damaged, 0);
    EXPECT_LE(s->gz_consumed, s->gz_limit);
    EXPECT_LE(ftell(s->file), start + (long)member.size());
    vfs_close(s);

    // The index says the member is shorter than its gzip data: the reads stop
    // at the member's end, trailer missing.
    for (int32_t length : {(int32_t)member.size() - 1, (int32_t)member.size() - 8, 5000, 40}) {
        s = open_window(dir.file("archive"), start, length, true);
        ASSERT_TRUE(s) << length;
        EXPECT_TRUE(is_prefix(read_mixed(s), data)) << length;
        EXPECT_LE(ftell(s->file), start + (long)length) << length;
        EXPECT_EQ(s->gz_damaged, 1);
        vfs_close(s);
    }
}

TEST(Gzip, EmptyAndTinyData)
{
    TempDir dir;
    // The sizes step around 1024, to one below, exact, one above and double, where an error of one
    // at a block boundary would show. Size 0 is still a whole member with a header and trailer.
    for (size_t size : {0, 1, 1023, 1024, 1025, 2048}) {
        Bytes data = sample_data(size, 41);
        write_file(dir.file("g"), gzip_member(data));
        Stream *s = open_gzip(dir.file("g"));
        ASSERT_TRUE(s);
        EXPECT_EQ(read_mixed(s), data) << size;
        EXPECT_EQ(vfs_getc(s), -1);
        EXPECT_EQ(s->gz_damaged, 0) << size;
        vfs_close(s);
    }
}

TEST(Stream, WritesReachTheFile)
{
    TempDir dir;
    std::string path = dir.file("out");
    Stream *s = vfs_open(path.c_str(), "wb");
    ASSERT_TRUE(s);
    EXPECT_EQ(vfs_putc(s, 'A'), 1);
    EXPECT_GE(vfs_puts(s, "bc\n"), 0);
    EXPECT_EQ(vfs_write(s, "xyz", 3), 3);
    // A negative count writes nothing and returns 0, as the expected file content confirms.
    EXPECT_EQ(vfs_write(s, "xyz", -1), 0);
    // The "%d" passed for %s is plain text and must not be expanded again. The output 7 1.50|%d
    // has nine characters.
    EXPECT_EQ(vfs_printf(s, "%d %.2f|%s", 7, 1.5, "%d"), 9);
    EXPECT_EQ(vfs_flush(s), 0);
    EXPECT_EQ(s->write_failed, 0);
    EXPECT_EQ(vfs_close(s), 1);
    std::string want = "Abc\nxyz7 1.50|%d";
    EXPECT_EQ(read_file(path), Bytes(want.begin(), want.end()));
}

TEST(Stream, FailedWritesAreRemembered)
{
    Stream *s = vfs_open("/dev/full", "wb");
    if (!s)
        GTEST_SKIP() << "no /dev/full";
    std::string big(100000, 'x');
    vfs_write(s, big.data(), (int)big.size());
    // stdio may hold bytes in its buffer, so an error can appear as late as the flush.
    // write_failed keeps it, and vfs_close then returns 0 instead of 1.
    vfs_flush(s);
    EXPECT_EQ(s->write_failed, 1);
    EXPECT_EQ(vfs_close(s), 0);
}
