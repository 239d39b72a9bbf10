// bench_bike.cpp — the bike's per-step and per-lap costs against the physics
// step they go with.
//
// Forty riders on a flat 2048 ft ground. Pairs to compare:
//   PackUnpack40      vs ReferenceWorldStep40: packing all forty bikes and
//                        posing forty others from those states (what a
//                        replayed or online race does every step) against one
//                        world step of the forty simulated bikes;
//   Replay40          vs ReferenceWorldStep40: posing forty bikes from a
//                        recorded run of forty riding and turning ones, one
//                        frame after the other, as a demo replay reads them;
//   Standing40        vs Replay40: the same reading of forty riders standing
//                        still (on the grid before the start), whose states
//                        repeat step after step;
//   CreateDestroyWarm vs ReferenceWorldStep40: bike_create + bike_destroy of
//                        a whole bike from the generated data with warm caches
//                        (a time trial does it at every lap end);
//   CreateDestroyPhysics: the physics half alone, to show what the resources cost.
// The "allocations" counter of PackUnpack40 counts heap allocations per
// iteration; it must stay 0. The generated data is read from the program
// folder of this build (../bin beside the benchmark), unless ZV_HOME is set.

#include <benchmark/benchmark.h>

#include <limits.h>
#include <stdlib.h>
#include <string.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "bike/bike.h"
#include "bike/bike_state.h"
#include "bike/physics.h"
#include "bike/race_values.h"
#include "terrain/terrain.h"

#define BENCH_COUNT_ALLOCATIONS
#include "tools/bench/bench_support.h"

enum { RIDERS = 40 };

// Forty bikes in a grid, each a little turned and moving.
static std::vector<Bike *> bench_bikes(void)
{
    std::vector<Bike *> bikes;
    for (int i = 0; i < RIDERS; i++) {
        Bike *bike = bike_create_physics(&bike_infos[i % BIKE_MODEL_COUNT], i);
        bike_rotate(bike, 0, 1, 0, 0.1f * i);
        bike_translate(bike, 200 + 20 * (i % 8), 0.5f, 200 + 20 * (i / 8));
        dBodySetLinearVel(bike->frame_body, 30, 0, 10);
        bikes.push_back(bike);
    }
    return bikes;
}

static void destroy_all(std::vector<Bike *> &bikes)
{
    for (Bike *bike : bikes)
        bike_destroy(bike);
    bikes.clear();
}

static void PackUnpack40(benchmark::State &state)
{
    std::vector<Bike *> simulated = bench_bikes(), shown = bench_bikes();
    uint8_t states[RIDERS][PACKED_STATE_SIZE];
    race_clock.tick = 1000;
    long allocations = 0;
    for (auto _ : state) {
        long before = allocation_count;
        for (int i = 0; i < RIDERS; i++)
            bike_pack_state(simulated[i], states[i]);
        for (int i = 0; i < RIDERS; i++)
            bike_unpack_state(shown[i], states[i], PACKED_STATE_VERSION, 1);
        allocations += allocation_count - before;
        benchmark::DoNotOptimize(states);
    }
    state.counters["allocations"] =
        benchmark::Counter((double)allocations, benchmark::Counter::kAvgIterations);
    race_clock.tick = 0;
    destroy_all(simulated);
    destroy_all(shown);
}
BENCHMARK(PackUnpack40);

// A replay's reading: the states of forty bikes rolling and turning over
// the flat ground, one step after another, posed into forty others.
static void Replay40(benchmark::State &state)
{
    enum { STEPS = 512 };
    std::vector<Bike *> simulated = bench_bikes();
    for (int i = 0; i < RIDERS; i++)
        dBodySetAngularVel(simulated[i]->frame_body, 0, 0.5f + 0.05f * i, 0.3f);
    std::vector<uint8_t> frames((size_t)STEPS * RIDERS * PACKED_STATE_SIZE);
    for (int t = 0; t < STEPS; t++) {
        for (int i = 0; i < RIDERS; i++)
            bike_pack_state(simulated[i], &frames[((size_t)t * RIDERS + i) * PACKED_STATE_SIZE]);
        dWorldStep(physics_world, 1.0 / 128);
        dJointGroupEmpty(contact_group);
    }
    destroy_all(simulated);
    std::vector<Bike *> shown = bench_bikes();
    for (Bike *bike : shown)
        bike_disable(bike);
    race_clock.tick = 1000;
    int t = 0;
    for (auto _ : state) {
        const uint8_t *frame = &frames[(size_t)t * RIDERS * PACKED_STATE_SIZE];
        const uint8_t *states[RIDERS];
        for (int i = 0; i < RIDERS; i++)
            states[i] = frame + i * PACKED_STATE_SIZE;
        bike_prepare_states(shown.data(), states, RIDERS, PACKED_STATE_VERSION);
        for (int i = 0; i < RIDERS; i++)
            bike_unpack_state(shown[i], frame + i * PACKED_STATE_SIZE, PACKED_STATE_VERSION, 1);
        t = (t + 1) % STEPS;
    }
    race_clock.tick = 0;
    destroy_all(shown);
}
BENCHMARK(Replay40);

static void Standing40(benchmark::State &state)
{
    std::vector<Bike *> simulated = bench_bikes();
    std::vector<uint8_t> frame((size_t)RIDERS * PACKED_STATE_SIZE);
    for (int i = 0; i < RIDERS; i++)
        bike_pack_state(simulated[i], &frame[(size_t)i * PACKED_STATE_SIZE]);
    destroy_all(simulated);
    std::vector<Bike *> shown = bench_bikes();
    for (Bike *bike : shown)
        bike_disable(bike);
    race_clock.tick = 1000;
    const uint8_t *states[RIDERS];
    for (int i = 0; i < RIDERS; i++)
        states[i] = &frame[(size_t)i * PACKED_STATE_SIZE];
    for (auto _ : state) {
        bike_prepare_states(shown.data(), states, RIDERS, PACKED_STATE_VERSION);
        for (int i = 0; i < RIDERS; i++)
            bike_unpack_state(shown[i], states[i], PACKED_STATE_VERSION, 1);
    }
    race_clock.tick = 0;
    destroy_all(shown);
}
BENCHMARK(Standing40);

static void ReferenceWorldStep40(benchmark::State &state)
{
    std::vector<Bike *> bikes = bench_bikes();
    for (auto _ : state) {
        dWorldStep(physics_world, 1.0 / 128);
        dJointGroupEmpty(contact_group);
    }
    destroy_all(bikes);
}
BENCHMARK(ReferenceWorldStep40);

static void CreateDestroyWarm(benchmark::State &state)
{
    bike_destroy(bike_create("tc125", 0, "12", nullptr, nullptr, nullptr, nullptr));
    for (auto _ : state)
        bike_destroy(bike_create("tc125", 0, "12", nullptr, nullptr, nullptr, nullptr));
}
BENCHMARK(CreateDestroyWarm);

static void CreateDestroyPhysics(benchmark::State &state)
{
    const BikeInfo *info = bike_info_find("tc125");
    for (auto _ : state)
        bike_destroy(bike_create_physics(info, 0));
}
BENCHMARK(CreateDestroyPhysics);

int main(int argc, char **argv)
{
    bench_data_folder();
    physics_open();
    terrain = bench_flat_ground();
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    physics_close();
    return 0;
}
