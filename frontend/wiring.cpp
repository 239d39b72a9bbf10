// wiring.cpp — where the front end's hooks are pointed at the parts of the
// game that provide them.
//
// Every hook starts null. The parts below the front end (the race, the
// graphics, the fonts, the HUD and the engine sound) are wired here, in one
// place; the parts above it (the network client, the editor) are wired by
// the program before zelvo_main runs, and what it set is kept. A part that
// is missing leaves its hook null and the front end skips the call.

#include "frontend/hooks.h"
#include "frontend/wiring.h"

#include <GL/gl.h>
#include <string.h>

#include "bike/bike_drivetrain.h"
#include "frontend/frame_loop.h"
#include "frontend/menu.h"
#include "frontend/settings.h"
#include "frontend/startup.h"
#include "frontend/views.h"
#include "graphics/bikedraw.h"
#include "graphics/engine_sound.h"
#include "graphics/font.h"
#include "graphics/hud.h"
#include "graphics/render_world.h"
#include "graphics/view.h"
#include "race/demo.h"
#include "race/race.h"
#include "race/results.h"
#include "race/session.h"
#include "resources/switches.h"

FrontendHooks frontend_hooks;
RaceHooks frontend_race_hooks;
TrackHooks frontend_track_hooks;

// ---- the race session

void frontend_fill_race_player(void)
{
    RacePlayerSettings *p = &race_player;
    memset(p->number, 0, sizeof(p->number));
    strncpy(p->number, setting_number.buffer, sizeof(p->number) - 1);
    int bike = *setting_bike.index;
    p->model = bike >= 0 && bike < BIKE_NAMES ? BIKE_MODEL_NAMES[bike] : nullptr;
    p->body_texture = settings_texture_path(&gear_texture_paths, &setting_rider_texture);
    p->head_texture = settings_texture_path(&helmet_texture_paths, &setting_head_texture);
    p->bike_texture = settings_texture_path(&bike_texture_paths, &setting_bike_texture);
    p->wheels_texture = settings_texture_path(&wheel_texture_paths, &setting_wheel_texture);
    int track = *setting_track.index;
    p->menu_track = track >= 0 && track < track_count ? track_folders[track] : nullptr;
}

static void wiring_session_start(const int *lineup, int play_demo, int record_demo,
                                 int time_limit_ticks, int laps, int lines_skill)
{
    frontend_fill_race_player();
    session_start(lineup, play_demo, record_demo, time_limit_ticks, laps, lines_skill, 0);
}

// The demo's track, or null when the reader rejects it; its stream is closed
// again, since the session start opens it anew.
static const char *wiring_demo_play_open(const char *path)
{
    demo_play_file = path;
    if (!demo_play_open())
        return nullptr;
    const char *track = demo_track;
    demo_close_streams();
    return track;
}

// ---- the progress screen and the engine voices, for the race and the track

void frontend_progress(const char *text)
{
    if (!main_window)
        return;
    VeklFrame *frame = vekl_gl_begin_frame(main_window);
    if (!frame)
        return;
    view_window_width = frame->width;
    view_window_height = frame->height;
    view_set_3d((float)frame->width, (float)frame->height);
    render_progress_screen(text);
    // A failed swap is seen again by the frame loop, which then shuts down.
    vekl_gl_end_frame(main_window);
}

static int wiring_slot_valid(int slot)
{
    return slot >= 0 && slot < MAX_RIDERS;
}

static void wiring_engine_init(int slot, Bike *bike)
{
    if (wiring_slot_valid(slot))
        sound_engine_init(&engine_streams[slot], bike);
}

static void wiring_engine_free(int slot)
{
    if (wiring_slot_valid(slot))
        sound_engine_free(&engine_streams[slot]);
}

static void wiring_engine_gain(int slot, float gain)
{
    if (wiring_slot_valid(slot))
        engine_streams[slot].gain = gain;
}

static void wiring_engine_sound_update(int slot, float volume)
{
    if (wiring_slot_valid(slot) && bike_slots[slot] && engine_streams[slot].sound)
        sound_engine_update(bike_slots[slot], &engine_streams[slot], slot, volume);
}

static void wiring_lines_save_and_free(void)
{
    session_save_lines();
}

// ---- each frame

// The menus change these settings at any time; the drawing reads its copies.
static void wiring_graphics_settings(void)
{
    view_field_of_view = (float)*setting_fov.value;
    view_first_person_height = (float)*setting_first_person_height.value;
    view_first_person_angle = (float)*setting_first_person_angle.value;
    ghost_fade_distance = (float)*setting_ghost_fade_distance.value;
    hide_first_person_rider = *setting_hide_rider.index == CHOICE_YES;
    lens_flares_enabled = *setting_lens_flare.index == CHOICE_YES;
    model_geometric_detail = (int)*setting_model_detail.value;
    render_debug_level = verbosity;
}

static void wiring_view_set_3d(float width, float height)
{
    wiring_graphics_settings();
    view_window_width = (int)width;
    view_window_height = (int)height;
    view_set_3d(width, height);
}

static void wiring_hud_inputs(void)
{
    HudInputs *in = &hud_inputs;
    in->frame_time_min = &frame_time_min;
    in->frame_time_max = &frame_time_max;
    in->draw_fps = draw_fps;
    in->draw_time = draw_time;
    in->draw_ping = draw_ping;
    in->draw_render_stats = draw_render_stats;
    in->lean_indicator = *setting_lean_indicator.index == CHOICE_YES;
    in->final_standings = race_finished ? final_standings : nullptr;
}

static void wiring_hud_draw_instruments(int slot)
{
    wiring_hud_inputs();
    hud_draw_instruments(slot);
}

static void wiring_hud_draw_overlay(int slot)
{
    wiring_hud_inputs();
    hud_draw_overlay(slot);
}

void frontend_wire_hooks(void)
{
    FrontendHooks *h = &frontend_hooks;
    wire(&h->session_start, wiring_session_start);
    wire(&h->demo_play_open, wiring_demo_play_open);
    wire(&h->demo_close_streams, demo_close_streams);
    wire(&h->race_step, race_step);
    wire(&h->session_time_trial_restart, session_time_trial_restart);
    wire(&h->lines_save_and_free, wiring_lines_save_and_free);
    wire(&h->font_load_all, font_load_all);
    wire(&h->view_set_3d, wiring_view_set_3d);
    wire(&h->hud_draw_instruments, wiring_hud_draw_instruments);
    wire(&h->hud_draw_overlay, wiring_hud_draw_overlay);
    wire(&h->engine_sound_update, wiring_engine_sound_update);

    RaceHooks *r = &frontend_race_hooks;
    wire(&r->progress, frontend_progress);
    wire(&r->engine_init, wiring_engine_init);
    wire(&r->engine_free, wiring_engine_free);
    wire(&r->engine_gain, wiring_engine_gain);
    // What another part set in the race's hooks stays.
    wire(&r->series_record_result, race_hooks.series_record_result);
    wire(&r->free_camera_at, race_hooks.free_camera_at);
    race_set_hooks(r);
    wire(&frontend_track_hooks.progress, frontend_progress);
    track_set_hooks(&frontend_track_hooks);

    wire(&render_draw_bike, bikedraw_render_slot);
    wire(&sound_engine_torque_hook, bike_get_engine_torque);
    // The menus and the points series (they set their own hooks).
    menu_wire();
    views_wire_hooks();
}
