// vekl_display_impl.h — the display record as the platform library sees it.
//
// Only the platform's own files (and their tests) include this; everyone else
// holds a VeklDisplay through the opaque pointer of vekl_display.h.

#pragma once

#include <SDL.h>

#include "platform/vekl.h"
#include "platform/vekl_display.h"

// The most queue events one SDL event turns into (a text of 32 bytes).
enum { VEKL_EVENTS_PER_SDL_EVENT = 40 };

struct VeklGlContext {
    SDL_GLContext context;
};

struct VeklDisplay {
    SDL_Window *window;
    uint32_t window_id;
    SDL_Cursor *cursor;
    VeklFrame frame;
    int client_width, client_height;
    int colour_bits;
    int mode_width, mode_height;
    char *title;

    VeklMutex *display_lock;   // held from frame begin to frame end
    int in_frame;              // the main thread holds the display lock
    VeklDevice *devices;       // newest first
    const char **axis_names;   // null-terminated
    int axis_name_count;
    VeklMutex *event_lock;
    VeklEventQueue events;

    int suspended;
    int minimised;             // fed by window events, not read from SDL
    int closing;
    int flags;
    VeklGlContext *gl;

    // a mode change asked for by vekl_window_set_mode, done at the next pump
    int mode_request;          // 0 none, 1 fullscreen, 2 windowed
    int request_width, request_height;

    // pointer motion since the "Mouse" device last read it
    int mouse_dx, mouse_dy, mouse_wheel;
};

// Allocates a zeroed record with its two locks and no window (tests use it
// for the parts that need no window).
VeklDisplay *vekl_display_alloc(void);
void vekl_display_free(VeklDisplay *display);

// Starts and stops SDL's video and joystick parts (counted).
int vekl_video_acquire(void);
void vekl_video_release(void);
// Gives up the video reference kept since the modes were listed.
void vekl_display_modes_hand_over(void);

// The time stamp of an SDL event on the vekl_time clock.
void vekl_stamp_sdl_event(uint32_t sdl_ticks_ms, int *sec, int *usec);

// The queue events an SDL input event gives (keys, typed characters, mouse
// buttons, the close request); at most VEKL_EVENTS_PER_SDL_EVENT.
int vekl_translate_sdl_event(VeklDisplay *display, const SDL_Event *event, VeklEvent *out);
// Applies an SDL event's effect on the window state (size, focus,
// minimising, pointer motion).
void vekl_window_apply_event(VeklDisplay *display, const SDL_Event *event);

// Next code point of UTF-8 text, advancing *text; -1 for a bad sequence.
int vekl_utf8_next(const char **text);
