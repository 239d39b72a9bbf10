// net_fixture.cpp — the client-and-server test world.

#include "tests/net/net_fixture.h"

#include <string.h>

#include "bike/bike_state.h"
#include "race/race.h"
#include "resources/switches.h"
#include "resources/util.h"
#include "terrain/track.h"

const char *const NET_TEST_TRACK = "testtrack";
const uint8_t NET_TEST_DIGEST[20] = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10,
                                     11, 12, 13, 14, 15, 16, 17, 18, 19, 20};
NetHookLog net_hook_log;
uint8_t net_test_loaded_digest[20];
NetAppearance net_test_look;

static int test_track_installed(const char *name)
{
    return strcmp(name, NET_TEST_TRACK) == 0;
}

// Only "red" riding gear and "gold" helmets are installed.
static const char *test_appearance_path(int list, const char *, const char *name)
{
    if (list == NET_LIST_GEAR && strcmp(name, "red") == 0)
        return "@rider_body-red.png";
    if (list == NET_LIST_HELMET && strcmp(name, "gold") == 0)
        return "@rider_head-gold.png";
    return nullptr;
}

static void test_own_appearance(NetAppearance *out)
{
    *out = net_test_look;
}

// Clears each slot after destroying its bike, so calling it again on an empty lineup does nothing.
static void free_bikes(void)
{
    for (int s = 0; s < MAX_RIDERS; s++) {
        if (bike_slots[s])
            bike_destroy(bike_slots[s]);
        bike_slots[s] = nullptr;
    }
}

static void test_session_start(const int *kinds, const char *track, int time_limit, int laps,
                               int gate_drop)
{
    net_hook_log.session_starts++;
    snprintf(net_hook_log.started_track, sizeof net_hook_log.started_track, "%s", track);
    net_hook_log.started_laps = laps;
    net_hook_log.started_time_limit = time_limit;
    net_hook_log.started_gate_drop = gate_drop;
    // A restart runs this hook twice in one test; without this the new bikes would overwrite the
    // pointers to the old ones.
    free_bikes();
    memset(&race_clock, 0, sizeof race_clock);
    race_clock.laps = laps;
    race_clock.time_limit_ticks = time_limit;
    race_clock.gate_drop_tick = gate_drop;
    for (int s = 0; s < MAX_RIDERS; s++) {
        // Kind 1 becomes the local rider and kind 5 a remote one; a slot of another kind stays
        // without a bike.
        if (kinds[s] != 1 && kinds[s] != 5)
            continue;
        // An empty remote bike name falls back to "tc125", so the lookup gets a usable model.
        const char *model = kinds[s] == 5 && net_rider_bike[s][0] ? net_rider_bike[s] : "tc125";
        bike_slots[s] = bike_create_physics(bike_info_find(model), s);
        rider_kinds[s] = kinds[s] == 1 ? RIDER_LOCAL : RIDER_REMOTE;
    }
    memcpy(track_digest, net_test_loaded_digest, 20);
}

static int test_look_menu_shown(void)
{
    return net_hook_log.look_menu_shown;
}

void NetWorld::SetUp()
{
    NetHooks hooks;
    memset(&hooks, 0, sizeof hooks);
    hooks.track_installed = test_track_installed;
    hooks.appearance_path = test_appearance_path;
    hooks.own_appearance = test_own_appearance;
    hooks.session_start = test_session_start;
    hooks.look_menu_shown = test_look_menu_shown;
    net_set_hooks(&hooks);
    net_reset();
    net_set_password(nullptr);
    net_set_loss_draw(nullptr);
    fake_lag = 0;
    fake_loss = 0;
    net_receive_cap = NET_RECEIVE_PER_STEP;
    memset(&net_hook_log, 0, sizeof net_hook_log);
    memcpy(net_test_loaded_digest, NET_TEST_DIGEST, 20);
    net_test_look = NetAppearance{"tc125", "red", "default", "default", "gold", "7", "Tester"};
    memset(&race_clock, 0, sizeof race_clock);
    game_clock = 100;
    message_clear();
}

void NetWorld::TearDown()
{
    net_reset();
    fake_lag = 0;
    fake_loss = 0;
    ts_destroy(server);
    server = nullptr;
    free_bikes();
}

void NetWorld::start(std::function<void(TsConfig &)> tweak)
{
    TsConfig config;
    memset(&config, 0, sizeof config);
    config.track = NET_TEST_TRACK;
    memcpy(config.digest, NET_TEST_DIGEST, 20);
    config.riders = 3;
    config.laps = 3;
    config.gate_drop = 1700;
    if (tweak)
        tweak(config);
    server = ts_create(&config);
    ASSERT_NE(server, nullptr);
    // The port is known only once the server exists, so the client's address is built after
    // ts_create.
    knobs = ts_knobs(server);
    char text[64];
    snprintf(text, sizeof text, "127.0.0.1:%d", ts_port(server));
    net_set_server(text);
}

void NetWorld::step(int count)
{
    for (int i = 0; i < count; i++) {
        // 1/128 is exact in binary, so 128 steps add exactly one second.
        game_clock += 1.0 / 128;
        net_step();
        // The tick moves after net_step, so a step's own state is stored under the tick before the
        // increase.
        if (server_tick_estimate > 0 && net_socket >= 0)
            race_clock.tick++;
        ts_pump(server, game_clock);
    }
}

// Tests done() before the first step, so a condition that already holds returns at once without
// stepping.
bool NetWorld::run_until(std::function<bool()> done, int max_steps)
{
    for (int i = 0; i < max_steps; i++) {
        if (done())
            return true;
        step();
    }
    return done();
}

int NetWorld::shown_count(const std::string &text) const
{
    int count = 0;
    for (int i = 0; i < MESSAGE_LINES; i++)
        if (strstr(message_ring[i], text.c_str()))
            count++;
    return count;
}

bool NetWorld::shown(const std::string &text) const
{
    return shown_count(text) > 0;
}
