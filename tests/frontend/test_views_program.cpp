// The program's captures under the test X server: video frames on standard
// output, a screenshot taken from the frame on screen, and a recording whose
// reader goes away.

#include <errno.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <png.h>
#include <poll.h>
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

namespace {

struct Picture {
    int width = 0, height = 0;
    std::string rgb;   // rows top first
};

// Every frame of a stream of binary PPM pictures; false at a malformed one.
bool read_ppm_frames(const std::string &bytes, std::vector<Picture> *frames)
{
    size_t at = 0;
    while (at < bytes.size()) {
        Picture p;
        int used = 0;
        if (sscanf(bytes.c_str() + at, "P6\n%d %d\n255\n%n", &p.width, &p.height, &used) != 2 ||
            used == 0 || p.width < 1 || p.height < 1 || bytes[at + used - 1] != '\n')
            return false;
        size_t size = (size_t)p.width * p.height * 3;
        at += used;
        if (bytes.size() - at < size)
            return false;
        p.rgb = bytes.substr(at, size);
        at += size;
        frames->push_back(p);
    }
    return true;
}

bool read_png(const std::string &path, Picture *out)
{
    png_image image;
    memset(&image, 0, sizeof image);
    image.version = PNG_IMAGE_VERSION;
    if (!png_image_begin_read_from_file(&image, path.c_str()))
        return false;
    image.format = PNG_FORMAT_RGB;
    out->width = (int)image.width;
    out->height = (int)image.height;
    out->rgb.resize(PNG_IMAGE_SIZE(image));
    return png_image_finish_read(&image, nullptr, &out->rgb[0], 0, nullptr) != 0;
}



struct CaptureProgram : ::testing::Test {
    TempDir root;
    std::string home = root.file("home"), log = root.file("log.txt"),
                errors = root.file("stderr.txt"), video = root.file("video.ppm");
    pid_t child = -1;
    int video_fd = -1;   // the child's standard output; -1: the video file
    int reader_fd = -1;  // the pipe's other end, closed in the child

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
    void start()
    {
        mkdir(home.c_str(), 0755);
        std::string program = bin_dir() + "/zelvo";
        child = fork();
        ASSERT_GE(child, 0);
        if (child != 0)
            return;
        setenv("ZV_HOME", bin_dir().c_str(), 1);
        setenv("XDG_DATA_HOME", home.c_str(), 1);
        setenv("HOME", home.c_str(), 1);
        setenv("VEKL_LOGFILE", log.c_str(), 1);
        setenv("SDL_VIDEODRIVER", "x11", 1);
        setenv("SDL_AUDIODRIVER", "dummy", 1);
        setenv("ALSOFT_DRIVERS", "null", 1);
        setenv("VEKL_OPTIONS", "[msgbox:no]", 1);
        // Under AddressSanitizer: no leak check here (the other program tests
        // make it), so the fast unwinder can stay, whose slow twin can deadlock
        // inside the JIT of Mesa's software renderer.
        const char *asan = getenv("ASAN_OPTIONS");
        std::string options = std::string(asan ? asan : "") + ":detect_leaks=0";
        setenv("ASAN_OPTIONS", options.c_str(), 1);
        FILE *err = freopen(errors.c_str(), "wb", stderr);
        (void)err;
        if (video_fd >= 0) {
            dup2(video_fd, 1);
            close(video_fd);
            if (reader_fd >= 0)
                close(reader_fd);
        } else {
            FILE *out = freopen(video.c_str(), "wb", stdout);
            (void)out;
        }
        const char *argv[] = {program.c_str(), "--nosound", "--lock-fps", "32", "--track",
                              "rabbithill", "--record-video", "--super-debug", nullptr};
        execv(program.c_str(), (char **)argv);
        _exit(127);
    }
    // The exit code, or -1 when the program did not end in time.
    int wait_exit(double seconds) { return wait_child(&child, seconds); }
    bool wait_log(const char *text, double seconds) { return wait_text(log, text, seconds); }
    void press(KeySym key)
    {
        Display *x = open_test_display();
        ASSERT_NE(x, nullptr);
        Window window = find_game_window(x, DefaultRootWindow(x));
        ASSERT_NE(window, 0u);
        tap_key(x, window, key);
        XCloseDisplay(x);
    }
};

}  // namespace

// Well-formed frames of one size, whose pictures change as the riders settle
// and the camera on the rider moves; a screenshot is one of the frames shown.
TEST_F(CaptureProgram, VideoFramesChangeAndAScreenshotIsAFrameOnScreen)
{
    REQUIRE_TEST_DISPLAY();
    start();
    ASSERT_TRUE(wait_log("First race step", 60)) << read_text(log) << read_text(errors);
    usleep(500000);
    press(XK_Escape);   // the main menu is open at the start
    usleep(200000);
    press(XK_s);
    ASSERT_TRUE(wait_log("Saved \"screenshot001.png\"", 20)) << read_text(log);
    // A slow renderer draws few frames a second: wait until a dozen frames
    // have begun (the last may still be written).
    auto frames_begun = [&]() {
        std::string bytes = read_text(video);
        int n = 0;
        for (size_t at = bytes.find("P6\n"); at != std::string::npos; at = bytes.find("P6\n", at + 1))
            n++;
        return n;
    };
    for (int i = 0; i < 200 && frames_begun() < 13; i++)
        usleep(100000);
    ASSERT_EQ(kill(child, SIGTERM), 0);
    ASSERT_EQ(wait_exit(30), 0) << read_text(log);

    std::vector<Picture> frames;
    ASSERT_TRUE(read_ppm_frames(read_text(video), &frames)) << frames.size();
    ASSERT_GE(frames.size(), 10u);
    for (const Picture &p : frames) {
        EXPECT_EQ(p.width, frames[0].width);
        EXPECT_EQ(p.height, frames[0].height);
    }
    int changes = 0;
    for (size_t i = 1; i < frames.size(); i++)
        changes += frames[i].rgb != frames[i - 1].rgb;
    EXPECT_GE(changes, 3);
    // a picture, not a cleared window
    const std::string &last = frames.back().rgb;
    EXPECT_NE(last.find_first_not_of(last[0]), std::string::npos);

    Picture shot;
    ASSERT_TRUE(read_png(home + "/Zelvo/screenshot001.png", &shot));
    EXPECT_EQ(shot.width, frames[0].width);
    EXPECT_EQ(shot.height, frames[0].height);
    bool shown = false;
    for (const Picture &p : frames)
        shown = shown || p.rgb == shot.rgb;
    EXPECT_TRUE(shown) << "the screenshot matches no frame of the video";
}

// The reader of the video goes away: the recording stops, the game plays on
// and at its end still writes the settings.
TEST_F(CaptureProgram, AClosedPipeStopsTheRecordingNotTheGame)
{
    REQUIRE_TEST_DISPLAY();
    int fds[2];
    ASSERT_EQ(pipe(fds), 0);
    video_fd = fds[1];
    reader_fd = fds[0];
    start();
    close(fds[1]);
    char buffer[4096];
    struct pollfd ready = {fds[0], POLLIN, 0};
    ASSERT_EQ(poll(&ready, 1, 60000), 1) << read_text(log);
    ASSERT_GT(read(fds[0], buffer, sizeof buffer), 0) << read_text(log);   // frames arrive
    close(fds[0]);
    ASSERT_TRUE(wait_log("Video recording stopped: Broken pipe", 30)) << read_text(log);
    ASSERT_TRUE(wait_log("First race step", 30)) << read_text(log);
    usleep(300000);
    EXPECT_EQ(waitpid(child, nullptr, WNOHANG), 0);   // still running
    ASSERT_EQ(kill(child, SIGTERM), 0);
    EXPECT_EQ(wait_exit(30), 0) << read_text(log);
    EXPECT_FALSE(read_text(home + "/Zelvo/config").empty());
}
