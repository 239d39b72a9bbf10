// vfs.h — search folders, the file index, ".saf" archives and the game-data check.

#pragma once

#include <stdint.h>

#include "resources/util.h"

struct FileIndexEntry {
    char *path;      // the real file: the file itself or the archive
    char *name;      // relative to the search folder, or the member name
    int32_t offset;  // of the data inside the real file
    int32_t size;
    int32_t source;  // search folder index, or folders + archive ordinal
};

// Search folder i ("/"-terminated; 0 is the home folder when there is one),
// or null past the end. Built on the first call.
const char *vfs_search_dir(int i);
// a + b with '\\' turned into '/' and runs of '/' collapsed; a new string the
// caller frees, or null when either is missing.
char *vfs_join_path(const char *a, const char *b);
// Every distinct indexed name in index order, ended by a null entry.
const char *const *vfs_list_names(void);
// The index rows (built on first use).
const GrowArray *vfs_index(void);
// 1 when the base archive with the expected digest is present; also points
// the log file into the home folder.
int vfs_find_game_data(void);
// Creates the home folder and opens it in the desktop's file browser.
void vfs_open_home_folder(void);
// 1 when an '@' name is acceptable (no "..", no leading '/', no '\\' or ':').
int vfs_name_is_safe(const char *name);

// The RIPEMD-160 of the first MiB of the shipped "zzzz.saf".
extern const char GAME_DATA_DIGEST[41];
