// frame_loop.h — the frame loop and its fixed simulation step.

#pragma once

#include "frontend/controls.h"
#include "platform/vekl_display.h"

struct Stream;

constexpr double STEP_DT = 1.0 / 128.0;      // s, one simulation step (tick)
constexpr double FRAME_TIME_CAP = 0.125;     // s, a longer stall is not caught up
constexpr int WARP_STEPS = 100;              // steps per frame under --warp

enum ViewMode {
    VIEW_RIDER = 0,
    VIEW_EDITOR = 2,
    VIEW_CHASE = 3,
    VIEW_FREE = 4,
    VIEW_TITLE = 5,
};

// What main keeps for the whole run.
struct MainLoopState {
    int view_mode;
    int paused;
    int nosound;
    int warp;
    double lock_fps;
    int color_depth;
    int record_video;
    const char *record_audio_path;
    Stream *audio_record_stream;
    int show_hud;
    int show_paused;
    int glfinish;
    float chase_center[3];
    float chase_yaw, chase_distance, chase_height;
    float free_yaw, free_pitch, free_yaw_rate, free_pitch_rate, free_speed;
    double stepped_time;     // s of simulated time stepped so far
    double target_time;      // s of simulated time the steps must reach
    double last_wall_time;   // s on the vekl_time clock
    VeklAxis *cursor_axis_x, *cursor_axis_y;
    int mouse_button_down;
    ControlMapRow control_rows[CONTROL_MAP_ROWS + 1];   // main's own copy of control_map
    long frames_drawn;
    long steps_run;
};

void main_loop_state_init(MainLoopState *state);

// The wall clock the loop measures and sleeps by; tests hand in their own.
struct FrameClock {
    double (*now)(void *context);                  // s
    void (*sleep)(void *context, double seconds);
    void *context;
};
extern const FrameClock frame_wall_clock;

// What the loop reads from the rest of the game at one moment.
struct LoopWorld {
    int quit_requested;
    int track_loaded;
    int viewed_has_bike;
    int viewed_local;          // the viewed rider is a local rider
    int menu_open;             // a menu screen or the chat line is open
    int server_wanted;         // a server connection was asked for
    int socket_open;
    int server_tick_estimate;  // 0 until the server's clock arrived
    int race_tick;
    int gate_drop_tick;
};

// The work of one simulation step, in the order it is done.
enum StepAction {
    STEP_APPLY_TOOL = 1,     // the editor's tool
    STEP_DRIVE_BIKE = 2,     // the control vector drives the viewed bike
    STEP_DRIVE_CAMERA = 4,   // ... or the chase or free camera
    STEP_CLEAR_PAUSE = 8,    // pausing exists only offline
    STEP_NET = 16,
    STEP_RACE = 32,
};

// The rest of the game as the loop calls it; main wires in the real calls.
struct LoopHooks {
    void (*read_world)(LoopWorld *world);
    int (*next_event_until)(int *code, int *down, int sec, int usec);
    int (*next_event)(int *code, int *down);
    void (*handle_event)(MainLoopState *state, int code, int down);
    void (*step_action)(MainLoopState *state, int action);
    // After each step: ran is 1 when the race stepped (may be null).
    void (*after_step)(MainLoopState *state, int ran);
};
extern const LoopHooks main_loop_hooks;

extern int window_width, window_height;
extern double frame_time_min, frame_time_max;   // s, since the HUD last reset them
extern int mouse_x, mouse_y;
extern int menu_screen_changed;

// The view mode after the frame's fix-ups.
int view_fix_up(int view_mode, const LoopWorld *world);
// The StepAction bits a step runs with the world as it is.
int step_plan(const LoopWorld *world, int view_mode, int paused);
// How much faster (above 1) or slower the online clock runs for a local race
// clock lag_seconds behind the server's estimate.
double frame_catch_up_factor(double lag_seconds, int before_gate_drop);
// Measures the frame (sleeping as the rules say), advances target_time and
// game_clock; returns the frame time and sets *now.
double frame_time_advance(MainLoopState *state, const FrameClock *clock, const LoopWorld *world,
                          double *now);
enum { LOCAL_FROM_WORLD = -1 };
// Runs whole steps until the stepped time reaches the target. local is the
// pass's own decision whether the viewed rider is local, kept for all its
// steps; LOCAL_FROM_WORLD takes it from each step's world instead.
void frame_run_steps(MainLoopState *state, double now, const LoopHooks *hooks,
                     int local = LOCAL_FROM_WORLD);
// One pass of the loop: 0 when the game is to shut down.
int frame_loop_pass(MainLoopState *state, const FrameClock *clock, const LoopHooks *hooks);
// The race's winner's completed laps, for the --warp restart.
int frame_leader_laps(void);
// Runs passes until a shutdown trigger.
void frame_loop_run(MainLoopState *state);
