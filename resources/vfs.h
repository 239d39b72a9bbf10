// vfs.h — search folders, the file index, ".saf" archives and the game-data check.
//
// Opening files by name is in stream.h (vfs_open); this header holds what sits
// below it: the two search folders, path joining, the index of every file and
// archive member, the archive header reader and the start-up checks.

#pragma once

#include <stdint.h>
#include <stdio.h>

#include "resources/util.h"

enum {
    VFS_NAME_MAX = 511,            // longest joined path for an '@' name
    VFS_SAF_LINE_MAX = 1023,       // longest archive header line, line feed included
    VFS_GAME_DATA_BYTES = 1048576, // the part of "zzzz.saf" whose digest is checked
};

struct FileIndexEntry {
    char *path;      // the real file: the file itself or the archive
    char *name;      // relative to the search folder, or the member name
    int32_t offset;  // of the data inside the real file
    int32_t size;
    int32_t source;  // search folder index, or folders + archive ordinal
};

struct FileIndexKey;

// The rows of an index with what lookups need. The game has one, built on the
// first open; tests and benchmarks may build their own over other folders.
struct FileIndex {
    GrowArray rows;       // FileIndexEntry, sorted by vfs_index_compare
    const char **names;   // every distinct name in row order, null-ended
    FileIndexKey *keys;   // rows by lower-cased name, for case-blind lookup
    int key_count;
};

// One member of an archive as its header gives it.
struct SafMember {
    char *name;      // runs of '/' collapsed
    int32_t offset;  // of its first byte in the archive
    int32_t size;
};

// Search folder i ("/"-terminated; 0 is the home folder when there is one),
// or null past the end. Built on the first call.
const char *vfs_search_dir(int i);
// The home folder, or null when there is none.
const char *vfs_home_dir(void);
// a + b with '\\' turned into '/' and runs of '/' collapsed; a new string the
// caller frees, or null when either is missing or memory runs out.
char *vfs_join_path(const char *a, const char *b);
// 1 when an '@' name (with or without its '@') may be resolved: not empty, no
// ".." segment, no leading '/', no '\\' or ':'.
int vfs_name_is_safe(const char *name);
// The name to open for a file name read from a data file (a track, a series,
// a demo, a line or an animation file), a new string the caller frees, or
// null, logged, for an absolute name or one with a ".." segment. '@' names
// stay as they are; a plain name is looked for in folder (an '@' folder name
// such as a track's, or null) and else in the search folders,
// so no such name reaches outside the data folder, the home folder or the
// track's own folder.
char *vfs_data_name(const char *name, const char *folder);
// 1 for a mode that only reads: it has an 'r' and no '+' (a leading '~' or '='
// is not part of the standard mode).
int vfs_mode_is_read_only(const char *mode);

// Every distinct indexed name in index order, ended by a null entry.
const char *const *vfs_list_names(void);
// The index rows (built on first use).
const GrowArray *vfs_index(void);
// The game's index itself (built on first use), for vfs_index_find.
const FileIndex *vfs_file_index(void);
// Drops the game's index; the next open or listing builds it afresh (tools,
// tests and fuzz targets whose files change under them).
void vfs_index_reset(void);

// A listing scope on the calling thread (scopes nest; the outermost end
// drops what they held): the first read of an '@' name in a folder lists that
// folder once, and a name the listing has neither plainly nor with ".gz"
// (ignoring ASCII case) is not opened there. For loads, which read many names
// that exist nowhere and change no folder they read; a write through the
// file layer on the same thread drops the listings, and a file made by other
// means during the scope may go unseen until it ends.
void vfs_listing_scope_begin(void);
void vfs_listing_scope_end(void);
// 1 while the calling thread holds a listing scope.
int vfs_listing_scope_held(void);

// By name (byte-wise), then source, then offset.
int vfs_index_compare(const void *a, const void *b);
// Builds an index over the given folders (each ending in '/'): files below
// them and the members of every ".saf" archive among those files.
void vfs_index_build_for(FileIndex *index, const char *const *dirs, int dir_count);
// The first row whose name is name or name + ".gz" ignoring letter case, or
// -1; *gzip tells which.
int vfs_index_find(const FileIndex *index, const char *name, int *gzip);
void vfs_index_free(FileIndex *index);

// Reads the header of a ".saf" archive from file, positioned at its first
// byte, whose whole size is file_size. Appends its members (SafMember rows)
// and returns their count; -1 when the archive is rejected: nothing is
// appended and *why (when given) says what was wrong.
int vfs_saf_read_header(FILE *file, int64_t file_size, GrowArray *members, const char **why);
// Frees the members' names and the array.
void vfs_saf_free_members(GrowArray *members);

// 1 when the base archive with the expected digest is present; also points
// the log file into the home folder.
int vfs_find_game_data(void);
// Removes every "NAME.tmpPID.N" file in path's folder (path itself may end in
// '/') left by a writer that no longer runs; the first replace in each folder
// does this itself before it starts, and the game-data check does it for the
// home folder.
void vfs_remove_stale_temporaries(const char *path);
// A batch of atomic replaces ("=" modes): from begin to end, a replacement
// closed whole waits as its temporary; the end renames every one over its
// file when commit is given and each was written whole, else removes them
// all and changes nothing. 1 when every file was replaced. Between the
// first and the last rename a kill can still leave some files replaced.
void vfs_replace_batch_begin(void);
int vfs_replace_batch_end(int commit);
// Creates the home folder and opens it in the desktop's file browser.
void vfs_open_home_folder(void);

// The RIPEMD-160 of the first MiB of the shipped "zzzz.saf".
extern const char GAME_DATA_DIGEST[41];
