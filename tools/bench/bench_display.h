// bench_display.h — the X window the drawing benchmarks draw in.
//
// Opened once at 640 x 480 under DISPLAY, or ZV_TEST_DISPLAY when DISPLAY is
// unset (tools/with-xvfb); null without either, so the benchmark is skipped.

#pragma once

#include <stdlib.h>

#include "graphics/glext.h"
#include "graphics/view.h"
#include "platform/vekl_display.h"

inline VeklDisplay *bench_gl_display(const char *title)
{
    static VeklDisplay *display;
    static bool tried;
    if (tried)
        return display;
    tried = true;
    const char *test_display = getenv("ZV_TEST_DISPLAY");
    if (test_display && *test_display && !getenv("DISPLAY"))
        setenv("DISPLAY", test_display, 1);
    const char *x = getenv("DISPLAY");
    if (!x || !*x)
        return nullptr;
    setenv("SDL_VIDEODRIVER", "x11", 1);
    display = vekl_gl_open(title, 640, 480, 24, 8, 24, 0, 0);
    if (display) {
        vekl_gl_begin_frame(display);
        glext_init();
        view_window_width = 640;
        view_window_height = 480;
    }
    return display;
}
