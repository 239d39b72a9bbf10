// Blocks composed several to a back-buffer scene against the same blocks
// composed one at a time in its corner, on the starter track and on a
// generated 2049 x 2049 one: every texel of every mipmap level must agree.

#include <GL/gl.h>
#include <gtest/gtest.h>
#include <stdlib.h>
#include <string.h>

#include <string>
#include <vector>

#include "graphics/ground_tex.h"
#include "graphics/view.h"
#include "resources/switches.h"
#include "terrain/groundtex_grid.h"
#include "terrain/terrain.h"
#include "tests/graphics/world_window.h"
#include "tests/terrain/terrain_fixture.h"
#include "tools/datagen/datagen.h"

const char *const fixture_track_names[] = {nullptr};

namespace {

// Every level of the texture, RGBA, level 0 first.
std::vector<uint8_t> read_levels(TextureId tex, int size)
{
    std::vector<uint8_t> out;
    glPixelStorei(GL_PACK_ALIGNMENT, 1);
    glBindTexture(GL_TEXTURE_2D, tex);
    for (int level = 0, side = size; side >= 1; level++, side /= 2) {
        size_t at = out.size();
        out.resize(at + (size_t)side * side * 4);
        glGetTexImage(GL_TEXTURE_2D, level, GL_RGBA, GL_UNSIGNED_BYTE, out.data() + at);
    }
    return out;
}

// Whether any decal lies in the grid cells over the block.
bool block_has_decals(Terrain *t, const GroundTexJob &j)
{
    float k = 2 * t->cell_size;
    const GrowArray *list = groundtex_decals_in_rect(t, k * (float)j.x0, k * (float)j.z0,
                                                     k * (float)(j.x0 + j.n), k * (float)(j.z0 + j.n));
    return t->has_decals && list && list->count > 0;
}

// Composes blocks both ways, every one or (every > 1) those along the map's
// edges, those with decals and every every-th; returns the blocks whose
// bytes differ.
std::vector<int> differing_blocks(Terrain *t, int every, int *with_decals)
{
    int count = t->block_count, size = t->render_texture_size;
    std::vector<GroundTexJob> jobs;
    *with_decals = 0;
    for (int index = 0; index < count * count; index++) {
        int c = index % count, r = index / count;
        GroundTexJob job = {t->block_textures[index], 64 * c, 64 * r, 64};
        bool edge = c == 0 || r == 0 || c == count - 1 || r == count - 1;
        bool decals = block_has_decals(t, job);
        if (edge || index % every == 0 || decals)
            jobs.push_back(job);
        *with_decals += decals;
    }
    std::vector<std::vector<uint8_t>> want;
    for (const GroundTexJob &j : jobs) {
        groundtex_render(t, j.texture, j.x0, j.z0, j.n);
        want.push_back(read_levels(j.texture, size));
    }
    // a picture left over from before must not pass for the new one
    std::vector<uint8_t> noise((size_t)size * size * 4, 0x5a);
    for (const GroundTexJob &j : jobs) {
        glBindTexture(GL_TEXTURE_2D, j.texture);
        glTexSubImage2D(GL_TEXTURE_2D, 0, 0, 0, size, size, GL_RGBA, GL_UNSIGNED_BYTE, noise.data());
    }
    glClearColor(0.3f, 0.1f, 0.7f, 1);
    glClear(GL_COLOR_BUFFER_BIT);
    glClearColor(0, 0, 0, 0);
    groundtex_render_many(t, jobs.data(), (int)jobs.size());
    std::vector<int> differ;
    for (size_t i = 0; i < jobs.size(); i++)
        if (read_levels(jobs[i].texture, size) != want[i])
            differ.push_back(jobs[i].z0 / 64 * count + jobs[i].x0 / 64);
    return differ;
}

struct GroundTexScenes : ::testing::Test {
    int saved_fbo = 0;
    void SetUp() override
    {
        REQUIRE_WORLD_WINDOW();
        saved_fbo = gl_fbo_available;
        gl_fbo_available = 0;   // the back-buffer path, as by default
    }
    void TearDown() override { gl_fbo_available = saved_fbo; }
};

}  // namespace

TEST_F(GroundTexScenes, SideBySideBlocksTakeTheCornersBytes)
{
    std::string root = fixture_temp_dir() + "/";
    DataSink sink = {nullptr, root, false};
    datagen_fine_track(&sink, "fine", "Fine", 10);
    ASSERT_FALSE(sink.failed);
    struct Case {
        std::string folder;
        int min_blocks, every;
    } cases[] = {
        {std::string(ZV_BIN_DIR) + "/rabbithill", 2, 1},
        {root + "fine", 256, 5},
    };
    for (const Case &c : cases) {
        static Terrain t;
        memset(&t, 0, sizeof t);
        ASSERT_EQ(terrain_load(&t, c.folder.c_str()), 1) << c.folder;
        ASSERT_GE(t.block_count * t.block_count, c.min_blocks) << c.folder;
        ASSERT_GE((WORLD_W / t.render_texture_size) * (WORLD_H / t.render_texture_size), 2);
        int with_decals = 0;
        std::vector<int> differ = differing_blocks(&t, c.every, &with_decals);
        EXPECT_GT(with_decals, 0) << c.folder << ": no block with decals to try";
        std::string listed;
        for (int i : differ)
            listed += " " + std::to_string(i);
        EXPECT_TRUE(differ.empty()) << c.folder << ": blocks differ:" << listed;
        terrain_free(&t);
    }
}
