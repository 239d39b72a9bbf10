// startup.cpp — the program's run: start-up in its fixed order, the frame
// loop, and shutdown in its fixed order.
//
// Nothing before the window needs a display: the game data is found, the
// lists are built, and a missing game data or an empty track list stops the
// program with exit code 1 before any window exists. Then the window with
// its OpenGL context opens, the audio follows, and the game waits for the
// first frame it may draw. Shutdown runs from any of its triggers (the quit
// request, SIGINT or SIGTERM, a failed swap, no first frame) and releases
// everything in the reverse order of its making; the window goes last but
// one, before the settings are written.

#include <GL/gl.h>
#include <stdio.h>

#include "frontend/frame_loop.h"
#include "frontend/startup.h"
#include "resources/stream.h"
#include "resources/switches.h"
#include "resources/util.h"
#include "resources/vfs.h"
#include "terrain/track.h"

VeklDisplay *main_window;
VeklAudio *audio_device;
int startup_video_mode;
int xres = 640, yres = 480;

enum {
    AUDIO_RECORD_RATE = 88320,    // Hz
    AUDIO_FRAMES_PER_STEP = 690,  // 88320 / 128
};

// ---- the fatal path's hooks: close what is open before the message box

static void startup_fatal_close_audio(void)
{
    if (audio_device) {
        VeklAudio *audio = audio_device;
        audio_device = nullptr;
        vekl_audio_close(audio);
    }
}

static void startup_fatal_close_window(void)
{
    if (main_window) {
        VeklDisplay *display = main_window;
        main_window = nullptr;
        vekl_gl_close(display);
    }
}

void startup_register_fatal_hooks(void)
{
    fatal_set_hooks(startup_fatal_close_audio, startup_fatal_close_window);
}

// ---- start-up

static int startup_lists(void)
{
    video_modes_build(vekl_display_modes());
    // The stability preset, the appearance choice lists, "@config", the
    // option matcher, the demo rider tables and the detail values derived
    // from the settings come here, then the command line, whose detail
    // options override the derived values; a server connection clears the
    // track name.
    const char *const *names = vfs_list_names();
    if (track_list_build(names, track_read_desc) == 0) {
        fputs("No tracks found\n", stderr);
        return 0;
    }
    demo_list_build(names);
    // The points series are loaded here.
    track_selected = track_list_choice("rabbithill");
    return 1;
}

static int startup_open_window(MainLoopState *state)
{
    // The "Video Mode" setting: its default until the settings file holds it.
    int mode = VIDEO_MODE_DEFAULT_FULLSCREEN;
    int width = xres, height = yres, flags = state->color_depth;
    if (mode != VIDEO_MODE_WINDOWED) {
        width = video_modes[mode].width;
        height = video_modes[mode].height;
        flags |= VEKL_OPEN_FULLSCREEN;
    }
    main_window = vekl_gl_open("Zelvo", width, height, flags, 0, 16, 0, 0);
    startup_video_mode = mode;
    return main_window != nullptr;
}

static void startup_open_audio(MainLoopState *state)
{
    if (state->record_audio_path) {
        state->audio_record_stream = vfs_open(state->record_audio_path, "wb");
        audio_device = vekl_audio_open_readback(main_window, AUDIO_RECORD_RATE,
                                                AUDIO_FRAMES_PER_STEP);
    } else if (!state->nosound) {
        audio_device = vekl_audio_open(main_window);
    }
}

static VeklFrame *startup_wait_first_frame(void)
{
    for (int attempt = 1; attempt <= FIRST_FRAME_ATTEMPTS; attempt++) {
        VeklFrame *frame = vekl_gl_begin_frame(main_window);
        if (frame || vekl_quit_signalled())
            return frame;
        if (attempt < FIRST_FRAME_ATTEMPTS)
            vekl_sleep(0, 62500);
    }
    vekl_log("No frame to draw after %d attempts: the window never showed\n",
             FIRST_FRAME_ATTEMPTS);
    return nullptr;
}

static const char *startup_gl_string(GLenum name)
{
    const GLubyte *text = glGetString(name);
    return text ? (const char *)text : "(none)";
}

static void startup_first_frame(void)
{
    // The OpenGL capability probe comes first here.
    vekl_log("GL_VENDOR: %s\n", startup_gl_string(GL_VENDOR));
    vekl_log("GL_RENDERER: %s\n", startup_gl_string(GL_RENDERER));
    vekl_log("GL_VERSION: %s\n", startup_gl_string(GL_VERSION));
    vekl_log("GL_EXTENSIONS: %s\n", startup_gl_string(GL_EXTENSIONS));
    // The supported features are noted and the graphics settings applied
    // here; with shader programs on, they are compiled.
    glClear(GL_COLOR_BUFFER_BIT);
    glClearColor(0.196078f, 0.6f, 0.8f, 0);
    glEnable(GL_CULL_FACE);
    glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
    if (fugly)
        glShadeModel(GL_FLAT);
    // The fonts and the HUD textures are loaded here.
}

static void startup_after_window(MainLoopState *state)
{
    state->cursor_axis_x = vekl_axis_open(main_window, "cursor-x");
    state->cursor_axis_y = vekl_axis_open(main_window, "cursor-y");
    // Every control binding and the menu keys are resolved here; then the
    // contact lists, the terrain record, the physics world with gravity
    // (0, -32, 0) and its contact group are made; a demo file from the
    // command line is opened, the rider slots cleared, and with a track
    // named the 1000-lap race with one robot rider starts.
    // Until the race start is wired in: load the menu's track so the frame
    // loop has a course to show.
    if (track_selected >= 0 && track_selected < track_count) {
        track_name = track_folders[track_selected];
        if (!track_load())
            track_name = nullptr;
    }
    window_width = xres;
    window_height = yres;
    // The main menu opens here unless a server connection was asked for.
    state->view_mode = VIEW_RIDER;
    int sec, usec;
    vekl_time(&sec, &usec);
    state->last_wall_time = sec + usec * 1e-6;
}

// ---- shutdown

static void startup_free_lists(void)
{
    track_list_free();
    demo_list_free();
    video_modes_free();
}

static int startup_shutdown(MainLoopState *state, int exit_code)
{
    // The network client disconnects, the running series event is scored,
    // the robot lines are saved, and the contact group, the bikes with their
    // engine sounds, the demo streams, the track and the physics world are
    // freed here.
    if (track_name)
        track_free();   // before the track list that names it goes
    track_name = nullptr;
    vekl_axis_close(state->cursor_axis_x);
    vekl_axis_close(state->cursor_axis_y);
    state->cursor_axis_x = state->cursor_axis_y = nullptr;
    // The bindings' axes are closed here.
    startup_fatal_close_audio();
    if (state->audio_record_stream) {
        vfs_close(state->audio_record_stream);
        state->audio_record_stream = nullptr;
    }
    startup_fatal_close_window();
    // "@config" is written here, then the socket library is shut down.
    startup_free_lists();
    return exit_code;
}

int zelvo_main(int argc, char **argv)
{
    (void)argc;
    (void)argv;
    MainLoopState state;
    main_loop_state_init(&state);
    vekl_catch_quit_signals();
    startup_register_fatal_hooks();
    // The control map is copied here; standard output needs no binary mode.
    if (!vfs_find_game_data()) {
        vekl_message_box("Problem starting Zelvo", "%s", "Can't find game data\n");
        return 1;
    }
    // The server history is emptied here.
    message_clear();
    if (!startup_lists() || !startup_open_window(&state)) {
        startup_free_lists();
        return 1;
    }
    startup_open_audio(&state);
    if (!startup_wait_first_frame())
        return startup_shutdown(&state, vekl_quit_signalled() ? 0 : 1);
    startup_first_frame();
    if (!vekl_gl_end_frame(main_window))
        return startup_shutdown(&state, 0);
    startup_after_window(&state);
    frame_loop_run(&state);
    return startup_shutdown(&state, 0);
}
