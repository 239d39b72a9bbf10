// The ground textures' schedule: window rotation, composition order, limits.

#include <gtest/gtest.h>
#include <math.h>
#include <stdlib.h>
#include <string.h>

#include <algorithm>
#include <set>
#include <vector>

#include "graphics/ground_lod.h"
#include "graphics/ground_tex.h"
#include "graphics/view.h"
#include "resources/switches.h"
#include "terrain/ground.h"
#include "terrain/groundtex_grid.h"
#include "tests/terrain/terrain_fixture.h"

const char *const fixture_track_names[] = {nullptr};

namespace {

struct Composition {
    TextureId texture;
    int x0, z0, n;
};

void record(void *context, Terrain *, TextureId texture, int x0, int z0, int n)
{
    ((std::vector<Composition> *)context)->push_back({texture, x0, z0, n});
}

// A terrain of exponent n with numbered textures and every block stale.
struct TexTerrain : MemTerrain {
    std::vector<Composition> done;
    explicit TexTerrain(int n) : MemTerrain(n, 2, [](int, int) { return 0.0f; })
    {
        for (int l = 0; l < TERRAIN_NEAR_LEVELS; l++)
            for (int k = 0; k < 4; k++)
                for (int m = 0; m < 4; m++)
                    t.near_textures[l][k][m] = (TextureId)(1000 + l * 100 + k * 10 + m);
        t.block_count = 1 << (n - 6);
        int blocks = t.block_count * t.block_count;
        t.block_textures = (TextureId *)calloc((size_t)blocks, sizeof(TextureId));
        for (int b = 0; b < blocks; b++)
            t.block_textures[b] = (TextureId)(1 + b);
        t.block_dirty = (uint8_t *)malloc((size_t)(blocks + 7) / 8);
        memset(t.block_dirty, 0xff, (size_t)(blocks + 7) / 8);
    }
    // One frame with the camera over cell (cx, cz).
    std::vector<Composition> frame(float cx, float cz)
    {
        done.clear();
        t.view_pos[0] = cx * t.cell_size;
        t.view_pos[2] = cz * t.cell_size;
        groundtex_update_with(&t, record, &done);
        t.ground_frame_stamp++;
        return done;
    }
    int ready_count(int level)
    {
        int c = 0;
        for (int k = 0; k < 4; k++)
            for (int m = 0; m < 4; m++)
                c += t.near_ready[level][k][m];
        return c;
    }
};

}  // namespace

TEST(GroundTexWindow, TrueModuloRotationForAnyMove)
{
    struct Case { int dx, dz; } cases[] = {{1, 0}, {-1, 0}, {0, -3}, {-5, 2}, {4, 4}, {-7, -9}, {13, -1}};
    for (auto c : cases) {
        TexTerrain tt(7);
        Terrain *t = &tt.t;
        for (int k = 0; k < 4; k++)
            for (int m = 0; m < 4; m++)
                t->near_ready[0][k][m] = 1, t->near_dirty[0][k][m] = 10 + k * 4 + m;
        groundtex_rotate_level(t, 0, c.dx, c.dz);
        std::vector<int> seen(16, 0);
        for (int k = 0; k < 4; k++)
            for (int m = 0; m < 4; m++) {
                int ok = ((k + c.dz) % 4 + 4) % 4, om = ((m + c.dx) % 4 + 4) % 4;
                EXPECT_EQ(t->near_textures[0][k][m], (TextureId)(1000 + ok * 10 + om))
                    << c.dx << "," << c.dz << " slot " << k << "," << m;
                int id = (int)t->near_textures[0][k][m] - 1000;
                ASSERT_TRUE(id >= 0 && id < 44);
                seen[(id / 10) * 4 + id % 10]++;
                bool stays = k + c.dz >= 0 && k + c.dz < 4 && m + c.dx >= 0 && m + c.dx < 4;
                EXPECT_EQ(t->near_ready[0][k][m], stays ? 1 : 0);
                EXPECT_EQ(t->near_dirty[0][k][m], stays ? 10 + (k + c.dz) * 4 + m + c.dx : 0);
            }
        for (int s : seen)
            EXPECT_EQ(s, 1) << "every texture is reused once: " << c.dx << "," << c.dz;
    }
}

TEST(GroundTexWindow, OneSlotMoveKeepsTwelvePictures)
{
    TexTerrain tt(7);
    Terrain *t = &tt.t;
    tt.frame(128, 128);
    for (int l = 0; l < TERRAIN_NEAR_LEVELS; l++)
        for (int k = 0; k < 4; k++)
            for (int m = 0; m < 4; m++)
                t->near_ready[l][k][m] = 1;
    tt.frame(129, 128);   // moves only the level-0 window, by one slot
    EXPECT_EQ(tt.ready_count(0), 12 + 1) << "12 kept, 4 new, one of them composed";
    EXPECT_EQ(tt.ready_count(5), 16) << "the coarse window did not move";
}

TEST(GroundTexWindow, CornersClampTheWindows)
{
    TexTerrain tt(7);
    Terrain *t = &tt.t;
    for (float c : {0.0f, 3.0f, -50.0f}) {
        tt.frame(c, c);
        for (int l = 0; l < TERRAIN_NEAR_LEVELS; l++) {
            int u, w;
            groundtex_window_origin(t, l, &u, &w);
            EXPECT_EQ(u, 0) << l;
            EXPECT_EQ(w, 0) << l;
        }
    }
    float far = 256;
    tt.frame(far, far + 1000);
    for (int l = 0; l < TERRAIN_NEAR_LEVELS; l++) {
        int u, w;
        groundtex_window_origin(t, l, &u, &w);
        EXPECT_EQ(u, (1 << (7 - l)) - 4) << l;
        EXPECT_EQ(w, (1 << (7 - l)) - 4) << l;
    }
    // a clamped window stays put (no rotation) while the camera moves inside the clamp
    TexTerrain t2(7);
    t2.frame(0, 0);
    TextureId before = t2.t.near_textures[0][1][1];
    int ready = t2.ready_count(5);
    t2.frame(1, 1);
    EXPECT_EQ(t2.t.near_textures[0][1][1], before);
    EXPECT_GE(t2.ready_count(5), ready);
}

TEST(GroundTexSchedule, BlocksAtOnceThenOneNearTextureCoarsestFirst)
{
    TexTerrain tt(7);
    Terrain *t = &tt.t;
    int saved = ground_texture_reduction;
    ground_texture_reduction = 0;
    auto first = tt.frame(128, 128);
    // four block textures (N = 7), 64 tiles each, then one level-5 texture
    ASSERT_EQ(first.size(), 5u);
    for (int b = 0; b < 4; b++) {
        EXPECT_EQ(first[b].n, 64);
        EXPECT_EQ(first[b].x0, 64 * (b % 2));
        EXPECT_EQ(first[b].z0, 64 * (b / 2));
    }
    EXPECT_EQ(first[4].n, 32);
    int frames = 1;
    while (!tt.frame(128, 128).empty())
        frames++;
    EXPECT_EQ(frames, 6 * 16) << "one near texture a frame";
    for (int l = 0; l < TERRAIN_NEAR_LEVELS; l++)
        EXPECT_EQ(tt.ready_count(l), 16);
    // stale slots: the stalest first, one a frame
    t->near_dirty[2][1][1] = 50;
    t->near_dirty[0][3][3] = 40;
    t->near_dirty[4][0][0] = 40;
    auto f1 = tt.frame(128, 128);
    ASSERT_EQ(f1.size(), 1u);
    EXPECT_EQ(f1[0].texture, t->near_textures[0][3][3]) << "the first found wins a tie";
    auto f2 = tt.frame(128, 128);
    EXPECT_EQ(f2[0].texture, t->near_textures[4][0][0]);
    auto f3 = tt.frame(128, 128);
    EXPECT_EQ(f3[0].texture, t->near_textures[2][1][1]);
    EXPECT_TRUE(tt.frame(128, 128).empty());
    ground_texture_reduction = saved;
}

TEST(GroundTexSchedule, ReductionSkipsFineLevels)
{
    for (int reduction : {4, 6}) {
        TexTerrain tt(7);
        int saved = ground_texture_reduction;
        ground_texture_reduction = reduction;
        int near = 0;
        for (int f = 0; f < 200; f++)
            for (const auto &c : tt.frame(100, 60))
                near += c.n < 64;
        EXPECT_EQ(near, (6 - std::min(reduction, 6)) * 16) << reduction;
        ground_texture_reduction = saved;
    }
}

TEST(GroundTexCompose, BackBufferSideAndDecalPieces)
{
    struct Case { int size, w, h, want; } cases[] = {
        {256, 640, 480, 256}, {256, 200, 150, 128}, {128, 64, 64, 64}, {512, 1920, 1080, 512},
        {256, 255, 1000, 128}, {128, 0, 0, 1},
    };
    for (auto c : cases)
        EXPECT_EQ(groundtex_backbuffer_side(c.size, c.w, c.h), c.want) << c.size << " " << c.w << "x" << c.h;
    EXPECT_EQ(groundtex_decal_pieces(600), 4);   // 150 ft pieces
    EXPECT_EQ(groundtex_decal_pieces(256), 1);
    EXPECT_EQ(groundtex_decal_pieces(257), 2);
    EXPECT_EQ(groundtex_decal_pieces(1025), 8);
    EXPECT_EQ(groundtex_mod4(-1), 3);
    EXPECT_EQ(groundtex_mod4(-4), 0);
    EXPECT_EQ(groundtex_mod4(-5), 3);
}

namespace {

// A decal of width w ft and length ratio ratio at (x, z) ft, turned by angle.
int add_decal(Terrain *t, float x, float z, float angle, float w, float ratio)
{
    Decal d = {};
    d.texture = 7;
    d.x = x;
    d.z = z;
    d.angle = angle;
    d.size_a = w;
    d.size_b = ratio;
    d.sin_angle = sinf(angle);
    d.cos_angle = cosf(angle);
    return grow_array_append(&t->decals, &d) ? t->decals.count - 1 : -1;
}

std::vector<int> dirty_blocks(const Terrain *t)
{
    std::vector<int> out;
    for (int b = 0; b < t->block_count * t->block_count; b++)
        if (t->block_dirty[b >> 3] & (1 << (b & 7)))
            out.push_back(b);
    return out;
}

}  // namespace

// A decal 2 ft wide and 100 ft long (cells of 2 ft, blocks of 128 cells in
// rows of 4 at N = 8): its length lies along (cos, -sin), so turned by 0 it
// spans cells 90..140 across and one row, turned by 90 degrees the other way.
TEST(GroundTexDecals, StaleBlocksFollowTheLengthAxisAndTheRows)
{
    TexTerrain tt(8);
    Terrain *t = &tt.t;
    ASSERT_EQ(t->cell_size, 2);
    ASSERT_EQ(t->block_count, 4);
    groundtex_decals_init(t);
    struct Case {
        float x, z, angle;
        std::vector<int> blocks;
    } cases[] = {
        {230, 300, 0, {4, 5}},                        // cells x 90..140, z 149..150: row 1
        {300, 230, (float)M_PI / 2, {1, 5}},          // cells x 149..150, z 90..140: column 1
        {700, 900, 0, {14}},                          // cells x 325..375, z 450: row 3, column 2
        {520, 300, (float)M_PI, {5, 6}},              // reversed: cells x 235..285 all the same
        {1020, 300, 0, {7}},                          // past the edge: the last column
    };
    for (const Case &c : cases) {
        memset(t->block_dirty, 0, (size_t)(t->block_count * t->block_count + 7) / 8);
        int d = add_decal(t, c.x, c.z, c.angle, 2, 50);
        groundtex_mark_dirty(t, d);
        EXPECT_EQ(dirty_blocks(t), c.blocks) << c.x << "," << c.z << " turned " << c.angle;
    }
    groundtex_decals_free(t);
}

// A near slot already stale keeps its older stamp when another decal lands on it.
TEST(GroundTexDecals, AStaleSlotKeepsItsOlderStamp)
{
    TexTerrain tt(8);
    Terrain *t = &tt.t;
    int saved = ground_texture_reduction;
    ground_texture_reduction = 0;
    tt.frame(256, 256);
    memset(t->near_dirty, 0, sizeof t->near_dirty);
    groundtex_decals_init(t);
    int u, w;
    groundtex_window_origin(t, 0, &u, &w);
    // Level-0 slots are 2 cells (4 ft): a small decal inside slot (1, 1), then a
    // wider one over slots (1, 1) and (1, 2).
    float x0 = (u + 1) * 4.0f, z0 = (w + 1) * 4.0f;
    t->ground_frame_stamp = 5;
    groundtex_mark_dirty(t, add_decal(t, x0 + 2, z0 + 2, 0, 1, 1));
    EXPECT_EQ(t->near_dirty[0][1][1], 5);
    EXPECT_EQ(t->near_dirty[0][1][3], 0);
    t->ground_frame_stamp = 9;
    groundtex_mark_dirty(t, add_decal(t, x0 + 4, z0 + 2, 0, 1, 2));
    EXPECT_EQ(t->near_dirty[0][1][1], 5) << "the older stamp stays";
    EXPECT_EQ(t->near_dirty[0][1][2], 9);
    groundtex_decals_free(t);
    ground_texture_reduction = saved;
}

// Pieces for the card that mis-draws large decals: the fewest powers of two
// (at least 2) that bring each piece to 256 ft or less.
TEST(GroundTexDecals, LargeDecalsSplitInto256FootPieces)
{
    struct Case {
        float size;
        int pieces;
    } cases[] = {{256, 1}, {256.5f, 2}, {512, 2}, {513, 4}, {1024, 4}, {1025, 8}};
    for (const Case &c : cases)
        EXPECT_EQ(groundtex_decal_pieces(c.size), c.pieces) << c.size;
}

namespace {

// Counts n^2 like the real composition, so the HUD's decal figure can be compared.
void record_counting(void *context, Terrain *t, TextureId texture, int x0, int z0, int n)
{
    record(context, t, texture, x0, z0, n);
    t->ground_decals += n * n;
}

// A rolling terrain of exponent 8 (4 x 4 blocks of 256 ft) with its error
// metric, so the ground walk has something to refine.
struct ViewTerrain : TexTerrain {
    ViewTerrain() : TexTerrain(8)
    {
        for (int k = 0; k < t.dim; k++)
            for (int i = 0; i < t.dim; i++)
                t.heights[i + k * t.dim] = 10 * sinf(i * 0.05f) * cosf(k * 0.04f);
        t.height_min = -10, t.height_max = 10;
        t.world_size = t.cell_size * (float)(t.dim - 1);
        t.error_scale = 1;
        t.metric_count = ((1 << (2 * (t.grid_shift + 1))) - 1) / 3;
        for (int b = 0; b < 2; b++)
            t.error_metric[b] = (float *)calloc((size_t)t.metric_count, sizeof(float));
        t.height_serial = 1;
        terrain_metric_start(&t);
        terrain_update_error(&t, TERRAIN_UNLIMITED_BUDGET);
    }
    void look(const float eye[3], const float rot[9])
    {
        memcpy(t.view_pos, eye, sizeof t.view_pos);
        for (int i = 0; i < 3; i++)
            t.view_dir[i] = -rot[3 * i + 2];
    }
    // One frame: the eager schedule, or the world frame's with view.
    std::vector<Composition> frame(const GroundTexView *view)
    {
        done.clear();
        t.ground_decals = -1;
        t.ground_polygons = 12345;   // the walk's count of the last frame
        if (view)
            groundtex_update_view_with(&t, view, record_counting, &done);
        else
            groundtex_update_with(&t, record_counting, &done);
        t.ground_frame_stamp++;
        return done;
    }
};

struct FanBlocks {
    const float *eye, *rot, *half;
    float far_distance;
    FanBlocks(const float *e, const float *r, const float *h, float d) : eye(e), rot(r), half(h), far_distance(d) {}
    TextureId bound = 0;
    int level = -1;
    std::set<TextureId> bound_blocks, seen_blocks;
    static void bind(void *c, TextureId texture, int level)
    {
        FanBlocks *f = (FanBlocks *)c;
        f->bound = texture, f->level = level;
    }
    // A fan with a vertex inside the picture needs its block composed.
    static void fan(void *c, const float *p, const float *, int count)
    {
        FanBlocks *f = (FanBlocks *)c;
        if (f->level != 6)
            return;
        f->bound_blocks.insert(f->bound);
        for (int i = 0; i < count; i++) {
            float d[3] = {p[3 * i] - f->eye[0], p[3 * i + 1] - f->eye[1], p[3 * i + 2] - f->eye[2]};
            float x = 0, y = 0, ahead = 0;
            for (int a = 0; a < 3; a++) {
                x += d[a] * f->rot[3 * a];
                y += d[a] * f->rot[3 * a + 1];
                ahead -= d[a] * f->rot[3 * a + 2];
            }
            if (ahead > 0 && ahead <= f->far_distance && fabsf(x) <= f->half[0] * ahead &&
                fabsf(y) <= f->half[1] * ahead)
                f->seen_blocks.insert(f->bound);
        }
    }
};

std::vector<Composition> blocks_of(const std::vector<Composition> &c)
{
    std::vector<Composition> out;
    for (const Composition &x : c)
        if (x.n == 64)
            out.push_back(x);
    return out;
}

bool same(const Composition &a, const Composition &b)
{
    return a.texture == b.texture && a.x0 == b.x0 && a.z0 == b.z0 && a.n == b.n;
}

}  // namespace

// The world frame composes a stale block only when its ground is in the
// picture (drawn with the block, or so drawn were no near texture ready),
// plus two others a frame; frame by frame it composes the same near textures
// as the eager schedule, counts the same decals, and over the frames composes
// every block once, from the same tiles into the same texture.
TEST(GroundTexSchedule, WorldFrameComposesTheBlocksInViewFirst)
{
    struct Case {
        float eye[3], target[3];
        const char *what;
    } cases[] = {
        {{512, 20, 512}, {900, 10, 512}, "centre, looking along x"},
        {{30, 15, 30}, {-300, 0, -300}, "a corner, looking out of the terrain"},
        {{900, 40, 980}, {100, 0, 100}, "an edge, looking across the whole terrain"},
        {{300, 400, 300}, {300, 0, 301}, "high above, looking down"},
    };
    int saved = ground_texture_reduction;
    ground_texture_reduction = 0;
    const float half[2] = {1.2f, 0.9f}, far_distance = 2000;
    for (const Case &c : cases) {
        ViewTerrain eager, lazy;
        float rot[9];
        view_lookat_rotation(c.eye, c.target, rot);
        eager.look(c.eye, rot);
        lazy.look(c.eye, rot);
        GroundTexView view;
        groundtex_view_frustum(&view, c.eye, rot, half, far_distance);

        std::vector<Composition> eager_first = eager.frame(nullptr), lazy_first = lazy.frame(&view);
        EXPECT_EQ(lazy.t.ground_polygons, 12345) << c.what << ": finding the blocks counts nothing";
        // the ground as drawn, and as it would be with no near texture ready
        FanBlocks walk(c.eye, rot, half, far_distance), coarse(c.eye, rot, half, far_distance);
        GroundLodBackend backend = {&walk, FanBlocks::bind, FanBlocks::fan};
        groundlod_walk(&lazy.t, &backend);
        ground_texture_reduction = TERRAIN_NEAR_LEVELS;
        backend.context = &coarse;
        groundlod_walk(&lazy.t, &backend);
        ground_texture_reduction = 0;
        lazy.t.ground_frame_stamp -= 2;   // the walks' own advances; frame() advances it too
        std::set<TextureId> composed;
        for (const Composition &b : blocks_of(lazy_first))
            composed.insert(b.texture);
        for (TextureId b : walk.seen_blocks)
            EXPECT_TRUE(composed.count(b)) << c.what << ": block " << b << " is drawn in the picture";
        int others = 0;
        for (TextureId b : composed)
            others += !coarse.bound_blocks.count(b);
        EXPECT_LE(others, GROUNDTEX_BACKGROUND_BLOCKS) << c.what;
        EXPECT_LE(composed.size(), coarse.seen_blocks.size() + GROUNDTEX_BACKGROUND_BLOCKS) << c.what;

        std::vector<Composition> eager_blocks = blocks_of(eager_first), lazy_blocks;
        std::vector<Composition> e = eager_first, l = lazy_first;
        for (int f = 0; f < 200; f++) {
            ASSERT_EQ(eager.t.ground_decals, lazy.t.ground_decals) << c.what << " frame " << f;
            std::vector<Composition> en, ln;
            for (const Composition &x : e)
                if (x.n < 64)
                    en.push_back(x);
            for (const Composition &x : l)
                (x.n < 64 ? ln : lazy_blocks).push_back(x);
            ASSERT_EQ(en.size(), ln.size()) << c.what << " frame " << f;
            for (size_t i = 0; i < en.size(); i++)
                EXPECT_TRUE(same(en[i], ln[i])) << c.what << " frame " << f;
            e = eager.frame(nullptr);
            l = lazy.frame(&view);
        }
        ASSERT_EQ(lazy_blocks.size(), eager_blocks.size()) << c.what << ": every block once";
        auto order = [](const Composition &a, const Composition &b) { return a.texture < b.texture; };
        std::sort(lazy_blocks.begin(), lazy_blocks.end(), order);
        for (size_t i = 0; i < eager_blocks.size(); i++)
            EXPECT_TRUE(same(eager_blocks[i], lazy_blocks[i])) << c.what << " block " << i;
    }
    ground_texture_reduction = saved;
}

// However the camera moves, no block drawn in the picture is stale: here
// every block goes stale again each frame (as after a refresh of the
// shading) while the camera slides and turns over near textures made ready
// at other places, and the ground as drawn must find every block it shows
// composed.
TEST(GroundTexSchedule, AMovingCameraNeverShowsAStaleBlock)
{
    int saved = ground_texture_reduction;
    ground_texture_reduction = 0;
    const float half[2] = {1.2f, 0.9f}, far_distance = 2000;
    ViewTerrain tt;
    Terrain *t = &tt.t;
    int blocks = t->block_count * t->block_count;
    for (int f = 0; f < 160; f++) {
        float a = 0.05f * (float)f;
        float eye[3] = {200 + 4.0f * (float)f, 15, 300 + 2.5f * (float)f};
        float target[3] = {eye[0] + 100 * cosf(a), 5, eye[2] + 100 * sinf(a)};
        float rot[9];
        view_lookat_rotation(eye, target, rot);
        tt.look(eye, rot);
        GroundTexView view;
        groundtex_view_frustum(&view, eye, rot, half, far_distance);
        if (f >= 100)   // the near textures are all made by now
            memset(t->block_dirty, 0xff, (size_t)(blocks + 7) / 8);
        tt.frame(&view);
        FanBlocks walk(eye, rot, half, far_distance);
        GroundLodBackend backend = {&walk, FanBlocks::bind, FanBlocks::fan};
        groundlod_walk(t, &backend);
        t->ground_frame_stamp--;
        for (TextureId b : walk.seen_blocks) {
            int index = (int)b - 1;
            EXPECT_FALSE(t->block_dirty[index >> 3] & (1 << (index & 7))) << "frame " << f << ": block " << index;
        }
    }
    ground_texture_reduction = saved;
}

// The planes of a view: a point is inside all of them exactly when it lies
// in the picture and no farther than the far distance.
TEST(GroundTexSchedule, ViewPlanesBoundThePicture)
{
    float eye[3] = {10, 5, 20}, target[3] = {10, 5, -100};   // looking along -z, right is +x
    float rot[9];
    view_lookat_rotation(eye, target, rot);
    const float half[2] = {1.5f, 1.0f};
    GroundTexView view;
    groundtex_view_frustum(&view, eye, rot, half, 500);
    ASSERT_EQ(view.plane_count, GROUNDTEX_VIEW_PLANES);
    struct Case {
        float x, y, z;
        bool inside;
    } cases[] = {
        {10, 5, 0, true},        // 20 ft straight ahead
        {39, 5, 0, true},        // 29 ft right at 20 ft ahead: inside 1.5
        {41, 5, 0, false},       // 31 ft right
        {-21, 5, 0, false},      // 31 ft left
        {10, 24, 0, true},       // 19 ft up: inside 1.0
        {10, -16, 0, false},     // 21 ft down
        {10, 5, 30, false},      // behind
        {10, 5, -470, true},     // 490 ft ahead
        {10, 5, -490, false},    // 510 ft ahead: past the far plane
    };
    for (const Case &c : cases) {
        bool inside = true;
        for (int p = 0; p < view.plane_count; p++) {
            const float *q = view.planes[p];
            inside = inside && q[0] * c.x + q[1] * c.y + q[2] * c.z + q[3] >= 0;
        }
        EXPECT_EQ(inside, c.inside) << c.x << "," << c.y << "," << c.z;
    }
}
