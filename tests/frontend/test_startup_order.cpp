// The whole start-up and shutdown order against a recording fake of what
// they call, and every error exit's effect on "@config".

#include <gtest/gtest.h>
#include <math.h>

#include <sys/stat.h>

#include <string>
#include <vector>

#include "frontend/frame_loop.h"
#include "frontend/hooks.h"
#include "frontend/settings.h"
#include "frontend/startup.h"
#include "race/online_values.h"
#include "resources/switches.h"
#include "terrain/track.h"
#include "tests/support/test_files.h"

// Runs startup_run with a fake platform and fake hooks that append their names to this list, then
// compares the list with the order wanted. The fakes' answers come from the variables below, which
// a test changes before it calls run; OrderFixture::SetUp puts them back to success. Where a value
// matters at one moment, such as when the settings are written or the frame loop starts, the fake
// copies it then, because the run goes on to change or free the program's state. The frame loop
// fake returns at once, so one call of run goes from start-up through shutdown.
static std::vector<std::string> calls;
// What the fakes report: 1 is success, 0 makes find_game_data, gl_open or begin_frame fail.
static int game_data = 1, window_opens = 1, frames_ready = 1;
static const char *const *names_listed;
// Taken inside f_config_write, so they show what would go into the file and not what the globals
// hold after the run.
static int xres_at_write, draw_fps_at_write, mode_at_write;
static int video_mode_read;               // the "Video Mode" the settings file holds
static int windowed_opens = 1;            // 0: the display refuses every window that is not fullscreen
static std::vector<int> open_flags;       // of every window asked for
static int lineup_at_start[40];
static int laps_at_start;

static void note(const char *what) { calls.push_back(what); }

static int f_find_game_data() { note("find_game_data"); return game_data; }
static void f_message_box(const char *, const char *text) { calls.push_back(std::string("box ") + text); }
static const VeklMode *f_display_modes()
{
    note("display_modes");
    static const VeklMode modes[] = {{800, 600, 24}, {0, 0, 0}};
    return modes;
}
static const char *const *f_list_names() { note("list_names"); return names_listed; }
static void f_open_home() { note("open_home_folder"); }
static void (*config_extra)(void);   // settings a test reads from "@config"
static void f_config_read()
{
    note("config_read");
    xres = 700;
    *setting_video_mode.index = video_mode_read;
    // Runs last, so a test's own settings win over the values above.
    if (config_extra)
        config_extra();
}
static void f_config_write()
{
    note("config_write");
    xres_at_write = xres;
    draw_fps_at_write = draw_fps;
    mode_at_write = *setting_video_mode.index;
}
static VeklDisplay *f_gl_open(const char *, int, int, int flags)
{
    note("gl_open");
    open_flags.push_back(flags);
    if (!windowed_opens && !(flags & VEKL_OPEN_FULLSCREEN))
        return nullptr;
    // The address of calls is just a handle that is not null; the fakes do not look into it.
    return window_opens ? (VeklDisplay *)&calls : nullptr;
}
static void f_gl_close(VeklDisplay *) { note("gl_close"); }
static VeklAudio *f_audio_open(VeklDisplay *) { note("audio_open"); return (VeklAudio *)&calls; }
static VeklAudio *f_audio_open_readback(VeklDisplay *, int, int)
{
    note("audio_open_readback");
    return (VeklAudio *)&calls;
}
static int f_audio_close(VeklAudio *) { note("audio_close"); return 1; }
static int f_begin_frame(VeklDisplay *) { note("begin_frame"); return frames_ready; }
static int f_end_frame(VeklDisplay *) { note("end_frame"); return 1; }
// Not noted, so waits between frame attempts leave no trace in the compared order, and it returns
// at once, so the attempts take no real time.
static void f_sleep() {}
static void f_first_frame_gl() { note("gl_probe"); }
static void f_hud_textures() { note("hud_textures"); }
static void f_resolve(MainLoopState *) { note("resolve_controls"); }
static void f_close_axes(MainLoopState *) { note("close_axes"); }
static void f_physics_open() { note("physics_open"); }
static void f_physics_close() { note("physics_close"); }
static void f_group_destroy() { note("contact_group_destroy"); }
static void f_bikes_free() { note("bikes_free"); }
static void f_track_free() { note("track_free"); }
struct DerivedDetail {
    float ground_error_scale, model_lod_scale, model_lod_bias;
    int ground_texture_reduction, ground_texture_size, texture_reduction, roost_density;
};
static DerivedDetail detail_at_loop;
// Tells an open main menu from a closed one by the text it notes, and copies the detail values
// once start-up has set them.
static void f_loop(MainLoopState *)
{
    note(menu_screen == MENU_MAIN ? "frame_loop menu" : "frame_loop");
    detail_at_loop = {ground_error_scale,       model_lod_scale,     model_lod_bias,
                      ground_texture_reduction, ground_texture_size, texture_reduction,
                      roost_density};
}

// Filled by position: the entries must keep the member order of StartupPlatform. Many share the
// type void(void), so two swapped ones would still compile and show up as a wrong order of calls.
static const StartupPlatform fake_platform = {
    f_find_game_data, f_message_box, f_display_modes, f_list_names, f_open_home, f_config_read,
    f_config_write, f_gl_open, f_gl_close, f_audio_open, f_audio_open_readback, f_audio_close,
    f_begin_frame, f_end_frame, f_sleep, f_first_frame_gl, f_hud_textures, f_resolve,
    f_close_axes, f_physics_open, f_physics_close, f_group_destroy, f_bikes_free, f_track_free,
    f_loop,
};

static void h_series_load() { note("series_load_all"); }
static void h_fonts() { note("font_load_all"); }
// Names a track the fixture does not list, so a demo opened here is on a track that is not
// installed.
static const char *h_demo_open(const char *) { note("demo_play_open"); return "elsewhere"; }
static void h_session_start(const int *lineup, int, int, int, int laps, int)
{
    note("session_start");
    // Copied because the pointer need not stay valid after the call; the caller must pass at least
    // 40 entries.
    for (int i = 0; i < 40; i++)
        lineup_at_start[i] = lineup[i];
    laps_at_start = laps;
}
static void h_net_disconnect() { note("net_disconnect"); }
static void h_series_record() { note("series_record_result"); }
static void h_lines() { note("lines_save_and_free"); }
static void h_demo_close() { note("demo_close_streams"); }
static void h_udp() { note("udp_cleanup"); }

struct OrderFixture : ::testing::Test {
    const char *names[4] = {"rabbithill/terrain.hf", "other/terrain.hf.gz", "other/terrain.hf",
                            nullptr};
    // Tests that run start-up several times call this by hand between runs, so it has to clear
    // what an earlier run left. Assigning a fresh FrontendHooks first drops hooks that were set
    // elsewhere.
    void SetUp() override
    {
        calls.clear();
        game_data = window_opens = frames_ready = windowed_opens = 1;
        video_mode_read = VIDEO_MODE_DEFAULT_FULLSCREEN;
        open_flags.clear();
        names_listed = names;
        connect_server = 0;
        frontend_hooks = FrontendHooks{};
        frontend_hooks.series_load_all = h_series_load;
        frontend_hooks.font_load_all = h_fonts;
        frontend_hooks.demo_play_open = h_demo_open;
        frontend_hooks.session_start = h_session_start;
        frontend_hooks.net_disconnect = h_net_disconnect;
        frontend_hooks.series_record_result = h_series_record;
        frontend_hooks.lines_save_and_free = h_lines;
        frontend_hooks.demo_close_streams = h_demo_close;
        frontend_hooks.udp_cleanup = h_udp;
    }
    // config_extra is cleared here and not in SetUp, so it survives the repeated runs of one test
    // but not the test itself.
    void TearDown() override
    {
        config_extra = nullptr;
        frontend_hooks = FrontendHooks{};
        connect_server = 0;
        menu_screen = MENU_CLOSED;
    }
    // Builds argv as main receives it: a program name, the arguments and a closing null that argc
    // leaves out. Two arguments give a vector of 4 and an argc of 3. Returns the exit code.
    int run(std::vector<const char *> args)
    {
        std::vector<char *> argv = {(char *)"zelvo"};
        for (const char *a : args)
            argv.push_back((char *)a);
        argv.push_back(nullptr);
        return startup_run((int)argv.size() - 1, argv.data(), &fake_platform);
    }
    // Matches the whole text: "frame_loop" does not match "frame_loop menu".
    bool called(const char *what)
    {
        for (const std::string &c : calls)
            if (c == what)
                return true;
        return false;
    }
};

TEST_F(OrderFixture, StartUpAndShutdownRunInTheirOrder)
{
    ASSERT_EQ(run({"--track", "other", "--nosound"}), 0);
    // With --nosound no audio call appears. The probe, fonts and HUD textures fall between
    // begin_frame and end_frame, and the settings are written after the window has closed.
    std::vector<std::string> want = {
        "find_game_data", "display_modes", "config_read", "list_names", "series_load_all",
        "gl_open", "begin_frame", "gl_probe", "font_load_all", "hud_textures", "end_frame",
        "resolve_controls", "physics_open", "session_start", "frame_loop menu",
        "net_disconnect", "series_record_result", "lines_save_and_free",
        "contact_group_destroy", "bikes_free", "demo_close_streams", "track_free",
        "physics_close", "close_axes", "gl_close", "config_write", "udp_cleanup",
    };
    EXPECT_EQ(calls, want);
    // One robot rider, a 1000-lap race; the track is chosen by its folder and
    // listed once though it has both height-field files.
    EXPECT_EQ(lineup_at_start[0], 2);
    EXPECT_EQ(laps_at_start, 1000);
    EXPECT_EQ(track_count, 0);   // the lists are freed at shutdown
    EXPECT_EQ(track_name, nullptr);
}

TEST_F(OrderFixture, AudioOpensAfterTheWindowAndClosesBeforeIt)
{
    ASSERT_EQ(run({}), 0);
    EXPECT_FALSE(called("session_start"));   // no --track: the main menu only
    EXPECT_TRUE(called("frame_loop menu"));
    std::vector<std::string> order;
    for (const std::string &c : calls)
        if (c == "gl_open" || c == "audio_open" || c == "audio_close" || c == "gl_close" ||
            c == "config_write")
            order.push_back(c);
    EXPECT_EQ(order, (std::vector<std::string>{"gl_open", "audio_open", "audio_close",
                                               "gl_close", "config_write"}));
}

TEST_F(OrderFixture, AServerConnectionIgnoresTrackAndKeepsTheMenuClosed)
{
    // Both options are given. The exact text frame_loop shows that the menu was closed when the
    // loop began.
    ASSERT_EQ(run({"--track", "rabbithill", "--connect", "zelvo:host"}), 0);
    EXPECT_FALSE(called("session_start"));
    EXPECT_TRUE(called("frame_loop"));
}

TEST_F(OrderFixture, ADemoOnAnUninstalledTrackStartsNoRace)
{
    ASSERT_EQ(run({"x.zvdemo"}), 0);
    EXPECT_TRUE(called("demo_play_open"));
    EXPECT_FALSE(called("session_start"));
}

TEST_F(OrderFixture, NoFirstFrameShutsDownAfter162Attempts)
{
    frames_ready = 0;
    // A window that gives no frame is an ordinary end, not an error exit: code 0, and the settings
    // are still written.
    EXPECT_EQ(run({"--nosound"}), 0);
    int attempts = 0;
    for (const std::string &c : calls)
        attempts += c == "begin_frame";
    EXPECT_EQ(attempts, FIRST_FRAME_ATTEMPTS);
    EXPECT_FALSE(called("gl_probe"));
    EXPECT_TRUE(called("config_write"));
}

TEST_F(OrderFixture, OneRunValuesAreNotWrittenToTheSettings)
{
    // config_read put 700 into xres and --width made it 900 for this run; the old value is back
    // before the file is written.
    ASSERT_EQ(run({"--width", "900", "--draw-fps", "1"}), 0);
    EXPECT_EQ(xres_at_write, 700);   // the value the settings file held
    EXPECT_EQ(draw_fps_at_write, 0);
}

TEST_F(OrderFixture, ErrorExitsLeaveTheSettingsAlone)
{
    // game_data, window and tracks are 1 for working and 0 for failing; a failing tracks lists a
    // folder with no height field.
    struct Case {
        const char *what;
        std::vector<const char *> args;
        int game_data, window, tracks;
        int code;
    } cases[] = {
        {"no game data", {}, 0, 1, 1, 1},
        {"bad option", {"--bogus"}, 1, 1, 1, 1},
        {"bad value", {"--lock-fps", "nan"}, 1, 1, 1, 1},
        {"two files", {"a", "b"}, 1, 1, 1, 1},
        {"no tracks", {}, 1, 1, 0, 1},
        {"no window", {}, 1, 0, 1, 1},
    };
    const char *no_tracks[] = {"x/desc", nullptr};
    for (const Case &c : cases) {
        SetUp();
        game_data = c.game_data;
        window_opens = c.window;
        names_listed = c.tracks ? names : no_tracks;
        EXPECT_EQ(run(c.args), c.code) << c.what;
        EXPECT_FALSE(called("config_write")) << c.what;
        EXPECT_FALSE(called("frame_loop")) << c.what;
    }
    SetUp();
    game_data = 0;
    run({});
    EXPECT_EQ(calls[1], "box Can't find game data\n");

    // --open-home opens the folder and ends there: no window, nothing written.
    SetUp();
    EXPECT_EQ(run({"--open-home"}), 0);
    EXPECT_TRUE(called("open_home_folder"));
    EXPECT_FALSE(called("gl_open"));
    EXPECT_FALSE(called("config_write"));
}

TEST_F(OrderFixture, AnAudioRecordingThatCannotBeCreatedIsReported)
{
    TempDir dir;
    write_file(dir.file("plain"), "x");
    // A file in the way, and a folder that does not exist (it is not made).
    for (const char *where : {"plain/audio.raw", "missing/deeper/audio.raw"}) {
        SetUp();
        std::string path = dir.file(where);
        testing::internal::CaptureStderr();
        ASSERT_EQ(run({"--record-audio", path.c_str()}), 0);
        std::string errors = testing::internal::GetCapturedStderr();
        EXPECT_NE(errors.find("Can't create the audio recording " + path), std::string::npos)
            << errors;
        EXPECT_TRUE(called("audio_open_readback"));   // the sound is still mixed
        EXPECT_FALSE(called("audio_open"));
    }
    struct stat status;
    EXPECT_NE(stat(dir.file("missing").c_str(), &status), 0);
}

TEST_F(OrderFixture, AWindowedModeTheDisplayRefusesFallsBackToTheDefault)
{
    windowed_opens = 0;
    video_mode_read = VIDEO_MODE_WINDOWED;
    ASSERT_EQ(run({"--nosound"}), 0);
    // The first attempt is refused for lacking the fullscreen flag; the second carries it and
    // opens.
    ASSERT_EQ(open_flags.size(), 2u);
    EXPECT_FALSE(open_flags[0] & VEKL_OPEN_FULLSCREEN);
    EXPECT_TRUE(open_flags[1] & VEKL_OPEN_FULLSCREEN);
    EXPECT_TRUE(called("frame_loop menu"));
    EXPECT_EQ(mode_at_write, VIDEO_MODE_DEFAULT_FULLSCREEN);   // the next start opens at once
}

// The renderer's working values from the detail settings, at both ends of
// each slider and in between.
TEST_F(OrderFixture, DetailSettingsGiveTheRenderersValues)
{
    struct Case {
        double ground, ground_levels, model, model_texture, roost;
        int resolution;
        DerivedDetail want;
    } cases[] = {
        // model 0: (100 x 0.02)^3 = 8, bias 50; ground 0: no limit to the error
        {0, 0, 0, 0, 0, 0, {INFINITY, 8, 50, 10, 32, 10, 0}},
        {0.5, 10, 100, 10, 2.7, 5, {0.25f, 0, 0, 0, 1024, 0, 2}},
        // model 50: 1 is not cubed, bias 50 - 50 x clamp(2) = 0
        {1, 7, 50, 4, 1, 2, {0.125f, 1, 0, 3, 128, 6, 1}},
        // model 20: 1.6^3, bias 50 - 50 x 0.5; model 10: 1.8^3, bias 50
        {2, 3.5, 20, 9.5, 0, 1, {0.0625f, 4.096f, 25, 6, 64, 0, 0}},
        {0.25, 12, 10, 0.5, 5, 3, {0.5f, 5.832f, 50, 0, 256, 9, 5}},
    };
    // Static because config_extra is a plain function pointer: the lambda may not capture, so it
    // reaches the case through this.
    static const Case *current;
    config_extra = [] {
        *setting_ground_detail.value = current->ground;
        *setting_ground_texture_detail.value = current->ground_levels;
        *setting_model_detail.value = current->model;
        *setting_model_texture_detail.value = current->model_texture;
        *setting_roost_density.value = current->roost;
        *setting_ground_texture_dim.index = current->resolution;
    };
    for (const Case &c : cases) {
        current = &c;
        // Cleared so values from the case before cannot pass for this one's.
        detail_at_loop = DerivedDetail{};
        ASSERT_EQ(run({}), 0);
        const DerivedDetail &d = detail_at_loop, &w = c.want;
        // The wanted scale is 0.125 / ground: 0.5 gives 0.25, 2 gives 0.0625, and 0 gives
        // infinity.
        if (isinf(w.ground_error_scale))
            EXPECT_TRUE(isinf(d.ground_error_scale));
        else
            EXPECT_FLOAT_EQ(d.ground_error_scale, w.ground_error_scale) << c.ground;
        // Model 20 gives 80 x 0.02 = 1.6, and 1.6 cubed is 4.096; the tolerance leaves room for
        // rounding.
        EXPECT_NEAR(d.model_lod_scale, w.model_lod_scale, 1e-4) << c.model;
        EXPECT_FLOAT_EQ(d.model_lod_bias, w.model_lod_bias) << c.model;
        // 10 less the setting, cut to a whole number and not below 0: 3.5 gives 6.5 and so 6, 12
        // gives 0.
        EXPECT_EQ(d.ground_texture_reduction, w.ground_texture_reduction) << c.ground_levels;
        // The index doubles the size from 32: index 3 gives 32 x 8 = 256.
        EXPECT_EQ(d.ground_texture_size, w.ground_texture_size) << c.resolution;
        // The same rule as the ground levels: 9.5 leaves 0.5, cut to 0, and 0.5 leaves 9.5, cut to
        // 9.
        EXPECT_EQ(d.texture_reduction, w.texture_reduction) << c.model_texture;
        // The fraction is dropped, not rounded: 2.7 gives 2.
        EXPECT_EQ(d.roost_density, w.roost_density) << c.roost;
    }
}
