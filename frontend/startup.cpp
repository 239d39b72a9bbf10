// startup.cpp — the program's run: start-up in its fixed order, the frame
// loop, and shutdown in its fixed order.
//
// Nothing before the window needs a display: the game data is found, the
// settings read, the command line parsed and the lists built; a missing game
// data, a command-line error or an empty track list stops the program with
// exit code 1 before any window exists and without touching "@config". Then
// the window with its OpenGL context opens, the audio follows, and the game
// waits for the first frame it may draw. Shutdown runs from any of its
// triggers (the quit request, SIGINT or SIGTERM, a failed swap, no first
// frame) and releases everything in a fixed order; the settings are written
// after the window is gone.

#include <GL/gl.h>
#include <math.h>
#include <stdio.h>
#include <string.h>

#include "bike/assist.h"
#include "bike/physics.h"
#include "frontend/captures.h"
#include "frontend/frame_loop.h"
#include "frontend/hooks.h"
#include "frontend/options.h"
#include "frontend/settings.h"
#include "frontend/startup.h"
#include "graphics/engine_sound.h"
#include "graphics/glext.h"
#include "graphics/hud.h"
#include "graphics/shader.h"
#include "race/online_values.h"
#include "race/demo.h"
#include "race/race.h"
#include "race/session.h"
#include "resources/stream.h"
#include "resources/switches.h"
#include "resources/texture.h"
#include "resources/util.h"
#include "resources/vfs.h"
#include "terrain/track.h"

// Carries the program from its arguments to an exit code, reaching the platform through a table of
// function pointers so that the same order runs against any StartupPlatform. One MainLoopState on
// startup_run's stack is handed from step to step and at last to the frame loop. Option values go
// from the globals and that state into a CommandLine and back, then decide how window, audio and
// first race are set up. A failure before the window exists frees just the lists; after that, each
// exit goes through startup_shutdown. Hooks may be null and are tested before they are called.
VeklDisplay *main_window;
VeklAudio *audio_device;
int startup_video_mode;
int xres = 640, yres = 480;
int fbo_supported, shaders_supported;
int race_lineup[40];
const char *connect_host;
const char *server_password;
// The network client owns these; the weak copies here stand in for a front
// end linked without it, and its own definitions take over when it is linked.
__attribute__((weak)) double fake_lag;
__attribute__((weak)) int fake_loss;
int rotate_lineup;
int editor_enabled;

enum {
    // The rate must stay a whole multiple of the step size: 128 steps of 690 frames make exactly
    // one second of recorded sound.
    AUDIO_RECORD_RATE = 88320,    // Hz
    AUDIO_FRAMES_PER_STEP = 690,  // 88320 / 128
    // The lap count given to session_start for the race begun at start-up, in place of the menu's
    // lap slider.
    COMMAND_LINE_LAPS = 1000,
};

// ---- the fatal path's hooks: close what is open before the message box

static void startup_fatal_close_audio(void)
{
    // The global is cleared before the close, so a second fatal error raised while closing finds
    // null and does not close the device again. The sound engine lets go of the device before it
    // disappears.
    if (audio_device) {
        VeklAudio *audio = audio_device;
        audio_device = nullptr;
        sound_engine_set_audio(nullptr);
        vekl_audio_close(audio);
    }
}

static void startup_fatal_close_window(void)
{
    // Cleared before closing for the same reason as the audio device: re-entry must find nothing
    // left to close.
    if (main_window) {
        VeklDisplay *display = main_window;
        main_window = nullptr;
        vekl_gl_close(display);
    }
}

void startup_register_fatal_hooks(void)
{
    // The hooks read the globals when they run, not now, so they can be registered while nothing
    // is open yet.
    fatal_set_hooks(startup_fatal_close_audio, startup_fatal_close_window);
}

// ---- detail values and the command line

static float clampf(float v, float lo, float hi)
{
    return v < lo ? lo : v > hi ? hi : v;
}

// Turns the menu's detail sliders into the values the renderer uses. It has to run after the
// settings are read and before startup_line_in, so that the command line starts from these results
// and can replace them.
static void startup_derive_detail(void)
{
    double ground = *setting_ground_detail.value;
    // Zero detail means an unlimited error, and the test also avoids dividing by zero. A slider at
    // 50 gives 0.125 / 50 = 0.0025: more detail, less error allowed.
    ground_error_scale = ground == 0 ? HUGE_VALF : (float)(0.125 / ground);
    // The slider runs against the reduction: 10 gives 0, 7 gives 3, and anything above 10 stays at
    // 0.
    ground_texture_reduction = (int)clampf(10 - (float)*setting_ground_texture_detail.value, 0, 10);
    // Each step doubles the size: index 0 is 32, index 1 is 64, index 3 is 256.
    ground_texture_size = 32 << *setting_ground_texture_dim.index;
    float model = (float)*setting_model_detail.value;
    model_lod_scale = clampf(100 - model, 0, 100) * 0.02f;
    // Only the coarse half is cubed, so the scale grows faster at low detail and still meets 1 at
    // the middle: detail 50 gives 1, detail 25 gives 1.5 and then 3.375, detail 0 gives 2 and then
    // 8.
    if (model_lod_scale > 1)
        model_lod_scale = model_lod_scale * model_lod_scale * model_lod_scale;
    // Falls in a straight line from 50 at detail 10 or less to 0 at detail 30 or more; detail 20
    // gives 25.
    model_lod_bias = 50 - 50 * clampf((model - 10) * 0.05f, 0, 1);
    texture_reduction = (int)clampf(10 - (float)*setting_model_texture_detail.value, 0, 10);
    roost_density = (int)*setting_roost_density.value;
}

// Loads the current values into the parser's struct, so one that no option changes survives the
// trip back through startup_line_out. A value copied out but not in would be overwritten with the
// struct's initial value, so a new option that has a default needs a line in both functions.
static void startup_line_in(CommandLine *l, const MainLoopState *s)
{
    *l = CommandLine{};
    l->fugly = fugly;
    l->nosound = s->nosound;
    l->no_vertex_arrays = no_vertex_arrays;
    l->learning_enabled = learning_enabled;
    l->verbosity = verbosity;
    l->practice_mode = practice_mode;
    l->warp = s->warp;
    l->texture_reduction = texture_reduction;
    l->ground_texture_reduction = ground_texture_reduction;
    l->roost_density = roost_density;
    l->erosion = erosion;
    l->ground_error_scale = ground_error_scale;
    l->model_lod_scale = model_lod_scale;
    l->model_lod_bias = model_lod_bias;
    l->lock_fps = s->lock_fps;
    l->fake_lag = fake_lag;
    l->fake_loss = fake_loss;
    l->rotate_lineup = rotate_lineup;
    l->show_paused = s->show_paused;
    l->show_hud = s->show_hud;
    l->xres = xres;
    l->yres = yres;
    l->color_depth = s->color_depth;
    l->draw_fps = draw_fps;
    l->draw_time = draw_time;
    l->draw_ping = draw_ping;
    l->draw_render_stats = draw_render_stats;
    memcpy(l->chase_center, s->chase_center, sizeof(l->chase_center));
}

// Strings are handed on as pointers, not copied, so their text must outlive the CommandLine, which
// is a local of startup_before_window.
static void startup_line_out(const CommandLine *l, MainLoopState *s)
{
    fugly = l->fugly;
    s->nosound = l->nosound;
    no_vertex_arrays = l->no_vertex_arrays;
    learning_enabled = l->learning_enabled;
    verbosity = l->verbosity;
    practice_mode = l->practice_mode;
    s->warp = l->warp;
    texture_reduction = l->texture_reduction;
    ground_texture_reduction = l->ground_texture_reduction;
    roost_density = l->roost_density;
    erosion = l->erosion;
    ground_error_scale = l->ground_error_scale;
    model_lod_scale = l->model_lod_scale;
    model_lod_bias = l->model_lod_bias;
    s->lock_fps = l->lock_fps;
    fake_lag = l->fake_lag;
    fake_loss = l->fake_loss;
    s->record_audio_path = l->record_audio_path;
    s->record_video = l->record_video;
    rotate_lineup = l->rotate_lineup;
    editor_enabled = l->editor_enabled;
    s->show_paused = l->show_paused;
    s->show_hud = l->show_hud;
    xres = l->xres;
    yres = l->yres;
    s->color_depth = l->color_depth;
    draw_fps = l->draw_fps;
    draw_time = l->draw_time;
    draw_ping = l->draw_ping;
    draw_render_stats = l->draw_render_stats;
    connect_host = l->connect_server;
    // The field holds the host's name, while the global of the same name is just a flag that says
    // a server was asked for.
    connect_server = l->connect_server != nullptr;
    server_password = l->server_password;
    memcpy(s->chase_center, l->chase_center, sizeof(s->chase_center));
    s->glfinish = l->glfinish;
    demo_play_file = l->play_demo_path;
}

// The values that last for one run and are put back before "@config" is written.
struct SavedSettings {
    // Holds what was in force after the settings were read and before the options were applied.
    int xres, yres, draw_fps, draw_time, draw_ping;
    // Each window dimension has its own flag; the three draw values share one and are put back
    // together.
    int xres_given, yres_given, draw_given;
};
static SavedSettings saved;

// ---- the pieces of start-up

static int startup_lists(const StartupPlatform *p, const char *track_folder)
{
    const char *const *names = p->list_names();
    if (track_list_build(names, track_read_desc) == 0) {
        fputs("No tracks found\n", stderr);
        return 0;
    }
    demo_list_build(names);
    if (frontend_hooks.series_load_all)
        frontend_hooks.series_load_all();
    // The menu choice borrows the list's array rather than copying it, so the track list must live
    // as long as the choice is used.
    setting_track.names = track_long_names;
    setting_track.count = track_count;
    // Without a named track the built-in folder is looked up, and a folder that is not installed
    // gives entry 0, the first by long name. The list is known not to be empty here, so the index
    // is valid.
    track_selected = track_list_choice(track_folder ? track_folder : "rabbithill");
    *setting_track.index = track_selected;
    return 1;
}

static int startup_open_window(MainLoopState *state, const StartupPlatform *p)
{
    int mode = *setting_video_mode.index;
    // The index can come from the settings file while the list comes from the present display, so
    // it is checked before it is used on video_modes.
    if (mode < 0 || mode >= video_mode_count)
        mode = VIDEO_MODE_DEFAULT_FULLSCREEN;
    // Windowed mode keeps xres and yres; any other entry takes its size from the list, which is 0
    // by 0 for the default one. The colour depth shares one int with the fullscreen flag.
    int width = xres, height = yres, flags = state->color_depth;
    if (mode != VIDEO_MODE_WINDOWED) {
        width = video_modes[mode].width;
        height = video_modes[mode].height;
        flags |= VEKL_OPEN_FULLSCREEN;
    }
    main_window = p->gl_open("Zelvo", width, height, flags);
    // A refused windowed mode is retried as well. A refused default is not, since that would
    // repeat the same request.
    if (!main_window && mode != VIDEO_MODE_DEFAULT_FULLSCREEN && video_mode_count > 0) {
        // A mode the display refuses must not lock the player out: the
        // default is tried, and kept so that the settings file holds it.
        vekl_log("Trying the default video mode\n");
        mode = VIDEO_MODE_DEFAULT_FULLSCREEN;
        main_window = p->gl_open("Zelvo", video_modes[mode].width, video_modes[mode].height,
                                 state->color_depth | VEKL_OPEN_FULLSCREEN);
        if (main_window)
            *setting_video_mode.index = mode;
    }
    startup_video_mode = mode;
    return main_window != nullptr;
}

static void startup_open_audio(MainLoopState *state, const StartupPlatform *p)
{
    // A recording path takes precedence over nosound: the readback device is opened even when
    // sound is switched off.
    if (state->record_audio_path) {
        state->audio_record_stream = capture_file_open(state->record_audio_path);
        if (!state->audio_record_stream) {
            vekl_log("Can't create the audio recording %.900s\n", state->record_audio_path);
            fprintf(stderr, "Can't create the audio recording %.900s\n", state->record_audio_path);
        }
        audio_device = p->audio_open_readback(main_window, AUDIO_RECORD_RATE, AUDIO_FRAMES_PER_STEP);
    } else if (!state->nosound) {
        audio_device = p->audio_open(main_window);
    }
    // Reached on each path, so the engine is told null when no device was opened.
    sound_engine_set_audio(audio_device);
}

// Returns 1 with a frame begun, which the caller must finish with end_frame. The 162 attempts have
// 161 sleeps of 1/16 s between them, so the wait is about ten seconds plus the time the attempts
// take.
static int startup_wait_first_frame(const StartupPlatform *p)
{
    for (int attempt = 1; attempt <= FIRST_FRAME_ATTEMPTS; attempt++) {
        if (p->begin_frame(main_window))
            return 1;
        // Tested after a failed attempt and before the sleep, so a quit ends the wait early and
        // without the log line about the window.
        if (vekl_quit_signalled())
            return 0;
        if (attempt < FIRST_FRAME_ATTEMPTS)
            p->sleep_sixteenth();
    }
    vekl_log("No frame to draw after %d attempts: the window never showed\n",
             FIRST_FRAME_ATTEMPTS);
    return 0;
}

// The demo's track counts only when it is an installed folder.
static const char *startup_demo_track(void)
{
    if (!demo_play_file || !frontend_hooks.demo_play_open)
        return nullptr;
    const char *folder = frontend_hooks.demo_play_open(demo_play_file);
    char text[MESSAGE_LINE_SIZE];
    if (!folder) {   // missing, or its header refused: said on screen too
        snprintf(text, sizeof text, "Can't play demo %.100s\n", demo_play_file);
        msg_print(text);
        return nullptr;
    }
    // Gives back the list's own string, which lasts until track_list_free, instead of the pointer
    // the hook returned.
    for (int i = 0; i < track_count; i++)
        if (strcmp(track_folders[i], folder) == 0)
            return track_folders[i];
    vekl_log("The demo's track %.900s is not installed\n", folder);
    // The screen text is cut harder than the log line because both names have to share one message
    // line.
    snprintf(text, sizeof text, "Can't play demo %.60s: no track %.39s\n", demo_play_file, folder);
    msg_print(text);
    return nullptr;
}

static void startup_clear_riders(int with_demo)
{
    // Also indexes race_lineup, which has 40 entries, so MAX_RIDERS must not exceed that.
    for (int i = 0; i < MAX_RIDERS; i++) {
        bike_slots[i] = nullptr;
        rider_kinds[i] = RIDER_REMOTE;
        race_lineup[i] = 0;
    }
    standings_count = 0;
    // Without a demo the first gate gets a robot, so a race started from the command line has a
    // rider in it.
    if (!with_demo)
        race_lineup[0] = LINEUP_ROBOT;
}

static void startup_race(const char *track_folder, int with_demo)
{
    // Null when no track was named, or when a server is being joined, and no demo can be played;
    // then no race is started here.
    if (!track_folder)
        return;
    // The session start loads the "Track" choice's folder, or the demo's.
    if (!with_demo)
        *setting_track.index = track_list_choice(track_folder);
    track_name = nullptr;
    if (frontend_hooks.session_start)
        frontend_hooks.session_start(race_lineup, with_demo, 0, 0, COMMAND_LINE_LAPS,
                                     *setting_skill.index);
}

// Seconds with the microseconds as a fraction: 10 s and 500000 µs become 10.5.
static double startup_wall_now(void)
{
    int sec, usec;
    vekl_time(&sec, &usec);
    return sec + usec * 1e-6;
}

// ---- shutdown

static void startup_free_lists(void)
{
    // Can be called before the lists were built, as happens when the game data is missing: the
    // counts are then 0 and the pointers null.
    track_list_free();
    demo_list_free();
    video_modes_free();
}

static void startup_restore_one_run_values(void)
{
    // Just the values given as options are put back; the others keep what they became during the
    // run. With 640 in the file and 1024 as an option, 640 is written again.
    if (saved.xres_given)
        xres = saved.xres;
    if (saved.yres_given)
        yres = saved.yres;
    if (saved.draw_given) {
        draw_fps = saved.draw_fps;
        draw_time = saved.draw_time;
        draw_ping = saved.draw_ping;
    }
}

// Also runs when no first frame came, before the controls are resolved or the physics opened, so
// each release step has to cope with something that was never opened.
static int startup_shutdown(MainLoopState *state, const StartupPlatform *p)
{
    FrontendHooks *h = &frontend_hooks;
    if (h->net_disconnect)
        h->net_disconnect();
    if (h->series_record_result)
        h->series_record_result();
    if (h->lines_save_and_free)
        h->lines_save_and_free();
    p->contact_group_destroy();
    // Comes before the audio device is closed, because freeing the riders also frees their engine
    // voices.
    p->bikes_free();
    if (h->demo_close_streams)
        h->demo_close_streams();
    p->track_free();
    p->physics_close();
    if (h->contact_lists_free)
        h->contact_lists_free();
    // The axes were opened on the main window, so they are closed while it still exists.
    p->close_axes(state);
    if (audio_device) {
        // The engine must drop the device before it is closed, or it would keep a pointer to a
        // closed one.
        sound_engine_set_audio(nullptr);
        p->audio_close(audio_device);
        audio_device = nullptr;
    }
    if (state->audio_record_stream) {
        vfs_close(state->audio_record_stream);
        state->audio_record_stream = nullptr;
    }
    if (main_window) {
        p->gl_close(main_window);
        main_window = nullptr;
    }
    // Must come before config_write, or values meant for this run alone would end up in the file.
    startup_restore_one_run_values();
    p->config_write();
    if (h->udp_cleanup)
        h->udp_cleanup();
    startup_free_lists();
    // A run that got as far as a window ends with code 0, even if that window never drew a frame.
    return 0;
}

// ---- the run

// Start-up up to the window; OPTIONS_GO_ON to go on, else the exit code.
static int startup_before_window(int argc, char **argv, MainLoopState *state,
                                 const StartupPlatform *p, const char **track_folder)
{
    if (!p->find_game_data()) {
        p->message_box("Problem starting Zelvo", "Can't find game data\n");
        return 1;
    }
    // Done before the settings are read, so history slots that the file does not fill are empty
    // strings.
    memset(server_history, 0, sizeof(server_history));
    message_clear();
    video_modes_build(p->display_modes());
    setting_video_mode.names = video_mode_names;
    setting_video_mode.count = video_mode_count;
    // The slider still holds its built-in default here: settings_reset_defaults has run,
    // config_read has not.
    assist_preset_from_stability((float)trunc(*setting_stability.value));
    settings_build_texture_lists();
    p->config_read();
    // Has to sit between config_read and startup_line_out; any later, and it would record the
    // option values themselves. The three flags stay 0 until the options are accepted.
    saved = SavedSettings{xres, yres, draw_fps, draw_time, draw_ping, 0, 0, 0};
    track_name = nullptr;
    if (frontend_hooks.rider_tables_clear)
        frontend_hooks.rider_tables_clear();
    startup_derive_detail();

    CommandLine line;
    startup_line_in(&line, state);
    OptionsResult result;
    options_parse(argc, argv, &line, &result);
    fputs(result.errors, stderr);
    // On this way out the parsed values are not copied back, so open_home is read straight from
    // the struct.
    if (result.exit_code != OPTIONS_GO_ON) {
        if (line.open_home)
            p->open_home_folder();
        return result.exit_code;
    }
    // Sets connect_server, which the track choice below depends on: joining a server drops a track
    // named on the command line.
    startup_line_out(&line, state);
    saved.xres_given = line.xres_given;
    saved.yres_given = line.yres_given;
    saved.draw_given = line.draw_given;
    *track_folder = connect_server ? nullptr : line.track_name;

    if (!startup_lists(p, *track_folder))
        return 1;
    return OPTIONS_GO_ON;
}

int startup_run(int argc, char **argv, const StartupPlatform *p)
{
    MainLoopState state;
    main_loop_state_init(&state);
    memcpy(state.control_rows, control_map, sizeof(state.control_rows));
    settings_reset_defaults();
    const char *track_folder = nullptr;
    int code = startup_before_window(argc, argv, &state, p, &track_folder);
    // Neither a window nor a device exists yet, so the full shutdown is not needed, and the
    // settings file is left as it was.
    if (code != OPTIONS_GO_ON) {
        startup_free_lists();
        return code;
    }
    if (!startup_open_window(&state, p)) {
        startup_free_lists();
        return 1;
    }
    startup_open_audio(&state, p);
    if (!startup_wait_first_frame(p))
        return startup_shutdown(&state, p);
    // Runs inside the frame that startup_wait_first_frame began, since the probe, the fonts and
    // the HUD textures need a current OpenGL context. The end_frame below closes that frame.
    p->first_frame_gl();
    if (frontend_hooks.font_load_all)
        frontend_hooks.font_load_all();
    p->load_hud_textures();
    if (!p->end_frame(main_window))
        return startup_shutdown(&state, p);
    p->resolve_controls(&state);
    if (frontend_hooks.program_ready)
        frontend_hooks.program_ready();
    if (frontend_hooks.contact_lists_create)
        frontend_hooks.contact_lists_create();
    p->physics_open();
    const char *demo_track = startup_demo_track();
    int with_demo = demo_track != nullptr;
    startup_clear_riders(with_demo);
    // A playable demo brings its own track and overrides the one named on the command line.
    startup_race(with_demo ? demo_track : track_folder, with_demo);
    demo_play_file = nullptr;
    window_width = xres;
    window_height = yres;
    menu_screen = connect_server ? MENU_CLOSED : MENU_MAIN;
    state.view_mode = VIEW_RIDER;
    // Taken just before the loop, so that loading time is not part of the first interval measured
    // from it.
    state.last_wall_time = startup_wall_now();
    p->frame_loop_run(&state);
    return startup_shutdown(&state, p);
}

// ---- the game's own platform

static int real_find_game_data(void)
{
    return vfs_find_game_data();
}

static void real_message_box(const char *title, const char *text)
{
    // The text goes in as an argument, not as the format, so a percent sign in it is shown as it
    // stands.
    vekl_message_box(title, "%s", text);
}

static VeklDisplay *real_gl_open(const char *title, int width, int height, int flags)
{
    return vekl_gl_open(title, width, height, flags, 0, 16, 0, 0);
}

static int real_begin_frame(VeklDisplay *display)
{
    return vekl_gl_begin_frame(display) != nullptr;
}

static void real_sleep_sixteenth(void)
{
    // Seconds, then microseconds: 62500 µs is 1/16 s.
    vekl_sleep(0, 62500);
}

static void real_first_frame_gl(void)
{
    // Must come first: the strings and capability flags read below are filled in by the probe.
    glext_init();
    // A string the driver does not give is stored and shown as "NULL".
    vekl_log("GL_VENDOR: %s\n", gl_vendor);
    vekl_log("GL_RENDERER: %s\n", gl_renderer);
    vekl_log("GL_VERSION: %s\n", gl_version);
    vekl_log("GL_EXTENSIONS: %s\n", gl_extensions);
    // Copied before the settings are applied, so these two keep what the driver offers while the
    // gl_ flags go on to say what is in use.
    fbo_supported = gl_fbo_available;
    shaders_supported = gl_fragment_shader;
    if (*setting_ground_mipmaps.index == CHOICE_NO)
        gl_mipmap_available = 0;
    if (*setting_use_fbo.index == CHOICE_NO)
        gl_fbo_available = 0;
    // Switching shaders off clears both stages. The programs are built only when they are wanted
    // and the driver has fragment shaders.
    if (*setting_use_shader.index == CHOICE_NO)
        gl_fragment_shader = gl_vertex_shader = 0;
    else if (gl_fragment_shader)
        shader_create_programs();
    glClear(GL_COLOR_BUFFER_BIT);
    glClearColor(0.196078f, 0.6f, 0.8f, 0);
    glEnable(GL_CULL_FACE);
    // Texture rows are packed without padding: five RGB pixels take 15 bytes, where OpenGL's
    // default alignment of 4 would expect 16.
    glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
    if (fugly)
        glShadeModel(GL_FLAT);
}

static void real_load_hud_textures(void)
{
    hud_load_textures();
}

static void real_resolve_controls(MainLoopState *state)
{
    state->cursor_axis_x = vekl_axis_open(main_window, "cursor-x");
    state->cursor_axis_y = vekl_axis_open(main_window, "cursor-y");
    controls_resolve(main_window, state->control_rows);
}

static void real_close_axes(MainLoopState *state)
{
    vekl_axis_close(state->cursor_axis_x);
    vekl_axis_close(state->cursor_axis_y);
    // Cleared so that the loop state keeps no pointers to closed axes.
    state->cursor_axis_x = state->cursor_axis_y = nullptr;
    controls_close_axes(state->control_rows);
}

static void real_contact_group_destroy(void)
{
    // The test covers a shutdown that comes before any contact group was made.
    if (contact_group)
        dJointGroupDestroy(contact_group);
    contact_group = nullptr;
}

static void real_bikes_free(void)
{
    vekl_log("Deallocating bikes\n");
    session_free_riders();   // with each slot's engine voice
    vekl_log("Finished deallocating bikes\n");
}

static void real_physics_open(void)
{
    physics_open();
}

// Filled by position, so the order must match the fields of StartupPlatform. Many entries have the
// same signature, and swapping two of those, such as physics_close and track_free, would still
// compile.
const StartupPlatform startup_platform = {
    real_find_game_data, real_message_box, vekl_display_modes, vfs_list_names,
    vfs_open_home_folder, config_read,
    config_write, real_gl_open, vekl_gl_close, vekl_audio_open, vekl_audio_open_readback,
    vekl_audio_close, real_begin_frame, vekl_gl_end_frame, real_sleep_sixteenth,
    real_first_frame_gl, real_load_hud_textures, real_resolve_controls, real_close_axes,
    real_physics_open, physics_close, real_contact_group_destroy, real_bikes_free, track_free,
    frame_loop_run,
};

int zelvo_main(int argc, char **argv)
{
    // The hooks must be in place before startup_run, which skips any that are null. Signals are
    // caught this early so that a quit during the wait for the first frame is noticed.
    frontend_wire_hooks();
    vekl_catch_quit_signals();
    startup_register_fatal_hooks();
    return startup_run(argc, argv, &startup_platform);
}
