// test_window_env.h — the X server of the display tests.
//
// ./test starts one Xvfb for the run and names it in ZV_TEST_DISPLAY; only
// the display tests point SDL at it, everything else keeps the dummy driver.
// Display tests take turns on the server (a lock held until the test process
// ends): a window opening in another test would take the keyboard focus, and
// focus changes are part of what these tests check.

#pragma once

#include <fcntl.h>
#include <gtest/gtest.h>
#include <stdio.h>
#include <stdlib.h>
#include <sys/file.h>
#include <unistd.h>

inline void test_window_env_take_turn(const char *display)
{
    static int lock_fd = -1;
    if (lock_fd >= 0)
        return;
    char path[128];
    snprintf(path, sizeof(path), "/tmp/zv-test-display-%.40s.lock", display[0] == ':' ? display + 1 : display);
    lock_fd = open(path, O_CREAT | O_RDWR, 0666);
    if (lock_fd >= 0)
        flock(lock_fd, LOCK_EX);
}

inline bool test_window_env_ready()
{
    const char *display = getenv("ZV_TEST_DISPLAY");
    if (!display || !*display)
        return false;
    test_window_env_take_turn(display);
    setenv("DISPLAY", display, 1);
    setenv("SDL_VIDEODRIVER", "x11", 1);
    return true;
}

#define REQUIRE_TEST_DISPLAY()                                              \
    do {                                                                    \
        if (!test_window_env_ready())                                       \
            GTEST_SKIP() << "no test X server (./test starts one)";         \
    } while (0)
