// test_net_race.cpp — a headless client races on the generated starter track
// against the loopback test server, through the real session start, race
// step and state rings.

#include <gtest/gtest.h>

#include <math.h>
#include <string.h>

#include "bike/bike_state.h"
#include "net/net_client.h"
#include "race/online_values.h"
#include "race/race.h"
#include "race/race_hooks.h"
#include "race/session.h"
#include "race/state_ring.h"
#include "resources/switches.h"
#include "terrain/terrain.h"
#include "terrain/track.h"
#include "tests/race/race_fixture.h"
#include "tools/testserver/testserver.h"

TEST(NetRace, HeadlessClientRacesRemoteRidersOnTheStarterTrack)
{
    race_reset_state();
    // The server's copy of the track: its digest is the one the loader computes.
    race_player.menu_track = "rabbithill";
    int lineup[MAX_RIDERS] = {LINEUP_HUMAN};
    ASSERT_TRUE(session_start(lineup, 0, 0, 0, 1, 1, 0));
    TsConfig config;
    memset(&config, 0, sizeof config);
    config.track = "rabbithill";
    memcpy(config.digest, track_digest, 20);
    config.riders = 3;
    config.laps = 2;
    config.gate_drop = 1800;
    TestServer *server = ts_create(&config);
    ASSERT_NE(server, nullptr);

    net_set_hooks(nullptr);   // the real session start and installed-track test
    char text[64];
    snprintf(text, sizeof text, "127.0.0.1:%d", ts_port(server));
    net_set_server(text);
    game_clock = 50;
    int race_steps = 0;
    for (int i = 0; i < 128 * 6; i++) {
        game_clock += 1.0 / 128;
        net_step();
        if (net_socket >= 0 && server_tick_estimate > 0) {
            race_step();
            race_steps++;
        }
        ts_pump(server, game_clock);
    }
    EXPECT_EQ(net_state, NET_RACING);
    EXPECT_GT(race_steps, 128 * 4);
    EXPECT_EQ(race_clock.laps, 2);
    EXPECT_EQ(race_clock.gate_drop_tick, 1800);
    ASSERT_LT(client_slot, MAX_RIDERS);
    ASSERT_NE(bike_slots[client_slot], nullptr);
    EXPECT_EQ(rider_kinds[client_slot], RIDER_LOCAL);
    // The race clock follows the server's within a round trip.
    EXPECT_LT(abs((int)server_tick - race_clock.tick), 16);
    EXPECT_GT(ts_client(server, 0)->states, 100);

    for (int s = 1; s <= 3; s++) {
        SCOPED_TRACE(s);
        ASSERT_NE(bike_slots[s], nullptr);
        EXPECT_EQ(rider_kinds[s], RIDER_REMOTE);
        EXPECT_GT(last_state_tick[s], TS_FIRST_TICK + 128 * 4);
        EXPECT_EQ(state_ring.ticks[s][state_ring.head[s]], last_state_tick[s]);
        // Placed where the scripted state says, on its circle round the middle.
        const dReal *p = dBodyGetPosition(bike_slots[s]->frame_body);
        double r = hypot(p[0] - terrain->world_size / 2, p[2] - terrain->world_size / 2);
        EXPECT_NEAR(r, terrain->world_size * 0.1, terrain->world_size * 0.02);
    }
    net_disconnect();
    ts_pump(server, game_clock);
    EXPECT_EQ(ts_client(server, 0), nullptr);
    ts_destroy(server);
    session_free_riders();
    race_reset_state();
}
