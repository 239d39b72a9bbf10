// bench_race_step.cpp — the whole race step of 8 and 40 bikes on the starter
// track against the world step inside it.
//
// Half the bikes stand bunched on the start grid, the rest are spread round
// the lap, all riding at part throttle. Each iteration is one step in the
// race step's order: every bike against the ground and its statues, every
// pair fastest first, the roost pass from a rotating slot, the world step and
// the emptied contact group, the control step of every bike, tick + 1.
// Counters: microseconds per step of each part; "of_world_step", the whole
// step divided by its world step (measured in the same run; the goal is at
// most 1.5); "allocations", heap allocations per 1000 steps (the goal is 0).
// The generated data is read from the program folder of this build (../bin
// beside the benchmark), unless ZV_HOME is set.

#include <benchmark/benchmark.h>

#include <limits.h>
#include <math.h>
#include <stdlib.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <string>
#include <vector>

#include "bike/bike.h"
#include "bike/bike_controls.h"
#include "bike/bike_feet.h"
#include "bike/bike_physics.h"
#include "bike/bike_state.h"
#include "bike/physics.h"
#include "bike/race_values.h"
#include "terrain/terrain.h"
#include "terrain/track.h"

#define BENCH_COUNT_ALLOCATIONS
#include "tools/bench/bench_support.h"

// A point of the lap at fraction f, between its checkpoints, and the way on.
static void lap_point(float f, float out[3], float *heading)
{
    float at = f * checkpoint_count;
    int a = (int)at % checkpoint_count, b = (a + 1) % checkpoint_count;
    float t = at - floorf(at);
    const float *p = checkpoints[a].pos, *q = checkpoints[b].pos;
    for (int i = 0; i < 3; i++)
        out[i] = p[i] + (q[i] - p[i]) * t;
    *heading = atan2f(-(q[0] - p[0]), -(q[2] - p[2]));
}

static void place(Bike *bike, float x, float z, float heading)
{
    bike_reset_pose(bike);
    bike_rotate(bike, 0, 1, 0, heading);
    bike_translate(bike, x, bike_ground_height(terrain, x, z) + 0.1f, z);
}

static std::vector<Bike *> race_bikes(int count)
{
    std::vector<Bike *> bikes;
    for (int i = 0; i < count; i++) {
        const BikeInfo &info = bike_infos[i % BIKE_MODEL_COUNT];
        Bike *bike = bike_create(info.name, i, "7", nullptr, nullptr, nullptr, nullptr);
        bike_set_auto_shift(bike, 1);
        bike_set_auto_dab(bike, 1);
        if (i < count / 2) {
            int g = i % (start_gate_count > 0 ? start_gate_count : 1);
            // rows of the grid behind the gates
            float back = 6.0f * (i / (start_gate_count > 0 ? start_gate_count : 1)) + 4;
            float *p = start_gates.position[g];
            place(bike, p[0] - back, p[2], -1.5707964f);
        } else {
            float p[3], heading;
            lap_point((float)(i - count / 2) / (count - count / 2), p, &heading);
            place(bike, p[0], p[2], heading);
        }
        bike_slots[i] = bike;
        bikes.push_back(bike);
    }
    return bikes;
}

typedef std::chrono::steady_clock Clock;

static double since(Clock::time_point *mark)
{
    Clock::time_point now = Clock::now();
    double us = std::chrono::duration<double, std::micro>(now - *mark).count();
    *mark = now;
    return us;
}

static void RaceStep(benchmark::State &state)
{
    int count = (int)state.range(0);
    race_clock = RaceClock{};
    std::vector<Bike *> bikes = race_bikes(count);
    std::vector<Bike *> order = bikes;
    std::vector<float> speed(count);
    auto by_speed = [&](Bike *a, Bike *b) { return speed[a->slot] > speed[b->slot]; };
    double parts[5] = {0, 0, 0, 0, 0};
    long allocations = 0;
    long steps = 0;
    for (int warm = -128; warm < 0 || state.KeepRunning(); warm++) {
        bool timed = warm >= 0;
        long before = allocation_count;
        for (Bike *b : bikes) {
            bike_set_throttle(b, 0.7f);
            bike_set_clutch(b, 1);
        }
        Clock::time_point mark = Clock::now();
        for (Bike *b : bikes)
            objgrid_collide_bike(b);
        double contacts = since(&mark);
        for (Bike *b : bikes) {
            const dReal *v = dBodyGetLinearVel(b->frame_body);
            speed[b->slot] = (float)(v[0] * v[0] + v[1] * v[1] + v[2] * v[2]);
        }
        std::sort(order.begin(), order.end(), by_speed);
        for (int i = 0; i < count; i++)
            for (int j = i + 1; j < count; j++)
                collide_bike_bike(order[i], order[j]);
        double pairs = since(&mark);
        for (int i = 0; i < count; i++)
            bike_roost_step(bikes[(i + race_clock.tick) % count], 1);
        double roost = since(&mark);
        dWorldStep(physics_world, 1.0 / 128);
        dJointGroupEmpty(contact_group);
        double world = since(&mark);
        for (Bike *b : bikes)
            bike_step(b, 1);
        double control = since(&mark);
        race_clock.tick++;
        if (timed) {
            parts[0] += contacts;
            parts[1] += pairs;
            parts[2] += roost;
            parts[3] += world;
            parts[4] += control;
            allocations += allocation_count - before;
            steps++;
        }
    }
    const char *names[5] = {"contacts_us", "pairs_us", "roost_us", "world_step_us", "bike_step_us"};
    double total = 0;
    for (int i = 0; i < 5; i++) {
        state.counters[names[i]] = parts[i] / steps;
        total += parts[i];
    }
    state.counters["of_world_step"] = total / parts[3];
    state.counters["allocations"] = 1000.0 * allocations / steps;
    for (Bike *b : bikes)
        if (!isfinite(dBodyGetPosition(b->frame_body)[1]))
            state.SkipWithError("a bike left the finite world");
    for (Bike *b : bikes) {
        bike_slots[b->slot] = nullptr;
        bike_destroy(b);
    }
}
BENCHMARK(RaceStep)->Arg(8)->Arg(40)->Iterations(1000)->Unit(benchmark::kMicrosecond);

int main(int argc, char **argv)
{
    bench_data_folder();
    physics_open();
    track_name = "rabbithill";
    if (!track_load()) {
        fprintf(stderr, "the starter track did not load\n");
        return 1;
    }
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    track_free();
    physics_close();
    return 0;
}
