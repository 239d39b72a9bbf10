// A race starts for everyone and a demo ends where its file ends: a gate
// held up by a bike lies down when the gate animation ends, the player
// holding the throttle against the gate from the start gets away, and a
// played demo stops its riders at its last whole frame without reading on.

#include <gtest/gtest.h>
#include <math.h>
#include <string.h>

#include <string>

#include "bike/bike_controls.h"
#include "bike/bike_state.h"
#include "race/demo.h"
#include "race/race.h"
#include "race/race_hooks.h"
#include "race/session.h"
#include "resources/util.h"
#include "terrain/ground.h"
#include "terrain/track.h"
#include "terrain/track_objects.h"
#include "tests/race/race_fixture.h"
#include "tests/race/session_fixture.h"
#include "tests/support/test_files.h"
#include "tools/race/script_driver.h"

namespace {

struct StartEnd : SessionTest {};

void expect_flat(int g)
{
    Statue *statue = track_statue(start_gates.statue[g]);
    float flat[9];
    ground_frame(flat, statue->x, statue->z, statue->angle);
    for (int i = 0; i < 9; i++)
        EXPECT_NEAR(statue->rotation[i], flat[i], 1e-6) << "gate " << g << " " << i;
}

// Ahead of the gate line along the bike's grid heading, ft (negative behind).
float past_gate(const Bike *bike, const float start[3], const float forward[3], int gate)
{
    const dReal *p = dBodyGetPosition(bike->frame_body);
    const float *g = start_gates.position[gate];
    float gate_ahead = (g[0] - start[0]) * forward[0] + (g[2] - start[2]) * forward[2];
    float bike_ahead = ((float)p[0] - start[0]) * forward[0] + ((float)p[2] - start[2]) * forward[2];
    return bike_ahead - gate_ahead;
}

}  // namespace

TEST_F(StartEnd, AGateTouchedThroughTheWholeFallLiesDownWhenTheAnimationEnds)
{
    lineup[0] = LINEUP_ROBOT;
    ASSERT_TRUE(session_start(lineup, 0, 0, 0, 2, 1, 0));
    ASSERT_GT(start_gate_count, 1);
    race_clock.gate_drop_tick = race_clock.tick;
    int window_end = race_clock.tick + 10 * 128;   // the last step that animates
    Statue *held = track_statue(start_gates.statue[0]);
    while (race_clock.tick <= window_end) {
        held->hit_tick = race_clock.tick;   // leaned on in every step
        race_step();
    }
    EXPECT_FLOAT_EQ(start_gates.state[0], 1.0f);
    held->hit_tick = race_clock.tick;   // still leaned on, but the animation is over
    race_step();
    for (int g = 0; g < start_gate_count; g++) {
        EXPECT_EQ(start_gates.state[g], 0.0f) << g;
        expect_flat(g);
    }
}

TEST_F(StartEnd, ThePlayerHoldingTheThrottleAgainstTheGateGetsAway)
{
    lineup[0] = LINEUP_HUMAN;
    ASSERT_TRUE(session_start(lineup, 0, 0, 0, 2, 1, 0));
    Bike *bike = bike_slots[0];
    ASSERT_EQ(rider_kinds[0], RIDER_LOCAL);
    const dReal *p = dBodyGetPosition(bike->frame_body), *r = dBodyGetRotation(bike->frame_body);
    float start[3] = {(float)p[0], (float)p[1], (float)p[2]};
    float forward[3] = {(float)-r[2], 0, (float)-r[10]};
    float len = sqrtf(forward[0] * forward[0] + forward[2] * forward[2]);
    forward[0] /= len, forward[2] /= len;
    int gate = -1;
    float nearest = 1e9f;
    for (int g = 0; g < start_gate_count; g++) {
        float dx = start_gates.position[g][0] - start[0], dz = start_gates.position[g][2] - start[2];
        if (dx * dx + dz * dz < nearest)
            nearest = dx * dx + dz * dz, gate = g;
    }
    ASSERT_GE(gate, 0);
    ASSERT_LT(past_gate(bike, start, forward, gate), 0.0f);
    float best = -1e9f;
    int until = race_clock.gate_drop_tick + 15 * 128;
    while (race_clock.tick < until) {
        bike_set_throttle(bike, 1);
        bike_set_clutch(bike, 1);
        bike_set_front_brake(bike, 0);
        bike_set_rear_brake(bike, 0);
        bike_set_steer(bike, 0);
        race_step();
        best = fmaxf(best, past_gate(bike, start, forward, gate));
    }
    EXPECT_GT(best, 5.0f) << "the bike stayed behind its gate";
}

// A recorded race played back, its file whole or cut inside the last frame.
TEST_F(StartEnd, APlayedDemoStopsItsRidersAtTheLastWholeFrame)
{
    for (int s = 0; s < 2; s++)
        lineup[s] = LINEUP_ROBOT;
    ASSERT_TRUE(session_start(lineup, 0, 1, 0, 2, 1, 0));
    race_clock.gate_drop_tick = 8;
    script_begin(SCRIPT_RAIL);
    const int steps = 200;
    for (int i = 0; i < steps; i++) {
        script_drive();
        race_step();
    }
    demo_close_streams();
    std::string path = race_test_home() + "demos/default.zvdemo";
    const std::string whole = read_text(path);
    const size_t frame = 2 * PACKED_STATE_SIZE;
    struct Case {
        const char *what;
        size_t cut;      // bytes taken off the end
        int frames;      // whole frames after frame 0
    } cases[] = {
        {"whole", 0, steps},
        {"cut inside its last frame", frame / 2 + 1, steps - 1},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        std::string file = race_test_home() + "demos/cut.zvdemo";
        write_file(file, whole.substr(0, whole.size() - c.cut));
        memset(lineup, 0, sizeof lineup);
        demo_play_file = util_intern(file.c_str());
        ASSERT_TRUE(session_start(lineup, 1, 0, 0, 2, 1, 0));
        int played = 0;
        while (!demo_play_ended && played < steps + 10) {
            race_step();
            played++;
        }
        EXPECT_EQ(played, c.frames + 1) << "the step after the last whole frame ends the playback";
        ASSERT_TRUE(demo_play_ended);
        int32_t at = demo_read_stream->position;
        float before[2][3];
        for (int s = 0; s < 2; s++)
            for (int k = 0; k < 3; k++)
                before[s][k] = (float)dBodyGetPosition(bike_slots[s]->frame_body)[k];
        for (int i = 0; i < 64; i++)
            race_step();
        EXPECT_EQ(demo_read_stream->position, at) << "read past the end";
        for (int s = 0; s < 2; s++) {
            const dReal *q = dBodyGetPosition(bike_slots[s]->frame_body);
            const dReal *v = dBodyGetLinearVel(bike_slots[s]->frame_body);
            for (int k = 0; k < 3; k++) {
                EXPECT_EQ((float)q[k], before[s][k]) << "slot " << s;
                EXPECT_EQ(v[k], 0.0) << "slot " << s;
            }
        }
        // A jump back (the replay controls seek and play a frame) plays on.
        ASSERT_TRUE(vfs_seek(demo_read_stream, demo_header_size + 10 * (int32_t)frame));
        demo_play_frame();
        EXPECT_FALSE(demo_play_ended);
        race_step();
        EXPECT_EQ(demo_read_stream->position, demo_header_size + 12 * (int32_t)frame);
        demo_close_streams();
        session_free_riders();
    }
}
