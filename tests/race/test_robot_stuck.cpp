// Robots that are stuck: one pressed nose first against another bike and
// going nowhere walks its bike back, carrying its weight, and turns away from
// the other, any other drives on; one pulled toward its line after 19 s of failed steering stays
// pulled when it reaches a point, until its recovery ends. A recovering robot
// standing turned away from its point walks its bike round toward it, and
// one back on its line, upright and riding, drives the line again at once.

#include <gtest/gtest.h>

#include <math.h>
#include <string.h>

#include <vector>

#include "bike/race_values.h"
#include "race/robot_driver.h"
#include "resources/util.h"
#include "terrain/track.h"
#include "tests/bike/bike_fixture.h"

namespace {

const int DROP = 1000, NOW = DROP + 128 * 20;   // well after the start

// A robot on a line whose next point lies far ahead, so no point is reached.
void make_robot(Bike *bike)
{
    bike->robot_fields.personality = 3;
    LinePoint far{0, 1, -500, 30, 0};
    for (int i = 0; i < 20; i++)
        grow_array_append(&bike->robot_fields.robot_line, &far);
    bike->robot_fields.robot_point = 1;
}

void place(Bike *bike, float x, float z, float vz)
{
    dBodySetPosition(bike->frame_body, x, 1, z);
    dBodySetLinearVel(bike->frame_body, 0, 0, vz);
    dBodySetAngularVel(bike->frame_body, 0, 0, 0);
}

// Facing -z, its top leaning toward -x by lean radians.
void lean_over(Bike *bike, float lean)
{
    dMatrix3 r;
    dRFromAxisAndAngle(r, 0, 0, 1, lean);
    dBodySetRotation(bike->frame_body, r);
}

void set_line(Bike *bike, const std::vector<LinePoint> &points, int next)
{
    GrowArray *line = &bike->robot_fields.robot_line;
    line->count = 0;
    for (const LinePoint &p : points)
        grow_array_append(line, &p);
    bike->robot_fields.robot_point = next;
}

struct BackOff : ::testing::Test {
    BikePtr me = make_bike(), other = make_bike();
    void SetUp() override
    {
        race_clock = RaceClock{};
        race_clock.gate_drop_tick = DROP;
        race_clock.tick = NOW;
        make_robot(me.get());
        bike_slots[0] = me.get();
        bike_slots[1] = other.get();
    }
    void TearDown() override { bike_slots[0] = bike_slots[1] = nullptr; }
};

using Recovery = BackOff;

}  // namespace

TEST_F(BackOff, OnlyARobotPressedAgainstABikeAheadOrBesideWalksBackTurningAway)
{
    struct Case {
        const char *what;
        float other_x, other_z;   // the other frame, the robot at (0, 0) facing -z
        float speed;              // the robot's, ft/s
        bool touched;             // a bike contact in this step
        float since_point;        // s since the robot last reached a point
        bool backs;
        float steer_sign;         // away from the other
    } cases[] = {
        {"nose on, other a little right", 1, -3, 0, true, 2, true, -1},
        {"nose on, other a little left", -1, -3, 0, true, 2, true, +1},
        {"locked side by side, other right", 1.1f, 0.2f, 0, true, 2, true, -1},
        {"locked side by side, other left", -1.1f, -0.2f, 0, true, 2, true, +1},
        {"the other behind", 1, 3, 0, true, 2, false, 0},
        {"no contact in this step", 1, -3, 0, false, 2, false, 0},
        {"still rolling", 1, -3, 3, true, 2, false, 0},
        {"a point reached just now", 1, -3, 0, true, 0.5f, false, 0},
        {"the other out of reach", 1, -12, 0, true, 2, false, 0},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        me->robot_fields.back_off_until_tick = 0;
        me->back_up = 0;
        place(me.get(), 0, 0, -c.speed);
        place(other.get(), c.other_x, c.other_z, 0);
        me->last_bike_contact_tick = c.touched ? NOW : NOW - 10;
        me->robot_fields.robot_advance_tick = NOW - (int)(c.since_point * 128);
        dBodySetForce(me->frame_body, 0, 0, 0);
        robot_think(me.get());
        EXPECT_EQ(me->back_up, c.backs ? 1.0f : 0.0f);
        if (c.backs) {
            EXPECT_EQ(dBodyGetForce(me->frame_body)[1], 0);   // a first walk back carries nothing
            EXPECT_EQ(me->throttle, 0);
            EXPECT_EQ(me->clutch, 0);
            EXPECT_EQ(me->front_brake + me->rear_brake, 0);
            EXPECT_GT(me->steer * c.steer_sign, 0);
        }
    }
}

TEST_F(BackOff, TheWalkLastsASecondAndAHalfOnceBegun)
{
    place(me.get(), 0, 0, 0);
    place(other.get(), 1, -3, 0);
    me->last_bike_contact_tick = NOW;
    me->robot_fields.robot_advance_tick = NOW - 256;
    robot_think(me.get());
    ASSERT_EQ(me->back_up, 1.0f);
    float steer = me->steer;
    place(other.get(), 1, -30, 0);   // parted at once: the walk goes on
    for (int i = 1; i < 192; i++) {
        race_clock.tick = NOW + i;
        robot_think(me.get());
        ASSERT_EQ(me->back_up, 1.0f) << i;
        ASSERT_EQ(me->steer, steer) << i;
    }
    race_clock.tick = NOW + 192;
    robot_think(me.get());
    EXPECT_EQ(me->back_up, 0.0f);
}

TEST_F(BackOff, PressedAgainWithinASecondTheRiderCarriesTheBikeBack)
{
    // A walk back ends; the robot is pressed against the other again after
    // a gap: within a second the frames are wedged and the walk carries the
    // frame's weight, later it is a new meeting and carries nothing.
    struct Case {
        int gap;   // ticks from the end of one walk to the next press
        bool carried;
    } cases[] = {{0, true}, {127, true}, {129, false}};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.gap);
        race_clock.tick = NOW;
        me->robot_fields.back_off_until_tick = NOW - c.gap;   // the last walk ended then
        place(me.get(), 0, 0, 0);
        place(other.get(), 1, -3, 0);
        me->last_bike_contact_tick = NOW;
        me->robot_fields.robot_advance_tick = NOW - 256;
        dBodySetForce(me->frame_body, 0, 0, 0);
        robot_think(me.get());
        ASSERT_EQ(me->back_up, 1.0f);
        EXPECT_NEAR(dBodyGetForce(me->frame_body)[1], c.carried ? 32 * me->total_mass : 0, 1e-3);
    }
}

TEST_F(BackOff, ThePullGoesOnAtAPointReachedUntilTheRecoveryEnds)
{
    place(me.get(), 0, 0, 0);
    place(other.get(), 200, 0, 0);
    me->last_bike_contact_tick = NOW - 10;
    RobotFields *robot = &me->robot_fields;
    robot->robot_counter = 3;
    robot->robot_advance_tick = NOW - 20 * 128;   // steering back failed for 20 s
    auto pulled = [&] {
        dBodySetForce(me->frame_body, 0, 0, 0);
        robot_think(me.get());
        // the pull carries half the bike's weight
        return dBodyGetForce(me->frame_body)[1] > 15 * me->total_mass;
    };
    EXPECT_TRUE(pulled());
    // A point reached: the bike is still on its way back to the line.
    race_clock.tick = NOW + 1;
    robot->robot_advance_tick = NOW + 1;
    robot->robot_counter = 2;
    EXPECT_TRUE(pulled());
    // The recovery over, it drives again; a later recovery steers first.
    race_clock.tick = NOW + 2;
    robot->robot_counter = 0;
    robot->robot_advance_tick = NOW + 2;
    EXPECT_FALSE(pulled());
    race_clock.tick = NOW + 3;
    robot->robot_counter = 3;
    EXPECT_FALSE(pulled());
}

TEST_F(Recovery, AStandingBikeTurnedAwayFromItsPointIsWalkedRoundTowardIt)
{
    struct Case {
        const char *what;
        float bearing;   // of the point, radians to the right of straight ahead
        float speed;     // ft/s
        float lean;      // rad
        bool crashed;
        float other_x;        // ft to the other bike, beside
        float touched_ago;    // s since it touched a bike
        bool walks;
        float steer_sign;
    } cases[] = {
        {"point to the right", 1.5f, 0, 0, false, 200, 5, true, +1},
        {"point behind on the left", -2.5f, 0, 0, false, 200, 5, true, -1},
        {"point 20 degrees right, crawling", 0.35f, 4, 0, false, 200, 5, true, +1},
        {"another bike 9 ft away", 1.5f, 0, 0, false, 9, 5, true, +1},
        {"point 10 degrees off: rides", 0.17f, 0, 0, false, 200, 5, false, 0},
        {"rolling at walking speed: steers", 1.5f, 5.5f, 0, false, 200, 5, false, 0},
        {"lying over: righted first", 1.5f, 0, 0.5f, false, 200, 5, false, 0},
        {"crashed", 1.5f, 0, 0, true, 200, 5, false, 0},
        {"another bike 7 ft away", 1.5f, 0, 0, false, 7, 5, false, 0},
        {"touched a bike half a second ago", 1.5f, 0, 0, false, 200, 0.5f, false, 0},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        RobotFields *robot = &me->robot_fields;
        robot->robot_counter = 3;
        robot->robot_advance_tick = NOW - 128;   // steering back, not yet pulling
        me->crash_timer = c.crashed ? 100 : 0;
        me->back_up = 0;
        // The point 100 ft away, out of reach; the bike faces -z, its right is +x.
        LinePoint p{100 * sinf(c.bearing), 1, -100 * cosf(c.bearing), 30, 0};
        set_line(me.get(), std::vector<LinePoint>(20, p), 1);
        place(me.get(), 0, 0, -c.speed);
        lean_over(me.get(), c.lean);
        place(other.get(), c.other_x, 0, 0);
        me->last_bike_contact_tick = NOW - (int)(c.touched_ago * 128);
        robot_think(me.get());
        EXPECT_EQ(me->back_up, c.walks ? 1.0f : 0.0f);
        EXPECT_EQ(robot->robot_counter, 3);
        if (c.walks) {
            EXPECT_EQ(me->throttle + me->clutch + me->front_brake + me->rear_brake, 0);
            EXPECT_EQ(me->steer, c.steer_sign);
        }
    }
    me->crash_timer = 0;
}

TEST_F(Recovery, APointReachedBackOnTheLineUprightAndRidingEndsIt)
{
    // The line runs along -z through x = 0, a point every 10 ft; the bike at
    // z = -5 reaches point 3 (25 ft ahead) and rides on toward point 4.
    struct Case {
        const char *what;
        float offset;   // ft beside the line
        float speed;    // ft/s
        float lean;     // rad
        bool crashed;
        int counter;    // after the point
    } cases[] = {
        {"on the line, upright, riding", 0, 20, 0, false, 0},
        {"3.5 ft beside it", 3.5f, 20, 0, false, 0},
        {"4.5 ft beside it", 4.5f, 20, 0, false, 2},
        {"crawling at 9 ft/s", 0, 9, 0, false, 2},
        {"leaning 0.6 rad", 0, 20, 0.6f, false, 2},
        {"crashed", 0, 20, 0, true, 2},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        std::vector<LinePoint> line;
        for (int i = 0; i < 20; i++)
            line.push_back(LinePoint{0, 1, -10.0f * i, 40, 0});
        set_line(me.get(), line, 3);
        RobotFields *robot = &me->robot_fields;
        robot->robot_counter = 3;
        robot->robot_advance_tick = NOW - 128;
        me->crash_timer = c.crashed ? 100 : 0;
        place(me.get(), c.offset, -5, -c.speed);
        place(other.get(), 200, 0, 0);
        lean_over(me.get(), c.lean);
        robot_think(me.get());
        EXPECT_EQ(robot->robot_point, 4);
        EXPECT_EQ(robot->robot_counter, c.counter);
    }
    me->crash_timer = 0;
}

TEST_F(Recovery, AJumpAheadHoldsTheRecoveryOnlyOffTheLine)
{
    // Point 1 lies 70 ft ahead, out of reach while recovering; from it on the
    // line is airborne, a jump right ahead.
    struct Case {
        float offset;
        int counter;
    } cases[] = {{0, 2}, {6, 3}};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.offset);
        std::vector<LinePoint> line{{0, 1, 10, 40, 0}};
        for (int i = 1; i < 20; i++)
            line.push_back(LinePoint{0, 1, 10 - 70.0f - 10.0f * i, -40, 0});
        set_line(me.get(), line, 1);
        RobotFields *robot = &me->robot_fields;
        robot->robot_counter = 2;
        robot->robot_advance_tick = NOW - 128;
        place(me.get(), c.offset, 0, -20);
        place(other.get(), 200, 0, 0);
        lean_over(me.get(), 0);
        robot_think(me.get());
        EXPECT_EQ(robot->robot_point, 1);
        EXPECT_EQ(robot->robot_counter, c.counter);
    }
}
