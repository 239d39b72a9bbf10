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

extern int fbo_supported, shaders_supported;
extern int race_lineup[40];            // LineupKind per gate
extern const char *connect_host;       // the server asked for, without "zelvo:"
extern const char *server_password;
extern double fake_lag;                // s
extern int fake_loss;                  // percent
extern int rotate_lineup;
extern int editor_enabled;

struct MainLoopState;

// What the start-up and the shutdown call below the front end, so that a
// test can run the whole order against a recording fake.
struct StartupPlatform {
    int (*find_game_data)(void);
    void (*message_box)(const char *title, const char *text);
    const VeklMode *(*display_modes)(void);
    const char *const *(*list_names)(void);
    void (*open_home_folder)(void);
    void (*config_read)(void);
    void (*config_write)(void);
    VeklDisplay *(*gl_open)(const char *title, int width, int height, int flags);
    void (*gl_close)(VeklDisplay *display);
    VeklAudio *(*audio_open)(VeklDisplay *display);
    VeklAudio *(*audio_open_readback)(VeklDisplay *display, int rate, int frames);
    int (*audio_close)(VeklAudio *audio);
    int (*begin_frame)(VeklDisplay *display);
    int (*end_frame)(VeklDisplay *display);
    void (*sleep_sixteenth)(void);
    void (*first_frame_gl)(void);      // the GL probe, shaders and GL state
    void (*load_hud_textures)(void);
    void (*resolve_controls)(MainLoopState *state);
    void (*close_axes)(MainLoopState *state);
    void (*physics_open)(void);
    void (*physics_close)(void);
    void (*contact_group_destroy)(void);
    void (*bikes_free)(void);
    void (*track_free)(void);
    void (*frame_loop_run)(MainLoopState *state);
};
extern const StartupPlatform startup_platform;

// The whole run: start-up, frame loop, shutdown; returns the exit code.
int zelvo_main(int argc, char **argv);
int startup_run(int argc, char **argv, const StartupPlatform *platform);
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
// The "Track" entry of a folder; 0 when no folder matches.
int track_list_choice(const char *folder);

int demo_list_build(const char *const *names);
void demo_list_free(void);
