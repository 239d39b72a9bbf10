// bench_startup.cpp — time from exec to the first drawn frame and to the
// first step, with the generated data, on the X display of the run.
//
// Each iteration starts the game with a fresh home folder and watches its
// log for "First frame drawn", "First step run" and "First race step" (the
// last only when a race starts), then ends it with SIGTERM. Reference: the
// same program exec'd with a bad option, which ends at the command-line
// error after finding the game data and reading the settings, before any
// window; the counters "*_of_reference" are the times over its time.
// Needs an X display: run it as tools/with-xvfb build/bench/bench_startup.

#include <benchmark/benchmark.h>

#include <signal.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <string>

#include "tools/bench/bench_support.h"

static double now_s()
{
    struct timespec t;
    clock_gettime(CLOCK_MONOTONIC, &t);
    return t.tv_sec + t.tv_nsec * 1e-9;
}

struct Run {
    std::string dir, log;
    pid_t child = -1;
    double started = 0;
};

static void run_start(Run *run, const char *arg, const char *video)
{
    char pattern[] = "/tmp/zv_bench_startup_XXXXXX";
    run->dir = mkdtemp(pattern) ? pattern : "/tmp";
    run->log = run->dir + "/log.txt";
    std::string program = std::string(ZV_BIN_DIR) + "/zelvo";
    run->started = now_s();
    run->child = fork();
    if (run->child == 0) {
        setenv("ZV_HOME", ZV_BIN_DIR, 1);
        setenv("XDG_DATA_HOME", run->dir.c_str(), 1);
        setenv("VEKL_LOGFILE", run->log.c_str(), 1);
        setenv("VEKL_OPTIONS", "[msgbox:no]", 1);
        setenv("SDL_VIDEODRIVER", video, 1);
        if (getenv("ZV_TEST_DISPLAY"))
            setenv("DISPLAY", getenv("ZV_TEST_DISPLAY"), 1);
        setenv("SDL_AUDIODRIVER", "dummy", 1);
        setenv("ALSOFT_DRIVERS", "null", 1);
        if (!freopen("/dev/null", "wb", stderr))
            _exit(126);
        execl(program.c_str(), program.c_str(), arg, (char *)nullptr);
        _exit(127);
    }
}

// Seconds from exec until the log holds text; -1 after the timeout.
static double run_wait_log(const Run *run, const char *text, double timeout)
{
    while (now_s() - run->started < timeout) {
        if (bench_read_file(run->log).find(text) != std::string::npos)
            return now_s() - run->started;
        usleep(500);
    }
    return -1;
}

static void run_end(Run *run)
{
    if (run->child > 0) {
        kill(run->child, SIGTERM);
        waitpid(run->child, nullptr, 0);
    }
    std::string command = "rm -rf '" + run->dir + "'";
    if (system(command.c_str()) != 0)
        fprintf(stderr, "could not remove %s\n", run->dir.c_str());
}

static double reference_seconds()
{
    double total = 0;
    const int rounds = 5;
    for (int i = 0; i < rounds; i++) {
        Run run;
        run_start(&run, "--bogus-option", "x11");
        waitpid(run.child, nullptr, 0);
        total += now_s() - run.started;
        run.child = -1;
        run_end(&run);
    }
    return total / rounds;
}

static void BM_ExecToFirstFrameAndStep(benchmark::State &state)
{
    if (!getenv("ZV_TEST_DISPLAY") && !getenv("DISPLAY")) {
        state.SkipWithError("no X display: run under tools/with-xvfb");
        return;
    }
    double reference = reference_seconds();
    double frame_total = 0, step_total = 0, race_total = 0;
    int frames = 0, steps = 0, races = 0;
    for (auto _ : state) {
        Run run;
        run_start(&run, state.range(0) ? "--track=rabbithill" : "--nosound", "x11");
        double frame = run_wait_log(&run, "First frame drawn", 20);
        double step = run_wait_log(&run, "First step run", 20);
        double race = state.range(0) ? run_wait_log(&run, "First race step", 3) : -1;
        state.SetIterationTime(step > 0 ? step : 20);
        run_end(&run);
        if (frame > 0) frame_total += frame, frames++;
        if (step > 0) step_total += step, steps++;
        if (race > 0) race_total += race, races++;
    }
    state.counters["reference_s"] = reference;
    if (frames) {
        state.counters["first_frame_s"] = frame_total / frames;
        state.counters["first_frame_of_reference"] = frame_total / frames / reference;
    }
    if (steps) {
        state.counters["first_step_s"] = step_total / steps;
        state.counters["first_step_of_reference"] = step_total / steps / reference;
    }
    if (races) {
        state.counters["first_race_step_s"] = race_total / races;
        state.counters["first_race_step_of_reference"] = race_total / races / reference;
    }
    else if (state.range(0))
        state.counters["race_started"] = 0;
}
BENCHMARK(BM_ExecToFirstFrameAndStep)->Arg(0)->Arg(1)->UseManualTime()->Iterations(5)
    ->Unit(benchmark::kMillisecond);

BENCHMARK_MAIN();
