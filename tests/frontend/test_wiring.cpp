// The front end's wiring: what the program set before zelvo_main is kept,
// and every part below the front end is reached through its hook.

#include <gtest/gtest.h>

#include "frontend/hooks.h"
#include "frontend/wiring.h"
#include "graphics/engine_sound.h"
#include "graphics/render_world.h"

static int own_calls;
static void own_net_step(void) { own_calls++; }
static void own_progress(const char *) { own_calls++; }
static void own_editor_setup(void) { own_calls++; }
static void own_view_draw(MainLoopState *) { own_calls++; }

TEST(FrontendWiring, KeepsWhatTheProgramSetAndFillsTheRest)
{
    frontend_hooks = FrontendHooks{};
    frontend_race_hooks = RaceHooks{};
    frontend_track_hooks = TrackHooks{};
    frontend_hooks.net_step = own_net_step;
    frontend_hooks.view_draw = own_view_draw;
    frontend_race_hooks.progress = own_progress;
    frontend_track_hooks.editor_setup = own_editor_setup;
    frontend_wire_hooks();

    const FrontendHooks &h = frontend_hooks;
    EXPECT_EQ(h.net_step, own_net_step);
    EXPECT_EQ(h.view_draw, own_view_draw);
    EXPECT_EQ(race_hooks.progress, own_progress);
    EXPECT_EQ(frontend_track_hooks.editor_setup, own_editor_setup);
    // The track loader's progress screen is the front end's own.
    EXPECT_EQ(frontend_track_hooks.progress, frontend_progress);

    for (const void *hook : {(const void *)h.session_start, (const void *)h.race_step,
                             (const void *)h.font_load_all, (const void *)h.view_set_3d,
                             (const void *)h.hud_draw_instruments, (const void *)h.hud_draw_overlay,
                             (const void *)h.engine_sound_update, (const void *)h.lines_save_and_free,
                             (const void *)h.demo_close_streams, (const void *)race_hooks.engine_init,
                             (const void *)race_hooks.engine_free, (const void *)race_hooks.engine_gain,
                             (const void *)render_draw_bike, (const void *)sound_engine_torque_hook})
        EXPECT_NE(hook, nullptr);
    // Above the front end: left to the program.
    EXPECT_EQ(h.net_disconnect, nullptr);
    EXPECT_EQ(h.editor_key, nullptr);
    EXPECT_EQ(h.editor_draw, nullptr);

    // Headless, without a window: the progress screen and the voices do nothing.
    frontend_progress("Loading track...");
    race_hooks.engine_init(0, nullptr);
    race_hooks.engine_gain(0, 0.5f);
    EXPECT_EQ(engine_streams[0].sound, nullptr);
    EXPECT_FLOAT_EQ(engine_streams[0].gain, 0.5f);
    race_hooks.engine_free(0);
    race_hooks.engine_gain(-1, 1);   // outside the slots: ignored
    race_hooks.engine_free(40);
    h.engine_sound_update(40, 1);
    EXPECT_EQ(own_calls, 0);
    frontend_hooks = FrontendHooks{};
    race_set_hooks(nullptr);
}
