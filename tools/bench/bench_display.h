// bench_display.h — the X window the drawing benchmarks draw in.
//
// Opened once at 640 x 480 under DISPLAY, or ZV_TEST_DISPLAY when DISPLAY is
// unset (tools/with-xvfb); null without either, so the benchmark is skipped.
// ZV_BENCH_WINDOW ("1024x768") asks for another size.

#pragma once

#include <stdio.h>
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
    int width = 640, height = 480;
    const char *size = getenv("ZV_BENCH_WINDOW");
    int w, h;
    if (size && sscanf(size, "%dx%d", &w, &h) == 2 && w >= 16 && h >= 16 && w <= 4096 &&
        h <= 4096) {
        width = w;
        height = h;
    }
    display = vekl_gl_open(title, width, height, 24, 8, 24, 0, 0);
    if (display) {
        vekl_gl_begin_frame(display);
        glext_init();
        view_window_width = width;
        view_window_height = height;
    }
    return display;
}
