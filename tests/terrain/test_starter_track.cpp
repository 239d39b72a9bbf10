// test_starter_track.cpp — the generated track "rabbithill" in the data folder.

#include <gtest/gtest.h>
#include <math.h>
#include <stdlib.h>

#include "platform/vekl_display.h"
#include "resources/gl_seam.h"
#include "terrain/ground.h"
#include "terrain/terrain.h"
#include "terrain/track.h"
#include "terrain/track_objects.h"
#include "tests/platform/test_window_env.h"

// Loads the generated track and checks what the loader leaves in the global track records: ground
// shading, lap and start gates, tiles, scenery and lighting. The fixture sets track_name before
// track_load, which takes no argument, and frees the track after each test. independent_shade
// recomputes the vertex colours, so the stored ones are judged by a second calculation. The last
// test stands outside the fixture because it must open a display and a frame before loading.
struct StarterTrack : ::testing::Test {
    void SetUp() override
    {
        track_name = "rabbithill";
        ASSERT_EQ(track_is_installed("rabbithill"), 1) << "the build writes it into ZV_HOME";
        ASSERT_EQ(track_load(), 1);
    }
    void TearDown() override
    {
        if (track_name)
            track_free();
        track_name = nullptr;
    }
};

// The base shade of a vertex worked out here in double precision from the
// heights, shadows and lighting: the sum of the eight unit face normals
// around it, lit by the sun and shadowed, at half brightness.
static void independent_shade(const Terrain *t, int x, int z, int rgb[3])
{
    // Neighbours in circular order, so each entry and the next one bound a face with the centre;
    // the modulo below closes the ring.
    static const int ring[8][2] = {{-1, -1}, {0, -1}, {1, -1}, {1, 0},
                                   {1, 1},   {0, 1},  {-1, 1}, {-1, 0}};
    // Outside the map the edge height is repeated. The edge vectors still use full cell offsets,
    // so a border face doesn't shrink to zero area and len stays above zero.
    auto height = [t](int i, int k) {
        i = i < 0 ? 0 : i >= t->dim ? t->dim - 1 : i;
        k = k < 0 ? 0 : k >= t->dim ? t->dim - 1 : k;
        return (double)t->heights[i + k * t->dim];
    };
    double centre = height(x, z), cs = t->cell_size, n[3] = {0, 0, 0};
    for (int k = 0; k < 8; k++) {
        const int *p = ring[k], *q = ring[(k + 1) % 8];
        double a[3] = {q[0] * cs, height(x + q[0], z + q[1]) - centre, q[1] * cs};
        double b[3] = {p[0] * cs, height(x + p[0], z + p[1]) - centre, p[1] * cs};
        // The next neighbour crossed with the current one points up: on flat ground the first face
        // gives (0, cs * cs, 0). Dividing by len lets a steep face count no more than a level one.
        double c[3] = {a[1] * b[2] - a[2] * b[1], a[2] * b[0] - a[0] * b[2],
                       a[0] * b[1] - a[1] * b[0]};
        double len = sqrt(c[0] * c[0] + c[1] * c[1] + c[2] * c[2]);
        for (int i = 0; i < 3; i++)
            n[i] += c[i] / len;
    }
    double len = sqrt(n[0] * n[0] + n[1] * n[1] + n[2] * n[2]);
    const Lighting &l = track_lighting;
    double light = (n[0] * l.sun_vector[0] + n[1] * l.sun_vector[1] + n[2] * l.sun_vector[2]) / len;
    light = light < 0 ? 0 : light > 1 ? 1 : light;
    // A shadow byte of 0 leaves the sunlight whole and 255 removes it; 51 keeps 0.8. The ambient
    // part is added later and isn't shadowed.
    if (t->shadows)
        light *= 1 - t->shadows[x + z * t->dim] / 255.0;
    for (int c = 0; c < 3; c++) {
        double v = (l.sun_color[c] * light + l.ambient[c]) * 0.5 * 255;
        // Clamped first, then cut to an integer: light 0.5, sun 1 and ambient 0.2 give 89.25,
        // stored as 89.
        rgb[c] = (int)(v < 0 ? 0 : v > 255 ? 255 : v);
    }
}

TEST_F(StarterTrack, ShadingIsTheTerrainsOwnFormulaEverywhere)
{
    const Terrain *t = terrain;
    ASSERT_EQ(t->dim, 513);
    ASSERT_EQ(t->grid_shift, 8);
    // single against double precision may truncate a channel differently
    // right at an integer, never by more than one step
    int far_off = 0, off_by_one = 0, lit = 0;
    for (int k = 0; k < t->dim; k++)
        for (int i = 0; i < t->dim; i++) {
            int rgb[3];
            independent_shade(t, i, k, rgb);
            for (int c = 0; c < 3; c++) {
                int d = abs(t->shading[(i + k * t->dim) * 3 + c] - rgb[c]);
                far_off += d > 1;
                off_by_one += d == 1;
                // Counts channels above zero, so that an entirely black track can't pass by
                // agreement alone.
                lit += rgb[c] > 0;
            }
        }
    EXPECT_EQ(far_off, 0);
    EXPECT_LT(off_by_one, t->dim * t->dim * 3 / 1000);
    EXPECT_GT(lit, 0);
    EXPECT_GT(t->height_max - t->height_min, 5);
}

TEST_F(StarterTrack, TimingIsAValidClosedLap)
{
    ASSERT_EQ(checkpoint_count, 5);
    EXPECT_EQ(first_lap_timed_gates, 5);
    EXPECT_EQ(normal_lap_timed_gates, 5);
    // lap_gates holds the first lap's six entries followed at once by the normal lap's five, which
    // is why the second loop reads from index 6.
    int first[] = {100000, 1, 2, 3, 4, 0}, normal[] = {1, 2, 3, 4, 0};
    ASSERT_EQ(first_lap_gate_count, 6);
    ASSERT_EQ(normal_lap_gate_count, 5);
    for (int i = 0; i < 6; i++)
        EXPECT_EQ(lap_gates[i], first[i]);
    for (int i = 0; i < 5; i++)
        EXPECT_EQ(lap_gates[6 + i], normal[i]);
    ASSERT_TRUE(line_table);
    // every gate spans dirt and faces along the lap
    for (int c = 0; c < checkpoint_count; c++) {
        const Checkpoint &cp = checkpoints[c];
        int a = (int)(cp.pos[0] / terrain->tile_size), b = (int)(cp.pos[2] / terrain->tile_size);
        EXPECT_EQ(terrain->tilemap[a + b * (1 << terrain->grid_shift)], 1) << c;
        EXPECT_NEAR(cp.dir[0] * cp.dir[0] + cp.dir[2] * cp.dir[2], 1, 1e-4) << c;
        EXPECT_NEAR(cp.pos[1], ground_height(terrain, cp.pos[0], cp.pos[2]), 0.01) << c;
        const Checkpoint &next = checkpoints[(c + 1) % checkpoint_count];
        float dx = next.pos[0] - cp.pos[0], dz = next.pos[2] - cp.pos[2];
        EXPECT_GT(dx * cp.dir[0] + dz * cp.dir[2], 0) << c;   // the next gate lies ahead
    }
    ASSERT_EQ(start_gate_count, 8);
    for (int g = 0; g < start_gate_count; g++) {
        const Statue *s = track_statue(start_gates.statue[g]);
        EXPECT_TRUE(s->shape) << "startgate.shp";
        EXPECT_GT(s->x, start_gates.position[g][0]);   // the gate stands ahead of its riders
    }
}

TEST_F(StarterTrack, TilesObjectsAndLighting)
{
    const Terrain *t = terrain;
    ASSERT_EQ(t->tile_count, 16);
    EXPECT_EQ(t->tile_codes[0], 0);
    EXPECT_EQ(t->tile_codes[1], (1 << 16) | (1 << 8));
    // Masks 1 to 14 take codes 2 to 15, with the mask in the low byte: mask 5 sits at index 6 as
    // 256 + 5 = 261.
    for (int mask = 1; mask < 15; mask++)
        EXPECT_EQ(t->tile_codes[1 + mask], (0 << 16) | (1 << 8) | mask) << mask;
    for (int tile = 0; tile < t->tile_count; tile++)
        EXPECT_GT(t->surfaces[tile].friction_speed[1], 0) << tile;
    EXPECT_EQ(t->surfaces[1].roost_types[1].kind, 2);
    EXPECT_EQ(track_statues.count, 8 + 163);
    EXPECT_TRUE(track_statue(first_track_statue)->shape);
    EXPECT_EQ(track_billboards.count, first_track_billboard + 703);
    ASSERT_EQ(t->has_decals, 1);
    EXPECT_EQ(t->decals.count, 1);
    float *sun = track_lighting.sun_vector;
    // independent_shade uses the sun vector without normalising it, so its length must be 1.
    EXPECT_NEAR(sun[0] * sun[0] + sun[1] * sun[1] + sun[2] * sun[2], 1, 1e-6);
    EXPECT_FLOAT_EQ(fog_density, 0.0012f);
}

// Under the test X server the same track loads with an OpenGL context, which
// makes its low-detail and render textures.
TEST(StarterTrackDisplay, LoadsWithAContext)
{
    REQUIRE_TEST_DISPLAY();
    VeklDisplay *display = vekl_gl_open("Zelvo", 320, 240, 24, 0, 16, 0, 0);
    ASSERT_TRUE(display);
    VeklFrame *frame = vekl_gl_begin_frame(display);
    ASSERT_TRUE(frame);
    ASSERT_TRUE(gl_available());
    track_name = "rabbithill";
    ASSERT_EQ(track_load(), 1);
    EXPECT_NE(terrain->lowdetail_textures[0], 0u);
    EXPECT_NE(terrain->near_textures[0][0][0], 0u);
    EXPECT_NE(terrain->block_textures[0], 0u);
    terrain_mark_lowdetail_dirty(terrain, 0, 0, 10, 10);
    terrain_tick(terrain);
    EXPECT_EQ(terrain->lowdetail_dirty[0], 0);
    // Freed before the frame and display close, while the context that owns the textures still
    // exists. The terrain record itself outlives the call, so its cleared pointer can be read.
    track_free();
    track_name = nullptr;
    EXPECT_EQ(terrain->block_textures, nullptr);
    vekl_gl_end_frame(display);
    vekl_gl_close(display);
}
