// editor_fixture.h — an editor over a small in-memory terrain.
//
// The window is as many pixels as the world has feet (256 x 256 over a 256 ft
// grid of 2 ft cells) and the view starts centred, so at zoom 1 the mouse
// pixel (x, y) is the ground point (x, z) and one pixel is one foot.

#pragma once

#include <gtest/gtest.h>

#include <math.h>
#include <string.h>

#include <functional>
#include <vector>

#include "editor/editor.h"
#include "resources/stream.h"
#include "terrain/ground.h"
#include "terrain/track.h"
#include "tests/support/test_files.h"
#include "tests/terrain/terrain_fixture.h"

struct EditorFixture : ::testing::Test {
    MemTerrain *mem = nullptr;
    Terrain *t = nullptr;
    Terrain *loader_record = terrain;   // the track loader's own record, put back afterwards

    void make(const std::function<float(int, int)> &height)
    {
        mem = new MemTerrain(6, 2.0f, height);
        t = &mem->t;
        terrain = t;
        fixture_simple_lighting();
        editor_input.window_width = editor_input.window_height = 256;
        editor_input.aspect = 0;
        editor_input.mouse_x = editor_input.mouse_y = 128;
        editor_init(nullptr, t);
        editor_seed_random(12345);
    }
    void SetUp() override
    {
        message_clear();
        make([](int, int) { return 0.0f; });
    }
    void TearDown() override
    {
        editor_shutdown();
        terrain = loader_record;
        delete mem;
    }
    void mouse(int x, int y)
    {
        editor_input.mouse_x = x;
        editor_input.mouse_y = y;
    }
    // A whole tool stroke: press, `steps` fixed steps, release.
    void stroke(int x, int y, int steps = 1)
    {
        mouse(x, y);
        editor_key(editor_input.key_tool, 1);
        EXPECT_TRUE(editor.tool_active) << "pressed on the menu column at " << x;
        for (int s = 0; s < steps; s++)
            editor_apply_tool();
        editor_key(editor_input.key_tool, 0);
    }
    std::vector<float> heights() const { return std::vector<float>(t->heights, t->heights + t->dim * t->dim); }
    std::vector<uint8_t> shading() const
    {
        return std::vector<uint8_t>(t->shading, t->shading + t->dim * t->dim * 3);
    }
    float &h(int i, int k) { return t->heights[i + k * t->dim]; }
    bool all_finite() const
    {
        for (int v = 0; v < t->dim * t->dim; v++)
            if (!isfinite(t->heights[v]))
                return false;
        return true;
    }
    std::string message() const { return editor.message; }
};

// Room for two gates, one standing at (150, 150) facing +x, 20 ft wide; the
// object lists start clear.
struct ObjectFixture : EditorFixture {
    Checkpoint gates[2];
    void SetUp() override
    {
        EditorFixture::SetUp();
        track_lists_init();
        memset(gates, 0, sizeof gates);
        gates[0].pos[0] = 150;
        gates[0].pos[2] = 150;
        gates[0].dir[0] = 1;
        gates[0].width = 20;
        checkpoints = gates;
        checkpoint_count = 1;
        first_track_billboard = first_track_statue = 0;
    }
    void TearDown() override
    {
        checkpoints = nullptr;
        checkpoint_count = 0;
        track_lists_free();
        EditorFixture::TearDown();
    }
};

// What editor_pov_name writes for name, read back from a file of its own.
inline std::string pov_name_of(const char *name)
{
    TempDir dir;
    Stream *s = vfs_open(dir.file("n").c_str(), "wb");
    if (!s) {
        ADD_FAILURE() << "can't write " << dir.file("n");
        return "";
    }
    editor_pov_name(s, name);
    vfs_close(s);
    return read_text(dir.file("n"));
}
