// hooks.h — the calls the front end makes into parts of the game that plug
// in above or beside it: the menus, the views and captures, the HUD and the
// engine sound, the race session and its demos, the points series, the
// robot lines, the network client and the editor.
//
// Each is a function pointer, null until the part that owns it is linked in
// and sets it: frontend_wire_hooks in wiring.cpp for the parts below the
// front end, the program itself (program.cpp) for those above it.
// A null hook is skipped: the start-up, the frame loop and the shutdown run
// in their full order whatever is wired.

#pragma once

struct Bike;
struct MainLoopState;
struct ControlVector;

struct FrontendHooks {
    // start-up and shutdown
    void (*series_load_all)(void);
    // Every slot's engine sound handle and the demo rider tables' bike names.
    void (*rider_tables_clear)(void);
    // The two integer lists the bike-to-bike contacts use.
    void (*contact_lists_create)(void);
    void (*contact_lists_free)(void);
    void (*font_load_all)(void);
    // Opens a demo for reading; its track folder (kept alive by the callee),
    // or null when the demo reader rejects the file. Closes it again.
    const char *(*demo_play_open)(const char *path);
    void (*session_start)(const int *lineup, int play_demo, int record_demo, int time_limit_ticks,
                          int laps, int lines_skill);
    void (*net_disconnect)(void);
    void (*series_record_result)(void);
    void (*lines_save_and_free)(void);   // the robot line file in use, then the line table
    void (*demo_close_streams)(void);    // played, then recorded; demo_rider_count = 0
    void (*udp_cleanup)(void);
    // Once the window, the audio and the controls are up, before a race starts.
    void (*program_ready)(void);
    // each frame
    void (*view_set_3d)(float width, float height);
    void (*view_draw)(MainLoopState *state);
    void (*editor_draw)(void);           // the editor view, drawn instead of the world
    void (*hud_draw_instruments)(int slot);
    void (*hud_draw_overlay)(int slot);
    void (*video_frame_write)(void);
    void (*paused_texts_draw)(MainLoopState *state);
    void (*menu_draw)(void);
    void (*frame_drawn)(MainLoopState *state);   // the frame is whole, before its swap
    void (*engine_sound_update)(int slot, float volume);
    void (*menu_key)(int code);
    void (*menu_hover_pick)(void);
    // each step
    int (*editor_key)(int code, int down);
    void (*editor_apply_tool)(void);
    void (*net_step)(void);
    void (*race_step)(void);
    void (*session_time_trial_restart)(void);
    void (*screenshot_save)(void);
    void (*view_next)(MainLoopState *state);
    void (*replay_rewind)(MainLoopState *state);
    void (*replay_skip)(MainLoopState *state);
    void (*rider_previous)(MainLoopState *state);
    void (*rider_next)(MainLoopState *state);
    void (*camera_drive)(MainLoopState *state, const ControlVector *vector);
};
extern FrontendHooks frontend_hooks;

// Points the hooks at the parts of the game that are linked in. A hook that
// is already set (by the program, before zelvo_main) is kept.
void frontend_wire_hooks(void);

// Sets a hook only when nobody set it before: what the program set first stays.
template <typename F> inline void wire(F *hook, F function)
{
    if (!*hook)
        *hook = function;
}
