// Input events, control names, aliases, device ids and the SDL key mapping,
// all without a window.

#include <gtest/gtest.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include <string>
#include <vector>

#include "platform/vekl_display_impl.h"
#include "tests/support/test_files.h"

// Every log line of this process goes to a file of its own, read back by the
// tests that check what was logged.
static std::string log_path_setup()
{
    // mkdtemp writes the final name over the X characters, so this must be a writable array and
    // not a pointer to a literal.
    char folder[] = "/tmp/zv_input_XXXXXX";
    if (!mkdtemp(folder))
        return "";
    std::string path = std::string(folder) + "/log.txt";
    // Replaces a value inherited from the environment. If no folder could be made, the function
    // has returned before this and the variable stays as it was.
    setenv("VEKL_LOGFILE", path.c_str(), 1);
    return path;
}
// Initialised before main runs the tests, so the variable is in place before a test can cause a
// log line.
static const std::string log_path = log_path_setup();

static std::string log_text()
{
    // Reads the whole file again on each call. It also holds what earlier tests logged, so a test
    // should search for text that no other test causes.
    return read_text(log_path);
}

// A device of the test's own making, counting what the platform asks of it.
struct FakeDevice {
    // Must stay the first member: the callbacks get a VeklDevice pointer and cast it back to the
    // FakeDevice around it.
    VeklDevice device;
    // How often each callback ran. They start at zero because add_device value-initialises the
    // struct.
    int enabled, opened, closed, destroyed;
};

static int fake_enable(VeklDevice *d)
{
    ((FakeDevice *)d)->enabled++;
    return 1;
}
static int fake_open(VeklDevice *d)
{
    ((FakeDevice *)d)->opened++;
    return 1;
}
static void fake_close(VeklDevice *d)
{
    ((FakeDevice *)d)->closed++;
}
static int fake_read_axis(VeklDevice *d, int index)
{
    (void)d;
    // The result carries the index, so a test can tell which axis a read reached: axis 2 gives
    // 102.
    return 100 + index;
}
static void fake_poll(VeklDevice *d)
{
    (void)d;
}
// Counts and frees nothing, so a test can still read the counters after the platform has destroyed
// the device. TearDown releases the memory.
static void fake_destroy(VeklDevice *d)
{
    ((FakeDevice *)d)->destroyed++;
}
// Filled by position, so the order must follow the members of VeklDeviceOps. Open and close have
// different types, but enable and open share one, and swapping those two would compile.
static const VeklDeviceOps fake_ops = {fake_enable, fake_open, fake_close,
                                       fake_read_axis, fake_poll, fake_destroy};

struct DisplayFixture : ::testing::Test {
    VeklDisplay *display = nullptr;
    std::vector<FakeDevice *> fakes;

    void SetUp() override { display = vekl_display_alloc(); }
    void TearDown() override
    {
        // The display goes first, while the devices it points to still exist; their names and
        // structs are released after it.
        vekl_display_free(display);
        for (FakeDevice *f : fakes) {
            free(f->device.name);
            delete f;
        }
    }
    FakeDevice *add_device(const char *instance, int buttons, int axes)
    {
        // The order matters: the name is made unique first, because the id is worked out from the
        // final name, and the device joins the display last, once its counts and callbacks are
        // filled in.
        FakeDevice *f = new FakeDevice{};
        f->device.name = vekl_device_unique_name(display, instance);
        f->device.id = vekl_device_id(display, f->device.name);
        f->device.button_count = buttons;
        f->device.axis_count = axes;
        f->device.ops = &fake_ops;
        vekl_device_add(display, &f->device);
        fakes.push_back(f);
        return f;
    }
};

// ---- the queue

TEST(EventQueue, The257thWaitingEventIsDroppedAndTheRestComeInOrder)
{
    // Static storage is zeroed, and that is the only setup the queue gets. Being local to the
    // test, it is not shared with the other queue tests.
    static VeklEventQueue queue;
    for (int i = 0; i < 257; i++)
        EXPECT_EQ(vekl_event_push(&queue, 0x1000 + i, i % 2, i, 0), i < 256 ? 1 : 0) << i;
    VeklEvent e;
    for (int i = 0; i < 256; i++) {
        ASSERT_TRUE(vekl_event_pop(&queue, &e));
        EXPECT_EQ(e.code, 0x1000 + i);
        EXPECT_EQ(e.down, i % 2);
        EXPECT_EQ(e.sec, i);
    }
    // Nothing is left after 256 events, so the refused push did not leave a part of itself behind.
    EXPECT_FALSE(vekl_event_pop(&queue, &e));
}

TEST(EventQueue, ReleaseBitDoesNotLeakIntoTheCode)
{
    static VeklEventQueue queue;
    // The code has bits 16 to 30 set, as the largest possible device id would. A release mark kept
    // in the same word would come back as a changed code if it were not taken out again.
    vekl_event_push(&queue, 0x7FFF0003, 0, 1, 2);
    VeklEvent e;
    ASSERT_TRUE(vekl_event_pop(&queue, &e));
    EXPECT_EQ(e.code, 0x7FFF0003);
    EXPECT_EQ(e.down, 0);
}

TEST(EventQueue, DueTestComparesOnlyTheOldestEvent)
{
    static VeklEventQueue queue;
    vekl_event_push(&queue, 1, 1, 10, 500);
    vekl_event_push(&queue, 2, 1, 5, 0);   // stamped earlier, but behind
    struct Case {
        int sec, usec, due;
    } cases[] = {{10, 500, 1}, {10, 499, 0}, {11, 0, 1}, {9, 999999, 0}, {5, 0, 0}};
    // A time equal to the stamp counts as due. Seconds decide before microseconds, so 11.0 is due
    // and 9.999999 is not. At 5.0 the second event would be due by its own stamp, but it waits
    // behind the first.
    for (const Case &c : cases)
        EXPECT_EQ(vekl_event_due(&queue, c.sec, c.usec), c.due) << c.sec << "." << c.usec;
}

TEST_F(DisplayFixture, NextEventUntilTakesOnlyDueEvents)
{
    vekl_post_event(display, 0x1010, 1, 20, 0);
    vekl_post_event(display, 0x1010, 0, 21, 0);
    int code, down;
    // One microsecond before the stamp of 20.0 nothing is handed out, and the event stays in the
    // queue for the next call.
    EXPECT_FALSE(vekl_next_event_until(display, &code, &down, 19, 999999));
    ASSERT_TRUE(vekl_next_event_until(display, &code, &down, 20, 0));
    EXPECT_EQ(code, 0x1010);
    EXPECT_EQ(down, 1);
    EXPECT_FALSE(vekl_next_event_until(display, &code, &down, 20, 999999));
    // Without a time limit the event stamped 21 is taken at once.
    ASSERT_TRUE(vekl_next_event(display, &code, &down));
    EXPECT_EQ(down, 0);
    EXPECT_FALSE(vekl_next_event(display, &code, &down));
}

// ---- names

TEST(ControlNames, EveryTableNameParsesAndNamesItsCodeBack)
{
    for (int i = 0; i < vekl_key_table_count; i++) {
        const VeklKeyName &key = vekl_key_table[i];
        int code = 0;
        ASSERT_TRUE(vekl_parse_control(nullptr, &code, key.name)) << key.name;
        EXPECT_EQ(code, VEKL_KEY_BASE + key.scan_code) << key.name;
        // The name that comes back is checked by parsing it and not by comparing text, because two
        // spellings can share one code, as \"Space\" and the single blank do.
        const char *name = vekl_control_name(nullptr, code);
        ASSERT_NE(name, nullptr);
        int again = 0;
        ASSERT_TRUE(vekl_parse_control(nullptr, &again, name)) << name;
        EXPECT_EQ(again, code) << name;
    }
    // Pins the size of the table, so adding or losing an entry has to be a deliberate change here
    // too.
    EXPECT_EQ(vekl_key_table_count, 98);
}

TEST(ControlNames, EveryKeyCodeRoundTripsThroughItsName)
{
    // Goes over the whole code range, not just the keys with table names. A code without one gets
    // a hexadecimal name, such as 0x1038, which becomes \"0x38\" and parses back to 0x1038.
    for (int code = VEKL_KEY_BASE; code <= VEKL_KEY_LAST; code++) {
        const char *name = vekl_control_name(nullptr, code);
        ASSERT_NE(name, nullptr) << code;
        int again = -1;
        ASSERT_TRUE(vekl_parse_control(nullptr, &again, name)) << name;
        EXPECT_EQ(again, code) << name;
    }
}

TEST(ControlNames, ParseCases)
{
    // The hexadecimal rows mark the limits: 0x1FF is the highest accepted value, 0x200 is one too
    // many, and a missing digit, a sign or trailing text is refused. The code is compared just for
    // names that parse.
    struct Case {
        const char *name;
        int ok, code;
    } cases[] = {
        {"Left Shift", 1, 0x102A},
        {"left shift", 1, 0x102A},     // loose comparison
        {"LEFT_SHIFT", 1, 0x102A},
        {"Space", 1, 0x1039},
        {" ", 1, 0x1039},
        {"0x1c", 1, 0x101C},
        {"0x1FF", 1, 0x11FF},
        {"0x200", 0, 0},
        {"0x", 0, 0},
        {"0x-1", 0, 0},
        {"0x1cz", 0, 0},
        {"Close", 1, VEKL_CLOSE},
        {"mouse middle", 1, VEKL_MOUSE_MIDDLE},
        {"Keypad Enter", 1, 0x111C},
        {"Alt", 0, 0},                 // the table has no Alt keys
        {"", 0, 0},
        {"Nothing At All", 0, 0},
    };
    for (const Case &c : cases) {
        int code = 0;
        EXPECT_EQ(vekl_parse_control(nullptr, &code, c.name), c.ok) << '"' << c.name << '"';
        if (c.ok) {
            EXPECT_EQ(code, c.code) << c.name;
        }
    }
}

TEST(ControlNames, SpecialsAndTypedCharacters)
{
    EXPECT_STREQ(vekl_control_name(nullptr, VEKL_MOUSE_LEFT), "Mouse Left");
    EXPECT_STREQ(vekl_control_name(nullptr, VEKL_CLOSE), "Close");
    EXPECT_STREQ(vekl_control_name(nullptr, 0x1039), "Space");
    EXPECT_STREQ(vekl_control_name(nullptr, 0x1038), "0x38");
    // Typed characters lie below the key codes and have no control name.
    EXPECT_EQ(vekl_control_name(nullptr, 'a'), nullptr);
}

TEST_F(DisplayFixture, DeviceButtonNamesInBothFormsGiveOneCode)
{
    FakeDevice *joystick = add_device("Joystick 1", 12, 2);
    int a = 0, b = 0;
    ASSERT_TRUE(vekl_parse_control(display, &a, "Joystick1.key[3]"));
    ASSERT_TRUE(vekl_parse_control(display, &b, "Joystick1 button 3"));
    EXPECT_EQ(a, b);
    // A button's code is the device id with the index in its low bits. The id has its low 16 bits
    // clear, so the two do not overlap.
    EXPECT_EQ(a, joystick->device.id | 3);
    EXPECT_TRUE(joystick->device.buttons_enabled);
    // One enable call for each of the two successful parses above; a button is enabled by being
    // looked up, with no separate step.
    EXPECT_EQ(joystick->enabled, 2);

    const char *name = vekl_control_name(display, a);
    ASSERT_NE(name, nullptr);
    EXPECT_STREQ(name, "Joystick1 button 3");
    int again = 0;
    ASSERT_TRUE(vekl_parse_control(display, &again, name));
    EXPECT_EQ(again, a);

    // With 12 buttons the valid indexes are 0 to 11. Device names must match in case, unlike the
    // key names, so the lower-case form finds nothing.
    const char *rejected[] = {"Joystick1.key[256]", "Joystick1.key[12]", "Joystick1.key[-1]",
                              "Joystick2.key[0]", "joystick1.key[0]", "Joystick1 button x"};
    for (const char *r : rejected) {
        int code = 0;
        EXPECT_FALSE(vekl_parse_control(display, &code, r)) << r;
    }
}

// ---- aliases

TEST(Aliases, ASecondAliasIsRefusedAndLoggedAndTheFirstStays)
{
    // Aliases are not tied to a display, so they outlast this test. The \"test-\" names keep them
    // apart from real controls and from the other test's aliases.
    ASSERT_TRUE(vekl_alias("test-x", "Mouse.axis[0]"));
    EXPECT_TRUE(vekl_alias("test-x", "Mouse.axis[0]"));   // the same again: fine
    EXPECT_FALSE(vekl_alias("test-x", "Joystick1.axis[0]"));
    EXPECT_STREQ(vekl_alias_lookup("test-x"), "Mouse.axis[0]");
    EXPECT_NE(log_text().find("Second alias for 'test-x' ('Joystick1.axis[0]') ignored"),
              std::string::npos);
    const char *plain = "not-an-alias";
    // Compares pointers, not text: a name without an alias comes back as the very string that was
    // passed in.
    EXPECT_EQ(vekl_alias_lookup(plain), plain);
}

TEST_F(DisplayFixture, AliasesLeadToKeysButtonsAndAxesOneLevelDeep)
{
    FakeDevice *pad = add_device("Pad", 4, 3);
    ASSERT_TRUE(vekl_alias("test-fire", "Pad.key[1]"));
    ASSERT_TRUE(vekl_alias("test-steer", "Pad.axis[2]"));
    ASSERT_TRUE(vekl_alias("test-gas", "Up"));
    ASSERT_TRUE(vekl_alias("test-chain", "test-gas"));
    int code = 0;
    ASSERT_TRUE(vekl_parse_control(display, &code, "test-fire"));
    EXPECT_EQ(code, pad->device.id | 1);
    ASSERT_TRUE(vekl_parse_control(display, &code, "test-gas"));
    EXPECT_EQ(code, 0x1148);
    // The lookup turns \"test-chain\" into \"test-gas\" and stops there. That is an alias and not
    // a control name, so parsing fails even though \"test-gas\" works by itself.
    EXPECT_FALSE(vekl_parse_control(display, &code, "test-chain"));
    VeklAxis *axis = vekl_axis_open(display, "test-steer");
    ASSERT_NE(axis, nullptr);
    EXPECT_EQ(vekl_axis_read(axis), 102);
    vekl_axis_close(axis);
}

// ---- devices and axes

TEST_F(DisplayFixture, DeviceIdComesFromTheNameAndCollisionsMoveOn)
{
    // "cursor": even positions c r o = 99 + 114 + 111, odd u s r = 117 + 115 + 114.
    int want = (int)((((99u + 114 + 111) + 256u * (117 + 115 + 114)) & 0x7FFF) << 16);
    FakeDevice *cursor = add_device("cursor", 0, 2);
    EXPECT_EQ(cursor->device.id, want);
    // "rucsor" has the same even and odd sums, so the same hash.
    FakeDevice *twin = add_device("rucsor", 0, 0);
    // A taken id moves on by 0x10000, one step in the hash part, so the low bits stay free for
    // button indexes.
    EXPECT_EQ(twin->device.id, want + 0x10000);
    EXPECT_NE(vekl_device_id(display, "cursor"), want);
}

TEST_F(DisplayFixture, InstanceNamesLoseBlanksAndDotsAndStayUnique)
{
    struct Case {
        const char *instance, *want;
    } cases[] = {
        {"Joystick 1", "Joystick1"},
        {"Joystick 1", "Joystick1#2"},
        {"Joy.stick 1", "Joystick1#3"},
        {"Joystick 2", "Joystick2"},
        {"Mouse", "Mouse"},
    };
    // The devices stay on the display from row to row, so the order of the rows matters: the third
    // one loses its dot and blank, becomes Joystick1 and finds both earlier forms taken.
    for (const Case &c : cases)
        EXPECT_STREQ(add_device(c.instance, 1, 1)->device.name, c.want) << c.instance;
}

TEST_F(DisplayFixture, AxesOpenTheDeviceOnceAndCloseItWithTheLast)
{
    FakeDevice *pad = add_device("Pad", 0, 2);
    VeklAxis *a = vekl_axis_open(display, "Pad.axis[0]");
    VeklAxis *b = vekl_axis_open(display, "Pad axis 1");
    ASSERT_NE(a, nullptr);
    ASSERT_NE(b, nullptr);
    EXPECT_EQ(pad->opened, 1);
    EXPECT_EQ(vekl_axis_read(b), 101);
    // The device has two axes, so index 2 is just past the end. The refused opens must not count
    // as users of the device, or closing the two real axes below would leave it open.
    EXPECT_EQ(vekl_axis_open(display, "Pad.axis[2]"), nullptr);
    EXPECT_EQ(vekl_axis_open(display, "Pad.axis[-1]"), nullptr);
    EXPECT_EQ(vekl_axis_open(display, "Nobody.axis[0]"), nullptr);
    vekl_axis_close(a);
    EXPECT_EQ(pad->closed, 0);
    vekl_axis_close(b);
    EXPECT_EQ(pad->closed, 1);
}

TEST_F(DisplayFixture, ClosingAllDevicesClosesOpenAxesAndDestroysEach)
{
    FakeDevice *pad = add_device("Pad", 0, 2);
    FakeDevice *other = add_device("Other", 2, 0);
    VeklAxis *a = vekl_axis_open(display, "Pad.axis[0]");
    ASSERT_NE(a, nullptr);
    // An axis is still open here, so closing the devices has to close Pad before destroying it.
    // Other was never opened and must be destroyed without a close.
    vekl_devices_close_all(display);
    EXPECT_EQ(pad->closed, 1);
    EXPECT_EQ(pad->destroyed, 1);
    EXPECT_EQ(other->closed, 0);
    EXPECT_EQ(other->destroyed, 1);
    free(a);   // its device is gone; the handle alone is left
}

// ---- SDL keys

TEST(KeyMapping, ScanCodesGiveSetOneCodes)
{
    // A code is 0x1000 plus the set 1 scan code, with 0x100 more for the extended keys: Return is
    // 0x101C and the keypad's Enter 0x111C. Num Lock carries the 0x100 here and Pause does not.
    struct Case {
        SDL_Scancode sdl;
        int code;
    } cases[] = {
        {SDL_SCANCODE_ESCAPE, 0x1001}, {SDL_SCANCODE_A, 0x101E}, {SDL_SCANCODE_Z, 0x102C},
        {SDL_SCANCODE_1, 0x1002}, {SDL_SCANCODE_0, 0x100B}, {SDL_SCANCODE_RETURN, 0x101C},
        {SDL_SCANCODE_KP_ENTER, 0x111C}, {SDL_SCANCODE_LCTRL, 0x101D},
        {SDL_SCANCODE_RCTRL, 0x111D}, {SDL_SCANCODE_LSHIFT, 0x102A},
        {SDL_SCANCODE_RSHIFT, 0x1036}, {SDL_SCANCODE_LALT, 0x1038}, {SDL_SCANCODE_RALT, 0x1138},
        {SDL_SCANCODE_LEFT, 0x114B}, {SDL_SCANCODE_UP, 0x1148}, {SDL_SCANCODE_PAGEDOWN, 0x1151},
        {SDL_SCANCODE_KP_DIVIDE, 0x1135}, {SDL_SCANCODE_KP_MULTIPLY, 0x1037},
        {SDL_SCANCODE_NUMLOCKCLEAR, 0x1145}, {SDL_SCANCODE_PAUSE, 0x1045},
        {SDL_SCANCODE_F11, 0x1057}, {SDL_SCANCODE_KP_0, 0x1052}, {SDL_SCANCODE_GRAVE, 0x1029},
        {SDL_SCANCODE_UNKNOWN, 0}, {SDL_SCANCODE_AUDIOPLAY, 0},
    };
    for (const Case &c : cases)
        EXPECT_EQ(vekl_key_code_of_scancode(c.sdl), c.code) << SDL_GetScancodeName(c.sdl);
    // The two values just outside SDL's range must give 0, the answer for no key, and not index
    // past the mapping.
    EXPECT_EQ(vekl_key_code_of_scancode(-1), 0);
    EXPECT_EQ(vekl_key_code_of_scancode(SDL_NUM_SCANCODES), 0);
}

// Every named key must be reachable from some SDL key, and no two SDL keys
// may share a code except the two that are one key on a PC keyboard.
TEST(KeyMapping, EveryNamedKeyHasExactlyOneSdlKey)
{
    // Counts the SDL keys that lead to each scan code, indexed by the code less VEKL_KEY_BASE.
    // Codes that no table entry names are counted but not checked.
    std::vector<int> users(0x200, 0);
    for (int sc = 0; sc < SDL_NUM_SCANCODES; sc++) {
        int code = vekl_key_code_of_scancode(sc);
        if (code)
            users[code - VEKL_KEY_BASE]++;
    }
    for (int i = 0; i < vekl_key_table_count; i++) {
        int s = vekl_key_table[i].scan_code;
        int want = s == 0x2B ? 2 : 1;   // backslash and the ISO hash key
        EXPECT_EQ(users[s], want) << vekl_key_table[i].name;
    }
}

TEST(KeyMapping, ControlCharactersSdlDoesNotType)
{
    // Ctrl with a letter gives the letter's place in the alphabet, so c is 3 and z is 26, with or
    // without Shift. Adding Alt, or using a digit instead of a letter, gives 0.
    struct Case {
        SDL_Scancode sc;
        SDL_Keycode sym;
        int mod, want;
    } cases[] = {
        {SDL_SCANCODE_BACKSPACE, SDLK_BACKSPACE, 0, 8},
        {SDL_SCANCODE_TAB, SDLK_TAB, KMOD_LSHIFT, 9},
        {SDL_SCANCODE_RETURN, SDLK_RETURN, 0, 13},
        {SDL_SCANCODE_KP_ENTER, SDLK_KP_ENTER, 0, 13},
        {SDL_SCANCODE_ESCAPE, SDLK_ESCAPE, 0, 27},
        {SDL_SCANCODE_DELETE, SDLK_DELETE, 0, 127},
        {SDL_SCANCODE_C, SDLK_c, KMOD_LCTRL, 3},
        {SDL_SCANCODE_Q, SDLK_a, KMOD_RCTRL, 1},     // the layout's letter counts
        {SDL_SCANCODE_Z, SDLK_z, KMOD_LCTRL | KMOD_LSHIFT, 26},
        {SDL_SCANCODE_C, SDLK_c, 0, 0},              // typed through text input
        {SDL_SCANCODE_C, SDLK_c, KMOD_LCTRL | KMOD_LALT, 0},
        {SDL_SCANCODE_1, SDLK_1, KMOD_LCTRL, 0},
        {SDL_SCANCODE_LEFT, SDLK_LEFT, 0, 0},
    };
    for (const Case &c : cases)
        EXPECT_EQ(vekl_key_control_char(c.sc, c.sym, c.mod), c.want) << SDL_GetScancodeName(c.sc);
}

TEST(KeyMapping, Utf8Decoding)
{
    // The literal is split before the b because b is a hexadecimal digit and would otherwise be
    // read as part of the \\xFF escape.
    const char *text = "a\xC3\xA9\xE2\x82\xAC\xF0\x9F\x98\x80\xFF" "b\xC3";
    std::vector<int> got;
    // The loop ends only if every call moves p on, bad bytes included. The last lead byte has no
    // continuation, so the decoder must stop at the terminator and not step over it.
    for (const char *p = text; *p;)
        got.push_back(vekl_utf8_next(&p));
    std::vector<int> want = {'a', 0xE9, 0x20AC, 0x1F600, -1, 'b', -1};
    EXPECT_EQ(got, want);
}

static std::vector<VeklEvent> translate(const SDL_Event &event)
{
    VeklEvent out[VEKL_EVENTS_PER_SDL_EVENT];
    // The return value says how many entries of out were filled; it can be 0, and then the vector
    // is empty.
    int n = vekl_translate_sdl_event(nullptr, &event, out);
    return std::vector<VeklEvent>(out, out + n);
}

static SDL_Event key_event(Uint32 type, SDL_Scancode sc, SDL_Keycode sym, Uint16 mod)
{
    SDL_Event e;
    // Clears the whole union, so fields that are not set below read as zero and not as leftover
    // stack bytes.
    SDL_zero(e);
    e.type = type;
    e.key.timestamp = SDL_GetTicks();
    e.key.state = type == SDL_KEYDOWN ? SDL_PRESSED : SDL_RELEASED;
    e.key.keysym.scancode = sc;
    e.key.keysym.sym = sym;
    e.key.keysym.mod = mod;
    return e;
}

TEST(SdlEvents, KeysTextButtonsAndCloseBecomeControlCodes)
{
    struct Case {
        SDL_Event event;
        std::vector<std::pair<int, int>> want;   // code, down
    };
    SDL_Event text;
    SDL_zero(text);
    text.type = SDL_TEXTINPUT;
    // The text is x, then U+00E9, then U+20AC. The first two become typed characters, while the
    // third is expected to give no event.
    strcpy(text.text.text, "x\xC3\xA9\xE2\x82\xAC");
    SDL_Event button;
    SDL_zero(button);
    button.type = SDL_MOUSEBUTTONUP;
    button.button.button = SDL_BUTTON_RIGHT;
    SDL_Event x1 = button;
    x1.button.button = SDL_BUTTON_X1;
    SDL_Event close;
    SDL_zero(close);
    close.type = SDL_WINDOWEVENT;
    close.window.event = SDL_WINDOWEVENT_CLOSE;
    SDL_Event moved = close;
    moved.window.event = SDL_WINDOWEVENT_MOVED;
    // A key press can give two events, first the key code and then the control character, as with
    // Backspace: 0x100E and 8. The release gives the key code alone.
    Case cases[] = {
        {key_event(SDL_KEYDOWN, SDL_SCANCODE_BACKSPACE, SDLK_BACKSPACE, 0), {{0x100E, 1}, {8, 1}}},
        {key_event(SDL_KEYUP, SDL_SCANCODE_BACKSPACE, SDLK_BACKSPACE, 0), {{0x100E, 0}}},
        {key_event(SDL_KEYDOWN, SDL_SCANCODE_C, SDLK_c, KMOD_LCTRL), {{0x102E, 1}, {3, 1}}},
        {key_event(SDL_KEYDOWN, SDL_SCANCODE_RIGHT, SDLK_RIGHT, 0), {{0x114D, 1}}},
        {key_event(SDL_KEYDOWN, SDL_SCANCODE_AUDIOPLAY, SDLK_AUDIOPLAY, 0), {}},
        {text, {{'x', 1}, {0xE9, 1}}},
        {button, {{VEKL_MOUSE_RIGHT, 0}}},
        {x1, {}},
        {close, {{VEKL_CLOSE, 1}}},
        {moved, {}},
    };
    for (const Case &c : cases) {
        std::vector<VeklEvent> got = translate(c.event);
        // An assertion and not an expectation, since the loop below indexes both lists by this
        // size.
        ASSERT_EQ(got.size(), c.want.size()) << c.event.type;
        for (size_t i = 0; i < got.size(); i++) {
            EXPECT_EQ(got[i].code, c.want[i].first) << c.event.type;
            EXPECT_EQ(got[i].down, c.want[i].second) << c.event.type;
        }
    }
}

TEST(SdlEvents, StampsFollowSdlTimeOnTheGameClock)
{
    // The subtraction below is unsigned, so the tick count has to be at least 20 for the earlier
    // stamp to make sense.
    SDL_Delay(30);
    Uint32 now = SDL_GetTicks();
    int s0, u0, s1, u1, sn, un;
    vekl_stamp_sdl_event(now - 20, &s0, &u0);
    vekl_stamp_sdl_event(now, &s1, &u1);
    vekl_time(&sn, &un);
    double t0 = s0 + u0 * 1e-6, t1 = s1 + u1 * 1e-6, tn = sn + un * 1e-6;
    EXPECT_NEAR(t1 - t0, 0.020, 0.003);
    // A stamp must not lie ahead of the game clock, which is read after it. The microsecond of
    // slack covers rounding in the doubles.
    EXPECT_LE(t1, tn + 1e-6);
    EXPECT_GT(t1, tn - 0.05);
}
