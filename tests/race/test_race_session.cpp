// Sessions on the generated starter track: lineups, the grid, the roster
// shuffle, bounded grid lifts, a failed track load, recording and replaying
// a race, the time-trial cycle of laps, lap file and ghost, and the
// roster's looks in the generated data.

#include <gtest/gtest.h>
#include <math.h>
#include <stdlib.h>
#include <string.h>

#include <algorithm>
#include <array>
#include <filesystem>
#include <string>
#include <vector>

#include "bike/bike_controls.h"
#include "bike/bike_gates.h"
#include "bike/bike_state.h"
#include "race/demo.h"
#include "race/online_values.h"
#include "race/race.h"
#include "race/race_hooks.h"
#include "race/results.h"
#include "race/session.h"
#include "resources/image.h"
#include "terrain/ground.h"
#include "terrain/terrain.h"
#include "terrain/track.h"
#include "terrain/track_objects.h"
#include "tests/bike/body_states.h"
#include "tests/race/race_fixture.h"
#include "tests/race/session_fixture.h"
#include "tests/support/test_files.h"
#include "tools/race/script_driver.h"

namespace {

struct SessionFixture : SessionTest {
    int start(int record = 0, int play = 0, int laps = 2)
    {
        return session_start(lineup, play, record, 0, laps, 1, 0);
    }
};

void frame_position(int slot, float out[3])
{
    const dReal *p = dBodyGetPosition(bike_slots[slot]->frame_body);
    out[0] = (float)p[0], out[1] = (float)p[1], out[2] = (float)p[2];
}

int always_touching(Bike *)
{
    return 1;
}

}  // namespace

TEST_F(SessionFixture, LineupRules)
{
    viewed_slot = 7;
    ASSERT_TRUE(start());   // all empty: a robot in slot 0, viewed as the leader
    EXPECT_EQ(rider_kinds[0], RIDER_ROBOT);
    EXPECT_EQ(bike_slots[1], nullptr);
    EXPECT_EQ(viewed_slot, 0);

    memset(lineup, 0, sizeof lineup);
    lineup[2] = lineup[5] = LINEUP_HUMAN;
    lineup[3] = LINEUP_ROBOT_125;
    lineup[4] = LINEUP_ROBOT_NUMBER + 42;
    ASSERT_TRUE(start());
    EXPECT_EQ(viewed_slot, 2);
    EXPECT_EQ(rider_kinds[2], RIDER_LOCAL);
    EXPECT_EQ(bike_slots[5], nullptr);
    EXPECT_EQ(rider_kinds[5], RIDER_REMOTE);
    ASSERT_NE(bike_slots[3], nullptr);
    EXPECT_NE(strstr(bike_get_name(bike_slots[3]), "125"), nullptr);
    ASSERT_NE(bike_slots[4], nullptr);
    EXPECT_STREQ(bike_get_plate_text(bike_slots[4]), "42");
    EXPECT_EQ(race_clock.last_lap, 2);
    EXPECT_EQ(race_clock.halfway_lap, 1);
}

TEST_F(SessionFixture, GridRowsStandTenFeetApartBehindTheGates)
{
    for (int s = 0; s < 2 * MAX_RIDERS / 4; s++)
        lineup[s] = LINEUP_ROBOT_NUMBER + 20;   // the same bike in every slot
    ASSERT_TRUE(start());
    ASSERT_GT(start_gate_count, 0);
    int g = start_gate_count;
    ASSERT_LT(g, 20);
    float a = start_gates.angle[0];
    float p0[3], p1[3];
    frame_position(0, p0);
    frame_position(g, p1);
    EXPECT_NEAR(p1[0] - p0[0], sinf(a) * 10, 0.01);
    EXPECT_NEAR(p1[2] - p0[2], cosf(a) * 10, 0.01);
    for (int s = 0; s < 2 * g; s++) {
        float p[3];
        frame_position(s, p);
        EXPECT_GE(p[1], ground_height(terrain, p[0], p[2])) << s;
    }
}

TEST_F(SessionFixture, TheSameTickGivesTheSameFieldAndDrop)
{
    int orders[2][ROBOT_ROSTER_SIZE], drops[2];
    for (int run = 0; run < 2; run++) {
        race_clock.tick = 777;
        lineup[0] = LINEUP_ROBOT;
        ASSERT_TRUE(start());
        memcpy(orders[run], robot_order, sizeof robot_order);
        drops[run] = race_clock.gate_drop_tick;
    }
    EXPECT_EQ(memcmp(orders[0], orders[1], sizeof orders[0]), 0);
    EXPECT_EQ(drops[0], drops[1]);
    EXPECT_GE(drops[0], 13 * 128);
    EXPECT_LT(drops[0], 15 * 128);
    // one cycle through all 80 rows: no row stays in place
    session_shuffle_robots(777);
    int at = 0, length = 0;
    do {
        at = robot_order[at];
        length++;
    } while (at != 0 && length <= ROBOT_ROSTER_SIZE);
    EXPECT_EQ(length, ROBOT_ROSTER_SIZE);
}

TEST_F(SessionFixture, GridLiftsAreBounded)
{
    lineup[0] = LINEUP_ROBOT;
    ASSERT_TRUE(start());
    session_set_ground_test(always_touching);
    session_place_bike(bike_slots[0], 300, 300, 0);
    float p[3];
    frame_position(0, p);
    float ground = ground_height(terrain, 300, 300);
    EXPECT_GT(p[1], ground + SESSION_MAX_LIFTS * 0.25f - 5);
    EXPECT_LT(p[1], ground + SESSION_MAX_LIFTS * 0.25f + 10);
}

TEST_F(SessionFixture, AFailedTrackLoadSavesNothing)
{
    race_player.menu_track = "nosuchtrack";
    EXPECT_EQ(session_start(nullptr, 0, 1, 0, 0, 1, 0), 0);
    EXPECT_EQ(track_name, nullptr);
    EXPECT_EQ(demo_write_stream, nullptr);
    make_parents(race_test_home());
    for (auto &entry : std::filesystem::recursive_directory_iterator(race_test_home()))
        EXPECT_EQ(entry.path().filename().string().find("lastlap"), std::string::npos) << entry.path();
    // an online start takes the server's track, whatever the menus say
    lineup[0] = LINEUP_HUMAN;
    server_track_name = "rabbithill";
    EXPECT_NE(session_start(lineup, 0, 0, 0, 1, 1, 1), 0);
    EXPECT_STREQ(track_name, "rabbithill");
    EXPECT_TRUE(terrain->locked);
    terrain->locked = 0;
    server_track_name = nullptr;
}

TEST_F(SessionFixture, RecordThenReplay)
{
    for (int s = 0; s < 3; s++)
        lineup[s] = LINEUP_ROBOT;
    ASSERT_TRUE(start(1));
    ASSERT_NE(demo_write_stream, nullptr);
    race_clock.gate_drop_tick = 8;
    script_begin(SCRIPT_RAIL);
    const int steps = 300;
    std::vector<std::array<float, 9>> poses;
    auto remember = [&] {
        std::array<float, 9> p;
        for (int s = 0; s < 3; s++)
            frame_position(s, &p[3 * s]);
        poses.push_back(p);
    };
    remember();
    for (int i = 0; i < steps; i++) {
        script_drive();
        race_step();
        remember();
    }
    demo_close_streams();
    std::string path = race_test_home() + "demos/default.zvdemo";
    Stream *in = vfs_open(path.c_str(), "rb");
    ASSERT_NE(in, nullptr);
    static DemoHeader header;
    ASSERT_TRUE(demo_read_header(in, &header, nullptr));
    vfs_close(in);
    EXPECT_EQ(header.riders, 3);
    EXPECT_EQ(read_file(path).size(), (size_t)header.size + (size_t)(steps + 1) * 3 * PACKED_STATE_SIZE);

    memset(lineup, 0, sizeof lineup);
    demo_play_file = util_intern(path.c_str());
    ASSERT_TRUE(start(0, 1));
    ASSERT_EQ(demo_rider_count, 3);
    for (int i = 0; i <= steps; i++) {
        for (int s = 0; s < 3; s++) {
            ASSERT_EQ(rider_kinds[s], RIDER_REMOTE);
            float p[3];
            frame_position(s, p);
            for (int k = 0; k < 3; k++)
                ASSERT_NEAR(p[k], poses[i][3 * s + k], 0.02) << "frame " << i << " slot " << s;
        }
        race_step();
    }
}

namespace {

// Every body's pose and velocities, the gates and the engine of one replayed
// rider after a step.
struct ReplayedRider : BodyStates {
    int gates;
    float engine_speed;
};

ReplayedRider read_rider(const Bike *bike)
{
    ReplayedRider r;
    static_cast<BodyStates &>(r) = body_states_of(bike);
    r.gates = bike_get_gates_passed(bike);
    r.engine_speed = bike->engine_speed;
    return r;
}

}  // namespace

// A replay, where no body is enabled, skips the world step and reads states
// with the kept turns; it must show what a replay that steps the world and
// reads every state afresh shows: poses, linear velocities, gates and engines
// bit for bit, and angular velocities bit for bit against the stepped replay
// with the same reader, and within the plain matrix measure's float rounding
// (its arc cosine near 1: up to about 0.22 rad/s at the smallest turns)
// against the plain reader.
TEST_F(SessionFixture, AReplayWithoutTheWorldStepShowsWhatAReplayWithItShows)
{
    const int riders = 6, steps = 1000;
    for (int s = 0; s < riders; s++)
        lineup[s] = LINEUP_ROBOT;
    ASSERT_TRUE(start(1));
    race_clock.gate_drop_tick = 8;
    for (int i = 0; i < steps; i++)
        race_step();
    demo_close_streams();
    std::string path = race_test_home() + "demos/default.zvdemo";

    struct Way {
        int plain, always_step;
    } ways[] = {{1, 1}, {0, 1}, {0, 0}};   // the old replay, the kept reader, the new replay
    std::vector<ReplayedRider> seen[3];
    memset(lineup, 0, sizeof lineup);
    for (int way = 0; way < 3; way++) {
        demo_play_file = util_intern(path.c_str());
        ASSERT_TRUE(start(0, 1));
        ASSERT_EQ(demo_rider_count, riders);
        bike_state_plain_read = ways[way].plain;
        race_world_step_always = ways[way].always_step;
        for (int i = 0; i < steps; i++) {
            race_step();
            for (int s = 0; s < riders; s++)
                seen[way].push_back(read_rider(bike_slots[s]));
        }
        bike_state_plain_read = 0;
        race_world_step_always = 0;
        demo_close_streams();
    }
    double fastest_turn = 0;
    int moved = 0;
    for (size_t n = 0; n < seen[0].size(); n++) {
        const ReplayedRider &old_way = seen[0][n], &kept = seen[1][n], &now = seen[2][n];
        SCOPED_TRACE(testing::Message() << "step " << n / riders << " rider " << n % riders);
        ASSERT_EQ(memcmp(&kept, &now, sizeof now), 0);
        ASSERT_EQ(memcmp(old_way.p, now.p, sizeof now.p), 0);
        ASSERT_EQ(memcmp(old_way.q, now.q, sizeof now.q), 0);
        ASSERT_EQ(memcmp(old_way.v, now.v, sizeof now.v), 0);
        ASSERT_EQ(old_way.gates, now.gates);
        ASSERT_EQ(old_way.engine_speed, now.engine_speed);
        for (int i = 0; i < BIKE_BODIES; i++)
            for (int k = 0; k < 3; k++) {
                ASSERT_NEAR(old_way.w[i][k], now.w[i][k], 0.25) << "body " << i;
                fastest_turn = fmax(fastest_turn, fabs(now.w[i][k]));
            }
        moved += now.v[0][0] != 0 || now.v[0][2] != 0;
    }
    EXPECT_GT(moved, riders * steps / 2);   // the riders did ride
    EXPECT_GT(fastest_turn, 5);             // and their wheels turned
}

TEST_F(SessionFixture, TimeTrialGhostComesFromWholeLapsOnlyFasterOnes)
{
    ASSERT_TRUE(session_start(nullptr, 0, 0, 0, 1000, 1, 0));   // as the Time Trial screen starts it
    ASSERT_TRUE(time_trial);
    EXPECT_EQ(bike_slots[1], nullptr);
    int f = first_lap_gate_count;
    ASSERT_GT(f, 1);
    EXPECT_EQ(bike_get_gates_passed(bike_slots[0]), f - 2);
    std::string ghost = race_test_home() + "rabbithill/fastlap.zvdemo";
    // an old lap file of another track must never become the ghost
    write_file(race_test_home() + "rabbithill/lastlap.zvdemo", std::string("ZV05 1 0 0 0\nelsewhere\ntc125||||\n1\n"));
    script_begin(SCRIPT_RAIL);
    Bike *player = bike_slots[0];
    int line_tick = bike_get_gate_time(player, f - 1);
    auto ride_lap = [&](float speed) {
        script_set_speed(0, speed);
        for (int i = 0; i < 128 * 60; i++) {
            script_drive();
            race_step();
            int t = bike_get_gate_time(player, f - 1);
            if (t != line_tick && t >= 0) {
                line_tick = t;
                return true;
            }
        }
        return false;
    };
    ASSERT_TRUE(ride_lap(150));   // to the start line: no lap yet
    EXPECT_EQ(last_lap_ticks, 0);
    EXPECT_FALSE(std::filesystem::exists(ghost));
    EXPECT_EQ(bike_slots[1], nullptr);
    EXPECT_NE(demo_write_stream, nullptr);

    ASSERT_TRUE(ride_lap(150));   // the first whole lap becomes the ghost
    int first_lap = last_lap_ticks;
    EXPECT_GT(first_lap, 0);
    EXPECT_EQ(best_lap_ticks, first_lap);
    ASSERT_TRUE(std::filesystem::exists(ghost));
    ASSERT_NE(bike_slots[1], nullptr);
    EXPECT_EQ(rider_kinds[1], RIDER_REMOTE);
    Bytes first_ghost = read_file(ghost);

    ASSERT_TRUE(ride_lap(110));   // slower: the ghost stays
    EXPECT_GT(last_lap_ticks, first_lap);
    EXPECT_EQ(best_lap_ticks, first_lap);
    EXPECT_EQ(read_file(ghost), first_ghost);

    ASSERT_TRUE(ride_lap(200));   // faster: a new ghost
    EXPECT_LT(last_lap_ticks, first_lap);
    EXPECT_EQ(best_lap_ticks, last_lap_ticks);
    EXPECT_NE(read_file(ghost), first_ghost);
}

TEST_F(SessionFixture, StartingGatesFallAfterTheDropAndPauseWhileTouched)
{
    lineup[0] = LINEUP_ROBOT;
    ASSERT_TRUE(start());
    ASSERT_GT(start_gate_count, 1);
    Statue *touched = track_statue(start_gates.statue[0]);
    ASSERT_NE(touched, nullptr);
    race_clock.gate_drop_tick = race_clock.tick;   // the gates fall from the next step
    race_step();
    EXPECT_FLOAT_EQ(start_gates.state[0], 1.0f);
    touched->hit_tick = race_clock.tick;   // a bike leans on gate 0 during this step
    race_step();
    EXPECT_FLOAT_EQ(start_gates.state[0], 1.0f);
    EXPECT_FLOAT_EQ(start_gates.state[1], 1.0f - 8.0f / 128);
    for (int i = 0; i < 20; i++)
        race_step();
    float flat[9];
    for (int g = 0; g < start_gate_count; g++) {
        EXPECT_EQ(start_gates.state[g], 0.0f) << g;
        Statue *statue = track_statue(start_gates.statue[g]);
        ground_frame(flat, statue->x, statue->z, statue->angle);
        for (int i = 0; i < 9; i++)
            EXPECT_NEAR(statue->rotation[i], flat[i], 1e-6) << g << " " << i;
    }
}

// The runner's steering script drives the player's bike and leaves a robot
// to its own driver: a race of the runner is the race the game runs.
TEST_F(SessionFixture, TheSteeringScriptDrivesPlayersNotRobots)
{
    lineup[0] = LINEUP_ROBOT;
    lineup[1] = LINEUP_HUMAN;
    ASSERT_TRUE(start());
    ASSERT_EQ(rider_kinds[0], RIDER_ROBOT);
    ASSERT_EQ(rider_kinds[1], RIDER_LOCAL);
    script_begin(SCRIPT_STEER);
    race_clock.tick = race_clock.gate_drop_tick + 1;   // racing: the script opens the throttle
    for (int s = 0; s < 2; s++) {
        bike_slots[s]->throttle = bike_slots[s]->clutch = 0.25f;
        bike_slots[s]->rear_brake = 0.25f;
    }
    script_drive();
    EXPECT_EQ(bike_slots[0]->throttle, 0.25f);
    EXPECT_EQ(bike_slots[0]->clutch, 0.25f);
    EXPECT_EQ(bike_slots[0]->rear_brake, 0.25f);
    EXPECT_EQ(bike_slots[1]->throttle, 0.7f);
    EXPECT_EQ(bike_slots[1]->clutch, 1.0f);
    EXPECT_EQ(bike_slots[1]->rear_brake, 0.0f);
}

// Every look a robot of the roster names is installed, so none falls back to
// the default; and the looks of one kind are different pictures.
TEST(RobotRoster, EveryAppearanceIsAnInstalledLook)
{
    std::vector<std::vector<unsigned char>> seen[LOOKS];
    std::vector<std::string> names[LOOKS];
    for (const RobotRosterEntry &row : robot_roster) {
        const BikeInfo *info = bike_info_find(demo_model_alias(row.model));
        ASSERT_NE(info, nullptr) << row.number;
        const struct { int look; const char *name, *fallback; } looks[] = {
            {LOOK_BODY, row.body_texture, info->body_texture_file},
            {LOOK_HEAD, row.head_texture, info->head_texture_file},
            {LOOK_BIKE, row.bike_texture, info->bike_texture_file},
            {LOOK_WHEELS, row.wheels_texture, info->wheels_texture_file},
        };
        for (const auto &l : looks) {
            const char *name = l.name ? l.name : l.fallback;
            EXPECT_TRUE(bike_texture_name_allowed(info, l.look, name)) << row.number << " " << name;
            if (std::find(names[l.look].begin(), names[l.look].end(), name) != names[l.look].end())
                continue;
            MipImage *pixels = nullptr;
            int width = 0, height = 0, channels = 0;
            ASSERT_TRUE(image_read_png(name, &pixels, &width, &height, &channels)) << name;
            std::vector<unsigned char> image(pixels, pixels + width * height * channels);
            free(pixels);
            // a look that is another's copy would not tell two riders apart
            for (size_t i = 0; i < seen[l.look].size(); i++)
                EXPECT_NE(image, seen[l.look][i]) << name << " and " << names[l.look][i];
            seen[l.look].push_back(image);
            names[l.look].push_back(name);
        }
    }
}
