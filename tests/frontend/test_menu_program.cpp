// The real program driven through its menus with key events sent to its
// window under the test X server: Esc, New Race (a setting changed), Start;
// then Esc, Quit and one more key. It must exit 0 with "@config" holding the
// changed setting.

#include <gtest/gtest.h>
#include <signal.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "tests/platform/test_window_env.h"
#include "tests/support/test_files.h"

// Last: X11's macros would break the headers above.
#include "tests/support/child_process.h"
#include "tests/support/game_window.h"



struct MenuProgram : ::testing::Test {
    TempDir root;
    std::string home, log;
    pid_t child = -1;
    Display *x = nullptr;
    Window window = 0;

    void TearDown() override
    {
        if (x)
            XCloseDisplay(x);
        if (child > 0) {
            kill(child, SIGKILL);
            waitpid(child, nullptr, 0);
        }
    }
    void start()
    {
        home = root.file("home");
        log = root.file("log.txt");
        mkdir(home.c_str(), 0755);
        if (sanitized()) {   // a small window: the sanitized program draws slowly
            mkdir((home + "/Zelvo").c_str(), 0755);
            write_file(home + "/Zelvo/config", "video_mode=Windowed\n");
        }
        const char *bin = getenv("ZV_BIN_DIR");
        std::string dir = bin && *bin ? bin : ZV_BIN_DIR_BUILT;
        std::string program = dir + "/zelvo";
        child = fork();
        ASSERT_GE(child, 0);
        if (child == 0) {
            setenv("ZV_HOME", dir.c_str(), 1);
            setenv("XDG_DATA_HOME", home.c_str(), 1);
            setenv("HOME", home.c_str(), 1);
            setenv("VEKL_LOGFILE", log.c_str(), 1);
            setenv("SDL_VIDEODRIVER", "x11", 1);
            setenv("SDL_AUDIODRIVER", "dummy", 1);
            setenv("ALSOFT_DRIVERS", "null", 1);
            setenv("VEKL_OPTIONS", "[msgbox:no]", 1);
            const char *asan = getenv("ASAN_OPTIONS");
            // The full unwind deadlocks inside llvmpipe's code generator: draw
            // with softpipe, which generates no code, when running sanitized.
            if (asan)
                setenv("GALLIUM_DRIVER", "softpipe", 1);
            std::string options = std::string(asan ? asan : "") + ":fast_unwind_on_malloc=0";
            setenv("ASAN_OPTIONS", options.c_str(), 1);
            FILE *err = freopen(root.file("stderr.txt").c_str(), "wb", stderr);
            (void)err;
            execl(program.c_str(), program.c_str(), (char *)nullptr);
            _exit(127);
        }
    }
    bool wait_log(const char *text, double seconds) { return wait_text(log, text, seconds); }
    // The exit code, or -1 when the program did not end in time.
    int wait_exit(double seconds) { return wait_child(&child, seconds); }
    void connect()
    {
        for (int i = 0; i < 20 && !x; i++)
            if (!(x = XOpenDisplay(getenv("ZV_TEST_DISPLAY"))))
                usleep(50000);
        ASSERT_NE(x, nullptr);
        window = find_game_window(x, DefaultRootWindow(x));
        ASSERT_NE(window, 0u);
    }
    // One press and release, then time for a few frames, so that every key
    // lands in a frame of its own.
    void key(KeySym symbol)
    {
        for (int down = 1; down >= 0; down--) {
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
            usleep(60000);
        }
        // A key after a screen change in the same frame is dropped: let the
        // frame end, which takes a good while in a sanitized build.
        usleep(sanitized() ? 1500000 : 200000);
    }
    static bool sanitized() { return getenv("ASAN_OPTIONS") != nullptr; }
};

TEST_F(MenuProgram, RaceFromTheMenusThenQuitWithAKey)
{
    REQUIRE_TEST_DISPLAY();
    start();
    ASSERT_TRUE(wait_log("First frame drawn", 30)) << read_text(log);
    connect();
    key(XK_Escape);   // the start-up opened the main menu: close it, open it again
    key(XK_Escape);
    key(XK_Return);   // New Race
    for (int i = 0; i < 6; i++)
        key(XK_Down);  // "Laps"
    key(XK_Right);     // 5 -> 6
    for (int i = 0; i < 5; i++)
        key(XK_Up);    // "Start"
    key(XK_Return);
    ASSERT_TRUE(wait_log("First race step", 60)) << read_text(log);
    key(XK_Escape);
    for (int i = 0; i < 8; i++)
        key(XK_Down);
    key(XK_Return);   // Quit: the screen asks for one more key
    usleep(300000);
    EXPECT_NE(waitpid(child, nullptr, WNOHANG), child);
    key(XK_q);
    EXPECT_EQ(wait_exit(30), 0) << read_text(log);
    std::string config = read_text(home + "/Zelvo/config");
    EXPECT_NE(config.find("laps=6.000000\n"), std::string::npos) << config;
}
