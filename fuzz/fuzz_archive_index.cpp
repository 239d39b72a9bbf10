// fuzz_archive_index.cpp — the file index over a fuzzed ".saf" archive, with
// lookups and member reads.
//
// The input is the archive. After the index is built every member is looked
// up by its name in another letter case and read whole through "@" names:
// plain members as windows of the archive, ".gz" members both raw and
// inflated. No read may deliver more than the member holds, and a lookup of
// an indexed name must find a row.

#include <ctype.h>
#include <stdint.h>
#include <stdlib.h>
#include <string.h>
#include <unistd.h>

#include <string>

#include "fuzz/fuzz_archive.h"
#include "resources/stream.h"

enum { MEMBERS_READ = 32, READ_BLOCK = 4096, INFLATED_MAX = 1 << 22 };

static long read_all(const std::string &name, long limit)
{
    Stream *stream = vfs_open(name.c_str(), "rb");
    if (!stream)
        return -1;
    static unsigned char block[READ_BLOCK];
    long total = 0;
    int got;
    while (total <= limit && (got = vfs_read(stream, block, (int)(total % 3 == 0 ? READ_BLOCK : 7))) > 0)
        total += got;
    if (vfs_getc(stream) >= 0 && total <= limit)
        abort();   // the end must stay the end
    vfs_close(stream);
    return total;
}

static std::string swap_case(const char *name)
{
    std::string s = name;
    for (char &c : s)
        c = (char)(isupper((unsigned char)c) ? tolower((unsigned char)c) : toupper((unsigned char)c));
    return s;
}

// 1 when "@name" opens a file of the folder itself rather than an index row.
static int opens_directly(const std::string &name)
{
    std::string path = std::string(fuzz_folder()) + "/" + name;
    return access(path.c_str(), F_OK) == 0 || access((path + ".gz").c_str(), F_OK) == 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    if (size > (1 << 20))
        return 0;
    fuzz_archive_use(data, size);
    // The game's own index, in its order; a second one built beside it
    // would cost as much again and only show the build repeats itself.
    const FileIndex *index = vfs_file_index();
    const GrowArray *rows = &index->rows;
    for (int i = 1; i < rows->count; i++)
        if (vfs_index_compare(grow_array_at(rows, i - 1), grow_array_at(rows, i)) > 0)
            abort();
    int members = 0;
    for (int i = 0; i < rows->count && members < MEMBERS_READ; i++) {
        const FileIndexEntry *row = (const FileIndexEntry *)grow_array_at(rows, i);
        if (row->size < 0 || row->offset < 0)
            abort();
        if (!vfs_name_is_safe(row->name))
            continue;
        members++;
        std::string name = row->name;
        int gzip;
        int found = vfs_index_find(index, name.c_str(), &gzip);
        if (found < 0)
            abort();
        int32_t limit = ((const FileIndexEntry *)grow_array_at(rows, found))->size;
        long got = read_all("@" + name, gzip ? INFLATED_MAX : limit);
        if (!gzip && got > limit && !opens_directly(name))
            abort();   // read past the member
        std::string other = swap_case(name.c_str());
        if (vfs_index_find(index, other.c_str(), &gzip) < 0)
            abort();
        // The member was just read whole; in the other case it need only open.
        Stream *again = vfs_open(("@" + other).c_str(), "rb");
        if (again)
            vfs_close(again);
        size_t length = name.size();
        if (length > 3 && name.compare(length - 3, 3, ".gz") == 0)
            read_all("@" + name.substr(0, length - 3), INFLATED_MAX);
    }
    for (const char *const *n = vfs_list_names(); *n; n++)
        if (!**n)
            abort();
    // Freed here rather than at the next input: a run that keeps memory makes
    // the fuzzer stop for a leak search of the whole heap.
    vfs_index_reset();
    return 0;
}
