// test_ground.cpp — ground height, normal and frame, shading and deformation.

#include <gtest/gtest.h>
#include <math.h>
#include <string.h>

#include "terrain/ground.h"
#include "terrain/track.h"
#include "tests/terrain/terrain_fixture.h"

// Checks the ground code on small in-memory terrains whose heights come from simple formulas, so
// the expected numbers can be worked out by hand. The tests go from reading heights, normals and
// frames, through computing shade, to changing heights and shading in place. The lighting and the
// tick source are global, so tests that depend on shade set the lighting first, and a test that
// changes either puts it back. The name list holds only its null end because no track folder is
// loaded here.
const char *const fixture_track_names[] = {nullptr};

// With 2 ft cells this is one raised vertex at world (2, 2), so a nonzero height nearby shows
// which triangle was used.
static float bump_at_1_1(int i, int k) { return i == 1 && k == 1 ? 4.0f : 0.0f; }

TEST(GroundHeight, MatchesTriangleCornersEdgesAndDiagonals)
{
    // Exponent 2 gives 9 by 9 vertices, indices 0 to 8, over 16 ft. Cells whose i + k is even are
    // split along u = w, odd ones along u + w = 1, so the diagonals of all four cells round the
    // bump meet at it. At (2.5, 1.5), u = 0.25 and w = 0.75 in cell (1, 0), giving 0.75 * 4 = 3.
    MemTerrain m(2, 2.0f, bump_at_1_1);
    struct Case { float x, z, want; } cases[] = {
        {2, 2, 4},          // the vertex itself
        {0, 0, 0},
        {1, 1, 2},          // even cell (0, 0), u = w = 0.5
        {3, 1, 2},          // odd cell (1, 0)
        {3, 3, 2},          // even cell (1, 1)
        {2.5f, 1.5f, 3},    // odd cell (1, 0) on its diagonal
        {1.5f, 2.5f, 3},    // odd cell (0, 1) on its diagonal
        {2, 1, 2},          // edge between two cells
        {1, 2, 2},
    };
    for (auto c : cases)
        EXPECT_FLOAT_EQ(ground_height(&m.t, c.x, c.z), c.want) << c.x << "," << c.z;
}

TEST(GroundHeight, DiagonalAgreesFromBothSides)
{
    MemTerrain m(2, 2.0f, [](int i, int k) { return (float)(i * 3 + k * k); });
    for (float s = 0.05f; s < 1; s += 0.1f) {
        // even cell (0, 0): diagonal u = w; odd cell (1, 0): diagonal u + w = 1
        float e = 1e-5f;
        // Each pair straddles a diagonal by about 1e-5 ft. The slope alone accounts for a few 1e-5
        // of difference, so 1e-3 lets that through but not a step between the two triangles.
        EXPECT_NEAR(ground_height(&m.t, 2 * s + e, 2 * s), ground_height(&m.t, 2 * s, 2 * s + e), 1e-3f);
        EXPECT_NEAR(ground_height(&m.t, 2 + 2 * s + e, 2 - 2 * s), ground_height(&m.t, 2 + 2 * s - e, 2 - 2 * s), 1e-3f);
    }
}

TEST(GroundHeight, OutsideTheGridContinuesTheEdges)
{
    // Units give the column and tens the row, so a wrong clamp on either axis can be read from the
    // result: (far, far) is column 8, row 8, hence 88, and z = 3 is row 1.5, hence 15.
    MemTerrain m(2, 2.0f, [](int i, int k) { return (float)(i + 10 * k); });
    float far = m.t.world_size + 50;
    struct Case { float x, z, want; } cases[] = {
        {-10, 0, 0},          // edge column x = 0, z interpolated only
        {-10, 3, 15},
        {-1e9f, 3, 15},
        {far, 0, 8},          // last column
        {0, -5, 0},
        {far, far, 88},
        {NAN, 0, 0},          // a non-finite position lands on an edge
    };
    for (auto c : cases)
        EXPECT_FLOAT_EQ(ground_height(&m.t, c.x, c.z), c.want) << c.x << "," << c.z;
}

// The normal is not scaled to unit length: its y is the cell size squared, here 2 * 2 = 4, and x
// and z are minus the slope times that same 4.
TEST(GroundNormal, IsTheTriangleCrossProductWithCellSizeSquaredUp)
{
    MemTerrain flat(2, 2.0f, [](int, int) { return 0.0f; });
    float n[3];
    ground_normal(&flat.t, 3.3f, 1.2f, n);
    EXPECT_FLOAT_EQ(n[0], 0);
    EXPECT_FLOAT_EQ(n[1], 4);
    EXPECT_FLOAT_EQ(n[2], 0);

    // a plane h = 0.5 x + 0.25 z: every triangle has the same gradient
    MemTerrain slope(2, 2.0f, [](int i, int k) { return 0.5f * 2 * i + 0.25f * 2 * k; });
    // The first four points fall in both halves of an even and an odd cell; (7, 7) lies on a
    // diagonal.
    float points[][2] = {{0.5f, 0.2f}, {0.2f, 0.5f}, {2.5f, 0.2f}, {3.8f, 1.9f}, {7, 7}};
    for (auto &p : points) {
        ground_normal(&slope.t, p[0], p[1], n);
        EXPECT_FLOAT_EQ(n[0], -0.5f * 4) << p[0] << "," << p[1];
        EXPECT_FLOAT_EQ(n[1], 4);
        EXPECT_FLOAT_EQ(n[2], -0.25f * 4);
    }
}

TEST(GroundNormal, PicksTheSameTriangleAsTheHeight)
{
    MemTerrain m(2, 2.0f, bump_at_1_1);
    float n[3];
    // odd cell (1, 0): first triangle (1,0),(2,0),(1,1) holds the bump at C
    ground_normal(&m.t, 2.2f, 0.6f, n);
    EXPECT_FLOAT_EQ(n[0], 0);
    EXPECT_FLOAT_EQ(n[2], -4 * 2);
    // second triangle (2,0),(1,1),(2,1): A = (2,1), B = (1,1) along -x
    ground_normal(&m.t, 3.8f, 1.8f, n);
    EXPECT_FLOAT_EQ(n[0], 4 * 2);
    EXPECT_FLOAT_EQ(n[2], 0);
}

TEST(GroundFrame, TurnsByHeadingOnFlatGround)
{
    MemTerrain flat(2, 2.0f, [](int, int) { return 0.0f; });
    // ground_frame takes no terrain argument and reads the global one. The struct copy shares the
    // arrays of flat, so the old contents must be back before flat is destroyed.
    Terrain saved = *terrain;
    *terrain = flat.t;
    float r[9];
    ground_frame(r, 3, 3, 1.5707963f);
    *terrain = saved;
    // columns: local x, y, z
    EXPECT_NEAR(r[2], 1, 1e-6); EXPECT_NEAR(r[5], 0, 1e-6); EXPECT_NEAR(r[8], 0, 1e-6);
    EXPECT_NEAR(r[0], 0, 1e-6); EXPECT_NEAR(r[3], 0, 1e-6); EXPECT_NEAR(r[6], -1, 1e-6);
    EXPECT_NEAR(r[1], 0, 1e-6); EXPECT_NEAR(r[4], 1, 1e-6); EXPECT_NEAR(r[7], 0, 1e-6);
}

TEST(GroundFrame, LeansWithTheSlope)
{
    MemTerrain slope(3, 2.0f, [](int i, int) { return 0.5f * 2 * i; });
    Terrain saved = *terrain;
    *terrain = slope.t;
    float r[9];
    ground_frame(r, 5, 5, 0.3f);
    *terrain = saved;
    // The up column is the unit normal of h = 0.5 x, that is (-0.5, 1, 0) / sqrt(1.25), whatever
    // the heading.
    float len = sqrtf(0.25f + 1);
    EXPECT_NEAR(r[1], -0.5f / len, 1e-5);
    EXPECT_NEAR(r[4], 1 / len, 1e-5);
    EXPECT_NEAR(r[7], 0, 1e-5);
    for (int c = 0; c < 3; c++)   // orthonormal columns
        EXPECT_NEAR(r[c] * r[c] + r[3 + c] * r[3 + c] + r[6 + c] * r[6 + c], 1, 1e-5);
}

TEST(VertexShade, FollowsTheSunAndTheShadows)
{
    fixture_simple_lighting();
    MemTerrain m(2, 2.0f, [](int, int) { return 0.0f; });
    int rgb[3];
    terrain_vertex_shade(&m.t, 3, 3, rgb);
    EXPECT_EQ(rgb[0], 127);   // trunc(1 * 0.5 * 255)
    // A shadow value of 255 removes the sun entirely, so the green checked below comes from
    // ambient light alone.
    m.t.shadows[3 + 3 * m.t.dim] = 255;
    terrain_vertex_shade(&m.t, 3, 3, rgb);
    EXPECT_EQ(rgb[0], 0);
    track_lighting.ambient[1] = 2;   // clamped to 255
    terrain_vertex_shade(&m.t, 3, 3, rgb);
    EXPECT_EQ(rgb[1], 255);
    fixture_simple_lighting();
}

TEST(Reshade, WorksOnThePartInsideTheGrid)
{
    fixture_simple_lighting();
    MemTerrain m(2, 2.0f, [](int, int) { return 0.0f; });
    // The corners are vertex indices and both are included, so after clipping only columns and
    // rows 0 and 1 are shaded; the rest keep their initial 0.
    terrain_reshade(&m.t, -5, -5, 1, 1);
    for (int k = 0; k < m.t.dim; k++)
        for (int i = 0; i < m.t.dim; i++)
            EXPECT_EQ(m.t.shading[(i + k * m.t.dim) * 3], i <= 1 && k <= 1 ? 127 : 0) << i << "," << k;
}

static double total_height(const Terrain &t)
{
    double sum = 0;
    for (int v = 0; v < t.dim * t.dim; v++)
        sum += t.heights[v];
    return sum;
}

TEST(Deform, ConservesTheVolumeItWasGiven)
{
    fixture_simple_lighting();
    // dh is the total shared out among the vertices, not the rise at the point. The cases cover
    // both signs, and points on a vertex and between vertices.
    struct Case { float x, z, dh; } cases[] = {
        {7.3f, 9.1f, 0.125f}, {8, 8, -0.5f}, {4.9f, 12.2f, 2}, {10, 3.3f, -0.01f},
    };
    for (auto c : cases) {
        MemTerrain m(3, 1.0f, [](int i, int k) { return 0.1f * (float)(i + k); });
        double before = total_height(m.t);
        terrain_deform(&m.t, c.x, c.z, c.dh);
        EXPECT_NEAR(total_height(m.t) - before, c.dh, 1e-4) << c.x << "," << c.z;
        EXPECT_EQ(m.t.modified, 1);
    }
}

TEST(Deform, WidensTheHeightRange)
{
    fixture_simple_lighting();
    MemTerrain m(3, 1.0f, [](int, int) { return 0.0f; });
    terrain_deform(&m.t, 8, 8, 4);
    EXPECT_GT(m.t.height_max, 0);
    terrain_deform(&m.t, 3, 3, -4);
    EXPECT_LT(m.t.height_min, 0);
}

TEST(Deform, ZeroChangesNothing)
{
    fixture_simple_lighting();
    MemTerrain m(3, 1.0f, [](int i, int) { return (float)i; });
    memset(m.t.shading, 90, (size_t)m.t.dim * m.t.dim * 3);
    std::vector<float> heights(m.t.heights, m.t.heights + m.t.dim * m.t.dim);
    std::vector<uint8_t> shading(m.t.shading, m.t.shading + m.t.dim * m.t.dim * 3);
    terrain_deform(&m.t, 8, 8, 0);
    EXPECT_EQ(heights, std::vector<float>(m.t.heights, m.t.heights + m.t.dim * m.t.dim));
    EXPECT_EQ(shading, std::vector<uint8_t>(m.t.shading, m.t.shading + m.t.dim * m.t.dim * 3));
    EXPECT_EQ(m.t.modified, 0);
}

TEST(Deform, LockedKeepsHeightsButStillDarkensTowardTheRut)
{
    fixture_simple_lighting();
    MemTerrain m(3, 1.0f, [](int, int) { return 0.0f; });
    // Shading starts at 0, which could not get any darker, so it is first brought up to the lit
    // value.
    terrain_reshade(&m.t, 0, 0, m.t.dim - 1, m.t.dim - 1);
    m.t.locked = 1;
    int before = 0, after = 0;
    for (int v = 0; v < m.t.dim * m.t.dim; v++)
        before += m.t.shading[v * 3 + 1];
    for (int i = 0; i < 200; i++)
        terrain_deform(&m.t, 8.5f, 8.5f, 0.5f);
    for (int v = 0; v < m.t.dim * m.t.dim; v++) {
        after += m.t.shading[v * 3 + 1];
        ASSERT_EQ(m.t.heights[v], 0);
    }
    EXPECT_EQ(m.t.modified, 0);
    EXPECT_LT(after, before);
}

TEST(Deform, KeepsPaintedOffsetsAcrossARaise)
{
    fixture_simple_lighting();
    MemTerrain m(3, 1.0f, [](int, int) { return 0.0f; });
    terrain_reshade(&m.t, 0, 0, m.t.dim - 1, m.t.dim - 1);
    // Paint is the difference between stored and computed shade. Every byte goes from 127 to 107,
    // and a deform must carry that -20 over to the new base.
    for (int v = 0; v < m.t.dim * m.t.dim * 3; v++)
        m.t.shading[v] = (uint8_t)(m.t.shading[v] - 20);
    terrain_deform(&m.t, 12.3f, 12.6f, 40);
    // (10, 12) is not raised but its base shade changes with its raised neighbours
    int base[3];
    terrain_vertex_shade(&m.t, 10, 12, base);
    // Guards the check below: with an unchanged base, the offset would be kept even if nothing had
    // been recomputed.
    EXPECT_NE(base[0], 127);
    for (int c = 0; c < 3; c++)
        EXPECT_EQ(m.t.shading[(10 + 12 * m.t.dim) * 3 + c] - base[c], -20) << c;
}

TEST(Deform, OutsideTheGridOnlyTouchesShading)
{
    fixture_simple_lighting();
    MemTerrain m(3, 1.0f, [](int, int) { return 0.0f; });
    terrain_deform(&m.t, -50, -50, 1);
    EXPECT_EQ(total_height(m.t), 0);
    EXPECT_EQ(m.t.modified, 0);
    terrain_deform(&m.t, NAN, 3, 1);
    EXPECT_EQ(total_height(m.t), 0);
}

// Stands in for the game clock, so the test can step the dithering through ticks 0 to 199 with a
// repeatable result.
static int tick_value;
static int test_tick(void) { return tick_value; }

TEST(BlendShade, MovesTowardTargetWithDitheredRounding)
{
    fixture_simple_lighting();
    MemTerrain m(2, 2.0f, [](int, int) { return 0.0f; });
    terrain_reshade(&m.t, 0, 0, m.t.dim - 1, m.t.dim - 1);
    // Targets are offsets from the base shade, not colours; at strength 1 the vertex gets there in
    // one call, so 127 becomes 87, 127 and 147.
    int target[3] = {-40, 0, 20};
    terrain_blend_shade(&m.t, 2, 2, 1.0f, target);
    uint8_t *s = &m.t.shading[(2 + 2 * m.t.dim) * 3];
    EXPECT_EQ(s[0], 127 - 40);
    EXPECT_EQ(s[1], 127);
    EXPECT_EQ(s[2], 147);
    // half a step rounds up on some ticks and down on others
    terrain_set_tick_source(test_tick);
    int ups = 0;
    for (tick_value = 0; tick_value < 200; tick_value++) {
        // Puts the vertex back to 127 on each pass, so s[0] - 127 is this tick's rounding alone, 0
        // or 1, and does not build up.
        terrain_reshade(&m.t, 2, 2, 2, 2);
        int one[3] = {1, 1, 1};
        terrain_blend_shade(&m.t, 2, 2, 0.5f, one);
        ups += s[0] - 127;
    }
    terrain_set_tick_source(nullptr);
    EXPECT_GT(ups, 50);
    EXPECT_LT(ups, 150);
}

TEST(LowDetailMarks, SetTheBitsOfTheTexturesUnderARectangle)
{
    MemTerrain m(2, 2.0f, [](int, int) { return 0.0f; });
    // Three textures a side make nine flags, one bit each, hence the two bytes allocated below.
    m.t.lowdetail_count = 3;
    m.t.lowdetail_dirty = (uint8_t *)calloc(2, 1);
    // The rectangle is in world feet: 500 / 448 gives column 1, and -20 is clamped to row 0. Bits
    // 1 and 2 set make 0x06.
    terrain_mark_lowdetail_dirty(&m.t, 500, -20, 2000, 100);
    // columns 1..2 (2000 / 448 = 4 is clamped to 2), row 0
    EXPECT_EQ(m.t.lowdetail_dirty[0], 0x06);
    EXPECT_EQ(m.t.lowdetail_dirty[1], 0);
    // Cleared before m is freed, since no low-detail textures were made to go with the count.
    m.t.lowdetail_count = 0;
}
