// frame_loop.cpp — one pass per frame: draw, measure, then fixed steps.
//
// Each pass draws at most one frame, turns the wall-clock time that passed
// into simulated time and runs as many steps of 1/128 s as that allows, so
// the race is the same at any frame rate. The loop sleeps until at least one
// step's worth of time has passed (at most 128 frames a second) and never
// catches up more than 0.125 s after a stall. Input events are handed to the
// step whose moment they precede; the last step of a pass takes them all.
// Offline, a menu over the player's own riding, and the editor view, end a
// step before the race runs.

#include <GL/gl.h>
#include <math.h>

#include <string.h>

#include "frontend/frame_loop.h"
#include "frontend/hooks.h"
#include "frontend/options.h"
#include "frontend/settings.h"
#include "frontend/startup.h"
#include "graphics/view.h"
#include "platform/vekl.h"
#include "platform/vekl_audio.h"
#include "race/online_values.h"
#include "race/race.h"
#include "resources/stream.h"
#include "resources/switches.h"
#include "resources/util.h"
#include "terrain/ground.h"
#include "terrain/terrain.h"
#include "terrain/track.h"

// Keeps two running times in MainLoopState: frame_time_advance moves target_time on by each
// frame's share, and frame_run_steps brings stepped_time up to it in whole steps. frame_loop_pass
// takes a snapshot of the world, settles the view, draws, and only then measures time and steps,
// so a frame shows the state left by the previous pass. Within a step the control vector is filled
// before step_plan decides which actions run. Clock, world and actions come in through tables of
// function pointers; the main_ functions near the end fill the hook table for the real game from
// global state.
enum {
    // 88320 / 128 = 690 sample pairs of two bytes each, 1380 bytes; main_after_step writes one
    // such block per step while recording.
    AUDIO_BLOCK_BYTES = 2 * 690,   // one step of 8-bit stereo at 88320 Hz
};

int window_width, window_height;
double frame_time_min = HUGE_VAL, frame_time_max;
int mouse_x, mouse_y;
int menu_screen_changed;

// Replaces the whole struct, so anything the caller sets, control_rows included, must be set
// afterwards.
void main_loop_state_init(MainLoopState *state)
{
    *state = MainLoopState{};
    state->color_depth = 16;
    state->show_hud = 1;
    state->show_paused = 1;
    state->chase_center[1] = 2.52f;
    state->chase_center[2] = 0.52f;
    state->chase_distance = 10;
    state->chase_height = 5;
}

// ---- the wall clock

static double frame_wall_now(void *context)
{
    (void)context;
    int sec, usec;
    vekl_time(&sec, &usec);
    return sec + usec * 1e-6;
}

static void frame_wall_sleep(void *context, double seconds)
{
    (void)context;
    if (seconds <= 0)
        return;
    int whole = (int)seconds;
    // Rounded up, so the request is not shorter than asked: 0.0078125 s becomes 7813 us. The
    // rounding can reach a full second, as with 1.9999999 s, which the carry below turns into 2 s
    // and 0 us.
    int micro = (int)ceil((seconds - whole) * 1e6);
    if (micro >= 1000000) {
        whole++;
        micro -= 1000000;
    }
    vekl_sleep(whole, micro);
}

const FrameClock frame_wall_clock = {frame_wall_now, frame_wall_sleep, nullptr};

// ---- the rules

int view_fix_up(int view_mode, const LoopWorld *world)
{
    // Later tests override earlier ones, so their order sets the priority: with a track but no
    // bike, the title view becomes the rider view and then the free view, while without a track
    // the result is the title view whatever came before.
    if (world->track_loaded && view_mode == VIEW_TITLE)
        view_mode = VIEW_RIDER;
    if (world->viewed_local && view_mode != VIEW_EDITOR && view_mode != VIEW_RIDER &&
        view_mode != VIEW_CHASE)
        view_mode = VIEW_RIDER;
    if (!world->viewed_has_bike)
        view_mode = VIEW_FREE;
    if (!world->track_loaded)
        view_mode = VIEW_TITLE;
    return view_mode;
}

// Changes nothing itself and returns STEP_ bits. frame_step calls it before the network action and
// again after it; a first result without STEP_NET ends the step early.
int step_plan(const LoopWorld *world, int view_mode, int paused)
{
    // Offline, a menu over the player's own riding stops the simulation.
    if (world->viewed_local && world->menu_open && !world->server_wanted)
        return 0;
    int actions = 0;
    if (view_mode == VIEW_EDITOR) {
        actions |= STEP_APPLY_TOOL;
        if (!world->server_wanted)
            return actions;   // the race does not run while editing
    } else if (!world->menu_open && view_mode != VIEW_TITLE) {
        actions |= world->viewed_local ? STEP_DRIVE_BIKE : STEP_DRIVE_CAMERA;
    }
    if (world->server_wanted) {
        actions |= STEP_CLEAR_PAUSE;
        paused = 0;
    }
    actions |= STEP_NET;
    if (!world->track_loaded)
        view_mode = VIEW_TITLE;
    if (!paused && view_mode != VIEW_TITLE && (!world->socket_open || world->server_tick_estimate > 0))
        actions |= STEP_RACE;
    return actions;
}

static double frame_clamp01(double x)
{
    return x < 0 ? 0 : x > 1 ? 1 : x;
}

// Speeds up or slows down simulated time to follow the server. Ahead of it, time runs slower, down
// to half speed at 1 s ahead: a lag of -0.25 gives 0.875. Behind it, time runs up to 4 times as
// fast before the gate drops, but at most 1.125 times afterwards, reached at 0.125 s.
double frame_catch_up_factor(double lag_seconds, int before_gate_drop)
{
    double x = lag_seconds;
    if (x < 0)
        return 0.5 + 0.5 * frame_clamp01(x + 1);
    if (before_gate_drop)
        return 1 + 3 * frame_clamp01(x);
    return 1 + 0.125 * frame_clamp01(8 * x);
}

static void frame_time_record(double dt)
{
    if (dt < frame_time_min)
        frame_time_min = dt;
    if (dt > frame_time_max)
        frame_time_max = dt;
}

// The frame time before the online catch-up; *now and *dt follow the sleeps.
static double frame_time_measure(const MainLoopState *state, const FrameClock *clock,
                                 double *now)
{
    *now = clock->now(clock->context);
    double dt = *now - state->last_wall_time;
    if (state->lock_fps > 0) {
        double period = 1.0 / state->lock_fps;
        if (period > dt) {
            clock->sleep(clock->context, period - dt);
            *now = clock->now(clock->context);
            dt = *now - state->last_wall_time;
        }
        frame_time_record(dt);
        // The simulated time is the fixed period even when the frame took longer: at 25 fps each
        // frame advances 0.04 s, so a slow machine slows the race instead of skipping ahead.
        return period;
    }
    for (;;) {
        frame_time_record(dt);
        if (state->warp)
            return WARP_STEPS * STEP_DT;
        if (dt >= STEP_DT)
            return dt < FRAME_TIME_CAP ? dt : FRAME_TIME_CAP;
        clock->sleep(clock->context, STEP_DT - dt);
        *now = clock->now(clock->context);
        dt = *now - state->last_wall_time;
    }
}

double frame_time_advance(MainLoopState *state, const FrameClock *clock, const LoopWorld *world,
                          double *now)
{
    double frame = frame_time_measure(state, clock, now);
    if (world->socket_open) {
        // One tick behind the estimate counts as no lag. With an estimate of 1009 and a race tick
        // of 1000 the lag is 8 / 128 = 0.0625 s, which after the gate drop gives a factor of
        // 1.0625.
        double lag = (world->server_tick_estimate - world->race_tick - 1) * STEP_DT;
        frame *= frame_catch_up_factor(lag, world->race_tick < world->gate_drop_tick);
    }
    state->target_time += frame;
    // The real time, not the scaled frame: whatever the cap cut off is dropped for good and not
    // caught up later.
    state->last_wall_time = *now;
    game_clock += frame;
    return frame;
}

// ---- the steps

static void frame_step_events(MainLoopState *state, double step_time, int last,
                              const LoopHooks *hooks)
{
    int code, down;
    if (last) {
        while (hooks->next_event(&code, &down))
            hooks->handle_event(state, code, down);
        return;
    }
    double whole = floor(step_time);
    int sec = (int)whole;
    int usec = (int)((step_time - whole) * 1e6);
    while (hooks->next_event_until(&code, &down, sec, usec))
        hooks->handle_event(state, code, down);
}

static void frame_read_world(const LoopHooks *hooks, LoopWorld *world, int local)
{
    hooks->read_world(world);
    // The pass fixes the local flag once, so a change of the viewed rider during a step takes
    // effect on it only in the next pass; LOCAL_FROM_WORLD keeps the fresh value.
    if (local != LOCAL_FROM_WORLD)
        world->viewed_local = local;
}

// 1 when the race stepped.
static int frame_step(MainLoopState *state, double step_time, int last, const LoopHooks *hooks,
                      int local)
{
    LoopWorld world;
    // controls_sum only adds, so the last step's values must go first.
    control_vector = ControlVector{};
    frame_step_events(state, step_time, last, hooks);
    controls_capture_axes();
    controls_read_axes(state->control_rows);
    controls_sum(state->control_rows, &control_vector);
    // Read after the events, as they may have opened or closed a menu.
    frame_read_world(hooks, &world, local);
    int actions = step_plan(&world, state->view_mode, state->paused);
    // Walks the flags as single bits in rising order, which is therefore the order of execution;
    // STEP_RACE must stay the highest, since it is left for the second plan below.
    for (int action = STEP_APPLY_TOOL; action < STEP_RACE; action <<= 1) {
        if (!(actions & action))
            continue;
        if (action == STEP_CLEAR_PAUSE)
            state->paused = 0;
        hooks->step_action(state, action);
    }
    if (!(actions & STEP_NET))
        return 0;
    // The network step may have started or ended a session.
    frame_read_world(hooks, &world, local);
    if (!world.track_loaded)
        state->view_mode = VIEW_TITLE;
    // Planned afresh with the new world, but only the race bit is used, so no other action runs
    // twice.
    if (!(step_plan(&world, state->view_mode, state->paused) & STEP_RACE))
        return 0;
    hooks->step_action(state, STEP_RACE);
    return 1;
}

void frame_run_steps(MainLoopState *state, double now, const LoopHooks *hooks, int local)
{
    while (state->stepped_time < state->target_time) {
        state->stepped_time += STEP_DT;
        // The wall-clock moment this step stands for. With 20 ms to cover, the first two steps end
        // 12.2 ms and 4.4 ms before now and the last one 3.4 ms after it. That overshoot stays in
        // stepped_time and shortens the next pass.
        double step_time = now - (state->target_time - state->stepped_time);
        int last = !(state->stepped_time < state->target_time);
        int ran = frame_step(state, step_time, last, hooks, local);
        if (hooks->after_step)
            hooks->after_step(state, ran);
        state->steps_run++;
    }
}

// ---- one pass

static Bike *frame_viewed_bike(void)
{
    return viewed_slot >= 0 && viewed_slot < MAX_RIDERS ? bike_slots[viewed_slot] : nullptr;
}

static void frame_draw(MainLoopState *state, const VeklFrame *frame)
{
    FrontendHooks *h = &frontend_hooks;
    window_width = frame->width;
    window_height = frame->height;
    if (startup_video_mode == VIDEO_MODE_WINDOWED) {
        xres = frame->width;
        yres = frame->height;
    }
    glViewport(0, 0, frame->width, frame->height);
    if (h->view_set_3d)
        h->view_set_3d((float)frame->width, (float)frame->height);
    if (h->view_draw)
        h->view_draw(state);
    else
        glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
    if (state->show_hud) {
        if ((state->view_mode == VIEW_RIDER || state->view_mode == VIEW_CHASE) &&
            h->hud_draw_instruments)
            h->hud_draw_instruments(viewed_slot);
        if (h->hud_draw_overlay)
            h->hud_draw_overlay(viewed_slot);
    }
    // Placed after the HUD and before the paused texts and the menu, so a recorded frame holds the
    // former and not the latter.
    if (state->record_video && !state->paused && state->view_mode != VIEW_TITLE &&
        h->video_frame_write)
        h->video_frame_write();
    if (h->paused_texts_draw)
        h->paused_texts_draw(state);
    if (h->menu_draw)
        h->menu_draw();
    if (state->glfinish)
        glFinish();
}

// The engine-sound volume factor for the frame.
static float frame_sound_factor(const MainLoopState *state, int local)
{
    if (state->paused || state->view_mode == VIEW_EDITOR)
        return 0;
    if (menu_screen < 0)
        return 1;
    return local ? 0.0f : 0.25f;
}

static void frame_sound(const MainLoopState *state, int local)
{
    if (!audio_device)
        return;
    // The setting counts in tenths: 8 while watching another rider with a menu open gives 0.25 * 8
    // * 0.1 = 0.2.
    float volume = frame_sound_factor(state, local) * (float)*setting_volume.value * 0.1f;
    if (frontend_hooks.engine_sound_update)
        for (int slot = 0; slot < MAX_RIDERS; slot++)
            if (bike_slots[slot])
                frontend_hooks.engine_sound_update(slot, volume);
    vekl_audio_update(audio_device);
}

static void frame_pointer(MainLoopState *state)
{
    static int last_x, last_y;
    mouse_x = state->cursor_axis_x ? vekl_axis_read(state->cursor_axis_x) : 0;
    mouse_y = state->cursor_axis_y ? vekl_axis_read(state->cursor_axis_y) : 0;
    if (menu_screen >= 0) {
        if (state->mouse_button_down) {
            if ((mouse_x != last_x || mouse_y != last_y) && frontend_hooks.menu_key)
                frontend_hooks.menu_key(MENU_DRAG_KEY);
        } else if (frontend_hooks.menu_hover_pick) {
            frontend_hooks.menu_hover_pick();
        }
    }
    // Kept up even with no menu open, so movement made before a menu opens is not taken for a
    // drag.
    last_x = mouse_x;
    last_y = mouse_y;
    // Cleared after the hover hook has had its chance to read it and before the steps, whose
    // events may set it again for the next pass.
    menu_screen_changed = 0;
}

int frame_leader_laps(void)
{
    if (standings_count < 1 || normal_lap_gate_count < 1)
        return 0;
    int gates = standings[0].gates_passed;
    if (gates < first_lap_gate_count)
        return 0;
    // The first lap has its own gate count: with 20 gates in it and 18 in each later lap, 56 gates
    // passed give (56 - 20) / 18 + 1 = 3 laps.
    return (gates - first_lap_gate_count) / normal_lap_gate_count + 1;
}

// --warp: a finished race gives way to the next, the grid shifted by one gate.
static void frame_warp_restart(void)
{
    if (frame_leader_laps() < race_clock.last_lap || !frontend_hooks.session_start)
        return;
    // Saved because the shift below overwrites it; the loop runs backwards so that each entry is
    // copied before it is replaced: 1, 2, 3 becomes 3, 1, 2.
    int last = race_lineup[LINEUP_SLOTS - 1];
    for (int i = LINEUP_SLOTS - 1; i > 0; i--)
        race_lineup[i] = race_lineup[i - 1];
    race_lineup[0] = last;
    // The race length goes in as steps: 10 minutes become 10 * 60 * 128 = 76800.
    frontend_hooks.session_start(race_lineup, 0, *setting_record.index,
                                 (int)(*setting_minutes.value * 60 / STEP_DT),
                                 (int)*setting_laps.value, *setting_skill.index);
}

int frame_loop_pass(MainLoopState *state, const FrameClock *clock, const LoopHooks *hooks)
{
    LoopWorld world;
    hooks->read_world(&world);
    if (world.quit_requested || vekl_quit_signalled())
        return 0;
    state->view_mode = view_fix_up(state->view_mode, &world);
    int local = world.viewed_local;   // for the whole pass, steps included
    VeklFrame *frame = vekl_gl_begin_frame(main_window);
    if (frame) {
        frame_draw(state, frame);
        if (!vekl_gl_end_frame(main_window))
            return 0;
        state->frames_drawn++;
        if (state->frames_drawn == 1)
            vekl_log("First frame drawn\n");
    }
    frame_sound(state, local);
    double now;
    frame_time_advance(state, clock, &world, &now);
    frame_pointer(state);
    frame_run_steps(state, now, hooks, local);
    if (state->warp && state->view_mode != VIEW_TITLE)
        frame_warp_restart();
    // Tested after the steps, which may have switched to the title view; the terrain tick and the
    // message expiry are skipped then.
    if (state->view_mode == VIEW_TITLE)
        return 1;
    if (track_name)
        terrain_tick(terrain);
    message_expire();
    return 1;
}

void frame_loop_run(MainLoopState *state)
{
    while (frame_loop_pass(state, &frame_wall_clock, &main_loop_hooks)) {
    }
    vekl_log("Ran %ld steps in %ld frames\n", state->steps_run, state->frames_drawn);
}

// ---- the hooks of the real game

// The screen as the last step saw it; a different one at an event is a change.
static int seen_screen = MENU_CLOSED;

static void main_read_world(LoopWorld *world)
{
    seen_screen = menu_screen;
    *world = LoopWorld{};
    world->quit_requested = quit_requested;
    world->track_loaded = track_name != nullptr;
    world->viewed_has_bike = frame_viewed_bike() != nullptr;
    world->viewed_local = viewed_slot >= 0 && viewed_slot < MAX_RIDERS &&
                          rider_kinds[viewed_slot] == RIDER_LOCAL;
    world->menu_open = menu_screen >= 0;
    // Wanting a server and having one are separate: the first already rules out pausing, while the
    // second makes the race wait for and follow the server's tick.
    world->server_wanted = connect_server;
    world->socket_open = race_online();
    world->server_tick_estimate = server_tick_estimate;
    world->race_tick = race_clock.tick;
    world->gate_drop_tick = race_clock.gate_drop_tick;
}

static int main_next_event_until(int *code, int *down, int sec, int usec)
{
    return vekl_next_event_until(main_window, code, down, sec, usec);
}

static int main_next_event(int *code, int *down)
{
    return vekl_next_event(main_window, code, down);
}

static void main_handle_event(MainLoopState *state, int code, int down)
{
    // Compared before the event is handled, so this catches a change made since the last world
    // read or the last event, whichever came later.
    if (menu_screen != seen_screen)
        menu_screen_changed = 1;
    seen_screen = menu_screen;
    if (verbosity >= 2)
        vekl_log("Input 0x%x %s\n", code, down ? "down" : "up");
    controls_handle_event(state, state->control_rows, code, down);
}

static void main_drive_bike(void)
{
    FrontendHooks *h = &frontend_hooks;
    if (time_trial && control_vector.v[CV_BACK_UP] > 0.5f &&
        *setting_time_trial_abort.index == CHOICE_YES && h->session_time_trial_restart)
        h->session_time_trial_restart();
    // Read again: a restart or a lap end may have replaced the bike.
    Bike *bike = frame_viewed_bike();
    // frame_viewed_bike has checked the range of viewed_slot, so a non-null bike makes it a valid
    // index here.
    if (!bike || rider_kinds[viewed_slot] != RIDER_LOCAL)
        return;
    DriveChoices choices = {*setting_reverse_steering.index == CHOICE_YES,
                            *setting_sticky_dab.index == CHOICE_YES};
    controls_drive_bike(&control_vector, bike, &choices, &bike_drive_ops);
}

static void main_step_action(MainLoopState *state, int action)
{
    FrontendHooks *h = &frontend_hooks;
    switch (action) {
    case STEP_APPLY_TOOL: if (h->editor_apply_tool) h->editor_apply_tool(); break;
    case STEP_DRIVE_BIKE: main_drive_bike(); break;
    case STEP_DRIVE_CAMERA: if (h->camera_drive) h->camera_drive(state, &control_vector); break;
    case STEP_NET: if (h->net_step) h->net_step(); break;
    case STEP_RACE: if (h->race_step) h->race_step(); break;
    default: break;
    }
}

// One block of the audio recording per step, silent when the race did not
// step, so the recording keeps time with the video frames.
static void main_after_step(MainLoopState *state, int ran)
{
    static int stepped, raced;
    if (!stepped++)
        vekl_log("First step run\n");
    if (ran && !raced++)
        vekl_log("First race step\n");
    if (!state->record_audio_path || !audio_device)
        return;
    static unsigned char silence[AUDIO_BLOCK_BYTES];
    const unsigned char *block = nullptr;
    if (ran)
        block = vekl_audio_read_block(audio_device);
    if (!block) {
        // 0x80 is the midpoint of unsigned 8-bit samples, hence silence; zero bytes would be the
        // lowest level instead.
        memset(silence, 0x80, sizeof(silence));
        block = silence;
    }
    if (state->audio_record_stream)
        vfs_write(state->audio_record_stream, block, AUDIO_BLOCK_BYTES);
}

const LoopHooks main_loop_hooks = {
    main_read_world, main_next_event_until, main_next_event, main_handle_event,
    main_step_action, main_after_step,
};
