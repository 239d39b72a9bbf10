// The window and its OpenGL context on a real X server (Xvfb).

#include <gtest/gtest.h>
#include <string.h>

#include <string>

#include "platform/vekl_display_impl.h"
#include "tests/platform/test_window_env.h"

// X11 last: its macros (None, Bool, ...) would break the headers above.
#include <GL/gl.h>
#include <SDL_syswm.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>

// Opens a real window with its GL context in each test and checks what frames, queued events and
// SDL report about it. Each test stores the display in the fixture, whose TearDown closes it even
// when an assertion ends the test early. A window becomes ready through its messages, so this
// helper tries to begin a frame and, on null, pumps messages and sleeps 20 ms, for up to 100 tries
// or about two seconds. The frame it returns is still open, and the caller ends it.
static VeklFrame *wait_for_frame(VeklDisplay *display)
{
    for (int i = 0; i < 100; i++) {
        VeklFrame *frame = vekl_gl_begin_frame(display);
        if (frame)
            return frame;
        vekl_pump_messages(display);
        SDL_Delay(20);
    }
    return nullptr;
}

// Drains the whole queue, so events that don't match are dropped as well; a call whose result is
// ignored is a flush.
static int count_events(VeklDisplay *display, int code, int down)
{
    int n = 0, c, d;
    while (vekl_next_event(display, &c, &d))
        n += c == code && d == down;
    return n;
}

// The event only joins SDL's queue: nothing reacts until messages are pumped, and SDL's own window
// flags don't change by the push itself.
static void push_window_event(VeklDisplay *display, Uint8 which)
{
    SDL_Event event;
    SDL_zero(event);
    event.type = SDL_WINDOWEVENT;
    event.window.event = which;
    event.window.windowID = display->window_id;
    SDL_PushEvent(&event);
}

// The pointer starts null because TearDown runs after a skipped SetUp too, when no display was
// opened. A test that closes its display itself must set the pointer back to null, or it would be
// closed twice.
struct WindowDisplay : ::testing::Test {
    VeklDisplay *display = nullptr;
    void SetUp() override { REQUIRE_TEST_DISPLAY(); }
    void TearDown() override { vekl_gl_close(display); }
};

TEST_F(WindowDisplay, OpensACompatibilityContextAndAClearedFrameReadsBack)
{
    display = vekl_gl_open("Zelvo", 320, 240, 24, 0, 16, 0, 0);
    ASSERT_NE(display, nullptr);
    VeklFrame *frame = wait_for_frame(display);
    ASSERT_NE(frame, nullptr);
    EXPECT_EQ(frame->width, 320);
    EXPECT_EQ(frame->height, 240);
    EXPECT_EQ(frame->pixels, nullptr);

    const char *version = (const char *)glGetString(GL_VERSION);
    ASSERT_NE(version, nullptr);
    // Mesa writes "(Core Profile)" into the version string of a core context.
    EXPECT_EQ(strstr(version, "Core"), nullptr) << version;
    EXPECT_NE(glGetString(GL_EXTENSIONS), nullptr);   // gone in a core context
    EXPECT_NE(vekl_gl_proc("glActiveTextureARB"), nullptr);
    EXPECT_EQ(SDL_GL_GetSwapInterval(), 0);

    glClearColor(1.0f, 0.5f, 0.0f, 1.0f);
    glClear(GL_COLOR_BUFFER_BIT);
    unsigned char pixel[4] = {0, 0, 0, 0};
    // Reads the centre of the 320 x 240 frame before it is ended, since the back buffer is
    // undefined after a swap.
    glReadPixels(160, 120, 1, 1, GL_RGBA, GL_UNSIGNED_BYTE, pixel);
    EXPECT_EQ(pixel[0], 255);
    // 0.5 x 255 is 127.5, which a driver may round to 127 or 128.
    EXPECT_NEAR(pixel[1], 128, 1);
    EXPECT_EQ(pixel[2], 0);
    EXPECT_TRUE(vekl_gl_end_frame(display));
}

TEST_F(WindowDisplay, WindowHasTheGameTitleClassAndCrossHair)
{
    display = vekl_gl_open("Zelvo", 200, 150, 16, 0, 16, 0, 0);
    ASSERT_NE(display, nullptr);
    EXPECT_STREQ(SDL_GetWindowTitle(display->window), "Zelvo");
    SDL_SysWMinfo info;
    // SDL refuses to fill the structure unless the caller has put its SDL version in first.
    SDL_VERSION(&info.version);
    ASSERT_TRUE(SDL_GetWindowWMInfo(display->window, &info));
    // The window data is a union, so its x11 member may be read only once the subsystem is known
    // to be X11.
    ASSERT_EQ(info.subsystem, SDL_SYSWM_X11);
    XClassHint hint;
    ASSERT_TRUE(XGetClassHint(info.info.x11.display, info.info.x11.window, &hint));
    EXPECT_STREQ(hint.res_class, "GameWindowClass");
    // Xlib allocates the two strings but not the structure, so each string is freed on its own.
    XFree(hint.res_name);
    XFree(hint.res_class);
    EXPECT_NE(display->cursor, nullptr);
    EXPECT_EQ(SDL_GetCursor(), display->cursor);
}

TEST_F(WindowDisplay, FrameSizeFollowsAResize)
{
    display = vekl_gl_open("Zelvo", 320, 240, 24, 0, 16, 0, 0);
    ASSERT_NE(display, nullptr);
    SDL_SetWindowSize(display->window, 400, 300);
    // The new size reaches client_width only through pumped messages, so it is awaited for up to
    // 100 x 10 ms. The loop watches the width alone; the height is checked after it.
    for (int i = 0; i < 100 && display->client_width != 400; i++) {
        vekl_pump_messages(display);
        SDL_Delay(10);
    }
    EXPECT_EQ(display->client_width, 400);
    EXPECT_EQ(display->client_height, 300);
    VeklFrame *frame = wait_for_frame(display);
    ASSERT_NE(frame, nullptr);
    EXPECT_EQ(frame->width, 400);
    EXPECT_EQ(frame->height, 300);
    vekl_gl_end_frame(display);
}

TEST_F(WindowDisplay, ClosesAndOpensAgain)
{
    for (int round = 0; round < 3; round++) {
        display = vekl_gl_open("Zelvo", 160, 120, 24, 0, 16, 0, 0);
        ASSERT_NE(display, nullptr) << round;
        VeklFrame *frame = wait_for_frame(display);
        ASSERT_NE(frame, nullptr) << round;
        glClear(GL_COLOR_BUFFER_BIT);
        EXPECT_TRUE(vekl_gl_end_frame(display));
        int code;
        // Control names have to resolve in a reopened display as they did in the first.
        EXPECT_TRUE(vekl_parse_control(display, &code, "mouse-left")) << round;
        vekl_gl_close(display);
        // Keeps TearDown off the closed display; if an assertion leaves the round earlier, the
        // pointer is still set and TearDown closes it.
        display = nullptr;
    }
}

// The close button as the window manager presses it: WM_DELETE_WINDOW.
static void send_delete_window(VeklDisplay *display)
{
    SDL_SysWMinfo info;
    SDL_VERSION(&info.version);
    // A failed assertion returns from this helper only; the calling test goes on and then finds no
    // close event.
    ASSERT_TRUE(SDL_GetWindowWMInfo(display->window, &info));
    Display *x = info.info.x11.display;
    XEvent event;
    memset(&event, 0, sizeof(event));
    event.xclient.type = ClientMessage;
    event.xclient.window = info.info.x11.window;
    event.xclient.message_type = XInternAtom(x, "WM_PROTOCOLS", False);
    // Format 32 makes the data count as longs, the first of which names the protocol.
    event.xclient.format = 32;
    event.xclient.data.l[0] = (long)XInternAtom(x, "WM_DELETE_WINDOW", False);
    event.xclient.data.l[1] = CurrentTime;
    // With an empty event mask the X server delivers the event to the client that created the
    // window.
    XSendEvent(x, info.info.x11.window, False, NoEventMask, &event);
    XFlush(x);
}

TEST_F(WindowDisplay, CloseRequestQueuesOneCloseEventAndTheWindowStays)
{
    display = vekl_gl_open("Zelvo", 320, 240, 24, 0, 16, 0, 0);
    ASSERT_NE(display, nullptr);
    ASSERT_NE(wait_for_frame(display), nullptr);
    vekl_gl_end_frame(display);
    // Flushes what opening the window queued, so that only the request below is counted.
    count_events(display, VEKL_CLOSE, 1);
    send_delete_window(display);
    int closes = 0;
    // There is no pump call here: the close has to come out of vekl_next_event alone, within about
    // half a second.
    for (int i = 0; i < 50 && closes == 0; i++) {
        SDL_Delay(10);
        closes += count_events(display, VEKL_CLOSE, 1);
    }
    // The extra wait gives a duplicate close time to arrive, so a count of 1 means exactly one.
    SDL_Delay(50);
    closes += count_events(display, VEKL_CLOSE, 1);
    EXPECT_EQ(closes, 1);
    EXPECT_NE(wait_for_frame(display), nullptr);
    vekl_gl_end_frame(display);
}

TEST_F(WindowDisplay, FocusLossInFullscreenGivesNoFrameAndTheDesktopModeBack)
{
    // The fullscreen flag travels in the same argument as the 24 colour bits.
    display = vekl_gl_open("Zelvo", 0, 0, 24 | VEKL_OPEN_FULLSCREEN, 0, 16, 0, 0);
    ASSERT_NE(display, nullptr);
    ASSERT_NE(wait_for_frame(display), nullptr);
    vekl_gl_end_frame(display);
    EXPECT_TRUE(SDL_GetWindowFlags(display->window) & SDL_WINDOW_FULLSCREEN);

    // Xvfb has no window manager to move the focus: the event is injected.
    push_window_event(display, SDL_WINDOWEVENT_FOCUS_LOST);
    vekl_pump_messages(display);
    // Called directly, because wait_for_frame would retry and hide whether the first answer is
    // null.
    EXPECT_EQ(vekl_gl_begin_frame(display), nullptr);
    EXPECT_FALSE(SDL_GetWindowFlags(display->window) & SDL_WINDOW_FULLSCREEN);

    push_window_event(display, SDL_WINDOWEVENT_FOCUS_GAINED);
    vekl_pump_messages(display);
    ASSERT_NE(wait_for_frame(display), nullptr);
    vekl_gl_end_frame(display);
    // Checked only after a frame has begun, as wait_for_frame may have pumped further messages on
    // the way back to fullscreen.
    EXPECT_TRUE(SDL_GetWindowFlags(display->window) & SDL_WINDOW_FULLSCREEN);
}

TEST_F(WindowDisplay, FocusLossInAWindowChangesNothing)
{
    display = vekl_gl_open("Zelvo", 320, 240, 24, 0, 16, 0, 0);
    ASSERT_NE(display, nullptr);
    ASSERT_NE(wait_for_frame(display), nullptr);
    vekl_gl_end_frame(display);
    push_window_event(display, SDL_WINDOWEVENT_FOCUS_LOST);
    vekl_pump_messages(display);
    // One try without a retry, so even a brief refusal after the focus loss would show.
    VeklFrame *frame = vekl_gl_begin_frame(display);
    EXPECT_NE(frame, nullptr);
    if (frame)
        vekl_gl_end_frame(display);
}

TEST_F(WindowDisplay, MinimisedGivesNoFrameWithoutBlocking)
{
    display = vekl_gl_open("Zelvo", 320, 240, 24, 0, 16, 0, 0);
    ASSERT_NE(display, nullptr);
    ASSERT_NE(wait_for_frame(display), nullptr);
    vekl_gl_end_frame(display);
    push_window_event(display, SDL_WINDOWEVENT_MINIMIZED);
    vekl_pump_messages(display);
    Uint32 start = SDL_GetTicks();
    EXPECT_EQ(vekl_gl_begin_frame(display), nullptr);
    // The null has to come back at once: a call that waited for the window to be restored would
    // exceed 100 ms.
    EXPECT_LT(SDL_GetTicks() - start, 100u);
    push_window_event(display, SDL_WINDOWEVENT_RESTORED);
    vekl_pump_messages(display);
    ASSERT_NE(vekl_gl_begin_frame(display), nullptr);
    vekl_gl_end_frame(display);
}

TEST_F(WindowDisplay, ModeSwitchGivesNoFrameUntilItIsDone)
{
    display = vekl_gl_open("Zelvo", 320, 240, 24, 0, 16, 0, 0);
    ASSERT_NE(display, nullptr);
    ASSERT_NE(wait_for_frame(display), nullptr);
    vekl_gl_end_frame(display);

    EXPECT_EQ(vekl_window_set_mode(display, 0, 0, VEKL_OPEN_FULLSCREEN), 1);
    EXPECT_EQ(vekl_gl_begin_frame(display), nullptr);   // asked for, not done yet
    // The mode request is carried out while pumping, which is why the frame just before it was
    // refused.
    vekl_pump_messages(display);
    ASSERT_NE(wait_for_frame(display), nullptr);
    vekl_gl_end_frame(display);
    EXPECT_TRUE(SDL_GetWindowFlags(display->window) & SDL_WINDOW_FULLSCREEN);

    // 300 x 200 differs from the opening 320 x 240, so the final size shows that the new request
    // was applied and not the old size restored.
    vekl_window_set_mode(display, 300, 200, 0);
    EXPECT_EQ(vekl_gl_begin_frame(display), nullptr);
    vekl_pump_messages(display);
    EXPECT_FALSE(SDL_GetWindowFlags(display->window) & SDL_WINDOW_FULLSCREEN);
    // The fullscreen flag is gone after one pump, but the resize may take several, so the width is
    // polled.
    for (int i = 0; i < 100 && display->client_width != 300; i++) {
        vekl_pump_messages(display);
        SDL_Delay(10);
    }
    VeklFrame *frame = wait_for_frame(display);
    ASSERT_NE(frame, nullptr);
    EXPECT_EQ(frame->width, 300);
    EXPECT_EQ(frame->height, 200);
    vekl_gl_end_frame(display);
}

// The video part kept up from listing the modes goes to the window, so
// closing the window leaves none started.
TEST_F(WindowDisplay, ModesListedBeforeAWindowLeaveNoVideoOnceItCloses)
{
    // The list ends at a width of 0, so a non-zero first width means that at least one mode was
    // found.
    ASSERT_NE(vekl_display_modes()[0].width, 0);
    display = vekl_gl_open("Zelvo", 320, 240, 24, 0, 16, 0, 0);
    ASSERT_NE(display, nullptr);
    ASSERT_NE(wait_for_frame(display), nullptr);
    vekl_gl_end_frame(display);
    vekl_gl_close(display);
    display = nullptr;
    EXPECT_EQ(SDL_WasInit(SDL_INIT_VIDEO), 0u);
}

TEST_F(WindowDisplay, DisplayModesListTheDesktopFirst)
{
    const VeklMode *modes = vekl_display_modes();
    ASSERT_NE(modes[0].width, 0);
    // SDL can answer for the desktop mode only while its video part is started, so the query sits
    // between an acquire and its release.
    ASSERT_TRUE(vekl_video_acquire());
    SDL_DisplayMode desktop;
    ASSERT_EQ(SDL_GetDesktopDisplayMode(0, &desktop), 0);
    EXPECT_EQ(modes[0].width, desktop.w);
    EXPECT_EQ(modes[0].height, desktop.h);
    vekl_video_release();
}
