// Gate crossings, laps, lap times, timed segments and the finish.

#include <gtest/gtest.h>

#include "bike/bike_gates.h"
#include "bike/race_values.h"
#include "tests/bike/bike_fixture.h"
#include "tests/bike/track_fixture.h"

namespace {

// FL = 4 and NL = 5; entries 100000 + n are untimed.
const std::vector<int> FIRST = {0, 1, 100002, 3};
// The race's positions run through FIRST once and then NORMAL over and over. Lap n therefore ends
// at position 4 + 5 * (n - 1) - 1, which is 3, 8 and 13 for the first three laps. FIRST holds
// three timed entries and NORMAL four.
const std::vector<int> NORMAL = {4, 0, 1, 100002, 3};

// Puts the global race state in order around each test: a three-lap race with no standings and no
// bikes in the slots. Tests that need another race change race_clock themselves after SetUp.
class Gates : public ::testing::Test {
protected:
    TestLaps laps{FIRST, NORMAL};
    void SetUp() override
    {
        race_clock = RaceClock{};
        race_clock.last_lap = 3;
        race_clock.laps = 3;
        standings_count = 0;
        for (Bike *&slot : bike_slots)
            slot = nullptr;
    }
    // Tests store raw pointers from their local BikePtrs in bike_slots. Those bikes are destroyed
    // when the test body returns, before this runs, so the slots must be emptied here to keep
    // later tests from reaching them.
    void TearDown() override
    {
        race_clock = RaceClock{};
        standings_count = 0;
        for (Bike *&slot : bike_slots)
            slot = nullptr;
    }
    // crossings of positions 0 .. ticks.size() - 1 at those ticks
    static void ride(Bike *bike, const std::vector<int> &ticks)
    {
        for (size_t p = 0; p < ticks.size(); p++)
            bike_set_gate_time(bike, (int)p, ticks[p]);
        // Written straight to the field, because recording times does not stand in for the count
        // of crossings, and bike_set_gates_passed would also trim the list and clear trouble.
        bike->gates_passed = (int)ticks.size();
    }
};

}  // namespace

TEST_F(Gates, LapsDoneCountLapLines)
{
    BikePtr bike = make_bike();
    // Below 4 crossings no lap is done; from there it is 1 + (passed - 4) / 5 in whole numbers. So
    // 8 gives 1 + 0 = 1, and 9, which includes position 8, gives 1 + 1 = 2.
    struct Case { int passed, laps; } cases[] = {
        {0, 0}, {3, 0}, {4, 1}, {8, 1}, {9, 2}, {13, 2}, {14, 3},
    };
    for (const Case &c : cases) {
        bike->gates_passed = c.passed;
        EXPECT_EQ(bike_get_laps_done(bike.get()), c.laps) << c.passed;
    }
}

// A plain test without the fixture, so no TestLaps exists here. With the fixture's lists 20
// crossings would make four laps; without checkpoints the answers are all 0.
TEST(GatesWithoutTrack, NothingCountsWithoutCheckpoints)
{
    BikePtr bike = make_bike();
    bike->gates_passed = 20;
    EXPECT_EQ(bike_get_laps_done(bike.get()), 0);
    EXPECT_EQ(bike_get_lap_time(bike.get(), 1), 0);
    EXPECT_EQ(race_segment_index(7), 0);
}

TEST_F(Gates, LapTimesRunFromLapLineToLapLine)
{
    BikePtr bike = make_bike();
    race_clock.gate_drop_tick = 1700;
    //           0     1     2     3 (lap 1)  4 ...            8 (lap 2)
    ride(bike.get(), {1900, 2000, 2100, 2300, 2400, 2500, 2600, 2700, 3324});
    // Lap 1 is measured from the gate drop, not from the first crossing: 600 ticks at 128 to the
    // second are 4.6875 s. Lap 2 runs from position 3 to position 8, 1024 ticks or 8 s.
    struct Case { int lap; float seconds; } cases[] = {
        {1, (2300 - 1700) / 128.0f},
        {2, (3324 - 2300) / 128.0f},
        {-1, (3324 - 2300) / 128.0f},   // the last completed lap
        {3, 0},                          // not done
        {0, 0},
    };
    for (const Case &c : cases)
        EXPECT_FLOAT_EQ(bike_get_lap_time(bike.get(), c.lap), c.seconds) << c.lap;

    bike_set_gate_time(bike.get(), 8, -1);   // an end crossing never recorded
    EXPECT_EQ(bike_get_lap_time(bike.get(), 2), 0);
    bike->gates_passed = 2;
    EXPECT_EQ(bike_get_lap_time(bike.get(), -1), 0);   // no lap done
}

TEST_F(Gates, GateTimesGrowWithGapsAndIgnoreBadPositions)
{
    // A ten-lap race puts the limit at 74 positions, since the position limit test below expects 4
    // + 5 * 14 for the same race.
    race_clock.laps = race_clock.last_lap = 10;
    BikePtr bike = make_bike();
    bike_set_gate_time(bike.get(), 6, 900);
    // Writing position 6 into an empty list makes it seven long, and the skipped positions 0 to 5
    // read as -1, the same value as a position outside the list.
    ASSERT_EQ(bike->gate_times.count, 7);
    for (int p = 0; p < 6; p++)
        EXPECT_EQ(bike_get_gate_time(bike.get(), p), -1) << p;
    EXPECT_EQ(bike_get_gate_time(bike.get(), 6), 900);
    EXPECT_EQ(bike_get_gate_time(bike.get(), 7), -1);
    EXPECT_EQ(bike_get_gate_time(bike.get(), -3), -1);
    bike_set_gate_time(bike.get(), -1, 5);
    EXPECT_EQ(bike->gate_times.count, 7);

    // a position no race can reach (a stray network message) is not allocated
    bike_set_gate_time(bike.get(), 2000000000, 5);
    EXPECT_EQ(bike->gate_times.count, 7);
    // The limit is exclusive: position 74 is refused and leaves the count at 7, while 73 is
    // accepted and grows the list to exactly 74.
    int limit = bike_gate_position_limit();
    EXPECT_EQ(limit, 4 + 5 * (10 + GATE_SPARE_LAPS));
    bike_set_gate_time(bike.get(), limit, 5);
    EXPECT_EQ(bike->gate_times.count, 7);
    bike_set_gate_time(bike.get(), limit - 1, 5);
    EXPECT_EQ(bike->gate_times.count, limit);
}

TEST_F(Gates, PositionLimitFollowsTheRace)
{
    // The allowance is the first lap's 4 positions plus 5 for each further lap, held between
    // GATE_FREE_POSITIONS and GATE_POSITION_CAP. Three laps would give only 4 + 5 * 7 = 39, so the
    // lower bound applies. A timed race has no last lap yet and is allowed one lap per second of
    // its limit: 128 * 600 ticks add 600 laps.
    struct Case { int laps, last_lap, time_limit, want; } cases[] = {
        {10, 10, 0, 4 + 5 * 14},
        {3, 3, 0, GATE_FREE_POSITIONS},           // short races still get a few spare
        {1000, 1000, 0, 4 + 5 * 1004},            // the command line's long race
        {1, RACE_NO_TICK, 128 * 600, 4 + 5 * (1 + 600 + 4)},   // ten minutes and a lap
        {0, 0, 0, GATE_FREE_POSITIONS},
        {2000000, 2000000, 0, GATE_POSITION_CAP},
    };
    for (const Case &c : cases) {
        race_clock.laps = c.laps;
        race_clock.last_lap = c.last_lap;
        race_clock.time_limit_ticks = c.time_limit;
        EXPECT_EQ(bike_gate_position_limit(), c.want) << c.laps;
    }
}

TEST_F(Gates, SettingGatesPassedTrimsTheListAndClearsTrouble)
{
    BikePtr bike = make_bike();
    ride(bike.get(), {10, 20, 30, 40, 50, 60});
    bike->trouble = 2;
    // Cutting to 4 keeps the times of positions 0 to 3 and drops the last two.
    bike_set_gates_passed(bike.get(), 4);
    EXPECT_EQ(bike_get_gates_passed(bike.get()), 4);
    EXPECT_EQ(bike->gate_times.count, 4);
    EXPECT_EQ(bike->trouble, 0);
    bike_set_gates_passed(bike.get(), 9);   // never lengthens
    EXPECT_EQ(bike->gate_times.count, 4);
    bike_set_gates_passed(bike.get(), -2);
    EXPECT_EQ(bike_get_gates_passed(bike.get()), 0);
    EXPECT_EQ(bike->gate_times.count, 0);
}

TEST_F(Gates, SegmentsCountTimedEntriesOfTheUnrolledList)
{
    // The segment is the number of timed entries before the position, the position's own entry
    // left out. Position 3 has 0, 1 and the untimed 100002 before it, giving 2. Position 11 has
    // all of FIRST, one NORMAL and two more timed entries: 3 + 4 + 2 = 9.
    struct Case { int position, segment; } cases[] = {
        {-4, 0}, {0, 0}, {1, 1}, {3, 2}, {4, 3}, {5, 4}, {6, 5}, {8, 6},
        {9, 3 + 4}, {11, 3 + 4 + 2}, {14, 3 + 8},
    };
    for (const Case &c : cases)
        EXPECT_EQ(race_segment_index(c.position), c.segment) << c.position;
}

TEST_F(Gates, RidersFinishAtTheirFirstLapLineAfterTheLeader)
{
    BikePtr leader = make_bike();
    BikePtr other = make_bike();
    bike_slots[0] = leader.get();
    bike_slots[5] = other.get();
    // The first number is the bike's slot and the second its crossings, so these rows must agree
    // with the slots filled above.
    standings[0] = {0, 14, 0};
    standings[1] = {5, 9, 0};
    standings_count = 2;

    // final position of three laps: 4 + 2 * 5 - 1 = 13
    std::vector<int> leader_ticks;
    for (int p = 0; p < 14; p++)
        leader_ticks.push_back(1000 + 100 * p);   // position 13 at 2300
    ride(leader.get(), leader_ticks);
    EXPECT_EQ(bike_check_finished(leader.get()), 1);
    EXPECT_EQ(leader->finished, 1);

    struct Case { int passed; int lap_line_tick; int finished; } cases[] = {
        {9, 2400, 1},    // crossed position 8 after the leader's finish
        {9, 2300, 1},    // at the same tick
        {9, 2200, 0},    // before it
        {8, 2400, 0},    // its last lap line is position 3, crossed long before
        {2, 2400, 0},    // no lap yet: position 0
    };
    for (const Case &c : cases) {
        other->finished = 0;
        // ride only overwrites or lengthens the list. Without this reset the case with 8 crossings
        // would still hold the tick of position 8 from the case before it.
        other->gate_times.count = 0;
        std::vector<int> ticks(c.passed, 1500);
        if (c.passed >= 9)
            ticks[8] = c.lap_line_tick;
        ride(other.get(), ticks);
        EXPECT_EQ(bike_check_finished(other.get()), c.finished) << c.passed << " " << c.lap_line_tick;
        EXPECT_EQ(other->finished, c.finished);
    }
    // The last case left this bike with two crossings, which alone does not finish it. The flag
    // set by hand is enough: once finished, a rider stays finished.
    other->finished = 1;
    EXPECT_EQ(bike_check_finished(other.get()), 1);
}

TEST_F(Gates, NobodyFinishesBeforeTheLeader)
{
    BikePtr leader = make_bike();
    bike_slots[0] = leader.get();
    standings[0] = {0, 13, 0};
    standings_count = 1;
    std::vector<int> ticks(13, 500);
    ride(leader.get(), ticks);     // one short of the final position 13
    EXPECT_EQ(bike_check_finished(leader.get()), 0);
    // Now the count covers position 13, but its time is still unrecorded, and a finish needs both.
    leader->gates_passed = 14;
    bike_set_gate_time(leader.get(), 13, -1);   // the finish crossing has no time
    EXPECT_EQ(bike_check_finished(leader.get()), 0);
    // Emptied before the valid tick 600 is written, so the check shows that a recorded finish
    // crossing does not count while the standings are empty.
    standings_count = 0;                          // no standings yet
    bike_set_gate_time(leader.get(), 13, 600);
    EXPECT_EQ(bike_check_finished(leader.get()), 0);
}

TEST_F(Gates, TimedRaceFinishesAtTheLastLapItSets)
{
    BikePtr leader = make_bike();
    bike_slots[3] = leader.get();
    standings[0] = {3, 9, 0};
    standings_count = 1;
    race_clock.laps = 1;
    race_clock.time_limit_ticks = 128 * 60;
    race_clock.last_lap = RACE_NO_TICK;    // time has not run out: nobody finishes
    std::vector<int> ticks(9, 100);
    ride(leader.get(), ticks);
    EXPECT_EQ(bike_check_finished(leader.get()), 0);
    // The nine crossings already made include position 4 + 5 - 1 = 8, so the leader finishes at
    // once, with no further crossing.
    race_clock.last_lap = 2;               // set when the time ran out: final position 8
    EXPECT_EQ(bike_check_finished(leader.get()), 1);
}
