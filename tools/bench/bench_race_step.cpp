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
// The contacts ("contacts_us") are every bike against the ground and the
// statues; "ground_us" is the ground half alone (tyres and part shapes),
// "wheels_us" the tyres' part of it (both wheels' ground test and contact)
// and "statues_us" the statues; "contacts_of_world", "ground_of_world" and
// "wheels_of_world" divide them by the world step of the same run.
// With a second argument of 1 the run also counts, before each world step,
// the bikes that this step's joints tie into one island of the world step:
// "shared_pairs" bike pairs in shared islands per step, "shared_steps" the
// share of steps with any, "biggest_island" in bikes, and the world step's
// microseconds in steps with ("world_us_shared") and without them; with 2
// the bike pairs are collided only every other step (a measurement only: the
// bikes then partly pass through each other), so that both kinds of step
// occur at nearly the same states.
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
#include "bike/bike_contacts.h"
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

// Bikes joined through joints (their own and this step's contacts) into one
// world-step island: per island of more than one bike, its bike count, from
// a union of the bikes over every joint of every body.
static int find(std::vector<int> &up, int i)
{
    while (up[i] != i)
        i = up[i] = up[up[i]];
    return i;
}

static void shared_islands(const std::vector<Bike *> &bikes, std::vector<int> *sizes)
{
    int n = (int)bikes.size();
    static std::vector<int> up, count;   // kept: no allocation after the first step
    up.resize(n);
    for (int i = 0; i < n; i++)
        up[i] = i;
    auto owner = [&](dBodyID body) {
        for (int i = 0; i < n; i++) {
            dBodyID own[BIKE_BODIES];
            bike_bodies(bikes[i], own);
            for (dBodyID b : own)
                if (b == body)
                    return i;
        }
        return -1;
    };
    for (int i = 0; i < n; i++) {
        dBodyID own[BIKE_BODIES];
        bike_bodies(bikes[i], own);
        for (dBodyID body : own)
            for (int j = 0; j < dBodyGetNumJoints(body); j++) {
                dJointID joint = dBodyGetJoint(body, j);
                for (int end = 0; end < 2; end++) {
                    dBodyID other = dJointGetBody(joint, end);
                    if (!other || other == body)
                        continue;
                    int k = owner(other);
                    if (k >= 0 && k != i)
                        up[find(up, i)] = find(up, k);
                }
            }
    }
    count.assign(n, 0);
    for (int i = 0; i < n; i++)
        count[find(up, i)]++;
    sizes->clear();
    for (int c : count)
        if (c > 1)
            sizes->push_back(c);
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
    double ground_total = 0, statue_total = 0, wheel_total = 0;
    long allocations = 0;
    long steps = 0;
    // the island count walks every joint: only in the run that asks for it
    int island_mode = (int)state.range(1);
    bool count_islands = island_mode != 0;
    std::vector<int> sizes;
    long merged_bikes = 0, shared_steps = 0;
    int biggest = 1;
    double world_alone = 0, world_shared = 0;
    for (int warm = -128; warm < 0 || state.KeepRunning(); warm++) {
        bool timed = warm >= 0;
        long before = allocation_count;
        for (Bike *b : bikes) {
            bike_set_throttle(b, 0.7f);
            bike_set_clutch(b, 1);
        }
        // objgrid_collide_bike in its parts, each bike in turn
        Clock::time_point mark = Clock::now();
        double wheels = 0, ground = 0, statues = 0;
        for (Bike *b : bikes) {
            collide_bike_wheels_terrain(b);
            double tyres = since(&mark);
            wheels += tyres;
            collide_bike_parts_terrain(b);
            ground += tyres + since(&mark);
            objgrid_collide_statues(b);
            statues += since(&mark);
        }
        double contacts = ground + statues;
        for (Bike *b : bikes) {
            const dReal *v = dBodyGetLinearVel(b->frame_body);
            speed[b->slot] = (float)(v[0] * v[0] + v[1] * v[1] + v[2] * v[2]);
        }
        std::sort(order.begin(), order.end(), by_speed);
        // mode 2 leaves the pairs out every other step, for the world step
        // with and without them at nearly the same states
        if (island_mode != 2 || race_clock.tick % 2 == 0)
            for (int i = 0; i < count; i++)
                for (int j = i + 1; j < count; j++)
                    collide_bike_bike(order[i], order[j]);
        double pairs = since(&mark);
        for (int i = 0; i < count; i++)
            bike_roost_step(bikes[(i + race_clock.tick) % count], 1);
        double roost = since(&mark);
        if (timed && count_islands) {
            shared_islands(bikes, &sizes);
            long pairs = 0;
            for (int c : sizes)
                pairs += (long)c * (c - 1) / 2;
            merged_bikes += pairs;
            biggest = std::max(biggest, sizes.empty() ? 1 : *std::max_element(sizes.begin(), sizes.end()));
            shared_steps += !sizes.empty();
            mark = Clock::now();
        }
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
            ground_total += ground;
            wheel_total += wheels;
            statue_total += statues;
            (sizes.empty() ? world_alone : world_shared) += world;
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
    state.counters["ground_us"] = ground_total / steps;
    state.counters["statues_us"] = statue_total / steps;
    state.counters["contacts_of_world"] = parts[0] / parts[3];
    state.counters["ground_of_world"] = ground_total / parts[3];
    state.counters["wheels_us"] = wheel_total / steps;
    state.counters["wheels_of_world"] = wheel_total / parts[3];
    state.counters["allocations"] = 1000.0 * allocations / steps;
    if (count_islands) {
        state.counters["shared_pairs"] = (double)merged_bikes / steps;
        state.counters["shared_steps"] = (double)shared_steps / steps;
        state.counters["biggest_island"] = biggest;
        if (shared_steps > 0 && shared_steps < steps) {
            state.counters["world_us_shared"] = world_shared / shared_steps;
            state.counters["world_us_alone"] = world_alone / (steps - shared_steps);
        }
    }
    for (Bike *b : bikes)
        if (!isfinite(dBodyGetPosition(b->frame_body)[1]))
            state.SkipWithError("a bike left the finite world");
    for (Bike *b : bikes) {
        bike_slots[b->slot] = nullptr;
        bike_destroy(b);
    }
}
BENCHMARK(RaceStep)
    ->Args({8, 0})
    ->Args({40, 0})
    ->Args({40, 1})
    ->Args({40, 2})
    ->Iterations(1000)
    ->Unit(benchmark::kMicrosecond);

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
