// bench_startup.cpp — time from exec to the first drawn frame and to the
// first step, with the generated data, on the X display of the run.
//
// Each iteration starts the game with a fresh home folder and watches its
// log for "First frame drawn", "First step run" and "First race step" (the
// last only when a race starts), then ends it with SIGTERM. Argument 0 opens
// the main menu, 1 races on the starter track "rabbithill", 2 on a 2049 x 2049
// track the benchmark makes before it starts (the starter track's course on a
// grid four times finer, with its robot lines), linked into each run's home
// folder; the game data holds no track that large. With a track, the
// counters "phase_*" split the time to the first frame at the log's lines:
// exec to the log, to the window, window and context, on to the track load,
// the load, lines and bikes, the first frame. Reference: the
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

#include <dirent.h>

#include <string>
#include <vector>

#include "tools/bench/bench_support.h"
#include "tools/datagen/datagen.h"

static const char FINE_TRACK[] = "rabbithill2049";
static std::string fine_track_dir;   // the generated folder, empty until made

// Made once per process: generating it takes seconds, loading it is timed.
static void fine_track_make(void)
{
    if (!fine_track_dir.empty())
        return;
    // ZV_BENCH_KEEP_TRACK=FOLDER writes the track there and keeps it, to
    // run the game on it by hand
    const char *keep = getenv("ZV_BENCH_KEEP_TRACK");
    char pattern[] = "/tmp/zv_bench_startup_track_XXXXXX";
    if (keep)
        mkdir(keep, 0700);
    else if (!mkdtemp(pattern))
        return;
    std::string root = std::string(keep ? keep : pattern) + "/";
    DataSink sink = {nullptr, root, false};
    datagen_fine_track(&sink, FINE_TRACK, "Rabbit Hill 2049", 10);
    if (sink.failed)
        return;
    // the same course in the same world: the starter track's lines fit it
    for (const char *lines : {"lines_novice", "lines_amateur", "lines_expert"}) {
        std::string from = std::string(ZV_BIN_DIR) + "/rabbithill/" + lines;
        bench_write_bytes(root + FINE_TRACK + "/" + lines, bench_read_file(from));
    }
    fine_track_dir = root + FINE_TRACK;
}

// Links every file of the generated track into the run's home folder.
static void fine_track_link(const std::string &home)
{
    std::string folder = home + "/Zelvo";
    mkdir(folder.c_str(), 0700);
    folder += std::string("/") + FINE_TRACK;
    mkdir(folder.c_str(), 0700);
    DIR *dir = opendir(fine_track_dir.c_str());
    if (!dir)
        return;
    while (struct dirent *e = readdir(dir)) {
        if (e->d_name[0] == '.')
            continue;
        std::string target = fine_track_dir + "/" + e->d_name, link = folder + "/" + e->d_name;
        if (symlink(target.c_str(), link.c_str()) != 0)
            perror(link.c_str());
    }
    closedir(dir);
}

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

static void run_start(Run *run, const char *arg, const char *video, bool fine_track = false)
{
    char pattern[] = "/tmp/zv_bench_startup_XXXXXX";
    run->dir = mkdtemp(pattern) ? pattern : "/tmp";
    run->log = run->dir + "/log.txt";
    if (fine_track)
        fine_track_link(run->dir);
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

// The start-up's phases from the log's time stamps (the same monotonic clock
// as now_s, to 10 ms): each phase ends where the next marker's line begins.
static const char *const PHASE_MARKS[] = {
    "Creating window", "Creating OpenGL context", "Loading track...", "Analyzing lines...",
    " MB texture memory used", "First frame drawn",
};
static const char *const PHASE_NAMES[] = {
    "phase_exec_to_log_s", "phase_log_to_window_s", "phase_window_and_context_s",
    "phase_context_to_track_s", "phase_track_load_s", "phase_lines_and_bikes_s",
    "phase_first_frame_s",
};
enum { PHASES = sizeof PHASE_NAMES / sizeof PHASE_NAMES[0] };

// Seconds of the clock in a "[h:mm:ss.cc] " prefix at line, or -1.
static double log_stamp(const std::string &log, size_t line)
{
    int h, m, sec, cs;
    if (sscanf(log.c_str() + line, "[%d:%d:%d.%d]", &h, &m, &sec, &cs) != 4)
        return -1;
    return h * 3600.0 + m * 60.0 + sec + cs * 0.01;
}

// Each phase's seconds into out; false when a marker is missing.
static bool run_phases(const Run *run, double out[PHASES])
{
    std::string log = bench_read_file(run->log);
    double last = run->started;
    size_t from = 0;
    for (int i = 0; i < PHASES; i++) {
        size_t line = 0;
        if (i > 0) {
            size_t at = log.find(PHASE_MARKS[i - 1], from);
            if (at == std::string::npos)
                return false;
            line = log.rfind('\n', at);
            line = line == std::string::npos ? 0 : line + 1;
            from = at;
        }
        double t = log_stamp(log, line);
        if (t < 0)
            return false;
        out[i] = t - last;
        last = t;
    }
    return true;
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
    int kind = (int)state.range(0);
    std::string track = std::string("--track=") + (kind == 2 ? FINE_TRACK : "rabbithill");
    if (kind == 2) {
        fine_track_make();
        if (fine_track_dir.empty()) {
            state.SkipWithError("could not write the 2049 x 2049 track");
            return;
        }
    }
    double reference = reference_seconds();
    double frame_total = 0, step_total = 0, race_total = 0, phase_total[PHASES] = {};
    int frames = 0, steps = 0, races = 0, phased = 0;
    for (auto _ : state) {
        Run run;
        run_start(&run, kind ? track.c_str() : "--nosound", "x11", kind == 2);
        double frame = run_wait_log(&run, "First frame drawn", 20);
        double step = run_wait_log(&run, "First step run", 20);
        double race = kind ? run_wait_log(&run, "First race step", 3) : -1;
        state.SetIterationTime(step > 0 ? step : 20);
        double phases[PHASES];
        if (frame > 0 && run_phases(&run, phases)) {
            for (int i = 0; i < PHASES; i++)
                phase_total[i] += phases[i];
            phased++;
        }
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
    else if (kind)
        state.counters["race_started"] = 0;
    // the phases only where a track loads before the first frame
    for (int i = 0; kind && phased && i < PHASES; i++)
        state.counters[PHASE_NAMES[i]] = phase_total[i] / phased;
}
BENCHMARK(BM_ExecToFirstFrameAndStep)->Arg(0)->Arg(1)->Arg(2)->UseManualTime()->Iterations(5)
    ->Unit(benchmark::kMillisecond);

int main(int argc, char **argv)
{
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    if (!fine_track_dir.empty() && !getenv("ZV_BENCH_KEEP_TRACK"))
        bench_remove_folder(fine_track_dir.substr(0, fine_track_dir.rfind('/')));
    return 0;
}
