// startup_lists.cpp — the lists built once at start-up: video modes, tracks
// and demos.
//
// A track is any known file path ending "/terrain.hf" or "/terrain.hf.gz";
// its folder is the path up to the last '/' (listed once, whether plain,
// gzipped or both), its long name the first line of the folder's "desc" (the
// folder name when there is none). A track is chosen by its folder, since two
// tracks may share a long name. Tracks are sorted
// by long name ignoring letter case. Demos are the paths under "demos/"
// ending ".zvdemo", in the order the file layer lists them. None of these
// lists is ever rebuilt.

#include <ctype.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include "frontend/startup.h"
#include "resources/stream.h"
#include "resources/switches.h"
#include "resources/util.h"

// Turns the display's modes and the known file names into parallel arrays, where one index means
// the same item in each array of a set. Each build function first frees its earlier list, then
// keeps its own copies of the matching items and sets the count. Tracks are gathered as pairs,
// sorted, and then split into two arrays; demo arrays take over the growing arrays' storage
// directly. The free functions reset pointers and counts together, so calling them again, or
// before any build, does nothing.
enum { TRACK_NAME_MAX = 1000 };

struct TrackEntry {
    // Both strings are separate heap blocks owned by the entry until track_list_build moves them
    // into the global arrays.
    char *folder;
    char *long_name;
};

const char **video_mode_names;
VideoModeSize *video_modes;
int video_mode_count;

char **track_folders;
char **track_long_names;
int track_count;
int track_selected;

char **demo_paths;
char **demo_names;
int demo_count;
int demo_page;
const char *demo_rows[DEMO_ROWS];

static int ends_with(const char *text, const char *tail)
{
    size_t n = strlen(text), m = strlen(tail);
    // The length test comes first, so the pointer never starts before a text that is shorter than
    // the tail.
    return n >= m && memcmp(text + n - m, tail, m) == 0;
}

static char *copy_prefix(const char *text, size_t length)
{
    char *copy = (char *)mem_alloc(length + 1);
    memcpy(copy, text, length);
    copy[length] = 0;
    return copy;
}

// Frees the count strings of a list and the list, leaving it null.
static void free_strings(char ***list, int count)
{
    // A null list is accepted as long as its count is 0.
    for (int i = 0; i < count; i++)
        free((*list)[i]);
    free(*list);
    *list = nullptr;
}

// ---- video modes

static char *video_mode_name(const VeklMode *mode)
{
    // Two ints of up to 11 characters, the "x" and the terminator need 24 bytes at most.
    char text[32];
    snprintf(text, sizeof(text), "%dx%d", mode->width, mode->height);
    return mem_strdup(text);
}

void video_modes_build(const VeklMode *modes)
{
    video_modes_free();
    int listed = 0;
    // The input ends at a mode of width 0; a null input leaves just the two fixed entries.
    while (modes && modes[listed].width)
        listed++;
    // Sized for every listed mode plus the two fixed ones, though the depth filter below may leave
    // some room unused.
    video_mode_names = (const char **)mem_alloc(sizeof(char *) * ((size_t)listed + 2));
    video_modes = (VideoModeSize *)mem_alloc(sizeof(VideoModeSize) * ((size_t)listed + 2));
    video_mode_names[0] = "Default Fullscreen";
    video_mode_names[1] = "Windowed";
    video_modes[0] = video_modes[1] = VideoModeSize{0, 0};
    video_mode_count = 2;
    for (int i = 0; i < listed; i++) {
        // Only modes with the first mode's depth are kept: after a 32-bit first mode, a 16-bit
        // 800x600 is skipped.
        if (modes[i].bits != modes[0].bits)
            continue;
        video_mode_names[video_mode_count] = video_mode_name(&modes[i]);
        video_modes[video_mode_count] = VideoModeSize{modes[i].width, modes[i].height};
        video_mode_count++;
    }
}

void video_modes_free(void)
{
    // Starts at 2 because the first two names are string literals and must not be freed.
    for (int i = 2; i < video_mode_count; i++)
        free((void *)video_mode_names[i]);
    free(video_mode_names);
    free(video_modes);
    video_mode_names = nullptr;
    video_modes = nullptr;
    video_mode_count = 0;
}

// ---- tracks

char *track_read_desc(const char *folder)
{
    // The "@", the "/desc" and the terminator take 7 bytes, so 8 is enough for any folder.
    size_t size = strlen(folder) + 8;
    char *path = (char *)mem_alloc(size);
    snprintf(path, size, "@%s/desc", folder);
    Stream *stream = vfs_open(path, "rb");
    free(path);
    if (!stream)
        return nullptr;
    char name[TRACK_NAME_MAX + 1];
    int length = 0, c;
    // The length is tested before a byte is read. A line end, a zero byte or the 1000-byte limit
    // ends the name, and an empty first line gives an empty name, not null.
    while (length < TRACK_NAME_MAX && (c = vfs_getc(stream)) != EOF && c != '\r' && c != '\n' &&
           c != 0)
        name[length++] = (char)c;
    name[length] = 0;
    vfs_close(stream);
    return mem_strdup(name);
}

static int track_name_compare(const char *a, const char *b)
{
    // Stops at the first difference or when both names end, so a shorter name sorts before a
    // longer one that begins with it. The casts keep bytes above 127 in the range that tolower
    // accepts.
    for (;; a++, b++) {
        int ca = tolower((unsigned char)*a), cb = tolower((unsigned char)*b);
        if (ca != cb || !ca)
            return ca - cb;
    }
}

static int track_entry_compare(const void *a, const void *b)
{
    return track_name_compare(((const TrackEntry *)a)->long_name,
                              ((const TrackEntry *)b)->long_name);
}

static char *track_folder_of(const char *name)
{
    if (!ends_with(name, "/terrain.hf") && !ends_with(name, "/terrain.hf.gz"))
        return nullptr;
    // The last slash exists because both endings contain one: "rabbithill/terrain.hf.gz" gives
    // "rabbithill".
    return copy_prefix(name, (size_t)(strrchr(name, '/') - name));
}

static int track_entries_have(const GrowArray *entries, const char *folder)
{
    for (int i = 0; i < entries->count; i++)
        if (strcmp(((const TrackEntry *)grow_array_at(entries, i))->folder, folder) == 0)
            return 1;
    return 0;
}

int track_list_build(const char *const *names, TrackDescReader read_desc)
{
    track_list_free();
    GrowArray entries;
    grow_array_init(&entries, sizeof(TrackEntry));
    for (int i = 0; names && names[i]; i++) {
        char *folder = track_folder_of(names[i]);
        if (!folder)
            continue;
        if (track_entries_have(&entries, folder)) {   // "terrain.hf" and "terrain.hf.gz"
            free(folder);
            continue;
        }
        char *long_name = read_desc(folder);
        // Without a description the folder is copied, not shared, because the two strings are
        // freed separately.
        TrackEntry entry = {folder, long_name ? long_name : mem_strdup(folder)};
        // An entry that cannot be added is dropped and the rest of the list is still built.
        if (!grow_array_append(&entries, &entry)) {
            free(entry.folder);
            free(entry.long_name);
        }
    }
    // Sorting the pairs before they are split keeps each folder at the same index as its name.
    util_heap_sort(entries.data, entries.count, sizeof(TrackEntry), track_entry_compare);
    track_count = entries.count;
    // The extra place holds the closing null and keeps the allocation from being empty when there
    // are no tracks.
    track_folders = (char **)mem_alloc(sizeof(char *) * ((size_t)track_count + 1));
    track_long_names = (char **)mem_alloc(sizeof(char *) * ((size_t)track_count + 1));
    for (int i = 0; i < track_count; i++) {
        const TrackEntry *entry = (const TrackEntry *)grow_array_at(&entries, i);
        track_folders[i] = entry->folder;
        track_long_names[i] = entry->long_name;
        if (verbosity)
            vekl_log("%s -> %s\n", entry->folder, entry->long_name);
    }
    track_folders[track_count] = track_long_names[track_count] = nullptr;
    // Releases just the array of pairs; the strings now belong to the two global lists.
    grow_array_free(&entries);
    return track_count;
}

void track_list_free(void)
{
    free_strings(&track_folders, track_count);
    free_strings(&track_long_names, track_count);
    track_count = 0;
}

int track_list_choice(const char *folder)
{
    for (int i = 0; i < track_count; i++)
        if (strcmp(track_folders[i], folder) == 0)
            return i;
    return 0;
}

// ---- demos

static char *demo_display_name(const char *path)
{
    // There is always a slash to find, since callers pass only paths that begin with "demos/".
    const char *start = strrchr(path, '/') + 1;
    const char *dot = strrchr(start, '.');
    // Cuts at the last dot, so "demos/ride.v2.zvdemo" is shown as "ride.v2"; a file named just
    // ".zvdemo" gets an empty name.
    return copy_prefix(start, dot && dot > start ? (size_t)(dot - start) : 0);
}

int demo_list_build(const char *const *names)
{
    demo_list_free();
    GrowArray paths, display;
    grow_array_init(&paths, sizeof(char *));
    grow_array_init(&display, sizeof(char *));
    for (int i = 0; names && names[i]; i++) {
        if (strncmp(names[i], "demos/", 6) != 0 || !ends_with(names[i], ".zvdemo"))
            continue;
        char *path = mem_strdup(names[i]);
        char *name = demo_display_name(path);
        if (!grow_array_append(&paths, &path)) {
            free(path);
            free(name);
            continue;
        }
        if (!grow_array_append(&display, &name)) {
            // Takes back the path added just above, so that both arrays stay the same length.
            paths.count--;
            free(path);
            free(name);
            continue;
        }
        if (verbosity)
            vekl_log("%s -> %s\n", path, name);
    }
    // The storage changes hands here, so the two growing arrays are not freed; demo_list_free does
    // that later with plain free.
    demo_paths = (char **)paths.data;
    demo_names = (char **)display.data;
    demo_count = paths.count;
    demo_page = 0;
    // Fills the first page. The rows borrow the names: with 3 demos, rows 3 to 19 are null.
    for (int i = 0; i < DEMO_ROWS; i++)
        demo_rows[i] = i < demo_count ? demo_names[i] : nullptr;
    return demo_count;
}

void demo_list_free(void)
{
    free_strings(&demo_paths, demo_count);
    free_strings(&demo_names, demo_count);
    demo_count = 0;
    // The rows pointed into the names just freed, so they are cleared as well.
    for (const char *&row : demo_rows)
        row = nullptr;
}
