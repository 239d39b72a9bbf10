// Small scenes drawn and read back under the test X server: the sky box, fog,
// the ground composition with and without a framebuffer object, shading and
// decals.

#include <GL/gl.h>
#include <gtest/gtest.h>
#include <math.h>
#include <string.h>

#include <vector>

#include "graphics/ground_tex.h"
#include "graphics/render_world.h"
#include "graphics/view.h"
#include "resources/gl_seam.h"
#include "terrain/ground.h"
#include "terrain/groundtex_grid.h"
#include "terrain/terrain.h"
#include "terrain/terrain_gl.h"
#include "terrain/track.h"
#include "tests/graphics/world_window.h"
#include "tests/terrain/terrain_fixture.h"

// Checks rendering by giving the world solid colours and sampling single pixels, so that expected
// values can be worked out by hand. Each test gets a flat track loaded into the global terrain,
// with neutral shading and no fog, and the fixture frees it afterwards. The sky, fog and bike
// tests draw the world as a camera sees it, while the tile, shading and decal tests compose one
// ground texture and look into that. Tests steer the renderer through globals, which have to be
// set before the draw and put back after it.
const char *const fixture_track_names[] = {"flat", nullptr};

namespace {

struct FlatWorld : ::testing::Test {
    // Owns what solid() creates; TearDown deletes these, so a test must not.
    std::vector<TextureId> made;
    void SetUp() override
    {
        REQUIRE_WORLD_WINDOW();
        write_basic_track(fixture_data_dir() + "flat");
        track_name = "flat";
        ASSERT_EQ(track_load(), 1);
        ASSERT_EQ(terrain->grid_shift, 6);
        fog_density = 0;
        set_shading(128);
    }
    void TearDown() override
    {
        for (TextureId id : made)
            texture_delete(id);
        // A null name means SetUp stopped before choosing a track, so there is nothing to free.
        if (track_name)
            track_free();
        track_name = nullptr;
        view_window_width = WORLD_W;
        view_window_height = WORLD_H;
    }
    TextureId solid(int r, int g, int b, int a = 255)
    {
        made.push_back(solid_texture(r, g, b, a));
        return made.back();
    }
    // Every vertex's shading byte (128 is neutral: the shading is stored at half brightness).
    void set_shading(int v)
    {
        memset(terrain->shading, v, (size_t)terrain->dim * terrain->dim * 3);
        // The whole square is marked as changed before the upload, since writing the array alone
        // tells the terrain nothing.
        terrain_mark_lowdetail_dirty(terrain, 0, 0, terrain->dim, terrain->dim);
        terrain_upload_lowdetail(terrain, 0);
    }
    // Composes tiles (0, 0)..(1, 1) into a new texture and reads its level 0.
    std::vector<unsigned char> compose(int fbo)
    {
        int saved = gl_fbo_available;
        // Asking for the framebuffer path has no effect if the terrain has no framebuffer; the
        // test that compares the paths asserts that it has one.
        gl_fbo_available = fbo && terrain->framebuffer;
        TextureId tex = terrain_make_render_texture(terrain, 16, 0);
        groundtex_render(terrain, tex, 0, 0, 2);
        int s = terrain->render_texture_size;
        std::vector<unsigned char> px((size_t)s * s * 3);
        glBindTexture(GL_TEXTURE_2D, tex);
        glPixelStorei(GL_PACK_ALIGNMENT, 1);
        glGetTexImage(GL_TEXTURE_2D, 0, GL_RGB, GL_UNSIGNED_BYTE, px.data());
        glDeleteTextures(1, &tex);
        gl_fbo_available = saved;
        return px;
    }
    // Takes fractions from 0 up to but not including 1, since 1 would land past the last texel.
    // Row 0 comes first in OpenGL's order, so a small fy means a small z.
    Rgb texel(const std::vector<unsigned char> &px, float fx, float fy)
    {
        int s = terrain->render_texture_size;
        int x = (int)(fx * s), y = (int)(fy * s);
        const unsigned char *p = &px[((size_t)y * s + x) * 3];
        return Rgb{p[0], p[1], p[2]};
    }
};

void expect_near(Rgb got, Rgb want, int tol, const char *what)
{
    EXPECT_NEAR(got.r, want.r, tol) << what;
    EXPECT_NEAR(got.g, want.g, tol) << what;
    EXPECT_NEAR(got.b, want.b, tol) << what;
}

}  // namespace

TEST_F(FlatWorld, SkyFacesShowNorthEastAndUp)
{
    Rgb colours[5] = {{255, 0, 0}, {0, 255, 0}, {0, 0, 255}, {255, 255, 0}, {0, 255, 255}};
    for (int i = 0; i < 5; i++)
        sky_textures[i] = solid(colours[i].r, colours[i].g, colours[i].b);
    float c = terrain->world_size / 2;
    // Each target is 100 units from the eye along a single axis, so the view centre points
    // straight at one face.
    struct Look { float target[3]; int face; const char *what; } looks[] = {
        {{c, 20, c - 100}, SKY_NORTH, "north (-z)"},
        {{c + 100, 20, c}, SKY_EAST, "east (+x)"},
        {{c, 20, c + 100}, SKY_SOUTH, "south"},
        {{c - 100, 20, c}, SKY_WEST, "west"},
        {{c, 120, c}, SKY_UP, "straight up"},
    };
    float eye[3] = {c, 20, c};
    for (auto &l : looks) {
        render_lookat(eye, l.target);
        int y = l.face == SKY_UP ? WORLD_H / 2 : WORLD_H * 7 / 8;
        expect_near(read_rgb(WORLD_W / 2, y), colours[l.face], 2, l.what);
    }
    // looking north, the bottom of the picture is ground, not sky
    render_lookat(eye, looks[0].target);
    Rgb ground = read_rgb(WORLD_W / 2, 4);
    EXPECT_FALSE(ground.r > 240 && ground.g < 20 && ground.b < 20);
}

TEST_F(FlatWorld, FogPullsTheGroundToTheFogColour)
{
    float c = terrain->world_size / 2;
    // The view drops 30 over 60 units ahead, so the centre pixel shows ground and not sky.
    float eye[3] = {c, 30, c}, target[3] = {c, 0, c - 60};
    render_lookat(eye, target);
    Rgb clear = read_rgb(WORLD_W / 2, WORLD_H / 2);
    float pink[4] = {1, 0.5f, 1, 1};
    memcpy(fog_color, pink, sizeof pink);
    fog_density = 0.08f;
    terrain_gl_fog(fog_density, fog_color);
    render_lookat(eye, target);
    Rgb fogged = read_rgb(WORLD_W / 2, WORLD_H / 2);
    fog_density = 0;
    expect_near(fogged, Rgb{255, 128, 255}, 12, "about 50 ft at 0.08/ft: almost all fog");
    // Without this, ground that already had the fog's colour would pass even if fog did nothing.
    EXPECT_GT(abs(clear.r - 255) + abs(clear.g - 128) + abs(clear.b - 255), 120) << "unfogged differs";
}

TEST_F(FlatWorld, TilesLandInTheirQuadrantsWithAndWithoutFramebuffer)
{
    ASSERT_TRUE(terrain->framebuffer) << "the test driver has framebuffer objects";
    terrain->tile_textures[0] = solid(255, 0, 0);
    terrain->tile_textures[1] = solid(0, 255, 0);
    // With a grid shift of 6 a row has 64 tiles, so tile (0, 1) is at index 64 and (1, 1) at 65.
    int tiles = 1 << terrain->grid_shift;
    terrain->tilemap[0] = 0;             // (0, 0)
    terrain->tilemap[1] = 1;             // (1, 0): x grows to the right
    terrain->tilemap[tiles] = 1;         // (0, 1): z grows upward in the texture
    terrain->tilemap[tiles + 1] = 0;
    auto with_fbo = compose(1);
    auto back_buffer = compose(0);
    view_window_width = view_window_height = 64;   // a window smaller than the texture
    auto small_window = compose(0);
    // The probes sit mid-quadrant, away from seams. Mirroring one axis would swap red and green at
    // all four.
    struct Probe { float x, y; Rgb want; } probes[] = {
        {0.25f, 0.25f, {255, 0, 0}}, {0.75f, 0.25f, {0, 255, 0}},
        {0.25f, 0.75f, {0, 255, 0}}, {0.75f, 0.75f, {255, 0, 0}},
    };
    for (auto p : probes) {
        expect_near(texel(with_fbo, p.x, p.y), p.want, 4, "framebuffer object");
        expect_near(texel(back_buffer, p.x, p.y), p.want, 4, "back buffer");
        expect_near(texel(small_window, p.x, p.y), p.want, 4, "back buffer in pieces");
    }
    int s = terrain->render_texture_size, differ = 0;
    // Counts colour bytes, not texels, so the limit of s * 3 is exactly one row of RGB.
    for (size_t i = 0; i < with_fbo.size(); i++)
        differ += abs(with_fbo[i] - back_buffer[i]) > 8 || abs(with_fbo[i] - small_window[i]) > 8;
    EXPECT_LE(differ, s * 3) << "the three paths agree but for a seam row";
}

TEST_F(FlatWorld, ShadingOf64HalvesTheColour)
{
    terrain->tile_textures[0] = solid(200, 160, 240);
    memset(terrain->tilemap, 0, (size_t)1 << (2 * terrain->grid_shift));
    // 64 is half of the neutral 128, so 200, 160, 240 should come out as 100, 80, 120.
    set_shading(64);
    auto px = compose(1);
    expect_near(texel(px, 0.5f, 0.5f), Rgb{100, 80, 120}, 3, "half");
    set_shading(128);
    px = compose(1);
    expect_near(texel(px, 0.5f, 0.5f), Rgb{200, 160, 240}, 3, "neutral");
}

TEST_F(FlatWorld, HalfAlphaDecalBlends)
{
    terrain->tile_textures[0] = solid(255, 0, 0);
    memset(terrain->tilemap, 0, (size_t)1 << (2 * terrain->grid_shift));
    groundtex_decals_init(terrain);
    Decal d = {};
    d.texture = solid(0, 0, 255, 128);
    // The composed area is four cells across, so a decal two cells wide at its centre covers about
    // 0.25 to 0.75 and leaves 0.05 red. Alpha 128 of 255 is just over half: red falls to 127 and
    // blue reaches 128.
    d.x = 2 * terrain->cell_size;    // the centre of tiles (0..1, 0..1)
    d.z = 2 * terrain->cell_size;
    d.size_a = 2 * terrain->cell_size;
    d.size_b = 1;
    // No rotation; the zero left by the initialiser would not mean that.
    d.cos_angle = 1;
    grow_array_append(&terrain->decals, &d);
    // Adds by index, so the decal must already be in the list.
    groundtex_decal_grid_add(terrain, 0);
    auto px = compose(1);
    expect_near(texel(px, 0.5f, 0.5f), Rgb{127, 0, 128}, 4, "under the decal");
    expect_near(texel(px, 0.05f, 0.05f), Rgb{255, 0, 0}, 4, "outside it");
    EXPECT_EQ(terrain->ground_decals, 4 + 1);
}

#include "race/online_values.h"
#include "race/race.h"

namespace {
std::vector<std::pair<int, int>> drawn_bikes;
std::vector<float> drawn_alpha;
// Receives the draw calls in place of real drawing. The alpha is a global, so it has to be copied
// during the call.
void record_bike(int slot, int mode)
{
    drawn_bikes.push_back({slot, mode});
    drawn_alpha.push_back(bike_draw_alpha);
}
}  // namespace

TEST_F(FlatWorld, BikesFadedToNothingAreNotDrawn)
{
    static char stand_in[1];   // the online rules never look inside a bike
    Bike *fake = (Bike *)(void *)stand_in;
    bike_slots[0] = bike_slots[1] = fake;
    rider_kinds[0] = RIDER_REMOTE;
    rider_kinds[1] = RIDER_LOCAL;
    net_socket = 5;
    // The client's own slot is not judged by the age of its state, so slot 1 needs no
    // last_state_tick.
    client_slot = 1;
    race_clock.tick = 500;
    last_state_tick[0] = 500 - 200;   // stale: fade 0
    render_draw_bike = record_bike;
    drawn_bikes.clear();
    float c = terrain->world_size / 2;
    float eye[3] = {c, 20, c}, target[3] = {c, 20, c - 100}, rot[9];
    view_lookat_rotation(eye, target, rot);
    render_world(eye, rot, 1);
    ASSERT_EQ(drawn_bikes.size(), 1u) << "the stale rider is drawn in neither pass";
    EXPECT_EQ(drawn_bikes[0].first, 1);
    EXPECT_EQ(drawn_bikes[0].second, 2) << "the viewed rider, shown";
    EXPECT_EQ(drawn_alpha[0], 1.0f);
    // TearDown does not touch these globals, and the slots point at a one-byte object that later
    // code must not treat as a bike.
    render_draw_bike = nullptr;
    net_socket = -1;
    client_slot = RACE_NO_SLOT;
    race_clock.tick = 0;
    bike_slots[0] = bike_slots[1] = nullptr;
}
