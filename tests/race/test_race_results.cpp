// Gate progress, standings, the lap signals of a timed race, the race end
// with its cutting penalties, and the bytes of "@results.txt".

#include <gtest/gtest.h>
#include <string.h>
#include <sys/stat.h>

#include <regex>
#include <string>

#include "bike/bike_gates.h"
#include "race/race.h"
#include "race/results.h"
#include "tests/race/race_fixture.h"
#include "tests/support/test_files.h"

namespace {

// F = 3 (checkpoints 0, 1, 2), N = 3 (3, 4, 2): crossings 2, 5, 8 ... are lap lines.
GateCourse course_of_two_laps(void)
{
    // The first lap runs crossings 0, 1, 2 and later laps repeat 3, 4, 2, so crossing 5 is
    // checkpoint 2 again, the same gate as crossing 2.
    return GateCourse({0, 1, 2}, {3, 4, 2});
}

// F = 3, N = 4 (3, 4, 5, 2): no gate of crossings n - 3 .. n + 2 repeats for small n.
GateCourse course_of_six_gates(void)
{
    return GateCourse({0, 1, 2}, {3, 4, 5, 2}, 6);
}

}  // namespace

TEST(GateProgress, SearchAroundTheNextGate)
{
    struct Case {
        const char *what;
        std::vector<int> times;   // crossings before, -1 = none
        int wheel_at;             // crossing whose gate the wheel is at
        bool inside;
        int want_gates;
    } cases[] = {
        {"the next gate", {10, 20}, 2, true, 3},
        {"one gate skipped", {10}, 2, true, 3},
        {"two gates skipped", {}, 2, true, 3},
        {"beyond an uncrossed lap line", {10, 20}, 3, true, 2},
        {"outside the gate's width", {10, 20}, 2, false, 2},
        {"the gate just passed is never retested", {10, 20, 30}, 2, true, 3},
        {"an earlier gate with complete times", {10, 20, 30, 40}, 1, true, 4},
        {"an earlier gate with a missing time", {10, -1, 30, 40}, 1, true, 2},
    };
    for (const Case &c : cases) {
        GateCourse course = course_of_six_gates();
        Bike *bike = course.add_bike(0);
        course.set_crossings(bike, c.times);
        // No time in the table is 100, so a stamp written by this call can be told from the old
        // ones.
        race_clock.tick = 100;
        course.put_at_crossing(bike, c.wheel_at, c.inside);
        race_gate_progress(bike);
        EXPECT_EQ(bike_get_gates_passed(bike), c.want_gates) << c.what;
        // A changed count means the crossing at want_gates - 1 was stamped now. In the last case
        // the count falls from 4 to 2: crossing 1 had no time, so progress goes back to it and it
        // gets tick 100.
        if (c.want_gates != (int)c.times.size()) {
            EXPECT_EQ(bike_get_gate_time(bike, c.want_gates - 1), 100) << c.what;
        }
    }
}

TEST(GateProgress, AJumpOfTwoGatesLeavesTheSkippedOnesUntimed)
{
    GateCourse course = course_of_two_laps();
    Bike *bike = course.add_bike(0);
    course.set_crossings(bike, {10, 20, 30});
    race_clock.tick = 200;
    // The next crossing is 3, so 5 lies two ahead. It shares checkpoint 2 with crossing 2, the one
    // just passed, and has to be taken as the later of the two. It is a lap line itself, which may
    // be reached by a skip though not skipped over.
    course.put_at_crossing(bike, 5);
    race_gate_progress(bike);
    EXPECT_EQ(bike_get_gates_passed(bike), 6);
    EXPECT_EQ(bike_get_gate_time(bike, 3), -1);
    EXPECT_EQ(bike_get_gate_time(bike, 4), -1);
    EXPECT_EQ(bike_get_gate_time(bike, 5), 200);
}

TEST(GateProgress, BehindTheLineIsNotACrossing)
{
    GateCourse course = course_of_two_laps();
    Bike *bike = course.add_bike(0);
    course.put_at_checkpoint(bike, 0, -1);
    race_gate_progress(bike);
    EXPECT_EQ(bike_get_gates_passed(bike), 0);
    course.put_at_checkpoint(bike, 0, 0);   // on the line counts
    race_gate_progress(bike);
    EXPECT_EQ(bike_get_gates_passed(bike), 1);
}

TEST(Standings, OrderByGatesThenTickThenSlot)
{
    // Entries are slot, gates passed, last gate tick. Slot 1 leads on gates in spite of its late
    // tick, slots 0 and 2 tie on both and fall back to the slot number, and slot 4 comes last
    // although its tick 0 is the lowest.
    StandingsEntry list[] = {{3, 5, 900}, {1, 6, 950}, {0, 5, 800}, {2, 5, 800}, {4, 0, 0}};
    util_heap_sort(list, 5, sizeof list[0], results_compare_standings);
    int want[] = {1, 0, 2, 3, 4};
    for (int i = 0; i < 5; i++)
        EXPECT_EQ(list[i].slot, want[i]) << i;
}

TEST(Standings, TimedRaceSetsTheLastLapWhenTimeRunsOut)
{
    GateCourse course = course_of_two_laps();
    // Ticks run at 128 a second, so the limit is 600 seconds.
    race_clock.time_limit_ticks = 600 * 128;
    race_clock.laps = 1;
    race_clock.last_lap = race_clock.halfway_lap = RACE_NO_TICK;
    Bike *leader = course.add_bike(0);
    Bike *other = course.add_bike(1);
    course.set_crossings(leader, std::vector<int>(12, 100));   // 4 laps done
    course.set_crossings(other, std::vector<int>(6, 100));
    race_clock.tick = 300 * 128;
    results_update_standings();
    // Twelve crossings are four laps (3 + 3 * 3), so the leader is riding lap 5 at half time.
    EXPECT_EQ(race_clock.halfway_lap, 5);
    EXPECT_EQ(race_clock.last_lap, RACE_NO_TICK);
    race_clock.tick = 600 * 128;
    results_update_standings();
    // When time runs out the leader completes the lap it is on, lap 5, and rides one more.
    EXPECT_EQ(race_clock.last_lap, 6);
    EXPECT_FALSE(race_finished);
    // a rider who crossed the line ending lap 5 before the time ran out adds a lap
    std::vector<int> times(15, 100);
    // Crossing 14 is 2 + 4 * 3, the line ending lap 5, timed 5 ticks inside the limit. The leader
    // was then on lap 6 at the limit, so the last lap already set to 6 is worked out again as 7.
    times[14] = 600 * 128 - 5;
    course.set_crossings(leader, times);
    results_update_standings();
    EXPECT_EQ(race_clock.last_lap, 7);
}

TEST(Standings, RaceByLapsEndsWhenEveryoneFinished)
{
    GateCourse course = course_of_two_laps();
    race_clock.laps = race_clock.last_lap = 2;
    race_clock.halfway_lap = 1;
    Bike *a = course.add_bike(0), *b = course.add_bike(1);
    // both ride lap 1 and lap 2 gate by gate; a is one tick ahead everywhere
    for (int c = 0; c <= 5; c++)
        for (Bike *bike : {a, b}) {
            // The comparison adds 0 for a and 1 for b, so a ends at tick 1500 and b at 1501; equal
            // gate counts leave the tick to decide the order.
            race_clock.tick = 1000 + 100 * c + (bike == b);
            course.put_at_crossing(bike, c);
            race_gate_progress(bike);
        }
    // The loop calls nothing but race_gate_progress after placing a bike, so finishing the riders
    // and ending the race both follow from the crossings.
    EXPECT_TRUE(a->finished);
    EXPECT_TRUE(b->finished);
    EXPECT_TRUE(race_finished);
    EXPECT_EQ(final_standings[0].slot, 0);
    EXPECT_EQ(final_standings[1].slot, 1);
}

TEST(Standings, ALappedRiderFinishesAtTheLineAfterTheLeader)
{
    GateCourse course = course_of_two_laps();
    race_clock.laps = race_clock.last_lap = 2;
    Bike *leader = course.add_bike(0), *slow = course.add_bike(1);
    course.set_crossings(leader, {10, 20, 30, 40, 50});
    course.set_crossings(slow, {11, 21});
    race_clock.tick = 60;
    course.put_at_crossing(leader, 5);
    race_gate_progress(leader);
    EXPECT_TRUE(leader->finished);
    // The slow rider is still out on its first lap, so the leader's finish alone must not end the
    // race.
    EXPECT_FALSE(race_finished);
    race_clock.tick = 70;
    course.put_at_crossing(slow, 2);   // the end of its first lap
    race_gate_progress(slow);
    // It finishes with 3 gates, one lap of the two, because the leader has already ended the last
    // lap.
    EXPECT_TRUE(slow->finished);
    EXPECT_TRUE(race_finished);
}

TEST(Penalties, ACutNobodyRodeCostsTheDefaultTimePlusOneSecond)
{
    GateCourse course({0, 1, 2}, {3, 4, 2});
    Bike *bike = course.add_bike(0);
    course.set_crossings(bike, {1000, -1, 1000 + 20 * 128});
    standings[0] = {0, 3, 1000 + 20 * 128};
    standings_count = 1;
    // With no other rider to measure, the stretch is expected to take 60 seconds, 60 * 128 = 7680
    // ticks.
    EXPECT_EQ(race_expected_time(0, 2), 7680);
    // The cut took 20 seconds, so the penalty is 60 + 1 - 20 = 41 seconds.
    EXPECT_EQ(results_cut_penalty(bike), 41 * 128);
}

TEST(Penalties, TheExpectedTimeIsTheFieldsMean)
{
    GateCourse course({0, 1, 2}, {3, 4, 2});
    Bike *cutter = course.add_bike(0), *a = course.add_bike(1), *b = course.add_bike(2);
    course.set_crossings(cutter, {100, -1, 600});
    course.set_crossings(a, {100, 1000, 2100});
    course.set_crossings(b, {100, 1200, 2500});
    standings_count = 3;
    standings[0] = {0, 3, 600}, standings[1] = {1, 3, 2100}, standings[2] = {2, 3, 2500};
    // The cutter's own 500 ticks stay out of the mean, since it has no time at crossing 1; with
    // them it would be about 1633.
    EXPECT_EQ(race_expected_time(0, 2), 2200);   // (2000 + 2400) / 2
    EXPECT_EQ(results_cut_penalty(cutter), 2200 + 128 - 500);
}

TEST(Penalties, WholeBestLapsComeOffTheGatesFirst)
{
    GateCourse course({0}, {1, 0});   // lap lines: crossings 0, 2, 4, 6, 8
    race_clock.laps = race_clock.last_lap = 5;
    Bike *bike = course.add_bike(0);
    course.set_crossings(bike, {1000, 1640, 2280, 2920, 3560, 4200, 4840, 5480, 6120});   // 1280-tick laps
    // Laps 2 to 5 all take 1280 ticks and the earliest is reported. Lap 1, which ends at crossing
    // 0, is not picked although that crossing is at tick 1000.
    ASSERT_EQ(results_best_lap(bike), 2);
    StandingsEntry entry = {0, 9, 6120};
    // The penalty is 3200 ticks, two and a half best laps. Two laps of two gates take the count
    // from 9 to 5, and the remaining 640 ticks are added to the last gate's tick, which is not
    // wound back to an earlier crossing.
    results_charge_penalty(&entry, bike, 1280 * 5 / 2);
    EXPECT_EQ(entry.gates_passed, 5);
    EXPECT_EQ(entry.last_gate_tick, 6120 + 640);
}

TEST(Penalties, ARiderWithOneLapNeverLosesLaps)
{
    GateCourse course({0}, {1, 0});
    Bike *bike = course.add_bike(0);
    course.set_crossings(bike, {1000, 1640});
    // Crossing 0 is the only lap line reached, so there is no timed lap and the result is 0. The
    // charge then has no lap length to take off and adds the whole penalty as time: 1640 + 100000.
    EXPECT_EQ(results_best_lap(bike), 0);
    StandingsEntry entry = {0, 2, 1640};
    results_charge_penalty(&entry, bike, 100000);
    EXPECT_EQ(entry.gates_passed, 2);
    EXPECT_EQ(entry.last_gate_tick, 101640);
}

TEST(ResultsFile, GoldenBytesWithTheDateMasked)
{
    GateCourse course({100000, 1, 2}, {3, 2});
    race_clock.laps = race_clock.last_lap = 2;
    // Times in the file count from the gate drop: a's first crossing is (1900 - 1792) / 128 =
    // 0.844 seconds.
    race_clock.gate_drop_tick = 1792;
    track_name = "rabbithill";
    Bike *a = course.add_bike(0, "12"), *b = course.add_bike(1, "7");
    course.set_crossings(a, {1900, 2400, 3000, 3700, 4350});
    course.set_crossings(b, {1910, -1, 3100, 3800, 4500});
    // Marking both riders finished by hand lets the next standings update end the race and write
    // the file.
    a->finished = b->finished = 1;
    // b cut from crossing 0 to 2 in 1190 ticks, 38 short of the 1100 a took plus 128
    results_update_standings();
    ASSERT_TRUE(race_finished);
    std::string text = read_text(race_test_home() + "results.txt");
    text = std::regex_replace(text, std::regex("Date=[0-9]+"), "Date=*");
    // The table cuts times to milliseconds where the gate lists round them: b's best lap, 1400 /
    // 128 = 10.9375, prints as 10.937, but a's third gate, 9.4375, as 9.438. The 38-tick penalty
    // shows in b's total, (4500 - 1792 + 38) / 128 = 21.453, and not in its gate list, which ends
    // at 21.156 and has -1 for the missed gate.
    EXPECT_EQ(text,
              "Time=0.00|Laps=2|Track=rabbithill|Date=*\r\n"
              " No. |         Bike | Laps | Total Time | BLap |  Best Time\r\n"
              "  12 |        tc125 |    2 |   0:19.984 |    2 |   0:10.546\r\n"
              "   7 |        tc125 |    2 |   0:21.453 |    2 |   0:10.937\r\n"
              "\r\n5\r\n"
              "   0.844    4.750    9.438\r\n"
              "  14.906   19.984\r\n"
              "\r\n5\r\n"
              "   0.922       -1   10.219\r\n"
              "  15.688   21.156\r\n");
    track_name = nullptr;
}

TEST(ResultsFile, AFailedWriteStillEndsTheRace)
{
    GateCourse course({0}, {1, 0});
    race_clock.laps = race_clock.last_lap = 1;
    Bike *a = course.add_bike(0);
    course.set_crossings(a, {500});
    a->finished = 1;
    std::string target = race_test_home() + "results.txt";
    make_parents(target);
    // A results file left by an earlier test would make the mkdir below fail.
    remove(target.c_str());
    ASSERT_EQ(mkdir(target.c_str(), 0755), 0);   // nothing can be renamed over a folder
    results_update_standings();
    EXPECT_TRUE(race_finished);
    struct stat st;
    ASSERT_EQ(stat(target.c_str(), &st), 0);
    // The folder must still be there, which shows that the write really had no way to succeed.
    EXPECT_TRUE(S_ISDIR(st.st_mode));
    // Removing the folder frees the name for later tests that write results.
    rmdir(target.c_str());
}
