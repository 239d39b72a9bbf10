// bench_net.cpp — the network step of a full online race against the race
// step it runs beside.
//
// One client races on 127.0.0.1 against the loopback test server with 39
// scripted remote riders on the generated starter track, through the real
// session start; the states of the 39 arrive every fourth step (two STATES
// datagrams each time). Pairs to compare, in the same race:
//   NetStep39 vs RaceStep39: one net_step (receive, unpack and ring 39 states
//              every fourth step, send the own state) against one race step
//              (the own bike simulated, the 39 placed from their states);
//   NetStep39WarmUp: the same without a race slot (warm-up), where the states
//              are only ringed, not applied to the bikes: the client's own
//              cost without bike_unpack_state;
//   ReferenceWorldStep40: one world step of forty simulated bikes on flat
//              ground, the offline race's physics, for scale.
// Only the named call is timed (manual timing); the server's pump is not.
// The "allocations" counter is heap allocations per step during the race
// while a chat line is queued every 128 steps; "allocs_per_message" must stay
// at most 1: the queue node of each acknowledged message is the only one. The generated data is read from the program folder of this build.

#include <benchmark/benchmark.h>

#include <limits.h>
#include <stdlib.h>
#include <string.h>
#include <time.h>
#include <unistd.h>

#include <string>

#include <vector>

#include "bike/bike.h"
#include "bike/bike_state.h"
#include "bike/physics.h"
#include "net/net_client.h"
#include "race/race.h"
#include "race/race_hooks.h"
#include "race/session.h"
#include "resources/switches.h"
#include "terrain/terrain.h"
#include "terrain/track.h"
#include "tools/testserver/testserver.h"

#define BENCH_COUNT_ALLOCATIONS
#include "tools/bench/bench_support.h"

struct BenchRace {
    TestServer *server;
};

static void bench_pump(BenchRace *race)
{
    game_clock += 1.0 / 128;
    ts_pump(race->server, game_clock);
}

static BenchRace bench_race_start(int warm_up)
{
    BenchRace race = {nullptr};
    race_player.menu_track = "rabbithill";
    int lineup[MAX_RIDERS] = {LINEUP_HUMAN};
    if (!session_start(lineup, 0, 0, 0, 1, 1, 0))
        return race;
    net_set_hooks(nullptr);
    TsConfig config;
    memset(&config, 0, sizeof config);
    config.track = "rabbithill";
    memcpy(config.digest, track_digest, 20);
    config.riders = 39;
    config.laps = 3;
    config.gate_drop = 1800;
    race.server = ts_create(&config);
    if (!race.server)
        return race;
    if (warm_up)
        ts_knobs(race.server)->join_race_slot = RACE_NO_SLOT;
    char text[64];
    snprintf(text, sizeof text, "127.0.0.1:%d", ts_port(race.server));
    net_set_server(text);
    game_clock = 10;
    for (int i = 0; i < 4096 && net_state != NET_RACING; i++) {
        net_step();
        bench_pump(&race);
    }
    return race;
}

static void bench_race_end(BenchRace *race)
{
    net_disconnect();
    ts_destroy(race->server);
    session_free_riders();
}

static double seconds_now(void)
{
    struct timespec t;
    clock_gettime(CLOCK_MONOTONIC, &t);
    return t.tv_sec + t.tv_nsec * 1e-9;
}

// One online race step after another; which call is timed is the argument.
static void online_race(benchmark::State &state, int time_net, int warm_up = 0)
{
    BenchRace race = bench_race_start(warm_up);
    if (!race.server || net_state != NET_RACING) {
        state.SkipWithError("the online race did not start");
        bench_race_end(&race);
        return;
    }
    long allocations = 0, messages = 0, iterations = 0;
    for (auto _ : state) {
        bench_pump(&race);
        long before = allocation_count;
        // A chat line now and then: its queue node is the one allocation allowed.
        if (time_net && ++iterations % 128 == 0) {
            net_send_chat("bench");
            messages++;
        }
        double start = seconds_now();
        net_step();
        double middle = seconds_now();
        allocations += allocation_count - before;
        race_step();
        double end = seconds_now();
        state.SetIterationTime(time_net ? middle - start : end - middle);
    }
    if (time_net) {
        state.counters["allocations"] =
            benchmark::Counter((double)allocations, benchmark::Counter::kAvgIterations);
        state.counters["allocs_per_message"] = messages ? (double)allocations / messages : 0;
    }
    state.counters["remotes_live"] = last_state_tick[39] > 0 && bike_slots[39] != nullptr;
    bench_race_end(&race);
}

static void NetStep39(benchmark::State &state)
{
    online_race(state, 1);
}
BENCHMARK(NetStep39)->UseManualTime();

static void NetStep39WarmUp(benchmark::State &state)
{
    online_race(state, 1, 1);
}
BENCHMARK(NetStep39WarmUp)->UseManualTime();

static void RaceStep39(benchmark::State &state)
{
    online_race(state, 0);
}
BENCHMARK(RaceStep39)->UseManualTime();

static std::vector<Bike *> bench_bikes(int enabled)
{
    std::vector<Bike *> bikes;
    for (int i = 0; i < 40; i++) {
        Bike *bike = bike_create_physics(&bike_infos[i % BIKE_MODEL_COUNT], i);
        bike_rotate(bike, 0, 1, 0, 0.1f * i);
        bike_translate(bike, 200 + 20 * (i % 8), 0.5f, 200 + 20 * (i / 8));
        dBodySetLinearVel(bike->frame_body, 30, 0, 10);
        if (i >= enabled)
            bike_disable(bike);
        bikes.push_back(bike);
    }
    return bikes;
}

static void world_steps(benchmark::State &state, int enabled)
{
    Terrain *loaded = terrain;
    terrain = bench_flat_ground();
    std::vector<Bike *> bikes = bench_bikes(enabled);
    for (auto _ : state) {
        double start = seconds_now();
        dWorldStep(physics_world, 1.0 / 128);
        dJointGroupEmpty(contact_group);
        state.SetIterationTime(seconds_now() - start);
    }
    for (Bike *bike : bikes)
        bike_destroy(bike);
    terrain = loaded;
}

static void ReferenceWorldStep40(benchmark::State &state)
{
    world_steps(state, 40);
}
BENCHMARK(ReferenceWorldStep40)->UseManualTime();

int main(int argc, char **argv)
{
    bench_data_folder();
    physics_open();
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    physics_close();
    return 0;
}
