// Texture lookup by name among 300 cached entries.
//
// The cache walks its entries in load order comparing names without letter
// case. Requested: the last-loaded name (the longest walk) and one in the
// middle. Reference: the bare walk, strcasecmp over the same 300 names in a
// plain array. The cache runs headless here (no context, ids 0), which is
// exactly the lookup path of a game with a window.

#include <benchmark/benchmark.h>

#include <stdio.h>
#include <stdlib.h>
#include <strings.h>
#include <unistd.h>

#include <filesystem>
#include <string>
#include <vector>

#include "resources/texture.h"

namespace {

const int ENTRIES = 300;

struct CachedNames {
    std::string dir;
    std::vector<std::string> names;
    CachedNames()
    {
        char name[] = "/tmp/zv_bench_texture_XXXXXX";
        dir = mkdtemp(name);
        for (int i = 0; i < ENTRIES; i++) {
            // track-like names sharing a long prefix
            std::string path = dir + "/tracks/rabbithill/textures/tile-" + std::to_string(i) + ".ppm";
            std::filesystem::create_directories(dir + "/tracks/rabbithill/textures");
            FILE *f = fopen(path.c_str(), "wb");
            fprintf(f, "P6\n4 4\n255\n");
            for (int k = 0; k < 48; k++)
                fputc(k, f);
            fclose(f);
            texture_load(path.c_str());
            names.push_back(path);
        }
    }
    ~CachedNames() { std::filesystem::remove_all(dir); }
};

CachedNames &cached()
{
    static CachedNames names;
    return names;
}

void BM_ReferenceCaselessWalk(benchmark::State &state)
{
    const std::vector<std::string> &names = cached().names;
    std::vector<const char *> table;
    for (auto &n : names)
        table.push_back(n.c_str());
    const char *wanted = names[(size_t)state.range(0)].c_str();
    for (auto _ : state) {
        int found = -1;
        for (int i = 0; i < ENTRIES; i++)
            if (strcasecmp(table[(size_t)i], wanted) == 0) {
                found = i;
                break;
            }
        benchmark::DoNotOptimize(found);
    }
}
BENCHMARK(BM_ReferenceCaselessWalk)->Arg(ENTRIES - 1)->Arg(ENTRIES / 2);

void BM_TextureLookup(benchmark::State &state)
{
    const char *wanted = cached().names[(size_t)state.range(0)].c_str();
    for (auto _ : state)
        benchmark::DoNotOptimize(texture_load_entry(wanted));
}
BENCHMARK(BM_TextureLookup)->Arg(ENTRIES - 1)->Arg(ENTRIES / 2);

}  // namespace

BENCHMARK_MAIN();
