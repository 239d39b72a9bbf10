// bench_net.cpp — the network step of a full online race against the physics
// step it runs beside.
//
// One client races on 127.0.0.1 against the loopback test server with 39
// scripted remote riders, whose states arrive every fourth step (two STATES
// datagrams each time). Pairs to compare:
//   NetStep39 vs ReferenceWorldStep40: one net_step (receive, unpack and ring
//              39 states every fourth step, send the own state) against one
//              world step of forty simulated bikes (the offline race's physics);
//   NetStep39 vs ReferenceWorldStepOnline: against one world step with only the
//              local bike enabled, as online (remote bodies are disabled).
// Only net_step is timed (manual timing); the server's pump is not. The
// "allocations" counter is heap allocations per step during the race; with no
// reliable message queued it must stay 0 (a queued message costs one node).

#include <benchmark/benchmark.h>

#include <string.h>
#include <time.h>

#include <vector>

#include "bike/bike.h"
#include "bike/bike_state.h"
#include "bike/physics.h"
#include "net/net_client.h"
#include "race/race.h"
#include "resources/switches.h"
#include "terrain/terrain.h"
#include "terrain/track.h"
#include "tools/testserver/testserver.h"

static long allocation_count;
extern "C" void *__libc_malloc(size_t size);
extern "C" void *malloc(size_t size)
{
    __atomic_add_fetch(&allocation_count, 1, __ATOMIC_RELAXED);
    return __libc_malloc(size);
}

static Terrain flat_ground;
static std::vector<float> flat_heights;

static void bench_ground(void)
{
    memset(&flat_ground, 0, sizeof flat_ground);
    flat_ground.dim = 17;
    flat_ground.cell_size = 128;
    flat_ground.inv_cell_size = 1.0f / 128;
    flat_ground.world_size = 2048;
    flat_ground.height_min = -50;
    flat_heights.assign(17 * 17, 0);
    flat_ground.heights = flat_heights.data();
    terrain = &flat_ground;
}

static int bench_track_installed(const char *name)
{
    return strcmp(name, "benchtrack") == 0;
}

static void bench_free_bikes(void)
{
    for (int s = 0; s < MAX_RIDERS; s++) {
        if (bike_slots[s])
            bike_destroy(bike_slots[s]);
        bike_slots[s] = nullptr;
    }
}

static void bench_session_start(const int *kinds, const char *, int, int laps, int)
{
    bench_free_bikes();
    memset(&race_clock, 0, sizeof race_clock);
    race_clock.laps = laps;
    for (int s = 0; s < MAX_RIDERS; s++) {
        if (kinds[s] != 1 && kinds[s] != 5)
            continue;
        Bike *bike = bike_create_physics(bike_info_find("tc125"), s);
        bike_translate(bike, 200 + 20 * (s % 8), 0.5f, 200 + 20 * (s / 8));
        bike_slots[s] = bike;
        rider_kinds[s] = kinds[s] == 1 ? RIDER_LOCAL : RIDER_REMOTE;
    }
    memset(track_digest, 0, 20);
}

struct BenchRace {
    TestServer *server;
};

static void bench_pump(BenchRace *race)
{
    game_clock += 1.0 / 128;
    ts_pump(race->server, game_clock);
}

static BenchRace bench_race_start(void)
{
    NetHooks hooks;
    memset(&hooks, 0, sizeof hooks);
    hooks.track_installed = bench_track_installed;
    hooks.session_start = bench_session_start;
    net_set_hooks(&hooks);
    TsConfig config;
    memset(&config, 0, sizeof config);
    config.track = "benchtrack";
    config.riders = 39;
    config.laps = 3;
    BenchRace race;
    race.server = ts_create(&config);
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
    bench_free_bikes();
}

static double seconds_now(void)
{
    struct timespec t;
    clock_gettime(CLOCK_MONOTONIC, &t);
    return t.tv_sec + t.tv_nsec * 1e-9;
}

static void NetStep39(benchmark::State &state)
{
    BenchRace race = bench_race_start();
    if (net_state != NET_RACING) {
        state.SkipWithError("did not reach racing");
        bench_race_end(&race);
        return;
    }
    long allocations = 0;
    for (auto _ : state) {
        race_clock.tick++;
        bench_pump(&race);
        long before = allocation_count;
        double start = seconds_now();
        net_step();
        state.SetIterationTime(seconds_now() - start);
        allocations += allocation_count - before;
    }
    state.counters["allocations"] =
        benchmark::Counter((double)allocations, benchmark::Counter::kAvgIterations);
    state.counters["remote_updated"] = last_state_tick[39] > 0;
    bench_race_end(&race);
}
BENCHMARK(NetStep39)->UseManualTime();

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
    std::vector<Bike *> bikes = bench_bikes(enabled);
    for (auto _ : state) {
        double start = seconds_now();
        dWorldStep(physics_world, 1.0 / 128);
        dJointGroupEmpty(contact_group);
        state.SetIterationTime(seconds_now() - start);
    }
    for (Bike *bike : bikes)
        bike_destroy(bike);
}

static void ReferenceWorldStep40(benchmark::State &state)
{
    world_steps(state, 40);
}
BENCHMARK(ReferenceWorldStep40)->UseManualTime();

static void ReferenceWorldStepOnline(benchmark::State &state)
{
    world_steps(state, 1);
}
BENCHMARK(ReferenceWorldStepOnline)->UseManualTime();

int main(int argc, char **argv)
{
    physics_open();
    bench_ground();
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    physics_close();
    return 0;
}
