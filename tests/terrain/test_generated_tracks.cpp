// test_generated_tracks.cpp — every generated track in the data folder, as
// the game loads it: a bowl whose rim stands well above the course on every
// side, a closed timed lap, and dressing that stays off the riding surface.

#include <gtest/gtest.h>
#include <math.h>
#include <string.h>

#include <set>
#include <string>

#include "terrain/ground.h"
#include "terrain/terrain.h"
#include "terrain/track.h"
#include "terrain/track_objects.h"

namespace {

struct GeneratedTrack : ::testing::TestWithParam<const char *> {
    void SetUp() override
    {
        track_name = GetParam();
        ASSERT_EQ(track_is_installed(GetParam()), 1) << "the build writes it into ZV_HOME";
        ASSERT_EQ(track_load(), 1);
    }
    void TearDown() override
    {
        if (track_name)
            track_free();
        track_name = nullptr;
    }
};

int tiles_per_side(void)
{
    return 1 << terrain->grid_shift;
}

// The tile under (x, z): 0 is grass, everything else is ridden on.
int tile_at(float x, float z)
{
    int n = tiles_per_side();
    int a = (int)(x / terrain->tile_size), b = (int)(z / terrain->tile_size);
    a = a < 0 ? 0 : (a >= n ? n - 1 : a);
    b = b < 0 ? 0 : (b >= n ? n - 1 : b);
    return terrain->tilemap[a + b * n];
}

// A tile wholly ridden on: a plain material other than grass, not the
// transition at the course's edge.
bool riding_surface(float x, float z)
{
    int tile = tile_at(x, z);
    return tile != 0 && (terrain->tile_codes[tile] & 0xff) == 0;
}

// The highest vertex of any tile that is not grass.
float course_top(void)
{
    const Terrain *t = terrain;
    int n = tiles_per_side();
    float top = -1e9f;
    for (int b = 0; b < n; b++)
        for (int a = 0; a < n; a++) {
            if (!t->tilemap[a + b * n])
                continue;
            for (int k = 2 * b; k <= 2 * b + 2; k++)
                for (int i = 2 * a; i <= 2 * a + 2; i++)
                    top = fmaxf(top, t->heights[i + k * t->dim]);
        }
    return top;
}

// No tile within reach ft of (x, z) is ridden on.
bool clear_of_course(float x, float z, float reach)
{
    for (float dz = -reach; dz <= reach; dz += terrain->tile_size / 2)
        for (float dx = -reach; dx <= reach; dx += terrain->tile_size / 2)
            if (dx * dx + dz * dz <= reach * reach && tile_at(x + dx, z + dz))
                return false;
    return true;
}

}  // namespace

// Outermost tenth of the world, side by side: every vertex there stands at
// least 30 ft above the course's highest point.
TEST_P(GeneratedTrack, RimStandsThirtyFeetAboveTheCourseOnEverySide)
{
    const Terrain *t = terrain;
    float top = course_top();
    ASSERT_GT(top, -1e8f) << "the track has course tiles";
    int band = (int)ceil(t->dim / 10.0);
    struct Side { const char *name; int i0, i1, k0, k1; } sides[] = {
        {"low x", 0, band, 0, t->dim},
        {"high x", t->dim - band, t->dim, 0, t->dim},
        {"low z", 0, t->dim, 0, band},
        {"high z", 0, t->dim, t->dim - band, t->dim},
    };
    for (const Side &s : sides) {
        float lowest = 1e9f;
        for (int k = s.k0; k < s.k1; k++)
            for (int i = s.i0; i < s.i1; i++)
                lowest = fminf(lowest, t->heights[i + k * t->dim]);
        EXPECT_GE(lowest, top + 30) << s.name << ": course top " << top;
    }
}

TEST_P(GeneratedTrack, TimingIsAClosedLapStartingOnTheCourse)
{
    ASSERT_GE(checkpoint_count, 3);
    EXPECT_EQ(first_lap_timed_gates, checkpoint_count);
    EXPECT_EQ(normal_lap_timed_gates, checkpoint_count);
    ASSERT_TRUE(line_table);
    for (int c = 0; c < checkpoint_count; c++)
        EXPECT_NE(tile_at(checkpoints[c].pos[0], checkpoints[c].pos[2]), 0) << "gate " << c;
    ASSERT_EQ(start_gate_count, 8);
    for (int g = 0; g < start_gate_count; g++)
        EXPECT_NE(tile_at(start_gates.position[g][0], start_gates.position[g][2]), 0) << "start " << g;
}

TEST_P(GeneratedTrack, DressingStandsBesideTheCourseNotOnIt)
{
    std::set<std::string> models;
    int solid = 0;
    for (int i = first_track_statue; i < track_statues.count; i++) {
        const Statue *s = track_statue(i);
        models.insert(s->model_name ? s->model_name : "");
        EXPECT_FALSE(riding_surface(s->x, s->z)) << s->model_name << " at " << s->x << ", " << s->z;
        if (s->shape) {
            solid++;
            EXPECT_TRUE(clear_of_course(s->x, s->z, 15)) << "solid " << s->model_name << " at " << s->x << ", "
                                                          << s->z;
        }
    }
    EXPECT_GE(models.size(), 3u) << "bales, stakes and banners";
    EXPECT_GT(solid, 0);
    float top = course_top();
    int on_slopes = 0;
    for (int i = first_track_billboard; i < track_billboards.count; i++) {
        const Billboard *b = track_billboard(i);
        EXPECT_FALSE(riding_surface(b->x, b->z)) << "billboard at " << b->x << ", " << b->z;
        on_slopes += b->y > top + 10;
    }
    EXPECT_GE(on_slopes, 50) << "trees up the hillsides";
}

TEST_P(GeneratedTrack, FlaggersStartFinishAndMarshals)
{
    ASSERT_GE(start_flagger.billboard, 0);
    ASSERT_GE(finish_flagger.billboard, 0);
    // the start flagger walks off the course, the finish flagger stands beside it
    EXPECT_FALSE(riding_surface(start_flagger.walk_end[0], start_flagger.walk_end[2]));
    EXPECT_GT(start_flagger.walk_time, 0);
    const Billboard *finish = track_billboard(finish_flagger.billboard);
    EXPECT_FALSE(riding_surface(finish->x, finish->z));
    ASSERT_GE(track_flaggers.count, 1);
    for (int i = 0; i < track_flaggers.count; i++) {
        const Flagger *f = (const Flagger *)grow_array_at(&track_flaggers, i);
        EXPECT_GE(f->checkpoint[0], 0) << "marshal " << i << " watches a gate";
        const Billboard *b = track_billboard(f->billboard);
        EXPECT_FALSE(riding_surface(b->x, b->z)) << "marshal " << i;
    }
}

INSTANTIATE_TEST_SUITE_P(Tracks, GeneratedTrack, ::testing::Values("rabbithill", "foxhollow"));

// The second track's sand stretch is its own tile: less grip than dirt at
// every point of the curve, more drag, and part of the lap is ridden on it.
TEST(GeneratedSand, SandGripsLessAndDragsMoreThanDirt)
{
    track_name = "foxhollow";
    ASSERT_EQ(track_load(), 1);
    const Terrain *t = terrain;
    ASSERT_EQ(t->tile_count, 31);
    const TileSurface &dirt = t->surfaces[1], &sand = t->surfaces[16];
    EXPECT_EQ(t->tile_codes[16], (16 << 16) | (16 << 8));
    EXPECT_EQ(t->tile_codes[17], (0 << 16) | (16 << 8) | 1);
    for (int p = 0; p < 3; p++)
        EXPECT_LT(sand.friction_value[p], dirt.friction_value[p]) << p;
    for (int p = 0; p < 2; p++) {
        EXPECT_GT(sand.roll_a[p], dirt.roll_a[p]) << p;
        EXPECT_GT(sand.roll_b[p], dirt.roll_b[p]) << p;
    }
    int n = 1 << t->grid_shift, sand_tiles = 0;
    for (int i = 0; i < n * n; i++)
        sand_tiles += t->tilemap[i] == 16;
    EXPECT_GT(sand_tiles, 50);
    track_free();
    track_name = nullptr;
}
