// bench_support.h — what the benchmarks share: the build's game data, scratch
// files, a flat test ground and a count of heap allocations.
//
// Header only: each benchmark is one program of one file. A benchmark that
// counts allocations defines BENCH_COUNT_ALLOCATIONS before including this,
// which replaces malloc for the whole process.

#pragma once

#include <limits.h>
#include <math.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "terrain/terrain.h"

#ifdef BENCH_COUNT_ALLOCATIONS
// Every heap allocation of the process, to show that a hot path needs none.
static long allocation_count;
extern "C" void *__libc_malloc(size_t size);
extern "C" void *malloc(size_t size)
{
    __atomic_add_fetch(&allocation_count, 1, __ATOMIC_RELAXED);
    return __libc_malloc(size);
}
#endif

// The build's program folder, where the generator wrote the game data
// (../bin/ beside the benchmark); empty when the program cannot find itself.
inline std::string bench_program_folder(void)
{
    char path[PATH_MAX];
    ssize_t length = readlink("/proc/self/exe", path, sizeof path - 1);
    if (length <= 0)
        return std::string();
    path[length] = 0;
    std::string folder = path;
    return folder.substr(0, folder.rfind('/')) + "/../bin/";
}

// Points ZV_HOME at the build's game data unless it is set already.
inline void bench_data_folder(void)
{
    if (getenv("ZV_HOME"))
        return;
    std::string folder = bench_program_folder();
    if (!folder.empty())
        setenv("ZV_HOME", folder.c_str(), 1);
}

// A flat 2048 ft ground of 17 x 17 heights, made afresh at each call.
inline Terrain *bench_flat_ground(void)
{
    static Terrain flat_ground;
    static std::vector<float> flat_heights;
    memset(&flat_ground, 0, sizeof flat_ground);
    flat_ground.dim = 17;
    flat_ground.cell_size = 128;
    flat_ground.inv_cell_size = 1.0f / 128;
    flat_ground.world_size = 2048;
    flat_ground.height_min = -50;
    flat_heights.assign(17 * 17, 0);
    flat_ground.heights = flat_heights.data();
    return &flat_ground;
}

// Writes a whole file; a benchmark cannot run without its files.
inline void bench_write_bytes(const std::string &path, const std::string &bytes)
{
    FILE *f = fopen(path.c_str(), "wb");
    if (!f) {
        perror(path.c_str());
        exit(1);
    }
    fwrite(bytes.data(), 1, bytes.size(), f);
    fclose(f);
}

// A whole file, or empty when it cannot be read.
inline std::string bench_read_file(const std::string &path)
{
    std::string text;
    FILE *f = fopen(path.c_str(), "rb");
    if (!f)
        return text;
    char buffer[65536];
    size_t n;
    while ((n = fread(buffer, 1, sizeof buffer, f)) > 0)
        text.append(buffer, n);
    fclose(f);
    return text;
}

// A 1025 x 1025 track in folder: rolling binary heights with bumps of height
// bump and wave number wave, flat shading, one tile.
inline void bench_write_big_track(const std::string &folder, double bump, double wave)
{
    mkdir(folder.c_str(), 0700);
    int n = 9, dim = (2 << n) + 1;
    std::string hf = "9 2.0 0 60\n:";
    for (int k = 0; k < dim; k++)
        for (int i = 0; i < dim; i++) {
            double h = 0.5 + 0.25 * sin(i * 0.031) * cos(k * 0.027) + bump * sin((i + k) * wave);
            int s = (int)(h * 65535);
            hf.push_back((char)(s & 0xff));
            hf.push_back((char)(s >> 8));
        }
    bench_write_bytes(folder + "/terrain.hf", hf);
    std::string ppm = "P6\n" + std::to_string(dim) + " " + std::to_string(dim) + "\n255\n";
    ppm.append((size_t)dim * dim * 3, (char)100);
    bench_write_bytes(folder + "/shadingx2.ppm", ppm);
    bench_write_bytes(folder + "/texturelist", "0.9 5 15 dirt.png\n");
    bench_write_bytes(folder + "/tilemap", std::string((size_t)(1 << n) * (1 << n), '\0'));
}

// Removes a scratch folder with all that is in it.
inline void bench_remove_folder(const std::string &folder)
{
    std::string command = "rm -rf '" + folder + "'";
    if (system(command.c_str()) != 0)
        fprintf(stderr, "could not remove %s\n", folder.c_str());
}
