// Robots that are stuck: one pressed nose first against another bike and
// going nowhere walks its bike back, carrying its weight, and turns away from
// the other, any other drives on; of two bikes hooked together for 3 s one
// rider lifts his bike clear and walks it away from the other while the
// other waits; of two robots pulled side by side the one farther from its
// point waits; one pulled toward its line after 19 s of failed steering stays
// pulled when it reaches a point, until its recovery ends. A recovering robot
// standing turned away from its point walks its bike round toward it, and
// one back on its line, upright and riding, drives the line again at once.

#include <gtest/gtest.h>

#include <math.h>
#include <string.h>

#include <vector>

#include "bike/bike_state.h"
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
    // This robot in slot 1, the other bike in the slot given, at NOW.
    void seat_pair(int other_slot)
    {
        race_clock.tick = NOW;
        me->slot = 1;
        other->slot = other_slot;
        bike_slots[1] = me.get();
        bike_slots[other_slot] = other.get();
    }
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

TEST_F(BackOff, OfTwoBikesHookedTogetherOneLiftsItsBikeAwayWhileTheOtherWaits)
{
    // The robot at (0, 0) facing -z in slot 1, recovering and touching
    // another bike for a while. The other is a robot in slot 0 or a player
    // in slot 2; a robot other is also hooked (since the same tick as this
    // one) or lifting its own bike away now.
    enum Does { NOTHING, LIFTS, WAITS };
    struct Case {
        const char *what;
        float other_x, other_z;
        float hooked;        // s this robot has been touching bikes while slow
        float touched_ago;   // s since its last touch
        float speed;         // ft/s along -z
        int counter;
        bool crashed;
        int other_slot;      // 0: a robot below, 2: a player above
        bool other_hooked, other_lifting;
        Does does;
    } cases[] = {
        {"tail to tail with a player", 0, 4, 3.5f, 0, 0, 3, false, 2, false, false, LIFTS},
        {"a player ahead", 1, -3, 3.5f, 0, 0, 3, false, 2, false, false, LIFTS},
        {"a player beside on the left", -2, 0, 3.5f, 0, 0, 3, false, 2, false, false, LIFTS},
        {"crawling into a player ahead at 5 ft/s", 0, -4, 3.5f, 0, 5, 3, false, 2, false, false, LIFTS},
        {"a meeting of 2.5 s", 0, 4, 2.5f, 0, 0, 3, false, 2, false, false, NOTHING},
        {"no touch for 0.6 s", 0, 4, 3.5f, 0.6f, 0, 3, false, 2, false, false, NOTHING},
        {"rolling at 7 ft/s", 0, 4, 3.5f, 0, 7, 3, false, 2, false, false, NOTHING},
        {"driving its line", 0, 4, 3.5f, 0, 0, 0, false, 2, false, false, NOTHING},
        {"crashed", 0, 4, 3.5f, 0, 0, 3, true, 2, false, false, NOTHING},
        {"the other 9 ft away", 0, 9, 3.5f, 0, 0, 3, false, 2, false, false, NOTHING},
        {"a robot below, hooked too: it goes first", 0, 4, 3.5f, 0, 0, 3, false, 0, true, false, NOTHING},
        {"a robot below, not hooked", 0, 4, 3.5f, 0, 0, 3, false, 0, false, false, LIFTS},
        {"a robot below that has not gone in 6 s", 0, 4, 6.5f, 0, 0, 3, false, 0, true, false, LIFTS},
        {"a robot below lifting away", 0, 4, 3.5f, 0, 0, 3, false, 0, true, true, WAITS},
    };
    bike_slots[0] = bike_slots[1] = nullptr;
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        seat_pair(c.other_slot);
        RobotFields *robot = &me->robot_fields, *its = &other->robot_fields;
        robot->robot_counter = c.counter;
        robot->robot_advance_tick = NOW - 2 * 128;   // no pull yet, no back-off
        robot->hooked_since_tick = NOW - (int)(c.hooked * 128);
        robot->unhook_until_tick = 0;
        robot->back_off_until_tick = 0;
        me->crash_timer = c.crashed ? 100 : 0;
        me->last_bike_contact_tick = NOW - (int)(c.touched_ago * 128);
        // A player unless below this robot; its lines stay its own.
        its->personality = c.other_slot < 1 ? 3 : 0;
        its->hooked_since_tick = c.other_slot < 1 && c.other_hooked ? robot->hooked_since_tick : 0;
        its->unhook_until_tick = c.other_slot < 1 && c.other_lifting ? NOW + 10 : 0;
        place(me.get(), 0, 0, -c.speed);
        lean_over(me.get(), 0);
        place(other.get(), c.other_x, c.other_z, 0);
        dBodySetForce(me->frame_body, 0, 0, 0);
        robot_think(me.get());
        const dReal *f = dBodyGetForce(me->frame_body);
        if (c.does == LIFTS) {
            // The frame's weight carried and 16 ft/s^2 more, rising toward
            // 2 ft/s; pushed toward 4 ft/s straight away from the other.
            EXPECT_NEAR(f[1], 48 * me->total_mass, 1e-3);
            float d = hypotf(c.other_x, c.other_z);
            float away = -(float)(f[0] * c.other_x + f[2] * c.other_z) / d;
            EXPECT_GT(away, 0.9f * hypotf((float)f[0], (float)f[2]));
            EXPECT_GT(away, c.speed == 0 ? 1999 : 0);
            EXPECT_EQ(me->throttle + me->clutch + me->front_brake + me->rear_brake + me->back_up, 0);
        } else {
            EXPECT_EQ(f[1], 0);
        }
        if (c.does == WAITS) {
            EXPECT_EQ(me->throttle + me->clutch, 0);
            EXPECT_EQ(me->front_brake + me->rear_brake, 2);
        }
        bike_slots[c.other_slot] = nullptr;
    }
    me->crash_timer = 0;
    bike_slots[0] = me.get();
    bike_slots[1] = other.get();
}

TEST_F(BackOff, TheLiftAwayLastsASecondAndAHalfAndTheNextComesAfterAFreshMeeting)
{
    // Slot 0 and a player's bike tail to tail, hooked: the robot lifts its
    // bike away for 1.5 s however the other moves, then counts its meeting
    // afresh from the lift's start.
    RobotFields *robot = &me->robot_fields;
    robot->robot_counter = 3;
    robot->robot_advance_tick = NOW - 2 * 128;
    robot->hooked_since_tick = NOW - 3 * 128;
    place(me.get(), 0, 0, 0);
    place(other.get(), 0, 4, 0);
    auto lifts = [&](int tick) {
        race_clock.tick = tick;
        robot->robot_advance_tick = tick - 2 * 128;
        me->last_bike_contact_tick = tick;
        dBodySetLinearVel(me->frame_body, 0, 0, 0);
        dBodySetForce(me->frame_body, 0, 0, 0);
        robot_think(me.get());
        return dBodyGetForce(me->frame_body)[1] > 31 * me->total_mass;
    };
    ASSERT_TRUE(lifts(NOW));
    place(other.get(), 4, 0, 0);   // the other moved round: the way away stays
    for (int i = 1; i < 192; i++) {
        ASSERT_TRUE(lifts(NOW + i)) << i;
        ASSERT_LT(dBodyGetForce(me->frame_body)[2], -1999) << i;
    }
    EXPECT_FALSE(lifts(NOW + 192));
    EXPECT_FALSE(lifts(NOW + 3 * 128 - 1));
    EXPECT_TRUE(lifts(NOW + 3 * 128));
}

TEST_F(BackOff, TheLiftRaisesTheFrameOneFootAndAHalfAndHoldsItThere)
{
    // Lifted from a frame standing at y = 1: below 2.5 ft it is driven
    // toward rising at 2 ft/s with 8 ft/s^2 per ft/s short of it (within a
    // g either way), above it toward no rise, never pushed up.
    struct Case {
        float y, vy;
        float force;   // upward, in total masses (32 = the weight)
    } cases[] = {
        {1.5f, 0, 48}, {1.5f, 1, 40}, {1.5f, 2, 32}, {2.0f, 7, 0},
        {2.6f, 0, 32}, {2.6f, 1, 24}, {2.6f, -1, 32},
    };
    RobotFields *robot = &me->robot_fields;
    robot->robot_counter = 3;
    robot->hooked_since_tick = NOW - 3 * 128;
    place(me.get(), 0, 0, 0);
    place(other.get(), 0, 4, 0);
    me->last_bike_contact_tick = NOW;
    robot->robot_advance_tick = NOW - 2 * 128;
    robot_think(me.get());
    ASSERT_GT(robot->unhook_until_tick, NOW);
    for (const Case &c : cases) {
        SCOPED_TRACE(c.y);
        SCOPED_TRACE(c.vy);
        race_clock.tick = NOW + 1;
        dBodySetPosition(me->frame_body, 0, c.y, 0);
        dBodySetLinearVel(me->frame_body, 0, c.vy, 0);
        dBodySetForce(me->frame_body, 0, 0, 0);
        robot_think(me.get());
        EXPECT_NEAR(dBodyGetForce(me->frame_body)[1], c.force * me->total_mass, 1e-3);
    }
}

TEST_F(BackOff, OfTwoRobotsPulledSideBySideTheOneFartherFromItsPointWaits)
{
    // This robot in slot 1 is pulled toward a point 50 ft ahead of its front
    // wheel; the other robot stands beside it 3 ft away, its point d ft
    // ahead of its own front wheel.
    struct Case {
        const char *what;
        float other_x;
        float other_point;   // ft
        bool other_pulled, other_crashed;
        int other_slot;
        bool waits;
    } cases[] = {
        {"the other nearer its point", 3, 30, true, false, 2, true},
        {"the other farther from its point", 3, 70, true, false, 2, false},
        {"a tie, the other in a lower slot", 3, 50, true, false, 0, true},
        {"a tie, the other in a higher slot", 3, 50, true, false, 2, false},
        {"the other steering back, not pulled", 3, 30, false, false, 2, false},
        {"the other crashed", 3, 30, true, true, 2, false},
        {"the other 9 ft away", 9, 30, true, false, 2, false},
    };
    bike_slots[0] = bike_slots[1] = nullptr;
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        seat_pair(c.other_slot);
        Bike *bikes[2] = {me.get(), other.get()};
        float xs[2] = {0, c.other_x}, ahead[2] = {50, c.other_point};
        for (int k = 0; k < 2; k++) {
            bike_reset_pose(bikes[k]);
            const dReal *fw = dBodyGetPosition(bikes[k]->front_wheel_body);
            bike_translate(bikes[k], xs[k] - (float)fw[0], 0, -(float)fw[2]);
            fw = dBodyGetPosition(bikes[k]->front_wheel_body);
            LinePoint p{(float)fw[0], 1, (float)fw[2] - ahead[k], 30, 0};
            set_line(bikes[k], std::vector<LinePoint>(20, p), 1);
            RobotFields *r = &bikes[k]->robot_fields;
            r->personality = 3;
            r->robot_counter = 3;
            r->robot_advance_tick = NOW - 20 * 128;   // steering back failed for 20 s
            r->pull_tick = k == 1 && c.other_pulled ? NOW - 128 : 0;
            r->hooked_since_tick = r->unhook_until_tick = 0;
            r->back_off_until_tick = 0;
        }
        other->crash_timer = c.other_crashed ? 100 : 0;
        me->last_bike_contact_tick = NOW - 1000;
        dBodySetForce(me->frame_body, 0, 0, 0);
        robot_think(me.get());
        ASSERT_NE(me->robot_fields.pull_tick, 0);
        float lift = (float)dBodyGetForce(me->frame_body)[1];
        if (c.waits) {
            EXPECT_EQ(lift, 0);
            EXPECT_EQ(me->front_brake + me->rear_brake, 2);
            EXPECT_EQ(me->throttle, 0);
        } else {
            EXPECT_NEAR(lift, 16 * me->total_mass, 1e-3);   // pulled, half its weight carried
        }
        bike_slots[c.other_slot] = nullptr;
    }
    other->crash_timer = 0;
    other->robot_fields.personality = 0;
    bike_slots[0] = me.get();
    bike_slots[1] = other.get();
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
