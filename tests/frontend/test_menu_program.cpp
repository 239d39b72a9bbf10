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

#include <math.h>

#include <algorithm>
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
    // windowed: the window is xres x yres (640 x 480 by default) whatever the screen
    void start(bool windowed = false)
    {
        home = root.file("home");
        log = root.file("log.txt");
        mkdir(home.c_str(), 0755);
        if (windowed || sanitized()) {   // a small window: the sanitized program draws slowly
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
        if (!x)
            x = open_test_display();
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

namespace {

struct Pixel {
    int r, g, b;
};

// The window's picture as the X server shows it.
struct Shot {
    int width = 0, height = 0;
    std::vector<Pixel> pixels;
    Pixel at(int x, int y) const { return pixels[(size_t)y * width + x]; }
};

Shot take_shot(Display *x, Window window)
{
    Shot shot;
    XWindowAttributes a;
    if (!XGetWindowAttributes(x, window, &a))
        return shot;
    XImage *image = XGetImage(x, window, 0, 0, a.width, a.height, AllPlanes, ZPixmap);
    if (!image)
        return shot;
    shot.width = a.width;
    shot.height = a.height;
    for (int y = 0; y < a.height; y++)
        for (int i = 0; i < a.width; i++) {
            unsigned long p = XGetPixel(image, i, y);
            shot.pixels.push_back({(int)(p >> 16 & 0xff), (int)(p >> 8 & 0xff), (int)(p & 0xff)});
        }
    XDestroyImage(image);
    return shot;
}

// A menu layout frame fitted into the window: one unit is height/units of a
// 4:3 area centred in the window; the origin (x0, y0) in units from its
// top-left corner, y upward. Returns the pixel box of a row at (x, y) of
// the frame, width w: the row's text line, as the hit rectangles hold it.
struct Frame {
    double p, ox, oy;
    Frame(int width, int height, double units, double x0, double y0)
    {
        double aspect = (double)width / height;
        if (aspect > 4.0 / 3.0) {
            p = height / units;
            ox = x0 + (aspect - 4.0 / 3.0) * units / 2;
            oy = y0;
        } else {
            p = 0.75 * width / units;
            ox = x0;
            oy = y0 - (1 - 0.75 * aspect) * (4.0 / 3.0 * units) / (2 * aspect);
        }
    }
    int px(double x) const { return (int)((ox + x) * p); }
    int py(double y) const { return (int)(-(oy + y) * p); }   // window rows, downward
};

// An alpha-blended colour c at alpha a over the pixel value under.
double over(double c, double a, double under)
{
    return c * 255 * a + (1 - a) * under;
}

}  // namespace

// The real program's own start-up leaves face culling on; the menus' boxes
// must show under it. Read back from the window: the title under the
// backdrop, the selected button's light box with black text, an unselected
// button's grey box, and the chat line's light box, black text and cursor.
TEST_F(MenuProgram, BoxesShowInTheGamesOwnFrames)
{
    REQUIRE_TEST_DISPLAY();
    start(true);
    ASSERT_TRUE(wait_log("First frame drawn", 30)) << read_text(log);
    connect();
    // The pointer far from the window, so that hovering selects nothing.
    XWarpPointer(x, None, DefaultRootWindow(x), 0, 0, 0, 0, 4000, 4000);
    XFlush(x);
    usleep(sanitized() ? 3000000 : 600000);
    Shot menu = take_shot(x, window);
    ASSERT_GT(menu.width, 0);
    key(XK_Escape);   // the title alone
    usleep(sanitized() ? 1500000 : 300000);
    Shot title = take_shot(x, window);
    ASSERT_EQ(title.width, menu.width);
    const int W = menu.width, H = menu.height;

    // The backdrop, (0.2, 0.2, 0.2) at alpha 0.5, over the title picture in
    // the middle of the window and over the cleared rim at its right edge.
    for (auto spot : {std::make_pair(W / 2, H / 2), std::make_pair(W - 3, H / 3)}) {
        Pixel t = title.at(spot.first, spot.second), m = menu.at(spot.first, spot.second);
        EXPECT_NEAR(m.r, over(0.2, 0.5, t.r), 4) << spot.first << "," << spot.second;
        EXPECT_NEAR(m.g, over(0.2, 0.5, t.g), 4);
        EXPECT_NEAR(m.b, over(0.2, 0.5, t.b), 4);
    }
    // The main menu's buttons: 15 units wide, from (0, -4.5) down 1.375 apart.
    Frame main(W, H, 32, 0, -4.5);
    auto row_y = [&](int k) { return (main.py(-1.375 * k) + main.py(1 - 1.375 * k)) / 2; };
    int right = main.px(15) - 4;   // clear of the labels
    Pixel under = title.at(right, row_y(0)), selected = menu.at(right, row_y(0));
    double behind = over(0.2, 0.5, under.r);
    EXPECT_NEAR(selected.r, over(0.9, 0.8, behind), 5);
    Pixel under1 = title.at(right, row_y(1)), plain = menu.at(right, row_y(1));
    EXPECT_NEAR(plain.r, over(0.5, 0.25, over(0.2, 0.5, under1.r)), 5);
    int darkest = 255;   // "New Race" in black on the light box
    for (int y = main.py(1); y < main.py(0); y++)
        for (int i = main.px(0); i < main.px(5); i++) {
            Pixel p = menu.at(i, y);
            darkest = std::min(darkest, std::max(p.r, std::max(p.g, p.b)));
        }
    EXPECT_LT(darkest, 40);

    // The chat line: typed characters on the field's light box, then the
    // grey cursor block after them.
    key(XK_t);
    key(XK_W);
    key(XK_W);
    usleep(sanitized() ? 1500000 : 300000);
    Shot chat = take_shot(x, window);
    ASSERT_EQ(chat.width, W);
    // Layout height 53 from (0.67, -1): the ring's 50 lines, then the field
    // 0.375 + 1 lower, back at x = 0; its box starts at 0.67 + 0.125.
    Frame f(W, H, 53, 0.67, -1);
    double field_y = -49 - 0.375 - 1;
    int mid = (f.py(field_y) + f.py(field_y + 1)) / 2;
    Pixel box = chat.at(f.px(-0.67 + 60), mid);
    Pixel under_box = title.at(f.px(-0.67 + 60), mid);
    EXPECT_NEAR(box.r, over(0.9, 0.8, over(0, 0.75, under_box.r)), 5);
    int dark = 0, grey = 0;   // the small font blurs: its black shows as darker box
    for (int i = f.px(-0.67 + 0.795); i < f.px(-0.67 + 8); i++) {
        Pixel p = chat.at(i, mid);
        dark += p.r < box.r - 50 && p.g < box.g - 50 && p.b < box.b - 50;
        grey += abs(p.r - 128) < 4 && abs(p.g - 128) < 4 && abs(p.b - 128) < 4;
    }
    EXPECT_GT(dark, 2) << "the typed characters";
    EXPECT_GT(grey, 2) << "the cursor block";
    key(XK_Escape);
    ASSERT_EQ(kill(child, SIGTERM), 0);
    EXPECT_EQ(wait_exit(30), 0) << read_text(log);
}
