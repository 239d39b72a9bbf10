// bench_frame.cpp — the frame loop's own cost per frame with nothing drawn.
//
// Reference: the least a frame can cost on the same window, an empty
// SDL_PollEvent loop, one glClear and the buffer swap. The frame loop's pass
// adds frame begin and end with the display lock, the message pump at frame
// end, the frame-time rules, the pointer axes and one step with its event
// reads. Its clock is the test clock, one step per call, so no pass sleeps.
// The counter "of_reference" is the pass's time over the reference's.
// Needs an X display: run it as tools/with-xvfb build/bench/bench_frame.

#include <benchmark/benchmark.h>

#include <GL/gl.h>
#include <SDL.h>
#include <stdlib.h>

#include "frontend/frame_loop.h"
#include "frontend/startup.h"

static double step_clock_now(void *context)
{
    double *now = (double *)context;
    *now += STEP_DT;
    return *now;
}

static void step_clock_sleep(void *context, double seconds)
{
    *(double *)context += seconds;
}

static void BM_ReferencePollClearSwap(benchmark::State &state)
{
    if (!main_window) {
        state.SkipWithError("no window (needs an X display)");
        return;
    }
    SDL_Window *window = SDL_GL_GetCurrentWindow();
    SDL_Event event;
    for (auto _ : state) {
        while (SDL_PollEvent(&event)) {
        }
        glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
        SDL_GL_SwapWindow(window);
    }
}

static void BM_FrameLoopPass(benchmark::State &state)
{
    if (!main_window) {
        state.SkipWithError("no window (needs an X display)");
        return;
    }
    MainLoopState loop;
    main_loop_state_init(&loop);
    loop.cursor_axis_x = vekl_axis_open(main_window, "cursor-x");
    loop.cursor_axis_y = vekl_axis_open(main_window, "cursor-y");
    double now = 0;
    FrameClock clock = {step_clock_now, step_clock_sleep, &now};
    for (auto _ : state)
        frame_loop_pass(&loop, &clock, &main_loop_hooks);
    state.counters["steps_per_pass"] =
        benchmark::Counter((double)loop.steps_run / (double)state.iterations());
    vekl_axis_close(loop.cursor_axis_x);
    vekl_axis_close(loop.cursor_axis_y);
}

// Google Benchmark reports times itself; the ratio needs both in one run, so
// each is timed once more here, back to back, on the same window.
static double time_per_frame(void (*frame)(void *), void *context, int frames)
{
    Uint64 start = SDL_GetPerformanceCounter();
    for (int i = 0; i < frames; i++)
        frame(context);
    return (double)(SDL_GetPerformanceCounter() - start) / SDL_GetPerformanceFrequency() / frames;
}

static void reference_frame(void *context)
{
    SDL_Event event;
    while (SDL_PollEvent(&event)) {
    }
    glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
    SDL_GL_SwapWindow((SDL_Window *)context);
}

struct PassContext {
    MainLoopState loop;
    double now;
    FrameClock clock;
};

static void pass_frame(void *context)
{
    PassContext *p = (PassContext *)context;
    frame_loop_pass(&p->loop, &p->clock, &main_loop_hooks);
}

static void BM_FrameLoopPassOfReference(benchmark::State &state)
{
    if (!main_window) {
        state.SkipWithError("no window (needs an X display)");
        return;
    }
    PassContext pass;
    main_loop_state_init(&pass.loop);
    pass.now = 0;
    pass.clock = FrameClock{step_clock_now, step_clock_sleep, &pass.now};
    pass.loop.cursor_axis_x = vekl_axis_open(main_window, "cursor-x");
    pass.loop.cursor_axis_y = vekl_axis_open(main_window, "cursor-y");
    SDL_Window *window = SDL_GL_GetCurrentWindow();
    double reference = 0, ours = 0;
    for (auto _ : state) {
        reference += time_per_frame(reference_frame, window, 500);
        ours += time_per_frame(pass_frame, &pass, 500);
    }
    state.counters["reference_us"] = reference / state.iterations() * 1e6;
    state.counters["pass_us"] = ours / state.iterations() * 1e6;
    state.counters["of_reference"] = ours / reference;
    vekl_axis_close(pass.loop.cursor_axis_x);
    vekl_axis_close(pass.loop.cursor_axis_y);
}

BENCHMARK(BM_ReferencePollClearSwap)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_FrameLoopPass)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_FrameLoopPassOfReference)->Iterations(4)->Unit(benchmark::kMillisecond);

int main(int argc, char **argv)
{
    const char *test_display = getenv("ZV_TEST_DISPLAY");
    if (test_display && *test_display && !getenv("DISPLAY"))
        setenv("DISPLAY", test_display, 1);
    benchmark::Initialize(&argc, argv);
    main_window = vekl_gl_open("Zelvo", 320, 240, 24, 0, 16, 0, 0);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    vekl_gl_close(main_window);
    main_window = nullptr;
    return 0;
}
