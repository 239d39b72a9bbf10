// The HUD's texts through the text-capture hook: the results table of a
// finished race with one penalised rider, the pit board of a viewed rider who
// is not in the standings, the frame rate before and after a measured frame.

#include <gtest/gtest.h>
#include <limits.h>
#include <string.h>

#include <string>
#include <vector>

#include "bike/bike_controls.h"
#include "bike/bike_gates.h"
#include "graphics/font.h"
#include "graphics/hud.h"
#include "graphics/view.h"
#include "race/online_values.h"
#include "race/race.h"
#include "resources/util.h"
#include "tests/bike/bike_fixture.h"
#include "tests/bike/track_fixture.h"

namespace {

std::vector<std::string> texts;

void capture(float, float, float, float, const char *text)
{
    texts.push_back(text);
}

bool has_text(const std::string &want)
{
    for (const std::string &t : texts)
        if (t == want)
            return true;
    return false;
}

bool has_text_containing(const std::string &want)
{
    for (const std::string &t : texts)
        if (t.find(want) != std::string::npos)
            return true;
    return false;
}

std::string all_texts(void)
{
    std::string s;
    for (const std::string &t : texts)
        s += "[" + t + "]";
    return s;
}

// Three riders on a track of 2 gates a lap (the lap line last); a 3-lap race.
class HudRace : public ::testing::Test {
protected:
    TestLaps laps{{1, 0}, {1, 0}};
    BikePtr bikes[3] = {make_bike(), make_bike(), make_bike()};
    StandingsEntry final_rows[MAX_RIDERS] = {};

    void SetUp() override
    {
        texts.clear();
        font_text_hook = capture;
        view_half_extent[0] = 1.4f;
        view_half_extent[1] = 1.05f;
        race_clock = RaceClock{};
        race_clock.gate_drop_tick = 0;
        race_clock.laps = race_clock.last_lap = 3;
        race_clock.tick = 20000;
        const char *plates[3] = {"7", "33", "12"};
        for (int i = 0; i < 3; i++) {
            Bike *b = bikes[i].get();
            b->slot = i;
            strcpy(b->plate_text, plates[i]);
            bike_slots[i] = b;
        }
        // 7: laps of 20 s, 65.5 s, 70 s.
        ride(bikes[0].get(), {2560, 2560 + 8384, 2560 + 8384 + 8960});
        // 33: a second behind at every line.
        ride(bikes[1].get(), {2688, 2688 + 8384, 2688 + 8384 + 8960});
        // 12: crossed the line first but cut the track: moved back a lap and 2.5 s.
        ride(bikes[2].get(), {2000, 2000 + 8000, 2000 + 8000 + 2000});
        standings_count = 3;
        for (int i = 0; i < 3; i++) {
            Bike *b = bike_slots[i];
            standings[i] = {i, b->gates_passed, bike_get_gate_time(b, b->gates_passed - 1)};
            b->finished = 1;
        }
        final_rows[0] = standings[0];
        final_rows[1] = standings[1];
        final_rows[2] = {2, standings[2].gates_passed - 2, standings[2].last_gate_tick + 320};
        hud_inputs.final_standings = final_rows;
        race_finished = 1;
        viewed_slot = 0;
    }
    void TearDown() override
    {
        font_text_hook = nullptr;
        hud_inputs.final_standings = nullptr;
        hud_inputs.frame_time_min = hud_inputs.frame_time_max = nullptr;
        hud_inputs.draw_fps = 0;
        for (Bike *&b : bike_slots)
            b = nullptr;
        standings_count = 0;
        race_finished = 0;
        time_trial = 0;
        message_clear();
    }
    // Lap-line ticks; the mid-lap gate half way between.
    static void ride(Bike *b, const std::vector<int> &lines)
    {
        int pos = 0, prev = 0;
        for (int t : lines) {
            bike_set_gate_time(b, pos++, (prev + t) / 2);
            bike_set_gate_time(b, pos++, t);
            prev = t;
        }
        b->gates_passed = pos;
    }
};

}  // namespace

TEST_F(HudRace, FinishedRaceShowsFinalResultsAndThePenalty)
{
    hud_draw_overlay(viewed_slot);
    EXPECT_TRUE(has_text("Final Results")) << all_texts();
    for (const char *heading : {"No.", "Lap", "Gap", "Best Time", "BLap"})
        EXPECT_TRUE(has_text(heading)) << heading;
    EXPECT_TRUE(has_text("  7")) << all_texts();
    EXPECT_TRUE(has_text(" 33"));
    EXPECT_TRUE(has_text("L3"));
    EXPECT_TRUE(has_text("L2")) << "the penalised rider's row is a lap down";
    EXPECT_TRUE(has_text("1:05.500")) << all_texts();
    EXPECT_TRUE(has_text("(2)"));
    EXPECT_TRUE(has_text("  1.000")) << "33 is a second behind 7";
    EXPECT_TRUE(has_text(" 12 penalized 1 lap 2.50 seconds for cutting track")) << all_texts();
    EXPECT_TRUE(has_text_containing("Total Race Time: 2:35.500")) << all_texts();
    EXPECT_FALSE(has_text_containing(" 7 penalized"));
}

TEST_F(HudRace, NoTableBeforeTheLeaderFinishes)
{
    race_finished = 0;
    bike_slots[0]->finished = 0;
    race_clock.last_lap = 4;   // nobody has finished a 4-lap race
    hud_draw_overlay(0);
    EXPECT_FALSE(has_text("Unofficial Results") || has_text("Final Results")) << all_texts();
}

TEST_F(HudRace, PitBoardOfARiderOutsideTheStandingsReadsNoStaleRow)
{
    // Slot 3 is not in the standings; the row past the count holds stale data.
    BikePtr extra = make_bike();
    strcpy(extra->plate_text, "99");
    bike_slots[3] = extra.get();
    standings_count = 2;
    standings[2] = {2, 6, 99999};   // read, it would show -609.6
    hud_draw_instruments(3);
    EXPECT_TRUE(has_text("99"));
    EXPECT_TRUE(has_text("L1 P3")) << all_texts();
    EXPECT_TRUE(has_text("+0.0 ")) << all_texts();
    texts.clear();
    time_trial = 1;
    hud_draw_instruments(3);
    EXPECT_TRUE(has_text("P3")) << all_texts();
    bike_slots[3] = nullptr;
}

TEST_F(HudRace, PitBoardOfTheLeaderShowsLapsGapAndTimes)
{
    race_finished = 0;
    hud_draw_instruments(0);
    EXPECT_TRUE(has_text("L4 P1")) << all_texts();
    EXPECT_TRUE(has_text("+1.0 ")) << all_texts();
    EXPECT_TRUE(has_text("Last - 1:10.0 ")) << all_texts();
    EXPECT_TRUE(has_text("Best - 1:05.5")) << all_texts();
}

TEST_F(HudRace, FrameRateWaitsForAMeasuredFrame)
{
    double tmin = 1, tmax = 0;
    hud_inputs.frame_time_min = &tmin;
    hud_inputs.frame_time_max = &tmax;
    hud_inputs.draw_fps = 1;
    race_finished = 0;
    standings_count = 0;
    hud_draw_overlay(0);
    EXPECT_FALSE(has_text_containing("FPS")) << all_texts();
    tmax = 0.02;
    tmin = 0.01;
    hud_draw_overlay(0);
    EXPECT_TRUE(has_text("FPS - 50")) << all_texts();
    EXPECT_EQ(tmax, 0);
    EXPECT_EQ(tmin, 1);
    texts.clear();
    hud_draw_overlay(0);   // no new frame measured: the last figure stays
    EXPECT_TRUE(has_text("FPS - 50")) << all_texts();
}

TEST_F(HudRace, PingLineShowsAnyClockAServerSends)
{
    int pings[MAX_RIDERS] = {};
    hud_inputs.rider_ping = pings;
    hud_inputs.draw_ping = 1;
    race_finished = 0;
    standings_count = 0;
    int old_slot = client_slot;
    net_socket = 5;
    client_slot = 0;
    struct Case {
        int ping, estimate, tick;
        const char *want;
    } cases[] = {
        {64, 1256, 1000, "Ping - 500ms (2000ms offset)"},
        {-32, 1000, 1064, "Ping - -250ms (-500ms offset)"},
        // one datagram can put either figure 2^31 ticks away
        {INT_MAX, INT_MAX, 0, "Ping - 999999999ms (999999999ms offset)"},
        {INT_MIN, 0, INT_MAX, "Ping - -999999999ms (-999999999ms offset)"},
    };
    for (const Case &c : cases) {
        texts.clear();
        pings[0] = c.ping;
        server_tick_estimate = c.estimate;
        race_clock.tick = c.tick;
        hud_draw_overlay(0);
        EXPECT_TRUE(has_text(c.want)) << all_texts();
    }
    net_socket = -1;
    client_slot = old_slot;
    server_tick_estimate = 0;
    hud_inputs.rider_ping = nullptr;
    hud_inputs.draw_ping = 0;
}

TEST(HudRules, NeedleAndLeanBand)
{
    EXPECT_FLOAT_EQ(hud_needle_degrees(8000), 0);
    EXPECT_FLOAT_EQ(hud_needle_degrees(0), -135);
    // The lean band's angle on flat ground is the frame's lean: positive with its top
    // toward -x, where the band then rises.
    TestGround ground(256, 10, 0);
    BikePtr bike = make_bike();
    for (float lean : {0.0f, 0.5f, -0.7f}) {
        dMatrix3 r;
        dRFromAxisAndAngle(r, 0, 0, 1, lean);
        dBodySetRotation(bike->frame_body, r);
        EXPECT_NEAR(hud_lean_angle(bike.get()), lean, 1e-4) << lean;
    }
    EXPECT_EQ(hud_gap_ticks(standings, 1, 0), 0);
    EXPECT_EQ(hud_gap_ticks(standings, 3, 3), 0);
    EXPECT_EQ(hud_gap_ticks(standings, 3, -1), 0);
}

// Laps completed as the results table counts them: none until the first lap's
// own gates are passed, then one more per normal lap.
TEST(HudRules, LapsCompletedFromGatesWithALongerFirstLap)
{
    int saved_first = first_lap_gate_count, saved_normal = normal_lap_gate_count;
    first_lap_gate_count = 3;
    normal_lap_gate_count = 2;
    struct Case {
        int gates, laps;
    } cases[] = {{0, 0}, {2, 0}, {3, 1}, {4, 1}, {5, 2}, {6, 2}, {7, 3}};
    for (const Case &c : cases)
        EXPECT_EQ(hud_laps_at(c.gates), c.laps) << c.gates << " gates";
    first_lap_gate_count = saved_first;
    normal_lap_gate_count = saved_normal;
}

// The race time runs from the gate drop, not from the session's first tick.
TEST_F(HudRace, TotalRaceTimeCountsFromTheDrop)
{
    race_clock.gate_drop_tick = 1792;
    hud_draw_overlay(viewed_slot);
    // The leader's last line at 19904 ticks: (19904 - 1792) / 128 = 141.5 s.
    EXPECT_TRUE(has_text("Total Race Time: 2:21.500")) << all_texts();
}

// The console lists its shown lines oldest first, also across the ring's end.
TEST_F(HudRace, ConsoleShowsTheNewestLinesOldestFirst)
{
    race_finished = 0;
    standings_count = 0;
    message_clear();
    for (int i = 0; i < MESSAGE_LINES + 2; i++) {
        char line[32];
        snprintf(line, sizeof line, "line %d", i);
        msg_print(line);
    }
    texts.clear();
    hud_draw_overlay(viewed_slot);
    std::vector<std::string> console;
    for (const std::string &t : texts)   // a shadowed text is captured twice
        if (t.rfind("line ", 0) == 0 && (console.empty() || console.back() != t))
            console.push_back(t);
    ASSERT_EQ((int)console.size(), message_visible) << all_texts();
    ASSERT_GE(message_visible, 2);
    for (int i = 0; i < message_visible; i++)
        EXPECT_EQ(console[i], "line " + std::to_string(MESSAGE_LINES + 2 - message_visible + i));
}
