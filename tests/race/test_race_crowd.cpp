// A full grid of forty robots on the starter track ends its race: on start
// ticks whose crowds used to leave two robots locked together at full
// throttle, the pair separates and every rider finishes.

#include <gtest/gtest.h>
#include <stdio.h>

#include "bike/bike_gates.h"
#include "race/race.h"
#include "race/race_hooks.h"
#include "race/session.h"
#include "resources/switches.h"
#include "tests/race/race_fixture.h"

namespace {

struct CrowdRace : ::testing::TestWithParam<int> {
    void SetUp() override
    {
        race_player.menu_track = "rabbithill";
        learning_enabled = 0;   // ride the shipped lines as they are
        race_clock.tick = GetParam();
    }
    void TearDown() override
    {
        session_free_riders();
        learning_enabled = 1;
    }
};

}  // namespace

TEST_P(CrowdRace, FortyRobotsAllFinishTwoLaps)
{
    int lineup[MAX_RIDERS];
    for (int &kind : lineup)
        kind = LINEUP_ROBOT;
    ASSERT_TRUE(session_start(lineup, 0, 0, 0, 2, 1, 0));
    // Two laps of a 40 s course; a wedged pair used to hold the race open
    // until any limit.
    const int limit = race_clock.gate_drop_tick + 128 * 400;
    while (!race_finished && race_clock.tick < limit)
        race_step();
    int finished = 0;
    for (int s = 0; s < MAX_RIDERS; s++) {
        const Bike *b = bike_slots[s];
        finished += b->finished;
        if (!b->finished) {
            const dReal *p = dBodyGetPosition(b->frame_body);
            printf("slot %d left at %d gates at (%.1f, %.1f, %.1f), trouble %d\n", s, bike_get_gates_passed(b),
                   p[0], p[1], p[2], b->trouble);
        }
    }
    EXPECT_TRUE(race_finished) << (race_clock.tick - race_clock.gate_drop_tick) / 128 << " s after the drop";
    EXPECT_EQ(finished, MAX_RIDERS);
}

INSTANTIATE_TEST_SUITE_P(StartTicks, CrowdRace, ::testing::Values(2, 3, 14));
