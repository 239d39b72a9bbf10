// The bike setup screens: what reaches the viewed bike, and when nothing may.

#include <gtest/gtest.h>
#include <stdio.h>
#include <string.h>

#include <string>
#include <vector>

#include "bike/assist.h"
#include "bike/race_values.h"
#include "frontend/controls.h"
#include "frontend/frame_loop.h"
#include "frontend/menu.h"
#include "frontend/menu_setup.h"
#include "frontend/settings.h"
#include "race/race.h"

static std::vector<std::string> calls;
static void rec(const char *what, int v) { calls.push_back(std::string(what) + " " + std::to_string(v)); }
static void rec_apply(Bike *) { calls.push_back("apply"); }
static void rec_arcade(Bike *, int v) { rec("arcade", v); }
static void rec_stop(Bike *, int v) { rec("stop_wheelies", v); }
static void rec_int(Bike *, int v) { rec("option", v); }
static void rec_float(Bike *, float v) { rec("stability", (int)(v * 1000)); }

static const MenuBikeOps RECORDER = {
    rec_apply, rec_arcade, rec_int, rec_int, rec_stop, rec_int, rec_int,
    {rec_float, rec_float, rec_float, rec_float, rec_float, rec_float, rec_float, rec_float,
     rec_float, rec_float, rec_float, rec_float},
};

struct SetupFixture : ::testing::Test {
    long fake_bike = 0;
    void SetUp() override
    {
        settings_reset_defaults();
        for (int i = 0; i < MENU_KEY_COUNT; i++)
            menu_keys.code[i] = 300 + i;
        menu_bike_ops = &RECORDER;
        calls.clear();
        viewed_slot = 3;
        bike_slots[3] = (Bike *)&fake_bike;   // never touched: the recorder stands in
        rider_kinds[3] = RIDER_LOCAL;
        menu_screen = MENU_BIKE_SETUP;
        menu_item = 0;
        menu_screen_changed = 0;
        capture_binding = nullptr;
    }
    void TearDown() override
    {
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
    assist_preset_from_stability(99);
    AssistSettings preset = assist_settings;
    *setting_leveling.value = 77;
    *setting_max_steering_force.value = 5;
    select(10);
    press(MENU_KEY_LEFT);
    EXPECT_EQ(*setting_stability.value, 99);
    EXPECT_EQ(*setting_leveling.value, preset.leveling);
    EXPECT_EQ(*setting_max_steering_force.value, preset.max_steering_force);
    EXPECT_EQ(calls, std::vector<std::string>{"apply"});
    // Leveling moved by hand leaves Stability where it was.
    menu_screen = MENU_STABILITY;
    select(1);
    press(MENU_KEY_RIGHT);
    EXPECT_EQ(*setting_stability.value, 99);
    EXPECT_EQ(calls.back(), "stability " + std::to_string((int)(*setting_leveling.value * 1000)));
}

TEST_F(SetupFixture, FrontOnlyGivesModeTwoAndARobotViewedGetsNothing)
{
    select(18);
    press(MENU_KEY_LEFT);   // "No" -> "Front Only"
    EXPECT_EQ(*setting_stop_wheelies.index, 2);
    EXPECT_EQ(calls, std::vector<std::string>{"stop_wheelies 2"});
    calls.clear();
    rider_kinds[3] = RIDER_ROBOT;
    select(15);
    press(MENU_KEY_RIGHT);
    select(10);
    press(MENU_KEY_LEFT);
    menu_screen = MENU_STABILITY;
    select(3);
    press(MENU_KEY_RIGHT);
    EXPECT_TRUE(calls.empty());
    EXPECT_EQ(*setting_arcade.index, 0);   // the setting changed all the same
}

// "Name" inserts; "Number" (three characters) overwrites.
TEST_F(SetupFixture, NameInsertsAndNumberOverwrites)
{
    struct { int item; MenuTextField *field; const char *start, *typed, *want; } cases[] = {
        {4, &setting_name, "Joe", "12", "12Joe"},
        {5, &setting_number, "987", "1", "187"},
        {5, &setting_number, "7", "12", "12"},
        {5, &setting_number, "7", "1234", "123"},
    };
    for (auto &c : cases) {
        SCOPED_TRACE(c.want);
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
    menu_binding_text(&control_bindings[BIND_THROTTLE], text, sizeof text);
    EXPECT_STREQ(text, "<<PRESS A KEY>>");
    menu_binding_text(&control_bindings[BIND_LEFT], text, sizeof text);
    EXPECT_STRNE(text, "<<PRESS A KEY>>");
    // Hover does not move the selection during a capture.
    mouse_x = control_bindings[BIND_LEFT].rect.x0 + 1;
    menu_hover_pick();
    EXPECT_EQ(menu_item, 1);
    controls_capture_end();
}

TEST_F(SetupFixture, AnotherBikeResetsBikeGraphics)
{
    *setting_bike_texture.index = setting_bike_texture.count > 1 ? 1 : 0;
    select(3);
    press(MENU_KEY_RIGHT);
    EXPECT_EQ(*setting_bike.index, 1);
    EXPECT_EQ(*setting_bike_texture.index, 0);
    EXPECT_STREQ(setting_bike_texture.names[0], "default");
}
