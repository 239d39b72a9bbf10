// bench_robots.cpp — what robot riders cost the race step.
//
// A race of 8 or 40 robots on the starter track with its generated lines,
// from the session start through 60 s of racing. Reported per step: the
// robots' thinking, the world step and the whole race step (all measured in
// the same run), "robots_of_world_step" (the goal is at most 0.2), the worst
// single step and the worst step's robot share, the first step after the
// session start (every robot chooses its first line) and the multiple of real
// time. The generated data is read from the program folder of this build.

#include <benchmark/benchmark.h>

#include <stdlib.h>
#include <unistd.h>

#include <chrono>
#include <string>

#include "bike/physics.h"
#include "race/race.h"
#include "race/race_hooks.h"
#include "race/session.h"
#include "resources/switches.h"
#include "resources/vfs.h"
#include "tools/bench/bench_support.h"

using Clock = std::chrono::steady_clock;

static double seconds_since(Clock::time_point t)
{
    return std::chrono::duration<double>(Clock::now() - t).count();
}

static Clock::time_point world_start, robot_start;
static double world_total, robot_total;

static void time_world(int after)
{
    if (!after)
        world_start = Clock::now();
    else
        world_total += seconds_since(world_start);
}

static void time_robot(int after)
{
    if (!after)
        robot_start = Clock::now();
    else
        robot_total += seconds_since(robot_start);
}

static bool game_data_found(void)
{
    static int found = -1;
    if (found < 0) {
        bench_data_folder();
        found = vfs_find_game_data();
        physics_open();
        learning_enabled = 0;
    }
    return found;
}

static void BM_RobotRace(benchmark::State &state)
{
    if (!game_data_found()) {
        state.SkipWithError("no game data");
        return;
    }
    int riders = (int)state.range(0);
    for (auto _ : state) {
        int lineup[MAX_RIDERS] = {0};
        for (int s = 0; s < riders; s++)
            lineup[s] = LINEUP_ROBOT;
        race_player.menu_track = "rabbithill";
        race_clock.tick = 777;
        session_start(lineup, 0, 0, 0, 3, 1, 0);
        race_world_step_probe = time_world;
        race_robot_probe = time_robot;
        world_total = robot_total = 0;
        double whole = 0, worst = 0, worst_robots = 0, first = 0;
        int steps = race_clock.gate_drop_tick + 60 * 128;
        for (int i = 0; i < steps; i++) {
            double robots_before = robot_total;
            Clock::time_point t = Clock::now();
            race_step();
            double d = seconds_since(t);
            whole += d;
            if (i == 0)
                first = d;
            if (d > worst) {
                worst = d;
                worst_robots = robot_total - robots_before;
            }
        }
        race_world_step_probe = nullptr;
        race_robot_probe = nullptr;
        state.counters["robots_us"] = robot_total / steps * 1e6;
        state.counters["robot_think_us"] = robot_total / steps / riders * 1e6;
        state.counters["world_step_us"] = world_total / steps * 1e6;
        state.counters["race_step_us"] = whole / steps * 1e6;
        state.counters["robots_of_world_step"] = world_total > 0 ? robot_total / world_total : 0;
        state.counters["worst_step_ms"] = worst * 1e3;
        state.counters["worst_step_robots_ms"] = worst_robots * 1e3;
        state.counters["first_step_ms"] = first * 1e3;
        state.counters["x_real_time"] = whole > 0 ? steps / 128.0 / whole : 0;
        session_free_riders();
    }
}
BENCHMARK(BM_RobotRace)->Arg(8)->Arg(40)->Iterations(1)->Unit(benchmark::kSecond);

BENCHMARK_MAIN();
