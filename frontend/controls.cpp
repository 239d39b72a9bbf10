// controls.cpp — bindings, the control vector and the input event chain.
//
// Twenty bindings name a key or an analogue axis each. Twelve of them feed
// the control map: every step each row's 0..1 value, times its weight, is
// summed into one entry of the nine-entry control vector, which then drives
// the viewed bike. A key press sets its rows to 1 and its release to 0; an
// axis binding reads its axis every step instead. Every input event runs
// through one fixed chain (capture, esc, menus, then chat, editor, pause,
// step, view, replay, rider and screenshot keys); the first link that takes
// the event ends it.

#include "frontend/controls.h"

#include <stdlib.h>

#include "bike/bike_controls.h"
#include "frontend/frame_loop.h"
#include "frontend/hooks.h"
#include "platform/vekl.h"
#include "platform/vekl_display.h"
#include "race/online_values.h"
#include "resources/switches.h"
#include "terrain/track.h"

// Turns key events and axis readings into the control vector, and the vector into bike setter
// calls. controls_resolve has to come first, as it fills in the key codes the event chain compares
// and opens the axes that controls_read_axes reads. Row values last from step to step while
// controls_sum only adds, so the caller zeroes the vector before each sum. The map rows point into
// the same binding table that a capture edits, so a newly captured key or axis takes effect
// without a second resolve.
#define KEY_BINDING(label, key) {label, key, 0, nullptr, nullptr, 0, 1, {0, 0, 0, 0}}

// The defaults, and the bindings that start as them.
#define DEFAULT_BINDINGS \
    KEY_BINDING("Left", "left"),           KEY_BINDING("Right", "right"), \
    KEY_BINDING("Throttle", "x"),          KEY_BINDING("Front Brake", "c"), \
    KEY_BINDING("Rear Brake", "v"),        KEY_BINDING("Upshift", "up"), \
    KEY_BINDING("Downshift", "down"),      KEY_BINDING("Clutch", "z"), \
    KEY_BINDING("Sit/Dab", "right ctrl"),  KEY_BINDING("Back up", "b"), \
    KEY_BINDING("Lean Forward", "n"),      KEY_BINDING("Lean Backward", "m"), \
    KEY_BINDING("Pause", "pause"),         KEY_BINDING("Step", "."), \
    KEY_BINDING("Rewind", "\\"),           KEY_BINDING("Skip", "/"), \
    KEY_BINDING("Next Bike", "]"),         KEY_BINDING("Previous Bike", "["), \
    KEY_BINDING("Chat", "t"),              KEY_BINDING("Screenshot", "s")

const ControlBinding CONTROL_BINDING_DEFAULTS[CONTROL_BINDINGS] = {DEFAULT_BINDINGS};
ControlBinding control_bindings[CONTROL_BINDINGS] = {DEFAULT_BINDINGS};

// Opposed controls share an entry with opposite weights, so Left and Right held together sum to 1
// - 1 = 0. The table is const, so the functions that store values work on a writable set of rows.
const ControlMapRow control_map[CONTROL_MAP_ROWS + 1] = {
    {&control_bindings[BIND_LEFT], CV_STEER, +1, 0},
    {&control_bindings[BIND_RIGHT], CV_STEER, -1, 0},
    {&control_bindings[BIND_THROTTLE], CV_THROTTLE, +1, 0},
    {&control_bindings[BIND_FRONT_BRAKE], CV_FRONT_BRAKE, +1, 0},
    {&control_bindings[BIND_REAR_BRAKE], CV_REAR_BRAKE, +1, 0},
    {&control_bindings[BIND_UPSHIFT], CV_SHIFT, +1, 0},
    {&control_bindings[BIND_DOWNSHIFT], CV_SHIFT, -1, 0},
    {&control_bindings[BIND_CLUTCH], CV_CLUTCH, +1, 0},
    {&control_bindings[BIND_DAB], CV_DAB, +1, 0},
    {&control_bindings[BIND_BACK_UP], CV_BACK_UP, +1, 0},
    {&control_bindings[BIND_LEAN_FORWARD], CV_LEAN, -1, 0},
    {&control_bindings[BIND_LEAN_BACKWARD], CV_LEAN, +1, 0},
    {nullptr, 0, 0, 0},
};

// In MenuKeyIndex order, since controls_resolve stores the code of name i in menu_keys.code[i].
static const char *const MENU_KEY_NAMES[MENU_KEY_COUNT] = {
    "up", "down", "left", "right", "enter", "keypad enter", "esc", "pause",
    "cursor-left", "cursor-right", "page up", "page down",
};

// The eight bindings outside the map, in the order they are resolved.
static const int OTHER_BINDINGS[] = {
    BIND_PAUSE, BIND_STEP, BIND_REWIND, BIND_SKIP, BIND_NEXT_BIKE, BIND_PREVIOUS_BIKE, BIND_CHAT,
    BIND_SCREENSHOT,
};

MenuKeys menu_keys;
ControlVector control_vector;
ControlBinding *capture_binding;
// Freed with free() when the capture ends, so the array must come from malloc or its kin; the same
// holds for capture_axes.
const char **capture_axis_names;
VeklAxis **capture_axes;

int menu_screen = MENU_CLOSED;
int menu_item;
int quit_requested;

// Latch and last input of the sticky dab, shared by every call of controls_drive_bike rather than
// kept per bike.
static int sticky_dab_state;
static float sticky_dab_prev;
static VeklDisplay *controls_display;

// ---- resolution at start-up

static void controls_resolve_binding(VeklDisplay *display, ControlBinding *binding)
{
    if (binding->key_name)
        vekl_parse_control(display, &binding->key_code, binding->key_name);
    else if (binding->axis_name)
        binding->axis = vekl_axis_open(display, binding->axis_name);
}

void controls_resolve(VeklDisplay *display, ControlMapRow *rows)
{
    controls_display = display;
    for (ControlMapRow *row = rows; row->binding; row++) {
        controls_resolve_binding(display, row->binding);
        row->value = 0;
    }
    for (int which : OTHER_BINDINGS)
        controls_resolve_binding(display, &control_bindings[which]);
    for (int i = 0; i < MENU_KEY_COUNT; i++)
        vekl_parse_control(display, &menu_keys.code[i], MENU_KEY_NAMES[i]);
}

static void controls_close_binding_axis(ControlBinding *binding)
{
    if (binding->axis) {
        vekl_axis_close(binding->axis);
        binding->axis = nullptr;
    }
}

void controls_close_axes(ControlMapRow *rows)
{
    for (int i = 0; i < 6; i++)   // Pause to Previous Bike
        controls_close_binding_axis(&control_bindings[OTHER_BINDINGS[i]]);
    for (ControlMapRow *row = rows; row->binding; row++)
        controls_close_binding_axis(row->binding);
}

// ---- values and the vector

float controls_axis_value(int raw, float lo, float hi)
{
    if (hi == lo)
        return 0;   // no range: the binding gives nothing
    // Both differences change sign together, so reversed limits work: raw -16384 with lo 0 and hi
    // -1 gives -0.5 / -1 = 0.5. With hi 1 the same reading gives -0.5, clamped to 0, so that half
    // of the axis travel does nothing.
    float value = ((float)raw / 32768.0f - lo) / (hi - lo);
    return value < 0 ? 0 : value > 1 ? 1 : value;
}

void controls_read_axes(ControlMapRow *rows)
{
    for (ControlMapRow *row = rows; row->binding; row++)
        if (row->binding->axis)
            row->value = controls_axis_value(vekl_axis_read(row->binding->axis), row->binding->lo,
                                             row->binding->hi);
}

// Adds to what the vector already holds. With the weights in control_map no entry leaves -1..1,
// since two rows share an entry only with opposite signs.
void controls_sum(const ControlMapRow *rows, ControlVector *vector)
{
    for (const ControlMapRow *row = rows; row->binding; row++)
        vector->v[row->index] += row->weight * row->value;
}

void controls_key_rows(ControlMapRow *rows, int code, int down)
{
    for (ControlMapRow *row = rows; row->binding; row++)
        if (row->binding->key_code == code)
            row->value = down ? 1.0f : 0.0f;
}

// ---- binding capture

void controls_capture_end(void)
{
    capture_binding = nullptr;
    if (capture_axes) {
        // The name list gives the length here, so it must be freed after this loop; a null in
        // capture_axes marks an axis that was not opened, not the end.
        for (int i = 0; capture_axis_names && capture_axis_names[i]; i++)
            if (capture_axes[i])
                vekl_axis_close(capture_axes[i]);
        free(capture_axes);
        capture_axes = nullptr;
    }
    free(capture_axis_names);   // the names themselves are the platform's
    capture_axis_names = nullptr;
    if (verbosity)
        vekl_log("Done watching pots\n");
}

// A press during a capture: esc cancels, a named control is taken.
static void controls_capture_key(int code)
{
    if (code == menu_keys.code[MENU_KEY_ESC]) {
        controls_capture_end();
        return;
    }
    const char *name = vekl_control_name(controls_display, code);
    if (!name)
        return;
    capture_binding->key_name = name;
    capture_binding->key_code = code;
    capture_binding->axis_name = nullptr;
    // An axis left open would have controls_read_axes overwrite the key's value every step.
    controls_close_binding_axis(capture_binding);
    controls_capture_end();
}

// Picks the axis pushed furthest from zero in either direction. Readings of 6554 and -26214 scale
// to about 0.2 and -0.8, so the second wins and is bound with hi = -1, which makes that same push
// read as 0.8.
void controls_capture_axes(void)
{
    if (!capture_binding || !capture_axes || !capture_axis_names)
        return;
    int best = -1;
    float best_value = 0;
    for (int i = 0; capture_axis_names[i]; i++) {
        if (!capture_axes[i])
            continue;
        float v = vekl_axis_read(capture_axes[i]) / 32768.0f;
        if (best < 0 || (v < 0 ? -v : v) > (best_value < 0 ? -best_value : best_value)) {
            best = i;
            best_value = v;
        }
    }
    // At half deflection or less nothing is bound and the capture goes on, so an axis resting
    // slightly off centre is not taken.
    if (best < 0 || (best_value < 0 ? -best_value : best_value) <= 0.5f)
        return;
    ControlBinding *binding = capture_binding;
    binding->key_name = nullptr;
    binding->key_code = 0;
    binding->axis_name = vekl_intern(capture_axis_names[best]);
    controls_close_binding_axis(binding);
    binding->axis = capture_axes[best];
    // Ownership passes to the binding; without this, controls_capture_end would close the axis
    // just bound.
    capture_axes[best] = nullptr;
    binding->lo = 0;
    binding->hi = best_value >= 0 ? 1.0f : -1.0f;
    controls_capture_end();
}

// ---- the event chain

static int key_of(int which)
{
    return control_bindings[which].key_code;
}

static int bound(int which, int code)
{
    // Bindings captured on an axis carry key code 0, so an event with code 0 must not match them.
    return code != 0 && key_of(which) == code;
}

// The keys that work with no menu open; 1 when one took the event.
static int controls_game_keys(MainLoopState *state, int code, int down)
{
    FrontendHooks *h = &frontend_hooks;
    int editor = state->view_mode == VIEW_EDITOR;
    if (!editor && down && bound(BIND_CHAT, code)) {
        menu_screen = MENU_CHAT;
        menu_item = 0;
        return 1;
    }
    if (state->view_mode == VIEW_TITLE)
        return 1;
    if (editor && h->editor_key && h->editor_key(code, down))
        return 1;
    if (!down)
        return 0;
    // While a server is wanted the pause key is not taken here and falls through to the later
    // tests.
    if (bound(BIND_PAUSE, code) && !connect_server) {
        state->paused = !state->paused;
        return 1;
    }
    if (bound(BIND_STEP, code) && state->paused) {
        if (h->race_step)
            h->race_step();
        return 1;
    }
    // The first true test wins, so a key bound to two of these does the earlier one. A missing
    // hook still counts as handled.
    struct { int test; void (*call)(MainLoopState *); } keys[] = {
        {code == 9, h->view_next},
        {bound(BIND_REWIND, code), h->replay_rewind},
        {bound(BIND_SKIP, code), h->replay_skip},
        {bound(BIND_PREVIOUS_BIKE, code), h->rider_previous},
        {bound(BIND_NEXT_BIKE, code), h->rider_next},
    };
    for (auto &key : keys) {
        if (key.test) {
            if (key.call)
                key.call(state);
            return 1;
        }
    }
    if (!editor && bound(BIND_SCREENSHOT, code)) {
        if (h->screenshot_save)
            h->screenshot_save();
        return 1;
    }
    return 0;
}

void controls_handle_event(MainLoopState *state, ControlMapRow *rows, int code, int down)
{
    // Comes first, whatever else takes the event: a key released during a menu or a capture must
    // still zero its row, or it would stay pressed afterwards.
    controls_key_rows(rows, code, down);
    if (code == menu_keys.code[MENU_KEY_CURSOR_LEFT])
        state->mouse_button_down = down;
    if (capture_binding) {
        if (down)
            controls_capture_key(code);
        return;
    }
    int esc = down && code == menu_keys.code[MENU_KEY_ESC];
    if (esc && menu_screen < 0) {
        menu_screen = MENU_MAIN;
        menu_item = 0;
    } else if (esc) {
        menu_screen = MENU_CLOSED;
        menu_item = 0;
        controls_game_keys(state, code, down);
        return;
    }
    if (menu_screen >= 0) {
        if (down && frontend_hooks.menu_key) {
            frontend_hooks.menu_key(code);
            if (!track_name)
                state->view_mode = VIEW_TITLE;
        }
        return;
    }
    controls_game_keys(state, code, down);
}

// ---- driving the bike

const BikeDriveOps bike_drive_ops = {
    bike_set_steer, bike_set_front_brake, bike_set_rear_brake, bike_set_throttle,
    bike_set_dab,   bike_set_back_up,     bike_set_lean,       bike_get_clutch,
    bike_set_clutch, bike_shift,
};

// With the previous input at 0, a dab control still held at the reset counts as a new press on the
// next sticky step and turns the latch on.
void controls_reset_sticky_dab(void)
{
    sticky_dab_state = 0;
    sticky_dab_prev = 0;
}

void controls_drive_bike(const ControlVector *vector, Bike *bike, const DriveChoices *choices,
                         const BikeDriveOps *ops)
{
    const float *v = vector->v;
    ops->set_steer(bike, choices->reverse_steering ? -v[CV_STEER] : v[CV_STEER]);
    ops->set_front_brake(bike, v[CV_FRONT_BRAKE]);
    ops->set_rear_brake(bike, v[CV_REAR_BRAKE]);
    ops->set_throttle(bike, v[CV_THROTTLE]);
    if (!choices->sticky_dab) {
        ops->set_dab(bike, v[CV_DAB]);
    } else {
        // Toggles only as the input rises through 0.5, not while it is held: inputs 0, 1, 1, 0, 1
        // give outputs 0, 1, 1, 1, 0.
        if (sticky_dab_prev < 0.5f && v[CV_DAB] >= 0.5f)
            sticky_dab_state = !sticky_dab_state;
        sticky_dab_prev = v[CV_DAB];
        ops->set_dab(bike, sticky_dab_state ? 1.0f : 0.0f);
    }
    ops->set_back_up(bike, v[CV_BACK_UP]);
    ops->set_lean(bike, v[CV_LEAN]);
    float engaged = ops->get_clutch(bike);
    // Target engagement, 1 being fully engaged. The 8/7 puts full release at 7/8 of the travel:
    // input 0.4375 gives 0.5, 0.875 gives 0, and 1 gives -1/7, clamped to 0.
    float target = 1 - v[CV_CLUTCH] * 8.0f / 7.0f;
    target = target < 0 ? 0 : target > 1 ? 1 : target;
    // Letting the control go engages the clutch by 4 / 128 = 0.03125 a step, so from 0 to 1 takes
    // 32 steps or 0.25 s. Pulling it in acts at once.
    if (target > engaged)
        ops->set_clutch(bike, engaged + 4 * (float)STEP_DT);
    else
        ops->set_clutch(bike, target);
    ops->shift(bike, v[CV_SHIFT] > 0.5f ? 1 : v[CV_SHIFT] < -0.5f ? -1 : 0);
}
