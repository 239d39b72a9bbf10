// The program itself, started as a child process with a data folder and a
// home folder of the test's own making.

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

#include <string>
#include <vector>

#include "tests/platform/test_window_env.h"
#include "tests/support/test_files.h"

// Last: X11's macros would break the headers above.
#include "tests/support/child_process.h"
#include "tests/support/game_window.h"


struct ProgramFixture : ::testing::Test {
    TempDir root;
    std::string data, home, log, errors;
    pid_t child = -1;
    std::vector<std::string> args;

    void SetUp() override
    {
        ASSERT_FALSE(root.path.empty());
        data = root.file("data");
        home = root.file("home");
        log = root.file("log.txt");
        errors = root.file("stderr.txt");
        mkdir(data.c_str(), 0755);
        mkdir(home.c_str(), 0755);
    }
    void TearDown() override
    {
        if (child > 0) {
            kill(child, SIGKILL);
            waitpid(child, nullptr, 0);
        }
    }
    static std::string bin_dir()
    {
        const char *dir = getenv("ZV_BIN_DIR");
        return dir && *dir ? dir : ZV_BIN_DIR_BUILT;
    }
    void add_game_data()
    {
        std::string archive = bin_dir() + "/zzzz.saf";
        ASSERT_EQ(symlink(archive.c_str(), (data + "/zzzz.saf").c_str()), 0);
    }
    void add_track(const char *folder, const char *long_name)
    {
        std::string dir = data + "/" + folder;
        mkdir(dir.c_str(), 0755);
        write_file(dir + "/desc", std::string(long_name) + "\n");
        write_file(dir + "/terrain.hf", "7 8.0 0.0 60.0\n:");
    }
    void start(const char *video_driver)
    {
        std::string program = bin_dir() + "/zelvo";
        child = fork();
        ASSERT_GE(child, 0);
        if (child == 0) {
            setenv("ZV_HOME", data.c_str(), 1);
            setenv("XDG_DATA_HOME", home.c_str(), 1);
            setenv("HOME", home.c_str(), 1);
            setenv("VEKL_LOGFILE", log.c_str(), 1);
            setenv("SDL_VIDEODRIVER", video_driver, 1);
            setenv("SDL_AUDIODRIVER", "dummy", 1);
            setenv("ALSOFT_DRIVERS", "null", 1);
            setenv("VEKL_OPTIONS", "[msgbox:no]", 1);
            // Under AddressSanitizer: the X11 and Mesa leaks are suppressed by
            // library name, which only a full unwind of their frames can find.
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
            for (std::string &a : args)
                argv.push_back((char *)a.c_str());
            argv.push_back(nullptr);
            execv(program.c_str(), argv.data());
            fprintf(stderr, "can't start %s: %s\n", program.c_str(), strerror(errno));
            _exit(127);
        }
    }
    // The exit code, or -1 when the program did not end in time.
    int wait_exit(double seconds) { return wait_child(&child, seconds); }
    bool wait_log(const char *text, double seconds) { return wait_text(log, text, seconds); }
};

TEST_F(ProgramFixture, MissingGameDataExitsWithCodeOne)
{
    start("dummy");
    EXPECT_EQ(wait_exit(20), 1);
    EXPECT_NE(read_text(errors).find("Can't find game data"), std::string::npos)
        << read_text(errors);
}

TEST_F(ProgramFixture, NoTracksStopsBeforeAnyWindow)
{
    add_game_data();
    start("dummy");
    EXPECT_EQ(wait_exit(20), 1);
    EXPECT_NE(read_text(errors).find("No tracks found\n"), std::string::npos) << read_text(errors);
    EXPECT_EQ(read_text(log).find("Creating window"), std::string::npos);
}

// The dummy video driver has no OpenGL: the window cannot open.
TEST_F(ProgramFixture, AWindowThatCannotOpenExitsWithCodeOneAndSaysWhy)
{
    add_game_data();
    add_track("rabbithill", "Rabbit Hill");
    start("dummy");
    EXPECT_EQ(wait_exit(20), 1);
    std::string text = read_text(log);
    EXPECT_NE(text.find("Error: Can't create window!"), std::string::npos) << text;
}

TEST_F(ProgramFixture, RunsFramesAndShutsDownInOrderOnSigterm)
{
    REQUIRE_TEST_DISPLAY();
    add_game_data();
    add_track("rabbithill", "Rabbit Hill");
    start("x11");
    ASSERT_TRUE(wait_log("GL_EXTENSIONS: ", 30)) << read_text(log) << read_text(errors);
    // Long enough for a few frames of the title and menu even under the
    // sanitizers' software renderer on a busy machine.
    usleep(4000000);
    ASSERT_EQ(kill(child, SIGTERM), 0);
    EXPECT_EQ(wait_exit(20), 0) << read_text(log);

    std::string text = read_text(log);
    EXPECT_EQ(text.find("GL_VERSION: 4.5 (Core"), std::string::npos);
    const char *order[] = {"Creating window", "Creating OpenGL context", "GL_VENDOR: ",
                           "GL_RENDERER: ", "GL_VERSION: ", "GL_EXTENSIONS: ", "Ran ",
                           "Deleting OpenGL context", "Closing input devices",
                           "Destroying window", "Window shutdown complete"};
    size_t at = 0;
    for (const char *line : order) {
        size_t found = text.find(line, at);
        ASSERT_NE(found, std::string::npos) << line << "\n" << text;
        at = found;
    }
    long steps = 0, frames = 0;
    ASSERT_EQ(sscanf(text.c_str() + text.find("Ran "), "Ran %ld steps in %ld frames", &steps,
                     &frames),
              2);
    EXPECT_GT(frames, 5);
    EXPECT_GT(steps, 32);   // half a second at 128 steps a second, and more
}

// The data beside the program holds the starter track in the terrain format:
// the header, ':' and 513 x 513 little-endian samples.
TEST_F(ProgramFixture, ShippedDataHoldsTheStarterTrack)
{
    EXPECT_EQ(read_text(bin_dir() + "/rabbithill/desc"), "Rabbit Hill\n");
    std::string field = read_text(bin_dir() + "/rabbithill/terrain.hf");
    int shift = 0, used = 0;
    float cell = 0, low = 0, high = 0;
    ASSERT_EQ(sscanf(field.c_str(), "%d %f %f %f %n", &shift, &cell, &low, &high, &used), 4);
    EXPECT_EQ(shift, 8);
    EXPECT_GT(cell, 0);
    EXPECT_LT(low, high);
    ASSERT_LT((size_t)used, field.size());
    EXPECT_EQ(field[used], ':');
    const size_t dim = (1u << (shift + 1)) + 1;
    EXPECT_EQ(field.size() - used - 1, dim * dim * 2);
}


// Killing the window from outside (as xkill does) ends the game at once.
TEST_F(ProgramFixture, AWindowKilledFromOutsideEndsTheProgramWithCodeOne)
{
    REQUIRE_TEST_DISPLAY();
    add_game_data();
    add_track("rabbithill", "Rabbit Hill");
    start("x11");
    ASSERT_TRUE(wait_log("GL_EXTENSIONS: ", 30)) << read_text(log) << read_text(errors);
    Display *x = open_test_display();
    ASSERT_NE(x, nullptr);
    Window window = find_game_window(x, DefaultRootWindow(x));
    ASSERT_NE(window, 0u);
    XKillClient(x, window);
    XSync(x, False);
    XCloseDisplay(x);
    EXPECT_EQ(wait_exit(20), 1);
    EXPECT_NE(read_text(log).find("Unexpected destroy message!"), std::string::npos)
        << read_text(log);
}

// ---- the settings file across a run

static std::string settings_path(const std::string &home)
{
    return home + "/Zelvo/config";
}


// It starts, takes key events, and on SIGTERM shuts down in order with exit
// code 0, writing "@config" from the settings it read.
TEST_F(ProgramFixture, TakesKeysAndWritesTheSettingsOnSigterm)
{
    REQUIRE_TEST_DISPLAY();
    add_game_data();
    add_track("rabbithill", "Rabbit Hill");
    mkdir((home + "/Zelvo").c_str(), 0755);
    write_file(settings_path(home), "laps=7\nunknown_key=1\nthrottle_key=(k)x\n");
    args = {"--super-debug"};
    start("x11");
    ASSERT_TRUE(wait_log("First frame drawn", 30)) << read_text(log) << read_text(errors);
    Display *x = open_test_display();
    ASSERT_NE(x, nullptr);
    Window window = find_game_window(x, DefaultRootWindow(x));
    ASSERT_NE(window, 0u);
    tap_key(x, window, XK_x);
    XCloseDisplay(x);
    bool seen = wait_log("Input 0x102d down", 10);
    ASSERT_EQ(kill(child, SIGTERM), 0);
    EXPECT_EQ(wait_exit(20), 0) << read_text(log);
    EXPECT_TRUE(seen) << read_text(log);
    std::string text = read_text(settings_path(home));
    EXPECT_NE(text.find("laps=7.000000\n"), std::string::npos) << text;
    EXPECT_NE(text.find("throttle_key=(k)x\n"), std::string::npos) << text;
    EXPECT_EQ(text.find("unknown_key"), std::string::npos) << text;
}

// Every error exit ends the program before "@config" could be touched.
TEST_F(ProgramFixture, ErrorExitsLeaveTheSettingsFileUntouched)
{
    struct Case {
        const char *what;
        std::vector<std::string> args;
        bool data, track;
        const char *message;
    } cases[] = {
        {"bad option", {"--trackx"}, true, true, "bad option '--trackx'\n"},
        {"bad value", {"--lock-fps", "nan"}, true, true, "Bad arg for --lock-fps\n"},
        {"two files", {"a", "b"}, true, true, "Too many files!\n"},
        {"no tracks", {}, true, false, "No tracks found\n"},
        {"no game data", {}, false, false, "Can't find game data"},
        {"no window", {}, true, true, ""},
    };
    const std::string sentinel = "sentinel=1\n";
    for (const Case &c : cases) {
        TearDown();
        TempDir fresh;
        data = fresh.file("data");
        home = fresh.file("home");
        log = fresh.file("log.txt");
        errors = fresh.file("stderr.txt");
        mkdir(data.c_str(), 0755);
        mkdir(home.c_str(), 0755);
        mkdir((home + "/Zelvo").c_str(), 0755);
        write_file(settings_path(home), sentinel);
        if (c.data)
            add_game_data();
        if (c.track)
            add_track("rabbithill", "Rabbit Hill");
        args = c.args;
        start("dummy");
        EXPECT_EQ(wait_exit(20), 1) << c.what;
        EXPECT_NE(read_text(errors).find(c.message), std::string::npos) << c.what << ": "
                                                                        << read_text(errors);
        EXPECT_EQ(read_text(settings_path(home)), sentinel) << c.what;
    }
}

// The audio recording gets one block of 1380 bytes for every step, also the
// steps in which no race ran, so it keeps time with the steps.
TEST_F(ProgramFixture, TheAudioRecordingHasABlockForEveryStep)
{
    REQUIRE_TEST_DISPLAY();
    add_game_data();
    add_track("rabbithill", "Rabbit Hill");
    std::string audio = root.file("audio.raw");
    args = {"--record-audio", audio};
    start("x11");
    ASSERT_TRUE(wait_log("First frame drawn", 30)) << read_text(log) << read_text(errors);
    usleep(300000);
    ASSERT_EQ(kill(child, SIGTERM), 0);
    ASSERT_EQ(wait_exit(20), 0) << read_text(log);
    std::string text = read_text(log);
    long steps = 0, frames = 0;
    size_t at = text.find("Ran ");
    ASSERT_NE(at, std::string::npos) << text;
    ASSERT_EQ(sscanf(text.c_str() + at, "Ran %ld steps in %ld frames", &steps, &frames), 2);
    EXPECT_GT(steps, 0);
    EXPECT_EQ((long)read_text(audio).size(), steps * 1380);
}

// With the shipped data, --track starts the 1000-lap race at once, and a
// demo file on the command line is played.
TEST_F(ProgramFixture, StartsTheRaceNamedOnTheCommandLineAndPlaysADemo)
{
    REQUIRE_TEST_DISPLAY();
    data = bin_dir();
    args = {"--track", "rabbithill"};
    start("x11");
    ASSERT_TRUE(wait_log("First race step", 30)) << read_text(log) << read_text(errors);
    ASSERT_EQ(kill(child, SIGTERM), 0);
    EXPECT_EQ(wait_exit(20), 0) << read_text(log);

    // A demo recorded by the headless runner, in the home folder.
    std::string runner = bin_dir() + "/zelvo-race";
    std::string command = "ZV_HOME='" + data + "' XDG_DATA_HOME='" + home +
                          "' VEKL_LOGFILE= '" + runner + "' --riders 2 --max-ticks 300 > /dev/null 2>&1";
    int status = system(command.c_str());   // 2: stopped by --max-ticks before the finish
    ASSERT_TRUE(WIFEXITED(status) && (WEXITSTATUS(status) == 0 || WEXITSTATUS(status) == 2))
        << status;
    std::string demo = home + "/Zelvo/demos/default.zvdemo";
    ASSERT_FALSE(read_text(demo).empty());
    write_file(log, "");
    args = {demo};
    start("x11");
    ASSERT_TRUE(wait_log("First race step", 30)) << read_text(log) << read_text(errors);
    ASSERT_EQ(kill(child, SIGTERM), 0);
    EXPECT_EQ(wait_exit(20), 0) << read_text(log);
}

// A demo file on the command line that is missing or whose header is refused:
// the game starts at its menu and says so, in the log and on screen.
TEST_F(ProgramFixture, ADemoThatCannotBePlayedIsNamed)
{
    REQUIRE_TEST_DISPLAY();
    data = bin_dir();
    std::string missing = home + "/missing.zvdemo", refused = home + "/refused.zvdemo";
    write_file(refused, "not a demo\n");
    for (const std::string &demo : {missing, refused}) {
        SCOPED_TRACE(demo);
        write_file(log, "");
        args = {demo};
        start("x11");
        std::string said = "Can't play demo " + demo + "\n";
        ASSERT_TRUE(wait_log(said.c_str(), 30)) << read_text(log) << read_text(errors);
        ASSERT_EQ(kill(child, SIGTERM), 0);
        EXPECT_EQ(wait_exit(20), 0) << read_text(log);
    }
}
