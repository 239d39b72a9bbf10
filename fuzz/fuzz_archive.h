// fuzz_archive.h — shared set-up of the targets that read a fuzzed archive
// through the game's own file index.
//
// The private fuzz folder is the data folder; it holds one loose file and
// "data.saf", a link to the memory file that gets each input. Every input
// drops the index, so the next lookup reads the archive afresh.

#pragma once

#include <stdint.h>
#include <stdlib.h>

#include <string>

#include "fuzz/fuzz_input.h"
#include "resources/vfs.h"

enum { ARCHIVE_SLOT, LOOSE_SLOT };

static inline void fuzz_archive_setup(void)
{
    static int ready;
    if (ready)
        return;
    ready = 1;
    std::string root = fuzz_folder();
    // Before the file layer's first call: it reads these once.
    setenv("ZV_HOME", root.c_str(), 1);
    // No home folder: every "@" name then costs one failed open less.
    unsetenv("XDG_DATA_HOME");
    unsetenv("HOME");
    fuzz_folder_link("data.saf", fuzz_file(ARCHIVE_SLOT));
    fuzz_folder_link("loose/readme.txt", fuzz_file(LOOSE_SLOT));
    fuzz_file_set_text(fuzz_file(LOOSE_SLOT), "a loose file beside the archive\n");
}

// The archive is now these bytes; the index is built on the next lookup.
static inline void fuzz_archive_use(const uint8_t *data, size_t size)
{
    fuzz_archive_setup();
    fuzz_file_set(fuzz_file(ARCHIVE_SLOT), data, size);
    vfs_index_reset();
}
