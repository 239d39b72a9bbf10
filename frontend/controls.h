// controls.h — the twenty control bindings, the control vector they sum
// into every step, the menu keys and the input event chain.

#pragma once

#include "frontend/menu_items.h"

struct Bike;
struct MainLoopState;
struct VeklDisplay;

enum ControlBindingIndex {
    BIND_LEFT, BIND_RIGHT, BIND_THROTTLE, BIND_FRONT_BRAKE, BIND_REAR_BRAKE, BIND_UPSHIFT,
    BIND_DOWNSHIFT, BIND_CLUTCH, BIND_DAB, BIND_BACK_UP, BIND_LEAN_FORWARD, BIND_LEAN_BACKWARD,
    BIND_PAUSE, BIND_STEP, BIND_REWIND, BIND_SKIP, BIND_NEXT_BIKE, BIND_PREVIOUS_BIKE, BIND_CHAT,
    BIND_SCREENSHOT,
    CONTROL_BINDINGS
};

enum ControlVectorIndex {
    CV_STEER, CV_THROTTLE, CV_FRONT_BRAKE, CV_REAR_BRAKE, CV_SHIFT, CV_CLUTCH, CV_DAB, CV_BACK_UP,
    CV_LEAN,
    CONTROL_VECTOR_SIZE
};

struct ControlVector {
    float v[CONTROL_VECTOR_SIZE];
};

struct ControlMapRow {
    ControlBinding *binding;   // null ends the table
    int index;                 // into the control vector
    float weight;
    float value;               // the binding's current 0..1
};

enum { CONTROL_MAP_ROWS = 12 };

enum MenuKeyIndex {
    MENU_KEY_UP, MENU_KEY_DOWN, MENU_KEY_LEFT, MENU_KEY_RIGHT, MENU_KEY_ENTER,
    MENU_KEY_KEYPAD_ENTER, MENU_KEY_ESC, MENU_KEY_PAUSE, MENU_KEY_CURSOR_LEFT,
    MENU_KEY_CURSOR_RIGHT, MENU_KEY_PAGE_UP, MENU_KEY_PAGE_DOWN,
    MENU_KEY_COUNT
};

struct MenuKeys {
    int code[MENU_KEY_COUNT];
};

extern ControlBinding control_bindings[CONTROL_BINDINGS];
extern const ControlBinding CONTROL_BINDING_DEFAULTS[CONTROL_BINDINGS];
extern const ControlMapRow control_map[CONTROL_MAP_ROWS + 1];
extern MenuKeys menu_keys;
extern ControlVector control_vector;   // rebuilt every step

// Binding capture (a menu starts one by setting these).
extern ControlBinding *capture_binding;
extern const char **capture_axis_names;   // null-terminated
extern VeklAxis **capture_axes;           // one per name, null when not opened

// Key codes and axes of the table's bindings, the other eight and the menu keys.
void controls_resolve(VeklDisplay *display, ControlMapRow *rows);
// Closes the axes of the six replay and rider bindings and of every row.
void controls_close_axes(ControlMapRow *rows);

// A raw axis reading mapped to 0..1 over lo..hi; equal limits give 0.
float controls_axis_value(int raw, float lo, float hi);
// Every row's binding with an open axis reads it, then the vector is summed.
void controls_read_axes(ControlMapRow *rows);
void controls_sum(const ControlMapRow *rows, ControlVector *vector);
// The first link of the chain: every row on this key follows it.
void controls_key_rows(ControlMapRow *rows, int code, int down);

// One input event through the whole chain.
void controls_handle_event(MainLoopState *state, ControlMapRow *rows, int code, int down);
// The axis capture after a step's events.
void controls_capture_axes(void);
void controls_capture_end(void);

// What the drive needs of a bike; the game's own calls the bike setters.
struct BikeDriveOps {
    void (*set_steer)(Bike *bike, float value);
    void (*set_front_brake)(Bike *bike, float value);
    void (*set_rear_brake)(Bike *bike, float value);
    void (*set_throttle)(Bike *bike, float value);
    void (*set_dab)(Bike *bike, float value);
    void (*set_back_up)(Bike *bike, float value);
    void (*set_lean)(Bike *bike, float value);
    float (*get_clutch)(const Bike *bike);
    void (*set_clutch)(Bike *bike, float value);
    void (*shift)(Bike *bike, int command);
};
extern const BikeDriveOps bike_drive_ops;

struct DriveChoices {
    int reverse_steering;   // "Reversed Steering" Yes
    int sticky_dab;         // "Sticky Sit/Dab" Yes
};

// The vector drives one bike.
void controls_drive_bike(const ControlVector *vector, Bike *bike, const DriveChoices *choices,
                         const BikeDriveOps *ops);
void controls_reset_sticky_dab(void);
