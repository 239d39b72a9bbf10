// test_terrain_files.cpp — loading, saving and freeing the terrain record.

#include <gtest/gtest.h>
#include <math.h>
#include <string.h>
#include <sys/stat.h>

#include <string>
#include <vector>

#include "resources/image.h"
#include "terrain/ground.h"
#include "terrain/groundtex_grid.h"
#include "terrain/terrain.h"
#include "terrain/terrain_gl.h"
#include "terrain/track.h"
#include "tests/terrain/terrain_fixture.h"

// Exercises loading, saving and freeing of a terrain record against small track folders written
// for each test. TerrainLoad writes a basic track, and a test then replaces or removes files with
// put and drop before calling load. TerrainSave loads from the data folder, saves into the home
// folder and reloads by the '@' name. Failures show in the returned 0, in the shared message_ring
// and in record_is_empty. The metric budget is a global too, which is why TearDown restores it.
const char *const fixture_track_names[] = {nullptr};

// Matches a whole line anywhere in the ring, old ones included, so a test has to call
// message_clear first or it may find a message from an earlier load.
static bool shown(const std::string &text)
{
    for (auto &line : message_ring)
        if (text == line)
            return true;
    return false;
}

// An empty record isn't all zeros: render_texture_size goes back to 128 and camera_cell to
// TERRAIN_NO_CAMERA. SetUp zeroes the size, so a failing first load passes only if it really
// resets the record.
static bool record_is_empty(const Terrain &t)
{
    return !t.heights && !t.shading && !t.shadows && !t.tilemap && !t.error_metric[0] &&
           !t.error_metric[1] && !t.lowdetail_dirty && !t.block_textures && !t.block_dirty &&
           !t.lowdetail_textures && !t.scratch_pixels && !t.has_decals && t.tile_count == 0 &&
           t.render_texture_size == 128 && t.camera_cell[0] == TERRAIN_NO_CAMERA;
}

struct TerrainLoad : ::testing::Test {
    Terrain t;
    std::string folder;
    void SetUp() override
    {
        memset(&t, 0, sizeof t);
        message_clear();
        folder = fixture_temp_dir();
        write_basic_track(folder);
    }
    void TearDown() override
    {
        // Can come after a failed load that has already emptied the record, so terrain_free has to
        // accept one with nothing left in it.
        terrain_free(&t);
        terrain_load_metric_budget = TERRAIN_UNLIMITED_BUDGET;
    }
    int load() { return terrain_load(&t, folder.c_str()); }
    void put(const char *name, const std::string &bytes) { write_file(folder + "/" + name, bytes); }
    void drop(const char *name) { remove((folder + "/" + name).c_str()); }
};

TEST_F(TerrainLoad, BinarySamplesGiveTheGridAndTheHeightRange)
{
    // Samples map linearly onto the header's range: 0 becomes -10 and 65535 becomes 50. Exponent 7
    // gives 128 tiles and 257 vertices a side, hence the sizes below.
    put("terrain.hf", hf_binary(7, 2.0f, -10, 50, [](int i, int k) {
        return (uint16_t)(i == 3 && k == 4 ? 65535 : 0);
    }));
    put("shadingx2.ppm", ppm_image(257, 257, 1, 2, 3));
    put("tilemap", std::string(128 * 128, '\0'));
    ASSERT_EQ(load(), 1);
    EXPECT_EQ(t.grid_shift, 7);
    EXPECT_EQ(t.dim, 257);
    EXPECT_FLOAT_EQ(t.world_size, 512);
    EXPECT_FLOAT_EQ(t.tile_size, 4);
    EXPECT_FLOAT_EQ(t.height_min, -10);
    EXPECT_FLOAT_EQ(t.height_max, 50);
    EXPECT_EQ(t.heights[3 + 4 * 257], 50.0f);
    EXPECT_EQ(t.heights[0], -10.0f);
    EXPECT_FLOAT_EQ(ground_height(&t, 6, 8), 50);
    EXPECT_EQ(t.height_serial, 1);
    EXPECT_EQ(t.metric_serial, 1);
    EXPECT_EQ(t.metric_count, 4 * 128 * 128 / 3);
    EXPECT_EQ(t.lowdetail_count, 1);
    EXPECT_FLOAT_EQ(t.lowdetail_texel_scale, 1.0f / 512);
    EXPECT_EQ(t.block_count, 2);
    EXPECT_EQ(t.block_dirty[0] & 0x0f, 0x0f);
    EXPECT_EQ(t.shading[0], 1);
}

// The load builds the metric beside the rest of its work: what it leaves is
// the cursor's own rebuild of the loaded heights, to the bit. A failure after
// the heights still frees a record the rebuild no longer touches.
TEST_F(TerrainLoad, MetricBuiltDuringTheLoadEqualsARebuildOfItsHeights)
{
    put("terrain.hf", hf_binary(7, 2.0f, -10, 50, [](int i, int k) {
        return (uint16_t)((i * 7919 + k * 104729) % 6007 * 10);
    }));
    put("shadingx2.ppm", ppm_image(257, 257, 1, 2, 3));
    put("tilemap", std::string(128 * 128, '\0'));
    ASSERT_EQ(load(), 1);
    ASSERT_EQ(t.metric_serial, 1);
    // Copied first, because raising height_serial makes the update rebuild and swap the buffers,
    // and error_metric[0] then shows the new values.
    std::vector<float> loaded(t.error_metric[0], t.error_metric[0] + t.metric_count);
    t.height_serial = 2;
    ASSERT_EQ(terrain_update_error(&t, TERRAIN_UNLIMITED_BUDGET), 1);
    EXPECT_EQ(memcmp(loaded.data(), t.error_metric[0], loaded.size() * sizeof(float)), 0);
    terrain_free(&t);
    drop("tilemap");
    EXPECT_EQ(load(), 0);
    EXPECT_TRUE(record_is_empty(t));
}

// The scratch pixels only ever hold low-detail textures for the window.
TEST_F(TerrainLoad, WithoutAWindowNoScratchPixelsAreMade)
{
    ASSERT_EQ(terrain_gl_live(), 0);
    ASSERT_EQ(load(), 1);
    EXPECT_EQ(t.scratch_pixels, nullptr);
    terrain_upload_lowdetail(&t, 0);
    EXPECT_EQ(t.scratch_pixels, nullptr);
}

TEST_F(TerrainLoad, ShortBinarySamplesReadAs255)
{
    // With a range of 0 to 65535 each height equals its sample, so the bytes can be read off the
    // floats: the low byte 7 comes first, and a lost high byte gives 0xff07.
    std::string hf = hf_binary(6, 1.0f, 0, 65535, [](int, int) { return (uint16_t)7; });
    hf.resize(hf.size() - 3);   // the last sample loses both bytes, the one before its high byte
    put("terrain.hf", hf);
    ASSERT_EQ(load(), 1);
    int last = 129 * 129 - 1;
    EXPECT_FLOAT_EQ(t.heights[last], 65535);
    EXPECT_FLOAT_EQ(t.heights[last - 1], 0xff07);
    EXPECT_FLOAT_EQ(t.heights[last - 2], 7);
}

// Wherever the file ends (inside a sample, on a sample, early or late in the
// grid), every vertex before the end keeps its own bytes and every byte after
// it reads as 255: with the metric made beside the load, which converts the
// heights there, and with a budget for the metric, which has them converted
// as they are read.
TEST_F(TerrainLoad, BinarySamplesCutAnywhereReadAs255FromTheCut)
{
    const int count = 129 * 129;
    auto sample = [](int v) { return (uint16_t)(v * 37 + 11); };
    std::string full = hf_binary(6, 1.0f, 0, 65535, [&](int i, int k) { return sample(i + k * 129); });
    size_t start = full.size() - 2 * (size_t)count;
    // 0 leaves just the header, odd values split a sample, the three around 4096 try both sides of
    // that offset, and the last loses a single byte.
    const size_t cuts[] = {0, 1, 2 * 100 + 1, 4095, 4096, 4097, 8192 + 3, 2 * (size_t)count - 1};
    const int budgets[] = {TERRAIN_UNLIMITED_BUDGET, 512};
    for (int budget : budgets) {
        terrain_load_metric_budget = budget;
        for (size_t cut : cuts) {
            put("terrain.hf", full.substr(0, start + cut));
            terrain_free(&t);
            ASSERT_EQ(load(), 1) << cut;
            for (int v = 0; v < count; v++) {
                size_t lo = 2 * (size_t)v, hi = lo + 1;
                // Byte by byte: with cut 201, vertex 100 has bytes 200 and 201, keeps the low 0x7f
                // of its sample 3711 and gets 0xff above it, so 0xff7f = 65407 is expected.
                int expect = (lo < cut ? sample(v) & 0xff : 0xff) | (hi < cut ? sample(v) & 0xff00 : 0xff00);
                ASSERT_FLOAT_EQ(t.heights[v], (float)expect) << "budget " << budget << " cut " << cut << " vertex " << v;
            }
        }
    }
}

TEST_F(TerrainLoad, PngHeightsRepeatTheLastColumnAndRow)
{
    put("terrain.hf", "6 2.0 -10 50\n");
    std::vector<uint16_t> samples(100 * 80);
    for (int y = 0; y < 80; y++)
        for (int x = 0; x < 100; x++)
            samples[y * 100 + x] = (uint16_t)(x * 10 + y * 700);
    ASSERT_EQ(image_write_png_grey16((folder + "/terrain.png").c_str(), samples.data(), 100, 80), 1);
    ASSERT_EQ(load(), 1);
    // The image isn't stretched over the 129 vertices: vertex (120, 3) reads column 99 and (2,
    // 128) reads row 79, the last ones there are.
    struct Case { int i, k, x, y; } cases[] = {{0, 0, 0, 0}, {5, 7, 5, 7}, {120, 3, 99, 3}, {2, 128, 2, 79}, {128, 128, 99, 79}};
    for (auto c : cases)
        EXPECT_FLOAT_EQ(t.heights[c.i + c.k * 129], -10 + (float)samples[c.y * 100 + c.x] * 60 / 65535.0f)
            << c.i << "," << c.k;
}

TEST_F(TerrainLoad, UnreadableHeightImageGivesTheLowestHeight)
{
    put("terrain.hf", "6 2.0 -10 50\n");
    ASSERT_EQ(load(), 1);
    for (int v = 0; v < 129 * 129; v++)
        ASSERT_EQ(t.heights[v], -10.0f);
    EXPECT_EQ(message_next, 0);   // nothing shown
}

TEST_F(TerrainLoad, BadHeaderFailsBeforeAnythingIsAllocated)
{
    // Too few fields, no number, exponents 5 and 11 outside the accepted range, cell sizes that
    // are zero, negative, not a number or far too large or small, and heights that overflow a
    // float.
    const char *headers[] = {
        "6 1 0\n", "", "x 1 0 1\n", "5 1 0 1\n:", "11 1 0 1\n:", "6 0 0 1\n:", "6 -2 0 1\n:",
        "6 nan 0 1\n:", "6 1e30 0 1\n:", "6 1e-9 0 1\n:", "6 1 -1e39 1\n:", "6 1 0 1e999\n:",
    };
    for (const char *h : headers) {
        message_clear();
        put("terrain.hf", h);
        EXPECT_EQ(load(), 0) << h;
        EXPECT_TRUE(shown("Bad height field parameters")) << h;
        EXPECT_TRUE(shown("Error reading heights")) << h;
        EXPECT_TRUE(record_is_empty(t)) << h;
    }
}

TEST_F(TerrainLoad, ShadingPrefersTheDoubledFile)
{
    put("shading.ppm", ppm_image(129, 129, 200, 100, 3));
    ASSERT_EQ(load(), 1);
    // 60 is the doubled file's own value; the plain file would have given 200 / 2 = 100. Values
    // from the plain file are halved with the remainder dropped, so 3 becomes 1.
    EXPECT_EQ(t.shading[0], 60);
    terrain_free(&t);
    drop("shadingx2.ppm");
    ASSERT_EQ(load(), 1);
    EXPECT_EQ(t.shading[0], 100);
    EXPECT_EQ(t.shading[1], 50);
    EXPECT_EQ(t.shading[2], 1);
}

TEST_F(TerrainLoad, ShadingFailuresEmptyTheRecord)
{
    // The order matters: the last case deletes shadingx2.ppm, and with no shading.ppm either, the
    // message names the second file tried.
    struct Case { const char *file; std::string bytes; std::string message; } cases[] = {
        {"shadingx2.ppm", ppm_image(128, 129, 1, 1, 1), "Bad shading dimensions (128x129)"},
        {"shadingx2.ppm", "garbage", "Error reading shading"},
        {nullptr, "", "Can't open '" + folder + "/shading.ppm'"},
    };
    for (auto &c : cases) {
        message_clear();
        if (c.file)
            put(c.file, c.bytes);
        else
            drop("shadingx2.ppm");
        EXPECT_EQ(load(), 0) << c.message;
        EXPECT_TRUE(shown(c.message)) << c.message;
        EXPECT_TRUE(record_is_empty(t)) << c.message;
    }
}

TEST_F(TerrainLoad, TileinfoWinsOverTexturelist)
{
    put("tileinfo", "texture @a.png\naddtile\ntexture @b.png\naddtile\n");
    put("texturelist", "one.png\n");
    ASSERT_EQ(load(), 1);
    EXPECT_EQ(t.tile_count, 2);
    terrain_free(&t);
    drop("tileinfo");
    drop("texturelist");
    message_clear();
    EXPECT_EQ(load(), 0);
    EXPECT_TRUE(shown("Can't open '" + folder + "/texturelist'"));
    EXPECT_TRUE(record_is_empty(t));
}

TEST_F(TerrainLoad, TrackWithoutTileTypesFails)
{
    put("texturelist", "\n\n");
    EXPECT_EQ(load(), 0);
    EXPECT_TRUE(record_is_empty(t));
}

TEST_F(TerrainLoad, TilemapIsClampedAndZeroFilled)
{
    std::string names;
    for (int i = 0; i < 12; i++)
        names += "t" + std::to_string(i) + ".png\n";
    put("texturelist", names);
    // Twelve names make 11 the highest tile: the bytes 200, 5, 11 and 12 become 11, 5, 11 and 11.
    // The 4092 cells past the file's end read as 0, whereas a missing file fails the load.
    put("tilemap", std::string("\xc8\x05\x0b\x0c", 4));
    ASSERT_EQ(load(), 1);
    EXPECT_EQ(t.tilemap[0], 11);
    EXPECT_EQ(t.tilemap[1], 5);
    EXPECT_EQ(t.tilemap[2], 11);
    EXPECT_EQ(t.tilemap[3], 11);
    for (int i = 4; i < 64 * 64; i++)
        ASSERT_EQ(t.tilemap[i], 0);
    terrain_free(&t);
    drop("tilemap");
    EXPECT_EQ(load(), 0);
    EXPECT_TRUE(record_is_empty(t));
}

TEST_F(TerrainLoad, ShadowsAreInvertedAndMustMatchTheGrid)
{
    put("shadows.pgm", pgm_image(129, 129, 55));
    ASSERT_EQ(load(), 1);
    EXPECT_EQ(t.shadows[77], 200);
    terrain_free(&t);
    put("shadows.pgm", pgm_image(129, 128, 55));
    EXPECT_EQ(load(), 0);
    EXPECT_TRUE(record_is_empty(t));
    message_clear();
    put("shadows.pgm", "P5 nonsense");
    EXPECT_EQ(load(), 0);
    EXPECT_TRUE(shown("Error reading shadows"));
    drop("shadows.pgm");
    ASSERT_EQ(load(), 1);
    // Unlike the tilemap, shadows are optional: without the file the array still exists, with 0
    // for no shadow.
    EXPECT_EQ(t.shadows[77], 0);
}

TEST_F(TerrainLoad, DecalsAreReadUntilABadRecord)
{
    // The infinity in the third record ends the reading without failing the load, so the fourth,
    // though well formed, isn't taken either.
    put("decals", "[ 10 20 ] 0.5 4 2 @mud.png\n[1 2] 0 1 1 @a.png\n[3 inf] 0 1 1 @b.png\n[5 6] 0 1 1 @c.png\n");
    ASSERT_EQ(load(), 1);
    ASSERT_EQ(t.has_decals, 1);
    ASSERT_EQ(t.decals.count, 2);
    const Decal *d = (const Decal *)grow_array_at(&t.decals, 0);
    EXPECT_FLOAT_EQ(d->x, 10);
    EXPECT_FLOAT_EQ(d->z, 20);
    EXPECT_FLOAT_EQ(d->sin_angle, sinf(0.5f));
    EXPECT_STREQ(d->name, "@mud.png");
    // both decals sit in grid cell (0, 0) and are found there
    const GrowArray *hits = groundtex_decals_in_rect(&t, 0, 0, 1, 1);
    ASSERT_EQ(hits->count, 2);
    terrain_free(&t);
    drop("decals");
    ASSERT_EQ(load(), 1);
    EXPECT_EQ(t.has_decals, 0);
}

// ---- saving ----

struct TerrainSave : TerrainLoad {
    // track_name points into name, so name must not change until TearDown has cleared the pointer.
    std::string name, home;
    // The base SetUp runs first because it zeroes the record and sets a folder, which is then
    // replaced: load reads the data folder while terrain_save writes to home.
    void SetUp() override
    {
        TerrainLoad::SetUp();
        name = fixture_data_track();   // the track as installed in the data folder
        folder = fixture_data_dir() + name;
        write_basic_track(folder);
        home = fixture_home_dir() + name;
        mkdir(home.c_str(), 0700);
        track_name = name.c_str();
    }
    void TearDown() override
    {
        track_name = nullptr;
        TerrainLoad::TearDown();
    }
    int reload(Terrain *into)
    {
        // The '@' name finds the saved copy ahead of the one in the data folder, which is what
        // makes the comparison after a save meaningful.
        std::string at = "@" + name;
        return terrain_load(into, at.c_str());
    }
};

TEST_F(TerrainSave, FlatTerrainRoundTrips)
{
    // Lowest and highest height are equal, so scaling to 16 bits has a range of zero; the heights
    // must still come back as exactly 3.
    put("terrain.hf", hf_binary(6, 2.0f, 3, 3, [](int, int) { return (uint16_t)0; }));
    ASSERT_EQ(load(), 1);
    ASSERT_EQ(terrain_save(&t), 1);
    EXPECT_EQ(read_text(home + "/terrain.hf"), "6 2.000000 3.000000 3.000000\n");
    Terrain again;
    ASSERT_EQ(reload(&again), 1);
    for (int v = 0; v < 129 * 129; v++)
        ASSERT_EQ(again.heights[v], 3.0f);
    terrain_free(&again);
}

TEST_F(TerrainSave, HeightsShadingTilesAndDecalsRoundTrip)
{
    put("texturelist", "a.png\nb.png\nc.png\n");
    put("decals", "[1.5 2.5] 0.25 3 2 @mud.png\n");
    ASSERT_EQ(load(), 1);
    // Runs from -16 (column 0, row 128) to 32 (column 128, row 0), the range terrain_save has to
    // work out anew and store in the record.
    for (int v = 0; v < 129 * 129; v++)
        t.heights[v] = (float)(v % 129) * 0.25f - (float)(v / 129) * 0.125f;
    for (int v = 0; v < 129 * 129 * 3; v++)
        t.shading[v] = (uint8_t)(v * 7);
    t.tilemap[5] = 2;
    ASSERT_EQ(terrain_save(&t), 1);
    EXPECT_FLOAT_EQ(t.height_min, -16);
    EXPECT_FLOAT_EQ(t.height_max, 32);
    Terrain again;
    ASSERT_EQ(reload(&again), 1);
    float step = 48.0f / 65535;
    for (int v = 0; v < 129 * 129; v++)
        ASSERT_NEAR(again.heights[v], t.heights[v], step) << v;
    EXPECT_EQ(0, memcmp(again.shading, t.shading, 129 * 129 * 3));   // from the doubled file
    EXPECT_EQ(again.tilemap[5], 2);
    ASSERT_EQ(again.decals.count, 1);
    EXPECT_STREQ(((const Decal *)grow_array_at(&again.decals, 0))->name, "@mud.png");
    std::string shading = read_text(home + "/shading.ppm");
    std::string header = "P6\n129 129\n255\n";
    ASSERT_EQ(shading.compare(0, header.size(), header), 0);
    // The plain file holds doubled values, capped at 255, as the load halves them: shading[1] is
    // 7, so this byte is 14.
    EXPECT_EQ((uint8_t)shading[header.size() + 1], std::min(255, 2 * t.shading[1]));
    EXPECT_FALSE(file_exists(home + "/shadows.pgm"));
    terrain_free(&again);
}

TEST_F(TerrainSave, FailedHeightsImageLeavesTheHeaderAlone)
{
    ASSERT_EQ(load(), 1);
    ASSERT_EQ(terrain_save(&t), 1);
    std::string header = read_text(home + "/terrain.hf");
    // Changes the range, so a header written before the image failed would differ from the one
    // kept.
    t.heights[0] = 1000;   // a new height range
    remove((home + "/terrain.png").c_str());
    // A directory with a file in it blocks the name: it can't be opened for writing, nor replaced
    // by renaming a file over it.
    mkdir((home + "/terrain.png").c_str(), 0700);
    write_file(home + "/terrain.png/keep", "x");
    message_clear();
    EXPECT_EQ(terrain_save(&t), 0);
    EXPECT_TRUE(shown("Error writing 'terrain.png'"));
    EXPECT_EQ(read_text(home + "/terrain.hf"), header);
}

TEST_F(TerrainSave, UnopenableFileStopsTheSave)
{
    ASSERT_EQ(load(), 1);
    // Blocked in the same way; either message is accepted because the failure may show on opening
    // or on replacing the file.
    mkdir((home + "/tilemap").c_str(), 0700);
    write_file(home + "/tilemap/keep", "x");
    message_clear();
    EXPECT_EQ(terrain_save(&t), 0);
    EXPECT_TRUE(shown("Can't open 'tilemap'") || shown("Error writing 'tilemap'"));
    EXPECT_TRUE(file_exists(home + "/shadingx2.ppm"));   // the files before it stay
}
