// terrain_fixture.cpp — temporary folders, file writers and in-memory terrains.

#include "tests/terrain/terrain_fixture.h"

#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>

#include "terrain/track.h"

// Sets up a throwaway folder tree under /tmp before main runs and points the game's environment
// variables at it, then builds test terrains in two ways. Some helpers make scratch folders in
// that tree and fill a folder with the bytes of a track, for tests that load from disk; MemTerrain
// fills a terrain struct directly, with no files. The folder helpers depend on these strings,
// which the constructor of fixture_folders fills.
static std::string temp_root;
static std::string data_dir, home_dir;

// Runs before main, so before the file layer looks at the environment.
static struct FixtureFolders {
    // The path strings are defined above this object, so they are constructed before it and
    // destroyed after it; the destructor can still read temp_root.
    FixtureFolders()
    {
        char pattern[] = "/tmp/zv_terrain_XXXXXX";
        if (!mkdtemp(pattern))
            abort();
        temp_root = pattern;
        data_dir = temp_root + "/data/";
        home_dir = temp_root + "/xdg/Zelvo/";
        mkdir(data_dir.c_str(), 0700);
        // mkdir makes one level at a time, so xdg must exist before the home folder inside it.
        mkdir((temp_root + "/xdg").c_str(), 0700);
        mkdir(home_dir.c_str(), 0700);
        setenv("ZV_HOME", data_dir.c_str(), 1);
        setenv("XDG_DATA_HOME", (temp_root + "/xdg").c_str(), 1);
        for (int i = 0; fixture_track_names[i]; i++) {
            std::string folder = data_dir + fixture_track_names[i];
            mkdir(folder.c_str(), 0700);
            // Only the header is written, with no samples after the colon.
            write_file(folder + "/terrain.hf", "6 1 0 1\n:");
        }
    }
    ~FixtureFolders()
    {
        std::string command = "rm -rf '" + temp_root + "'";
        if (system(command.c_str()) != 0)
            fprintf(stderr, "could not remove %s\n", temp_root.c_str());
    }
} fixture_folders;

const std::string &fixture_data_dir(void) { return data_dir; }
const std::string &fixture_home_dir(void) { return home_dir; }

std::string fixture_temp_dir(void)
{
    std::string pattern = temp_root + "/tXXXXXX";
    // mkdtemp overwrites the X's in place, so it needs a writable, null-terminated copy.
    std::vector<char> buffer(pattern.begin(), pattern.end());
    buffer.push_back(0);
    if (!mkdtemp(buffer.data()))
        abort();
    return std::string(buffer.data());
}

std::string fixture_data_track(void)
{
    std::string pattern = data_dir + "tXXXXXX";
    std::vector<char> buffer(pattern.begin(), pattern.end());
    buffer.push_back(0);
    if (!mkdtemp(buffer.data()))
        abort();
    std::string folder = buffer.data();
    // Only the last path component is returned, so a caller puts fixture_data_dir() in front to
    // reach the folder.
    return folder.substr(folder.rfind('/') + 1);
}

bool file_exists(const std::string &path)
{
    struct stat st;
    return stat(path.c_str(), &st) == 0;
}

std::string hf_binary(int n, float cell_size, float lo, float hi, const SampleFunc &sample)
{
    char header[128];
    snprintf(header, sizeof header, "%d %f %f %f\n:", n, cell_size, lo, hi);
    std::string bytes = header;
    // With n = 6 this is 128 + 1 = 129 samples a side, or 33282 bytes after the header.
    int dim = (2 << n) + 1;
    for (int k = 0; k < dim; k++)
        for (int i = 0; i < dim; i++) {
            // i runs fastest, and each sample goes low byte first: 0x1234 is stored as 34 12.
            uint16_t s = sample(i, k);
            bytes.push_back((char)(s & 0xff));
            bytes.push_back((char)(s >> 8));
        }
    return bytes;
}

std::string ppm_image(int width, int height, uint8_t r, uint8_t g, uint8_t b)
{
    std::string bytes = "P6\n" + std::to_string(width) + " " + std::to_string(height) + "\n255\n";
    for (int i = 0; i < width * height; i++) {
        bytes.push_back((char)r);
        bytes.push_back((char)g);
        bytes.push_back((char)b);
    }
    return bytes;
}

std::string pgm_image(int width, int height, uint8_t v)
{
    std::string bytes = "P5\n" + std::to_string(width) + " " + std::to_string(height) + "\n255\n";
    bytes.append((size_t)width * height, (char)v);
    return bytes;
}

// The sizes must agree: n = 6 gives 129 samples a side, matching the shading image, and 128 cells
// at two to a tile give the 64 x 64 tilemap.
void write_basic_track(const std::string &folder, uint16_t sample)
{
    mkdir(folder.c_str(), 0700);
    write_file(folder + "/terrain.hf", hf_binary(6, 2.0f, 0, 10, [=](int, int) { return sample; }));
    write_file(folder + "/shadingx2.ppm", ppm_image(129, 129, 60, 70, 80));
    write_file(folder + "/texturelist", "dirt.png\n");
    write_file(folder + "/tilemap", std::string(64 * 64, '\0'));
}

// For n = 6 and cell_size 2, dim is 129 and world_size 256. The memset leaves every field not set
// here zero or null.
MemTerrain::MemTerrain(int n, float cell_size, const std::function<float(int, int)> &height)
{
    memset(&t, 0, sizeof t);
    t.grid_shift = n;
    t.dim = (2 << n) + 1;
    t.cell_size = cell_size;
    t.inv_cell_size = 1.0f / cell_size;
    t.tile_size = 2 * cell_size;
    t.world_size = cell_size * (float)(2 << n);
    size_t count = (size_t)t.dim * t.dim;
    t.heights = (float *)calloc(count, sizeof(float));
    t.shading = (uint8_t *)calloc(count * 3, 1);
    t.shadows = (uint8_t *)calloc(count, 1);
    t.error_scale = 1;
    for (int k = 0; k < t.dim; k++)
        for (int i = 0; i < t.dim; i++)
            h(i, k) = height(i, k);
    // Starting from a real sample rather than 0 keeps the range right when all heights lie above
    // or below zero.
    t.height_min = t.height_max = t.heights[0];
    for (size_t v = 0; v < count; v++) {
        if (t.heights[v] < t.height_min) t.height_min = t.heights[v];
        if (t.heights[v] > t.height_max) t.height_max = t.heights[v];
    }
    t.camera_cell[0] = t.camera_cell[1] = TERRAIN_NO_CAMERA;
}

MemTerrain::~MemTerrain()
{
    terrain_free(&t);
}

// White sun along +y with no ambient. This overwrites the global track_lighting and does not
// restore it.
void fixture_simple_lighting(void)
{
    track_lighting.sun_vector[0] = 0;
    track_lighting.sun_vector[1] = 1;
    track_lighting.sun_vector[2] = 0;
    for (int c = 0; c < 3; c++) {
        track_lighting.sun_color[c] = 1;
        track_lighting.ambient[c] = 0;
    }
}
