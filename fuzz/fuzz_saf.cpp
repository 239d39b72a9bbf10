// fuzz_saf.cpp — the ".saf" archive header reader against any bytes.
//
// Every member the reader returns must lie inside the archive, follow the
// previous one back to back, and have a name with no run of '/'; a rejected
// archive returns no members at all.

#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include "fuzz/fuzz_input.h"
#include "resources/vfs.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    FILE *file = fuzz_memory_file(data, size);
    if (!file)
        return 0;
    int64_t file_size = (int64_t)size;
    GrowArray members;
    grow_array_init(&members, sizeof(SafMember));
    int count = vfs_saf_read_header(file, file_size, &members, nullptr);
    fclose(file);
    if (count < 0 ? members.count != 0 : members.count != count)
        abort();
    int64_t next = -1;
    for (int i = 0; i < members.count; i++) {
        const SafMember *member = (const SafMember *)grow_array_at(&members, i);
        if (member->size < 0 || member->offset < 0 ||
            (int64_t)member->offset + member->size > file_size)
            abort();
        if (next >= 0 && member->offset != next)
            abort();
        next = (int64_t)member->offset + member->size;
        if (!member->name[0] || strstr(member->name, "//"))
            abort();
    }
    vfs_saf_free_members(&members);
    return 0;
}
