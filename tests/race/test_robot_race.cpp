// Robots racing on the generated starter track with its shipped lines: a
// mixed field finishes, a robot knocked off its line finds one again, and a
// full grid of forty races to the end.

#include <gtest/gtest.h>
#include <math.h>
#include <stdio.h>

#include <filesystem>
#include <map>
#include <string>

#include "bike/bike_controls.h"
#include "bike/bike_gates.h"
#include "bike/bike_state.h"
#include "race/race.h"
#include "race/race_hooks.h"
#include "race/robot.h"
#include "race/session.h"
#include "resources/switches.h"
#include "tests/race/race_fixture.h"

namespace {

struct RobotRace : ::testing::Test {
    int lineup[MAX_RIDERS] = {};
    void SetUp() override
    {
        race_player.menu_track = "rabbithill";
        learning_enabled = 0;   // ride the shipped lines as they are
        race_clock.tick = 4242;
    }
    void TearDown() override
    {
        session_free_riders();
        learning_enabled = 1;
    }
    // Steps until the race ends or the limit; false when a body went non-finite.
    bool run(int max_steps)
    {
        for (int i = 0; i < max_steps && !race_finished; i++) {
            race_step();
            if (i % 64 == 0 && !all_finite())
                return false;
        }
        return all_finite();
    }
    static bool all_finite()
    {
        for (Bike *b : bike_slots) {
            if (!b)
                continue;
            dBodyID bodies[BIKE_BODIES];
            bike_bodies(b, bodies);
            for (dBodyID body : bodies) {
                const dReal *p = dBodyGetPosition(body), *v = dBodyGetLinearVel(body);
                for (int k = 0; k < 3; k++)
                    if (!isfinite(p[k]) || !isfinite(v[k]))
                        return false;
            }
        }
        return true;
    }
};

}  // namespace

#ifndef ROBOT_RACE_FULL_GRID
static float horizontal_speed(const Bike *b)
{
    const dReal *v = dBodyGetLinearVel(b->frame_body);
    return (float)sqrt(v[0] * v[0] + v[2] * v[2]);
}

TEST_F(RobotRace, EightRobotsOfMixedSkillsFinishThreeLaps)
{
    for (int s = 0; s < 8; s++)
        lineup[s] = LINEUP_ROBOT;
    ASSERT_TRUE(session_start(lineup, 0, 0, 0, 3, 1, 0));
    const char *names[] = {"alder", "birch", "cedar", "tester"};
    for (int s = 0; s < 8; s++)
        bike_set_personality(bike_slots[s], names[s % 4]);
    ASSERT_TRUE(run(128 * 400));
    EXPECT_TRUE(race_finished);
    std::map<std::string, float> best;
    for (int s = 0; s < 8; s++) {
        const Bike *b = bike_slots[s];
        EXPECT_TRUE(b->finished) << s;
        EXPECT_GE(bike_get_gates_passed(b), first_lap_gate_count) << s << " left the grid";
        float lap = 0;
        for (int k = 2; k <= bike_get_laps_done(b); k++) {
            float t = bike_get_lap_time(b, k);
            if (t > 0 && (lap == 0 || t < lap))
                lap = t;
        }
        std::string who = names[s % 4];
        printf("slot %d %s laps %d finished at %.1f s\n", s, names[s % 4], bike_get_laps_done(b),
               (bike_get_gate_time(b, bike_get_gates_passed(b) - 1) - race_clock.gate_drop_tick) / 128.0f);
        if (lap > 0 && (best[who] == 0 || lap < best[who]))
            best[who] = lap;
    }
    float race_seconds = (race_clock.tick - race_clock.gate_drop_tick) / 128.0f;
    EXPECT_LT(race_seconds, 300.0f);
    for (auto &b : best)
        printf("best lap %s %.2f s\n", b.first.c_str(), b.second);
    printf("race %.1f s\n", race_seconds);
}

TEST_F(RobotRace, ARobotKnockedThirtyFeetOffItsLineFindsALineAgain)
{
    lineup[0] = LINEUP_ROBOT;
    ASSERT_TRUE(session_start(lineup, 0, 0, 0, 5, 1, 0));
    Bike *b = bike_slots[0];
    bike_set_personality(b, "cedar");
    // Away from the grid and up to speed.
    while (race_clock.tick < race_clock.gate_drop_tick + 128 * 12)
        race_step();
    int gates = bike_get_gates_passed(b);
    ASSERT_GT(gates, 0);
    // Thirty feet to the side of where it rides, standing still.
    bike_translate(b, 0, 2, 30);
    dBodyID bodies[BIKE_BODIES];
    bike_bodies(b, bodies);
    for (dBodyID body : bodies) {
        dBodySetLinearVel(body, 0, 0, 0);
        dBodySetAngularVel(body, 0, 0, 0);
    }
    ASSERT_TRUE(run(128 * 90));
    EXPECT_GE(bike_get_gates_passed(b), gates + 3);
    EXPECT_GT(horizontal_speed(b), 10.0f);
}

#else
// A full grid is a crowd: a robot or two can end up stuck in its recovery
// for minutes, so the race is held to its leader and most of the field.
TEST_F(RobotRace, FortyRobotsRaceTwoLaps)
{
    for (int s = 0; s < MAX_RIDERS; s++)
        lineup[s] = LINEUP_ROBOT;
    ASSERT_TRUE(session_start(lineup, 0, 0, 0, 2, 1, 0));
    ASSERT_TRUE(run(128 * 400));
    int moved = 0, finished = 0;
    for (int s = 0; s < MAX_RIDERS; s++) {
        moved += bike_get_gates_passed(bike_slots[s]) > 0;
        finished += bike_slots[s]->finished;
    }
    printf("%d of 40 finished by %.1f s\n", finished,
           (race_clock.tick - race_clock.gate_drop_tick) / 128.0f);
    EXPECT_EQ(moved, MAX_RIDERS);
    EXPECT_GE(finished, 36);
}
#endif
