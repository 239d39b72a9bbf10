// A hidden window with an OpenGL context for the display tests.
//
// The context is opened once per test process on the X server that ./test
// starts (ZV_TEST_DISPLAY), or on DISPLAY when run by hand, and the
// capability probe is run on it. Without either every test of a DisplayTest
// fixture is skipped.

#pragma once

#include <gtest/gtest.h>

#include "platform/vekl_display.h"

// The test context, or null when none can be had.
VeklDisplay *gl_test_context(void);

class DisplayTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        if (!gl_test_context())
            GTEST_SKIP() << "no X display for an OpenGL context";
    }
};

// Renders into an offscreen target of side x side RGBA pixels while it lives.
struct OffscreenTarget {
    unsigned int framebuffer = 0, colour = 0, depth = 0;
    int side;
    explicit OffscreenTarget(int side);
    ~OffscreenTarget();
    // The RGBA pixel at (x, y), y counted from the bottom.
    void pixel(int x, int y, unsigned char out[4]) const;
};
