// bench_sleep.cpp — how far a sleep of one simulation step (1/128 s) overshoots.
//
// The frame loop sleeps until the next step is due, so lateness is lost time.
// Reference: a plain nanosleep of the same length. Counters are microseconds
// late (median and 99th percentile over the run); the vekl_sleep run also
// reports them as ratios to the reference run just before it.

#include <benchmark/benchmark.h>

#include <time.h>

#include <algorithm>
#include <chrono>
#include <vector>

#include "platform/vekl.h"

static const int STEP_US = 7812;    // 1/128 s in whole microseconds
static const int SLEEPS = 1000;

static double reference_median_us, reference_p99_us;

static void sleep_nanosleep(void)
{
    struct timespec want = {0, (long)STEP_US * 1000};
    nanosleep(&want, nullptr);
}

static void sleep_vekl(void)
{
    vekl_sleep(0, STEP_US);
}

// Runs the sleeps and sets the median and 99th percentile lateness counters.
static void measure_overshoot(benchmark::State &state, void (*sleep_step)(void),
                              double *median_us, double *p99_us)
{
    std::vector<double> late_us;
    late_us.reserve(SLEEPS);
    for (auto _ : state) {
        auto start = std::chrono::steady_clock::now();
        sleep_step();
        auto took = std::chrono::steady_clock::now() - start;
        late_us.push_back(std::chrono::duration<double, std::micro>(took).count() - STEP_US);
    }
    std::sort(late_us.begin(), late_us.end());
    *median_us = late_us[late_us.size() / 2];
    *p99_us = late_us[std::min(late_us.size() - 1, late_us.size() * 99 / 100)];
    state.counters["late_median_us"] = *median_us;
    state.counters["late_p99_us"] = *p99_us;
}

static void BM_NanosleepStep(benchmark::State &state)
{
    measure_overshoot(state, sleep_nanosleep, &reference_median_us, &reference_p99_us);
}

static void BM_VeklSleepStep(benchmark::State &state)
{
    double median_us, p99_us;
    measure_overshoot(state, sleep_vekl, &median_us, &p99_us);
    if (reference_median_us > 0 && reference_p99_us > 0) {
        state.counters["median_vs_nanosleep"] = median_us / reference_median_us;
        state.counters["p99_vs_nanosleep"] = p99_us / reference_p99_us;
    }
}

BENCHMARK(BM_NanosleepStep)->Iterations(SLEEPS)->UseRealTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_VeklSleepStep)->Iterations(SLEEPS)->UseRealTime()->Unit(benchmark::kMillisecond);

BENCHMARK_MAIN();
