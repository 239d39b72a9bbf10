// The thresholds of the robots' lines, planner and driver, each pinned at
// the edge where the rule changes its answer.

#include <gtest/gtest.h>

#include <math.h>
#include <string.h>

#include <vector>

#include "bike/bike_controls.h"
#include "bike/bike_gates.h"
#include "bike/race_values.h"
#include "race/robot_driver.h"
#include "race/robot_lines.h"
#include "tests/bike/bike_fixture.h"
#include "tests/bike/track_fixture.h"
#include "tests/race/line_slots.h"

namespace {

// A lap gate list of timed gates with an empty line table sized for it.
class Table {
public:
    Table(int first, int normal) : laps_(gates(0, first), gates(first, normal))
    {
        int segments = first + normal;
        slots_.assign((size_t)segments * TRACK_LINE_SLOTS, LineSlot{});
        plan_.assign((size_t)segments * TRACK_ROBOT_SKILLS, 0);
        line_table = slots_.data();
        line_plan = plan_.data();
        line_id_counter = 0;
        for (LineSlot &s : slots_) {
            s.rec_time = s.rec_time2 = s.best_time = s.best_time2 = TRACK_NO_TIME;
            s.last_picked_tick = -TRACK_NO_TIME;
        }
        race_clock = RaceClock{};
        standings_count = 0;
    }
    ~Table()
    {
        lines_empty_table();
        line_table = nullptr;
        line_plan = nullptr;
        standings_count = 0;
        for (Bike *&b : bike_slots)
            b = nullptr;
    }

private:
    static std::vector<int> gates(int from, int n)
    {
        std::vector<int> g;
        for (int i = 0; i < n; i++)
            g.push_back(from + i);
        return g;
    }
    TestLaps laps_;
    std::vector<LineSlot> slots_;
    std::vector<int> plan_;
};

// A closed circle of radius 50 about the origin, so a line joins itself.
std::vector<LinePoint> circle(float speed)
{
    std::vector<LinePoint> points;
    for (int i = 0; i <= 40; i++) {
        float a = 2 * (float)M_PI * i / 40;
        points.push_back(LinePoint{50 * cosf(a), 1, 50 * sinf(a), speed, 0});
    }
    return points;
}

void set_robot_line(Bike *bike, const std::vector<LinePoint> &points)
{
    GrowArray *line = &bike->robot_fields.robot_line;
    line->count = 0;
    for (const LinePoint &p : points)
        grow_array_append(line, &p);
}

void pose(Bike *bike, float x, float z, float vz)
{
    dBodySetPosition(bike->frame_body, x, 1, z);
    dBodySetLinearVel(bike->frame_body, 0, 0, vz);
    dBodySetAngularVel(bike->frame_body, 0, 0, 0);
}

void record(Bike *bike, const std::vector<LinePoint> &points, int parity)
{
    for (const LinePoint &p : points)
        grow_array_append(&bike->robot_fields.line_recordings[parity], &p);
}

const std::vector<LinePoint> FOUR = {
    {0, 1, 0, 20, 0}, {0, 1, -5, 20, 0}, {0, 1, -10, 20, 0}, {0, 1, -15, 20, 0}};

// Crossings 0 and 1 at ticks 100 and 300: learning at crossing 1 offers
// segment 0 with d1 = 100 and d2 = 300.
void two_crossings(Bike *bike)
{
    bike_set_gate_time(bike, 0, 100);
    bike_set_gate_time(bike, 1, 300);
    bike_set_gates_passed(bike, 2);
}

// A robot of the middle personality driving at tick 10000, its last point
// reached `since` steps before.
BikePtr driving_robot(int since = 0)
{
    BikePtr bike = make_bike();
    race_clock = RaceClock{};
    race_clock.tick = 10000;
    bike->robot_fields.personality = 1;
    bike->robot_fields.robot_advance_tick = 10000 - since;
    return bike;
}

}  // namespace

TEST(LineRules, DuplicatesMatchWithinASixteenthInSpeedAndPosition)
{
    struct Case {
        float speed_off, x_off;
        bool learnt;
    } cases[] = {
        {0.0625f, 0, false}, {0.07f, 0, true}, {0, 0.0625f, false}, {0, 0.07f, true},
    };
    for (const Case &c : cases) {
        Table table(3, 3);
        BikePtr bike = make_bike();
        put_line(lines_slot(0, 0), FOUR);
        std::vector<LinePoint> ride = FOUR;
        ride[2].speed += c.speed_off;
        ride[2].x += c.x_off;
        record(bike.get(), ride, 0);
        two_crossings(bike.get());
        lines_learn(bike.get(), 1, 0);
        EXPECT_EQ(lines_slot(0, 1)->point_count > 0, c.learnt) << c.speed_off << " " << c.x_off;
    }
}

TEST(LineRules, AFullRowTakesALineAtMostAQuarterSlowerThanItsWorst)
{
    // Every slot untested with rec_time2 R expects (5 R) / 4; the new line's
    // d2 = 300 is accepted while that is not below (5 x 300) / 4 = 375.
    struct Case {
        int rec_time2;
        bool learnt;
    } cases[] = {{300, true}, {299, false}, {400, true}};
    for (const Case &c : cases) {
        Table table(3, 3);
        BikePtr bike = make_bike();
        for (int i = 0; i < TRACK_LINE_SLOTS; i++) {
            put_line(lines_slot(0, i), FOUR);
            lines_slot(0, i)->rec_time2 = c.rec_time2;
        }
        std::vector<LinePoint> ride = FOUR;
        for (LinePoint &p : ride)
            p.x = 30;
        record(bike.get(), ride, 0);
        two_crossings(bike.get());
        lines_learn(bike.get(), 1, 0);
        bool learnt = false;
        for (int i = 0; i < TRACK_LINE_SLOTS; i++)
            learnt |= lines_slot(0, i)->points[0].x == 30;
        EXPECT_EQ(learnt, c.learnt) << c.rec_time2;
    }
}

TEST(LineRules, AnUntestedLineThatFailedExpectsFiveSecondsMore)
{
    struct Case {
        int tested, rec_time2, sum_time2, failures, want;
    } cases[] = {
        {0, 1000, 0, 0, 1250}, {0, 1000, 0, 1, 1250 + 640}, {0, 1000, 0, 3, 1250 + 640},
        {2, 1000, 900, 1, 640 / 3 + 450},
    };
    for (const Case &c : cases) {
        LineSlot s{};
        s.tested = c.tested, s.rec_time2 = c.rec_time2, s.sum_time2 = c.sum_time2, s.failures = c.failures;
        EXPECT_EQ(lines_expected_time(&s), c.want) << c.tested << "/" << c.failures;
    }
}

TEST(LineRules, TroubleWithinASecondOfAGateAlsoChargesTheSegmentBefore)
{
    struct Case {
        int since_gate;
        int before_failures;
    } cases[] = {{127, 1}, {128, 0}};
    for (const Case &c : cases) {
        Table table(3, 3);
        BikePtr bike = make_bike();
        put_line(lines_slot(1, 0), FOUR);
        put_line(lines_slot(2, 0), FOUR);
        bike_set_gate_time(bike.get(), 0, 100);
        bike_set_gate_time(bike.get(), 1, 500);
        bike_set_gates_passed(bike.get(), 2);   // riding segment 2
        bike->robot_fields.followed_line_ids[1] = lines_slot(1, 0)->line_id;
        bike->robot_fields.followed_line_ids[2] = lines_slot(2, 0)->line_id;
        race_clock.tick = 500 + c.since_gate;
        lines_charge_trouble(bike.get());
        EXPECT_EQ(lines_slot(2, 0)->failures, 1) << c.since_gate;
        EXPECT_EQ(lines_slot(1, 0)->failures, c.before_failures) << c.since_gate;
        for (int id : bike->robot_fields.followed_line_ids)
            EXPECT_EQ(id, 0);
    }
}

TEST(LineRules, ARobotIsOnItsLineWithinFourFeetAndAtMostASixteenthFaster)
{
    // The line runs along -z at 20 ft/s; the robot is half-way between its
    // points 0 and 1, off to the side by `offset` at `speed`.
    struct Case {
        float offset, speed;
        bool on_line;
    } cases[] = {
        {3.9f, 20, true}, {4.1f, 20, false}, {0, 21.3f, true}, {0, 21.4f, false},
    };
    for (const Case &c : cases) {
        Table table(3, 3);
        BikePtr bike = make_bike();
        put_line(lines_slot(1, 0), FOUR);
        put_line(lines_slot(2, 0), FOUR);
        bike->robot_fields.personality = 2;
        set_robot_line(bike.get(), {{0, 1, 0, 20, 0}, {0, 1, -20, 20, 0}, {0, 1, -40, 20, 0}});
        bike->robot_fields.robot_point = 2;
        pose(bike.get(), c.offset, -10, -c.speed);
        bike->robot_fields.followed_line_ids[1] = lines_slot(1, 0)->line_id;
        bike->robot_fields.followed_line_ids[2] = lines_slot(2, 0)->line_id;
        bike_set_gate_time(bike.get(), 0, 100);
        bike_set_gate_time(bike.get(), 1, 300);
        bike_set_gate_time(bike.get(), 2, 600);
        bike_set_gates_passed(bike.get(), 3);
        lines_credit(bike.get(), 2);
        EXPECT_EQ(lines_slot(1, 0)->tested, c.on_line ? 1 : 0) << c.offset << " " << c.speed;
        EXPECT_EQ(lines_slot(2, 0)->failures, c.on_line ? 0 : 1) << c.offset << " " << c.speed;
        if (c.on_line) {
            EXPECT_EQ(lines_slot(1, 0)->sum_time, 200);
            EXPECT_EQ(lines_slot(1, 0)->sum_time2, 500);
        }
    }
}

TEST(LineRules, RecordedPointsInTheAirAreStoredWithNegativeSpeed)
{
    struct Case {
        float front_depth, rear_depth;
        float sign;
    } cases[] = {{0, 0, -1}, {0.1f, 0, 1}, {0, 0.1f, 1}, {-0.2f, -0.1f, -1}};
    for (const Case &c : cases) {
        Table table(3, 3);
        BikePtr bike = make_bike();
        dBodySetLinearVel(bike->frame_body, 3, 0, -4);
        bike->front_contact.depth = c.front_depth;
        bike->rear_contact.depth = c.rear_depth;
        bike_set_gates_passed(bike.get(), 1);   // segment 1: the odd recording
        lines_record_point(bike.get());
        const GrowArray *rec = &bike->robot_fields.line_recordings[1];
        ASSERT_EQ(rec->count, 1);
        EXPECT_FLOAT_EQ(((const LinePoint *)rec->data)[0].speed, 5 * c.sign)
            << c.front_depth << " " << c.rear_depth;
    }
}

TEST(LineRules, PruningStopsAtFortyThreeLines)
{
    // Lines that cross nothing: each round drops only the evicted one.
    struct Case {
        int used, left;
    } cases[] = {{44, 43}, {43, 43}};
    for (const Case &c : cases) {
        Table table(1, 1);
        for (int i = 0; i < c.used; i++)
            put_line(lines_slot(0, i), {{0, 0, (float)i, 10, 0}, {10, 0, (float)i, 10, 0}});
        lines_prune();
        int used = 0;
        for (int i = 0; i < TRACK_LINE_SLOTS; i++)
            used += lines_slot(0, i)->point_count > 0;
        EXPECT_EQ(used, c.left) << c.used;
    }
}

TEST(PlannerRules, JoinToleranceOfRadiusTurnAndSpeed)
{
    // Line a ends on the circle of radius 50 about the origin at (50, 0) at
    // 30 ft/s; b starts at radius r0 and its second point lies at r1.
    struct Case {
        float r0, r1, speed;
        bool joins;
    } cases[] = {
        {52.4f, 52.4f, 30, true},  {52.6f, 52.6f, 30, false}, {47.6f, 47.6f, 30, true},
        {47.4f, 47.4f, 30, false}, {50, 51.9f, 30, true},     {50, 52.1f, 30, false},
        {50, 50, 15.1f, true},     {50, 50, 14.9f, false},
    };
    Table table(0, 2);
    std::vector<LinePoint> a;
    for (int i = -2; i <= 0; i++)
        a.push_back(LinePoint{50 * cosf(i * 0.2f), 0, 50 * sinf(i * 0.2f), 30, 0});
    put_line(lines_slot(0, 0), a);
    for (const Case &c : cases) {
        put_line(lines_slot(1, 0), {{c.r0, 0, 0, c.speed, 0}, {c.r1 * cosf(0.2f), 0, c.r1 * sinf(0.2f), c.speed, 0}});
        EXPECT_EQ(robot_lines_join(lines_slot(0, 0), lines_slot(1, 0)), c.joins)
            << c.r0 << " " << c.r1 << " " << c.speed;
    }
}

TEST(PlannerRules, SlotCostsOfTheAmateurMode)
{
    // S = 600 / 6 = 100, f = 1 / 7: amateur 100 + 640 x (8/7) / 7, novice 100 + 640 / 7.
    struct Case {
        int tested, failures, sum, mode, cost;
    } cases[] = {
        {6, 1, 600, 1, 204}, {6, 1, 600, 0, 191}, {5, 2, 500, 1, 100 + 208}, {5, 0, 500, 1, 100},
        {1, 6, 100, 1, 1000000},
    };
    for (const Case &k : cases) {
        LineSlot s{};
        s.tested = k.tested, s.failures = k.failures, s.sum_time = k.sum;
        EXPECT_EQ(robot_slot_cost(&s, k.mode), k.cost) << k.tested << "/" << k.failures << " mode " << k.mode;
    }
}

TEST(PlannerRules, CollinearCentresLieAMillionFeetSideways)
{
    struct Case {
        LinePoint a, b, c;
        float x, z;
    } cases[] = {
        {{0, 0, 0, 0, 0}, {0, 0, 1, 0, 0}, {0, 0, 2, 0, 0}, 1000000, 0.5f},
        {{0, 0, 0, 0, 0}, {1, 0, 1, 0, 0}, {2, 0, 2, 0, 0}, 1000000.5f, -999999.5f},
        {{4, 3, 2, 0, 0}, {4, 3, 0, 0, 0}, {4, 3, -2, 0, 0}, 4 - 2000000, 1},
    };
    for (const Case &c : cases) {
        float centre[3];
        robot_circle_centre(centre, &c.a, &c.b, &c.c);
        EXPECT_NEAR(centre[0], c.x, 1) << c.x;
        EXPECT_NEAR(centre[2], c.z, 1) << c.z;
        EXPECT_EQ(centre[1], c.a.y);
    }
}

TEST(PlannerRules, OnlyLinesTestedMoreThanFourTimesArePlanned)
{
    struct Case {
        int tested;
        bool planned;
    } cases[] = {{4, false}, {5, true}};
    for (const Case &c : cases) {
        Table table(0, 1);
        put_line(lines_slot(0, 0), circle(20), c.tested, 100 * c.tested, 0);
        robot_plan_all();
        int id = lines_slot(0, 0)->line_id;
        EXPECT_EQ(line_plan[2], c.planned ? id : 0) << c.tested;   // expert row
    }
}

namespace {

// Two closed circles in every segment: A tested once at 100 ticks, B five
// times at 900. The expert weighs A 1 and B 0.5 over its 8 segments; the
// amateur cannot count A's single test and weighs B 1.
struct Choice {
    Table table{1, 1};
    BikePtr bike = make_bike();
    BikePtr second = make_bike();
    Choice()
    {
        for (int seg = 0; seg < 2; seg++) {
            put_line(lines_slot(seg, 0), circle(20), 1, 100, 0);
            put_line(lines_slot(seg, 1), circle(20), 5, 4500, 0);
        }
        bike->slot = 0;
        second->slot = 1;
        bike->robot_fields.personality = 2;   // expert, amateur when leading by over 10 s
        pose(bike.get(), 0, 300, 0);            // far from every line: no match bonus
        race_clock.tick = 2000;
        race_clock.gate_drop_tick = 1800;
    }
    // 0 for A, 1 for B.
    int chosen(int segment)
    {
        bike->robot_fields.robot_segment = segment;
        robot_think(bike.get());
        int id = bike->robot_fields.followed_line_ids[segment & 3];
        int seg = lines_fold(segment);
        return id == lines_slot(seg, 0)->line_id ? 0 : id == lines_slot(seg, 1)->line_id ? 1 : -1;
    }
};

}  // namespace

TEST(DriverRules, ALeadBeyondTheMarginSwitchesToTheLeadSkill)
{
    struct Case {
        int lead;
        int want;
    } cases[] = {{1280, 0}, {1281, 1}, {0, 0}};
    for (const Case &c : cases) {
        Choice k;
        bike_slots[0] = k.bike.get();
        bike_slots[1] = k.second.get();
        standings[0] = {0, 2, 500};
        standings[1] = {1, 2, 500 + c.lead};
        standings_count = 2;
        bike_set_gate_time(k.bike.get(), 0, 200);
        bike_set_gate_time(k.bike.get(), 1, 500);
        bike_set_gates_passed(k.bike.get(), 2);
        bike_set_gate_time(k.second.get(), 0, 200);
        bike_set_gate_time(k.second.get(), 1, 500 + c.lead);
        bike_set_gates_passed(k.second.get(), 2);
        EXPECT_EQ(k.chosen(1), c.want) << c.lead;
    }
}

TEST(DriverRules, TheFirstSegmentBlendsTheWeightsTowardOne)
{
    // A was picked 230 ticks ago (rest 0.6): 1 x 0.6 beats B's 0.5, but in
    // segment 0 the weights become 1 and 0.9, and 0.9 beats 0.6.
    struct Case {
        int segment;
        int want;
    } cases[] = {{1, 0}, {0, 1}};
    for (const Case &c : cases) {
        Choice k;
        lines_slot(lines_fold(c.segment), 0)->last_picked_tick = race_clock.tick - 230;
        EXPECT_EQ(k.chosen(c.segment), c.want) << c.segment;
    }
}

TEST(DriverRules, PointsAreReachedWithinSixtyFeetOrThirtyWhileRecovering)
{
    struct Case {
        float ahead;
        int counter;
        bool reached;
    } cases[] = {{59, 0, true}, {61, 0, false}, {29, 3, true}, {31, 3, false}};
    for (const Case &c : cases) {
        BikePtr bike = make_bike();
        race_clock = RaceClock{};
        race_clock.tick = 5000;
        bike->robot_fields.personality = 1;
        bike->robot_fields.robot_counter = c.counter;
        bike->robot_fields.robot_advance_tick = 5000;
        std::vector<LinePoint> line;
        for (int i = 0; i < 20; i++)
            line.push_back(LinePoint{0, 1, -c.ahead - 2.0f * i, 20, 0});
        set_robot_line(bike.get(), line);
        bike->robot_fields.robot_point = 0;
        pose(bike.get(), 0, 0, -10);
        robot_think(bike.get());
        EXPECT_EQ(bike->robot_fields.robot_point, c.reached ? 1 : 0) << c.ahead << " " << c.counter;
    }
}

TEST(DriverRules, NoPointForThreeSecondsStartsTheRecovery)
{
    struct Case {
        int since;
        int counter;
    } cases[] = {{384, 0}, {385, 3}};
    for (const Case &c : cases) {
        BikePtr bike = driving_robot(c.since);
        set_robot_line(bike.get(), {{0, 1, -100, 20, 0}, {0, 1, -120, 20, 0}, {0, 1, -140, 20, 0}});
        bike->robot_fields.robot_point = 1;
        pose(bike.get(), 0, 0, -10);
        robot_drive(bike.get());
        EXPECT_EQ(bike->robot_fields.robot_counter, c.counter) << c.since;
    }
}

TEST(DriverRules, AfterNineteenSecondsTheRecoveryPullsTheBikeInstead)
{
    // Standing still with the rear wheel down: steering back drives on with
    // the throttle open; the pull phase leaves the engine alone.
    struct Case {
        int since;
        float throttle;
    } cases[] = {{19 * 128, 1}, {19 * 128 + 1, 0}};
    for (const Case &c : cases) {
        BikePtr bike = make_bike();
        race_clock = RaceClock{};
        race_clock.tick = 20000;
        race_clock.gate_drop_tick = 1800;
        bike->robot_fields.personality = 1;
        bike->robot_fields.robot_counter = 1;
        bike->robot_fields.robot_advance_tick = 20000 - c.since;
        set_robot_line(bike.get(), {{0, 1, -100, 20, 0}, {0, 1, -120, 20, 0}, {0, 1, -140, 20, 0}});
        bike->robot_fields.robot_point = 1;
        pose(bike.get(), 0, 0, 0);
        bike->rear_contact.depth = 0.1f;
        bike->gear = 1;
        robot_think(bike.get());
        EXPECT_EQ(bike->throttle, c.throttle) << c.since;
        EXPECT_EQ(bike->sit_dab, 1) << c.since;
    }
}

TEST(DriverRules, NearAJumpOnlyABikeWithinALaneOfItsLineAimsParallel)
{
    // A straight line down -z, airborne from point 8 on: at 30 ft/s the jump
    // is under a second away. Within a lane (6 ft) of the line the aim runs
    // parallel to the take-off, straight ahead: no lean wanted, the steering
    // stays put. Further off the bike aims back at its line and steers; so
    // does a bike within a lane of a line with no jump near.
    struct Case {
        float off;
        bool jump;
        bool steers;
    } cases[] = {{4, true, false}, {5.5f, true, false}, {6.5f, true, true}, {8, true, true}, {4, false, true}};
    for (const Case &c : cases) {
        BikePtr bike = driving_robot();
        std::vector<LinePoint> line;
        for (int i = 0; i < 30; i++)
            line.push_back(LinePoint{0, 1, -10.0f * i, c.jump && i >= 8 ? -30.0f : 30.0f, 0});
        set_robot_line(bike.get(), line);
        bike->robot_fields.robot_point = 8;
        bike_set_gates_passed(bike.get(), 1);
        pose(bike.get(), c.off, -50, -30);
        bike->front_contact.depth = 0.1f;
        robot_drive(bike.get());
        EXPECT_EQ(fabsf(bike->steer) > 0.2f, c.steers) << c.off << " ft off, jump " << c.jump
                                                         << ": steer " << bike->steer;
    }
}

TEST(DriverRules, TrafficWithinTwelveFeetRightAfterTheDrop)
{
    // At the drop (w = 0) a bike 20 ft/s ahead closes on a robot at 21 ft/s:
    // inside 12 ft the robot drops to its speed; beyond, the gap is wide
    // enough (-12.4 below -12) to keep the target.
    struct Case {
        float distance, want;
    } cases[] = {{11.5f, 20}, {12.5f, 30}};
    for (const Case &c : cases) {
        BikePtr me = make_bike(), other = make_bike();
        race_clock = RaceClock{};
        race_clock.gate_drop_tick = 1000;
        race_clock.tick = 1000;
        pose(me.get(), 0, 0, -21);
        pose(other.get(), 0, -c.distance, -20);
        float basis[3][3] = {{1, 0, 0}, {0, 1, 0}, {0, 0, 1}};
        EXPECT_NEAR(robot_avoid_bikes(me.get(), 1e6f, basis, 21, 30, other.get()), c.want, 0.01)
            << c.distance;
    }
}

TEST(DriverRules, AutoShiftComesOnAtThreeQuartersClutch)
{
    struct Case {
        float t, clutch;
        int auto_shift;
    } cases[] = {{0.18f, 0.72f, 0}, {0.19f, 0.76f, 1}};
    for (const Case &c : cases) {
        BikePtr bike = make_bike();
        bike->option_bits = 0;
        EXPECT_FLOAT_EQ(robot_clutch_launch(bike.get(), c.t), c.clutch) << c.t;
        EXPECT_EQ(!!(bike->option_bits & BIKE_OPT_AUTO_SHIFT), c.auto_shift) << c.t;
    }
}

TEST(DriverRules, TheSmoothedThrottleMovesAThirtySecondPerStep)
{
    // Too fast by far the throttle wants 0, standing it wants 1; the smoothed
    // throttle falls at most 1/32 a step, and rises at most 1/32 a step only
    // within 1/8 s of a grip limit.
    struct Case {
        float speed;
        int since_grip_limit;
        float want;
    } cases[] = {{40, 1000, 0.5f - 0.03125f}, {0, 1000, 1}, {0, 15, 0.5f + 0.03125f}, {0, 16, 1}};
    for (const Case &c : cases) {
        BikePtr bike = driving_robot();
        bike->robot_fields.smoothed_throttle = 0.5f;
        bike->robot_fields.grip_limit_tick = 10000 - c.since_grip_limit;
        set_robot_line(bike.get(), {{0, 1, -100, 20, 0}, {0, 1, -120, 20, 0}, {0, 1, -140, 20, 0}});
        bike->robot_fields.robot_point = 1;
        pose(bike.get(), 0, 0, -c.speed);
        bike->rear_contact.depth = 0.1f;
        bike->gear = 1;
        robot_drive(bike.get());
        EXPECT_FLOAT_EQ(bike->throttle, c.want) << c.speed << " " << c.since_grip_limit;
    }
}

TEST(DriverRules, AfterTheFinishTheLineRollsOutToAQuarter)
{
    BikePtr bike = make_bike();
    std::vector<LinePoint> line;
    for (int i = 0; i < 11; i++)
        line.push_back(LinePoint{0, 1, -5.0f * i, i == 3 ? -20.0f : 20.0f, 0});
    set_robot_line(bike.get(), line);
    bike->robot_fields.robot_point = 0;   // progress 0: every point slows
    pose(bike.get(), 0, 0, -10);
    robot_roll_out(bike.get());
    const LinePoint *p = (const LinePoint *)bike->robot_fields.robot_line.data;
    for (int j = 0; j < 11; j++) {
        float want = (j == 3 ? -20.0f : 20.0f) * (0.25f + 0.75f * (11 - j) / 11);
        EXPECT_FLOAT_EQ(p[j].speed, want) << j;
    }
}
