// test_track_objects.cpp — billboards, statues, their files, the object grid
// and the thrown dirt clods.

#include <gtest/gtest.h>
#include <math.h>
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "resources/gl_seam.h"
#include "resources/switches.h"
#include "resources/texture.h"
#include "terrain/clods.h"
#include "terrain/ground.h"
#include "terrain/object_grid.h"
#include "terrain/tiles.h"
#include "terrain/track.h"
#include "terrain/track_objects.h"
#include "tests/terrain/terrain_fixture.h"

// Checks the track's billboard and statue lists, the grid that sorts statues into cells, and the
// pool of flying clods by driving them over a small in-memory terrain. A base fixture swaps the
// global terrain and opens empty lists; the grid and clod fixtures call it first, then add a wider
// world size or a flat ground with a clod pool. Tests add records or write a text file, run the
// loader, saver or stepper, and read the global lists back. Because terrain, lists, erosion and
// shader switches are shared globals, each change has to be undone before the next test.
static bool shown(const std::string &text)
{
    for (auto &line : message_ring)
        if (text == line)
            return true;
    return false;
}

// Track lists over an in-memory terrain that slopes along x (h = 0.5 x).
struct Objects : ::testing::Test {
    // Sample i stands at x = 2i, so 0.5 * 2 * i is half of x. A record at x = 10 therefore stands
    // on ground of height 5, which the expected y values below rely on.
    MemTerrain ground{6, 2.0f, [](int i, int) { return 0.5f * 2 * (float)i; }};
    Terrain saved;
    std::string home;
    void SetUp() override
    {
        message_clear();
        // The whole struct is kept by value, so TearDown can put the global back after the tests
        // have changed heights, world size or flags through it.
        saved = *terrain;
        *terrain = ground.t;
        track_lists_init();
        track_name = "objects";
        // Names such as "@objects/billboards" in the tests resolve to files in this folder. The
        // result of mkdir is not checked, so a folder that already exists is accepted.
        home = fixture_home_dir() + "objects";
        mkdir(home.c_str(), 0700);
    }
    void TearDown() override
    {
        track_lists_free();
        track_name = nullptr;
        ground.t = *terrain;   // heights may have moved with deformation
        *terrain = saved;
    }
};

TEST_F(Objects, BillboardTintPrefix)
{
    // A tint counts only as six hex digits between two hashes. "#ff80#" is too short and
    // "#1020fg#" has a g, so both stay white and keep the full text as their name. In "#ff8000#"
    // the pairs ff, 80 and 00 give 255, 128 and 0.
    struct Case { const char *name; int r, g, b; const char *kept; } cases[] = {
        {"#ff8000#@tree.png", 255, 128, 0, "@tree.png"},
        {"#ff80#tree.png", 255, 255, 255, "#ff80#tree.png"},
        {"#1020fg#x.png", 255, 255, 255, "#1020fg#x.png"},
        {"#102030#", 16, 32, 48, ""},   // a tint and an empty name
        {"@plain.png", 255, 255, 255, "@plain.png"},
    };
    for (auto c : cases) {
        int i = track_add_billboard(10, 1, 4, 5, 0.5f, c.name);
        const Billboard *b = track_billboard(i);
        EXPECT_EQ(b->r, c.r) << c.name;
        EXPECT_EQ(b->g, c.g) << c.name;
        EXPECT_EQ(b->b, c.b) << c.name;
        EXPECT_EQ(b->a, 255);
        EXPECT_STREQ(b->name, c.kept) << c.name;
        EXPECT_FLOAT_EQ(b->y, 5 + 1);   // ground 0.5 x = 5, plus the offset
    }
    // The order array holds two entries for each billboard, so five cases leave ten.
    EXPECT_EQ(billboard_order.count, 2 * track_billboards.count);
}

TEST_F(Objects, BillboardsRoundTripIncludingThoseWhoseTextureFailed)
{
    int clod = track_add_billboard(0, 0, 0, 1, 1, nullptr);
    // Saving starts at this index, so it is set after the clod's billboard and before the first
    // one that belongs to the track.
    first_track_billboard = track_billboards.count;
    track_add_billboard(1, 2, 3, 4, 0.5f, "@tree.png");
    int tinted = track_add_billboard(5, 0, 6, 7, 1, "#1020ff#@crowd.png");
    // The alpha set here has no place in the saved line, which carries only the three tint bytes.
    track_billboard(tinted)->a = 10;
    track_add_billboard(8, 0, 9, 1, 1, nullptr);   // no name: not written
    EXPECT_EQ(track_billboard(clod)->texture, 0u);
    ASSERT_EQ(track_save_billboards(), 1);
    // The second number is the offset above the ground, not the final y. The first billboard
    // stands at 0.5 + 2 = 2.5 but is written as 2, so it follows the ground if the terrain changes
    // before the next load.
    EXPECT_EQ(read_text(home + "/billboards"),
              "[1.000000 2.000000 3.000000] 4.000000 0.500000 @tree.png\n"
              "[5.000000 0.000000 6.000000] 7.000000 1.000000 #1020ff#@crowd.png\n");
    // Emptying the lists first makes the count of two prove that both records came from the file.
    track_lists_free();
    track_lists_init();
    track_load_billboards("@objects/billboards");
    ASSERT_EQ(track_billboards.count, 2);
    EXPECT_EQ(track_billboard(1)->b, 255);
    EXPECT_EQ(track_billboard(1)->g, 32);
    EXPECT_STREQ(track_billboard(1)->name, "@crowd.png");
}

TEST_F(Objects, BillboardFileStopsAtABadRecord)
{
    // The nan ends the load at the second record. The third is well formed but is not read either,
    // which leaves a count of one.
    write_file(home + "/billboards", "[1 0 1] 4 1 a.png\n[1 0 1] nan 1 b.png\n[1 0 1] 4 1 c.png\n");
    track_load_billboards("@objects/billboards");
    EXPECT_EQ(track_billboards.count, 1);
}

TEST_F(Objects, StatuesRoundTripWithTheirNames)
{
    // The 1.5 in this shape is what comes back as the bound radius below.
    write_file(fixture_data_dir() + "crate.shp", "1\n0 0 0 1.5 1 100 10\n");
    // The missing shape in the third record costs a warning but not the statue. The inf in the
    // fourth ends the load, so the valid fifth is dropped and three remain.
    write_file(home + "/statues",
               "[10 1 12] 0.5 @crate.vm @crate.png @crate.shp\n"
               "[20 0 22] 1 @rock.vm @rock.png null\n"
               "[30 0 32] 1 @rock.vm @rock.png @missing.shp\n"
               "[1 2 inf] 1 @rock.vm @rock.png null\n"
               "[40 0 42] 1 @rock.vm @rock.png null\n");
    track_load_statues("@objects/statues");
    ASSERT_EQ(track_statues.count, 3);
    EXPECT_TRUE(shown("Warning: missing shape file @missing.shp"));
    const Statue *s = track_statue(0);
    ASSERT_TRUE(s->shape);
    EXPECT_FLOAT_EQ(shape_get_bound_radius(s->shape), 1.5f);
    EXPECT_FLOAT_EQ(s->y, 5 + 1);
    EXPECT_EQ(s->hit_tick, 0);
    EXPECT_EQ(track_statue(1)->shape, nullptr);
    EXPECT_EQ(track_statue(2)->shape, nullptr);
    ASSERT_EQ(track_save_statues(), 1);
    // The third statue has no shape in memory, yet its shape name is written back instead of null.
    // Saving a track while a shape file is absent thus does not lose the reference.
    EXPECT_EQ(read_text(home + "/statues"),
              "[10.000000 1.000000 12.000000] 0.500000 @crate.vm @crate.png @crate.shp\n"
              "[20.000000 0.000000 22.000000] 1.000000 @rock.vm @rock.png null\n"
              "[30.000000 0.000000 32.000000] 1.000000 @rock.vm @rock.png @missing.shp\n");
}

// Names a track file gives reach only regular files inside the data folder,
// the home folder or the track's own folder, and never wait on one.
TEST_F(Objects, NamesFromATrackFileOpenOnlyItsOwnRegularFiles)
{
    const std::string shape = "1\n0 0 0 1.5 1 100 10\n";
    write_file(home + "/own.shp", shape);
    write_file(fixture_data_dir() + "shared.shp", shape);
    std::string outside = fixture_home_dir() + "../outside.shp";
    write_file(outside, shape);
    // Opening a FIFO for reading normally blocks until a writer comes, so a loader that opened it
    // plainly would hang the test here instead of failing it.
    ASSERT_EQ(mkfifo((home + "/pipe.shp").c_str(), 0600), 0);
    struct Case {
        std::string name;
        bool solid;
    } cases[] = {
        {"own.shp", true},                  // a plain name: the track's folder first
        {"shared.shp", true},               // then the search folders
        {"@objects/own.shp", true},
        {outside, false},                   // absolute
        {"../objects/own.shp", false},
        {"objects/../objects/own.shp", false},
        {"/dev/stdin", false},
        {"@objects/pipe.shp", false},       // a FIFO: not regular, and the open does not wait
        {"pipe.shp", false},
        {"@objects", false},                // a folder
    };
    std::string text;
    // One record per case, in table order, so statue i can be checked against cases[i].
    for (const Case &c : cases)
        text += "[10 1 12] 0 @crate.vm @crate.png " + c.name + "\n";
    write_file(home + "/statues", text);
    track_load_statues("@objects/statues");
    // A refused shape name still yields a statue, only without a shape. If refused records were
    // dropped, the indices would no longer match the table.
    ASSERT_EQ(track_statues.count, (int)(sizeof cases / sizeof cases[0]));
    for (int i = 0; i < track_statues.count; i++)
        EXPECT_EQ(track_statue(i)->shape != nullptr, cases[i].solid) << cases[i].name;
    // What is saved reads back to the same solid statues.
    ASSERT_EQ(track_save_statues(), 1);
    track_lists_free();
    track_lists_init();
    track_load_statues("@objects/statues");
    ASSERT_EQ(track_statues.count, (int)(sizeof cases / sizeof cases[0]));
    for (int i = 0; i < track_statues.count; i++)
        EXPECT_EQ(track_statue(i)->shape != nullptr, cases[i].solid) << "saved " << cases[i].name;
    // A FIFO left behind would make mkfifo fail with "exists" on a later run in the same folder.
    unlink((home + "/pipe.shp").c_str());
}

TEST_F(Objects, StatueLeansWithTheGroundAndIsRegrounded)
{
    int i = track_add_statue(20, 0.5f, 20, 0, "@a.vm", "@a.png", nullptr);
    Statue *s = track_statue(i);
    EXPECT_FLOAT_EQ(s->y, 10.5f);
    // The slope is 0.5 along x, so the ground normal is (-0.5, 1, 0) divided by its length
    // sqrt(0.25 + 1), about (-0.447, 0.894, 0). Elements 1 and 4 of the rotation are its x and y
    // parts.
    float len = sqrtf(1.25f);
    EXPECT_NEAR(s->rotation[1], -0.5f / len, 1e-5);   // local y axis = ground normal
    EXPECT_NEAR(s->rotation[4], 1 / len, 1e-5);
    for (int v = 0; v < terrain->dim * terrain->dim; v++)
        terrain->heights[v] += 3;
    // Regrounding adds the stored offset to the new ground height: 10 + 3 + 0.5 = 13.5. Changing
    // the heights alone does not move the statue.
    track_reground_statue(s);
    EXPECT_FLOAT_EQ(s->y, 13.5f);
}

TEST_F(Objects, VariantTextureNeedsTheSuffix)
{
    EXPECT_EQ(track_load_variant_texture("@bike.png", ".jpg", "_x.png"), 0u);
    // The suffix is longer than the name here, so a comparison that counted back from the end
    // would start before the string.
    EXPECT_EQ(track_load_variant_texture("@a", "@long.png", "x"), 0u);
}

TEST(ObjectGrid, CellFormula)
{
    // The result is not plain division by a width of 128, since 128 still gives 0 while 224 gives
    // 1 and 512 gives 4. Values outside the world are clamped to cells 0 and 7, and NaN goes to 0
    // so that it cannot become a wild index.
    struct Case { float c; int want; } cases[] = {
        {100, 0}, {128, 0}, {512, 4}, {1000, 7}, {-50, 0}, {5000, 7}, {224, 1}, {NAN, 0},
    };
    for (auto c : cases)
        EXPECT_EQ(objgrid_cell(c.c, 1024), c.want) << c.c;
}

struct Grid : Objects {
    void SetUp() override
    {
        Objects::SetUp();
        // Matches the world size used for the cell formula, so the same coordinates fall in the
        // same cells. The inherited TearDown restores the old terrain struct.
        terrain->world_size = 1024;
        write_file(fixture_data_dir() + "r2.shp", "1\n0 0 0 2 1 100 10\n");
        write_file(fixture_data_dir() + "r50.shp", "1\n0 0 0 50 1 100 10\n");
    }
};

// Copies the statue indices of one cell, stored row by row, into a vector that gtest can compare
// and print. A cell without storage has a null pointer and a count of 0, which gives an empty
// vector.
static std::vector<int> cell(int column, int row)
{
    const GrowArray &c = object_grid.cells[row * OBJGRID_SIDE + column];
    return std::vector<int>((int *)c.data, (int *)c.data + c.count);
}

TEST_F(Grid, StatuesLandInTheCellsTheirBoundTouches)
{
    track_add_statue(100, 0, 100, 0, "@a.vm", "@a.png", "@r2.shp");
    // The bound reaches from 462 to 562 on both axes, which touches cells 3 and 4 each way and so
    // fills four cells. The centre alone would give only cell 4.
    track_add_statue(512, 0, 512, 0, "@a.vm", "@a.png", "@r50.shp");
    track_add_statue(1000, 0, 512, 0, "@a.vm", "@a.png", nullptr);
    track_add_statue(1000, 0, 100, 0, "@a.vm", "@a.png", "@r2.shp");
    objgrid_rebuild();
    EXPECT_EQ(cell(0, 0), std::vector<int>({0}));
    for (int r = 3; r <= 4; r++)
        for (int c = 3; c <= 4; c++)
            EXPECT_EQ(cell(c, r), std::vector<int>({1})) << c << "," << r;
    EXPECT_EQ(cell(7, 0), std::vector<int>({3}));
    int total = 0;
    for (auto &c : object_grid.cells)
        total += c.count;
    // One cell for statue 0, four for statue 1 and one for statue 3 make six.
    EXPECT_EQ(total, 6);   // the statue without a shape is in no cell
    int stored = 0;
    for (auto &c : object_grid.cells)
        stored += c.data != nullptr;
    EXPECT_EQ(stored, 6);   // only the cells a statue reached hold storage
}

TEST_F(Grid, RebuildAfterADeleteListsTheNewIndices)
{
    for (int i = 0; i < 5; i++)
        track_add_statue(100 + 10 * (float)i, 0, 100, 0, "@a.vm", "@a.png", "@r2.shp");
    objgrid_rebuild();
    EXPECT_EQ(cell(0, 0), std::vector<int>({0, 1, 2, 3, 4}));
    Statue *s = track_statue(3);
    // The shape has to be freed before the move, because the next record overwrites the only
    // pointer used to reach it here. Index 3 of five has just one record after it, so moving a
    // single Statue closes the gap.
    shape_free(s->shape);
    memmove(s, s + 1, sizeof(Statue));
    track_statues.count--;
    // The old statue 4 is now number 3, so the grid's indices are stale until the rebuild. The
    // pointer is kept to show that the rebuild refills the cell's array rather than allocating a
    // new one.
    void *storage = object_grid.cells[0].data;
    objgrid_rebuild();
    EXPECT_EQ(cell(0, 0), std::vector<int>({0, 1, 2, 3}));
    EXPECT_EQ(object_grid.cells[0].data, storage);   // the storage stays
}

TEST_F(Objects, HiddenBillboardsFollowTheOthersAndKeepThem)
{
    // Before: none, fewer than the first storage, exactly it, one more.
    for (int before : {0, 5, 16, 17}) {
        for (int hidden : {1, (int)ROOST_CLODS}) {
            track_lists_init();
            for (int i = 0; i < before; i++)
                track_add_billboard(10 + (float)i, 1, 4, 5, 0.5f, "#102030#@x.png");
            // Filled with -1, so an index the call failed to write shows up as a mismatch.
            std::vector<int> indices(hidden, -1);
            track_add_hidden_billboards(hidden, indices.data());
            ASSERT_EQ(track_billboards.count, before + hidden) << before << " " << hidden;
            ASSERT_EQ(billboard_order.count, 2 * track_billboards.count);
            for (int i = 0; i < before; i++) {
                const Billboard *b = track_billboard(i);
                EXPECT_FLOAT_EQ(b->x, 10 + (float)i);
                EXPECT_FLOAT_EQ(b->y, 0.5f * (10 + (float)i) + 1);
                EXPECT_EQ(b->g, 32);
                EXPECT_STREQ(b->name, "@x.png");
            }
            for (int i = 0; i < hidden; i++) {
                // The new billboards take consecutive places after the existing ones, whose fields
                // were checked above to survive any growth of the storage.
                ASSERT_EQ(indices[i], before + i);
                const Billboard *b = track_billboard(indices[i]);
                EXPECT_EQ(b->x, 0);
                EXPECT_EQ(b->z, 0);
                EXPECT_FLOAT_EQ(b->y, ground_height(terrain, 0, 0));
                EXPECT_EQ(b->height, 1);
                EXPECT_EQ(b->aspect, 1);
                EXPECT_EQ(b->texture, 0u);
                // The AND is 255 only if all four values have their low eight bits set, so one
                // check covers opaque white.
                EXPECT_EQ(b->r & b->g & b->b & b->a, 255);
                EXPECT_EQ(b->name, nullptr);
            }
            for (int i = 0; i < billboard_order.count; i++)
                ASSERT_EQ(*(int *)grow_array_at(&billboard_order, i), 0) << i;
            // and the next one comes after them
            EXPECT_EQ(track_add_billboard(2, 0, 2, 3, 1, nullptr), before + hidden);
            EXPECT_EQ(billboard_order.count, 2 * (before + hidden + 1));
        }
    }
}

// ---- thrown dirt ----

struct Clods : Objects {
    RoostParams params;
    float saved_erosion;
    void SetUp() override
    {
        Objects::SetUp();
        fixture_simple_lighting();
        // The slope is flattened so that landing heights and erosion sums are measured from zero,
        // and the modified flag is cleared so a test can tell whether a clod touched the ground's
        // heights.
        for (int v = 0; v < terrain->dim * terrain->dim; v++)
            terrain->heights[v] = 0;
        terrain->modified = 0;
        tile_roost_defaults(&params);
        params.kind = 1;
        // Any nonzero value would do: a clod that has landed or been reset is recognised by
        // texture 0 on its billboard.
        params.texture = 77;
        // The pool's billboards are entries in the track lists, so the base SetUp must have opened
        // those lists first.
        roost_make_billboards();
        saved_erosion = erosion;
    }
    void TearDown() override
    {
        erosion = saved_erosion;
        // The clods let go of their billboards before the base TearDown frees the lists that hold
        // them.
        roost_forget_billboards();
        Objects::TearDown();
    }
};

static int live_count(void)
{
    int n = 0;
    for (RoostClod *c = roost_live; c; c = c->next)
        n++;
    return n;
}

TEST_F(Clods, PoolExhaustionDropsTheThrow)
{
    float p[3] = {50, 5, 50}, v[3] = {0, 100, 0};
    for (int i = 0; i < ROOST_CLODS; i++)
        ASSERT_EQ(roost_spawn(p, v, 0.1f, &params), 1) << i;
    // A full pool refuses the throw with 0 and leaves the flying clods alone, rather than
    // recycling one of them.
    EXPECT_EQ(roost_spawn(p, v, 0.1f, &params), 0);
    EXPECT_EQ(live_count(), ROOST_CLODS);
    roost_reset();
    EXPECT_EQ(live_count(), 0);
    EXPECT_EQ(track_billboard(roost_clods[0].billboard)->texture, 0u);
}

TEST_F(Clods, MakingThePoolFreesEveryClodInPoolOrderWithItsOwnBillboard)
{
    float p[3] = {50, 5, 50}, v[3] = {0, 100, 0};
    for (int round = 0; round < 2; round++) {
        if (round == 1) {
            // a new load over clods still flying
            ASSERT_EQ(roost_spawn(p, v, 0.1f, &params), 1);
            // The lists are emptied before the pool is made again, so the clods' billboards start
            // at index 0 and clod k owns billboard k in both rounds.
            track_lists_init();
            roost_make_billboards();
        }
        EXPECT_EQ(roost_live, nullptr);
        int k = 0;
        // The bound on k ends the walk if the free list is too long or loops back on itself.
        for (RoostClod *c = roost_free; c && k <= ROOST_CLODS; c = c->next, k++) {
            ASSERT_EQ(c, &roost_clods[k]);
            ASSERT_EQ(c->billboard, k);
            ASSERT_EQ(track_billboard(k)->texture, 0u);
        }
        EXPECT_EQ(k, ROOST_CLODS);
        ASSERT_EQ(roost_spawn(p, v, 0.1f, &params), 1);
        EXPECT_EQ(roost_live, &roost_clods[0]);
        roost_reset();
    }
}

TEST_F(Clods, SpawnSetsItsBillboardAndAmount)
{
    float p[3] = {50, 5, 60}, v[3] = {1, 2, 3};
    // Amounts are scaled so that 0.25 fills the byte: 0.1 / 0.25 * 255 = 102, and 0.3 is held at
    // 255. Negative and NaN amounts become 0, yet the clod is still thrown.
    struct Case { float amount; int want; } cases[] = {{0.3f, 255}, {0.25f, 255}, {0.1f, 102}, {-1, 0}, {NAN, 0}};
    for (auto c : cases) {
        ASSERT_EQ(roost_spawn(p, v, c.amount, &params), 1);
        // The newest clod is at the head of the live list, which is why this reads the one just
        // thrown.
        EXPECT_EQ(roost_live->amount, c.want) << c.amount;
    }
    const Billboard *b = track_billboard(roost_live->billboard);
    EXPECT_FLOAT_EQ(b->x, 50);
    EXPECT_FLOAT_EQ(b->z, 60);
    EXPECT_FLOAT_EQ(b->height, params.size);
    EXPECT_EQ(b->texture, 77u);
    float bad[3] = {NAN, 0, 0};
    // A position that is not finite is refused, unlike a bad amount.
    EXPECT_EQ(roost_spawn(bad, v, 0.1f, &params), 0);
}

TEST_F(Clods, FliesUnderDragAndGravityAndFades)
{
    // The high upward speed keeps the clod in the air for all the steps below; landing would end
    // the fade early.
    float p[3] = {50, 5, 50}, v[3] = {128, 1000, 0};
    ASSERT_EQ(roost_spawn(p, v, 0.1f, &params), 1);
    RoostClod *c = roost_live;
    roost_update();
    // The position moves by the old velocity, 128 / 128 = 1, before drag acts. Drag then scales
    // the speed to 127.5, and on the vertical axis gravity is taken off after the scaling:
    // 996.09375 - 0.25 = 995.84375.
    EXPECT_FLOAT_EQ(c->position[0], 51);
    EXPECT_FLOAT_EQ(c->velocity[0], 128 * (1 - 0.5f / 128));
    EXPECT_FLOAT_EQ(c->velocity[1], 1000 * (1 - 0.5f / 128) - 32.0f / 128);
    const Billboard *b = track_billboard(c->billboard);
    EXPECT_FLOAT_EQ(b->height, 0.25f + 4.0f / 128);
    EXPECT_EQ(b->a, 253);
    for (int i = 1; i < 128; i++)
        roost_update();
    EXPECT_EQ(b->a, 0);   // fade_a -2: transparent after 128 steps, never below 0
    roost_update();
    EXPECT_EQ(b->a, 0);
}

TEST_F(Clods, LandsBelowTheGroundOnlyWhileFalling)
{
    float below[3] = {50, -1, 50}, up[3] = {0, 16, 0};
    ASSERT_EQ(roost_spawn(below, up, 0.1f, &params), 1);
    roost_update();   // rising under the ground: not tested
    EXPECT_EQ(live_count(), 1);
    int steps = 1;
    // The step limit turns a clod that does not land into a failed check instead of an endless
    // loop.
    while (live_count() && steps < 1000) {
        roost_update();
        steps++;
    }
    EXPECT_EQ(live_count(), 0);
    // Gravity takes 16 / (32 / 128) = 64 steps to stop a rise of 16, and drag only shortens that.
    // More than 64 steps therefore means the clod was already falling when it landed.
    EXPECT_GT(steps, 64);   // it came up and fell back before landing
    EXPECT_EQ(track_billboard(roost_clods[0].billboard)->texture, 0u);
}

TEST_F(Clods, RunawayDragEndsTheFlightInsteadOfFlyingForever)
{
    // Each step multiplies the speed by 1 - drag / 128. At -1e6 that is about 7813 and the speed
    // explodes; at 1e6 it is about -7811, so it also changes sign each step.
    for (float drag : {-1.0e6f, 1.0e6f}) {
        params.drag = drag;
        float p[3] = {50, 5, 50}, v[3] = {10, 20, 0};
        ASSERT_EQ(roost_spawn(p, v, 0.1f, &params), 1);
        const Billboard *b = track_billboard(roost_live->billboard);
        for (int steps = 0; live_count() && steps < 1000; steps++) {
            roost_update();
            // The billboard is checked after the last step as well, so the values that end a
            // flight must not reach it. Its pointer stays usable because the pool keeps the
            // billboard when the clod is freed.
            EXPECT_TRUE(isfinite(b->x) && isfinite(b->y) && isfinite(b->z)) << drag;
        }
        EXPECT_EQ(live_count(), 0) << drag;
        EXPECT_EQ(b->texture, 0u);
    }
}

// Over ground that starts flat at zero, this sum is the net height dug or laid down. It is kept in
// double so that small changes are not lost while adding many samples.
static double height_sum(void)
{
    double s = 0;
    for (int v = 0; v < terrain->dim * terrain->dim; v++)
        s += terrain->heights[v];
    return s;
}

TEST_F(Clods, ErosionDigsAtTheThrowAndLaysDownWhereItLands)
{
    erosion = 0.5f;
    float p[3] = {50, 0.5f, 50}, v[3] = {64, 8, 0};
    ASSERT_EQ(roost_spawn(p, v, 0.3f, &params), 1);
    // The amount is held at 0.25 before erosion scales it, so 0.25 * 0.5 = 0.125 is dug; the
    // unclamped 0.3 would give 0.15.
    EXPECT_NEAR(height_sum(), -0.125, 1e-4);
    EXPECT_LT(ground_height(terrain, 50, 50), 0);
    EXPECT_EQ(terrain->modified, 1);
    while (live_count())
        roost_update();
    // Landing lays down as much as the throw dug, so the total returns to zero though the dirt has
    // moved along x.
    EXPECT_NEAR(height_sum(), 0, 1e-4);
    // The clod's last position is still readable after it returns to the pool. Its z is still 50,
    // since it was thrown with no speed along z.
    EXPECT_GT(ground_height(terrain, roost_clods[0].position[0], 50), -1e-6);
}

TEST_F(Clods, NoErosionNeverModifiesTheGround)
{
    erosion = 0;
    float p[3] = {50, 0.5f, 50}, v[3] = {30, 20, 5};
    for (int i = 0; i < 500; i++)
        roost_spawn(p, v, 0.25f, &params);
    // A clod thrown up at 20 is back at its starting height within about 160 steps, so 300 steps
    // cover landings as well as throws.
    for (int i = 0; i < 300; i++)
        roost_update();
    EXPECT_EQ(terrain->modified, 0);
    EXPECT_EQ(height_sum(), 0);
}

// ---- normal and specular maps of statues ----

static bool cached(const char *name)
{
    for (int i = 0; i < texture_cache_count(); i++)
        if (strcmp(texture_cache_at(i)->name, name) == 0)
            return true;
    return false;
}

TEST_F(Objects, MissingTexturesMapsAndModelsAreLookedForOncePerLoad)
{
    std::string one_pixel = ppm_image(1, 1, 128, 128, 255);
    // From here a failed lookup is remembered by name. The first statue misses on its model,
    // texture and maps, and the second asks for the same names.
    track_remember_missing(1);
    int first = track_add_statue(1, 0, 1, 0, "@pot.vm", "@pot.png", nullptr);
    EXPECT_EQ(track_statue(first)->model, nullptr);
    // what appears during the load is not looked for again ...
    write_file(fixture_data_dir() + "pot_norm.png", one_pixel);
    write_file(fixture_data_dir() + "pot.png", one_pixel);
    write_file(fixture_data_dir() + "pot.vm", "1 0\n0 0 0 0 1 0 0 0\n");
    int second = track_add_statue(2, 0, 2, 0, "@pot.vm", "@pot.png", nullptr);
    EXPECT_FALSE(cached("@pot_norm.png"));
    EXPECT_FALSE(cached("@pot.png"));
    EXPECT_EQ(track_statue(second)->model, nullptr);
    // ... while other names still are
    write_file(fixture_data_dir() + "jar_spec.ppm", one_pixel);
    track_add_statue(3, 0, 3, 0, "@jar.vm", "@jar.png", nullptr);
    EXPECT_TRUE(cached("@jar_spec.ppm"));
    // and after the load everything is
    track_remember_missing(0);
    int third = track_add_statue(4, 0, 4, 0, "@pot.vm", "@pot.png", nullptr);
    EXPECT_TRUE(cached("@pot.png"));
    EXPECT_TRUE(cached("@pot_norm.png"));
    EXPECT_NE(track_statue(third)->model, nullptr);
}

TEST_F(Objects, StatueMapsAreFoundBesideTheTextureThenTheModel)
{
    std::string one_pixel = ppm_image(1, 1, 128, 128, 255);
    // Both formats of the fence map exist, to show that .png is tried before .ppm. The "-repeat"
    // ending stays last in the map's name: "@fence-repeat.png" leads to "@fence_norm-repeat.png".
    for (const char *f : {"fence_norm-repeat.png", "fence_norm-repeat.ppm", "boulder_norm.ppm", "boulder_spec.png",
                          "rock_spec.ppm"})
        write_file(fixture_data_dir() + f, one_pixel);
    track_add_statue(1, 0, 1, 0, "@fence.vm", "@fence-repeat.png", nullptr);
    EXPECT_TRUE(cached("@fence_norm-repeat.png"));
    EXPECT_FALSE(cached("@fence_norm-repeat.ppm"));   // the first that loads wins
    // Each map is searched on its own. The specular map beside the texture hides the model's,
    // while the missing normal map falls back to the model's name.
    track_add_statue(2, 0, 2, 0, "@boulder.vm", "@rock.png", nullptr);
    EXPECT_TRUE(cached("@rock_spec.ppm"));             // beside the texture
    EXPECT_TRUE(cached("@boulder_norm.ppm"));          // none beside the texture: the model's
    EXPECT_FALSE(cached("@boulder_spec.png"));
    write_file(fixture_data_dir() + "gate_norm.png", one_pixel);
    write_file(fixture_data_dir() + "gate_spec.png", one_pixel);
    gl_fragment_shader = 1;
    // Two units are enough for the texture and the normal map, so the specular map is not loaded
    // although its file exists.
    texture_unit_count = 2;   // with shaders on, a unit for the normal map only
    track_add_statue(3, 0, 3, 0, "@gate.vm", "@gate.png", nullptr);
    // Both switches are globals that outlive the test, so they go back before the checks.
    gl_fragment_shader = 0;
    texture_unit_count = 1;
    EXPECT_TRUE(cached("@gate_norm.png"));
    EXPECT_FALSE(cached("@gate_spec.png"));
}
