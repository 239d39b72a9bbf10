// bench_world.cpp — the world frame: ground mesh, composition, billboards.
//
// Uses the built game data (the starter track "rabbithill") and a generated
// 1025 x 1025 track in a temporary home folder. Pairs to compare:
//   GroundLodNull/T  vs FullGridNull/T: refine + walk at the default detail
//                       with a null backend against handing the whole grid's
//                       vertices over once (T 0 starter, 1 the big track);
//                       counters give both polygon counts;
//   GroundLodGL/T    vs FullGridGL/T: the same drawn under the X server's
//                       OpenGL (llvmpipe in CI), one call for the full grid;
//   Compose/S:          one near-texture composition of S texels;
//   BillboardSort/L:    2000 clods + 5000 trees keyed, sorted and batched with
//                       look-ahead L (1 and 8), with the texture changes;
//   WorldFrameCpu    vs WorldFrameGL: the game's own work per world frame of
//                       the starter track (null backend) against the whole
//                       frame drawn at 640 x 480.
// The OpenGL ones need DISPLAY or ZV_TEST_DISPLAY (tools/with-xvfb) and are
// skipped without.

#include <benchmark/benchmark.h>

#include <GL/gl.h>
#include <limits.h>
#include <math.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "graphics/billboards.h"
#include "graphics/glext.h"
#include "graphics/ground_lod.h"
#include "graphics/ground_tex.h"
#include "graphics/render_world.h"
#include "graphics/view.h"
#include "platform/vekl_display.h"
#include "resources/switches.h"
#include "terrain/ground.h"
#include "terrain/terrain.h"
#include "terrain/track.h"
#include "tools/bench/bench_display.h"
#include "tools/bench/bench_support.h"

static std::string bench_root;
static const char *const TRACKS[] = {"rabbithill", "big"};

// Runs before main, so before the file layer reads ZV_HOME.
static struct BenchData {
    BenchData()
    {
        std::string bin = bench_program_folder();
        if (bin.empty())
            exit(1);
        char pattern[] = "/tmp/zv_bench_world_XXXXXX";
        if (!mkdtemp(pattern))
            exit(1);
        bench_root = pattern;
        mkdir((bench_root + "/xdg").c_str(), 0700);
        mkdir((bench_root + "/xdg/Zelvo").c_str(), 0700);
        setenv("ZV_HOME", bin.c_str(), 1);
        setenv("XDG_DATA_HOME", (bench_root + "/xdg").c_str(), 1);
        bench_write_big_track(bench_root + "/xdg/Zelvo/big", 0.02, 0.41);
        ground_error_scale = 0.125f / 50;   // "Ground Geometric Detail" at its default, 50
    }
    ~BenchData()
    {
        bench_remove_folder(bench_root);
    }
} bench_data;

static VeklDisplay *bench_display(void)
{
    return bench_gl_display("Zelvo world bench");
}

// Loads track T once (with a context when there is one) and keeps it.
static bool use_track(int which)
{
    static int loaded = -1;
    bench_display();
    if (loaded == which)
        return true;
    if (loaded >= 0)
        track_free();
    track_name = TRACKS[which];
    loaded = track_load() ? which : -1;
    return loaded == which;
}

// Track which loaded, and with gl the X display open; else the benchmark is
// skipped with the reason.
static bool track_ready(benchmark::State &state, int which, bool gl)
{
    if (gl && !bench_display()) {
        state.SkipWithError("no X display");
        return false;
    }
    if (!use_track(which)) {
        state.SkipWithError("track did not load");
        return false;
    }
    return true;
}

// The camera a player would have: behind the first gate on the starter
// track, low over the middle of the big one.
static void bench_camera(int which, float eye[3], float target[3])
{
    if (which == 0) {
        view_course_camera(eye, target);
        return;
    }
    float c = terrain->world_size * 0.5f;
    eye[0] = c, eye[2] = c;
    eye[1] = ground_height(terrain, c, c) + 8;
    target[0] = c + 100, target[2] = c - 60, target[1] = eye[1] - 10;
}

static void set_view(int which)
{
    float eye[3], target[3], rot[9];
    bench_camera(which, eye, target);
    view_lookat_rotation(eye, target, rot);
    memcpy(terrain->view_pos, eye, sizeof terrain->view_pos);
    for (int i = 0; i < 3; i++)
        terrain->view_dir[i] = -rot[i * 3 + 2];
}

struct NullCounts {
    long triangles = 0, binds = 0;
};
static void null_bind(void *c, TextureId, int) { ((NullCounts *)c)->binds++; }
static void null_fan(void *c, const float *p, const float *t, int count)
{
    benchmark::DoNotOptimize(p);
    benchmark::DoNotOptimize(t);
    ((NullCounts *)c)->triangles += count - 2;
}

static double full_grid_triangles(void)
{
    double cells = (double)(terrain->dim - 1);
    return 2 * cells * cells;
}

static void BM_GroundLodNull(benchmark::State &state)
{
    int which = (int)state.range(0);
    if (!track_ready(state, which, false))
        return;
    set_view(which);
    NullCounts counts;
    GroundLodBackend backend = {&counts, null_bind, null_fan};
    for (auto _ : state) {
        counts = NullCounts{};
        groundlod_walk(terrain, &backend);
    }
    state.counters["triangles"] = (double)counts.triangles;
    state.counters["full_grid_triangles"] = full_grid_triangles();
    state.counters["fewer_x"] = full_grid_triangles() / (double)counts.triangles;
    state.counters["binds"] = (double)counts.binds;
}
BENCHMARK(BM_GroundLodNull)->Arg(0)->Arg(1)->Unit(benchmark::kMicrosecond);

// One call's worth of data: every vertex of the grid into one array.
static void BM_FullGridNull(benchmark::State &state)
{
    int which = (int)state.range(0);
    if (!track_ready(state, which, false))
        return;
    int dim = terrain->dim;
    std::vector<float> vertices((size_t)dim * dim * 3);
    for (auto _ : state) {
        float *v = vertices.data();
        for (int k = 0; k < dim; k++)
            for (int i = 0; i < dim; i++) {
                *v++ = (float)i * terrain->cell_size;
                *v++ = terrain->heights[i + k * dim];
                *v++ = (float)k * terrain->cell_size;
            }
        benchmark::DoNotOptimize(vertices.data());
    }
    state.counters["triangles"] = full_grid_triangles();
}
BENCHMARK(BM_FullGridNull)->Arg(0)->Arg(1)->Unit(benchmark::kMicrosecond);

static void gl_view(int which)
{
    float eye[3], target[3], rot[9];
    bench_camera(which, eye, target);
    view_lookat_rotation(eye, target, rot);
    view_set_3d(640, 480);
    float m[16] = {rot[0], rot[1], rot[2], 0, rot[3], rot[4], rot[5], 0,
                   rot[6], rot[7], rot[8], 0, 0, 0, 0, 1};
    glLoadMatrixf(m);
    glTranslatef(-eye[0], -eye[1], -eye[2]);
    glDisable(GL_DEPTH_TEST);
    glDisable(GL_LIGHTING);
}

static void BM_GroundLodGL(benchmark::State &state)
{
    int which = (int)state.range(0);
    if (!track_ready(state, which, true))
        return;
    set_view(which);
    for (auto _ : state) {
        gl_view(which);
        groundlod_draw(terrain);
        glFinish();
    }
    state.counters["polygons"] = (double)terrain->ground_polygons;
}
BENCHMARK(BM_GroundLodGL)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

static void BM_FullGridGL(benchmark::State &state)
{
    int which = (int)state.range(0);
    if (!track_ready(state, which, true))
        return;
    int dim = terrain->dim;
    std::vector<float> vertices((size_t)dim * dim * 3);
    for (int k = 0; k < dim; k++)
        for (int i = 0; i < dim; i++) {
            float *v = &vertices[((size_t)k * dim + i) * 3];
            v[0] = (float)i * terrain->cell_size;
            v[1] = terrain->heights[i + k * dim];
            v[2] = (float)k * terrain->cell_size;
        }
    std::vector<unsigned> indices;
    for (int k = 0; k + 1 < dim; k++)
        for (int i = 0; i + 1 < dim; i++) {
            unsigned a = (unsigned)(k * dim + i);
            unsigned q[6] = {a, a + (unsigned)dim, a + 1, a + 1, a + (unsigned)dim, a + (unsigned)dim + 1};
            indices.insert(indices.end(), q, q + 6);
        }
    glEnableClientState(GL_VERTEX_ARRAY);
    glVertexPointer(3, GL_FLOAT, 0, vertices.data());
    glDisable(GL_TEXTURE_2D);
    for (auto _ : state) {
        gl_view(which);
        glDrawElements(GL_TRIANGLES, (GLsizei)indices.size(), GL_UNSIGNED_INT, indices.data());
        glFinish();
    }
    glDisableClientState(GL_VERTEX_ARRAY);
    state.counters["triangles"] = full_grid_triangles();
}
BENCHMARK(BM_FullGridGL)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

static void BM_Compose(benchmark::State &state)
{
    int size = (int)state.range(0);
    if (!track_ready(state, 0, true))
        return;
    int saved = terrain->render_texture_size;
    terrain->render_texture_size = size;
    TextureId tex = terrain_make_render_texture(terrain, 16, 0);
    for (auto _ : state) {
        groundtex_render(terrain, tex, 16, 16, 8);
        glFinish();
    }
    glDeleteTextures(1, &tex);
    terrain->render_texture_size = saved;
    state.counters["fbo"] = terrain->framebuffer && gl_fbo_available ? 1 : 0;
}
BENCHMARK(BM_Compose)->Arg(128)->Arg(256)->Arg(1024)->Unit(benchmark::kMillisecond);

static void BM_BillboardSort(benchmark::State &state)
{
    int lookahead = (int)state.range(0);
    std::vector<Billboard> list(2000 + 5000);
    uint32_t r = 99;
    auto next = [&r]() { r = r * 1664525u + 1013904223u; return (float)(r >> 8) / 16777216.0f; };
    for (size_t i = 0; i < list.size(); i++) {
        Billboard &b = list[i];
        b = Billboard{};
        bool clod = i < 2000;
        b.x = next() * 1000, b.z = next() * 1000, b.y = next() * 10;
        b.height = clod ? 0.3f : 12 + 6 * next();
        b.aspect = clod ? 1 : 0.6f;
        b.texture = clod ? 1 + (TextureId)(next() * 2) : 10 + (TextureId)(next() * 4);
        b.a = 255;
    }
    std::vector<int> work(2 * list.size() + 1);
    float cam[3] = {500, 6, 500}, target[3] = {520, 4, 400}, rot[9];
    view_lookat_rotation(cam, target, rot);
    float back[3] = {rot[2], rot[5], rot[8]};
    float right[3] = {back[2], 0, -back[0]};
    float len = sqrtf(right[0] * right[0] + right[2] * right[2]);
    right[0] /= len, right[2] /= len;
    int k = 0;
    for (auto _ : state) {
        k = billboards_sort(list.data(), (int)list.size(), back, cam, work.data());
        billboards_batch(list.data(), work.data(), k, right, cam, lookahead);
    }
    state.counters["visible"] = k;
    state.counters["texture_changes"] = billboards_texture_changes(list.data(), work.data(), k);
}
BENCHMARK(BM_BillboardSort)->Arg(1)->Arg(8)->Unit(benchmark::kMicrosecond);

static void null_compose(void *, Terrain *, TextureId, int, int, int) {}
static void fake_colour(void *, int, int, unsigned char rgb[3]) { rgb[0] = rgb[1] = rgb[2] = 255; }
static float fake_depth(void *, int, int) { return 1; }

// What the game computes for one world frame, with every OpenGL call left out.
static void BM_WorldFrameCpu(benchmark::State &state)
{
    if (!track_ready(state, 0, false))
        return;
    float eye[3], target[3], rot[9];
    bench_camera(0, eye, target);
    view_lookat_rotation(eye, target, rot);
    NullCounts counts;
    GroundLodBackend backend = {&counts, null_bind, null_fan};
    int count = track_billboards.count;
    std::vector<int> work(2 * (size_t)count + 1);
    float back[3] = {rot[2], rot[5], rot[8]};
    float right[3] = {back[2], 0, -back[0]};
    float len = sqrtf(right[0] * right[0] + right[2] * right[2]);
    right[0] /= len, right[2] /= len;
    PixelReader reader = {nullptr, fake_colour, fake_depth};
    float fade[40];
    for (auto _ : state) {
        render_animate_flaggers();
        memcpy(terrain->view_pos, eye, sizeof terrain->view_pos);
        for (int i = 0; i < 3; i++)
            terrain->view_dir[i] = -rot[i * 3 + 2];
        groundtex_update_with(terrain, null_compose, nullptr);
        groundlod_walk(terrain, &backend);
        render_bike_fades(fade);
        Billboard *list = (Billboard *)track_billboards.data;
        int k = billboards_sort(list, count, back, eye, work.data());
        billboards_batch(list, work.data(), k, right, eye, billboard_optimize_lookahead);
        render_lens_flares_evaluate((LensFlare *)lens_flares.data, lens_flares.count, eye, rot,
                                    view_half_extent, 640, 480, &reader);
    }
}
BENCHMARK(BM_WorldFrameCpu)->Unit(benchmark::kMicrosecond);

static void BM_WorldFrameGL(benchmark::State &state)
{
    if (!track_ready(state, 0, true))
        return;
    float eye[3], target[3];
    bench_camera(0, eye, target);
    for (int i = 0; i < 100; i++)
        render_lookat(eye, target);   // every near texture composed first
    for (auto _ : state) {
        render_lookat(eye, target);
        glFinish();
    }
}
BENCHMARK(BM_WorldFrameGL)->Unit(benchmark::kMicrosecond);

BENCHMARK_MAIN();
