// captures.cpp — pictures of the game and jumps through a played demo.
//
// The window is read back only between the end of a frame's drawing and its
// buffer swap: after the swap the back buffer holds nothing defined. So the
// Screenshot key only asks, and the next frame's end takes the picture.
// Video frames go to standard output as binary PPM pictures; when the reader
// goes away (a closed pipe) the recording ends and the game plays on.
// A demo jump seeks the played file to a recorded step and reads two steps,
// which gives the bikes their positions and their velocities.

#include "frontend/captures.h"

#include <GL/gl.h>
#include <errno.h>
#include <stdint.h>
#include <stdlib.h>
#include <string.h>
#include <strings.h>
#include <sys/stat.h>

#include "bike/bike_state.h"
#include "frontend/frame_loop.h"
#include "platform/vekl.h"
#include "race/demo.h"
#include "race/online_values.h"
#include "race/race.h"
#include "resources/image.h"
#include "resources/stream.h"
#include "resources/util.h"
#include "resources/vfs.h"

enum {
    SCREENSHOT_NUMBER_MAX = 99999999,
    REPLAY_JUMP_STEPS = 128,   // one second
};

int screenshot_counter;
static int screenshot_requested;
static FILE *video_out;
static int video_stopped;

// ---- capture files

Stream *capture_file_open(const char *path)
{
    if (path[0] != '@') {
        // A folder the user named is theirs to make: a typing slip must
        // not leave new folders about.
        const char *slash = strrchr(path, '/');
        char *folder = slash ? strndup(path, (size_t)(slash - path) + 1) : nullptr;
        struct stat status;
        int missing = folder && (stat(folder, &status) != 0 || !S_ISDIR(status.st_mode));
        free(folder);
        if (missing)
            return nullptr;
    }
    return vfs_open(path, "wb");
}

// ---- screenshots

// The number in a name "screenshot<digits>...", or -1.
static int screenshot_name_number(const char *name)
{
    static const char PREFIX[] = "screenshot";
    if (strncasecmp(name, PREFIX, sizeof(PREFIX) - 1) != 0)
        return -1;
    const char *p = name + sizeof(PREFIX) - 1;
    if (*p < '0' || *p > '9')
        return -1;
    long n = 0;
    for (; *p >= '0' && *p <= '9'; p++)
        if (n <= SCREENSHOT_NUMBER_MAX)
            n = n * 10 + (*p - '0');
    return n > SCREENSHOT_NUMBER_MAX ? SCREENSHOT_NUMBER_MAX : (int)n;
}

int screenshot_next_number(const char *const *names)
{
    if (screenshot_counter > 0)
        return screenshot_counter++;
    int largest = 0;
    for (int i = 0; names && names[i]; i++) {
        int n = screenshot_name_number(names[i]);
        if (n > largest)
            largest = n;
    }
    screenshot_counter = largest + 2;
    return largest + 1;
}

// The window's pixels as RGB rows, bottom first; null when out of memory.
static unsigned char *captures_read_window(int width, int height)
{
    if (width < 1 || height < 1)
        return nullptr;
    unsigned char *pixels = (unsigned char *)malloc((size_t)width * height * 3);
    if (!pixels)
        return nullptr;
    glPixelStorei(GL_PACK_ALIGNMENT, 1);
    glReadPixels(0, 0, width, height, GL_RGB, GL_UNSIGNED_BYTE, pixels);
    return pixels;
}

void main_screenshot_save(void)
{
    screenshot_requested = 1;
}

void screenshot_save_now(void)
{
    unsigned char *pixels = captures_read_window(window_width, window_height);
    if (!pixels)
        return;
    int number = screenshot_next_number(vfs_list_names());
    char path[64], text[80];
    snprintf(path, sizeof(path), "@screenshot%03d.png", number);
    int saved = image_write_png_rgb(path, pixels, window_width, window_height);
    free(pixels);
    if (!saved)
        return;
    snprintf(text, sizeof(text), "Saved \"screenshot%03d.png\"", number);
    msg_print(text);
}

void captures_frame_drawn(MainLoopState *state)
{
    (void)state;
    if (!screenshot_requested)
        return;
    screenshot_requested = 0;
    screenshot_save_now();
}

// ---- video frames

int video_frame_put(FILE *out, const unsigned char *pixels, int width, int height)
{
    if (fprintf(out, "P6\n%d %d\n255\n", width, height) < 0)
        return 0;
    size_t row = (size_t)width * 3;
    for (int y = height - 1; y >= 0; y--)
        if (fwrite(pixels + row * (size_t)y, 1, row, out) != row)
            return 0;
    return fflush(out) == 0;
}

void video_set_output(FILE *out)
{
    video_out = out;
    video_stopped = 0;
}

int video_recording_live(void)
{
    return !video_stopped;
}

void video_frame_write(void)
{
    if (video_stopped)
        return;
    unsigned char *pixels = captures_read_window(window_width, window_height);
    if (!pixels)
        return;   // this frame is skipped
    FILE *out = video_out ? video_out : stdout;
    errno = 0;
    if (!video_frame_put(out, pixels, window_width, window_height)) {
        vekl_log("Video recording stopped: %s\n", strerror(errno ? errno : EIO));
        video_stopped = 1;
    }
    free(pixels);
}

// ---- demo jumps

int replay_jump_allowed(void)
{
    if (!demo_read_stream || demo_write_stream || race_online())
        return 0;
    for (int s = 0; s < MAX_RIDERS; s++)
        if (bike_slots[s] && rider_kinds[s] != RIDER_REMOTE)
            return 0;
    return 1;
}

// 1 when the stream holds bytes up to end; its position is then anywhere.
static int replay_bytes_present(Stream *stream, int64_t end)
{
    unsigned char byte;
    if (end <= 0)
        return 1;
    return vfs_seek(stream, (int32_t)(end - 1)) && vfs_read(stream, &byte, 1) == 1;
}

int replay_jump(int steps)
{
    if (!replay_jump_allowed())
        return 0;
    int size = bike_state_size(demo_version);
    if (size <= 0 || demo_rider_count < 0 || demo_rider_count > MAX_RIDERS ||
        demo_header_size < 0)
        return 0;
    int64_t target = (int64_t)race_clock.tick + steps - 2;
    if (target < 0)
        target = 0;
    int64_t frame = (int64_t)demo_rider_count * size;
    int64_t offset = demo_header_size + target * frame;
    if (offset + 2 * frame > INT32_MAX || target + 2 > INT32_MAX)
        return 0;
    // Both steps must be in the file: a jump past the recorded end does nothing.
    if (!replay_bytes_present(demo_read_stream, offset + 2 * frame) ||
        !vfs_seek(demo_read_stream, (int32_t)offset))
        return 0;
    race_clock.tick = (int)(target + 2);
    demo_play_frame();
    demo_play_frame();
    return 1;
}

void replay_rewind(MainLoopState *state)
{
    (void)state;
    replay_jump(-REPLAY_JUMP_STEPS);
}

void replay_skip(MainLoopState *state)
{
    (void)state;
    replay_jump(REPLAY_JUMP_STEPS);
}
