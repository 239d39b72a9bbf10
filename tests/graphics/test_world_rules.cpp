// The world frame's decisions without a display: billboard keys, sort and
// batches, ghost fades, lens-flare visibility, statue culling, linear depth.

#include <gtest/gtest.h>
#include <math.h>
#include <stdlib.h>
#include <string.h>

#include <algorithm>
#include <vector>

#include "graphics/billboards.h"
#include "graphics/render_world.h"
#include "graphics/scene.h"
#include "bike/race_values.h"
#include "terrain/terrain.h"
#include "terrain/track.h"
#include "terrain/track_objects.h"

namespace {

Billboard board(float x, float y, float z, TextureId tex, float height = 2, float aspect = 1)
{
    Billboard b = {};
    b.x = x, b.y = y, b.z = z;
    b.height = height;
    b.aspect = aspect;
    b.texture = tex;
    b.a = 255;
    return b;
}

// Fills the pool of hidden clods so that test boards sit past index 2000.
std::vector<Billboard> with_pool(const std::vector<Billboard> &boards)
{
    std::vector<Billboard> list(BILLBOARD_POOL_SIZE, board(0, 0, 0, 0));
    list.insert(list.end(), boards.begin(), boards.end());
    return list;
}

}  // namespace

TEST(BillboardSort, FarthestFirstAndOnlyInFront)
{
    // camera at the origin looking north (-z): back axis +z
    float back[3] = {0, 0, 1}, cam[3] = {0, 0, 0};
    auto list = with_pool({board(0, 0, -10, 1), board(0, 0, -300, 1), board(0, 0, 5, 1),
                           board(0, 0, -40, 2), board(3, 0, -40.5f, 0)});
    list.back().texture = 0;   // untextured: skipped
    list[BILLBOARD_POOL_SIZE + 2].a = 255;
    std::vector<int> work(2 * list.size() + 1);
    int k = billboards_sort(list.data(), (int)list.size(), back, cam, work.data());
    ASSERT_EQ(k, 3) << "behind the camera and untextured ones are left out";
    int base = BILLBOARD_POOL_SIZE;
    EXPECT_EQ(work[0], base + 1);
    EXPECT_EQ(work[1], base + 3);
    EXPECT_EQ(work[2], base + 0);
    EXPECT_EQ(work[3], -1);
}

TEST(BillboardSort, KeysDifferingInUpperBytesOnly)
{
    float back[3] = {0, 0, 1}, cam[3] = {0, 0, 20000};
    // keys a multiple of 2^16 apart (64 ft steps): the low bytes are all equal
    std::vector<Billboard> boards;
    for (int i : {3, 0, 7, 1, 250, 2})
        boards.push_back(board(0, 0, (float)(i * 64 - 8000), 1));
    auto list = with_pool(boards);
    std::vector<int> work(2 * list.size() + 1);
    int k = billboards_sort(list.data(), (int)list.size(), back, cam, work.data());
    ASSERT_EQ(k, 6);
    for (int i = 1; i < k; i++)
        EXPECT_LT((uint32_t)list[work[i - 1]].sort_key, (uint32_t)list[work[i]].sort_key);
    // the pool's clods are keyed by their top (aspect x height further back)
    std::vector<Billboard> pool(1, board(0, 0, -10, 1, 2, 3));
    float b2[3] = {0, 0, 1}, c2[3] = {0, 0, 0};
    std::vector<int> w2(3);
    billboards_sort(pool.data(), 1, b2, c2, w2.data());
    EXPECT_EQ(pool[0].sort_key, (int)floor((-10 + 6) * 1024.0 + 16777216.0));
}

TEST(BillboardBatch, LookAheadGroupsTexturesUnlessTheyOverlap)
{
    float right[3] = {1, 0, 0}, cam[3] = {0, 0, 0};
    // far to near along -z; textures A B A: the second A may jump B when apart
    std::vector<Billboard> apart = {board(-20, 0, -100, 1), board(20, 0, -90, 2), board(-20, 0, -80, 1)};
    std::vector<Billboard> behind = {board(0, 0, -100, 1), board(0, 0, -90, 2), board(0, 0, -80, 1)};
    struct Case { std::vector<Billboard> *list; int lookahead; std::vector<int> want; const char *what; } cases[] = {
        {&apart, 8, {0, 2, 1}, "no overlap: grouped"},
        {&behind, 8, {0, 1, 2}, "B overlaps: kept"},
        {&apart, 1, {0, 1, 2}, "look-ahead 1: no reordering"},
        {&apart, 0, {0, 1, 2}, "look-ahead 0: no reordering"},
        {&apart, 2, {0, 1, 2}, "look-ahead 2 sees only the next one"},
    };
    for (auto &c : cases) {
        std::vector<int> order = {0, 1, 2, -1};
        billboards_batch(c.list->data(), order.data(), 3, right, cam, c.lookahead);
        EXPECT_EQ(std::vector<int>(order.begin(), order.begin() + 3), c.want) << c.what;
    }
    std::vector<int> order = {0, 2, 1};
    EXPECT_EQ(billboards_texture_changes(apart.data(), order.data(), 3), 2);
}

TEST(WorldRules, GhostFade)
{
    struct Case { float d, r, want; } cases[] = {
        {5, 10, 0},      // exactly R/2: invisible
        {10, 10, 1},     // at R: full
        {40, 10, 1},
        {7.5f, 10, 0.5f},
        {0, 0, 1},       // no fade distance: no fade, no 0/0
        {3, -1, 1},
    };
    for (auto c : cases) {
        float f = render_ghost_fade(c.d, c.r);
        EXPECT_TRUE(isfinite(f));
        EXPECT_FLOAT_EQ(f, c.want) << c.d << " " << c.r;
    }
}

TEST(WorldRules, StatueCullAndLinearDepth)
{
    EXPECT_TRUE(scene_statue_culled(10, 2000.5f));
    EXPECT_FALSE(scene_statue_culled(10, 2000));
    EXPECT_FALSE(scene_statue_culled(11, 1e6f));
    EXPECT_TRUE(scene_statue_culled(0, 0.5f));
    EXPECT_NEAR(render_linear_depth(0), 0, 1e-6);
    EXPECT_NEAR(render_linear_depth(1), 1, 1e-4);
    // a point 2500 ft away, through the projection's depth mapping
    double n = 0.25, f = 5000, z = 2500;
    double ndc = (f + n) / (f - n) - 2 * f * n / ((f - n) * z);
    EXPECT_NEAR(render_linear_depth((float)(ndc * 0.5 + 0.5)), (z - n) / (f - n), 1e-4);
}

namespace {

struct FakePixels {
    unsigned char rgb[3];
    float depth;
    int reads = 0;
    static void colour(void *c, int, int, unsigned char out[3])
    {
        FakePixels *p = (FakePixels *)c;
        memcpy(out, p->rgb, 3);
        p->reads++;
    }
    static float read_depth(void *c, int, int)
    {
        FakePixels *p = (FakePixels *)c;
        p->reads++;
        return p->depth;
    }
};

float depth_of(float distance)
{
    double n = 0.25, f = 5000;
    double ndc = (f + n) / (f - n) - 2 * f * n / ((f - n) * distance);
    return (float)(ndc * 0.5 + 0.5);
}

}  // namespace

TEST(LensFlares, VisibleOnlyAgainstBrightUnblockedSky)
{
    float cam[3] = {0, 0, 0}, rot[9] = {1, 0, 0, 0, 1, 0, 0, 0, 1}, half[2] = {1, 0.75f};
    struct Case {
        int is_vector;
        float pos[3];
        unsigned char rgb[3];
        float depth;
        bool visible;
        const char *what;
    } cases[] = {
        {1, {0, 0, -1}, {255, 255, 255}, 1.0f, true, "vector flare on open sky"},
        {1, {0, 0, -1}, {255, 255, 200}, 1.0f, false, "dark pixel"},
        {1, {0, 0, -1}, {255, 255, 255}, depth_of(1000), false, "vector flare: depth below 0.4"},
        {1, {0, 0, -1}, {255, 255, 255}, depth_of(3000), true, "vector flare: depth past 0.4"},
        {1, {0, 0, -1}, {255, 255, 255}, depth_of(1900), false, "vector flare: depth 0.38"},
        {1, {0, 0, -1}, {255, 255, 255}, depth_of(2100), true, "vector flare: depth 0.42"},
        {0, {0, 0, -500}, {255, 255, 255}, depth_of(400), false, "point flare behind a hill"},
        {0, {0, 0, -500}, {255, 255, 255}, depth_of(600), true, "point flare in front of the far ground"},
        {1, {0, 0, 1}, {255, 255, 255}, 1.0f, false, "behind the camera"},
        {1, {2, 0, -1}, {255, 255, 255}, 1.0f, false, "outside the view"},
    };
    for (auto &c : cases) {
        LensFlare f = {};
        f.is_vector = c.is_vector;
        memcpy(f.position, c.pos, sizeof f.position);
        FakePixels px;
        memcpy(px.rgb, c.rgb, 3);
        px.depth = c.depth;
        PixelReader reader = {&px, FakePixels::colour, FakePixels::read_depth};
        render_lens_flares_evaluate(&f, 1, cam, rot, half, 640, 480, &reader);
        EXPECT_EQ(f.intensity > 0, c.visible) << c.what;
    }
    // near the left edge of the view the flare fades out
    LensFlare edge = {};
    edge.is_vector = 1;
    float m = 0.75f / 32;
    edge.position[0] = -(1 - m / 2), edge.position[2] = -1;
    FakePixels px = {{255, 255, 255}, 1.0f};
    PixelReader reader = {&px, FakePixels::colour, FakePixels::read_depth};
    render_lens_flares_evaluate(&edge, 1, cam, rot, half, 640, 480, &reader);
    EXPECT_NEAR(edge.intensity, 0.5f, 1e-3);
}

#include "race/online_values.h"
#include "race/race.h"

TEST(WorldRules, BikeFadesOnlineAndInDemos)
{
    // the rules below never look inside a bike: any non-null slot will do
    static char stand_in[2];
    Bike *fake = (Bike *)(void *)stand_in;
    for (int j = 0; j < MAX_RIDERS; j++)
        bike_slots[j] = nullptr;
    bike_slots[0] = bike_slots[1] = bike_slots[2] = fake;
    rider_kinds[0] = rider_kinds[1] = rider_kinds[2] = RIDER_REMOTE;
    float fade[MAX_RIDERS];
    // offline with no local rider (a demo playback): never faded
    net_socket = -1;
    render_bike_fades(fade);
    EXPECT_EQ(fade[0], 1);
    EXPECT_EQ(fade[2], 1);
    EXPECT_EQ(fade[3], 0) << "an empty slot";
    // online: a remote state exactly 128 ticks old is not visible
    net_socket = 5;
    client_slot = 2;
    race_clock.tick = 1000;
    last_state_tick[0] = 1000 - 128;
    last_state_tick[1] = 1000 - 127;
    last_state_tick[2] = 0;
    render_bike_fades(fade);
    EXPECT_EQ(fade[0], 0);
    EXPECT_EQ(fade[1], 1);
    EXPECT_EQ(fade[2], 1) << "the client's own slot";
    net_socket = -1;
    client_slot = RACE_NO_SLOT;
    race_clock.tick = 0;
    for (int j = 0; j < 3; j++)
        bike_slots[j] = nullptr;
}

// A track whose laps are all first-lap gates: the start flagger still walks
// and waves; past the first lap the finish flagger has no lap to count and a
// fallen rider no gate ahead, so both keep what they show.
TEST(Flaggers, FirstLapGatesOnlyStillAnimateTheStart)
{
    Terrain flat = {};   // no heights: the ground is at 0
    terrain = &flat;
    track_lists_init();
    int start = track_add_billboard(0, 0, 0, 2, 1, nullptr);
    int finish = track_add_billboard(0, 0, 0, 2, 1, nullptr);
    int side = track_add_billboard(0, 0, 0, 2, 1, nullptr);
    start_flagger = StartFlagger{start, {11, 12, 13, 14, 15}, {0, 1, 0}, {10, 1, 0}, 2};
    finish_flagger = FinishFlagger{finish, {21, 22, 23, 24}};
    Checkpoint gates[2] = {};
    checkpoints = gates;
    checkpoint_count = 2;
    int order[2] = {0, 1};
    lap_gates = order;
    first_lap_gate_count = 2;
    normal_lap_gate_count = 0;
    Flagger watcher = {side, 31, 32, {1, -1, -1, -1}};
    grow_array_append(&track_flaggers, &watcher);
    Bike *fallen = (Bike *)calloc(1, sizeof(Bike));
    fallen->trouble = 1;
    bike_slots[0] = fallen;
    standings[0] = StandingsEntry{0, 2, 0};
    standings_count = 1;
    race_clock = RaceClock{};
    race_clock.flagger_start_tick = 5 * 128 + 40;   // whole seconds: s = 5
    race_clock.last_lap = 3;
    race_clock.halfway_lap = RACE_NO_TICK;

    // Pictures change at s + 0.1, s + 0.4, s + 1 and after the 2 s walk;
    // the walk from x 0 to 10 runs from s + 1 to s + 3.
    struct { double t; TextureId picture; float x; } steps[] = {
        {5.05, 11, 0}, {5.2, 12, 0}, {5.5, 13, 0}, {7, 14, 5}, {9, 15, 10}};
    for (auto &st : steps) {
        SCOPED_TRACE(st.t);
        race_clock.tick = (int)(st.t * 128);
        render_animate_flaggers();
        EXPECT_EQ(track_billboard(start)->texture, st.picture);
        EXPECT_NEAR(track_billboard(start)->x, st.x, 1e-3);
        EXPECT_NEAR(track_billboard(start)->y, 1, 1e-3);
        EXPECT_EQ(track_billboard(finish)->texture, 0u);   // past the first lap
        EXPECT_EQ(track_billboard(side)->texture, 31u);   // no gate ahead: idle
    }
    // Still in the first lap: the gate ahead of the fallen rider is flagged,
    // and the finish flagger shows its default picture.
    standings[0].gates_passed = 1;
    render_animate_flaggers();
    EXPECT_EQ(track_billboard(side)->texture, 32u);
    standings[0].gates_passed = 0;
    render_animate_flaggers();
    EXPECT_EQ(track_billboard(finish)->texture, 21u);
    // No lap gates at all: nothing is animated.
    first_lap_gate_count = 0;
    race_clock.tick = 5 * 128;
    render_animate_flaggers();
    EXPECT_EQ(track_billboard(start)->texture, 15u);

    bike_slots[0] = nullptr;
    free(fallen);
    standings_count = 0;
    checkpoints = nullptr;
    checkpoint_count = 0;
    lap_gates = nullptr;
    track_lists_free();
    start_flagger = StartFlagger{-1, {}, {}, {}, 0};
    finish_flagger = FinishFlagger{-1, {}};
    terrain = nullptr;
}
