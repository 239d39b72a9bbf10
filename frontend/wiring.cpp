// wiring.cpp — where the front end's hooks are pointed at the parts of the
// game that provide them.
//
// Every hook starts null. A part that is linked in is wired here, in one
// place, so a missing part is seen at a glance: its hook stays null and the
// front end skips the call. Today the race layer is wired; the menus, views
// and captures, HUD, fonts, engine sound, points series, robot lines,
// network client and editor are not yet.

#include "frontend/hooks.h"

#include <string.h>

#include "frontend/menu.h"
#include "frontend/settings.h"
#include "frontend/startup.h"
#include "frontend/views.h"
#include "race/demo.h"
#include "race/race.h"
#include "race/race_hooks.h"
#include "race/session.h"

FrontendHooks frontend_hooks;

// The player's menu choices as the session start reads them.
static void wiring_fill_race_player(void)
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
    wiring_fill_race_player();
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

void frontend_wire_hooks(void)
{
    FrontendHooks *h = &frontend_hooks;
    h->session_start = wiring_session_start;
    h->demo_play_open = wiring_demo_play_open;
    h->demo_close_streams = demo_close_streams;
    h->race_step = race_step;
    h->session_time_trial_restart = session_time_trial_restart;
    menu_wire();
    views_wire_hooks();
}
