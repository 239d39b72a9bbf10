// The game as a player starts it, with every part wired in: a race from the
// command line drawn with its riders and the HUD, the editor enabled, and a
// race on the test server over the loopback interface. The program runs as a
// child process under the test X server; its frames are read back from the
// window.

#include <errno.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <functional>
#include <string>
#include <vector>

#include "tests/platform/test_window_env.h"
#include "tests/support/test_files.h"

// Last: X11's macros would break the headers above.
#include "tests/support/child_process.h"
#include "tests/support/game_window.h"


static std::string bin_dir()
{
    const char *dir = getenv("ZV_BIN_DIR");
    return dir && *dir ? dir : ZV_BIN_DIR_BUILT;
}

// The exit code of a child, or -1 when it did not end in time.
static void stop_child(pid_t *child)
{
    if (*child > 0) {
        kill(*child, SIGKILL);
        waitpid(*child, nullptr, 0);
        *child = -1;
    }
}

// One frame of the game's window as RGB rows from the top.
struct Frame {
    int width = 0, height = 0;
    std::vector<unsigned char> rgb;
    // Share of the pixels in the window fractions x0..x1, y0..y1 that pass.
    double share(double x0, double y0, double x1, double y1,
                 const std::function<bool(int, int, int)> &pass) const
    {
        long hits = 0, all = 0;
        for (int y = (int)(y0 * height); y < (int)(y1 * height); y++)
            for (int x = (int)(x0 * width); x < (int)(x1 * width); x++) {
                const unsigned char *p = &rgb[3 * ((size_t)y * width + x)];
                hits += pass(p[0], p[1], p[2]);
                all++;
            }
        return all ? (double)hits / all : 0;
    }
};


static bool grab_frame(Frame *frame)
{
    Display *x = open_test_display();
    if (!x)
        return false;
    Window window = find_game_window(x, DefaultRootWindow(x));
    XWindowAttributes a;
    XImage *image = nullptr;
    if (window && XGetWindowAttributes(x, window, &a))
        image = XGetImage(x, window, 0, 0, a.width, a.height, AllPlanes, ZPixmap);
    if (image) {
        frame->width = a.width;
        frame->height = a.height;
        frame->rgb.resize((size_t)a.width * a.height * 3);
        for (int y = 0; y < a.height; y++)
            for (int px = 0; px < a.width; px++) {
                unsigned long v = XGetPixel(image, px, y);
                unsigned char *p = &frame->rgb[3 * ((size_t)y * a.width + px)];
                p[0] = (unsigned char)((v & image->red_mask) >> __builtin_ctzl(image->red_mask));
                p[1] = (unsigned char)((v & image->green_mask) >> __builtin_ctzl(image->green_mask));
                p[2] = (unsigned char)((v & image->blue_mask) >> __builtin_ctzl(image->blue_mask));
            }
        XDestroyImage(image);
    }
    XCloseDisplay(x);
    return image != nullptr;
}

struct WiredGame : ::testing::Test {
    TempDir root;
    std::string home, log, errors;
    pid_t child = -1;
    pid_t server = -1;

    void SetUp() override
    {
        ASSERT_FALSE(root.path.empty());
        home = root.file("home");
        log = root.file("log.txt");
        errors = root.file("stderr.txt");
        mkdir(home.c_str(), 0755);
        mkdir((home + "/Zelvo").c_str(), 0755);
        // A small window reads back quickly.
        write_file(home + "/Zelvo/config", "video_mode=Windowed\nxres=640\nyres=480\n");
    }
    void TearDown() override
    {
        stop_child(&child);
        stop_child(&server);
    }
    void start(const std::vector<std::string> &args)
    {
        std::string program = bin_dir() + "/zelvo";
        child = fork();
        ASSERT_GE(child, 0);
        if (child == 0) {
            setenv("ZV_HOME", bin_dir().c_str(), 1);
            setenv("XDG_DATA_HOME", home.c_str(), 1);
            setenv("HOME", home.c_str(), 1);
            setenv("VEKL_LOGFILE", log.c_str(), 1);
            setenv("SDL_AUDIODRIVER", "dummy", 1);
            setenv("ALSOFT_DRIVERS", "null", 1);
            setenv("VEKL_OPTIONS", "[msgbox:no]", 1);
            unsetenv("ZELVO_PASSWORD");
            const char *asan = getenv("ASAN_OPTIONS");
            // That full unwind deadlocks inside llvmpipe's code generator (its
            // allocations unwind through the unwinder's own lock): draw with
            // softpipe, which generates no code, when running sanitized.
            if (asan)
                setenv("GALLIUM_DRIVER", "softpipe", 1);
            std::string options = std::string(asan ? asan : "") + ":fast_unwind_on_malloc=0";
            setenv("ASAN_OPTIONS", options.c_str(), 1);
            FILE *err = freopen(errors.c_str(), "wb", stderr);
            (void)err;
            std::vector<char *> argv = {(char *)program.c_str()};
            for (const std::string &a : args)
                argv.push_back((char *)a.c_str());
            argv.push_back(nullptr);
            execv(program.c_str(), argv.data());
            fprintf(stderr, "can't start %s: %s\n", program.c_str(), strerror(errno));
            _exit(127);
        }
    }
    // The test server on a free port of the loopback with two robots and the
    // password "hush-0451"; the port, or -1.
    int start_testserver(const std::string &server_log)
    {
        int fds[2];
        if (pipe(fds) != 0)
            return -1;
        server = fork();
        if (server < 0)
            return -1;
        if (server == 0) {
            setenv("ZV_HOME", bin_dir().c_str(), 1);
            setenv("VEKL_LOGFILE", "", 1);
            dup2(fds[1], 1);
            close(fds[0]);
            std::string program = bin_dir() + "/zelvo-testserver";
            execl(program.c_str(), "zelvo-testserver", "--port", "0", "--track", "rabbithill",
                  "--riders", "2", "--password", "hush-0451", "--log", server_log.c_str(),
                  (char *)nullptr);
            _exit(127);
        }
        close(fds[1]);
        FILE *out = fdopen(fds[0], "r");
        int port = -1;
        if (!out || fscanf(out, "zelvo-testserver on 127.0.0.1:%d", &port) != 1)
            port = -1;
        if (out)
            fclose(out);
        return port;
    }
    // The game joined to the test server with the password from the command line.
    void start_online(const std::string &server_log)
    {
        int port = start_testserver(server_log);
        ASSERT_GT(port, 0);
        start({"--connect", "127.0.0.1:" + std::to_string(port), "--password", "hush-0451", "--nosound"});
    }
    // Keys on the game's window, each in a frame of its own.
    void keys(const std::vector<KeySym> &symbols)
    {
        Display *x = open_test_display();
        ASSERT_NE(x, nullptr);
        Window window = find_game_window(x, DefaultRootWindow(x));
        ASSERT_NE(window, 0u);
        for (KeySym k : symbols) {
            send_key(x, window, k, true);
            usleep(60000);
            send_key(x, window, k, false);
            usleep(getenv("ASAN_OPTIONS") ? 1500000 : 250000);
        }
        XCloseDisplay(x);
    }
    // Esc on the game's window: the main menu open at the start closes.
    void close_menu()
    {
        Display *x = open_test_display();
        ASSERT_NE(x, nullptr);
        Window window = find_game_window(x, DefaultRootWindow(x));
        ASSERT_NE(window, 0u);
        tap_key(x, window, XK_Escape);
        XCloseDisplay(x);
    }
    // SIGTERM, then the orderly shutdown with exit code 0.
    void quit()
    {
        ASSERT_EQ(kill(child, SIGTERM), 0);
        EXPECT_EQ(wait_child(&child, 30), 0) << read_text(log) << read_text(errors);
    }
    std::string text() { return read_text(log) + read_text(errors); }
};

static bool yellow(int r, int g, int b) { return r > 200 && g > 170 && b < 90; }
static bool white(int r, int g, int b) { return r > 235 && g > 235 && b > 235; }
static bool grass(int r, int g, int b) { return g > r + 25 && g > b + 25; }
static bool dirt(int r, int g, int b) { return r > g + 15 && g > b + 5 && r > 70; }
static bool bar_grey(int r, int g, int b)
{
    return r > 80 && r < 190 && abs(r - g) < 20 && abs(g - b) < 25;
}

// The race named on the command line: the world from the saddle of the rider on the grid,
// the pit board, the FPS line in the text font, the progress screens of the
// loading, and the robot line file written back at shutdown.
TEST_F(WiredGame, ACommandLineRaceIsDrawnWithItsRiderAndTheHud)
{
    REQUIRE_TEST_DISPLAY();
    start({"--track", "rabbithill", "--nosound", "--draw-fps", "1"});
    ASSERT_TRUE(wait_text(log, "First race step", 60)) << text();
    close_menu();      // the start-up opened the main menu over the race
    usleep(1500000);   // the FPS line needs a measured frame
    Frame frame;
    ASSERT_TRUE(grab_frame(&frame));
    quit();

    EXPECT_EQ(frame.width, 640);
    EXPECT_EQ(frame.height, 480);
    EXPECT_GT(frame.share(0, 0.5, 1, 1, grass), 0.2);           // the ground
    EXPECT_GT(frame.share(0.3, 0.5, 0.7, 1, dirt), 0.1);        // the course ahead
    EXPECT_GT(frame.share(0.4, 0.76, 0.8, 0.8, bar_grey), 0.1);   // the rider's bars, seen from the saddle
    EXPECT_GT(frame.share(0, 0.7, 0.3, 1, yellow), 0.2);        // the pit board
    EXPECT_GT(frame.share(0, 0, 0.15, 0.06, white), 0.015);     // "FPS - n"
    std::string t = text();
    for (const char *line : {"Loading track...", "Loading bikes...", "Deallocating track"})
        EXPECT_NE(t.find(line), std::string::npos) << line << "\n" << t;
    EXPECT_EQ(t.find("Can't read texture"), std::string::npos) << t;
    // Learning is on: the line file of the race's robot skill is kept.
    EXPECT_TRUE(std::filesystem::exists(home + "/Zelvo/rabbithill/lines_novice")) << t;
}

static int count_of(const std::string &text, const char *part)
{
    int n = 0;
    for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1))
        n++;
    return n;
}

// The robot of a command-line race leaves the grid and rides its lines: each
// line piece it takes on after the first is chosen as it reaches the end of
// the one before (--warp runs the race a hundred steps a frame).
TEST_F(WiredGame, TheRobotRacesAwayFromTheGrid)
{
    REQUIRE_TEST_DISPLAY();
    start({"--track", "rabbithill", "--nosound", "--warp", "--debug"});
    ASSERT_TRUE(wait_text(log, "First race step", 60)) << text();
    double end = seconds_now() + 90;
    while (count_of(read_text(log), "auto pilot: picking") < 4 && seconds_now() < end)
        usleep(50000);
    quit();
    EXPECT_GE(count_of(text(), "auto pilot: picking"), 4) << text();
}

// With --editor the track loads into the editor and is released from it at
// shutdown; the race runs as usual in the other views.
TEST_F(WiredGame, TheEditorTakesTheLoadedTrackAndLetsItGo)
{
    REQUIRE_TEST_DISPLAY();
    start({"--editor", "--track", "rabbithill", "--nosound"});
    ASSERT_TRUE(wait_text(log, "First race step", 60)) << text();
    usleep(300000);
    quit();
    EXPECT_NE(text().find("Finished deallocating track"), std::string::npos) << text();
}

// --connect: the game joins the test server on the loopback interface with the
// password from the command line, rides the server's race (its states reach
// the server) and says goodbye at shutdown.
TEST_F(WiredGame, ConnectsToTheTestServerAndRacesThere)
{
    REQUIRE_TEST_DISPLAY();
    std::string server_log = root.file("server.log");
    ASSERT_NO_FATAL_FAILURE(start_online(server_log));
    ASSERT_TRUE(wait_text(log, "First race step", 60)) << text() << read_text(server_log);
    // Rider states (type 11) from the game while the race runs.
    EXPECT_TRUE(wait_text(server_log, "in 11 ", 20)) << read_text(server_log);
    quit();
    EXPECT_TRUE(wait_text(server_log, "in 15 9\n", 5)) << read_text(server_log);
    kill(server, SIGTERM);
    EXPECT_EQ(wait_child(&server, 10), 0);

    std::string t = text();
    for (const char *line : {"Contacting server", "Sending client info", "Loading track...",
                             "Disconnecting"})
        EXPECT_NE(t.find(line), std::string::npos) << line << "\n" << t;
    EXPECT_EQ(t.find("hush-0451"), std::string::npos) << t;   // the password is never logged
}

// Online, the Multiplayer screen lists the riders of the server's race; and
// while Bike Setup is shown, "Number" edits send no rider information: the
// one update goes when the screen closes.
TEST_F(WiredGame, OnlineThePlayerTableShowsAndTheLookWaitsForBikeSetupToClose)
{
    REQUIRE_TEST_DISPLAY();
    std::string server_log = root.file("server.log");
    ASSERT_NO_FATAL_FAILURE(start_online(server_log));
    ASSERT_TRUE(wait_text(log, "First race step", 60)) << text() << read_text(server_log);
    ASSERT_TRUE(wait_text(server_log, "in 11 ", 20)) << read_text(server_log);
    keys({XK_Escape, XK_Down, XK_Down, XK_Down, XK_Down, XK_Return});   // Multiplayer
    usleep(500000);
    Frame frame;
    ASSERT_TRUE(grab_frame(&frame));
    ASSERT_EQ(frame.width, 640);
    // 15 pixels a unit; the table's header row (y -10 of the frame from
    // -1.125) at rows 151..165, then a row per rider; "Slot" from x 0.5 to 4
    // beyond the table's origin at 1.3333334. White text shows only there:
    // under the backdrop nothing else is that bright.
    auto white = [](int r, int g, int b) { return r > 230 && g > 230 && b > 230; };
    auto row = [&](int k) { return frame.share(1.8333334 / 42.666667, (151 + 15 * k) / 480.0,
                                               5.3333334 / 42.666667, (166 + 15 * k) / 480.0, white); };
    EXPECT_GT(row(0), 0.02) << "the headings";
    EXPECT_GT(row(1), 0.005) << "the first rider";
    EXPECT_EQ(row(8), 0) << "no ninth rider";

    keys({XK_Escape, XK_Escape, XK_Down, XK_Down, XK_Down, XK_Down, XK_Down, XK_Return});   // Bike Setup
    keys({XK_Down, XK_Down, XK_Down, XK_Down, XK_Down});   // "Number"
    usleep(1000000);
    int before = count_of(read_text(server_log), "in 17 ");
    keys({XK_1, XK_2, XK_3, XK_4});
    usleep(1500000);
    EXPECT_EQ(count_of(read_text(server_log), "in 17 "), before) << "sent while Bike Setup is shown";
    keys({XK_Escape});
    usleep(1500000);
    EXPECT_GT(count_of(read_text(server_log), "in 17 "), before);
    quit();
}
