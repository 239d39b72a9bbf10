// fuzz_terrain_track.h — shared set-up of the terrain fuzz targets.
//
// Each target writes its input as one file of a small track folder (grid
// exponent 6, one tile, flat) in a private temporary folder and hands it to
// the reader under test. The folder is made once per process and removed
// when it ends.

#pragma once

#include <ftw.h>
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string>

#include "resources/image.h"

static std::string fuzz_folder;

static void fuzz_write(const std::string &name, const void *data, size_t size)
{
    std::string path = fuzz_folder + "/" + name;
    FILE *f = fopen(path.c_str(), "wb");
    if (!f)
        abort();
    fwrite(data, 1, size, f);
    fclose(f);
}

static void fuzz_write_text(const std::string &name, const std::string &text)
{
    fuzz_write(name, text.data(), text.size());
}

static int fuzz_remove_entry(const char *path, const struct stat *, int, struct FTW *)
{
    return remove(path);
}

static void fuzz_remove_folder(void)
{
    nftw(fuzz_folder.c_str(), fuzz_remove_entry, 8, FTW_DEPTH | FTW_PHYS);
}

// The folder with a complete flat track, removed at exit; returns its path.
static const char *fuzz_track_folder(void)
{
    if (!fuzz_folder.empty())
        return fuzz_folder.c_str();
    char pattern[64];
    snprintf(pattern, sizeof pattern, "/tmp/zv_fuzz_terrain_%d_XXXXXX", (int)getpid());
    if (!mkdtemp(pattern))
        abort();
    fuzz_folder = pattern;
    atexit(fuzz_remove_folder);
    image_side_limit = 300;
    std::string hf = "6 2.0 0 10\n:";
    hf.append((size_t)129 * 129 * 2, '\0');
    fuzz_write_text("terrain.hf", hf);
    std::string ppm = "P6\n129 129\n255\n";
    ppm.append((size_t)129 * 129 * 3, (char)90);
    fuzz_write_text("shadingx2.ppm", ppm);
    fuzz_write_text("texturelist", "dirt.png\n");
    fuzz_write_text("tilemap", std::string(64 * 64, '\0'));
    return fuzz_folder.c_str();
}
