// The control vector, the event chain's precedence, and the drive of a bike
// (clutch ramp, sticky sit/dab) against a fake bike.

#include <gtest/gtest.h>
#include <string.h>

#include <string>
#include <vector>

#include "frontend/controls.h"
#include "frontend/frame_loop.h"
#include "frontend/hooks.h"
#include "frontend/menu.h"
#include "frontend/startup.h"
#include "platform/vekl_display.h"
#include "platform/vekl_display_impl.h"
#include "race/online_values.h"

// Feeds key events into controls_handle_event and checks what comes out: the control vector that
// controls_sum builds from the rows, the pause, menu and view state, and a text log written by
// recording hooks. The bike tests skip the events and pass a hand-made ControlVector to
// controls_drive_bike, whose setters write into a FakeBike. Bindings, menu keys, hooks and the
// open menu are globals, so the fixture sets them up again before each of its tests. The last
// tests put the handler into capture mode, where a key press is stored in a binding instead of
// acting.
struct ControlsFixture : ::testing::Test {
    MainLoopState state;
    void SetUp() override
    {
        main_loop_state_init(&state);
        // The handler and the sum are both given these rows, so a press sent through key() shows
        // up in the next vector().
        memcpy(state.control_rows, control_map, sizeof(state.control_rows));
        for (int i = 0; i < CONTROL_BINDINGS; i++) {
            control_bindings[i] = CONTROL_BINDING_DEFAULTS[i];
            // Gives each binding a code of its own, 100 plus its index, while the menu keys below
            // count from 200. Expected log texts rely on this: "menu_key 116" is binding 16 and
            // "menu_key 206" is menu key 6.
            control_bindings[i].key_code = 100 + i;
        }
        for (int i = 0; i < MENU_KEY_COUNT; i++)
            menu_keys.code[i] = 200 + i;
        menu_screen = MENU_CLOSED;
        frontend_hooks = FrontendHooks{};
        connect_server = 0;
        state.view_mode = VIEW_RIDER;
    }
    void TearDown() override
    {
        // The hooks point at recorders in this file and the menu is global, so either would carry
        // over into whatever test runs next.
        frontend_hooks = FrontendHooks{};
        menu_screen = MENU_CLOSED;
    }
    // Sums afresh from a zeroed vector on each call, so the result shows the keys held at that
    // moment.
    ControlVector vector()
    {
        ControlVector v = {};
        controls_sum(state.control_rows, &v);
        return v;
    }
    // Sends the code SetUp assigned to the binding, not its current one. A test that rebinds a key
    // therefore still presses 100 plus the index it names.
    void key(int binding, int down)
    {
        controls_handle_event(&state, state.control_rows, 100 + binding, down);
    }
};

TEST_F(ControlsFixture, OppositeKeysCancel)
{
    // Held keys add up per vector entry: left gives +1 and right -1, so both together give 0.
    struct Case {
        std::vector<int> held;
        int index;
        float want;
    } cases[] = {
        {{BIND_LEFT}, CV_STEER, 1},         {{BIND_RIGHT}, CV_STEER, -1},
        {{BIND_LEFT, BIND_RIGHT}, CV_STEER, 0},
        {{BIND_UPSHIFT, BIND_DOWNSHIFT}, CV_SHIFT, 0},
        {{BIND_LEAN_FORWARD}, CV_LEAN, -1}, {{BIND_LEAN_BACKWARD}, CV_LEAN, 1},
        {{BIND_THROTTLE}, CV_THROTTLE, 1},  {{BIND_DAB}, CV_DAB, 1},
        {{}, CV_STEER, 0},
    };
    for (const Case &c : cases) {
        // Starts each case from fresh rows, so a key left down by one case could not add to the
        // next.
        SetUp();
        for (int b : c.held)
            key(b, 1);
        EXPECT_FLOAT_EQ(vector().v[c.index], c.want) << c.index << " " << c.held.size();
        for (int b : c.held)
            key(b, 0);
        // A release has to take the key's share out again, otherwise the control would stay on
        // after the key is up.
        EXPECT_FLOAT_EQ(vector().v[c.index], 0);
    }
}

TEST_F(ControlsFixture, TwoBindingsOnOneKeyBothFollowIt)
{
    // Front brake now listens to the throttle's code, so the single press below must reach both
    // rows; stopping at the first match would leave the brake at 0.
    control_bindings[BIND_FRONT_BRAKE].key_code = 100 + BIND_THROTTLE;
    key(BIND_THROTTLE, 1);
    ControlVector v = vector();
    EXPECT_FLOAT_EQ(v.v[CV_THROTTLE], 1);
    EXPECT_FLOAT_EQ(v.v[CV_FRONT_BRAKE], 1);
}

TEST(AxisValue, RangesInvertedAndEqualLimits)
{
    // The wanted value is the place of raw / 32768 between lo and hi, held at 0 from below. With
    // limits 0 and -1, raw -16384 is -0.5 and gives 0.5, while 16384 lies on the wrong side and
    // gives 0. Equal limits give 0 instead of dividing by zero.
    struct Case {
        int raw;
        float lo, hi, want;
    } cases[] = {
        {0, 0, 1, 0},          {16384, 0, 1, 0.5f},  {32767, 0, 1, 32767 / 32768.0f},
        {-32768, 0, 1, 0},     {-32768, 0, -1, 1},   {16384, 0, -1, 0},
        {-16384, 0, -1, 0.5f}, {12345, 0.5f, 0.5f, 0}, {-32768, 0, 0, 0},
        {0, -1, 1, 0.5f},
    };
    for (const Case &c : cases)
        EXPECT_FLOAT_EQ(controls_axis_value(c.raw, c.lo, c.hi), c.want)
            << c.raw << " " << c.lo << ".." << c.hi;
}

// One log shared by the recorders, in call order. Codes are part of the text, so comparing the log
// checks the arguments as well as the order.
static std::vector<std::string> calls;
static void rec_race_step() { calls.push_back("race_step"); }
static void rec_menu_key(int code) { calls.push_back("menu_key " + std::to_string(code)); }
static void rec_next(MainLoopState *) { calls.push_back("rider_next"); }
static void rec_screenshot() { calls.push_back("screenshot"); }
static int rec_editor_key(int code, int down)
{
    calls.push_back("editor_key " + std::to_string(code) + " " + std::to_string(down));
    return 0;
}

TEST_F(ControlsFixture, EventChainPrecedence)
{
    calls.clear();
    frontend_hooks.race_step = rec_race_step;
    frontend_hooks.menu_key = rec_menu_key;
    frontend_hooks.rider_next = rec_next;
    frontend_hooks.screenshot_save = rec_screenshot;
    frontend_hooks.editor_key = rec_editor_key;

    // Pause on the same key as Step: Pause is tested first.
    control_bindings[BIND_STEP].key_code = 100 + BIND_PAUSE;
    key(BIND_PAUSE, 1);
    EXPECT_EQ(state.paused, 1);
    EXPECT_TRUE(calls.empty());
    // Step needs its own code back, because key(BIND_STEP) sends that code and the shared one
    // belongs to Pause.
    control_bindings[BIND_STEP].key_code = 100 + BIND_STEP;
    key(BIND_STEP, 1);   // paused: one single step
    EXPECT_EQ(calls, std::vector<std::string>{"race_step"});
    key(BIND_PAUSE, 0);   // a release does nothing
    EXPECT_EQ(state.paused, 1);

    // Online the pause key falls through.
    connect_server = 1;
    key(BIND_PAUSE, 1);
    // Still 1 from the first press: with a server connection wanted, the key leaves the pause
    // state as it was.
    EXPECT_EQ(state.paused, 1);
    connect_server = 0;

    // Esc opens the main menu and the same press reaches it; the next key goes to the menu.
    calls.clear();
    controls_handle_event(&state, state.control_rows, menu_keys.code[MENU_KEY_ESC], 1);
    EXPECT_EQ(menu_screen, MENU_MAIN);
    key(BIND_NEXT_BIKE, 1);
    key(BIND_NEXT_BIKE, 0);
    // The Esc press was passed on to the menu it had just opened. Of the bike key only the press
    // is logged, not the release, and "rider_next" is missing because the open menu took the key.
    EXPECT_EQ(calls, (std::vector<std::string>{"menu_key 206", "menu_key 116"}));
    // Esc again closes it and then acts as a game key (nothing here).
    controls_handle_event(&state, state.control_rows, menu_keys.code[MENU_KEY_ESC], 1);
    EXPECT_EQ(menu_screen, MENU_CLOSED);

    // The chat key opens the chat line, except in the editor view.
    key(BIND_CHAT, 1);
    EXPECT_EQ(menu_screen, MENU_CHAT);
    // Closed by hand, since an open chat line would take the keys that follow.
    menu_screen = MENU_CLOSED;
    calls.clear();
    state.view_mode = VIEW_EDITOR;
    key(BIND_CHAT, 1);
    key(BIND_SCREENSHOT, 1);
    EXPECT_EQ(menu_screen, MENU_CLOSED);
    // In the editor view both keys go to the editor hook with their down flag, and neither the
    // chat line nor the screenshot hook sees them.
    EXPECT_EQ(calls, (std::vector<std::string>{"editor_key 118 1", "editor_key 119 1"}));
    state.view_mode = VIEW_RIDER;
    key(BIND_SCREENSHOT, 1);
    key(BIND_NEXT_BIKE, 1);
    EXPECT_EQ(calls.back(), "rider_next");

    // The title screen eats every game key; driving rows still follow.
    calls.clear();
    state.view_mode = VIEW_TITLE;
    key(BIND_NEXT_BIKE, 1);
    key(BIND_THROTTLE, 1);
    EXPECT_TRUE(calls.empty());
    // The hooks stayed silent, yet the throttle row followed its key, so updating the rows must
    // not depend on the view.
    EXPECT_FLOAT_EQ(vector().v[CV_THROTTLE], 1);
}

TEST_F(ControlsFixture, CursorLeftTracksTheMouseButton)
{
    controls_handle_event(&state, state.control_rows, menu_keys.code[MENU_KEY_CURSOR_LEFT], 1);
    EXPECT_EQ(state.mouse_button_down, 1);
    controls_handle_event(&state, state.control_rows, menu_keys.code[MENU_KEY_CURSOR_LEFT], 0);
    EXPECT_EQ(state.mouse_button_down, 0);
}

// ---- a fake bike

struct FakeBike {
    float steer = 0, front = 0, rear = 0, throttle = 0, dab = 0, back_up = 0, lean = 0;
    // Engagement: 1 is fully engaged, 0 fully released. A new bike starts engaged.
    float clutch = 1;
    int shift = 0;
};
// The Bike pointer is really a FakeBike, which works only while the code under test reaches the
// bike through the table below and never looks inside it.
static FakeBike *fake(Bike *b) { return (FakeBike *)b; }
// Filled by position. Most setters share one signature, so two entries in the wrong order would
// still compile and write to the wrong field.
static const BikeDriveOps fake_ops = {
    [](Bike *b, float v) { fake(b)->steer = v; },
    [](Bike *b, float v) { fake(b)->front = v; },
    [](Bike *b, float v) { fake(b)->rear = v; },
    [](Bike *b, float v) { fake(b)->throttle = v; },
    [](Bike *b, float v) { fake(b)->dab = v; },
    [](Bike *b, float v) { fake(b)->back_up = v; },
    [](Bike *b, float v) { fake(b)->lean = v; },
    [](const Bike *b) { return ((const FakeBike *)b)->clutch; },
    [](Bike *b, float v) { fake(b)->clutch = v > 1 ? 1 : v; },   // the setter clamps to 1
    [](Bike *b, int c) { fake(b)->shift = c; },
};

TEST(DriveBike, SteeringIsReversedAndShiftNeedsMoreThanHalf)
{
    FakeBike bike;
    ControlVector v = {};
    v.v[CV_STEER] = 1;
    v.v[CV_SHIFT] = 0.5f;
    // The first choice reverses steering, the second makes the dab sticky. A shift of exactly 0.5
    // gives no gear change, while -0.75 gives -1.
    DriveChoices reversed = {1, 0}, plain = {0, 0};
    controls_drive_bike(&v, (Bike *)&bike, &reversed, &fake_ops);
    EXPECT_FLOAT_EQ(bike.steer, -1);
    EXPECT_EQ(bike.shift, 0);
    v.v[CV_SHIFT] = -0.75f;
    controls_drive_bike(&v, (Bike *)&bike, &plain, &fake_ops);
    EXPECT_FLOAT_EQ(bike.steer, 1);
    EXPECT_EQ(bike.shift, -1);
}

TEST(DriveBike, ClutchReleasesAtOnceAndEngagesOverAQuarterSecond)
{
    FakeBike bike;
    ControlVector v = {};
    DriveChoices choices = {1, 0};
    v.v[CV_CLUTCH] = 1;   // lever held: disengaged at once
    controls_drive_bike(&v, (Bike *)&bike, &choices, &fake_ops);
    EXPECT_FLOAT_EQ(bike.clutch, 0);
    v.v[CV_CLUTCH] = 0.4375f;   // half way: t = 0.5 is above c, so it ramps
    controls_drive_bike(&v, (Bike *)&bike, &choices, &fake_ops);
    // One call moves engagement by at most a step of 1/128 s out of 0.25 s, which is 1/32,
    // although the target is already 0.5.
    EXPECT_FLOAT_EQ(bike.clutch, 1.0f / 32);
    v.v[CV_CLUTCH] = 0;
    bike.clutch = 0;
    int steps = 0;
    // The limit of 100 ends the loop even if the clutch never engages. Since 1/32 is exact in
    // binary, 32 additions reach exactly 1.
    while (bike.clutch < 1 && steps < 100) {
        controls_drive_bike(&v, (Bike *)&bike, &choices, &fake_ops);
        steps++;
    }
    EXPECT_EQ(steps, 32);   // 0.25 s of 1/128 s steps
}

// The lever's target engagement is 1 - lever x 8/7 (fully out at 0.875);
// from an engaged clutch every release takes the target at once.
TEST(DriveBike, ClutchLeverTargetsOneLessEightSevenths)
{
    // Worked through: 0.7 x 8/7 = 0.8 leaves 0.2, and 0.95 x 8/7 is above 1, so the target is held
    // at 0 instead of going negative.
    struct Case {
        float lever, engagement;
    } cases[] = {{0.875f, 0}, {0.4375f, 0.5f}, {0.7f, 0.2f}, {0.21875f, 0.75f}, {1, 0}, {0.95f, 0}};
    DriveChoices choices = {1, 0};
    for (const Case &c : cases) {
        FakeBike bike;
        bike.clutch = 1;
        ControlVector v = {};
        v.v[CV_CLUTCH] = c.lever;
        controls_drive_bike(&v, (Bike *)&bike, &choices, &fake_ops);
        EXPECT_NEAR(bike.clutch, c.engagement, 1e-6) << "lever " << c.lever;
    }
}

TEST(DriveBike, StickyDabFlipsOnEachPress)
{
    // The sticky state is kept outside the bike, so a new FakeBike alone would not clear what an
    // earlier test left.
    controls_reset_sticky_dab();
    FakeBike bike;
    ControlVector v = {};
    DriveChoices sticky = {1, 1};
    float presses[] = {0, 1, 1, 0, 0, 1, 0};
    // Only a change from 0 to 1 flips the dab: it comes on at index 1, stays through the hold and
    // the release, and goes off at index 5.
    float want[] = {0, 1, 1, 1, 1, 0, 0};
    for (int i = 0; i < 7; i++) {
        v.v[CV_DAB] = presses[i];
        controls_drive_bike(&v, (Bike *)&bike, &sticky, &fake_ops);
        EXPECT_FLOAT_EQ(bike.dab, want[i]) << i;
    }
    DriveChoices plain = {1, 0};
    // Without the sticky choice the analogue value passes straight through, not rounded to on or
    // off.
    v.v[CV_DAB] = 0.3f;
    controls_drive_bike(&v, (Bike *)&bike, &plain, &fake_ops);
    EXPECT_FLOAT_EQ(bike.dab, 0.3f);
}

TEST_F(ControlsFixture, CaptureTakesANamedKeyOrIsCancelledByEsc)
{
    ControlBinding *b = &control_bindings[BIND_THROTTLE];
    // A non-null capture_binding is what puts the event handler into capture mode.
    capture_binding = b;
    controls_handle_event(&state, state.control_rows, 0x7FFFFFF0, 1);   // no name: ignored
    EXPECT_EQ(capture_binding, b);
    controls_handle_event(&state, state.control_rows, VEKL_KEY_BASE + 0x2D, 0);   // a release
    EXPECT_EQ(capture_binding, b);
    controls_handle_event(&state, state.control_rows, VEKL_KEY_BASE + 0x2D, 1);
    EXPECT_EQ(capture_binding, nullptr);
    EXPECT_STREQ(b->key_name, vekl_control_name(nullptr, VEKL_KEY_BASE + 0x2D));
    EXPECT_EQ(b->key_code, VEKL_KEY_BASE + 0x2D);
    EXPECT_EQ(menu_screen, MENU_CLOSED);   // the press was consumed

    capture_binding = b;
    controls_handle_event(&state, state.control_rows, menu_keys.code[MENU_KEY_ESC], 1);
    EXPECT_EQ(capture_binding, nullptr);
    EXPECT_EQ(menu_screen, MENU_CLOSED);   // esc only cancelled the capture
    // Cancelling leaves the binding as the earlier capture set it.
    EXPECT_STREQ(b->key_name, vekl_control_name(nullptr, VEKL_KEY_BASE + 0x2D));
}

// A capture over two axes keeps their names only while it runs: ending it by
// a key or by esc lets the name array go.
TEST_F(ControlsFixture, ACaptureLetsItsAxisNamesGo)
{
    VeklDisplay *display = vekl_display_alloc();
    const char **names = (const char **)malloc(3 * sizeof(const char *));
    names[0] = "Stick axis 0";   // no such device: opening them fails
    names[1] = "Stick axis 1";
    names[2] = nullptr;
    display->axis_names = names;   // the display frees them
    display->axis_name_count = 2;
    main_window = display;
    ControlBinding *b = &control_bindings[BIND_THROTTLE];
    // The first pass ends the capture with a named key, the second with Esc; both must clear the
    // names and the axes.
    for (int end_by_esc = 0; end_by_esc < 2; end_by_esc++) {
        menu_capture_start(b);
        ASSERT_NE(capture_axis_names, nullptr);
        EXPECT_STREQ(capture_axis_names[1], "Stick axis 1");
        int code = end_by_esc ? menu_keys.code[MENU_KEY_ESC] : VEKL_KEY_BASE + 0x2D;
        controls_handle_event(&state, state.control_rows, code, 1);
        EXPECT_EQ(capture_binding, nullptr);
        EXPECT_EQ(capture_axis_names, nullptr) << end_by_esc;
        EXPECT_EQ(capture_axes, nullptr);
    }
    // Cleared before the display is freed, so the global does not keep pointing at released
    // memory.
    main_window = nullptr;
    vekl_display_free(display);
}
