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

TEST(RobotDriver, KeepsAGapToABikeAheadOnItsWay)
{
    // The robot at 30 ft/s along -z wants 7 + 0.3 x 30 = 16 ft to the frame
    // ahead and closes in at 1.5 ft/s for every foot of room beyond that, or
    // where that is less as fast as braking at 10 ft/s^2 takes back in the
    // room while the other brakes as firmly: sqrt(s^2 + 2 x 10 x room) - s,
    // s the other's speed (sqrt(2 x 10 x room) behind a standing bike,
    // beyond 8.9 ft of room).
    struct Case {
        const char *what;
        float x, z, vx, vz;   // the other bike; the robot at (0, 0)
        float target, want;
    } cases[] = {
        {"slower, 20 ft ahead: closes in", 0, -20, 0, -20, 35, 21.909f},
        {"slower, 40 ft ahead: no faster than both can brake", 0, -40, 0, -20, 35, 29.665f},
        {"coming back at 5 ft/s, 40 ft ahead: as if standing", 0, -40, 0, 5, 35, 16.909f},
        {"slower, 12 ft ahead: drops back", 0, -12, 0, -20, 35, 14},
        {"as fast, at the gap: holds it", 0, -16, 0, -30, 35, 30},
        {"stopped 5 ft ahead: stops, never backwards", 0, -5, 0, 0, 35, 0},
        {"stopped 24 ft ahead: 8 ft of room", 0, -24, 0, 0, 35, 12},
        {"stopped 25.5 ft ahead: past the crossing", 0, -25.5f, 0, 0, 35, 13.784f},
        {"stopped 60 ft ahead: braking room", 0, -60, 0, 0, 35, 29.665f},
        {"stopped 99 ft ahead: still looked at", 0, -99, 0, 0, 60, 40.743f},
        {"stopped beyond 100 ft", 0, -101, 0, 0, 60, 60},
        {"2.4 ft aside: on its way", 2.4f, -20, 0, -20, 35, 21.909f},
        {"2.6 ft aside: another lane", -2.6f, -20, 0, -20, 35, 35},
        {"behind", 0, 10, 0, 0, 35, 35},
        {"crossing: no speed along the way", 0, -20, 20, 0, 35, 6},
        {"a lower target stays", 0, -20, 0, -20, 10, 10},
    };
    BikePtr me = make_bike(), other = make_bike();
    bike_slots[0] = me.get();
    bike_slots[1] = other.get();
    float basis[3][3] = {{1, 0, 0}, {0, 1, 0}, {0, 0, 1}};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        pose(me.get(), 0, 0, -30);
        dBodySetPosition(other->frame_body, c.x, 1, c.z);
        dBodySetLinearVel(other->frame_body, c.vx, 0, c.vz);
        EXPECT_NEAR(robot_keep_gap(me.get(), basis, 30, c.target, nullptr), c.want, 0.01);
    }
    bike_slots[0] = bike_slots[1] = nullptr;
}

TEST(RobotDriver, KeepsAGapToABikeDriftingIntoItsWay)
{
    // As above, the robot at 30 ft/s along -z; the other at 20 ft/s along
    // -z, 20 ft ahead (21.9 ft/s while on its way), drifting sideways. Where
    // it will be 0.75 s on counts as well as where it is.
    struct Case {
        const char *what;
        float x, z, vx;
        float want;
    } cases[] = {
        {"4 ft aside drifting in at 2.4 ft/s: 2.2 ft aside then", 4, -20, -2.4f, 21.909f},
        {"4 ft aside drifting in at 1.8 ft/s: 2.65 ft aside then", 4, -20, -1.8f, 35},
        {"4 ft aside drifting away", 4, -20, 3, 35},
        {"6 ft on the other side drifting in at 10 ft/s", -6, -20, 10, 21.909f},
        {"5 ft aside crossing right over its way", -5, -20, 14, 21.909f},
        {"alongside, 1 ft ahead, turning in: drops behind it", 5, -1, -6, 0},
        {"alongside, 1 ft behind, turning in: it is the other's to yield", 5, 1, -6, 35},
    };
    BikePtr me = make_bike(), other = make_bike();
    bike_slots[0] = me.get();
    bike_slots[1] = other.get();
    float basis[3][3] = {{1, 0, 0}, {0, 1, 0}, {0, 0, 1}};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        pose(me.get(), 0, 0, -30);
        dBodySetPosition(other->frame_body, c.x, 1, c.z);
        dBodySetLinearVel(other->frame_body, c.vx, 0, -20);
        EXPECT_NEAR(robot_keep_gap(me.get(), basis, 30, 35, nullptr), c.want, 0.01);
    }
    bike_slots[0] = bike_slots[1] = nullptr;
}

// A robot standing at (0, 0) facing -z, a line whose next point lies far
// ahead, and another bike; both in the rider slots.
struct RobotTraffic : ::testing::Test {
    BikePtr me = make_bike(), other = make_bike();
    void SetUp() override
    {
        race_clock = RaceClock{};
        me->robot_fields.personality = 3;
        LinePoint far{0, 1, -500, 30, 0};
        for (int i = 0; i < 20; i++)
            grow_array_append(&me->robot_fields.robot_line, &far);
        me->robot_fields.robot_point = 1;
        pose(me.get(), 0, 0, 0);
        bike_slots[0] = me.get();
        bike_slots[1] = other.get();
    }
    void TearDown() override { bike_slots[0] = bike_slots[1] = nullptr; }
    // Well into the race, a point just reached: driving, not recovering.
    void racing()
    {
        race_clock.gate_drop_tick = 0;
        race_clock.tick = 10000;
        me->robot_fields.robot_advance_tick = race_clock.tick;
        me->robot_fields.robot_counter = 0;
    }
    void put_other(float x, float z, float vz)
    {
        dBodySetPosition(other->frame_body, x, 1, z);
        dBodySetLinearVel(other->frame_body, 0, 0, vz);
    }
};

TEST_F(RobotTraffic, WaitingBehindAMovingBikeIsNotLosingTheLine)
{
    // 4 s without reaching a point: only a robot held back by a bike ahead
    // that moves on along its way, and moving with it, stays out of the
    // recovery.
    struct Case {
        const char *what;
        float speed, other_z, other_speed;
        bool recovers;
    } cases[] = {
        {"rolling at 5 ft/s behind a bike rolling at 5 ft/s", 5, -10, 5, false},
        {"behind a bike standing still", 5, -10, 0, true},
        {"behind a bike coming back toward it", 5, -10, -5, true},
        {"standing still behind a bike rolling on", 0, -10, 5, true},
        {"nothing ahead", 5, 200, 5, true},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        racing();
        for (int step = 0; step < 4 * 128 && me->robot_fields.robot_counter == 0; step++) {
            pose(me.get(), 0, 0, -c.speed);
            put_other(0, c.other_z, -c.other_speed);
            robot_drive(me.get());
            race_clock.tick++;
        }
        EXPECT_EQ(me->robot_fields.robot_counter > 0, c.recovers);
    }
}

TEST_F(RobotTraffic, HeldToAWalkInAQueueItHoldsItsBarsStraight)
{
    // Leaning 0.3 rad at 3 ft/s, the robot would steer to right the bike;
    // at a walk the bars turn the bike on the spot, so held below a walk by
    // the bike ahead it keeps them straight. The gap wanted at 3 ft/s is
    // 7 + 0.3 x 3 = 7.9 ft.
    struct Case {
        const char *what;
        float speed, other_x, other_z, other_speed;
        bool straight;
    } cases[] = {
        {"behind a bike standing 8 ft ahead", 3, 0, -8, 0, true},
        {"behind a bike rolling at 3 ft/s 8 ft ahead", 3, 0, -8, 3, true},
        {"behind a bike standing 30 ft ahead: room to ride on", 3, 0, -30, 0, false},
        {"at 6 ft/s behind a bike standing 8 ft ahead: riding", 6, 0, -8, 0, false},
        {"a bike standing 8 ft ahead, 4 ft aside", 3, 4, -8, 0, false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        racing();
        me->front_contact.depth = me->rear_contact.depth = 0.1f;
        pose(me.get(), 0, 0, -c.speed);
        dMatrix3 r;
        dRFromAxisAndAngle(r, 0, 0, 1, 0.3);
        dBodySetRotation(me->frame_body, r);
        put_other(c.other_x, c.other_z, -c.other_speed);
        robot_drive(me.get());
        if (c.straight)
            EXPECT_EQ(me->steer, 0);
        else
            EXPECT_GT(fabsf(me->steer), 0.1f);
    }
}

TEST_F(RobotTraffic, ARobotBroughtToAStopPutsItsFeetDown)
{
    // Below walking pace (5 ft/s) a driving robot dabs, as one held behind a
    // bike ahead does; riding, or lying crashed, it does not.
    struct Case {
        const char *what;
        float speed, other_z;
        int crash;
        float dab;
    } cases[] = {
        {"standing behind a bike", 0, -8, 0, 1},
        {"crawling behind a bike", 4.5f, -8, 0, 1},
        {"standing on an open track", 0, 200, 0, 1},
        {"riding at 6 ft/s", 6, 200, 0, 0},
        {"riding at 30 ft/s", 30, 200, 0, 0},
        {"lying crashed", 0, 200, 100, 0},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        racing();
        me->crash_timer = c.crash;
        me->sit_dab = 1 - c.dab;
        pose(me.get(), 0, 0, -c.speed);
        put_other(0, c.other_z, 0);
        robot_drive(me.get());
        EXPECT_EQ(me->sit_dab, c.dab);
    }
    me->crash_timer = 0;
}

TEST_F(RobotTraffic, ARobotKnockedOverAtACrawlStandsItUpBeforeRidingOn)
{
    // Below 7.5 ft/s a driving robot leaning more than 1/3 rad (19 degrees)
    // shuts the throttle, brakes and puts its feet down; upright enough, or
    // faster, it rides for its line (30 ft/s) as ever, feet down only below
    // walking pace; lying crashed it does neither.
    struct Case {
        const char *what;
        float speed, lean;
        int crash;
        bool rides;
        float dab;
    } cases[] = {
        {"standing upright", 0, 0, 0, true, 1},
        {"standing, leaning 0.3 rad", 0, 0.3f, 0, true, 1},
        {"standing, lying over on its left", 0, -1.4f, 0, false, 1},
        {"crawling, leaning 0.4 rad right", 5, 0.4f, 0, false, 1},
        {"at 7 ft/s, leaning 0.4 rad", 7, -0.4f, 0, false, 1},
        {"at 8 ft/s, leaning 0.4 rad", 8, -0.4f, 0, true, 0},
        {"lying crashed", 0, -1.4f, 100, false, 0},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        racing();
        me->crash_timer = c.crash;
        me->sit_dab = 1 - c.dab;
        me->robot_fields.smoothed_throttle = 0;
        me->robot_fields.grip_limit_tick = 0;
        pose(me.get(), 0, 0, -c.speed);
        dMatrix3 r;
        dRFromAxisAndAngle(r, 0, 0, 1, c.lean);   // facing -z, its top toward -x
        dBodySetRotation(me->frame_body, r);
        ASSERT_NEAR(fabsf(bike_body_lean(me->frame_body)), fabsf(c.lean), 1e-3);
        me->front_contact.depth = me->rear_contact.depth = 0.1f;
        put_other(200, 0, 0);
        robot_drive(me.get());
        EXPECT_EQ(me->throttle > 0, c.rides);
        EXPECT_EQ(me->sit_dab, c.dab);
        if (!c.rides && !c.crash) {   // braking to a stop: full from 1 ft/s on
            EXPECT_EQ(me->rear_brake, c.speed < 1 ? c.speed : 1);
        }
    }
    me->crash_timer = 0;
    dMatrix3 r;
    dRSetIdentity(r);
    dBodySetRotation(me->frame_body, r);
}

TEST_F(RobotTraffic, BeforeAJumpARobotRidesSteadyButKeepsItsGap)
{
    // At 30 ft/s, under a second from a take-off on a line of 20 ft/s: the
    // robot does not slow for its line, but it does brake for a bike 12 ft
    // ahead at 10 ft/s (its gap is 7 ft + 0.3 s of its speed), and for none
    // further than its 100 ft of look-ahead.
    struct Case {
        const char *what;
        float other_z, other_speed;
        bool brakes;
    } cases[] = {
        {"an open track", 200, 0, false},
        {"a bike far ahead", -150, 10, false},
        {"a slower bike close ahead", -12, 10, true},
        {"a standing bike on the take-off", -30, 0, true},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        GrowArray *line = &me->robot_fields.robot_line;
        line->count = 0;
        for (int j = 0; j < 30; j++) {
            LinePoint p{0, 1, 10 - 7.5f * j, j >= 4 && j <= 8 ? -20.0f : 20.0f, 0};
            grow_array_append(line, &p);
        }
        me->robot_fields.robot_point = 3;
        racing();
        pose(me.get(), 0, 0, -30);
        me->front_contact.depth = me->rear_contact.depth = 0.1f;
        put_other(0, c.other_z, -c.other_speed);
        robot_drive(me.get());
        EXPECT_EQ(me->front_brake > 0, c.brakes);
        EXPECT_EQ(me->rear_brake > 0, c.brakes);
    }
}

TEST_F(RobotTraffic, ABackRowRobotLaunchesOnceTheBikeInFrontHasOpenedAGap)
{
    // Half a second into the launch (clutch 4 x 0.5 = 2, so fully in). Grid
    // rows stand 10 ft apart, neighbours 3 ft aside; the way must be clear
    // for 20 ft, two rows.
    struct Case {
        const char *what;
        float other_x, other_z, other_speed;
        bool launches;
    } cases[] = {
        {"a bike standing 10 ft in front", 0, -10, 0, false},
        {"the bike in front rolling off, 10 ft away", 0, -10, 5, false},
        {"the bike in front rolling off, 19 ft away", 0, -19, 20, false},
        {"the bike in front rolling off, 21 ft away", 0, -21, 20, true},
        {"a bike 15 ft in front, 3 ft aside", 3, -15, 0, true},
        {"a neighbour 3 ft aside", 3, 0, 0, true},
        {"a bike 10 ft behind", 0, 10, 0, true},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        race_clock.flagger_start_tick = 640;
        race_clock.gate_drop_tick = 1664;
        race_clock.tick = 1664 + 128;   // 1 s after the drop
        me->robot_fields.launch_time = 13.5f;   // the reaction: 0.5 s after the drop
        me->robot_fields.robot_advance_tick = 0;   // its last point reached long before the drop
        put_other(c.other_x, c.other_z, -c.other_speed);
        robot_think(me.get());
        if (c.launches) {
            EXPECT_EQ(me->front_brake, 0);
            EXPECT_EQ(me->clutch, 1);
            EXPECT_EQ(me->robot_fields.launch_time, 13.5f);
            EXPECT_EQ(me->robot_fields.robot_advance_tick, 0);
        } else {
            EXPECT_EQ(me->front_brake, 1);
            EXPECT_EQ(me->clutch, 0);
            EXPECT_EQ(me->throttle, 1);   // revving on the brakes
            EXPECT_FLOAT_EQ(me->robot_fields.launch_time, 14.0f);   // starts over from now
            // Waiting its turn is not losing the line: the time without a
            // point counts from when it leaves.
            EXPECT_EQ(me->robot_fields.robot_advance_tick, race_clock.tick);
        }
    }
}

TEST_F(RobotTraffic, ALaunchBegunLateRunsItsCourse)
{
    // The start ends 5 s after the drop, but a launch begun late, after
    // waiting its turn, still gets its 2 s of full throttle: cut short, a
    // back row rode on from the line's standing start and stopped there.
    // Riding, the throttle rises from 0 by 1/32 a step.
    struct Case {
        const char *what;
        float began, now;   // s after the drop
        bool launching;
    } cases[] = {
        {"began 4.5 s after the drop, 5.5 s now", 4.5f, 5.5f, true},
        {"began 3.75 s after the drop, 5.5 s now", 3.75f, 5.5f, true},
        {"began 4.5 s after the drop, 6.75 s now: over", 4.5f, 6.75f, false},
        {"began 0.5 s after the drop, 5.5 s now: over", 0.5f, 5.5f, false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        race_clock.flagger_start_tick = 640;
        race_clock.gate_drop_tick = 1664;   // 13 s
        race_clock.tick = 1664 + (int)(c.now * 128);
        me->robot_fields.launch_time = 13 + c.began;
        me->robot_fields.robot_advance_tick = race_clock.tick;
        me->robot_fields.smoothed_throttle = 0;
        put_other(0, 50, 0);
        robot_think(me.get());
        if (c.launching) {
            EXPECT_EQ(me->throttle, 1);
            EXPECT_EQ(me->front_brake, 0);
        } else {
            EXPECT_LT(me->throttle, 0.1f);
        }
    }
}

TEST_F(RobotTraffic, ALaunchingRobotClosingOnASlowerBikeRidesOnKeepingItsGap)
{
    // Rolling at 30 ft/s half a second into the launch. The gap wanted at
    // 30 ft/s is 7 + 0.3 x 30 = 16 ft: a bike at 10 ft/s 15 ft ahead allows
    // 10 - 1.5 = 8.5 ft/s, so the robot brakes; one at 30 ft/s 40 ft ahead
    // allows more than 30, so the launch goes on at full throttle.
    struct Case {
        const char *what;
        float other_x, other_z, other_speed;
        bool launches;
    } cases[] = {
        {"a slower bike 15 ft ahead", 0, -15, 10, false},
        {"a bike as fast 40 ft ahead", 0, -40, 30, true},
        {"a slower bike 15 ft ahead, 4 ft aside", 4, -15, 10, true},
        {"a slower bike 15 ft behind", 0, 15, 10, true},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        race_clock.flagger_start_tick = 640;
        race_clock.gate_drop_tick = 1664;
        race_clock.tick = 1664 + 128;
        me->robot_fields.launch_time = 13.5f;
        me->robot_fields.robot_advance_tick = race_clock.tick;
        me->robot_fields.smoothed_throttle = 0;
        me->front_contact.depth = me->rear_contact.depth = 0.1f;
        pose(me.get(), 0, 0, -30);
        put_other(c.other_x, c.other_z, -c.other_speed);
        robot_think(me.get());
        if (c.launches) {
            EXPECT_EQ(me->throttle, 1);
            EXPECT_EQ(me->front_brake, 0);
        } else {
            EXPECT_LT(me->throttle, 0.1f);
            EXPECT_GT(me->front_brake, 0.5f);
        }
    }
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
