// Session start on the generated starter track: where the first grid row
// stands, when the gates drop, and the half-way lap of a race by laps.

#include <gtest/gtest.h>
#include <math.h>
#include <string.h>

#include "bike/bike_controls.h"
#include "bike/bike_state.h"
#include "race/demo.h"
#include "race/race.h"
#include "race/race_hooks.h"
#include "race/session.h"
#include "resources/digest.h"
#include "terrain/track.h"
#include "tests/race/race_fixture.h"
#include "tests/race/session_fixture.h"

namespace {

struct SessionRules : SessionTest {
    int start(int laps = 2) { return session_start(lineup, 0, 0, 0, laps, 1, 0); }
};

}  // namespace

TEST_F(SessionRules, TheFirstRowStandsASixteenthOfARowBehindTheGates)
{
    lineup[0] = LINEUP_ROBOT_NUMBER + 20;
    ASSERT_TRUE(start());
    ASSERT_GT(start_gate_count, 0);
    const float *gate = start_gates.position[0];
    float a = start_gates.angle[0];
    // The same model placed by hand 0.625 ft behind gate 0.
    Bike *reference = bike_create_physics(bike_info_find(bike_get_name(bike_slots[0])), 39);
    session_place_bike(reference, gate[0] + sinf(a) * 0.625f, gate[2] + cosf(a) * 0.625f, a);
    const dReal *want = dBodyGetPosition(reference->frame_body);
    const dReal *got = dBodyGetPosition(bike_slots[0]->frame_body);
    EXPECT_NEAR(got[0], want[0], 0.001);
    EXPECT_NEAR(got[2], want[2], 0.001);
    bike_destroy(reference);
}

TEST_F(SessionRules, TheGatesDropThirteenToFifteenSecondsAfterTheStart)
{
    // The shuffle takes 79 numbers of the generator seeded with the tick;
    // the next one is u, and the drop is (13 + 2 u) s.
    lineup[0] = LINEUP_ROBOT;
    for (int seed : {0, 777, 4242, 100000}) {
        race_clock.tick = seed;
        ASSERT_TRUE(start());
        mt_seed((uint32_t)seed);
        for (int i = 0; i < 79; i++)
            mt_next();
        double u = (mt_next() & 0x7fffffffu) / 2147483648.0;
        EXPECT_NEAR(race_clock.gate_drop_tick, floor((13 + 2 * u) * 128), 1) << seed;
    }
}

TEST_F(SessionRules, ARaceByLapsSignalsHalfWayAtTheRoundedUpMiddleLap)
{
    struct Case {
        int laps, halfway;
    } cases[] = {{3, 2}, {4, 2}, {5, 3}, {1, 1}};
    lineup[0] = LINEUP_ROBOT;
    for (const Case &c : cases) {
        ASSERT_TRUE(start(c.laps));
        EXPECT_EQ(race_clock.halfway_lap, c.halfway) << c.laps;
        EXPECT_EQ(race_clock.last_lap, c.laps) << c.laps;
    }
}
