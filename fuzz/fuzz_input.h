// fuzz_input.h — hands a fuzz input to a reader without touching the disk.
//
// Readers that take a FILE or a Stream get the input through fmemopen.
// Readers that open by name get a memory file (memfd) that the harness keeps
// open for the whole run at a fixed high descriptor, so no reader's own open
// ever takes its number; its name is "/proc/self/fd/<n>". A private folder,
// made once per process in memory where it can, holds such files under the
// names a reader looks for: the first name a file gets is the file itself (a
// link into /proc would cost each open twice the path walk), any further one
// a link to it. Each input only rewrites the files. Anything that
// goes wrong here aborts the run, since a silent return would hide every
// input from the reader.

#pragma once

#include <fcntl.h>
#include <ftw.h>
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/mman.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "resources/stream.h"

// The input with one spare byte after it, since fmemopen wants at least one; free() it.
inline unsigned char *fuzz_padded_copy(const uint8_t *data, size_t size)
{
    unsigned char *copy = (unsigned char *)malloc(size + 1);
    if (!copy)
        abort();
    if (size)
        memcpy(copy, data, size);
    copy[size] = 0;
    return copy;
}

// A read-only FILE over size bytes, or null when there are none.
inline FILE *fuzz_memory_file(const void *bytes, size_t size)
{
    if (size == 0)
        return nullptr;
    return fmemopen((void *)bytes, size, "rb");
}

// A stream over file that ends after length bytes, as the file layer opens one.
inline void fuzz_stream_over(Stream *stream, FILE *file, int32_t length)
{
    memset(stream, 0, sizeof *stream);
    stream->file = file;
    stream->length = length;
    stream->pushback = -1;
}

// The input as a stream of known length, as the file layer gives a reader a
// file or an archive member.
struct FuzzMemoryStream {
    unsigned char *copy;
    Stream stream;
};

inline Stream *fuzz_memory_stream_open(FuzzMemoryStream *m, const uint8_t *data, size_t size)
{
    m->copy = fuzz_padded_copy(data, size);
    FILE *file = fuzz_memory_file(m->copy, size + 1);
    if (!file)
        abort();
    fuzz_stream_over(&m->stream, file, (int32_t)size);
    return &m->stream;
}

inline void fuzz_memory_stream_close(FuzzMemoryStream *m)
{
    vfs_gz_end(&m->stream);
    fclose(m->stream.file);
    free(m->copy);
}

// ---- memory files with names

enum { FUZZ_FILE_SLOTS = 48 };

// The first descriptor of the memory files: high under the open-file limit.
inline int fuzz_fd_base(void)
{
    static int base;
    if (!base) {
        struct rlimit limit;
        rlim_t top = 1024;
        if (getrlimit(RLIMIT_NOFILE, &limit) == 0 && limit.rlim_cur < top)
            top = limit.rlim_cur;
        if (top < 2 * FUZZ_FILE_SLOTS + 64)
            abort();
        base = (int)top - FUZZ_FILE_SLOTS - 8;
    }
    return base;
}

struct FuzzFile {
    int fd;
    char path[40];        // opens the memory file by name
    const void *holding;  // the fixed content it holds (see fuzz_file_keep), or null
    char *placed;         // the folder name that is the file itself, or null
    bool made;            // fd is open: only these functions open, write and close it
    size_t size;          // its length while made
};

// The memory file of a slot (0..FUZZ_FILE_SLOTS-1); it does not exist until set.
inline FuzzFile *fuzz_file(int slot)
{
    static FuzzFile files[FUZZ_FILE_SLOTS];
    if (slot < 0 || slot >= FUZZ_FILE_SLOTS)
        abort();
    FuzzFile *f = &files[slot];
    if (!f->path[0]) {
        f->fd = fuzz_fd_base() + slot;
        snprintf(f->path, sizeof f->path, "/proc/self/fd/%d", f->fd);
    }
    return f;
}

// Gives the file exactly these bytes, making it when it is missing.
inline void fuzz_file_set(FuzzFile *f, const void *data, size_t size)
{
    f->holding = nullptr;
    if (!f->made) {
        int made = f->placed ? open(f->placed, O_RDWR | O_CREAT | O_TRUNC, 0644)
                             : memfd_create("zv_fuzz", 0);
        if (made < 0 || dup2(made, f->fd) != f->fd)
            abort();
        close(made);
        f->made = true;
        f->size = 0;
    }
    // Written over the old bytes, then cut when it was longer: cutting to
    // nothing first gave back every page of the file only for the write to
    // take them again.
    if (size && pwrite(f->fd, data, size, 0) != (ssize_t)size)
        abort();
    if (size < f->size && ftruncate(f->fd, (off_t)size) != 0)
        abort();
    f->size = size;
}

inline void fuzz_file_set_text(FuzzFile *f, const std::string &text)
{
    fuzz_file_set(f, text.data(), text.size());
}

// Gives the file a fixed content that lives for the whole run; a file that
// holds it already is left alone, so big fixed files cost nothing per input.
inline void fuzz_file_keep(FuzzFile *f, const std::string &content)
{
    if (f->holding == &content)
        return;
    fuzz_file_set(f, content.data(), content.size());
    f->holding = &content;
}

// Removes the file: its name (and every link to it) no longer opens.
inline void fuzz_file_drop(FuzzFile *f)
{
    f->holding = nullptr;
    if (f->made)
        close(f->fd);
    f->made = false;
    if (f->placed)
        unlink(f->placed);
}

// ---- a private folder of links

inline std::string &fuzz_folder_path(void)
{
    static std::string path;
    return path;
}

inline int fuzz_remove_entry(const char *path, const struct stat *, int, struct FTW *)
{
    return remove(path);
}

inline void fuzz_remove_folder(void)
{
    nftw(fuzz_folder_path().c_str(), fuzz_remove_entry, 8, FTW_DEPTH | FTW_PHYS);
}

// The folder ("zv_fuzz_<pid>_XXXXXX"), made on the first call and removed at
// exit. It lies in memory (/dev/shm) where there is such a folder: a reader's
// atomic replace syncs its file to the disk, and on a disk that wait, not the
// reader, would be what a run costs.
inline const char *fuzz_folder(void)
{
    std::string &path = fuzz_folder_path();
    if (path.empty()) {
        char pattern[64];
        snprintf(pattern, sizeof pattern, "/dev/shm/zv_fuzz_%d_XXXXXX", (int)getpid());
        if (!mkdtemp(pattern)) {
            snprintf(pattern, sizeof pattern, "/tmp/zv_fuzz_%d_XXXXXX", (int)getpid());
            if (!mkdtemp(pattern))
                abort();
        }
        path = pattern;
        atexit(fuzz_remove_folder);
    }
    return path.c_str();
}

// Makes folder/name (with the folders above it) the file, or a link to it
// when it has a name there already; returns the whole path.
inline std::string fuzz_folder_link(const std::string &name, FuzzFile *f)
{
    std::string path = std::string(fuzz_folder()) + "/" + name;
    for (size_t i = strlen(fuzz_folder()) + 1; i < path.size(); i++)
        if (path[i] == '/')
            mkdir(path.substr(0, i).c_str(), 0755);
    remove(path.c_str());
    if (f->placed) {
        if (symlink(f->placed, path.c_str()) != 0)
            abort();
        return path;
    }
    f->placed = strdup(path.c_str());
    if (!f->placed)
        abort();
    if (!f->made)
        return path;   // made when it is first set
    // Moves what the memory file holds into the named file.
    int made = open(path.c_str(), O_RDWR | O_CREAT | O_TRUNC, 0644);
    if (made < 0)
        abort();
    char block[4096];
    ssize_t n;
    for (off_t at = 0; (n = pread(f->fd, block, sizeof block, at)) > 0; at += n)
        if (pwrite(made, block, (size_t)n, at) != n)
            abort();
    if (n < 0 || dup2(made, f->fd) != f->fd)
        abort();
    close(made);
    return path;
}

// ---- one input standing for several files

// A file of a many-file input: each starts with a line "==> <name>" and runs
// to the line feed before the next such line. Bytes before the first one
// form a part with an empty name.
struct FuzzPart {
    std::string name;
    const uint8_t *data;
    size_t size;
};

inline std::vector<FuzzPart> fuzz_parts(const uint8_t *data, size_t size)
{
    static const char MARK[] = "==> ";
    const size_t mark = sizeof MARK - 1;
    std::vector<FuzzPart> parts;
    FuzzPart part = {std::string(), data, 0};
    size_t at = 0;
    for (;;) {
        // The next header: at the start, or right after a line feed. Bytes
        // are compared by hand: an intercepted memcmp at every offset cost
        // more than some of the readers.
        size_t next = at;
        while (next < size && !((next == 0 || data[next - 1] == '\n') && next + mark <= size &&
                                data[next] == MARK[0] && data[next + 1] == MARK[1] &&
                                data[next + 2] == MARK[2] && data[next + 3] == MARK[3]))
            next++;
        size_t end = next < size && next > 0 ? next - 1 : next;   // drop the line feed
        part.size = end > (size_t)(part.data - data) ? end - (size_t)(part.data - data) : 0;
        if (!part.name.empty() || part.size)
            parts.push_back(part);
        if (next >= size)
            return parts;
        const uint8_t *name = data + next + mark;
        const uint8_t *feed = (const uint8_t *)memchr(name, '\n', size - (size_t)(name - data));
        size_t length = feed ? (size_t)(feed - name) : size - (size_t)(name - data);
        part.name.assign((const char *)name, length);
        part.data = feed ? feed + 1 : data + size;
        at = (size_t)(part.data - data);
    }
}
