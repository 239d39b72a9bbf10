// bench_terrain.cpp — the terrain's hot paths against plain memory work.
//
// A temporary data folder holds the starter track (written by the data
// generator's own code) and a generated 1025 x 1025 track. Pairs to compare:
//   GroundHeight/N    vs ReferenceHeightRead/N: 4096 queries at random points
//                        against 4096 reads of the nearest vertex, on a grid
//                        that fits the cache (6) and one that does not (9);
//   MetricRebuild/N   vs ReferenceHeightScan/N: a full error-metric rebuild
//                        against one pass over the heights;
//   TrackLoad/T       vs ReferenceReadFiles/T: track_load + track_free against
//                        reading the track's files raw through the file layer;
//   ClodsStep         vs ReferenceClodGround: one step of 2000 live clods
//                        against 2000 ground-height queries.

#include <benchmark/benchmark.h>

#include <math.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>

#include <string>
#include <vector>

#include "resources/stream.h"
#include "terrain/clods.h"
#include "terrain/ground.h"
#include "terrain/tiles.h"
#include "terrain/track.h"
#include "tools/bench/bench_support.h"
#include "tools/datagen/datagen.h"

enum { QUERIES = 4096 };

static std::string bench_root;
static const char *const TRACKS[] = {"rabbithill", "big"};

// Runs before main, so before the file layer reads ZV_HOME.
static struct BenchData {
    BenchData()
    {
        char pattern[] = "/tmp/zv_bench_terrain_XXXXXX";
        if (!mkdtemp(pattern))
            exit(1);
        bench_root = pattern;
        std::string data = bench_root + "/data/";
        mkdir(data.c_str(), 0700);
        setenv("ZV_HOME", data.c_str(), 1);
        setenv("XDG_DATA_HOME", (bench_root + "/xdg").c_str(), 1);
        DataSink sink = {nullptr, data, false};
        datagen_tracks(&sink);
        bench_write_big_track(data + "big", 0.2, 0.11);
    }
    ~BenchData()
    {
        bench_remove_folder(bench_root);
    }
} bench_data;

// An in-memory terrain of grid exponent n with rough heights.
struct BenchTerrain {
    Terrain t;
    explicit BenchTerrain(int n)
    {
        memset(&t, 0, sizeof t);
        t.grid_shift = n;
        t.dim = (2 << n) + 1;
        t.cell_size = 2;
        t.inv_cell_size = 0.5f;
        t.world_size = 2.0f * (float)(2 << n);
        t.error_scale = 1;
        size_t count = (size_t)t.dim * t.dim;
        t.heights = (float *)malloc(count * sizeof(float));
        for (size_t v = 0; v < count; v++)
            t.heights[v] = (float)((v * 2654435761u) % 1000) * 0.01f;
        int tiles = 1 << n;
        t.metric_count = 4 * tiles * tiles / 3;
        t.error_metric[0] = (float *)calloc((size_t)t.metric_count, sizeof(float));
        t.error_metric[1] = (float *)calloc((size_t)t.metric_count, sizeof(float));
        t.height_serial = 1;
        terrain_metric_start(&t);
    }
    ~BenchTerrain() { terrain_free(&t); }
};

static std::vector<float> random_points(float extent)
{
    std::vector<float> p(2 * QUERIES);
    uint32_t r = 12345;
    for (float &v : p) {
        r = r * 1664525u + 1013904223u;
        v = (float)(r >> 8) / 16777216.0f * extent;
    }
    return p;
}

static void BM_GroundHeight(benchmark::State &state)
{
    BenchTerrain b((int)state.range(0));
    std::vector<float> p = random_points(b.t.world_size);
    for (auto _ : state) {
        float sum = 0;
        for (int q = 0; q < QUERIES; q++)
            sum += ground_height(&b.t, p[2 * q], p[2 * q + 1]);
        benchmark::DoNotOptimize(sum);
    }
    state.SetItemsProcessed(state.iterations() * QUERIES);
}
BENCHMARK(BM_GroundHeight)->Arg(6)->Arg(9);

static void BM_ReferenceHeightRead(benchmark::State &state)
{
    BenchTerrain b((int)state.range(0));
    std::vector<float> p = random_points(b.t.world_size);
    for (auto _ : state) {
        float sum = 0;
        for (int q = 0; q < QUERIES; q++) {
            int i = (int)(p[2 * q] * b.t.inv_cell_size), k = (int)(p[2 * q + 1] * b.t.inv_cell_size);
            sum += b.t.heights[i + k * b.t.dim];
        }
        benchmark::DoNotOptimize(sum);
    }
    state.SetItemsProcessed(state.iterations() * QUERIES);
}
BENCHMARK(BM_ReferenceHeightRead)->Arg(6)->Arg(9);

static void BM_MetricRebuild(benchmark::State &state)
{
    BenchTerrain b((int)state.range(0));
    for (auto _ : state) {
        b.t.height_serial++;
        benchmark::DoNotOptimize(terrain_update_error(&b.t, TERRAIN_UNLIMITED_BUDGET));
    }
}
BENCHMARK(BM_MetricRebuild)->Arg(7)->Arg(9)->Unit(benchmark::kMillisecond);

static void BM_ReferenceHeightScan(benchmark::State &state)
{
    BenchTerrain b((int)state.range(0));
    size_t count = (size_t)b.t.dim * b.t.dim;
    for (auto _ : state) {
        float sum = 0;
        for (size_t v = 0; v < count; v++)
            sum += b.t.heights[v];
        benchmark::DoNotOptimize(sum);
    }
}
BENCHMARK(BM_ReferenceHeightScan)->Arg(7)->Arg(9)->Unit(benchmark::kMillisecond);

static void BM_TrackLoad(benchmark::State &state)
{
    for (auto _ : state) {
        track_name = TRACKS[state.range(0)];
        if (!track_load()) {
            state.SkipWithError("track did not load");
            break;
        }
        track_free();
    }
    track_name = nullptr;
}
BENCHMARK(BM_TrackLoad)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

static void BM_ReferenceReadFiles(benchmark::State &state)
{
    static const char *const FILES[] = {"terrain.hf", "shadingx2.ppm", "tileinfo", "texturelist", "tilemap",
                                        "timing_gates", "statues", "billboards", "decals", "lighting"};
    std::vector<unsigned char> block(1 << 16);
    for (auto _ : state) {
        long total = 0;
        for (const char *f : FILES) {
            std::string path = std::string("@") + TRACKS[state.range(0)] + "/" + f;
            Stream *s = vfs_open(path.c_str(), "rb");
            if (!s)
                continue;
            int n;
            while ((n = vfs_read(s, block.data(), (int)block.size())) > 0)
                total += n;
            vfs_close(s);
        }
        benchmark::DoNotOptimize(total);
    }
}
BENCHMARK(BM_ReferenceReadFiles)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

// 2000 clods falling from so high over the starter track that they stay in
// the air, so every step tests every clod against the ground.
struct LiveClods {
    RoostParams params;
    LiveClods()
    {
        track_name = "rabbithill";
        track_load();
        tile_roost_defaults(&params);
        params.drag = 0;
        fill();
    }
    void fill()
    {
        roost_reset();
        for (int i = 0; i < ROOST_CLODS; i++) {
            float p[3] = {100.0f + (float)(i % 50) * 10, 1.0e6f, 100.0f + (float)(i / 50) * 10};
            float v[3] = {(float)(i % 7) - 3, -1, (float)(i % 5) - 2};
            roost_spawn(p, v, 0.1f, &params);
        }
    }
    ~LiveClods()
    {
        track_free();
        track_name = nullptr;
    }
};

static void BM_ClodsStep(benchmark::State &state)
{
    LiveClods clods;
    int steps = 0;
    for (auto _ : state) {
        roost_update();
        if (++steps == 20000) {   // about 60 s of fall, far from the ground
            state.PauseTiming();
            clods.fill();
            steps = 0;
            state.ResumeTiming();
        }
    }
    state.SetItemsProcessed(state.iterations() * ROOST_CLODS);
}
BENCHMARK(BM_ClodsStep);

static void BM_ReferenceClodGround(benchmark::State &state)
{
    LiveClods clods;
    for (auto _ : state) {
        float sum = 0;
        for (RoostClod *c = roost_live; c; c = c->next)
            sum += ground_height(terrain, c->position[0], c->position[2]);
        benchmark::DoNotOptimize(sum);
    }
    state.SetItemsProcessed(state.iterations() * ROOST_CLODS);
}
BENCHMARK(BM_ReferenceClodGround);

BENCHMARK_MAIN();
