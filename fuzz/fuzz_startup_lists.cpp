// fuzz_startup_lists.cpp — the track and demo lists built over a fuzzed index.
//
// The input is an archive in the data folder; its members make the file
// names the lists are built from, and each track's "desc" is read from it.
// Every listed track must have a folder and a long name, every demo a path
// under "demos/" and a name.

#include <stdint.h>
#include <stdlib.h>
#include <string.h>

#include "frontend/startup.h"
#include "fuzz/fuzz_archive.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    if (size > (1 << 20))
        return 0;
    fuzz_archive_use(data, size);
    const char *const *names = vfs_list_names();
    int count = 0;
    while (names[count])
        count++;
    int tracks = track_list_build(names, track_read_desc);
    if (tracks < 0 || tracks > count)
        abort();
    for (int i = 0; i < tracks; i++) {
        if (!track_folders[i] || !track_long_names[i])
            abort();
        int choice = track_list_choice(track_folders[i]);
        if (choice < 0 || choice >= tracks)
            abort();
    }
    track_list_choice("no such folder");
    int demos = demo_list_build(names);
    if (demos < 0 || demos > count)
        abort();
    for (int i = 0; i < demos; i++)
        if (strncmp(demo_paths[i], "demos/", 6) != 0 || !demo_names[i])
            abort();
    for (int i = 0; i < DEMO_ROWS; i++)
        if ((i < demos) != (demo_rows[i] != nullptr))
            abort();
    track_list_free();
    demo_list_free();
    return 0;
}
