// The starter track "rabbithill" drawn under the test X server: frames are
// written to PNG files beside the test binary for a look, and probed.

#include <GL/gl.h>
#include <gtest/gtest.h>
#include <math.h>

#include "graphics/ground_tex.h"
#include "graphics/render_world.h"
#include "graphics/view.h"
#include "resources/gl_seam.h"
#include "resources/switches.h"
#include "terrain/ground.h"
#include "terrain/terrain.h"
#include "terrain/track.h"
#include "terrain/track_objects.h"
#include "tests/graphics/world_window.h"

namespace {

struct StarterWorld : ::testing::Test {
    float saved_scale = ground_error_scale;
    void SetUp() override
    {
        REQUIRE_WORLD_WINDOW();
        ground_error_scale = 0.125f / 50;   // the default "Ground Geometric Detail"
        track_name = "rabbithill";
        ASSERT_EQ(track_load(), 1);
    }
    void TearDown() override
    {
        if (track_name)
            track_free();
        track_name = nullptr;
        ground_error_scale = saved_scale;
    }
    // Enough frames for every near texture to be composed once.
    void settle(const float eye[3], const float target[3])
    {
        for (int i = 0; i < 6 * 16 + 2; i++)
            render_lookat(eye, target);
    }
};

struct Stats {
    double mean[3] = {0, 0, 0};
    double spread = 0;   // mean absolute difference of neighbours along rows
};

Stats region_stats(int x0, int y0, int x1, int y1)
{
    Stats s;
    int n = 0;
    Rgb prev{0, 0, 0};
    std::vector<unsigned char> px((size_t)(x1 - x0) * (y1 - y0) * 3);
    glPixelStorei(GL_PACK_ALIGNMENT, 1);
    glReadPixels(x0, y0, x1 - x0, y1 - y0, GL_RGB, GL_UNSIGNED_BYTE, px.data());
    for (int y = 0; y < y1 - y0; y++)
        for (int x = 0; x < x1 - x0; x++) {
            const unsigned char *p = &px[((size_t)y * (x1 - x0) + x) * 3];
            for (int c = 0; c < 3; c++)
                s.mean[c] += p[c];
            if (x > 0)
                s.spread += abs(p[0] - prev.r) + abs(p[1] - prev.g) + abs(p[2] - prev.b);
            prev = Rgb{p[0], p[1], p[2]};
            n++;
        }
    for (double &m : s.mean)
        m /= n;
    s.spread /= n;
    return s;
}

}  // namespace

TEST_F(StarterWorld, FrameBehindTheStartGateLooksLikeTheCourse)
{
    float eye[3], target[3];
    view_course_camera(eye, target);
    settle(eye, target);
    ASSERT_TRUE(write_frame_png("world-rabbithill-start.png"));
    // sky above: blue, bright; ground below: neither flat nor noise
    Stats sky = region_stats(0, WORLD_H - 40, WORLD_W, WORLD_H);
    EXPECT_GT(sky.mean[2], sky.mean[0]) << "the sky is bluer than red";
    Stats ground = region_stats(0, 0, WORLD_W, WORLD_H / 4);
    EXPECT_GT(ground.mean[1], 40) << "lit ground, not black";
    EXPECT_GT(ground.spread, 0.5) << "textured, not one flat colour";
    EXPECT_LT(ground.spread, 60) << "not noise";
    EXPECT_GT(terrain->ground_polygons, 100);
    // every near slot composed: no placeholder checkerboard left
    for (int l = 0; l < TERRAIN_NEAR_LEVELS; l++)
        for (int k = 0; k < 4; k++)
            for (int m = 0; m < 4; m++)
                EXPECT_EQ(terrain->near_ready[l][k][m], 1);
}

TEST_F(StarterWorld, OverviewFramesForALook)
{
    float c = terrain->world_size * 0.5f;
    struct View { float eye[3], target[3]; const char *file; } views[] = {
        {{c, 260, c + 420}, {c, 0, c - 60}, "world-rabbithill-overview.png"},
        {{c - 300, 60, c - 300}, {c, 0, c}, "world-rabbithill-corner.png"},
    };
    for (auto &v : views) {
        settle(v.eye, v.target);
        ASSERT_TRUE(write_frame_png(v.file)) << v.file;
        Stats ground = region_stats(0, 0, WORLD_W, WORLD_H / 4);
        EXPECT_GT(ground.spread, 0.5) << v.file;
    }
}

TEST_F(StarterWorld, ViewPastTheTerrainKeepsNoOldPixels)
{
    // paint the frame magenta, then look down past the terrain's edge where
    // neither sky (no bottom face) nor ground covers the picture
    glClearColor(1, 0, 1, 1);
    glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
    float w = terrain->world_size;
    float eye[3] = {w + 600, 80, w * 0.5f}, target[3] = {w + 640, 0, w * 0.5f};
    render_lookat(eye, target);
    int magenta = 0;
    for (int y = 0; y < WORLD_H; y += 16)
        for (int x = 0; x < WORLD_W; x += 16) {
            Rgb p = read_rgb(x, y);
            magenta += p.r > 200 && p.g < 60 && p.b > 200;
        }
    EXPECT_EQ(magenta, 0);
    // depth cleared too: the far pixels read the far plane or the sky
    float depth = 0;
    glReadPixels(WORLD_W / 2, 2, 1, 1, GL_DEPTH_COMPONENT, GL_FLOAT, &depth);
    EXPECT_GT(depth, 0.99f);
    glClearColor(0.196078f, 0.6f, 0.8f, 0);
}

TEST_F(StarterWorld, LensFlareShowsAgainstSkyAndHidesBehindAStatue)
{
    // a white sky so the flare's pixel test passes wherever the sky shows
    TextureId white = solid_texture(255, 255, 255);
    TextureId saved[SKY_TEXTURES];
    for (int i = 0; i < SKY_TEXTURES; i++) {
        saved[i] = sky_textures[i];
        sky_textures[i] = white;
    }
    fog_density = 0;
    const Statue *gate = track_statue(start_gates.statue[0]);
    ASSERT_TRUE(gate && gate->model);
    LensFlare flare = {};
    flare.element_count = 1;
    flare.size[0] = 0.05f;
    flare.color[0][0] = flare.color[0][1] = flare.color[0][2] = 1;
    flare.offset[0][1] = 1;
    flare.texture[0] = white;
    // a point flare high above the gate and far behind it; the camera looks at it
    float eye[3] = {gate->x - 12, gate->y + 1.5f, gate->z};
    flare.position[0] = gate->x + 200;
    flare.position[1] = gate->y + 40;
    flare.position[2] = gate->z;
    grow_array_append(&lens_flares, &flare);
    LensFlare *f = (LensFlare *)grow_array_at(&lens_flares, lens_flares.count - 1);
    render_lookat(eye, f->position);
    EXPECT_GT(f->intensity, 0.5f) << "against open sky";
    // the same flare straight behind the gate, seen through its post
    const Statue *next = track_statue(start_gates.statue[1]);
    float post[3] = {(gate->x + next->x) / 2, gate->y + 1.0f, (gate->z + next->z) / 2};
    float dir[3] = {post[0] - eye[0], post[1] - eye[1], post[2] - eye[2]};
    for (int i = 0; i < 3; i++)
        f->position[i] = eye[i] + dir[i] * 6;
    render_lookat(eye, post);
    Rgb centre = read_rgb(WORLD_W / 2, WORLD_H / 2);
    ASSERT_TRUE(write_frame_png("world-flare-behind-gate.png"));
    ASSERT_FALSE(centre.r > 223 && centre.g > 223 && centre.b > 223) << "the gate covers the centre";
    EXPECT_EQ(f->intensity, 0.0f) << "hidden behind the statue";
    for (int i = 0; i < SKY_TEXTURES; i++)
        sky_textures[i] = saved[i];
    texture_delete(white);
}
