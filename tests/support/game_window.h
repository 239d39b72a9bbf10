// game_window.h — what the program tests do with the game's real window:
// find it on the test X server and send it keys.
//
// Include it after every other header: X11's macros break many of them.

#pragma once

#include <stdlib.h>
#include <string.h>
#include <unistd.h>

#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/keysym.h>

// A connection to the test X server, or null: Xvfb refuses one now and then,
// so it is tried for about a second.
inline Display *open_test_display()
{
    Display *x = nullptr;
    for (int i = 0; i < 20 && !x; i++)
        if (!(x = XOpenDisplay(getenv("ZV_TEST_DISPLAY"))))
            usleep(50000);
    return x;
}

// The window of class "GameWindowClass" at or below window, or 0.
inline Window find_game_window(Display *x, Window window)
{
    XClassHint hint;
    if (XGetClassHint(x, window, &hint)) {
        bool ours = hint.res_class && strcmp(hint.res_class, "GameWindowClass") == 0;
        XFree(hint.res_name);
        XFree(hint.res_class);
        if (ours)
            return window;
    }
    Window root, parent, *children = nullptr;
    unsigned count = 0;
    if (!XQueryTree(x, window, &root, &parent, &children, &count))
        return 0;
    Window found = 0;
    for (unsigned i = 0; i < count && !found; i++)
        found = find_game_window(x, children[i]);
    if (children)
        XFree(children);
    return found;
}

inline void send_key(Display *x, Window window, KeySym symbol, bool down)
{
    XKeyEvent event = {};
    event.type = down ? KeyPress : KeyRelease;
    event.display = x;
    event.window = window;
    event.root = DefaultRootWindow(x);
    event.keycode = XKeysymToKeycode(x, symbol);
    event.same_screen = True;
    event.time = CurrentTime;
    XSendEvent(x, window, True, down ? KeyPressMask : KeyReleaseMask, (XEvent *)&event);
    XFlush(x);
}

// One press and its release.
inline void tap_key(Display *x, Window window, KeySym symbol)
{
    send_key(x, window, symbol, true);
    send_key(x, window, symbol, false);
}
