// vekl_window.cpp — the game's window: opening, closing, modes and its events.
//
// One SDL window per display record. Window events are handled on the main
// thread inside the message pump: SDL needs its video on the thread that
// started it, so the "threaded" option is read and logged but has no thread.
// We keep the suspended and minimised flags ourselves, fed by the events, so
// that frame begin can refuse frames without asking the window system.
// A fullscreen window that loses the focus gives the desktop its own mode
// back and minimises; on the way back it goes fullscreen again. The desktop
// mode is also given back when the window closes, and at exit when something
// ends the process with a window still open.

#include <X11/Xlib.h>
#include <stdlib.h>
#include <string.h>
#include <unistd.h>

#include "platform/vekl_display_impl.h"

enum {
    MAX_OPEN_DISPLAYS = 8,
    VIDEO_INIT_TRIES = 10,
};

static int video_users;
static int options_read;
static int option_threaded;
static int exit_guard_set;
static VeklDisplay *open_displays[MAX_OPEN_DISPLAYS];

// ---- SDL's video part

// The window went away under us: the X server closed our connection (the
// window was killed, or the server ended). Nothing can be drawn or closed.
static int vekl_x_connection_lost(Display *x)
{
    (void)x;
    vekl_log("Unexpected destroy message!\n");
    _exit(1);
}

static void vekl_video_hints(void)
{
    SDL_SetHint(SDL_HINT_NO_SIGNAL_HANDLERS, "1");
    SDL_SetHint(SDL_HINT_VIDEO_MINIMIZE_ON_FOCUS_LOSS, "0");
    SDL_SetHint(SDL_HINT_QUIT_ON_LAST_WINDOW_CLOSE, "0");
    SDL_SetHint(SDL_HINT_JOYSTICK_ALLOW_BACKGROUND_EVENTS, "1");
    SDL_SetHint(SDL_HINT_VIDEO_ALLOW_SCREENSAVER, "0");
    // SDL reads the X11 class name from its environment when video starts.
    setenv("SDL_VIDEO_X11_WMCLASS", "GameWindowClass", 1);
}

int vekl_video_acquire(void)
{
    if (video_users == 0) {
        vekl_video_hints();
        // An X server may refuse a connection now and then (Xvfb does, a few
        // in a hundred when connections come quickly): try again.
        int tries = 0;
        while (SDL_InitSubSystem(SDL_INIT_VIDEO | SDL_INIT_JOYSTICK) != 0) {
            if (++tries == VIDEO_INIT_TRIES) {
                vekl_log("SDL video: %s\n", SDL_GetError());
                return 0;
            }
            SDL_Delay(50);
        }
        // Joysticks are read by polling their state; their events would only
        // crowd the queue that carries the keys.
        SDL_JoystickEventState(SDL_IGNORE);
        const char *driver = SDL_GetCurrentVideoDriver();
        if (driver && strcmp(driver, "x11") == 0)
            XSetIOErrorHandler(vekl_x_connection_lost);
    }
    video_users++;
    return 1;
}

void vekl_video_release(void)
{
    if (video_users <= 0)
        return;
    if (--video_users == 0)
        SDL_QuitSubSystem(SDL_INIT_VIDEO | SDL_INIT_JOYSTICK);
}

// ---- the record

VeklDisplay *vekl_display_alloc(void)
{
    VeklDisplay *display = (VeklDisplay *)calloc(1, sizeof(VeklDisplay));
    if (!display)
        return nullptr;
    display->display_lock = vekl_mutex_create();
    display->event_lock = vekl_mutex_create();
    if (!display->display_lock || !display->event_lock) {
        vekl_display_free(display);
        return nullptr;
    }
    return display;
}

void vekl_display_free(VeklDisplay *display)
{
    if (!display)
        return;
    vekl_devices_close_all(display);
    free(display->axis_names);
    if (display->display_lock)
        vekl_mutex_destroy(display->display_lock);
    if (display->event_lock)
        vekl_mutex_destroy(display->event_lock);
    free(display->title);
    free(display);
}

static void vekl_display_lock(VeklDisplay *display)
{
    if (!display->in_frame)
        vekl_mutex_lock(display->display_lock);
}

static void vekl_display_unlock(VeklDisplay *display)
{
    if (!display->in_frame)
        vekl_mutex_unlock(display->display_lock);
}

static void vekl_display_register(VeklDisplay *display)
{
    for (int i = 0; i < MAX_OPEN_DISPLAYS; i++)
        if (!open_displays[i]) {
            open_displays[i] = display;
            return;
        }
}

static void vekl_display_unregister(VeklDisplay *display)
{
    for (int i = 0; i < MAX_OPEN_DISPLAYS; i++)
        if (open_displays[i] == display)
            open_displays[i] = nullptr;
}

static VeklDisplay *vekl_display_of_window(uint32_t window_id)
{
    for (int i = 0; i < MAX_OPEN_DISPLAYS; i++)
        if (open_displays[i] && open_displays[i]->window_id == window_id)
            return open_displays[i];
    return nullptr;
}

// Whatever ends the process, the desktop keeps its own mode.
static void vekl_restore_desktop_at_exit(void)
{
    for (int i = 0; i < MAX_OPEN_DISPLAYS; i++)
        if (open_displays[i] && open_displays[i]->window &&
            (open_displays[i]->flags & VEKL_DISPLAY_FULLSCREEN))
            SDL_SetWindowFullscreen(open_displays[i]->window, 0);
}

// ---- options

static void vekl_window_read_options(void)
{
    if (options_read)
        return;
    options_read = 1;
    vekl_option_bool("fullscreen", 0);
    option_threaded = vekl_option_bool("threaded", 0);
    vekl_log("Options:\n");
    vekl_log("%10s [%s]\n", "threaded:", option_threaded ? "on" : "off");
    if (option_threaded)
        vekl_log("Window events are handled on the main thread all the same\n");
}

// ---- display modes

static void vekl_desktop_size(int *width, int *height)
{
    SDL_DisplayMode mode;
    if (SDL_GetDesktopDisplayMode(0, &mode) == 0) {
        *width = mode.w;
        *height = mode.h;
    } else {
        *width = 640;
        *height = 480;
    }
}

// Switches the display for a fullscreen window of width x height; 0 x 0
// gives the desktop mode. Returns 1 when SDL accepted it.
static int vekl_set_fullscreen_mode(VeklDisplay *display, int width, int height)
{
    int desktop_width, desktop_height;
    vekl_desktop_size(&desktop_width, &desktop_height);
    if (width > 0 && height > 0) {
        vekl_mode_choose(vekl_display_modes(), width, height, desktop_width, desktop_height,
                         &display->mode_width, &display->mode_height);
    } else {
        display->mode_width = desktop_width;
        display->mode_height = desktop_height;
    }
    if (display->mode_width == desktop_width && display->mode_height == desktop_height)
        return SDL_SetWindowFullscreen(display->window, SDL_WINDOW_FULLSCREEN_DESKTOP) == 0;
    SDL_DisplayMode mode;
    if (SDL_GetDesktopDisplayMode(0, &mode) != 0)
        SDL_zero(mode);
    mode.w = display->mode_width;
    mode.h = display->mode_height;
    mode.refresh_rate = 0;
    if (SDL_SetWindowDisplayMode(display->window, &mode) != 0)
        return 0;
    return SDL_SetWindowFullscreen(display->window, SDL_WINDOW_FULLSCREEN) == 0;
}

static void vekl_go_fullscreen(VeklDisplay *display, int width, int height)
{
    display->flags &= ~VEKL_DISPLAY_FULLSCREEN;
    if (!vekl_set_fullscreen_mode(display, width, height))
        vekl_log("Can't switch to %dx%d: %s\n", display->mode_width, display->mode_height,
                 SDL_GetError());
    display->flags |= VEKL_DISPLAY_FULLSCREEN;
}

static void vekl_go_windowed(VeklDisplay *display, int width, int height)
{
    display->flags &= ~VEKL_DISPLAY_FULLSCREEN;
    SDL_SetWindowFullscreen(display->window, 0);
    if (width <= 0 || height <= 0)
        vekl_desktop_size(&width, &height);
    SDL_SetWindowBordered(display->window, SDL_TRUE);
    SDL_SetWindowSize(display->window, width, height);
    SDL_ShowWindow(display->window);
}

static void vekl_window_do_mode_request(VeklDisplay *display)
{
    int request = display->mode_request;
    display->mode_request = 0;
    if (request == 1)
        vekl_go_fullscreen(display, display->request_width, display->request_height);
    else if (request == 2)
        vekl_go_windowed(display, display->request_width, display->request_height);
    vekl_display_lock(display);
    display->suspended = 0;
    vekl_display_unlock(display);
}

int vekl_window_set_mode(VeklDisplay *display, int width, int height, int flags)
{
    vekl_display_lock(display);
    display->suspended = 1;
    vekl_display_unlock(display);
    display->mode_request = (flags & VEKL_OPEN_FULLSCREEN) ? 1 : 2;
    display->request_width = width;
    display->request_height = height;
    return 1;
}

// ---- window events

static void vekl_window_focus_changed(VeklDisplay *display, int gained)
{
    if (!(display->flags & VEKL_DISPLAY_FULLSCREEN))
        return;
    vekl_display_lock(display);
    display->suspended = 1;
    vekl_display_unlock(display);
    if (gained) {
        display->minimised = 0;
        SDL_RestoreWindow(display->window);
        vekl_go_fullscreen(display, display->mode_width, display->mode_height);
    } else {
        // Leaving fullscreen gives the desktop its mode back; the flag stays
        // so that the focus coming back restores the game's mode.
        SDL_SetWindowFullscreen(display->window, 0);
        display->minimised = 1;
        SDL_MinimizeWindow(display->window);
    }
    vekl_display_lock(display);
    display->suspended = 0;
    vekl_display_unlock(display);
}

static void vekl_window_resized(VeklDisplay *display)
{
    if (display->gl) {
        int width, height;
        SDL_GL_GetDrawableSize(display->window, &width, &height);
        vekl_display_lock(display);
        display->client_width = width;
        display->client_height = height;
        vekl_display_unlock(display);
    }
    vekl_log("WM_SIZE message %dx%d\n", display->client_width, display->client_height);
}

void vekl_window_apply_event(VeklDisplay *display, const SDL_Event *event)
{
    if (display->closing)
        return;
    switch (event->type) {
    case SDL_WINDOWEVENT:
        switch (event->window.event) {
        case SDL_WINDOWEVENT_SIZE_CHANGED:
            vekl_window_resized(display);
            break;
        case SDL_WINDOWEVENT_FOCUS_GAINED:
            vekl_window_focus_changed(display, 1);
            break;
        case SDL_WINDOWEVENT_FOCUS_LOST:
            vekl_window_focus_changed(display, 0);
            break;
        case SDL_WINDOWEVENT_MINIMIZED:
        case SDL_WINDOWEVENT_HIDDEN:
            display->minimised = 1;
            break;
        case SDL_WINDOWEVENT_RESTORED:
        case SDL_WINDOWEVENT_MAXIMIZED:
        case SDL_WINDOWEVENT_SHOWN:
            display->minimised = 0;
            break;
        }
        break;
    case SDL_MOUSEMOTION:
        display->mouse_dx += event->motion.xrel;
        display->mouse_dy += event->motion.yrel;
        break;
    case SDL_MOUSEWHEEL: {
        int notches = event->wheel.y;
        if (event->wheel.direction == SDL_MOUSEWHEEL_FLIPPED)
            notches = -notches;
        display->mouse_wheel += notches * 120;   // the classic wheel step
        break;
    }
    }
}

static uint32_t vekl_event_window_id(const SDL_Event *event)
{
    switch (event->type) {
    case SDL_WINDOWEVENT: return event->window.windowID;
    case SDL_KEYDOWN:
    case SDL_KEYUP: return event->key.windowID;
    case SDL_TEXTINPUT: return event->text.windowID;
    case SDL_MOUSEMOTION: return event->motion.windowID;
    case SDL_MOUSEBUTTONDOWN:
    case SDL_MOUSEBUTTONUP: return event->button.windowID;
    case SDL_MOUSEWHEEL: return event->wheel.windowID;
    }
    return 0;
}

// The display an event belongs to; events without a window (or for a window
// that lost track of the keyboard focus) go to the display being pumped.
static VeklDisplay *vekl_event_display(VeklDisplay *pumped, const SDL_Event *event)
{
    uint32_t id = vekl_event_window_id(event);
    VeklDisplay *owner = id ? vekl_display_of_window(id) : nullptr;
    return owner ? owner : pumped;
}

// Takes SDL events while the queue has room for all that each one gives; the
// rest wait in SDL's queue, so a key release is never lost to a full queue.
void vekl_pump_messages(VeklDisplay *display)
{
    if (!display || !display->window)
        return;
    SDL_PumpEvents();
    SDL_Event event;
    VeklEvent out[VEKL_EVENTS_PER_SDL_EVENT];
    while (SDL_PeepEvents(&event, 1, SDL_PEEKEVENT, SDL_FIRSTEVENT, SDL_LASTEVENT) == 1) {
        VeklDisplay *owner = vekl_event_display(display, &event);
        int n = vekl_translate_sdl_event(owner, &event, out);
        if (n > vekl_event_room(owner))
            break;
        SDL_PeepEvents(&event, 1, SDL_GETEVENT, SDL_FIRSTEVENT, SDL_LASTEVENT);
        vekl_window_apply_event(owner, &event);
        for (int i = 0; i < n; i++)
            vekl_post_event(owner, out[i].code, out[i].down, out[i].sec, out[i].usec);
    }
    if (display->mode_request)
        vekl_window_do_mode_request(display);
}

// ---- opening and closing

static int vekl_window_create(VeklDisplay *display, int width, int height)
{
    int fullscreen = (display->flags & VEKL_DISPLAY_FULLSCREEN) != 0;
    display->flags &= ~VEKL_DISPLAY_FULLSCREEN;
    if (width <= 0 || height <= 0) {
        vekl_desktop_size(&width, &height);
        display->client_width = width;
        display->client_height = height;
    }
    uint32_t style = SDL_WINDOW_OPENGL | SDL_WINDOW_HIDDEN;
    style |= fullscreen ? SDL_WINDOW_BORDERLESS : SDL_WINDOW_RESIZABLE;
    vekl_log("Creating window\n");
    display->window = SDL_CreateWindow(display->title, SDL_WINDOWPOS_UNDEFINED,
                                       SDL_WINDOWPOS_UNDEFINED, width, height, style);
    if (!display->window) {
        vekl_error("Can't create window!\n");
        vekl_log("SDL: %s\n", SDL_GetError());
        return 0;
    }
    display->window_id = SDL_GetWindowID(display->window);
    display->cursor = SDL_CreateSystemCursor(SDL_SYSTEM_CURSOR_CROSSHAIR);
    if (display->cursor)
        SDL_SetCursor(display->cursor);
    if (fullscreen) {
        vekl_go_fullscreen(display, width, height);
        SDL_ShowWindow(display->window);
    } else {
        SDL_ShowWindow(display->window);
    }
    SDL_RaiseWindow(display->window);
    return 1;
}

static void vekl_window_add_devices(VeklDisplay *display)
{
    vekl_dinput_roll_call(display);
    vekl_cursor_device_register(display);
    vekl_alias("cursor-left", "Mouse Left");
    vekl_alias("cursor-middle", "Mouse Middle");
    vekl_alias("cursor-right", "Mouse Right");
}

VeklDisplay *vekl_window_open(const char *title, int width, int height, int flags)
{
    if (!vekl_video_acquire())
        return nullptr;
    vekl_display_modes_hand_over();
    VeklDisplay *display = vekl_display_alloc();
    const char *text = title ? title : "";
    char *title_copy = (char *)malloc(strlen(text) + 1);
    if (!display || !title_copy) {
        vekl_error("Out of memory\n");
        free(title_copy);
        vekl_display_free(display);
        vekl_video_release();
        return nullptr;
    }
    vekl_display_modes();
    vekl_window_read_options();
    strcpy(title_copy, text);
    display->title = title_copy;
    display->client_width = width;
    display->client_height = height;
    display->colour_bits = flags & 0xFF;
    display->flags = VEKL_DISPLAY_OPENGL;
    if (flags & VEKL_OPEN_FULLSCREEN)
        display->flags |= VEKL_DISPLAY_FULLSCREEN;
    if (!vekl_window_create(display, width, height)) {
        vekl_display_free(display);
        vekl_video_release();
        return nullptr;
    }
    vekl_display_register(display);
    if (!exit_guard_set) {
        exit_guard_set = 1;
        atexit(vekl_restore_desktop_at_exit);
    }
    SDL_StartTextInput();
    vekl_window_add_devices(display);
    return display;
}

void vekl_window_close(VeklDisplay *display)
{
    if (!display)
        return;
    display->closing = 1;
    vekl_log("Closing input devices\n");
    vekl_devices_close_all(display);
    vekl_log("Destroying window\n");
    if (display->flags & VEKL_DISPLAY_FULLSCREEN)
        SDL_SetWindowFullscreen(display->window, 0);
    vekl_display_unregister(display);
    SDL_DestroyWindow(display->window);
    display->window = nullptr;
    if (display->cursor)
        SDL_FreeCursor(display->cursor);
    vekl_log("Window shutdown complete\n");
    vekl_display_free(display);
    vekl_video_release();
}
