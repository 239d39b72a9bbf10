// vfs.cpp — the game's file layer below the streams.
//
// A file is named by a plain path or by an '@' name. An '@' name is tried in
// the home folder, then the data folder, then looked up ignoring letter case in
// the index of every file and ".saf" archive member below them. Writes to '@'
// names land in the home folder; a "~" mode keeps a numbered backup, a "=" mode
// replaces a file atomically. '@' names also come from demos and the network, so
// one that could climb out of the folders is refused. Reads open regular files
// only, and never wait on the open. The index is built once, on
// the first open; its walk never follows a link to a folder (a link to a file is
// indexed as that file).

#include "resources/vfs.h"

#include <dirent.h>
#include <errno.h>
#include <fcntl.h>
#include <signal.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <sys/types.h>
#include <sys/wait.h>
#include <unistd.h>

#include "platform/vekl.h"
#include "resources/digest.h"
#include "resources/stream.h"
#include "resources/util.h"

// RIPEMD-160 of the first MiB of the "zzzz.saf" that tools/datagen writes.
const char GAME_DATA_DIGEST[41] = "2db4064c971800828c884a131bc6a252fdd911e4";

enum {
    SEARCH_DIRS_MAX = 2,
    MAKE_PARENTS_PATH_LIMIT = 1024,  // longer paths get no parent folders made
    GZ_PATH_LIMIT = 1020,            // longer paths get no ".gz" retry
    BACKUP_PATH_MAX = 1000,
    BACKUP_NUMBER_MAX = 9999,
    BACKUP_BLOCK_SIZE = 65536,
    WALK_DEPTH_MAX = 128,            // a bind-mounted loop still ends
    REFUSED_NAMES_MAX = 64,          // a flood of bad names is logged no further
    LOG_DIRECTIVE_MAX = 1023,
    GAME_DATA_BLOCK_SIZE = 256,
};

// Rows of an index by lower-cased name, then row number: the first key of a
// folded name is the first row in index order that has it.
struct FileIndexKey {
    char *folded;
    int row;
};

static char *search_dirs[SEARCH_DIRS_MAX];
static int search_dir_count;
static bool search_dirs_built;
static bool has_home_dir;

static FileIndex file_index;
static bool index_built;

static char *refused_names[REFUSED_NAMES_MAX];
static int refused_name_count;

static const char *empty_name_list[1] = {nullptr};

static void vfs_index_ensure(void);
static int listing_rules_out(const char *path, int plain_only);
static void listing_note_miss(const char *path, size_t root_length);
static size_t listing_root_length(const char *joined, const char *dir);
static void vfs_log_refused(const char *name);

// --- paths and names

// 1 when text (length bytes) holds two '/' in a row.
static int vfs_has_slash_run(const char *text, size_t length)
{
    const char *end = text + length;
    for (const char *p = text; (p = (const char *)memchr(p, '/', (size_t)(end - p))) != nullptr;) {
        if (++p < end && *p == '/')
            return 1;
    }
    return 0;
}

// a + b joined into out (room bytes, room > 0), cut to fit; returns the
// whole joined length.
static size_t vfs_join_into(char *out, size_t room, const char *a, const char *b)
{
    size_t length_a = strlen(a), length_b = strlen(b);
    // Most joins have nothing to turn or collapse: copied whole, they spare
    // a compare a character (every open of an '@' name joins).
    if (!memchr(a, '\\', length_a) && !memchr(b, '\\', length_b) && !vfs_has_slash_run(a, length_a) &&
        !vfs_has_slash_run(b, length_b) &&
        !(length_a && length_b && a[length_a - 1] == '/' && b[0] == '/')) {
        size_t take_a = length_a < room - 1 ? length_a : room - 1;
        size_t take_b = length_b < room - 1 - take_a ? length_b : room - 1 - take_a;
        memcpy(out, a, take_a);
        memcpy(out + take_a, b, take_b);
        out[take_a + take_b] = 0;
        return length_a + length_b;
    }
    size_t n = 0;
    char last = 0;
    for (size_t i = 0; i < length_a + length_b; i++) {
        char c = i < length_a ? a[i] : b[i - length_a];
        if (c == '\\')
            c = '/';
        if (c == '/' && n > 0 && last == '/')
            continue;
        if (n < room - 1)
            out[n] = c;
        last = c;
        n++;
    }
    out[n < room - 1 ? n : room - 1] = 0;
    return n;
}

char *vfs_join_path(const char *a, const char *b)
{
    if (!a || !b)
        return nullptr;
    size_t room = strlen(a) + strlen(b) + 1;
    char *joined = (char *)malloc(room);
    if (!joined)
        return nullptr;
    vfs_join_into(joined, room, a, b);
    return joined;
}

// a + b as they are (file names from a folder listing may hold a '\\').
static char *vfs_concat(const char *a, const char *b)
{
    size_t length_a = strlen(a), length_b = strlen(b);
    char *joined = (char *)malloc(length_a + length_b + 1);
    if (!joined)
        return nullptr;
    memcpy(joined, a, length_a);
    memcpy(joined + length_a, b, length_b + 1);
    return joined;
}

int vfs_name_is_safe(const char *name)
{
    if (!name)
        return 0;
    if (name[0] == '@')
        name++;
    if (!name[0] || name[0] == '/' || strpbrk(name, "\\:"))
        return 0;
    for (const char *segment = name;;) {
        const char *end = strchr(segment, '/');
        size_t length = end ? (size_t)(end - segment) : strlen(segment);
        if (length == 2 && segment[0] == '.' && segment[1] == '.')
            return 0;
        if (!end)
            return 1;
        segment = end + 1;
    }
}

// 1 when an '@' name names a file in a search folder or the index.
static int vfs_at_name_exists(const char *name)
{
    vfs_index_ensure();
    for (int i = 0; i < search_dir_count; i++) {
        char joined[VFS_NAME_MAX + 1];
        struct stat status;
        int fits = vfs_join_into(joined, sizeof joined, search_dirs[i], name + 1) <= VFS_NAME_MAX;
        int ruled_out = fits && listing_rules_out(joined, 1);
        int found = fits && !ruled_out && stat(joined, &status) == 0 && S_ISREG(status.st_mode);
        if (fits && !ruled_out && !found)
            listing_note_miss(joined, listing_root_length(joined, search_dirs[i]));
        if (found)
            return 1;
    }
    int gzip;
    return vfs_index_find(&file_index, name + 1, &gzip) >= 0;
}

char *vfs_data_name(const char *name, const char *folder)
{
    if (!name || !name[0])
        return nullptr;
    if (!vfs_name_is_safe(name)) {
        vfs_log_refused(name);
        return nullptr;
    }
    if (name[0] == '@')
        return strdup(name);
    if (folder && folder[0] == '@') {
        char *with_slash = vfs_concat(folder, "/");
        char *inside = with_slash ? vfs_join_path(with_slash, name) : nullptr;
        free(with_slash);
        if (inside && vfs_at_name_exists(inside))
            return inside;
        free(inside);
    }
    return vfs_concat("@", name);
}

int vfs_mode_is_read_only(const char *mode)
{
    if (mode[0] == '~' || mode[0] == '=')
        mode++;
    return strchr(mode, 'r') && !strchr(mode, '+');
}

// Logs a refused name the first time it comes.
static void vfs_log_refused(const char *name)
{
    if (refused_name_count == REFUSED_NAMES_MAX)
        return;   // logging no further: no name needs looking up
    for (int i = 0; i < refused_name_count; i++)
        if (strcmp(refused_names[i], name) == 0)
            return;
    char *copy = strdup(name);
    if (!copy)
        return;
    refused_names[refused_name_count++] = copy;
    vekl_log("Refused file name '%.900s'\n", name);
}

// Makes every folder on the way to path: the text before each '/' in turn.
static void vfs_make_parents(const char *path)
{
    size_t length = strlen(path);
    if (length >= MAKE_PARENTS_PATH_LIMIT)
        return;
    char prefix[MAKE_PARENTS_PATH_LIMIT];
    memcpy(prefix, path, length + 1);
    for (size_t i = 1; i < length; i++) {
        if (prefix[i] != '/')
            continue;
        prefix[i] = 0;
        mkdir(prefix, 0755);
        prefix[i] = '/';
    }
}

// --- search folders

static char *vfs_home_folder_path(void)
{
    const char *xdg = getenv("XDG_DATA_HOME");
    if (xdg && xdg[0] == '/')
        return vfs_join_path(xdg, "/Zelvo/");
    const char *home = getenv("HOME");
    if (home && home[0] == '/')
        return vfs_join_path(home, "/.local/share/Zelvo/");
    return nullptr;
}

static char *vfs_data_folder_path(void)
{
    const char *zv_home = getenv("ZV_HOME");
    if (zv_home && zv_home[0])
        return vfs_join_path(zv_home, "/");
    char exe[4096];
    ssize_t length = readlink("/proc/self/exe", exe, sizeof exe);
    if (length <= 0 || length >= (ssize_t)sizeof exe)
        return nullptr;
    exe[length] = 0;
    char *slash = strrchr(exe, '/');
    if (!slash || slash == exe)
        return nullptr;
    *slash = 0;
    return vfs_join_path(exe, "/");
}

static void vfs_search_dirs_build(void)
{
    if (search_dirs_built)
        return;
    search_dirs_built = true;
    char *home = vfs_home_folder_path();
    if (home) {
        search_dirs[search_dir_count++] = home;
        has_home_dir = true;
    }
    char *data = vfs_data_folder_path();
    if (data)
        search_dirs[search_dir_count++] = data;
}

const char *vfs_search_dir(int i)
{
    vfs_search_dirs_build();
    return i >= 0 && i < search_dir_count ? search_dirs[i] : nullptr;
}

const char *vfs_home_dir(void)
{
    vfs_search_dirs_build();
    return has_home_dir ? search_dirs[0] : nullptr;
}

// --- archive headers

static void saf_drop_members(GrowArray *members, int first)
{
    for (int i = first; i < members->count; i++)
        free(((SafMember *)grow_array_at(members, i))->name);
    members->count = first;
}

// Reads one header line with its line feed; 0 when none came within the limit.
static int saf_read_line(FILE *file, char *line, int *length)
{
    int n = 0;
    while (n < VFS_SAF_LINE_MAX) {
        int c = getc(file);
        if (c == EOF)
            break;
        line[n++] = (char)c;
        if (c == '\n') {
            *length = n;
            return 1;
        }
    }
    *length = n;
    return 0;
}

static int saf_is_blank(char c)
{
    return c == ' ' || c == '\t' || c == '\v' || c == '\f' || c == '\r';
}

// The name part of a member line with runs of '/' collapsed, or null.
static char *saf_member_name(const char *text, int length)
{
    char *name = (char *)malloc(length + 1);
    if (!name)
        return nullptr;
    int n = 0;
    for (int i = 0; i < length; i++)
        if (text[i] != '/' || n == 0 || name[n - 1] != '/')
            name[n++] = text[i];
    name[n] = 0;
    return name;
}

// Splits a member line "<size><separator><name>\n" (the line feed included).
// Returns a reason when the line is not one.
static const char *saf_parse_line(const char *line, int length, SafMember *member)
{
    if (memchr(line, 0, length))
        return "a NUL byte in a header line";
    int i = 0;
    while (saf_is_blank(line[i]))
        i++;
    int negative = 0;
    if (line[i] == '+' || line[i] == '-')
        negative = line[i++] == '-';
    int digits = 0;
    int64_t size = 0;
    for (; line[i] >= '0' && line[i] <= '9'; i++, digits++)
        if (size <= INT32_MAX)
            size = size * 10 + (line[i] - '0');
    if (!digits)
        return "a header line without a size";
    if (negative && size > 0)
        return "a negative member size";
    if (size > INT32_MAX)
        return "a member size too large";
    if (line[i] == '\n')
        return "a size without a name";
    i++;  // the separator, whatever it is
    if (i >= length - 1)
        return "an empty member name";
    member->name = saf_member_name(line + i, length - 1 - i);
    member->size = (int32_t)size;
    member->offset = 0;
    return member->name ? nullptr : "out of memory";
}

// Gives each member from first on its offset: the data follows the header
// back to back. Returns a reason when a member does not fit in the file.
static const char *saf_place_members(GrowArray *members, int first, int64_t header_length,
                                     int64_t file_size)
{
    int64_t offset = header_length;
    for (int i = first; i < members->count; i++) {
        SafMember *member = (SafMember *)grow_array_at(members, i);
        if (offset > INT32_MAX)
            return "a member offset too large";
        member->offset = (int32_t)offset;
        offset += member->size;
        if (offset > file_size)
            return "member data past the end of the archive";
    }
    return nullptr;
}

int vfs_saf_read_header(FILE *file, int64_t file_size, GrowArray *members, const char **why)
{
    int first = members->count;
    int64_t header_length = 0;
    const char *reason = nullptr;
    char line[VFS_SAF_LINE_MAX];
    for (;;) {
        int length;
        if (!saf_read_line(file, line, &length)) {
            reason = length == VFS_SAF_LINE_MAX ? "a header line too long"
                                                : "no end line";
            break;
        }
        header_length += length;
        if (length == 2 && line[0] == '-') {
            reason = saf_place_members(members, first, header_length, file_size);
            if (!reason)
                return members->count - first;
            break;
        }
        SafMember member;
        reason = saf_parse_line(line, length, &member);
        if (reason)
            break;
        if (!grow_array_append(members, &member)) {
            free(member.name);
            reason = "out of memory";
            break;
        }
    }
    saf_drop_members(members, first);
    if (why)
        *why = reason;
    return -1;
}

void vfs_saf_free_members(GrowArray *members)
{
    saf_drop_members(members, 0);
    grow_array_free(members);
}

// --- the file index

int vfs_index_compare(const void *a, const void *b)
{
    const FileIndexEntry *x = (const FileIndexEntry *)a, *y = (const FileIndexEntry *)b;
    int by_name = strcmp(x->name, y->name);
    if (by_name)
        return by_name;
    if (x->source != y->source)
        return x->source < y->source ? -1 : 1;
    return x->offset < y->offset ? -1 : x->offset > y->offset;
}

static int32_t vfs_size32(off_t size)
{
    return size > INT32_MAX ? INT32_MAX : (int32_t)size;
}

static int vfs_index_add_row(GrowArray *rows, const char *path, const char *name,
                             int32_t offset, int32_t size, int32_t source)
{
    FileIndexEntry row = {strdup(path), strdup(name), offset, size, source};
    if (row.path && row.name && grow_array_append(rows, &row))
        return 1;
    free(row.path);
    free(row.name);
    return 0;
}

static void vfs_index_drop_rows(GrowArray *rows, int first)
{
    for (int i = first; i < rows->count; i++) {
        FileIndexEntry *row = (FileIndexEntry *)grow_array_at(rows, i);
        free(row->path);
        free(row->name);
    }
    rows->count = first;
}

static int vfs_index_scan_dir(GrowArray *rows, const char *dir, size_t root_length,
                              int source, int depth);

// One folder entry: a file gets a row, a folder is walked. 0 when memory ran out.
static int vfs_index_scan_entry(GrowArray *rows, const char *path, size_t root_length,
                                int source, int depth)
{
    struct stat status;
    if (lstat(path, &status) != 0)
        return 1;
    if (S_ISDIR(status.st_mode)) {
        if (depth >= WALK_DEPTH_MAX)
            return 1;
        char *folder = vfs_concat(path, "/");
        if (!folder)
            return 0;
        int ok = vfs_index_scan_dir(rows, folder, root_length, source, depth + 1);
        free(folder);
        return ok;
    }
    if (S_ISLNK(status.st_mode) && stat(path, &status) != 0)
        return 1;
    if (!S_ISREG(status.st_mode))
        return 1;  // a linked folder, a pipe or a device
    return vfs_index_add_row(rows, path, path + root_length, 0, vfs_size32(status.st_size),
                             source);
}

// Adds a row for every file below dir (ending in '/'). 0 when memory ran out.
static int vfs_index_scan_dir(GrowArray *rows, const char *dir, size_t root_length,
                              int source, int depth)
{
    DIR *folder = opendir(dir);
    if (!folder)
        return 1;
    int ok = 1;
    while (ok) {
        struct dirent *entry = readdir(folder);
        if (!entry)
            break;
        const char *leaf = entry->d_name;
        if (strcmp(leaf, ".") == 0 || strcmp(leaf, "..") == 0)
            continue;
        char *path = vfs_concat(dir, leaf);
        ok = path && vfs_index_scan_entry(rows, path, root_length, source, depth);
        free(path);
    }
    closedir(folder);
    return ok;
}

static int vfs_is_archive_name(const char *name)
{
    size_t length = strlen(name);
    return length > 4 && strcmp(name + length - 4, ".saf") == 0;
}

// Adds the members of one archive; a rejected archive adds none.
static void vfs_index_read_archive(GrowArray *rows, const char *path, int32_t source)
{
    FILE *file = fopen(path, "rb");
    if (!file)
        return;
    GrowArray members;
    grow_array_init(&members, sizeof(SafMember));
    const char *why = "its size is unknown";
    struct stat status;
    int count = -1;
    if (fstat(fileno(file), &status) == 0)
        count = vfs_saf_read_header(file, status.st_size, &members, &why);
    fclose(file);
    if (count < 0)
        vekl_log("Rejected archive %.900s: %s\n", path, why);
    int first = rows->count;
    for (int i = 0; i < count; i++) {
        const SafMember *member = (const SafMember *)grow_array_at(&members, i);
        if (!vfs_index_add_row(rows, path, member->name, member->offset, member->size,
                               source)) {
            vfs_index_drop_rows(rows, first);
            break;
        }
    }
    vfs_saf_free_members(&members);
}

// Every ".saf" file row, in index order, takes the next archive ordinal.
static void vfs_index_read_archives(GrowArray *rows, int dir_count)
{
    int file_rows = rows->count;
    int ordinal = 0;
    for (int i = 0; i < file_rows; i++) {
        const FileIndexEntry *row = (const FileIndexEntry *)grow_array_at(rows, i);
        if (!vfs_is_archive_name(row->name))
            continue;
        const char *path = row->path;  // the row itself may move as rows are added
        vfs_index_read_archive(rows, path, dir_count + ordinal++);
    }
}

static void vfs_index_sort(GrowArray *rows)
{
    util_heap_sort(rows->data, rows->count, sizeof(FileIndexEntry), vfs_index_compare);
}

static void vfs_index_make_names(FileIndex *index)
{
    int count = index->rows.count;
    index->names = (const char **)malloc((count + 1) * sizeof(char *));
    if (!index->names)
        return;
    int n = 0;
    for (int i = 0; i < count; i++) {
        const char *name = ((const FileIndexEntry *)grow_array_at(&index->rows, i))->name;
        if (n == 0 || strcmp(index->names[n - 1], name) != 0)
            index->names[n++] = name;
    }
    index->names[n] = nullptr;
}

// Lower case (ASCII only, so no locale can change a lookup) with runs of '/'
// collapsed, written to out, which holds strlen(name) + 1 bytes.
static size_t vfs_fold_name(const char *name, char *out)
{
    size_t n = 0;
    for (; *name; name++) {
        char c = *name;
        if (c >= 'A' && c <= 'Z')
            c = (char)(c - 'A' + 'a');
        if (c == '/' && n > 0 && out[n - 1] == '/')
            continue;
        out[n++] = c;
    }
    out[n] = 0;
    return n;
}

static int vfs_key_compare(const void *a, const void *b)
{
    const FileIndexKey *x = (const FileIndexKey *)a, *y = (const FileIndexKey *)b;
    int by_name = strcmp(x->folded, y->folded);
    if (by_name)
        return by_name;
    return x->row < y->row ? -1 : x->row > y->row;
}

// Without memory for the keys the index finds nothing; direct opens still work.
static void vfs_index_make_keys(FileIndex *index)
{
    int count = index->rows.count;
    index->keys = (FileIndexKey *)malloc((count > 0 ? count : 1) * sizeof(FileIndexKey));
    if (!index->keys)
        return;
    for (int i = 0; i < count; i++) {
        const char *name = ((const FileIndexEntry *)grow_array_at(&index->rows, i))->name;
        char *folded = (char *)malloc(strlen(name) + 1);
        if (!folded)
            break;
        vfs_fold_name(name, folded);
        index->keys[index->key_count++] = {folded, i};
    }
    util_heap_sort(index->keys, index->key_count, sizeof(FileIndexKey), vfs_key_compare);
}

void vfs_index_build_for(FileIndex *index, const char *const *dirs, int dir_count)
{
    memset(index, 0, sizeof *index);
    grow_array_init(&index->rows, sizeof(FileIndexEntry));
    for (int i = 0; i < dir_count; i++) {
        char *root = vfs_join_path(dirs[i], "/");
        if (root)
            vfs_index_scan_dir(&index->rows, root, strlen(root), i, 0);
        free(root);
    }
    vfs_index_sort(&index->rows);
    vfs_index_read_archives(&index->rows, dir_count);
    vfs_index_sort(&index->rows);
    vfs_index_make_names(index);
    vfs_index_make_keys(index);
}

// The smallest row whose folded name is folded, or -1.
static int vfs_index_key_find(const FileIndex *index, const char *folded)
{
    int low = 0, high = index->key_count;
    while (low < high) {
        int middle = low + (high - low) / 2;
        if (strcmp(index->keys[middle].folded, folded) < 0)
            low = middle + 1;
        else
            high = middle;
    }
    if (low < index->key_count && strcmp(index->keys[low].folded, folded) == 0)
        return index->keys[low].row;
    return -1;
}

int vfs_index_find(const FileIndex *index, const char *name, int *gzip)
{
    *gzip = 0;
    char near[512];
    size_t room = strlen(name) + 4;
    char *wanted = room <= sizeof near ? near : (char *)malloc(room);
    if (!wanted)
        return -1;
    size_t length = vfs_fold_name(name, wanted);
    int plain = vfs_index_key_find(index, wanted);
    memcpy(wanted + length, ".gz", 4);
    int packed = vfs_index_key_find(index, wanted);
    if (wanted != near)
        free(wanted);
    if (packed >= 0 && (plain < 0 || packed < plain)) {
        *gzip = 1;
        return packed;
    }
    return plain;
}

void vfs_index_free(FileIndex *index)
{
    vfs_index_drop_rows(&index->rows, 0);
    grow_array_free(&index->rows);
    for (int i = 0; i < index->key_count; i++)
        free(index->keys[i].folded);
    free(index->keys);
    free(index->names);
    memset(index, 0, sizeof *index);
}

static void vfs_index_ensure(void)
{
    if (index_built)
        return;
    index_built = true;
    vfs_search_dirs_build();
    vfs_index_build_for(&file_index, search_dirs, search_dir_count);
}

const char *const *vfs_list_names(void)
{
    vfs_index_ensure();
    return file_index.names ? file_index.names : empty_name_list;
}

const GrowArray *vfs_index(void)
{
    vfs_index_ensure();
    return &file_index.rows;
}

const FileIndex *vfs_file_index(void)
{
    vfs_index_ensure();
    return &file_index;
}

void vfs_index_reset(void)
{
    if (index_built)
        vfs_index_free(&file_index);
    index_built = false;
}

// --- folder listings of a load
//
// A track load asks for many names that are in no folder (the textures and
// models its files name): each cost two failed opens, the name and its
// ".gz" twin, in every search folder. While a thread holds a listing scope,
// the first name that does not open in a folder has that folder listed, and
// from then on a name that the listing holds neither plainly nor with ".gz"
// is not opened there (a folder whose names all open is never listed). A
// missing folder has the folders above it listed, so a name in any folder
// that a listing lacks is not opened either. Names compare
// ignoring ASCII case, so a folder that ignores case still opens its files;
// a name with other bytes, or a '~' (a short name on some file systems), is
// always opened. A load changes no folder it reads; a write through the file
// layer drops every listing of its thread.

enum {
    LISTED_FOLDERS_MAX = 32,        // further folders are opened as before
    LISTED_NAMES_MAX = 65536,       // a bigger folder is left unlisted
    LISTED_NAME_MAX = 255,          // a longer name is always opened
    LISTED_FOLDER_PATH_MAX = 4096,
};

enum ListingState { LISTING_NONE, LISTING_NO_FOLDER, LISTING_HELD };

struct FolderListing {
    char *folder;           // '/'-ended, as joined
    ListingState state;     // LISTING_NONE: could not be listed
    NameBlock names;        // folded
};

struct ListingScope {
    int depth;
    int count;
    FolderListing folders[LISTED_FOLDERS_MAX];
};

static thread_local ListingScope listing_scope;

// The bytes a listing never rules out a name by: one above 127 or a '~',
// which a file system that folds case itself may match (short names) where
// the listing's own folding does not. Looked up, like the folding: every
// byte of every name a load asks for passes through here.
struct ListingKeptOpen {
    uint8_t of[256];
    constexpr ListingKeptOpen() : of()
    {
        for (int c = 0; c < 256; c++)
            of[c] = c >= 0x80 || c == '~';
    }
};
static constexpr ListingKeptOpen LISTING_KEPT_OPEN;

static void listing_free(FolderListing *l)
{
    free(l->folder);
    name_block_free(&l->names);
    memset(l, 0, sizeof *l);
}

static void listings_drop(void)
{
    for (int i = 0; i < listing_scope.count; i++)
        listing_free(&listing_scope.folders[i]);
    listing_scope.count = 0;
}

void vfs_listing_scope_begin(void)
{
    listing_scope.depth++;
}

void vfs_listing_scope_end(void)
{
    if (listing_scope.depth > 0 && --listing_scope.depth == 0) {
        listings_drop();
        vfs_stream_spare_free();
    }
}

int vfs_listing_scope_held(void)
{
    return listing_scope.depth > 0;
}

// Reads the folder's names into l; 0 when it could not be read whole.
static int listing_read(FolderListing *l, int fd)
{
    uint32_t count = 0;
    alignas(struct dirent64) char block[8192];
    ssize_t got;
    while ((got = getdents64(fd, block, sizeof block)) > 0) {
        for (ssize_t at = 0; at < got;) {
            const struct dirent64 *entry = (const struct dirent64 *)(block + at);
            at += entry->d_reclen;
            if (++count > LISTED_NAMES_MAX)
                return 0;
            char folded[sizeof entry->d_name];
            size_t length = 0;
            for (; entry->d_name[length] && length < sizeof folded; length++)
                folded[length] = (char)ASCII_LOWER.of[(uint8_t)entry->d_name[length]];
            if (!name_block_add(&l->names, folded, length))
                return 0;
        }
    }
    return got == 0;
}

// The record of path's first length bytes (a '/'-ended folder), or null.
static FolderListing *listing_find(const char *path, size_t length)
{
    for (int i = 0; i < listing_scope.count; i++) {
        FolderListing *l = &listing_scope.folders[i];
        if (strlen(l->folder) == length && memcmp(l->folder, path, length) == 0)
            return l;
    }
    return nullptr;
}

// Lists that folder into a new record; null when no more folders are held.
static FolderListing *listing_add(const char *path, size_t length)
{
    if (listing_scope.count == LISTED_FOLDERS_MAX || length > LISTED_FOLDER_PATH_MAX)
        return nullptr;
    FolderListing *l = &listing_scope.folders[listing_scope.count];
    memset(l, 0, sizeof *l);
    l->folder = strndup(path, length);
    if (!l->folder)
        return nullptr;
    listing_scope.count++;
    int fd = open(l->folder, O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) {
        // With no such folder no name in it opens; any other failure (a
        // folder that may be searched but not read) says nothing.
        l->state = errno == ENOENT || errno == ENOTDIR ? LISTING_NO_FOLDER : LISTING_NONE;
        return l;
    }
    int whole = listing_read(l, fd);
    close(fd);
    if (whole) {
        l->state = LISTING_HELD;
    } else {
        name_block_free(&l->names);
        l->state = LISTING_NONE;
    }
    return l;
}

// 1 when the listing has no entry name, nor (with or_gz set) name + ".gz";
// 0 when it may have one.
static int listing_lacks(const FolderListing *l, const char *name, size_t length, int or_gz)
{
    char folded[LISTED_NAME_MAX + 8];
    if (length > LISTED_NAME_MAX)
        return 0;
    uint8_t kept_open = 0;
    for (size_t i = 0; i < length; i++) {
        folded[i] = (char)ASCII_LOWER.of[(uint8_t)name[i]];
        kept_open |= LISTING_KEPT_OPEN.of[(uint8_t)name[i]];
    }
    if (kept_open || name_block_has(&l->names, folded, length))
        return 0;
    if (!or_gz)
        return 1;
    if (length + 3 > LISTED_NAME_MAX)
        return 0;
    memcpy(folded + length, ".gz", 3);
    return !name_block_has(&l->names, folded, length + 3);
}

// 1 when a listing shows that neither path nor path + ".gz" (with
// plain_only set, path itself) can open: its folder's, or the deepest
// listed folder above it, which lacks the next folder on the way; 0 when it
// may open, or nothing listed can tell.
static int listing_rules_out(const char *path, int plain_only)
{
    if (listing_scope.depth == 0)
        return 0;
    const char *slash = strrchr(path, '/');
    if (!slash || !slash[1])
        return 0;
    const char *below = slash + 1;   // the name under the folder asked
    size_t below_length = strlen(below);
    size_t length = (size_t)(below - path);
    for (int leaf = 1;; leaf = 0) {
        if (const FolderListing *l = listing_find(path, length)) {
            if (l->state != LISTING_HELD)
                return l->state == LISTING_NO_FOLDER;
            return listing_lacks(l, below, below_length, leaf && !plain_only);
        }
        // one folder up: this folder's own name is the one under it
        const char *end = path + length - 1;
        const char *name = end;
        while (name > path && name[-1] != '/')
            name--;
        if (name == path || name == end)
            return 0;
        below = name;
        below_length = (size_t)(end - name);
        length = (size_t)(name - path);
    }
}

// After path failed to open: the folders from the search folder (its first
// root_length bytes) down to path's own are listed, down to the first that
// is missing or lacks the next one on the way, so that no other name in
// path's folder, nor in any folder a listing lacks, is opened again.
static void listing_note_miss(const char *path, size_t root_length)
{
    if (listing_scope.depth == 0 || root_length == 0 || path[root_length - 1] != '/')
        return;
    const char *slash = strrchr(path, '/');
    if (!slash || !slash[1] || (size_t)(slash - path) + 1 < root_length)
        return;
    for (size_t length = root_length;;) {
        const FolderListing *l = listing_find(path, length);
        if (!l)
            l = listing_add(path, length);
        if (!l || l->state != LISTING_HELD || path + length == slash + 1)
            return;
        const char *name = path + length;
        const char *end = strchr(name, '/');
        if (listing_lacks(l, name, (size_t)(end - name), 0))
            return;
        length = (size_t)(end - path) + 1;
    }
}

// The length of the search folder that joined begins with, or of all of
// its folder part when it does not.
static size_t listing_root_length(const char *joined, const char *dir)
{
    size_t length = strlen(dir);
    if (strncmp(joined, dir, length) == 0)
        return length;
    const char *slash = strrchr(joined, '/');
    return slash ? (size_t)(slash - joined) + 1 : 0;
}

// --- opening

// The read buffer of the record vfs_open is filling on this thread, or null
// (a caller's own record has none).
static thread_local unsigned char *open_read_buffer;

void vfs_open_read_buffer(unsigned char *buffer)
{
    open_read_buffer = buffer;
}

static void vfs_stream_clear(Stream *stream)
{
    memset(stream, 0, sizeof *stream);
    stream->length = STREAM_UNLIMITED;
    stream->pushback = -1;
    stream->read_buffer = open_read_buffer;
}

// Reads of a file opened for reading go through the record's own buffer
// when it has one.
static FILE *vfs_use_read_buffer(Stream *stream, FILE *file)
{
    if (file && stream->read_buffer)
        setvbuf(file, (char *)stream->read_buffer, _IOFBF, STREAM_READ_BUFFER);
    return file;
}

// Closes a stream whose gzip header was bad.
static void vfs_stream_drop(Stream *stream)
{
    vfs_gz_end(stream);
    if (stream->file)
        fclose(stream->file);
    vfs_stream_clear(stream);
}

static int vfs_begin_gzip(Stream *stream)
{
    if (vfs_gz_begin(stream))
        return 1;
    vfs_stream_drop(stream);
    return 0;
}

// fopen that reads regular files only: a folder, device, FIFO or socket
// named by a data file would hang or mislead a reader, so it is refused, and
// the open itself never waits (a FIFO with no writer).
static FILE *vfs_fopen(const char *path, const char *mode, int read_only)
{
    if (!read_only)
        return fopen(path, mode);
    int fd = open(path, O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
    if (fd < 0)
        return nullptr;
    struct stat status;
    if (fstat(fd, &status) != 0) {
        close(fd);
        return nullptr;
    }
    if (!S_ISREG(status.st_mode)) {
        if (!S_ISDIR(status.st_mode))
            vekl_log("Not a regular file: %.900s\n", path);
        close(fd);
        return nullptr;
    }
    FILE *file = fdopen(fd, mode);   // O_NONBLOCK means nothing to a regular file's reads
    if (!file)
        close(fd);
    return file;
}

static int vfs_write_all(int fd, const char *bytes, size_t count)
{
    while (count > 0) {
        ssize_t written = write(fd, bytes, count);
        if (written < 0 && errno == EINTR)
            continue;
        if (written <= 0)
            return 0;
        bytes += written;
        count -= (size_t)written;
    }
    return 1;
}

static int vfs_copy_into(FILE *source, int fd)
{
    char *block = (char *)malloc(BACKUP_BLOCK_SIZE);
    if (!block)
        return 0;
    int ok = 1;
    size_t count;
    while (ok && (count = fread(block, 1, BACKUP_BLOCK_SIZE, source)) > 0)
        ok = vfs_write_all(fd, block, count);
    free(block);
    return ok && !ferror(source);
}

// Copies an existing path to the first free "path.~N~". 1 when done or when
// there is nothing to keep.
static int vfs_make_backup(const char *path)
{
    if (strlen(path) > BACKUP_PATH_MAX)
        return 0;
    struct stat status;
    if (stat(path, &status) != 0)
        return errno == ENOENT;
    FILE *source = fopen(path, "rb");
    if (!source)
        return 0;
    int ok = 0;
    char name[BACKUP_PATH_MAX + 16];
    for (int number = 1; number <= BACKUP_NUMBER_MAX; number++) {
        snprintf(name, sizeof name, "%s.~%d~", path, number);
        int fd = open(name, O_WRONLY | O_CREAT | O_EXCL, 0666);
        if (fd < 0 && errno == EEXIST)
            continue;
        if (fd < 0)
            break;
        ok = vfs_copy_into(source, fd);
        if (close(fd) != 0)
            ok = 0;
        if (!ok)
            unlink(name);
        break;
    }
    fclose(source);
    return ok;
}

// 1 when name is some file's temporary, NAME + ".tmp<pid>.<n>"; *pid is set.
static int vfs_temporary_pid(const char *name, long *pid)
{
    const char *at = nullptr;
    for (const char *p = strstr(name, ".tmp"); p; p = strstr(p + 1, ".tmp"))
        at = p;
    if (!at || at == name)
        return 0;
    at += 4;
    char *end;
    if (*at < '0' || *at > '9')
        return 0;
    *pid = strtol(at, &end, 10);
    if (*end != '.' || end[1] < '0' || end[1] > '9')
        return 0;
    for (at = end + 1; *at; at++)
        if (*at < '0' || *at > '9')
            return 0;
    return *pid > 0;
}

// A writer killed in the middle of a replace leaves its temporary behind, and
// most names (every screenshot's) are never written again; so every
// temporary in path's folder whose writer no longer runs is removed.
void vfs_remove_stale_temporaries(const char *path)
{
    const char *slash = strrchr(path, '/');
    char *folder = slash ? strndup(path, (size_t)(slash - path) + 1) : strdup("./");
    DIR *dir = folder ? opendir(folder) : nullptr;
    if (!dir) {
        free(folder);
        return;
    }
    struct dirent *entry;
    while ((entry = readdir(dir)) != nullptr) {
        long pid;
        if (!vfs_temporary_pid(entry->d_name, &pid) || pid == (long)getpid())
            continue;
        if (kill((pid_t)pid, 0) == 0 || errno != ESRCH)
            continue;   // its writer still runs (or is not ours to judge)
        char *stale = vfs_concat(folder, entry->d_name);
        if (stale && unlink(stale) == 0)
            vekl_log("Removed the stale temporary %.900s\n", stale);
        free(stale);
    }
    closedir(dir);
    free(folder);
}

// 1 the first time a replace comes to path's folder in this run (or when too
// many folders were seen to remember them all): a dead writer's temporaries
// are gone after one sweep, and a folder of many screenshots would otherwise
// be read whole again for every shot.
static int vfs_first_replace_in_folder(const char *path)
{
    enum { REMEMBERED = 16 };
    static char *swept[REMEMBERED];
    static int swept_count;
    const char *slash = strrchr(path, '/');
    size_t length = slash ? (size_t)(slash - path) + 1 : 0;
    for (int i = 0; i < swept_count; i++)
        if (strlen(swept[i]) == length && memcmp(swept[i], path, length) == 0)
            return 0;
    if (swept_count < REMEMBERED) {
        char *folder = strndup(path, length);
        if (folder)
            swept[swept_count++] = folder;
    }
    return 1;
}

// Opens a temporary file beside path; vfs_file_finish renames it over path.
static int vfs_open_replace(Stream *stream, const char *path, const char *mode)
{
    static unsigned serial;
    if (mode[0] != 'w')
        return 0;  // a replacement always starts empty
    if (vfs_first_replace_in_folder(path))
        vfs_remove_stale_temporaries(path);
    char suffix[48];
    snprintf(suffix, sizeof suffix, ".tmp%ld.%u", (long)getpid(), serial++);
    char *temp = vfs_concat(path, suffix);
    char *target = strdup(path);
    int fd = -1;
    if (temp && target)
        fd = open(temp, (strchr(mode, '+') ? O_RDWR : O_WRONLY) | O_CREAT | O_EXCL, 0666);
    FILE *file = fd >= 0 ? fdopen(fd, mode) : nullptr;
    if (!file) {
        if (fd >= 0) {
            close(fd);
            unlink(temp);
        }
        free(temp);
        free(target);
        return 0;
    }
    stream->file = file;
    stream->replace_temp = temp;
    stream->replace_target = target;
    return 1;
}

int vfs_open_file(Stream *stream, const char *path, const char *mode)
{
    vfs_stream_clear(stream);
    if (!path || !mode)
        return 0;
    char prefix = mode[0] == '~' || mode[0] == '=' ? mode[0] : 0;
    const char *file_mode = prefix ? mode + 1 : mode;
    int read_only = vfs_mode_is_read_only(mode);
    if (!read_only) {
        listings_drop();   // the write may add a name to a listed folder
        vfs_make_parents(path);
    }
    if (prefix == '~' && !vfs_make_backup(path))
        return 0;
    if (prefix == '=')
        return vfs_open_replace(stream, path, file_mode);
    stream->file = vfs_fopen(path, file_mode, read_only);
    if (stream->file) {
        if (read_only)
            vfs_use_read_buffer(stream, stream->file);
        return 1;
    }
    if (!read_only || strlen(path) >= GZ_PATH_LIMIT)
        return 0;
    char gz_path[GZ_PATH_LIMIT + 3];
    snprintf(gz_path, sizeof gz_path, "%s.gz", path);
    stream->file = vfs_use_read_buffer(stream, vfs_fopen(gz_path, file_mode, 1));
    return stream->file && vfs_begin_gzip(stream);
}

// Opens an index row's data: a file or a window of an archive.
static int vfs_open_indexed(Stream *stream, const char *name)
{
    int gzip;
    int row = vfs_index_find(&file_index, name, &gzip);
    if (row < 0)
        return 0;
    const FileIndexEntry *entry = (const FileIndexEntry *)grow_array_at(&file_index.rows, row);
    FILE *file = vfs_use_read_buffer(stream, vfs_fopen(entry->path, "rb", 1));  // it may have changed since indexed
    if (!file)
        return 0;
    if (entry->offset > 0 && fseeko(file, entry->offset, SEEK_SET) != 0) {
        fclose(file);
        return 0;
    }
    stream->file = file;
    stream->start = entry->offset;
    stream->length = entry->size;
    return gzip ? vfs_begin_gzip(stream) : 1;
}

int vfs_open_into(Stream *stream, const char *path, const char *mode)
{
    vfs_stream_clear(stream);
    if (!path || !mode)
        return 0;
    vfs_index_ensure();
    if (path[0] != '@')
        return vfs_open_file(stream, path, mode);
    if (!vfs_name_is_safe(path)) {
        vfs_log_refused(path);
        return 0;
    }
    for (int i = 0; i < search_dir_count; i++) {
        char joined[VFS_NAME_MAX + 1];
        if (vfs_join_into(joined, sizeof joined, search_dirs[i], path + 1) > VFS_NAME_MAX)
            return 0;  // a cut name would be another file
        int listed = mode[0] == 'r' && vfs_mode_is_read_only(mode);
        int ruled_out = listed && listing_rules_out(joined, 0);   // a listing held answers it already
        int opened = !ruled_out && vfs_open_file(stream, joined, mode);
        if (listed && !ruled_out && !opened)
            listing_note_miss(joined, listing_root_length(joined, search_dirs[i]));
        if (opened)
            return 1;
    }
    return vfs_mode_is_read_only(mode) && vfs_open_indexed(stream, path + 1);
}

// --- finishing

// Makes a rename inside path's folder survive a crash (best effort).
static void vfs_sync_parent(const char *path)
{
    const char *slash = strrchr(path, '/');
    char *folder = slash ? strndup(path, slash - path + 1) : strdup(".");
    if (!folder)
        return;
    int fd = open(folder, O_RDONLY | O_DIRECTORY);
    if (fd >= 0) {
        fsync(fd);
        close(fd);
    }
    free(folder);
}

// Flushes, syncs and closes; 1 when every byte reached the disk.
static int vfs_close_written(FILE *file)
{
    if (!file)
        return 0;
    int ok = fflush(file) == 0 && !ferror(file) && fsync(fileno(file)) == 0;
    if (fclose(file) != 0)
        ok = 0;
    return ok;
}

// Replacements written while a batch is open: each temporary waits, whole on
// the disk, until the batch ends and every one of them is renamed.
struct PendingReplace {
    char *temp, *target;
};
static bool batch_open;
static bool batch_failed;
static GrowArray batch_pending;   // PendingReplace

void vfs_replace_batch_begin(void)
{
    if (batch_open)
        return;
    grow_array_init(&batch_pending, sizeof(PendingReplace));
    batch_open = true;
    batch_failed = false;
}

int vfs_replace_batch_end(int commit)
{
    if (!batch_open)
        return 0;
    batch_open = false;
    listings_drop();
    int ok = commit && !batch_failed;
    // A folder in a file's place would fail its rename half way through.
    for (int i = 0; ok && i < batch_pending.count; i++) {
        struct stat status;
        const PendingReplace *p = (const PendingReplace *)grow_array_at(&batch_pending, i);
        if (lstat(p->target, &status) == 0 && S_ISDIR(status.st_mode))
            ok = 0;
    }
    for (int i = 0; i < batch_pending.count; i++) {
        PendingReplace *p = (PendingReplace *)grow_array_at(&batch_pending, i);
        if (ok && rename(p->temp, p->target) == 0) {
            vfs_sync_parent(p->target);
        } else {
            ok = 0;   // the ones not yet renamed stay as they were
            unlink(p->temp);
        }
        free(p->temp);
        free(p->target);
    }
    grow_array_free(&batch_pending);
    return ok;
}

// Keeps a written temporary for the batch's end; 0 (and the batch fails)
// when it cannot be kept.
static int vfs_batch_keep(Stream *stream)
{
    PendingReplace p = {stream->replace_temp, stream->replace_target};
    if (grow_array_append(&batch_pending, &p))
        return 1;
    unlink(p.temp);
    free(p.temp);
    free(p.target);
    batch_failed = true;
    return 0;
}

int vfs_file_finish(Stream *stream, int ok)
{
    FILE *file = stream->file;
    stream->file = nullptr;
    if (!stream->replace_temp) {
        if (!file)
            return 0;
        if (ferror(file))
            ok = 0;
        if (fclose(file) != 0)
            ok = 0;
        return ok ? 1 : 0;
    }
    int written = vfs_close_written(file);
    listings_drop();   // the rename below adds the target's name
    if (batch_open) {
        int kept = ok && written;
        if (kept)
            kept = vfs_batch_keep(stream);
        else {
            unlink(stream->replace_temp);
            free(stream->replace_temp);
            free(stream->replace_target);
            batch_failed = true;
        }
        stream->replace_temp = nullptr;
        stream->replace_target = nullptr;
        return kept;
    }
    int replaced = ok && written && rename(stream->replace_temp, stream->replace_target) == 0;
    if (replaced)
        vfs_sync_parent(stream->replace_target);
    else
        unlink(stream->replace_temp);
    free(stream->replace_temp);
    free(stream->replace_target);
    stream->replace_temp = nullptr;
    stream->replace_target = nullptr;
    return replaced;
}

// --- start-up

static void vfs_point_log_home(const char *home)
{
    char text[LOG_DIRECTIVE_MAX + 1];
    int length = snprintf(text, sizeof text, "VEKL_LOGFILE=%slastlog.txt", home);
    if (length < 0 || length > LOG_DIRECTIVE_MAX)
        return;  // a cut name would be another file
    vekl_log("%s", text);
}

// 1 when dir holds a "zzzz.saf" whose first MiB has the expected digest.
static int vfs_game_data_in(const char *dir)
{
    char *path = vfs_join_path(dir, "zzzz.saf");
    FILE *file = path ? fopen(path, "rb") : nullptr;
    free(path);
    if (!file)
        return 0;
    Ripemd160 digest;
    ripemd160_init(&digest);
    unsigned char block[GAME_DATA_BLOCK_SIZE];
    long total = 0;
    size_t count;
    while (total < VFS_GAME_DATA_BYTES && (count = fread(block, 1, sizeof block, file)) > 0) {
        ripemd160_update(&digest, block, count);
        total += (long)count;
    }
    int failed = ferror(file);
    fclose(file);
    if (failed)
        return 0;
    ripemd160_final(&digest);
    return ripemd160_matches_hex(GAME_DATA_DIGEST, digest.digest);
}

int vfs_find_game_data(void)
{
    const char *home = vfs_home_dir();
    if (home) {
        vfs_make_parents(home);
        vfs_point_log_home(home);
        vfs_remove_stale_temporaries(home);
    }
    for (int i = 0; i < search_dir_count; i++)
        if (vfs_game_data_in(search_dirs[i]))
            return 1;
    return 0;
}

// Runs the desktop's opener on folder without waiting: the middle child
// exits at once, so the opener is never left a zombie of ours.
static void vfs_spawn_opener(char *folder)
{
    char *argv[] = {(char *)"xdg-open", folder, nullptr};
    pid_t child = fork();
    if (child == 0) {
        if (fork() == 0) {
            int quiet = open("/dev/null", O_RDWR);
            if (quiet >= 0) {
                dup2(quiet, 0);
                dup2(quiet, 1);
                dup2(quiet, 2);
            }
            setsid();
            execvp(argv[0], argv);
        }
        _exit(0);
    }
    if (child > 0)
        waitpid(child, nullptr, 0);
}

void vfs_open_home_folder(void)
{
    const char *home = vfs_home_dir();
    if (!home)
        return;
    vfs_make_parents(home);
    char *folder = strdup(home);
    if (!folder)
        return;
    size_t length = strlen(folder);
    if (length > 1 && folder[length - 1] == '/')
        folder[length - 1] = 0;
    vfs_spawn_opener(folder);
    free(folder);
}
