// Input through a real window on Xvfb: SDL's queue into the game's events,
// the mouse and cursor devices and SDL's virtual joysticks.

#include <gtest/gtest.h>
#include <string.h>

#include <string>
#include <vector>

#include "platform/vekl_display_impl.h"
#include "tests/platform/test_window_env.h"

// Pushes synthetic SDL events and virtual joystick states into an open window and checks what the
// library hands back as event codes, axis values and control names. The fixture starts SDL's
// joystick subsystem, and a test then opens its window through open, which drains what opening
// itself queued, so later counts hold just what the test caused. Joysticks that should be listed
// are attached before open. take_all turns the queue into Taken records in delivery order, and the
// tests compare those.
struct Taken {
    int code, down;
};

// Reads until vekl_next_event returns zero, so the queue is empty afterwards. Tests that push SDL
// events and come straight here rely on vekl_next_event to fetch them from SDL.
static std::vector<Taken> take_all(VeklDisplay *display)
{
    std::vector<Taken> got;
    int code, down;
    while (vekl_next_event(display, &code, &down))
        got.push_back({code, down});
    return got;
}

static void push_key(VeklDisplay *display, Uint32 type, SDL_Scancode scancode)
{
    SDL_Event event;
    // Zeroing leaves the repeat count and modifiers at 0, so a press does not pass for an
    // auto-repeat.
    SDL_zero(event);
    event.type = type;
    event.key.windowID = display->window_id;
    event.key.state = type == SDL_KEYDOWN ? SDL_PRESSED : SDL_RELEASED;
    event.key.keysym.scancode = scancode;
    // The key symbol is looked up from the scancode, so both fields describe the same key under
    // SDL's current layout.
    event.key.keysym.sym = SDL_GetKeyFromScancode(scancode);
    ASSERT_EQ(SDL_PushEvent(&event), 1);
}

struct InputDisplay : ::testing::Test {
    VeklDisplay *display = nullptr;
    std::vector<int> virtual_joysticks;

    void SetUp() override
    {
        REQUIRE_TEST_DISPLAY();
        ASSERT_EQ(SDL_InitSubSystem(SDL_INIT_JOYSTICK), 0);
    }
    // GoogleTest runs this even when SetUp stopped early, and display is still null if the test
    // never opened a window.
    void TearDown() override
    {
        vekl_gl_close(display);
        // SDL's device indices move down when an earlier device goes away. With 0 and 1 attached,
        // detaching 0 first would leave the stored 1 pointing past the end, so the last goes
        // first.
        for (int i = (int)virtual_joysticks.size() - 1; i >= 0; i--)
            SDL_JoystickDetachVirtual(virtual_joysticks[i]);
        // SDL counts subsystem starts, so this quit has to pair with the init in SetUp.
        if (test_window_env_ready())
            SDL_QuitSubSystem(SDL_INIT_JOYSTICK);
    }
    void open()
    {
        display = vekl_gl_open("Zelvo", 320, 240, 24, 0, 16, 0, 0);
        ASSERT_NE(display, nullptr);
        take_all(display);
    }
    void attach_joystick(int axes, int buttons)
    {
        int index = SDL_JoystickAttachVirtual(SDL_JOYSTICK_TYPE_GAMECONTROLLER, axes, buttons, 0);
        ASSERT_GE(index, 0) << SDL_GetError();
        virtual_joysticks.push_back(index);
    }
};

TEST_F(InputDisplay, KeyPressesReleasesAndTypedTextArriveInOrder)
{
    open();
    push_key(display, SDL_KEYDOWN, SDL_SCANCODE_UP);
    push_key(display, SDL_KEYDOWN, SDL_SCANCODE_BACKSPACE);
    SDL_Event text;
    SDL_zero(text);
    text.type = SDL_TEXTINPUT;
    text.text.windowID = display->window_id;
    // The two bytes C3 A9 are one UTF-8 character: 0x03 << 6 plus 0x29 gives 0xE9, so the text
    // must yield two events, not three.
    strcpy(text.text.text, "h\xC3\xA9");
    SDL_PushEvent(&text);
    push_key(display, SDL_KEYUP, SDL_SCANCODE_UP);
    std::vector<Taken> got = take_all(display);
    // Four SDL events become six: Backspace gives its key code 0x100E and then character 8, and
    // the text gives one press per character with no releases.
    std::vector<std::pair<int, int>> want = {
        {0x1148, 1}, {0x100E, 1}, {8, 1}, {'h', 1}, {0xE9, 1}, {0x1148, 0}};
    ASSERT_EQ(got.size(), want.size());
    for (size_t i = 0; i < want.size(); i++) {
        EXPECT_EQ(got[i].code, want[i].first) << i;
        EXPECT_EQ(got[i].down, want[i].second) << i;
    }
}

// A stall with hundreds of key events waiting: every release still arrives,
// after its press, once the game reads again.
TEST_F(InputDisplay, AFullQueueNeverLosesAKeyRelease)
{
    open();
    // Posting directly fills the library's own queue before any SDL key event is seen, so the pump
    // below starts with no free slot. Code 0x1010 differs from the 0x1011 expected for W.
    for (int i = 0; i < VEKL_EVENT_QUEUE_SIZE; i++)
        ASSERT_TRUE(vekl_post_event(display, 0x1010, 1, 0, 0));
    for (int i = 0; i < 150; i++) {
        push_key(display, SDL_KEYDOWN, SDL_SCANCODE_W);
        push_key(display, SDL_KEYUP, SDL_SCANCODE_W);
    }
    vekl_pump_messages(display);
    std::vector<Taken> got = take_all(display);
    ASSERT_EQ(got.size(), (size_t)VEKL_EVENT_QUEUE_SIZE + 300);
    // held follows the key state. Staying within 0 and 1 proves that presses and releases
    // alternate: a lost press would take it to -1, a lost release to 2.
    int held = 0, releases = 0;
    for (size_t i = VEKL_EVENT_QUEUE_SIZE; i < got.size(); i++) {
        ASSERT_EQ(got[i].code, 0x1011);
        held += got[i].down ? 1 : -1;
        releases += !got[i].down;
        ASSERT_GE(held, 0);
        ASSERT_LE(held, 1);
    }
    EXPECT_EQ(releases, 150);
    EXPECT_EQ(held, 0);
}

TEST_F(InputDisplay, WindowMouseButtonsAndRelativeMouseAxes)
{
    open();
    SDL_Event e;
    SDL_zero(e);
    e.type = SDL_MOUSEBUTTONDOWN;
    e.button.windowID = display->window_id;
    e.button.button = SDL_BUTTON_LEFT;
    SDL_PushEvent(&e);
    // Only the type changes, so the release keeps the window and button of the press.
    e.type = SDL_MOUSEBUTTONUP;
    SDL_PushEvent(&e);
    std::vector<Taken> got = take_all(display);
    ASSERT_EQ(got.size(), 2u);
    EXPECT_EQ(got[0].code, VEKL_MOUSE_LEFT);
    EXPECT_EQ(got[0].down, 1);
    EXPECT_EQ(got[1].down, 0);

    VeklAxis *x = vekl_axis_open(display, "mouse-x");
    VeklAxis *wheel = vekl_axis_open(display, "Mouse.axis[2]");
    ASSERT_NE(x, nullptr);
    ASSERT_NE(wheel, nullptr);
    // These first reads discard any motion gathered so far, so the sums below start from zero.
    vekl_axis_read(x);
    vekl_axis_read(wheel);
    SDL_zero(e);
    e.type = SDL_MOUSEMOTION;
    e.motion.windowID = display->window_id;
    e.motion.xrel = 5;
    SDL_PushEvent(&e);
    e.motion.xrel = -2;
    SDL_PushEvent(&e);
    SDL_zero(e);
    e.type = SDL_MOUSEWHEEL;
    e.wheel.windowID = display->window_id;
    e.wheel.y = 1;
    SDL_PushEvent(&e);
    // The two motions add up between reads: 5 - 2 = 3.
    EXPECT_EQ(vekl_axis_read(x), 3);
    EXPECT_EQ(vekl_axis_read(x), 0);   // motion since the last read
    // One wheel step counts as 120 units.
    EXPECT_EQ(vekl_axis_read(wheel), 120);
    vekl_axis_close(x);
    vekl_axis_close(wheel);

    int code;
    EXPECT_TRUE(vekl_parse_control(display, &code, "mouse-right"));
    EXPECT_EQ(vekl_parse_control(display, &code, "Mouse.key[5]"), 0);   // five buttons
}

TEST_F(InputDisplay, CursorAxesGiveThePointerInTheWindow)
{
    open();
    SDL_WarpMouseInWindow(display->window, 50, 60);
    // The pump lets SDL take in the pointer move before the axes are read. Unlike the mouse axes,
    // these give a position, not a sum of motion.
    vekl_pump_messages(display);
    VeklAxis *x = vekl_axis_open(display, "cursor-x");
    VeklAxis *y = vekl_axis_open(display, "cursor-y");
    ASSERT_NE(x, nullptr);
    ASSERT_NE(y, nullptr);
    EXPECT_EQ(vekl_axis_read(x), 50);
    EXPECT_EQ(vekl_axis_read(y), 60);
    vekl_axis_close(x);
    vekl_axis_close(y);
}

TEST_F(InputDisplay, VirtualJoysticksArriveUnderTheirNames)
{
    attach_joystick(2, 4);
    attach_joystick(3, 2);
    open();
    const char *const *names = vekl_axis_names(display);
    std::vector<std::string> axes;
    for (int i = 0; names[i]; i++)
        axes.push_back(names[i]);
    // The list ends at a null pointer. Joysticks are numbered from 1 and their axes from 0, so 2 +
    // 3 axes give five names.
    EXPECT_EQ(axes, (std::vector<std::string>{"Joystick1 axis 0", "Joystick1 axis 1",
                                              "Joystick2 axis 0", "Joystick2 axis 1",
                                              "Joystick2 axis 2"}));

    // SDL sets virtual buttons and axes through an open handle, not a device index, so the test
    // holds handles of its own.
    SDL_Joystick *first = SDL_JoystickOpen(0);
    SDL_Joystick *second = SDL_JoystickOpen(1);
    ASSERT_NE(first, nullptr);
    ASSERT_NE(second, nullptr);

    int fire = 0, other = 0;
    // The aliases count buttons from 1 and the full names from 0, so "joystick-a-2" is "Joystick1
    // button 1".
    ASSERT_TRUE(vekl_parse_control(display, &fire, "joystick-a-2"));
    ASSERT_TRUE(vekl_parse_control(display, &other, "joystick-b-1"));
    EXPECT_STREQ(vekl_control_name(display, fire), "Joystick1 button 1");
    EXPECT_STREQ(vekl_control_name(display, other), "Joystick2 button 0");

    SDL_JoystickSetVirtualButton(first, 1, SDL_PRESSED);
    SDL_JoystickSetVirtualButton(second, 0, SDL_PRESSED);
    std::vector<Taken> got = take_all(display);
    ASSERT_EQ(got.size(), 2u);
    SDL_JoystickSetVirtualButton(first, 1, SDL_RELEASED);
    std::vector<Taken> released = take_all(display);
    // Exactly one event: the second joystick's button is still held and must not be reported
    // again.
    ASSERT_EQ(released.size(), 1u);
    EXPECT_EQ(released[0].code, fire);
    EXPECT_EQ(released[0].down, 0);
    // Both presses must arrive, but their order between two devices is left open.
    bool saw_fire = false, saw_other = false;
    for (const Taken &t : got) {
        saw_fire |= t.code == fire && t.down;
        saw_other |= t.code == other && t.down;
    }
    EXPECT_TRUE(saw_fire);
    EXPECT_TRUE(saw_other);

    VeklAxis *steer = vekl_axis_open(display, "joystick-a-x");
    VeklAxis *third = vekl_axis_open(display, "Joystick2 axis 2");
    ASSERT_NE(steer, nullptr);
    ASSERT_NE(third, nullptr);
    struct Case {
        Sint16 set;
        int want;
    } cases[] = {{12345, 12345}, {0, 0}, {32767, 0x7FFF}, {-32768, -0x7FFF}};
    for (const Case &c : cases) {
        // SDL applies a virtual value at its next joystick update. No pump stands between, so the
        // axis read has to bring that update about.
        SDL_JoystickSetVirtualAxis(first, 0, c.set);
        EXPECT_EQ(vekl_axis_read(steer), c.want) << c.set;
    }
    SDL_JoystickSetVirtualAxis(second, 2, -100);
    EXPECT_EQ(vekl_axis_read(third), -100);
    vekl_axis_close(steer);
    vekl_axis_close(third);
    SDL_JoystickClose(first);
    SDL_JoystickClose(second);
}

TEST_F(InputDisplay, WithoutJoysticksTheirAliasesNameNothing)
{
    open();
    int code;
    EXPECT_FALSE(vekl_parse_control(display, &code, "joystick-a-1"));
    EXPECT_EQ(vekl_axis_open(display, "joystick-a-x"), nullptr);
    // With no axes the list itself still exists and holds just its null terminator.
    EXPECT_EQ(vekl_axis_names(display)[0], nullptr);
}
