// terrain_fixture.h — small terrains and track folders for the terrain tests.
//
// Every test binary gets its own data folder and home folder (set before the
// file layer first looks at them), so tests never see each other's tracks or
// the generated game data. Track folders that track_load must accept have to
// exist when the file index is built: fixture_track_names lists them and the
// set-up writes a placeholder "terrain.hf" into each.

#pragma once

#include <stdint.h>

#include <functional>
#include <string>
#include <vector>

#include "terrain/terrain.h"
#include "tests/support/test_files.h"

// Defined by each test binary, ended by a null entry.
extern const char *const fixture_track_names[];

// The data folder (ZV_HOME) and the home folder ($XDG_DATA_HOME/Zelvo/).
const std::string &fixture_data_dir(void);
const std::string &fixture_home_dir(void);
// A new empty folder below the temporary root.
std::string fixture_temp_dir(void);
// A new empty folder in the data folder; returns its name.
std::string fixture_data_track(void);

bool file_exists(const std::string &path);

typedef std::function<uint16_t(int i, int k)> SampleFunc;

// "terrain.hf" with binary samples.
std::string hf_binary(int n, float cell_size, float lo, float hi, const SampleFunc &sample);
// "P6" image of width x height with every pixel rgb.
std::string ppm_image(int width, int height, uint8_t r, uint8_t g, uint8_t b);
std::string pgm_image(int width, int height, uint8_t v);

// A complete small track (grid exponent 6): flat samples of value sample,
// "shadingx2.ppm", a one-line "texturelist" and a zero "tilemap".
void write_basic_track(const std::string &folder, uint16_t sample = 0);

// An in-memory terrain of grid exponent n with heights from a function, with
// shading and shadows, freed by terrain_free.
struct MemTerrain {
    Terrain t;
    MemTerrain(int n, float cell_size, const std::function<float(int, int)> &height);
    ~MemTerrain();
    float &h(int i, int k) { return t.heights[i + k * t.dim]; }
};

// Lighting with a sun straight above, white sun and no ambient.
void fixture_simple_lighting(void);
