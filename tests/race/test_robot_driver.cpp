// The robot driver: its choices and control rules on posed bikes.

#include <gtest/gtest.h>

#include <math.h>
#include <string.h>

#include "bike/race_values.h"
#include "race/robot_driver.h"
#include "race/robot_lines.h"
#include "tests/bike/bike_fixture.h"
#include "tests/bike/track_fixture.h"

namespace {

void pose(Bike *bike, float x, float z, float vz)
{
    dBodySetPosition(bike->frame_body, x, 1, z);
    dBodySetLinearVel(bike->frame_body, 0, 0, vz);
}

}  // namespace

TEST(RobotDriver, ABikeThatIsNotARobotIsLeftAlone)
{
    BikePtr bike = make_bike();
    bike->throttle = 0.5f;
    bike->robot_fields.personality = 0;
    uint8_t bits = bike->option_bits;
    robot_think(bike.get());
    EXPECT_EQ(bike->throttle, 0.5f);
    EXPECT_EQ(bike->option_bits, bits);
}

TEST(RobotDriver, WithoutAnyLineTheRobotWaitsBraked)
{
    BikePtr bike = make_bike();
    bike->robot_fields.personality = 2;
    bike->throttle = 1;
    race_clock = RaceClock{};
    race_clock.tick = 5000;
    robot_think(bike.get());
    EXPECT_EQ(bike->throttle, 0);
    EXPECT_EQ(bike->front_brake, 1);
    EXPECT_EQ(bike->rear_brake, 1);
    EXPECT_EQ(bike->sit_dab, 1);
    EXPECT_EQ(bike->option_bits & 0x3e, 0x3e);
}

TEST(RobotDriver, SlowsBehindABikeAheadAndStopsJudgingItsLine)
{
    BikePtr me = make_bike(), other = make_bike();
    race_clock = RaceClock{};
    race_clock.gate_drop_tick = 1000;
    race_clock.tick = 1000 + 1280;   // 10 s after the drop
    pose(me.get(), 0, 0, -30);
    pose(other.get(), 0, -25, -20);
    me->robot_fields.followed_line_ids[2] = 7;
    float basis[3][3] = {{1, 0, 0}, {0, 1, 0}, {0, 0, 1}};
    float target = robot_avoid_bikes(me.get(), 1e6f, basis, 30, 30, other.get());
    EXPECT_NEAR(target, 20, 0.01);
    EXPECT_EQ(me->robot_fields.followed_line_ids[2], 0);
    // Close behind, it drops below the other's speed.
    pose(other.get(), 0, -10, -20);
    EXPECT_NEAR(robot_avoid_bikes(me.get(), 1e6f, basis, 30, 30, other.get()), 0.75f * 20, 0.01);
}

TEST(RobotDriver, CurvatureAndLaunchRules)
{
    BikePtr bike = make_bike();
    pose(bike.get(), 0, 0, -30);
    float basis[3][3] = {{1, 0, 0}, {0, 1, 0}, {0, 0, 1}};
    float ahead[3] = {0, 1, -50}, right[3] = {20, 1, -50}, behind[3] = {-5, 1, 10};
    EXPECT_GT(fabsf(robot_line_curvature(bike.get(), ahead, 1e6f, basis)), 1e4f);
    EXPECT_GT(robot_line_curvature(bike.get(), right, 1e6f, basis), 0);
    EXPECT_EQ(robot_line_curvature(bike.get(), behind, 1e6f, basis), -10.0f);
    EXPECT_TRUE(isfinite(robot_line_curvature(bike.get(), ahead, 0, basis)));

    struct Case { float t, clutch, dab; int auto_shift; } cases[] = {
        {-1, 0, 1, 0}, {0.1f, 0.4f, 0.6f, 0}, {0.5f, 1, 0, 1},
    };
    for (const Case &c : cases) {
        bike->option_bits = 0;
        EXPECT_FLOAT_EQ(robot_clutch_launch(bike.get(), c.t), c.clutch) << c.t;
        EXPECT_FLOAT_EQ(bike->sit_dab, c.dab) << c.t;
        EXPECT_EQ(!!(bike->option_bits & BIKE_OPT_AUTO_SHIFT), c.auto_shift) << c.t;
        EXPECT_EQ(bike->throttle, 1);
    }
}

TEST(RobotDriver, TheFirstPieceStartsTheLineWithFiveCopiesOfItsStart)
{
    TestLaps laps({0, 1}, {0, 1});
    std::vector<LineSlot> slots(4 * TRACK_LINE_SLOTS, LineSlot{});
    std::vector<int> plan(4 * TRACK_ROBOT_SKILLS, 0);
    line_table = slots.data();
    line_plan = plan.data();
    for (LineSlot &s : slots)
        s.rec_time = s.rec_time2 = s.best_time = s.best_time2 = TRACK_NO_TIME;
    LineSlot *s = lines_slot(0, 0);
    s->point_count = 8;
    s->points = (LinePoint *)malloc(sizeof(LinePoint) * 8);
    for (int i = 0; i < 8; i++)
        s->points[i] = LinePoint{0, 1, -4.0f * i, 20, 0};
    s->line_id = 42;

    BikePtr bike = make_bike();
    bike->robot_fields.personality = 1;
    race_clock = RaceClock{};
    race_clock.tick = 100;
    race_clock.flagger_start_tick = 640;
    race_clock.gate_drop_tick = 1800;
    pose(bike.get(), 0, 0, 0);
    robot_think(bike.get());
    const RobotFields *r = &bike->robot_fields;
    EXPECT_EQ(r->robot_line.count, 13);
    EXPECT_EQ(r->followed_line_ids[0], 42);
    EXPECT_EQ(r->robot_segment, 1);
    EXPECT_EQ(r->robot_point, 5 + 3);   // the first point more than 10 ft from the start
    EXPECT_EQ(r->robot_advance_tick, 3840);
    EXPECT_EQ(s->last_picked_tick, 100);
    // Before the flagger the robot holds its bike on the brakes.
    EXPECT_EQ(bike->front_brake, 1);
    EXPECT_EQ(bike->clutch, 0);

    lines_empty_table();
    line_table = nullptr;
    line_plan = nullptr;
}
