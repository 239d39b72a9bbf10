// The flaggers' pictures as the frame animates them: the start flagger's
// five pictures and walk after the drop, the finish flagger's lap boards,
// and the track-side flags at the next gate ahead of every fallen rider.

#include <gtest/gtest.h>
#include <math.h>

#include "bike/bike_controls.h"
#include "bike/race_values.h"
#include "graphics/render_world.h"
#include "race/race.h"
#include "terrain/ground.h"
#include "terrain/track.h"
#include "terrain/track_objects.h"
#include "tests/bike/bike_fixture.h"
#include "tests/bike/track_fixture.h"

namespace {

// Billboards of their own for the flaggers; the track's lists come back after.
class Flaggers : public ::testing::Test {
protected:
    GrowArray saved_boards = track_billboards, saved_flaggers = track_flaggers;
    StartFlagger saved_start = start_flagger;
    FinishFlagger saved_finish = finish_flagger;
    RaceClock saved_clock = race_clock;
    TestGround ground{256, 10, 0};

    void SetUp() override
    {
        grow_array_init(&track_billboards, sizeof(Billboard));
        grow_array_init(&track_flaggers, sizeof(Flagger));
        for (int i = 0; i < 6; i++) {
            Billboard b = {};
            b.height = 4;
            b.aspect = 1;
            grow_array_append(&track_billboards, &b);
        }
        start_flagger = StartFlagger{};
        start_flagger.billboard = -1;
        finish_flagger = FinishFlagger{};
        finish_flagger.billboard = -1;
        race_clock = RaceClock{};
        standings_count = 0;
    }
    void TearDown() override
    {
        grow_array_free(&track_billboards);
        grow_array_free(&track_flaggers);
        track_billboards = saved_boards;
        track_flaggers = saved_flaggers;
        start_flagger = saved_start;
        finish_flagger = saved_finish;
        race_clock = saved_clock;
        standings_count = 0;
        for (Bike *&b : bike_slots)
            b = nullptr;
    }
};

}  // namespace

// Dropped at tick 1000: s = 7 whole seconds; pictures 0..2 in the first second
// (to 0.1 s, to 0.4 s, to 1 s), 3 while walking for 2 s, 4 after.
TEST_F(Flaggers, StartFlaggerPicturesAndWalkAfterTheDrop)
{
    TestLaps laps{{1, 0}, {1, 0}};
    start_flagger.billboard = 2;
    for (int i = 0; i < 5; i++)
        start_flagger.textures[i] = (TextureId)(101 + i);
    const float a[3] = {10, 1, 20}, b[3] = {30, 3, 60};
    memcpy(start_flagger.walk_start, a, sizeof a);
    memcpy(start_flagger.walk_end, b, sizeof b);
    start_flagger.walk_time = 2;
    race_clock.flagger_start_tick = 1000;
    struct Case {
        int tick, picture;
        float walked;
    } cases[] = {
        {0, 0, 0},      {908, 0, 0},   {909, 1, 0},     {947, 1, 0},    {948, 2, 0},
        {1023, 2, 0},   {1024, 3, 0},  {1088, 3, 0.25f}, {1216, 3, 0.75f}, {1279, 3, 0.9961f},
        {1280, 4, 1},   {4000, 4, 1},
    };
    for (const Case &c : cases) {
        race_clock.tick = c.tick;
        render_animate_flaggers();
        const Billboard *bb = track_billboard(2);
        EXPECT_EQ(bb->texture, (TextureId)(101 + c.picture)) << "tick " << c.tick;
        float x = a[0] + c.walked * (b[0] - a[0]), z = a[2] + c.walked * (b[2] - a[2]);
        EXPECT_NEAR(bb->x, x, 1e-3) << "tick " << c.tick;
        EXPECT_NEAR(bb->z, z, 1e-3) << "tick " << c.tick;
        EXPECT_NEAR(bb->y, ground_height(terrain, x, z) + a[1] + c.walked * (b[1] - a[1]), 1e-3);
    }
}

// Three gates in the first lap, two a lap after: the leader's laps are
// (gates + 1 - 3) / 2 + 1 once past the first lap's gates.
TEST_F(Flaggers, FinishFlaggerShowsTheLeadersLap)
{
    TestLaps laps{{2, 1, 0}, {1, 0}};
    finish_flagger.billboard = 4;
    for (int i = 0; i < 4; i++)
        finish_flagger.textures[i] = (TextureId)(201 + i);
    race_clock.last_lap = 4;
    race_clock.halfway_lap = 2;
    standings_count = 1;
    enum { DEFAULT, HALFWAY, LAST_LAP, FINISHED };
    struct Case {
        int gates, picture;
    } cases[] = {{0, DEFAULT}, {1, DEFAULT}, {2, DEFAULT}, {3, DEFAULT}, {4, HALFWAY},
                 {5, HALFWAY}, {6, LAST_LAP}, {7, LAST_LAP}, {8, FINISHED}, {12, FINISHED}};
    for (const Case &c : cases) {
        standings[0] = {0, c.gates, 100};
        render_animate_flaggers();
        EXPECT_EQ(track_billboard(4)->texture, (TextureId)(201 + c.picture)) << c.gates << " gates";
    }
    // Half way after the first lap: the first lap ends with the third gate.
    race_clock.halfway_lap = 1;
    for (const Case &c : {Case{1, DEFAULT}, Case{2, HALFWAY}, Case{3, HALFWAY}, Case{4, DEFAULT}}) {
        standings[0] = {0, c.gates, 100};
        render_animate_flaggers();
        EXPECT_EQ(track_billboard(4)->texture, (TextureId)(201 + c.picture)) << c.gates << " gates";
    }
}

// Laps of gates {4, 1, 0} then {2, untimed 3, untimed 0}: a rider down at 1
// gate flags checkpoint 1, at 4 gates checkpoint 3, at 8 gates (3 + 5 mod 3
// = 5) checkpoint 0; a rider still up flags nothing.
TEST_F(Flaggers, TrackSideFlagsAtTheGateAheadOfEveryFallenRider)
{
    TestLaps laps{{4, 1, 0}, {2, TRACK_UNTIMED_GATE + 3, TRACK_UNTIMED_GATE}};
    struct Rider {
        int gates;
        bool down;
    } riders[] = {{1, true}, {4, true}, {8, true}, {0, false}};
    BikePtr bikes[4];
    standings_count = 4;
    for (int i = 0; i < 4; i++) {
        bikes[i] = make_bike();
        bikes[i]->trouble = riders[i].down;
        bike_slots[i] = bikes[i].get();
        standings[i] = {i, riders[i].gates, 100 - i};
    }
    struct Post {
        int checkpoints[4];
        bool flag;
    } posts[] = {{{1, -1, -1, -1}, true}, {{6, -1, 3, -1}, true}, {{-1, -1, -1, 0}, true},
                 {{4, 5, 2, -1}, false}};
    for (int i = 0; i < 4; i++) {
        Flagger f = {};
        f.billboard = i;
        f.idle_texture = (TextureId)(301 + i);
        f.flag_texture = (TextureId)(311 + i);
        memcpy(f.checkpoint, posts[i].checkpoints, sizeof f.checkpoint);
        grow_array_append(&track_flaggers, &f);
    }
    render_animate_flaggers();
    for (int i = 0; i < 4; i++)
        EXPECT_EQ(track_billboard(i)->texture, (TextureId)((posts[i].flag ? 311 : 301) + i)) << "post " << i;
    EXPECT_EQ(checkpoints[4].flagged, 0);
    // Once the riders are back up every post shows its idle picture again.
    for (auto &b : bikes)
        b->trouble = 0;
    render_animate_flaggers();
    for (int i = 0; i < 4; i++)
        EXPECT_EQ(track_billboard(i)->texture, (TextureId)(301 + i)) << "post " << i;
}
