// Robots that are stuck: one pressed nose first against another bike and
// going nowhere walks its bike back and turns away from the other, any other
// drives on; one pulled toward its line after 19 s of failed steering stays
// pulled when it reaches a point, until its recovery ends.

#include <gtest/gtest.h>

#include <string.h>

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
        robot_think(me.get());
        EXPECT_EQ(me->back_up, c.backs ? 1.0f : 0.0f);
        if (c.backs) {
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
