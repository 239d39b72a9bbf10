// The track editor on the largest grid (2049 x 2049 vertices): a commit, an
// undo, one application of each brush (Smooth at its widest disc being the
// worst) and, with an X display, one editor frame under Mesa.
//
// Reference: one fixed step of real time, 1/128 s: the counter "steps" is the
// mean time per iteration in steps (time / (1/128 s)), "longest_steps" the
// longest single step; the goal is no editor step above 4. Also shown:
// a plain copy of the heights and shading (memcpy of the same bytes), the
// floor of what a commit can cost.

#include <benchmark/benchmark.h>

#include <GL/gl.h>
#include <math.h>
#include <stdlib.h>
#include <string.h>

#include <chrono>
#include <vector>

#include "editor/editor.h"
#include "platform/vekl_display.h"
#include "resources/gl_seam.h"
#include "terrain/ground.h"
#include "terrain/track.h"

namespace {

const double STEP_SECONDS = 1.0 / 128;

struct BigTerrain {
    Terrain t;
    BigTerrain()
    {
        memset(&t, 0, sizeof t);
        t.grid_shift = TERRAIN_MAX_GRID_SHIFT;
        t.dim = (2 << t.grid_shift) + 1;
        t.cell_size = 2;
        t.inv_cell_size = 0.5f;
        t.tile_size = 4;
        t.world_size = 2.0f * (float)(2 << t.grid_shift);
        size_t count = (size_t)t.dim * t.dim;
        t.heights = (float *)malloc(count * sizeof(float));
        t.shading = (uint8_t *)calloc(count * 3, 1);
        for (int k = 0; k < t.dim; k++)
            for (int i = 0; i < t.dim; i++)
                t.heights[i + k * t.dim] = 20 * sinf((float)i * 0.01f) * cosf((float)k * 0.013f);
        t.height_min = -20;
        t.height_max = 20;
        t.camera_cell[0] = t.camera_cell[1] = TERRAIN_NO_CAMERA;
        terrain = &t;
        track_lighting.sun_vector[1] = 1;
        editor_input.window_width = 640;
        editor_input.window_height = 480;
        editor_input.mouse_x = 400;
        editor_input.mouse_y = 240;
        editor_init(nullptr, &t);
    }
    ~BigTerrain()
    {
        editor_shutdown();
        terrain = nullptr;
        terrain_free(&t);
    }
};

BigTerrain &big()
{
    static BigTerrain *b = new BigTerrain;
    return *b;
}

void report_steps(benchmark::State &state)
{
    state.counters["steps"] = benchmark::Counter(
        (double)state.iterations() * STEP_SECONDS, benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}

void BM_PlainCopyOfHeightsAndShading(benchmark::State &state)
{
    Terrain &t = big().t;
    size_t count = (size_t)t.dim * t.dim;
    std::vector<float> h(count);
    std::vector<uint8_t> s(count * 3);
    for (auto _ : state) {
        memcpy(h.data(), t.heights, count * sizeof(float));
        memcpy(h.data(), t.heights, count * sizeof(float));
        memcpy(s.data(), t.shading, count * 3);
        benchmark::ClobberMemory();
    }
    report_steps(state);
}

void BM_Commit(benchmark::State &state)
{
    big();
    for (auto _ : state) {
        editor.pending = 1;
        editor_commit();
    }
    report_steps(state);
}

void BM_Undo(benchmark::State &state)
{
    big();
    for (auto _ : state) {
        editor.pending = 1;
        editor_commit();
        editor.pending = 1;
        editor_commit();
        editor_undo();
    }
    state.SetLabel("two commits and one undo");
    report_steps(state);
}

// The big track and the brush of the arguments (mode, strength) at the
// default radius, 64 pixels, with a two-point profile.
void brush_setup(benchmark::State &state)
{
    big();
    editor.mode = (int)state.range(0);
    editor.strength = (float)state.range(1);
    editor.radius_px = 64;
    editor.profile.point_count = 2;
    editor.profile.points[0] = {0, 0};
    editor.profile.points[1] = {400, 30};
}

// One whole application of a brush at the default radius (64 pixels, 546 ft
// here) and the commit that gives the next one work again (see BM_Commit).
void BM_Brush(benchmark::State &state)
{
    brush_setup(state);
    editor.smudge_point[0] = 0;
    for (auto _ : state) {
        editor.smudge_point[0] += 10;   // Smudge acts only after the cursor moved
        if (editor.mode == EDITOR_SNAP)
            editor_snap();
        else
            editor_brush();
        editor.pending = 1;
        editor_commit();   // so the next application has work to do again
    }
    state.SetLabel(editor_mode_names[editor.mode]);
    report_steps(state);
}

// Fixed steps with the tool held and the cursor moving: the brush runs in
// slices, so the longest step is what counts.
void BM_BrushStep(benchmark::State &state)
{
    brush_setup(state);
    editor.tool_active = 1;
    editor.tool_tick = 0;
    editor.smudge_point[0] = 0;
    double longest = 0;
    int x = 300;
    for (auto _ : state) {
        editor_input.mouse_x = 300 + (x++ % 200);
        auto start = std::chrono::steady_clock::now();
        editor_apply_tool();
        double s = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        longest = s > longest ? s : longest;
    }
    editor.tool_active = 0;
    editor_brush_finish();
    editor.pending = 1;
    editor_commit();
    state.counters["longest_steps"] = longest / STEP_SECONDS;
    state.SetLabel(editor_mode_names[editor.mode]);
    report_steps(state);
}

// One editor frame (plain ground, brush overlay, menu column) under Mesa.
void BM_EditorFrame(benchmark::State &state)
{
    big();
    const char *display_name = getenv("ZV_TEST_DISPLAY");
    if (display_name && *display_name) {
        setenv("DISPLAY", display_name, 1);
        setenv("SDL_VIDEODRIVER", "x11", 1);
    }
    static VeklDisplay *display = vekl_gl_open("Zelvo", 640, 480, 24, 0, 16, 0, 0);
    if (!display) {
        state.SkipWithError("no display");
        return;
    }
    editor.mode = EDITOR_RAISE;
    for (auto _ : state) {
        if (!vekl_gl_begin_frame(display)) {
            state.SkipWithError("no frame");
            return;
        }
        editor_draw();
        glFinish();
        vekl_gl_end_frame(display);
    }
    report_steps(state);
}

}  // namespace

BENCHMARK(BM_PlainCopyOfHeightsAndShading)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Commit)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Undo)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Brush)
    ->Unit(benchmark::kMillisecond)
    ->Args({EDITOR_RAISE, 8})
    ->Args({EDITOR_SMOOTH, 8})
    ->Args({EDITOR_SMOOTH, 1024})
    ->Args({EDITOR_SMUDGE, 8})
    ->Args({EDITOR_GRADIENT_LINEAR_PAINT, 1})
    ->Args({EDITOR_SNAP, 8});
BENCHMARK(BM_BrushStep)
    ->Unit(benchmark::kMillisecond)
    ->Iterations(400)
    ->Args({EDITOR_RAISE, 8})
    ->Args({EDITOR_SMOOTH, 1024})
    ->Args({EDITOR_SMUDGE, 8})
    ->Args({EDITOR_SNAP, 8});
BENCHMARK(BM_EditorFrame)->Unit(benchmark::kMillisecond)->UseRealTime();

BENCHMARK_MAIN();
