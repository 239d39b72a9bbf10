// vekl_display.h — the game's window, its OpenGL context and its input.
//
// One VeklDisplay holds the window, the OpenGL context, the input devices and
// the queue of time-stamped input events. Every frame, event, axis, control
// name and audio call takes it; listing the display modes does not, because
// it runs before the window opens.
//
// Linux mapping: the window, the context and the input come from SDL2 over
// X11; window events are pumped on the main thread (SDL keeps its video
// there), keys carry PC set-1 scan codes so that key names in "@config" mean
// the same keys everywhere, and game controllers are SDL joysticks.

#pragma once

#include <stdint.h>

typedef struct VeklDisplay VeklDisplay;
typedef struct VeklDevice VeklDevice;
typedef struct VeklAxis VeklAxis;

enum {
    VEKL_OPEN_FULLSCREEN = 0x200,

    VEKL_DISPLAY_OPENGL = 2,
    VEKL_DISPLAY_THREADED = 4,
    VEKL_DISPLAY_FULLSCREEN = 8,
};

// Control codes.
enum {
    VEKL_KEY_BASE = 0x1000,         // + scan code, + 0x100 for extended keys
    VEKL_KEY_EXTENDED = 0x100,
    VEKL_KEY_LAST = 0x11FF,
    VEKL_MOUSE_LEFT = 0x2000,
    VEKL_MOUSE_MIDDLE = 0x2001,
    VEKL_MOUSE_RIGHT = 0x2002,
    VEKL_CLOSE = 0xDEAD,
};

struct VeklFrame {
    void *pixels;   // always null for OpenGL
    int width;
    int height;
    int pitch;
    int extra;
};

// One display mode; a list ends with {0, 0, 0}.
struct VeklMode {
    int width;
    int height;
    int bits;
};

// A mode as the display reports it, with its refresh rate for the log.
struct VeklModeInfo {
    int width;
    int height;
    int bits;
    int refresh;
};

// ---- window and display modes

// Width or height 0 means the desktop size. flags: low byte colour bits,
// VEKL_OPEN_FULLSCREEN. Null on failure (logged as "Error: ...").
VeklDisplay *vekl_window_open(const char *title, int width, int height, int flags);
// Also frees the record.
void vekl_window_close(VeklDisplay *display);
// Asks for fullscreen (flags with VEKL_OPEN_FULLSCREEN) or windowed at width x
// height; carried out at the next message pump. Returns 1.
int vekl_window_set_mode(VeklDisplay *display, int width, int height, int flags);
// The cached mode list, the desktop mode first, ended by {0, 0, 0}.
const VeklMode *vekl_display_modes(void);
// Handles every pending window event; called by the event readers and at
// frame end.
void vekl_pump_messages(VeklDisplay *display);

// The mode list made of the desktop mode (null when it cannot be read) and
// the listed modes: unknown depths and repeats are dropped. A new array the
// caller frees with free().
VeklMode *vekl_modes_build(const VeklModeInfo *desktop, const VeklModeInfo *listed, int count);
// Of the modes at least width x height, the one with the least excess (the
// first of a tie); none fits: the desktop size. Sets *out_width, *out_height.
void vekl_mode_choose(const VeklMode *modes, int width, int height, int desktop_width,
                      int desktop_height, int *out_width, int *out_height);

// ---- OpenGL context and frames

VeklDisplay *vekl_gl_open(const char *title, int width, int height, int flags, int alpha_bits,
                          int depth_bits, int stencil_bits, int accum_bits);
void vekl_gl_close(VeklDisplay *display);
// The frame to draw, with the display lock held until vekl_gl_end_frame; null
// when nothing can be drawn now (minimised, suspended, no context).
VeklFrame *vekl_gl_begin_frame(VeklDisplay *display);
// Non-zero when the buffers were swapped.
int vekl_gl_end_frame(VeklDisplay *display);
// An OpenGL entry point by name, or null.
void *vekl_gl_proc(const char *name);
// The red, green and blue sizes asked for a colour depth (32 is asked as 24).
void vekl_gl_colour_sizes(int colour_bits, int rgb[3]);

// ---- input events

struct VeklEvent {
    int code;
    int down;   // 1 pressed, 0 released
    int sec;    // on the vekl_time clock
    int usec;
};

enum { VEKL_EVENT_QUEUE_SIZE = 256 };

struct VeklEventQueue {
    int head;
    int count;
    struct {
        uint32_t code;   // bit 31 set for a release
        int sec;
        int usec;
    } slots[VEKL_EVENT_QUEUE_SIZE];
};

// Queues one event; returns 0 (event dropped) when the queue is full.
int vekl_event_push(VeklEventQueue *queue, int code, int down, int sec, int usec);
// Takes the oldest event; 0 when empty.
int vekl_event_pop(VeklEventQueue *queue, VeklEvent *event);
// 1 when the oldest event is stamped no later than (sec, usec).
int vekl_event_due(const VeklEventQueue *queue, int sec, int usec);

// Queues an event on the display under its event lock; 0 when dropped.
int vekl_post_event(VeklDisplay *display, int code, int down, int sec, int usec);
// Room left in the display's queue.
int vekl_event_room(VeklDisplay *display);
int vekl_next_event_until(VeklDisplay *display, int *code, int *down, int sec, int usec);
int vekl_next_event(VeklDisplay *display, int *code, int *down);

// ---- control names and aliases

int vekl_parse_control(VeklDisplay *display, int *code, const char *name);
// The name of a control code (interned), or null.
const char *vekl_control_name(VeklDisplay *display, int code);
int vekl_alias(const char *name, const char *target);
const char *vekl_alias_lookup(const char *name);

// The control code of an SDL scan code (0x1000 + set-1 code), or 0 for a key
// the game does not know.
int vekl_key_code_of_scancode(int sdl_scancode);
// The character a key press types that SDL's text input leaves out
// (Backspace, Tab, Enter, Esc, Delete, Ctrl+letter), or 0.
int vekl_key_control_char(int sdl_scancode, int sdl_keycode, int sdl_modifiers);
// The fixed key names, in their search order.
struct VeklKeyName {
    int scan_code;
    const char *name;
};
extern const VeklKeyName vekl_key_table[];
extern const int vekl_key_table_count;

// ---- input devices and axes

struct VeklDeviceOps {
    int (*enable_buttons)(VeklDevice *device);
    int (*open)(VeklDevice *device);
    void (*close)(VeklDevice *device);
    int (*read_axis)(VeklDevice *device, int index);
    void (*poll)(VeklDevice *device);
    void (*destroy)(VeklDevice *device);
};

struct VeklDevice {
    VeklDevice *next;
    VeklDisplay *display;
    char *name;               // without blanks and dots
    int id;                   // control-code base of its buttons
    int open_axes;
    int buttons_enabled;
    int button_count;
    int axis_count;
    const VeklDeviceOps *ops;
    void *data;               // the device kind's own state
};

VeklAxis *vekl_axis_open(VeklDisplay *display, const char *name);
int vekl_axis_read(VeklAxis *axis);
void vekl_axis_close(VeklAxis *axis);
// Null-terminated names of the absolute axes.
const char *const *vekl_axis_names(VeklDisplay *display);
// A free device id derived from the name, or 0.
int vekl_device_id(VeklDisplay *display, const char *name);
void vekl_device_add(VeklDisplay *display, VeklDevice *device);
VeklDevice *vekl_device_find(VeklDisplay *display, const char *name);
void vekl_devices_poll(VeklDevice *first);
void vekl_devices_close_all(VeklDisplay *display);
// The instance name without blanks and dots, made unique with "#2", "#3", ...
// A new string the caller frees.
char *vekl_device_unique_name(VeklDisplay *display, const char *instance_name);

// Adds the "cursor" device: the pointer's position in the window.
void vekl_cursor_device_register(VeklDisplay *display);
// Adds the "Mouse" device and one device per joystick with their aliases.
int vekl_dinput_roll_call(VeklDisplay *display);

// ---- process

// SIGINT and SIGTERM ask for the orderly shutdown; SIGPIPE is ignored.
void vekl_catch_quit_signals(void);
// 1 once SIGINT or SIGTERM arrived.
int vekl_quit_signalled(void);
