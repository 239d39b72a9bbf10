// The bike setup screens: what reaches the viewed bike, and when nothing may.

#include <gtest/gtest.h>
#include <math.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include <string>
#include <vector>

#include "bike/assist.h"
#include "bike/bike_controls.h"
#include "bike/race_values.h"
#include "frontend/controls.h"
#include "frontend/frame_loop.h"
#include "frontend/menu.h"
#include "frontend/menu_setup.h"
#include "frontend/settings.h"
#include "race/online_values.h"
#include "race/race.h"

// Drives the bike setup, stability and controls screens through key codes, then checks both the
// settings and what was called on the viewed bike. The fixture swaps the live table of bike
// operations for one whose functions append a line such as "arcade 1" to this shared list. A test
// picks a row, presses a key and compares the whole list with the calls it expects, so a missing,
// extra or misplaced call fails. The last test does without the fixture and runs one real
// operation on a zeroed bike.
static std::vector<std::string> calls;
static void rec(const char *what, int v) { calls.push_back(std::string(what) + " " + std::to_string(v)); }
static void rec_apply(Bike *) { calls.push_back("apply"); }
static void rec_arcade(Bike *, int v) { rec("arcade", v); }
static void rec_stop(Bike *, int v) { rec("stop_wheelies", v); }
static void rec_front_abs(Bike *, int v) { rec("front_abs", v); }
static void rec_rear_abs(Bike *, int v) { rec("rear_abs", v); }
static void rec_auto_shift(Bike *, int v) { rec("auto_shift", v); }
static void rec_auto_dab(Bike *, int v) { rec("auto_dab", v); }
// The twelve stability entries share this recorder, so the log tells the value sent but not which
// slider sent it. Values are kept as whole thousandths: 0.625 becomes "stability 625".
static void rec_float(Bike *, float v) { rec("stability", (int)(v * 1000)); }

// The table is filled by position, so these entries must follow the member order of MenuBikeOps.
// That order puts both ABS setters before the wheelie one.
static const MenuBikeOps RECORDER = {
    rec_apply, rec_arcade, rec_front_abs, rec_rear_abs, rec_stop, rec_auto_shift, rec_auto_dab,
    {rec_float, rec_float, rec_float, rec_float, rec_float, rec_float, rec_float, rec_float,
     rec_float, rec_float, rec_float, rec_float},
};

struct SetupFixture : ::testing::Test {
    // Supplies a non-null address for the slot and nothing more; it is far too small to be used as
    // a Bike.
    long fake_bike = 0;
    void SetUp() override
    {
        // The settings are globals, so whatever an earlier test changed has to be undone before
        // this one starts.
        settings_reset_defaults();
        // Gives each menu key a known code, 300 plus its index, which press() relies on. These
        // codes lie clear of the characters the tests type, so a digit or '*' cannot be taken for
        // an arrow or Enter.
        for (int i = 0; i < MENU_KEY_COUNT; i++)
            menu_keys.code[i] = 300 + i;
        menu_bike_ops = &RECORDER;
        calls.clear();
        viewed_slot = 3;
        bike_slots[3] = (Bike *)&fake_bike;   // never touched: the recorder stands in
        // The viewed rider must be local here: with a robot in the slot the same key presses send
        // nothing to the bike.
        rider_kinds[3] = RIDER_LOCAL;
        menu_screen = MENU_BIKE_SETUP;
        menu_item = 0;
        menu_screen_changed = 0;
        capture_binding = nullptr;
    }
    void TearDown() override
    {
        // Puts the real table back for tests outside the fixture, and clears the slot because its
        // pointer leads into this fixture object, which is about to be destroyed.
        menu_bike_ops = &MENU_BIKE_OPS;
        bike_slots[3] = nullptr;
        rider_kinds[3] = RIDER_REMOTE;
        menu_screen = MENU_CLOSED;
        capture_binding = nullptr;
    }
    void select(int item)
    {
        menu_item = item;
    }
    void press(int which) { menu_key(300 + which); }
};

TEST_F(SetupFixture, StabilityRewritesTheAdvancedSlidersButNotTheOtherWay)
{
    ASSERT_EQ(*setting_stability.value, 100);
    // Works out the expected sliders by asking for the preset of 99 directly, the value one Left
    // press from 100 should reach. The result is copied before the sliders are spoiled with 77 and
    // 5, so the key press has to rewrite them to pass.
    assist_preset_from_stability(99);
    AssistSettings preset = assist_settings;
    *setting_leveling.value = 77;
    *setting_max_steering_force.value = 5;
    select(10);
    press(MENU_KEY_LEFT);
    EXPECT_EQ(*setting_stability.value, 99);
    EXPECT_EQ(*setting_leveling.value, preset.leveling);
    EXPECT_EQ(*setting_max_steering_force.value, preset.max_steering_force);
    // One "apply" stands for the whole set: moving Stability does not also send each advanced
    // slider on its own.
    EXPECT_EQ(calls, std::vector<std::string>{"apply"});
    // Leveling moved by hand leaves Stability where it was.
    menu_screen = MENU_STABILITY;
    select(1);
    press(MENU_KEY_RIGHT);
    EXPECT_EQ(*setting_stability.value, 99);
    // Here the single slider goes out through its own setter, carrying the new value.
    EXPECT_EQ(calls.back(), "stability " + std::to_string((int)(*setting_leveling.value * 1000)));
}

TEST_F(SetupFixture, FrontOnlyGivesModeTwoAndARobotViewedGetsNothing)
{
    select(18);
    press(MENU_KEY_LEFT);   // "No" -> "Front Only"
    EXPECT_EQ(*setting_stop_wheelies.index, 2);
    EXPECT_EQ(calls, std::vector<std::string>{"stop_wheelies 2"});
    calls.clear();
    // From here the viewed rider is a robot, and an option row, the Stability slider and an
    // advanced slider are each tried once. These are the three routes by which a key press reaches
    // the bike in the tests above.
    rider_kinds[3] = RIDER_ROBOT;
    select(15);
    press(MENU_KEY_RIGHT);
    select(10);
    press(MENU_KEY_LEFT);
    menu_screen = MENU_STABILITY;
    select(3);
    press(MENU_KEY_RIGHT);
    EXPECT_TRUE(calls.empty());
    // Right takes this choice from 0 to 1 in the option row test below, so ending at 0 means it
    // started on a later entry and wrapped round.
    EXPECT_EQ(*setting_arcade.index, 0);   // the setting changed all the same
}

// "Name" inserts; "Number" (three characters) overwrites.
TEST_F(SetupFixture, NameInsertsAndNumberOverwrites)
{
    // Each row starts with the cursor at 0. "1" typed over "987" replaces only the 9, giving
    // "187"; "12" over "7" replaces the 7 and then extends the text; the "4" of "1234" is dropped
    // because the field is full at three.
    struct { int item; MenuTextField *field; const char *start, *typed, *want; } cases[] = {
        {4, &setting_name, "Joe", "12", "12Joe"},
        {5, &setting_number, "987", "1", "187"},
        {5, &setting_number, "7", "12", "12"},
        {5, &setting_number, "7", "1234", "123"},
    };
    for (auto &c : cases) {
        SCOPED_TRACE(c.want);
        // The buffer holds max_len characters and a terminating zero, hence the extra one in the
        // size.
        snprintf(c.field->buffer, (size_t)c.field->max_len + 1, "%s", c.start);
        c.field->cursor = 0;
        select(c.item);
        for (const char *t = c.typed; *t; t++)
            menu_key(*t);
        EXPECT_STREQ(c.field->buffer, c.want);
    }
}

TEST_F(SetupFixture, StarOpensStabilityOnlyFromTheStabilitySlider)
{
    select(4);
    menu_key('*');
    EXPECT_EQ(menu_screen, MENU_BIKE_SETUP);
    // On a text row the star is an ordinary character; the cursor has moved past it, so it sits
    // just before the cursor.
    EXPECT_EQ(setting_name.buffer[setting_name.cursor - 1], '*');
    select(10);
    menu_key('*');
    EXPECT_EQ(menu_screen, MENU_STABILITY);
    EXPECT_EQ(menu_item, 0);
}

TEST_F(SetupFixture, ABindingRowCapturesOnEnterButNotOnSpace)
{
    menu_screen = MENU_CONTROLS;
    select(1);
    menu_key(32);
    EXPECT_EQ(capture_binding, nullptr);
    press(MENU_KEY_ENTER);
    EXPECT_EQ(capture_binding, &control_bindings[BIND_THROTTLE]);
    char text[64];
    // The prompt replaces the text of the one binding being captured; its neighbour still shows
    // its own.
    menu_binding_text(&control_bindings[BIND_THROTTLE], text, sizeof text);
    EXPECT_STREQ(text, "<<PRESS A KEY>>");
    menu_binding_text(&control_bindings[BIND_LEFT], text, sizeof text);
    EXPECT_STRNE(text, "<<PRESS A KEY>>");
    // Hover does not move the selection during a capture.
    mouse_x = control_bindings[BIND_LEFT].rect.x0 + 1;
    menu_hover_pick();
    EXPECT_EQ(menu_item, 1);
    // Ends the capture through the controls code itself, before the teardown clears the pointer.
    controls_capture_end();
}

TEST_F(SetupFixture, AnotherBikeResetsBikeGraphics)
{
    *setting_bike_texture.index = setting_bike_texture.count > 1 ? 1 : 0;
    select(3);
    press(MENU_KEY_RIGHT);
    EXPECT_EQ(*setting_bike.index, 1);
    // An index into the old bike's graphics list has no meaning in the new bike's list, so the
    // choice falls back to entry 0.
    EXPECT_EQ(*setting_bike_texture.index, 0);
    EXPECT_STREQ(setting_bike_texture.names[0], "default");
}

// Each option row reaches its own setter; sticky dab, reversed steering and
// the lean indicator are the front end's own and never reach the bike.
TEST_F(SetupFixture, EachOptionRowReachesItsOwnSetter)
{
    // Row 18, the wheelie choice, is absent because it has its own test above.
    struct Case {
        int item;
        const char *call;   // null: nothing reaches the bike
    } cases[] = {{15, "arcade 1"},     {16, "front_abs 1"}, {17, "rear_abs 1"}, {19, "auto_shift 1"},
                 {20, "auto_dab 1"},   {21, nullptr},       {22, nullptr},      {23, nullptr}};
    for (const Case &c : cases) {
        settings_reset_defaults();
        calls.clear();
        select(c.item);
        // Must stay in step with the item numbers in the table; the last branch takes whatever is
        // left, which is row 23.
        MenuChoice *choice = c.item == 15   ? &setting_arcade
                             : c.item == 16 ? &setting_front_brake
                             : c.item == 17 ? &setting_rear_brake
                             : c.item == 19 ? &setting_auto_shift
                             : c.item == 20 ? &setting_auto_dab
                             : c.item == 21 ? &setting_sticky_dab
                             : c.item == 22 ? &setting_reverse_steering
                                            : &setting_lean_indicator;
        *choice->index = 0;
        press(MENU_KEY_RIGHT);
        ASSERT_EQ(*choice->index, 1) << "item " << c.item;
        // Comparing the whole list also catches a row that calls a second setter besides its own.
        if (c.call)
            EXPECT_EQ(calls, std::vector<std::string>{c.call}) << "item " << c.item;
        else
            EXPECT_TRUE(calls.empty()) << "item " << c.item;
    }
}

// A key that leaves Stability where it is (at the end of its range) keeps the
// advanced sliders the player set; the assists still go to the bike.
TEST_F(SetupFixture, StabilityPresetOnlyWhenItsValueChanges)
{
    ASSERT_EQ(*setting_stability.value, 100);
    *setting_leveling.value = 0.3;
    select(10);
    press(MENU_KEY_RIGHT);
    EXPECT_EQ(*setting_stability.value, 100);
    // Exact comparison is right here: the number must be the very one stored, not one recomputed
    // from the preset.
    EXPECT_EQ(*setting_leveling.value, 0.3);
    EXPECT_EQ(calls, std::vector<std::string>{"apply"});
}

// The Bike choice and every appearance row mark the rider info for sending.
TEST_F(SetupFixture, BikeAndAppearanceRowsMarkTheRiderInfo)
{
    for (int item : {3, 6, 7, 8, 9}) {
        rider_info_dirty = 0;
        *setting_bike.index = 0;
        select(item);
        press(MENU_KEY_RIGHT);
        EXPECT_EQ(rider_info_dirty, 1) << "item " << item;
        // Goes back to the setup screen in case the key press left it, since the next item number
        // only means something there.
        menu_screen = MENU_BIKE_SETUP;
    }
    rider_info_dirty = 0;
    select(10);
    press(MENU_KEY_LEFT);
    EXPECT_EQ(rider_info_dirty, 0) << "the Stability slider is not rider info";
}

// The sprocket read-outs: the model's own teeth plus the slider's value.
TEST_F(SetupFixture, SprocketReadOutsAddTheSlidersToTheModelsTeeth)
{
    const BikeInfo *info = bike_info_find(setting_bike.names[*setting_bike.index]);
    ASSERT_NE(info, nullptr);
    *setting_front_sprocket.value = 2;
    *setting_rear_sprocket.value = -1;
    char text[64], want[64];
    ASSERT_TRUE(menu_suspension_readout(9, text, sizeof text));
    // The expected text is built from the model's own data, so it holds for whichever bike is the
    // default. A model with 13 front teeth and a slider at 2 would read "15.00 teeth".
    snprintf(want, sizeof want, "%.2f teeth", bike_info_front_sprocket(info) + 2);
    EXPECT_STREQ(text, want);
    ASSERT_TRUE(menu_suspension_readout(10, text, sizeof text));
    snprintf(want, sizeof want, "%.2f teeth", bike_info_rear_sprocket(info) - 1);
    EXPECT_STREQ(text, want);
    EXPECT_FALSE(menu_suspension_readout(0, text, sizeof text)) << "no read-out beside compression";
}

// "Roll Limit Angle" is set in degrees and reaches the bike in radians.
TEST(SetupOps, RollLimitAngleReachesTheBikeInRadians)
{
    // The real setter writes into the bike, so this needs a full-sized one; calloc starts it at
    // zero.
    Bike *bike = (Bike *)calloc(1, sizeof(Bike));
    for (float degrees : {0.0f, 30.0f, 90.0f}) {
        // Entry 2 of the stability setters is the roll limit angle. 90 degrees should arrive as
        // about 1.570796, and the tolerance leaves room for float rounding.
        MENU_BIKE_OPS.stability[2](bike, degrees);
        EXPECT_NEAR(bike->roll_limit_angle, degrees * M_PI / 180, 1e-6) << degrees;
    }
    free(bike);
}
