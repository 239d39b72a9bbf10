// Robot lines: the line files, eviction, learning from riders and the planner.

#include <gtest/gtest.h>

#include <math.h>
#include <string.h>

#include <random>
#include <string>
#include <vector>

#include "bike/bike_gates.h"
#include "bike/race_values.h"
#include "race/robot_lines.h"
#include "resources/switches.h"
#include "resources/vfs.h"
#include "tests/bike/bike_fixture.h"
#include "tests/bike/track_fixture.h"
#include "tests/race/line_slots.h"
#include "tests/support/test_files.h"

namespace {

// A lap gate list with every gate timed and a line table sized for it,
// installed as the loaded track's while the object lives.
class LineTrack {
public:
    LineTrack(int first, int normal) : laps_(gates(first), gates(normal))
    {
        int segments = first + normal;
        slots_.assign((size_t)segments * TRACK_LINE_SLOTS, LineSlot{});
        plan_.assign((size_t)segments * TRACK_ROBOT_SKILLS, 0);
        line_table = segments ? slots_.data() : nullptr;
        line_plan = plan_.data();
        line_id_counter = 0;
        for (LineSlot &s : slots_) {
            s.rec_time = s.rec_time2 = s.best_time = s.best_time2 = TRACK_NO_TIME;
            s.last_picked_tick = -TRACK_NO_TIME;
        }
        track_name = "linetrack";
        race_clock = RaceClock{};
        race_clock.laps = 5;
    }
    ~LineTrack()
    {
        lines_empty_table();
        line_table = nullptr;
        line_plan = nullptr;
        track_name = nullptr;
    }
    int plan(int skill, int seg) const { return plan_[(size_t)skill * (slots_.size() / 45) + seg]; }

private:
    static std::vector<int> gates(int n)
    {
        std::vector<int> g;
        for (int i = 0; i < n; i++)
            g.push_back(i);
        return g;
    }
    TestLaps laps_;
    std::vector<LineSlot> slots_;
    std::vector<int> plan_;
};

// Points on a circle about the origin from angle a0 to a1 (radians), 8 ft apart.
std::vector<LinePoint> arc(float radius, float a0, float a1, float speed)
{
    std::vector<LinePoint> points;
    int n = (int)(fabsf(a1 - a0) * radius / 8) + 3;
    for (int i = 0; i < n; i++) {
        float a = a0 + (a1 - a0) * i / (n - 1);
        points.push_back(LinePoint{radius * cosf(a), 0, radius * sinf(a), speed, 0});
    }
    return points;
}

std::string line_file_path(const char *name)
{
    return std::string(vfs_home_dir()) + "/linetrack/" + name;
}

}  // namespace

TEST(LineFiles, SaveThenLoadKeepsEveryLineAndItsStatistics)
{
    LineTrack track(1, 2);
    learning_enabled = 1;
    put_line(lines_slot(0, 0), arc(100, 0, 1, 30), 3, 900, 1);
    put_line(lines_slot(2, 4), arc(50, 1, 2, -12.5f), 0, 0, 0);
    make_parents(line_file_path("lines_novice"));
    lines_save("lines_novice");
    std::string text = read_text(line_file_path("lines_novice"));
    ASSERT_EQ(text.substr(0, 8), "ct03 3\n1");

    lines_empty_table();
    lines_load("lines_novice");
    const LineSlot *a = lines_slot(0, 0), *b = lines_slot(2, 0);
    ASSERT_EQ(a->point_count, (int)arc(100, 0, 1, 30).size());
    EXPECT_EQ(a->tested, 3);
    EXPECT_EQ(a->sum_time2, 900);
    EXPECT_EQ(a->failures, 1);
    EXPECT_NEAR(a->points[1].x, arc(100, 0, 1, 30)[1].x, 1e-5);
    ASSERT_GT(b->point_count, 0);
    EXPECT_FLOAT_EQ(b->points[0].speed, -12.5f);
    EXPECT_NE(a->line_id, b->line_id);
    EXPECT_EQ(lines_slot(1, 0)->point_count, 0);

    // Nothing is written while learning is off.
    learning_enabled = 0;
    write_file(line_file_path("lines_novice"), std::string("kept\n"));
    lines_save("lines_novice");
    EXPECT_EQ(read_text(line_file_path("lines_novice")), "kept\n");
    learning_enabled = 1;
}

TEST(LineFiles, DamagedAndHostileFilesAreReadSafely)
{
    LineTrack track(1, 1);
    struct Case {
        const char *name, *text;
        int seg0_count, seg1_count;
    } cases[] = {
        {"other track", "ct03 3\n1\n1 1 1 0 1 1 0 0 0\n[1 2 3] 4 5\n", 0, 0},
        {"not a line file", "hello\n", 0, 0},
        {"negative statistics clamp to 0",
         "ct03 2\n1\n1 10 20 -5 1 1 -7 -9 -3\n[1 2 3] 4 5\n1\n1 1 1 0 1 1 0 0 0\n[0 0 0] 1 0\n", 1, 1},
        {"a non-finite point leaves the slot empty",
         "ct03 2\n1\n1 10 20 0 1 1 0 0 0\n[nan 2 3] 4 5\n", 0, 0},
        {"a line too long is skipped", "ct03 2\n1\n70000 1 1 0 1 1 0 0 0\n[1 2 3] 4 5\n", 0, 0},
        {"a count of zero points", "ct03 2\n1\n0 1 1 0 1 1 0 0 0\n0\n", 0, 0},
        {"cut short", "ct03 2\n1\n2 10 20 0 1 1 0 0 0\n[1 2 3] 4 5\n", 0, 0},
        {"a point far outside the world leaves the slot empty",
         "ct03 2\n1\n1 10 20 0 1 1 0 0 0\n[3e38 2 3] 4 5\n1\n1 1 1 0 1 1 0 0 0\n[0 0 0] 1 0\n", 0, 0},
        {"a speed no bike reaches leaves the slot empty",
         "ct03 2\n1\n1 10 20 0 1 1 0 0 0\n[1 2 3] -3e38 5\n", 0, 0},
        {"a slot that does not read ends the file",
         "ct03 2\n2\n1 10 20 0 1 1 0 0 0\n[nan 2 3] 4 5\n1 10 20 0 1 1 0 0 0\n[1 2 3] 4 5\n"
         "1\n1 1 1 0 1 1 0 0 0\n[0 0 0] 1 0\n", 0, 0},
        {"a huge slot count at the end of the file", "ct03 2\n10000000\n", 0, 0},
        {"the largest slot count", "ct03 2\n2147483647\n1 1 1 0 1 1 0 0 0\n[0 0 0] 1 0\n", 0, 0},
    };
    for (const Case &c : cases) {
        lines_empty_table();
        write_file(line_file_path("lines_amateur"), std::string(c.text));
        lines_load("lines_amateur");
        EXPECT_EQ(lines_slot(0, 0)->point_count, c.seg0_count) << c.name;
        EXPECT_EQ(lines_slot(1, 0)->point_count, c.seg1_count) << c.name;
        for (int seg = 0; seg < 2; seg++) {
            const LineSlot *s = lines_slot(seg, 0);
            EXPECT_GE(s->tested, 0) << c.name;
            EXPECT_GE(s->failures, 0) << c.name;
            EXPECT_GE(s->sum_time2, 0) << c.name;
            EXPECT_GE(lines_expected_time(s), 0) << c.name;
        }
    }
}

TEST(LineFiles, ExtraLinesAreDroppedAndRunawayStatisticsHalved)
{
    LineTrack track(1, 1);
    std::string text = "ct03 2\n50\n";
    for (int i = 0; i < 50; i++)
        text += (i == 0 ? "1 10 20 100 1 1 1000 300000000 7\n" : "1 10 20 0 1 1 0 0 0\n") +
                std::string("[") + std::to_string(i) + " 0 0] 1 0\n";
    text += "1\n1 10 20 0 1 1 0 0 0\n[5 5 5] 1 0\n";
    write_file(line_file_path("lines_expert"), text);
    lines_load("lines_expert");
    for (int i = 0; i < TRACK_LINE_SLOTS; i++)
        EXPECT_FLOAT_EQ(lines_slot(0, i)->points[0].x, (float)i);
    EXPECT_EQ(lines_slot(1, 0)->point_count, 1);   // still aligned after the dropped lines
    const LineSlot *s = lines_slot(0, 0);
    EXPECT_EQ(s->tested, 25);
    EXPECT_EQ(s->sum_time2, 75000000);
    EXPECT_EQ(s->sum_time, 250);
    EXPECT_EQ(s->failures, 1);
}

TEST(LineEviction, TheSlowestUnprovenLineGoesFirst)
{
    LineTrack track(1, 1);
    LineSlot *row = lines_slot(0, 0);
    for (int i = 0; i < TRACK_LINE_SLOTS; i++) {
        put_line(&row[i], {LinePoint{0, 0, 0, 10, 0}}, 0, 0, 0);
        row[i].rec_time2 = 1000;
    }
    row[7].rec_time2 = 1100;
    EXPECT_EQ(robot_slot_to_replace(row), 7);
    // A line that starts far from every other counts as a quarter faster.
    row[7].points[0].x = 50;
    EXPECT_EQ(robot_slot_to_replace(row), 0);
    // Proven lines are spared while fewer than 23 are proven.
    row[3].tested = 2;
    row[3].sum_time2 = 9000;
    EXPECT_NE(robot_slot_to_replace(row), 3);
    EXPECT_EQ(lines_expected_time(&row[3]), 4500);
    row[3].failures = 2;
    EXPECT_EQ(lines_expected_time(&row[3]), 320 + 4500);
}

TEST(LineLearning, ACleanSegmentBecomesALineAndASkippedGateTeachesNothing)
{
    LineTrack track(3, 3);
    BikePtr bike = make_bike();
    RobotFields *robot = &bike->robot_fields;
    LinePoint p{1, 2, 3, 20, 0};
    for (int i = 0; i < 4; i++)
        grow_array_append(&robot->line_recordings[0], &p);
    bike_set_gate_time(bike.get(), 0, 100);
    bike_set_gate_time(bike.get(), 1, 300);
    bike_set_gates_passed(bike.get(), 2);
    bike_set_gate_time(bike.get(), 1, 300);
    bike_set_gate_time(bike.get(), 0, 100);

    lines_learn(bike.get(), 1, 0);   // s = 1: segment 0 from the session start
    const LineSlot *s = lines_slot(0, 0);
    ASSERT_EQ(s->point_count, 4);
    EXPECT_EQ(s->rec_time, 100);
    EXPECT_EQ(s->rec_time2, 300);
    EXPECT_EQ(s->tested, 0);
    EXPECT_EQ(robot->line_recordings[0].count, 0);

    // The same ride again is a duplicate.
    for (int i = 0; i < 4; i++)
        grow_array_append(&robot->line_recordings[0], &p);
    lines_learn(bike.get(), 1, 0);
    EXPECT_EQ(lines_slot(0, 1)->point_count, 0);

    // A crossing found past a skipped gate discards both recordings.
    grow_array_append(&robot->line_recordings[0], &p);
    grow_array_append(&robot->line_recordings[1], &p);
    lines_learn(bike.get(), 2, 1);
    EXPECT_EQ(robot->line_recordings[0].count, 0);
    EXPECT_EQ(robot->line_recordings[1].count, 0);

    // A cancelled recording teaches nothing.
    for (int i = 0; i < 3; i++)
        grow_array_append(&robot->line_recordings[0], &p);
    robot->recording_cancelled = 1;
    p.x = 40;
    lines_learn(bike.get(), 1, 0);
    EXPECT_EQ(lines_slot(0, 1)->point_count, 0);
    EXPECT_EQ(robot->recording_cancelled, 0);
}

TEST(LinePlanner, CircleCentresAndSlotCosts)
{
    LinePoint a{100, 0, 0, 0, 0}, b{0, 0, 100, 0, 0}, c{-100, 0, 0, 0, 0};
    float centre[3];
    robot_circle_centre(centre, &a, &b, &c);
    EXPECT_NEAR(centre[0], 0, 1e-3);
    EXPECT_NEAR(centre[2], 0, 1e-3);
    LinePoint s1{0, 0, 0, 0, 0}, s2{1, 0, 0, 0, 0}, s3{2, 0, 0, 0, 0};
    robot_circle_centre(centre, &s1, &s2, &s3);
    EXPECT_NEAR(fabsf(centre[2]), 1000000, 1);

    struct Case { int tested, failures, sum, mode, cost; } cases[] = {
        {3, 1, 0, 3, 7000},       {1, 5, 0, 3, 100000},  {0, 0, 0, 3, 0},
        {0, 0, 0, 0, 1000000},    {4, 0, 40, 1, 1000000}, {5, 0, 500, 0, 100},
        {5, 5, 500, 0, 100 + 320}, {1, 1, 100, 2, 100 + 640}, {0, 0, 0, 2, 1000000},
    };
    for (const Case &k : cases) {
        LineSlot s{};
        s.tested = k.tested;
        s.failures = k.failures;
        s.sum_time = k.sum;
        EXPECT_EQ(robot_slot_cost(&s, k.mode), k.cost) << k.tested << "/" << k.failures << " mode " << k.mode;
    }
}

TEST(LinePlanner, TheLapPlanTakesTheCheapestClosedChain)
{
    LineTrack track(0, 3);
    const float third = 2 * (float)M_PI / 3;
    for (int seg = 0; seg < 3; seg++) {
        put_line(lines_slot(seg, 0), arc(100, seg * third, (seg + 1) * third, 30), 5, 1000, 0);
        put_line(lines_slot(seg, 1), arc(150, seg * third, (seg + 1) * third, 30), 5, 500, 0);
    }
    ASSERT_TRUE(robot_lines_join(lines_slot(0, 1), lines_slot(1, 1)));
    ASSERT_FALSE(robot_lines_join(lines_slot(0, 1), lines_slot(1, 0)));
    robot_plan_all();
    for (int seg = 0; seg < 3; seg++)
        EXPECT_EQ(track.plan(0, seg), lines_slot(seg, 1)->line_id) << seg;

    // An untested piece makes the outer lap dear: the inner lap wins.
    lines_slot(1, 1)->tested = 0;
    robot_plan_all();
    for (int seg = 0; seg < 3; seg++)
        EXPECT_EQ(track.plan(0, seg), lines_slot(seg, 0)->line_id) << seg;
    // Expert costs count a single test, so the untested line is still avoided there.
    EXPECT_EQ(track.plan(2, 1), lines_slot(1, 0)->line_id);
}

TEST(LinePlanner, NoTimedGatesPlansNothing)
{
    LineTrack track(0, 0);
    robot_plan_all();
    EXPECT_EQ(lines_segment_count(), 0);
}

TEST(LineFiles, PruningDropsTheLineThatCrossesMostAndTheWorstOther)
{
    LineTrack track(1, 1);
    LineSlot *row = lines_slot(0, 0);
    put_line(&row[0], {LinePoint{5, 0, -1, 10, 0}, LinePoint{5, 0, 50, 10, 0}}, 0, 0, 0);
    for (int i = 1; i < TRACK_LINE_SLOTS; i++)
        put_line(&row[i], {LinePoint{0, 0, (float)i, 10, 0}, LinePoint{10, 0, (float)i, 10, 0}}, 0, 0, 0);
    for (int i = 0; i < TRACK_LINE_SLOTS; i++)
        row[i].rec_time2 = 1000;
    // The normal lap is never pruned at load.
    for (int i = 0; i < TRACK_LINE_SLOTS; i++)
        put_line(lines_slot(1, i), {LinePoint{0, 0, (float)i, 10, 0}}, 0, 0, 0);
    lines_prune();
    int used = 0;
    for (int i = 0; i < TRACK_LINE_SLOTS; i++)
        used += row[i].point_count > 0;
    EXPECT_EQ(used, 43);
    EXPECT_EQ(row[0].point_count, 0);
    EXPECT_EQ(row[1].point_count, 0);
    EXPECT_EQ(lines_slot(1, 44)->point_count, 1);
}

TEST(LineFiles, TheMostCrossedLineIsPrunedWhereverItSits)
{
    // Parallel lines but for one across all the others (at the front, the
    // middle or the end of the row), or two neighbours crossing only each
    // other, the first of which goes.
    struct Case {
        int across, x_first;
    } cases[] = {{0, -1}, {22, -1}, {44, -1}, {-1, 10}};
    for (const Case &c : cases) {
        LineTrack track(1, 1);
        LineSlot *row = lines_slot(0, 0);
        for (int i = 0; i < TRACK_LINE_SLOTS; i++) {
            float z = (float)i + 1;
            if (i == c.across)
                put_line(&row[i], {LinePoint{5, 0, -1, 10, 0}, LinePoint{5, 0, 50, 10, 0}});
            else if (i == c.x_first || i == c.x_first + 1)
                put_line(&row[i], {LinePoint{100, 0, i == c.x_first ? 0.0f : 10.0f, 10, 0},
                                   LinePoint{110, 0, i == c.x_first ? 10.0f : 0.0f, 10, 0}});
            else
                put_line(&row[i], {LinePoint{0, 0, z, 10, 0}, LinePoint{10, 0, z, 10, 0}});
        }
        lines_prune();
        int gone = c.across >= 0 ? c.across : c.x_first;
        EXPECT_EQ(row[gone].point_count, 0) << c.across << " " << c.x_first;
        if (c.x_first >= 0) {
            EXPECT_EQ(row[c.x_first + 1].point_count, 2);
        }
    }
}

// The planner's programme written out over all 45 x 45 entries.
static void reference_plan(std::vector<unsigned char> &back, std::vector<int> &cost, int start,
                           int count, int mode)
{
    const int n = TRACK_LINE_SLOTS;
    std::vector<int> next(n * n);
    for (int s = start; s < start + count; s++) {
        int seg = lines_fold(s), after = lines_fold(s + 1);
        std::vector<int> k(n);
        for (int a = 0; a < n; a++)
            k[a] = robot_slot_cost(lines_slot(seg, a), mode);
        auto join = [&](int a, int c) { return robot_lines_join(lines_slot(seg, a), lines_slot(after, c)); };
        for (int r = 0; r < n; r++)
            for (int c = 0; c < n; c++) {
                if (s == start) {
                    cost[r * n + c] = join(r, c) ? k[r] : LINE_IMPOSSIBLE;
                    continue;
                }
                int best = LINE_IMPOSSIBLE, via = LINE_NONE;
                for (int a = 0; a < n; a++)
                    if (join(a, c) && cost[r * n + a] < LINE_IMPOSSIBLE && cost[r * n + a] + k[a] < best) {
                        best = cost[r * n + a] + k[a];
                        via = a;
                    }
                next[r * n + c] = best;
                back[((size_t)(s - start - 1) * n + r) * n + c] = (unsigned char)via;
            }
        if (s > start)
            cost = next;
    }
}

TEST(LinePlanner, TheProgrammeMatchesAWalkOverEverySlot)
{
    // Rows of arcs on two circles, some slots empty: lines of one circle
    // chain, and their statistics give every skill other costs.
    std::mt19937 random(7);
    const int n = TRACK_LINE_SLOTS, segments = 4;
    const float quarter = (float)M_PI / 2;
    LineTrack track(1, 3);
    for (int round = 0; round < 4; round++) {
        for (int seg = 0; seg < segments; seg++)
            for (int i = 0; i < n; i++) {
                if (random() % 3 == 0) {
                    lines_empty_slot(lines_slot(seg, i));
                    continue;
                }
                float radius = random() % 2 ? 100.0f : 150.0f;
                int tested = (int)(random() % 12);
                put_line(lines_slot(seg, i), arc(radius, seg * quarter, (seg + 1) * quarter, 30),
                         tested, tested * (900 + (int)(random() % 400)), (int)(random() % 4));
            }
        for (int mode = 0; mode < 4; mode++)
            for (int start : {0, 1, 2}) {
                int count = segments - start + 1;   // past the end, through the folded lap
                std::vector<unsigned char> back((size_t)(count - 1) * n * n, 0), want_back = back;
                std::vector<int> want(n * n);
                int got[TRACK_LINE_SLOTS][TRACK_LINE_SLOTS];
                robot_plan_segments(back.data(), got, start, count, mode);
                reference_plan(want_back, want, start, count, mode);
                for (int r = 0; r < n; r++)
                    for (int c = 0; c < n; c++)
                        ASSERT_EQ(got[r][c], want[r * n + c]) << round << " mode " << mode << " start " << start << " " << r << "," << c;
                ASSERT_EQ(back, want_back) << round << " mode " << mode << " start " << start;
                robot_plan_segments(nullptr, got, start, count, mode);   // as a robot's choice runs it
                ASSERT_EQ(std::vector<int>(&got[0][0], &got[0][0] + n * n), want);
            }
    }
}
