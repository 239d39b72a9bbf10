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

#include "frontend/frame_loop.h"
#include "frontend/startup.h"
#include "graphics/view.h"
#include "platform/vekl.h"
#include "platform/vekl_audio.h"
#include "resources/switches.h"
#include "resources/util.h"

int window_width, window_height;
double frame_time_min = HUGE_VAL, frame_time_max;
int mouse_x, mouse_y;
int menu_screen_changed;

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
        double lag = (world->server_tick_estimate - world->race_tick - 1) * STEP_DT;
        frame *= frame_catch_up_factor(lag, world->race_tick < world->gate_drop_tick);
    }
    state->target_time += frame;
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

static void frame_step(MainLoopState *state, double step_time, int last, const LoopHooks *hooks)
{
    LoopWorld world;
    // The control vector is cleared and the menu screen remembered here.
    frame_step_events(state, step_time, last, hooks);
    // Binding capture, the bound axes and the control vector's sum go here.
    hooks->read_world(&world);
    int actions = step_plan(&world, state->view_mode, state->paused);
    for (int action = STEP_APPLY_TOOL; action < STEP_RACE; action <<= 1) {
        if (!(actions & action))
            continue;
        if (action == STEP_CLEAR_PAUSE)
            state->paused = 0;
        hooks->step_action(state, action);
    }
    if (!(actions & STEP_NET))
        return;
    // The network step may have started or ended a session.
    hooks->read_world(&world);
    if (!world.track_loaded)
        state->view_mode = VIEW_TITLE;
    if (step_plan(&world, state->view_mode, state->paused) & STEP_RACE)
        hooks->step_action(state, STEP_RACE);
}

void frame_run_steps(MainLoopState *state, double now, const LoopHooks *hooks)
{
    while (state->stepped_time < state->target_time) {
        state->stepped_time += STEP_DT;
        double step_time = now - (state->target_time - state->stepped_time);
        int last = !(state->stepped_time < state->target_time);
        frame_step(state, step_time, last, hooks);
        state->steps_run++;
    }
}

// ---- one pass

static void frame_draw(MainLoopState *state, const VeklFrame *frame)
{
    window_width = frame->width;
    window_height = frame->height;
    if (startup_video_mode == VIDEO_MODE_WINDOWED) {
        xres = frame->width;
        yres = frame->height;
    }
    glViewport(0, 0, frame->width, frame->height);
    // The view is drawn here (rider, chase, free, editor or the title
    // picture), then the HUD, the video frame, the "Paused" text and the menus.
    glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
    // Until the views arrive: the course from behind the viewed rider or the first gate.
    view_window_width = frame->width;
    view_window_height = frame->height;
    render_course_view();
    if (state->glfinish)
        glFinish();
}

static void frame_sound(const MainLoopState *state)
{
    (void)state;
    if (!audio_device)
        return;
    // Every rider's engine sound is fed here.
    vekl_audio_update(audio_device);
}

static void frame_pointer(MainLoopState *state)
{
    mouse_x = state->cursor_axis_x ? vekl_axis_read(state->cursor_axis_x) : 0;
    mouse_y = state->cursor_axis_y ? vekl_axis_read(state->cursor_axis_y) : 0;
    // An open menu gets the drag or the hover pick here.
    menu_screen_changed = 0;
}

int frame_loop_pass(MainLoopState *state, const FrameClock *clock, const LoopHooks *hooks)
{
    LoopWorld world;
    hooks->read_world(&world);
    if (world.quit_requested || vekl_quit_signalled())
        return 0;
    state->view_mode = view_fix_up(state->view_mode, &world);
    VeklFrame *frame = vekl_gl_begin_frame(main_window);
    if (frame) {
        frame_draw(state, frame);
        if (!vekl_gl_end_frame(main_window))
            return 0;
        state->frames_drawn++;
    }
    frame_sound(state);
    double now;
    frame_time_advance(state, clock, &world, &now);
    frame_pointer(state);
    frame_run_steps(state, now, hooks);
    // With --warp the next race starts here when the leader is on the last lap.
    if (state->view_mode == VIEW_TITLE)
        return 1;
    // The terrain's upkeep goes here.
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

static void main_read_world(LoopWorld *world)
{
    *world = LoopWorld{};
    // The menus, the race and the network client report here: the quit
    // screen's request, the loaded track, the viewed rider, the open menu,
    // the server connection and the race clock.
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
    (void)state;
    (void)code;
    (void)down;
    // Each event goes through the input handling chain here.
}

static void main_step_action(MainLoopState *state, int action)
{
    (void)state;
    (void)action;
    // The editor's tool, the bike or camera controls, the network step and
    // the race step (with the audio recording's block) run here.
}

const LoopHooks main_loop_hooks = {
    main_read_world, main_next_event_until, main_next_event, main_handle_event,
    main_step_action,
};
