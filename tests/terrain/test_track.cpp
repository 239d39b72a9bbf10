// test_track.cpp — track loading, the digest, timing gates, flaggers, lighting
// and the freeing of a track.

#include <gtest/gtest.h>
#include <math.h>
#include <string.h>
#include <sys/stat.h>
#include <zlib.h>

#include <string>

#include "resources/digest.h"
#include "resources/vfs.h"
#include "terrain/clods.h"
#include "terrain/object_grid.h"
#include "terrain/terrain.h"
#include "terrain/track.h"
#include "terrain/track_objects.h"
#include "terrain/track_timing.h"
#include "tests/terrain/terrain_fixture.h"

const char *const fixture_track_names[] = {
    "digest_a", "gz_plain", "gz_packed", "digest_shapes", "objects", "bad_header", "loaded", "plain",
    "from_start_0", "from_start_1", "from_start_2", "from_start_3", "from_start_4", nullptr,
};

static bool shown(const std::string &text)
{
    for (auto &line : message_ring) {
        std::string got = line;
        if (got == text || got + "\n" == text || got == text + "\n")
            return true;
    }
    return false;
}

static std::string track_dir(const char *name)
{
    return fixture_data_dir() + name;
}

static int load_track(const char *name)
{
    track_name = name;
    return track_load();
}

struct TrackTest : ::testing::Test {
    void SetUp() override { message_clear(); }
    void TearDown() override
    {
        if (track_name)
            track_free();
        track_name = nullptr;
    }
};

// ---- timing gates ----

struct Timing : TrackTest {
    std::string path;
    void SetUp() override
    {
        TrackTest::SetUp();
        track_lists_init();
        path = fixture_temp_dir() + "/timing_gates";
    }
    void TearDown() override
    {
        track_timing_free();
        track_lists_free();
        start_gate_count = 0;
        TrackTest::TearDown();
    }
    int parse(const std::string &text)
    {
        write_file(path, text);
        return track_load_timing_gates(path.c_str());
    }
};

static std::string five_checkpoints(void)
{
    std::string text = "checkpoints:\n";
    for (int i = 0; i < 5; i++)
        text += "8 [" + std::to_string(i * 10) + " 0 5] [1 0 0]\n";
    return text;
}

TEST_F(Timing, ParsesGatesAndLapsIntoTheLineTable)
{
    ASSERT_EQ(parse(five_checkpoints() + "firstlap:\n0 1 100002 3\nnormallap:\n4 0 1 100002 3\n"), 1);
    EXPECT_EQ(checkpoint_count, 5);
    EXPECT_FLOAT_EQ(checkpoints[2].pos[0], 20);
    EXPECT_FLOAT_EQ(checkpoints[2].width, 8);
    EXPECT_EQ(first_lap_gate_count, 4);
    EXPECT_EQ(normal_lap_gate_count, 5);
    EXPECT_EQ(first_lap_timed_gates, 3);
    EXPECT_EQ(normal_lap_timed_gates, 4);
    int want[] = {0, 1, 100002, 3, 4, 0, 1, 100002, 3};
    for (int i = 0; i < 9; i++)
        EXPECT_EQ(lap_gates[i], want[i]) << i;
    ASSERT_TRUE(line_table);
    ASSERT_TRUE(line_plan);
    for (int i = 0; i < 7 * TRACK_LINE_SLOTS; i++) {
        ASSERT_EQ(line_table[i].point_count, 0);
        ASSERT_EQ(line_table[i].points, nullptr);
        ASSERT_EQ(line_table[i].rec_time, TRACK_NO_TIME);
        ASSERT_EQ(line_table[i].best_time2, TRACK_NO_TIME);
        ASSERT_EQ(line_table[i].line_id, 0);
    }
    EXPECT_EQ(line_id_counter, 0);
}

TEST_F(Timing, LapEntriesAreClampedToTheCheckpoints)
{
    ASSERT_EQ(parse(five_checkpoints() + "firstlap:\n7 -2 200003\nnormallap:\n1\n"), 1);
    EXPECT_EQ(lap_gates[0], 4);
    EXPECT_EQ(lap_gates[1], 0);
    EXPECT_EQ(lap_gates[2], 100003);
    EXPECT_EQ(first_lap_timed_gates, 2);
}

TEST_F(Timing, IncompleteFilesLeaveNoTiming)
{
    const char *cases[] = {
        "checkpoints:\n8 [0 0 0] [1 0 0]\nfirstlap:\n0\n",                   // no normal lap
        "checkpoints:\nfirstlap:\n0\nnormallap:\n0\n",                       // no checkpoint
        "checkpoints:\n8 [0 0 0] [1 0 0]\nfirstlap:\n100000\nnormallap:\n0\n", // no timed first gate
        "firstlap:\n0\nnormallap:\n0\n",                                     // no checkpoints word
        "",
    };
    for (const char *text : cases) {
        EXPECT_EQ(parse(text), 0) << text;
        EXPECT_EQ(checkpoint_count, 0) << text;
        EXPECT_EQ(lap_gates, nullptr) << text;
        EXPECT_EQ(line_table, nullptr) << text;
    }
}

TEST_F(Timing, RecordsStopAtTheirBoundsAndAtBadValues)
{
    std::string text = "startinggate:\n";
    for (int i = 0; i < 45; i++)
        text += "[" + std::to_string(i) + " 1 2] 0\n";
    text += "checkpoints:\n";
    for (int i = 0; i < 300; i++)
        text += "4 [0 0 0] [1 0 0]\n";
    text += "firstlap:\n";
    for (int i = 0; i < 300; i++)
        text += "0 ";
    EXPECT_EQ(parse(text + "\nnormallap:\n1\n"), 0);   // the 41st gate breaks the sections after it
    EXPECT_EQ(start_gate_count, TRACK_MAX_START_GATES);

    text = five_checkpoints() + "4 [nan 0 0] [1 0 0]\n4 [0 0 0] [1 0 0]\nfirstlap:\n0\nnormallap:\n0\n";
    parse(text);
    EXPECT_EQ(checkpoint_count, 0);   // the bad record ends the checkpoints and the rest no longer parses
    EXPECT_EQ(timing_draft.checkpoint_count, 5);
}

TEST_F(Timing, CheckpointAndLapListsStopAt256)
{
    std::string text = "checkpoints:\n";
    for (int i = 0; i < 256; i++)
        text += "4 [0 0 0] [1 0 0]\n";
    text += "firstlap:\n";
    for (int i = 0; i < 256; i++)
        text += "1 ";
    text += "\nnormallap:\n2\n";
    ASSERT_EQ(parse(text), 1);
    EXPECT_EQ(checkpoint_count, 256);
    EXPECT_EQ(first_lap_gate_count, 256);
    EXPECT_EQ(normal_lap_gate_count, 1);
}

TEST_F(Timing, StartingGatesBecomeStatuesBehindTheirLine)
{
    ASSERT_EQ(parse("startinggate:\n[10 0.5 20] 1.5707963\n[0 0 0] 0\n" + five_checkpoints() +
                    "firstlap:\n0\nnormallap:\n1\n"),
              1);
    ASSERT_EQ(start_gate_count, 2);
    EXPECT_FLOAT_EQ(start_gates.position[0][1], 0.5f);
    const Statue *s = track_statue(start_gates.statue[0]);
    EXPECT_NEAR(s->x, 10 - 3, 1e-5);
    EXPECT_NEAR(s->z, 20, 1e-5);
    EXPECT_FLOAT_EQ(s->y_offset, 0.5f);
    EXPECT_STREQ(s->model_name, "@startgate.vm");
    EXPECT_STREQ(s->texture_name, "@startgate.ppm");
    EXPECT_STREQ(s->shape_name, "@startgate.shp");
    EXPECT_NEAR(track_statue(start_gates.statue[1])->z, -3, 1e-5);
}

struct TimingSave : Timing {
    std::string home;
    void SetUp() override
    {
        Timing::SetUp();
        track_name = "plain";
        home = fixture_home_dir() + "plain";
        mkdir(home.c_str(), 0700);
    }
    void TearDown() override
    {
        track_name = nullptr;
        Timing::TearDown();
    }
};

TEST_F(TimingSave, ValidTimingRoundTrips)
{
    ASSERT_EQ(parse("startinggate:\n[1 2 3] 0.5\n" + five_checkpoints() + "firstlap:\n0 9\nnormallap:\n100001 2\n"), 1);
    ASSERT_EQ(track_save_timing_gates(), 1);
    std::string saved = read_text(home + "/timing_gates");
    EXPECT_EQ(saved.substr(0, 43), "startinggate:\n[1.000000 2.000000 3.000000] ");
    EXPECT_NE(saved.find("firstlap:\n0 4 \nnormallap:\n100001 2 \n"), std::string::npos);
    track_timing_free();
    track_lists_free();
    track_lists_init();
    start_gate_count = 0;
    write_file(path, saved);
    ASSERT_EQ(track_load_timing_gates(path.c_str()), 1);
    EXPECT_EQ(start_gate_count, 1);
    EXPECT_EQ(checkpoint_count, 5);
    EXPECT_EQ(lap_gates[1], 4);
}

TEST_F(TimingSave, RejectedTimingIsWrittenBackAsRead)
{
    ASSERT_EQ(parse("startinggate:\n[1 2 3] 0.5\n" + five_checkpoints() + "firstlap:\n0 9 -3\n"), 0);
    ASSERT_EQ(track_save_timing_gates(), 1);
    std::string saved = read_text(home + "/timing_gates");
    EXPECT_NE(saved.find("checkpoints:\n8.000000 [0.000000 0.000000 5.000000] [1.000000 0.000000 0.000000]\n"),
              std::string::npos);
    EXPECT_NE(saved.find("firstlap:\n0 9 -3 \n"), std::string::npos);
    EXPECT_EQ(saved.find("normallap:"), std::string::npos);
}

TEST_F(TimingSave, NoStartingGateWritesNoSection)
{
    ASSERT_EQ(parse(five_checkpoints() + "firstlap:\n0\nnormallap:\n1\n"), 1);
    ASSERT_EQ(track_save_timing_gates(), 1);
    EXPECT_EQ(read_text(home + "/timing_gates").substr(0, 12), "checkpoints:");
}

// ---- loading, freeing and the digest ----

static void write_track(const char *name)
{
    write_basic_track(track_dir(name), 100);
    write_file(track_dir(name) + "/timing_gates", five_checkpoints() + "firstlap:\n0 1\nnormallap:\n2 3 4\n");
}

static void digest_bytes(Ripemd160 *ctx, const std::string &bytes)
{
    ripemd160_update(ctx, bytes.data(), bytes.size());
}

TEST_F(TrackTest, LoadsAnInstalledTrackAndFreesIt)
{
    write_track("loaded");
    ASSERT_EQ(load_track("loaded"), 1);
    EXPECT_EQ(terrain->dim, 129);
    EXPECT_EQ(checkpoint_count, 5);
    EXPECT_EQ(first_lap_timed_gates, 2);
    EXPECT_EQ(track_billboards.count, ROOST_CLODS);
    EXPECT_EQ(first_track_billboard, ROOST_CLODS);
    EXPECT_EQ(billboard_order.count, 2 * ROOST_CLODS);
    EXPECT_EQ(track_billboard(roost_clods[5].billboard)->texture, 0u);
    EXPECT_FLOAT_EQ(track_lighting.sun_vector[0], 1);   // no lighting file: defaults, not normalised
    track_free();
    track_name = nullptr;
    EXPECT_EQ(terrain->heights, nullptr);
    EXPECT_EQ(checkpoints, nullptr);
    EXPECT_EQ(track_billboards.data, nullptr);
    EXPECT_EQ(track_statues.count, 0);
    EXPECT_EQ(object_grid.cells[0].data, nullptr);
}

TEST_F(TrackTest, ObjectsLoadAgainOverTheKeptTerrain)
{
    write_track("objects_again");
    std::string dir = track_dir("objects_again");
    write_file(dir + "/billboards", "[1 0 1] 10 1 @tree.png\n");
    ASSERT_EQ(load_track("objects_again"), 1);
    float *heights = terrain->heights;
    track_objects_free();
    EXPECT_EQ(terrain->heights, heights);
    EXPECT_EQ(checkpoints, nullptr);
    EXPECT_EQ(start_gate_count, 0);
    EXPECT_EQ(track_billboards.data, nullptr);
    for (int round = 0; round < 2; round++) {
        track_lists_init();
        Ripemd160 ctx;
        ripemd160_init(&ctx);
        track_load_objects(&ctx);
        ripemd160_final(&ctx);
        EXPECT_EQ(checkpoint_count, 5);
        EXPECT_EQ(track_billboards.count, ROOST_CLODS + 1);
        EXPECT_EQ(first_track_billboard, ROOST_CLODS);
        // of the object files only the timing gates are digested here
        Ripemd160 want;
        ripemd160_init(&want);
        digest_bytes(&want, read_text(dir + "/timing_gates"));
        ripemd160_final(&want);
        EXPECT_EQ(memcmp(ctx.digest, want.digest, 20), 0);
        track_objects_free();
    }
    EXPECT_EQ(terrain->heights, heights);
}

TEST_F(TrackTest, OnlyInstalledTrackFoldersLoad)
{
    EXPECT_EQ(track_is_installed("plain"), 1);
    EXPECT_EQ(track_is_installed("PLAIN"), 1);
    const char *names[] = {"nosuch", "../plain", "plain/", "", "/plain", "pla"};
    for (const char *name : names) {
        EXPECT_EQ(track_is_installed(name), 0) << name;
        message_clear();
        EXPECT_EQ(load_track(name), 0) << name;
        EXPECT_EQ(track_name, nullptr);
        EXPECT_TRUE(shown("Can't open '@" + std::string(name) + "/terrain.hf'")) << name;
    }
    EXPECT_EQ(track_is_installed(nullptr), 0);
}

TEST_F(TrackTest, FailedLoadLeavesNothingAllocated)
{
    write_track("bad_header");
    write_file(track_dir("bad_header") + "/terrain.hf", "4 1 0 1\n:");
    EXPECT_EQ(load_track("bad_header"), 0);
    EXPECT_EQ(track_name, nullptr);
    EXPECT_EQ(terrain->heights, nullptr);
    EXPECT_EQ(track_billboards.data, nullptr);
    EXPECT_EQ(billboard_order.data, nullptr);
    EXPECT_EQ(track_statues.data, nullptr);
    EXPECT_EQ(track_flaggers.data, nullptr);
    EXPECT_EQ(lens_flares.data, nullptr);
    for (auto &cell : object_grid.cells)
        EXPECT_EQ(cell.data, nullptr);
}

TEST_F(TrackTest, DigestCoversTheRidingFilesInOrder)
{
    write_track("digest_a");
    std::string dir = track_dir("digest_a");
    write_file(dir + "/statues", "[5 0 5] 0 @rock.vm @rock.png null\n");
    ASSERT_EQ(load_track("digest_a"), 1);
    Ripemd160 ctx;
    ripemd160_init(&ctx);
    for (const char *f : {"terrain.hf", "texturelist", "tilemap", "timing_gates", "statues"})
        digest_bytes(&ctx, read_text(dir + "/" + f));
    ripemd160_final(&ctx);
    EXPECT_EQ(memcmp(track_digest, ctx.digest, 20), 0);
    unsigned char first[20];
    memcpy(first, track_digest, 20);
    track_free();

    // billboards, lighting and shading do not count; the tile map does
    write_file(dir + "/billboards", "[1 0 1] 10 1 @tree.png\n");
    write_file(dir + "/lighting", "fog [0.5 0.5 0.5] 0.01\n");
    write_file(dir + "/shadingx2.ppm", ppm_image(129, 129, 9, 9, 9));
    ASSERT_EQ(load_track("digest_a"), 1);
    EXPECT_EQ(memcmp(track_digest, first, 20), 0);
    EXPECT_EQ(track_billboards.count, ROOST_CLODS + 1);
    track_free();
    write_file(dir + "/tilemap", std::string(64 * 64, '\0') + "x");
    ASSERT_EQ(load_track("digest_a"), 1);
    EXPECT_NE(memcmp(track_digest, first, 20), 0);
}

// A file longer than its reader can use adds only the bytes it could use, so a
// huge one cannot stall the load.
TEST_F(TrackTest, DigestReadsNoFileFurtherThanItsFormatCanUse)
{
    write_track("digest_a");
    std::string dir = track_dir("digest_a");
    const size_t tiles = (size_t)1 << (2 * TERRAIN_MAX_GRID_SHIFT);   // the largest tile map
    std::string tilemap(tiles, '\0');
    write_file(dir + "/tilemap", tilemap + std::string(5000, 'x'));
    ASSERT_EQ(load_track("digest_a"), 1);
    Ripemd160 ctx;
    ripemd160_init(&ctx);
    digest_bytes(&ctx, read_text(dir + "/terrain.hf"));
    digest_bytes(&ctx, read_text(dir + "/texturelist"));
    digest_bytes(&ctx, tilemap);
    digest_bytes(&ctx, read_text(dir + "/timing_gates"));
    ripemd160_final(&ctx);
    EXPECT_EQ(memcmp(track_digest, ctx.digest, 20), 0);
}

static std::string gzip(const std::string &plain)
{
    z_stream z;
    memset(&z, 0, sizeof z);
    deflateInit2(&z, 9, Z_DEFLATED, 15 + 16, 8, Z_DEFAULT_STRATEGY);
    std::string out(plain.size() + 1024, '\0');
    z.next_in = (Bytef *)plain.data();
    z.avail_in = (uInt)plain.size();
    z.next_out = (Bytef *)&out[0];
    z.avail_out = (uInt)out.size();
    deflate(&z, Z_FINISH);
    out.resize(z.total_out);
    deflateEnd(&z);
    return out;
}

TEST_F(TrackTest, GzipFilesDigestLikeTheirPlainBytes)
{
    write_track("gz_plain");
    write_track("gz_packed");
    ASSERT_EQ(load_track("gz_plain"), 1);
    unsigned char plain[20];
    memcpy(plain, track_digest, 20);
    track_free();
    std::string dir = track_dir("gz_packed");
    for (const char *f : {"tilemap", "timing_gates", "texturelist"}) {
        write_file(dir + "/" + f + ".gz", gzip(read_text(dir + "/" + f)));
        remove((dir + "/" + f).c_str());
    }
    ASSERT_EQ(load_track("gz_packed"), 1);
    EXPECT_EQ(checkpoint_count, 5);
    EXPECT_EQ(memcmp(track_digest, plain, 20), 0);
}

// The files the digest reads first are the ones the terrain reads next: each
// must reach the terrain whole and from its first byte, however it lies.
TEST_F(TrackTest, TerrainReadsTheDigestedFilesFromTheirStart)
{
    const int cells = 64 * 64, dim = 129;
    std::string pattern;
    for (int i = 0; i < (1 << 20) + 5000; i++)
        pattern.push_back((char)(i * 7 % 5));
    const std::string tileinfo = "texture a.png\naddtile\ntexture b.png\naddtile\ntexture c.png\naddtile\n";
    struct Case {
        const char *what;
        std::string tilemap;   // as written
        bool packed;           // the tile map as "tilemap.gz" only
        bool with_tileinfo;    // three tiles beside the one-tile texture list
        int samples;           // height samples written, of dim * dim
    };
    const Case cases[] = {
        {"tile list", pattern.substr(0, cells), false, false, dim * dim},
        {"tile info beside the list", pattern.substr(0, cells), false, true, dim * dim},
        {"tile map past its limit", pattern, false, true, dim * dim},
        {"packed tile map", pattern.substr(0, cells), true, true, dim * dim},
        {"empty tile map, cut heights", "", false, true, dim * 3 + 1},
    };
    for (const Case &c : cases) {
        std::string name = std::string("from_start_") + std::to_string(&c - cases);
        write_track(name.c_str());
        std::string dir = track_dir(name.c_str());
        std::string hf = hf_binary(6, 2.0f, 0, 10, [](int i, int k) { return (uint16_t)(i * 31 + k * 977); });
        hf.resize(hf.size() - 2 * (size_t)(dim * dim - c.samples));
        write_file(dir + "/terrain.hf", hf);
        if (c.packed) {
            write_file(dir + "/tilemap.gz", gzip(c.tilemap));
            remove((dir + "/tilemap").c_str());
        } else {
            write_file(dir + "/tilemap", c.tilemap);
        }
        if (c.with_tileinfo)
            write_file(dir + "/tileinfo", tileinfo);
        ASSERT_EQ(load_track(name.c_str()), 1) << c.what;
        int tiles = c.with_tileinfo ? 3 : 1;
        EXPECT_EQ(terrain->tile_count, tiles) << c.what;
        int bad_cells = 0, bad_heights = 0;
        for (int i = 0; i < cells; i++) {
            int want = i < (int)c.tilemap.size() ? (uint8_t)c.tilemap[i] : 0;
            bad_cells += terrain->tilemap[i] != (want < tiles ? want : tiles - 1);
        }
        for (int v = 0; v < dim * dim; v++) {
            int sample = v < c.samples ? (uint16_t)((v % dim) * 31 + (v / dim) * 977) : 65535;
            bad_heights += terrain->heights[v] != terrain_sample_height(0, 10, sample);
        }
        EXPECT_EQ(bad_cells, 0) << c.what;
        EXPECT_EQ(bad_heights, 0) << c.what;
        Ripemd160 ctx;
        ripemd160_init(&ctx);
        digest_bytes(&ctx, hf);
        digest_bytes(&ctx, read_text(dir + "/texturelist"));
        digest_bytes(&ctx, c.tilemap.substr(0, (size_t)1 << (2 * TERRAIN_MAX_GRID_SHIFT)));
        if (c.with_tileinfo)
            digest_bytes(&ctx, tileinfo);
        digest_bytes(&ctx, read_text(dir + "/timing_gates"));
        ripemd160_final(&ctx);
        EXPECT_EQ(memcmp(track_digest, ctx.digest, 20), 0) << c.what;
        track_free();
        track_name = nullptr;
    }
}

TEST_F(TrackTest, ObjectFilesOpenWhereverAndHoweverTheyLie)
{
    // The timing gates and a billboard, in the data or the home folder's copy
    // of the track, plain or only as their ".gz" twin, written after the index
    // was built (found by the folders' listings) or, under other letter case,
    // before, or as members of an archive (found only through the index); or
    // not at all.
    struct Case { const char *where; bool packed; bool other_case; bool present; } cases[] = {
        {"data", false, false, true},    {"data", true, false, true}, {"home", false, false, true},
        {"home", true, false, true},     {"data", false, true, true}, {"data", true, true, true},
        {"archive", false, true, true},  {"data", false, false, false},
    };
    std::string gates = five_checkpoints() + "firstlap:\n0 1\nnormallap:\n2 3 4\n";
    std::string billboards = "[1 0 1] 10 1 @tree.png\n";
    for (const Case &c : cases) {
        std::string name = fixture_data_track();
        std::string dir = track_dir(name.c_str());
        write_basic_track(dir);
        std::string place = dir;
        if (std::string(c.where) == "home") {
            place = fixture_home_dir() + name;
            mkdir(place.c_str(), 0700);
        }
        auto write_objects = [&] {
            std::string gates_name = c.other_case ? "Timing_Gates" : "timing_gates";
            std::string billboards_name = c.other_case ? "BILLBOARDS" : "billboards";
            const char *end = c.packed ? ".gz" : "";
            if (std::string(c.where) == "archive") {
                std::string g = name + "/" + gates_name, b = name + "/" + billboards_name;
                write_file(fixture_data_dir() + name + ".saf",
                           std::to_string(gates.size()) + " " + g + "\n" + std::to_string(billboards.size()) +
                               " " + b + "\n-\n" + gates + billboards);
                return;
            }
            write_file(place + "/" + gates_name + end, c.packed ? gzip(gates) : gates);
            write_file(place + "/" + billboards_name + end, c.packed ? gzip(billboards) : billboards);
        };
        if (c.present && c.other_case)
            write_objects();
        vfs_index_reset();   // the new track is installed once the index holds it
        vfs_list_names();
        if (c.present && !c.other_case)
            write_objects();
        Ripemd160 want;
        ripemd160_init(&want);
        for (const char *f : {"terrain.hf", "texturelist", "tilemap"})
            digest_bytes(&want, read_text(dir + "/" + f));
        if (c.present)
            digest_bytes(&want, gates);
        ripemd160_final(&want);
        std::string what = std::string(c.where) + (c.packed ? " .gz" : "") + (c.other_case ? " case" : "");
        ASSERT_EQ(load_track(name.c_str()), 1) << what;
        EXPECT_EQ(checkpoint_count, c.present ? 5 : 0) << what;
        EXPECT_EQ(track_billboards.count, ROOST_CLODS + (c.present ? 1 : 0)) << what;
        EXPECT_EQ(memcmp(track_digest, want.digest, 20), 0) << what;
        track_free();
        track_name = nullptr;
        EXPECT_EQ(track_file_may_exist("timing_gates"), 1);   // outside a load nothing is known
    }
}

TEST_F(TrackTest, SharedShapeFileIsDigestedOnce)
{
    write_track("digest_shapes");
    std::string dir = track_dir("digest_shapes");
    std::string shape = "1\n0 0 0 2 1 100 10\n";
    write_file(fixture_data_dir() + "rock.shp", shape);
    std::string other = "1\n0 1 0 1 1 100 10\n";
    write_file(fixture_data_dir() + "post.shp", other);
    write_file(dir + "/statues",
               "[5 0 5] 0 @rock.vm @rock.png @rock.shp\n"
               "[9 0 9] 0 @rock.vm @rock.png @post.shp\n"
               "[20 0 20] 1 @rock.vm @rock.png @rock.shp\n");
    ASSERT_EQ(load_track("digest_shapes"), 1);
    ASSERT_EQ(track_statues.count, 3);
    Ripemd160 ctx;
    ripemd160_init(&ctx);
    for (const char *f : {"terrain.hf", "texturelist", "tilemap", "timing_gates", "statues"})
        digest_bytes(&ctx, read_text(dir + "/" + f));
    digest_bytes(&ctx, shape);
    digest_bytes(&ctx, other);
    ripemd160_final(&ctx);
    EXPECT_EQ(memcmp(track_digest, ctx.digest, 20), 0);
}

// ---- flaggers and lighting ----

struct Scenery : TrackTest {
    std::string dir;
    void SetUp() override
    {
        TrackTest::SetUp();
        track_lists_init();
        dir = fixture_temp_dir();
    }
    void TearDown() override
    {
        track_timing_free();
        track_lists_free();
        TrackTest::TearDown();
    }
};

TEST_F(Scenery, FlaggerCheckpointsAreClamped)
{
    checkpoint_count = 10;
    write_file(dir + "/flaggers",
               "[1 2 3] [4 5 6] 7 0.5 2.5 s0.png s1.png s2.png s3.png s4.png\n"
               "[8 0 8] 6 0.5 f0.png f1.png f2.png f3.png\n"
               "[9 1 9] 6 0.5 99 -7 3 -1 idle.png flag.png\n"
               "[9 1 9] 6 0.5 1 2 3 idle.png\n");
    track_load_flaggers((dir + "/flaggers").c_str());
    checkpoint_count = 0;
    EXPECT_EQ(start_flagger.billboard, 0);
    EXPECT_FLOAT_EQ(start_flagger.walk_time, 2.5f);
    EXPECT_FLOAT_EQ(start_flagger.walk_end[2], 6);
    EXPECT_FLOAT_EQ(track_billboard(0)->y_offset, 2);
    EXPECT_FLOAT_EQ(track_billboard(0)->height, 7);
    EXPECT_EQ(finish_flagger.billboard, 1);
    ASSERT_EQ(track_flaggers.count, 1);
    const Flagger *f = (const Flagger *)grow_array_at(&track_flaggers, 0);
    EXPECT_EQ(f->checkpoint[0], 9);
    EXPECT_EQ(f->checkpoint[1], -1);
    EXPECT_EQ(f->checkpoint[2], 3);
    EXPECT_EQ(f->checkpoint[3], -1);
    EXPECT_EQ(f->billboard, 2);
}

TEST_F(Scenery, IncompleteStartFlaggerEndsTheFile)
{
    write_file(dir + "/flaggers", "[1 2 3] [4 5 6] 7 0.5 2.5 s0.png s1.png\n");
    track_load_flaggers((dir + "/flaggers").c_str());
    EXPECT_EQ(start_flagger.billboard, -1);
    EXPECT_FLOAT_EQ(start_flagger.walk_time, 1);
    EXPECT_EQ(track_billboards.count, 0);
}

TEST_F(Scenery, StartFlaggerWalkTimeNotAboveZeroKeepsTheDefault)
{
    for (const char *time : {"0", "-0", "-3"}) {
        track_lists_init();
        write_file(dir + "/flaggers", std::string("[1 2 3] [4 5 6] 7 0.5 ") + time +
                                          " s0.png s1.png s2.png s3.png s4.png\n");
        track_load_flaggers((dir + "/flaggers").c_str());
        EXPECT_EQ(start_flagger.billboard, 0) << time;
        EXPECT_FLOAT_EQ(start_flagger.walk_time, 1) << time;
    }
}

TEST_F(Scenery, LightingKeywordsFlaresAndFog)
{
    std::string text = "sun_vector [0 3 4]\nsun_color [0.5 0.6 0.7]\n  ambient\t[0.1 0.2 0.3]\n"
                       "fog [0.25 0.5 0.75] 0.002\n";
    for (int i = 0; i < 9; i++)
        text += "flare_element [0.1 0.2] [1 0 0] 0.5 @flare.png\n";
    text += "flare_point [1 2 3]\nflare_element [0 0] [1 1 1] 2 @a.png\nflare_vector [0 1 0]\n";
    write_file(dir + "/lighting", text);
    track_load_lighting((dir + "/lighting").c_str());
    EXPECT_FLOAT_EQ(track_lighting.sun_vector[1], 0.6f);
    EXPECT_FLOAT_EQ(track_lighting.sun_vector[2], 0.8f);
    EXPECT_FLOAT_EQ(track_lighting.sun_color[2], 0.7f);
    EXPECT_FLOAT_EQ(track_lighting.ambient[0], 0.1f);
    EXPECT_FLOAT_EQ(track_lighting.global_ambient[0], 0.2f);
    EXPECT_FLOAT_EQ(fog_density, 0.002f);
    EXPECT_FLOAT_EQ(fog_color[1], 0.5f);
    ASSERT_EQ(lens_flares.count, 2);
    const LensFlare *f0 = (const LensFlare *)grow_array_at(&lens_flares, 0);
    const LensFlare *f1 = (const LensFlare *)grow_array_at(&lens_flares, 1);
    EXPECT_EQ(f0->element_count, 8);
    EXPECT_EQ(f0->is_vector, 0);
    EXPECT_FLOAT_EQ(f0->position[2], 3);
    EXPECT_EQ(f1->element_count, 1);
    EXPECT_EQ(f1->is_vector, 1);
    EXPECT_FLOAT_EQ(f1->size[0], 2);
}

TEST_F(Scenery, UnknownOrBadLinesStopTheLighting)
{
    struct Case { const char *text, *message; } cases[] = {
        {"sunvector [1 2 3]\nsun_color [0 0 0]\n", "Error reading lighting: Unknown identifier 'sunvector'\n"},
        {"sun_color [1 inf 0]\nambient [0 0 0]\n", "Error reading lighting: bad value for 'sun_color'\n"},
        {"fog [1 1 1]\nambient [0 0 0]\n", "Error reading lighting: bad value for 'fog'\n"},
    };
    for (auto c : cases) {
        message_clear();
        write_file(dir + "/lighting", c.text);
        track_load_lighting((dir + "/lighting").c_str());
        EXPECT_TRUE(shown(c.message)) << c.text;
        EXPECT_FLOAT_EQ(track_lighting.sun_color[0], 1) << c.text;   // later lines ignored
        EXPECT_FLOAT_EQ(track_lighting.ambient[0], 0.5f) << c.text;
    }
}

TEST_F(Scenery, ZeroSunVectorKeepsTheDefault)
{
    write_file(dir + "/lighting", "sun_vector [0 0 0]\n");
    track_load_lighting((dir + "/lighting").c_str());
    float r = 1 / sqrtf(3);
    for (int i = 0; i < 3; i++)
        EXPECT_FLOAT_EQ(track_lighting.sun_vector[i], r);
}
