// options.h — the command line: a pure parser from the arguments to the
// values they set, the text for standard error and the exit code.
//
// The caller fills a CommandLine with the values in force (the settings file
// and the derived detail values), the parser overwrites what the arguments
// name, and the caller copies the result into the game's globals. Nothing
// here touches a file, a window or a global.

#pragma once

#include <stddef.h>

enum {
    OPTIONS_GO_ON = -1,         // parsing succeeded: start the game
    OPTIONS_ERROR_SIZE = 1024,
    OPTIONS_WINDOW_MIN = 16,    // pixels, --width and --height
    OPTIONS_WINDOW_MAX = 16384,
    LINEUP_SLOTS = 40,
};

// Below one frame a second a single frame would run more than 128 steps.
constexpr double LOCK_FPS_MIN = 1.0;

// The matcher over the arguments after the program name.
struct OptionCursor {
    int remaining;
    char **next;
    int ended;                  // "--" was seen
};

struct CommandLine {
    int fugly, nosound, no_vertex_arrays, learning_enabled, verbosity, practice_mode, warp;
    int texture_reduction, ground_texture_reduction, roost_density;
    float erosion, ground_error_scale, model_lod_scale, model_lod_bias;
    double lock_fps;            // frames a second; 0 or below: the measured frame time
    float fake_lag;             // s
    int fake_loss;              // percent
    const char *record_audio_path;
    int record_video;
    int rotate_lineup;          // 0..39
    int editor_enabled;
    int show_paused, show_hud;
    int xres, yres;
    int xres_given, yres_given; // for this run only: not written to the settings
    int color_depth;
    int draw_fps, draw_time, draw_ping, draw_render_stats;
    int draw_given;             // any --draw-* option: for this run only
    const char *track_name;
    const char *connect_server; // without its "zelvo:" prefix; null: offline
    const char *server_password;
    float chase_center[3];
    int glfinish;
    int open_home;              // --open-home: open the home folder and stop
    const char *play_demo_path;
};

struct OptionsResult {
    int exit_code;              // OPTIONS_GO_ON, or the code main returns
    char errors[OPTIONS_ERROR_SIZE];   // what goes to standard error
};

// 1 when the next argument matches name (flag form: value_out null).
int main_option_match(OptionCursor *cursor, const char *name, const char **value_out);
// Parses argv[1..argc-1] into line; the result says whether to go on.
void options_parse(int argc, char **argv, CommandLine *line, OptionsResult *result);
