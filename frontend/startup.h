// startup.h — the program's entry, its start-up and shutdown, and the lists
// and handles that main owns for the whole run.

#pragma once

#include "platform/vekl_audio.h"
#include "platform/vekl_display.h"

enum {
    FIRST_FRAME_ATTEMPTS = 162,
    VIDEO_MODE_DEFAULT_FULLSCREEN = 0,
    VIDEO_MODE_WINDOWED = 1,
    DEMO_ROWS = 20,
};

struct VideoModeSize {
    int width;
    int height;
};

extern VeklDisplay *main_window;
extern VeklAudio *audio_device;
extern int startup_video_mode;
extern int xres, yres;   // the window size in Windowed mode

// The "Video Mode" entries: names and sizes ({0, 0} for the first two).
extern const char **video_mode_names;
extern VideoModeSize *video_modes;
extern int video_mode_count;

extern char **track_folders;
extern char **track_long_names;
extern int track_count;
extern int track_selected;   // the "Track" entry chosen at start-up

extern char **demo_paths;
extern char **demo_names;
extern int demo_count;
extern int demo_page;
extern const char *demo_rows[DEMO_ROWS];

// The whole run: start-up, frame loop, shutdown; returns the exit code.
int zelvo_main(int argc, char **argv);
// Hands the fatal path what to close: the audio device and the main window.
void startup_register_fatal_hooks(void);

// Builds the "Video Mode" list from the display modes (desktop mode first).
void video_modes_build(const VeklMode *modes);
void video_modes_free(void);

// Reads a track's long name; null when its "desc" cannot be opened.
typedef char *(*TrackDescReader)(const char *folder);
// Builds the track list from the known file names (null-terminated), sorted
// by long name; returns the number of tracks.
int track_list_build(const char *const *names, TrackDescReader read_desc);
void track_list_free(void);
// The long name in the first line of "@<folder>/desc" (a new string), or null.
char *track_read_desc(const char *folder);
// The "Track" entry for a folder: the first entry with that folder's long
// name; 0 when no folder matches.
int track_list_choice(const char *folder);

int demo_list_build(const char *const *names);
void demo_list_free(void);
