// The ground mesh: refinement, fan building and watertightness from any camera.

#include <gtest/gtest.h>
#include <math.h>
#include <stdlib.h>
#include <string.h>

#include <map>
#include <set>
#include <utility>
#include <vector>

#include "graphics/ground_lod.h"
#include "resources/switches.h"
#include "terrain/ground.h"
#include "terrain/track.h"
#include "tests/terrain/terrain_fixture.h"

// Tests the ground's level-of-detail walk by recording the triangle fans it draws and rebuilding
// the mesh from them. A MetricTerrain supplies heights with a finished error metric, look() places
// the camera, and groundlod_walk sends its binds and fans to a FanRecorder through the backend's
// callbacks. check_mesh cuts the fans into triangles in whole grid units, while expected_area
// works out from the walk's own splits and culls how much ground they should cover. The camera and
// the recorder's cell_size must be set before the walk, and the splits read before the next one.
// Some tests write the metric, the ready slots or the frame stamp directly to force one case.
const char *const fixture_track_names[] = {"bumpy", nullptr};

namespace {

typedef std::pair<int, int> GridPoint;

// Records fans as grid points (cell_size is a power of two, so exact).
struct FanRecorder {
    // Must equal the terrain's cell size before a walk if the points are to be grid points; tests
    // that read only levels or the number of fans leave it at 1.
    float cell_size = 1;
    // fans, fan_texture and fan_level run in parallel: entry i of each belongs to the i-th fan
    // drawn.
    std::vector<std::vector<GridPoint>> fans;
    std::vector<TextureId> fan_texture;
    std::vector<int> fan_level;
    int binds = 0;
    // The texture and level of the latest bind, which fan() copies for each fan until the next
    // bind replaces them.
    TextureId texture = 0;
    int level = -1;
    // The backend holds this recorder's address, so the recorder must stay in place and outlive
    // the walk.
    GroundLodBackend backend()
    {
        return GroundLodBackend{this, bind, fan};
    }
    static void bind(void *c, TextureId texture, int level)
    {
        FanRecorder *r = (FanRecorder *)c;
        r->binds++;
        r->texture = texture;
        r->level = level;
    }
    static void fan(void *c, const float *p, const float *tex, int count)
    {
        (void)tex;
        FanRecorder *r = (FanRecorder *)c;
        std::vector<GridPoint> f;
        // Takes x and z of each point and drops the height: with cells of 2 ft, x = 84 and z = 10
        // become the grid point (42, 5).
        for (int i = 0; i < count; i++)
            f.push_back({(int)lrintf(p[i * 3] / r->cell_size), (int)lrintf(p[i * 3 + 2] / r->cell_size)});
        r->fans.push_back(f);
        r->fan_texture.push_back(r->texture);
        r->fan_level.push_back(r->level);
    }
};

// A terrain with the real error metric built.
struct MetricTerrain : MemTerrain {
    // Builds the whole metric at once, so a test can walk straight after construction.
    MetricTerrain(int n, const std::function<float(int, int)> &height, float scale = 1)
        : MemTerrain(n, 2, height)
    {
        t.error_scale = scale;
        // One entry for each node of the quadtree levels 0 to n, 1 + 4 + 16 + ... + 4^n in all: n
        // = 6 gives (4^7 - 1) / 3 = 5461.
        t.metric_count = ((1 << (2 * (n + 1))) - 1) / 3;
        for (int b = 0; b < 2; b++)
            t.error_metric[b] = (float *)calloc((size_t)t.metric_count, sizeof(float));
        t.height_serial = 1;
        terrain_metric_start(&t);
        terrain_update_error(&t, TERRAIN_UNLIMITED_BUDGET);
    }
    // Normalises the direction, so callers may pass any length but zero, which would divide by
    // zero.
    void look(float x, float y, float z, float dx, float dy, float dz)
    {
        float v[3] = {x, y, z}, d[3] = {dx, dy, dz};
        memcpy(t.view_pos, v, sizeof v);
        float len = sqrtf(dx * dx + dy * dy + dz * dz);
        for (int i = 0; i < 3; i++)
            t.view_dir[i] = d[i] / len;
    }
};

// Depends on nothing but the grid point, so each run gets the same ground. The hash is computed
// unsigned, where overflow wraps by definition; heights stay within -20 to 26.
float random_height(int i, int k)
{
    unsigned s = (unsigned)i * 73856093u ^ (unsigned)k * 19349663u;
    s = s * 1103515245u + 12345u;
    float noise = (float)((s >> 8) & 0xffff) / 65535.0f;
    return 20 * sinf(i * 0.07f) * cosf(k * 0.05f) + 6 * noise;
}

// Area (cells^2) that the walk should cover: every unculled node, split ones by their children.
double expected_area(const Terrain *t, int level, int a, int b)
{
    if (groundlod_is_culled(t, level, a, b))
        return 0;
    // Side in cells: N = 7 has 256 cells across, so the root is 256 wide and a level-7 node 2.
    double side = (double)((t->dim - 1) >> level);
    if (level < t->grid_shift && groundlod_is_subdivided(t, level, a, b)) {
        // split children are walked (and culled) on their own; the others
        // are covered by this node's fans
        double sum = 0;
        for (int c = 0; c < 4; c++) {
            // Bit 0 of c picks the half along a, bit 1 the half along b.
            int ca = 2 * a + (c & 1), cb = 2 * b + (c >> 1);
            // An unsplit child is a quarter of this node's area and is not tested for culling,
            // since the parent's fans draw it along with the rest. Under a root of side 256 that
            // is 16384 cells^2.
            sum += groundlod_is_subdivided(t, level + 1, ca, cb)
                       ? expected_area(t, level + 1, ca, cb)
                       : side * side / 4;
        }
        return sum;
    }
    // Reached by an unsplit root and by nodes of the last level, which count whole even when split
    // because no level lies below them.
    return side * side;
}

// What check_mesh finds: area in cells^2, and counts of edges used by more than two triangles,
// outer edges not used exactly once, vertices lying inside an edge, and triangles without area.
struct MeshCheck {
    double area = 0;
    int over_shared = 0, border_misuse = 0, t_junctions = 0, degenerate = 0;
};

MeshCheck check_mesh(const FanRecorder &rec, int dim)
{
    MeshCheck m;
    std::map<std::pair<GridPoint, GridPoint>, int> edges;
    std::set<GridPoint> vertices;
    for (const auto &f : rec.fans) {
        for (const auto &p : f)
            vertices.insert(p);
        // Written as i + 1 < size() so that an empty or very short fan gives no triangles instead
        // of wrapping the unsigned size below zero.
        for (size_t i = 1; i + 1 < f.size(); i++) {
            GridPoint tri[3] = {f[0], f[i], f[i + 1]};
            long ux = tri[1].first - tri[0].first, uz = tri[1].second - tri[0].second;
            long vx = tri[2].first - tri[0].first, vz = tri[2].second - tri[0].second;
            // Twice the signed area, in whole numbers, so the test against 0 is exact. The sign is
            // dropped below: winding is not checked, and overlapping triangles add up instead of
            // cancelling.
            double cross = (double)(ux * vz - uz * vx);
            if (cross == 0)
                m.degenerate++;
            m.area += fabs(cross) / 2;
            for (int e = 0; e < 3; e++) {
                GridPoint p = tri[e], q = tri[(e + 1) % 3];
                // Ordering the two ends gives neighbours that run along the edge in opposite
                // directions the same key.
                edges[{std::min(p, q), std::max(p, q)}]++;
            }
        }
    }
    for (const auto &e : edges) {
        GridPoint p = e.first.first, q = e.first.second;
        // An inner edge used just once is not counted, because culling a neighbour leaves such an
        // edge open.
        if (e.second > 2)
            m.over_shared++;
        bool border = (p.first == q.first && (p.first == 0 || p.first == dim - 1)) ||
                      (p.second == q.second && (p.second == 0 || p.second == dim - 1));
        if (border && e.second != 1)
            m.border_misuse++;
        // any emitted vertex strictly inside an edge is a T-junction
        int dx = q.first - p.first, dz = q.second - p.second;
        // Visits the grid points between the ends, which works for edges along an axis or a 45
        // degree diagonal: (0, 4) to (4, 0) takes 4 steps of (1, -1). The ends must differ, or
        // steps would be 0.
        int steps = std::max(abs(dx), abs(dz));
        int sx = dx / steps, sz = dz / steps;
        for (int s = 1; s < steps; s++)
            if (vertices.count({p.first + s * sx, p.second + s * sz}))
                m.t_junctions++;
    }
    return m;
}

}  // namespace

TEST(GroundLod, WatertightFromEveryCamera)
{
    // the metric's own scale, and the default ground detail (0.125 / 50)
    for (float scale : {1.0f, 0.0025f}) {
        SCOPED_TRACE(scale);
        MetricTerrain mt(7, random_height, scale);
        Terrain *t = &mt.t;
        float w = t->world_size;
        struct Camera { float pos[3], dir[3]; const char *what; } cameras[] = {
            {{w / 2, 40, w / 2}, {1, -0.3f, 0.2f}, "centre"},
            {{w / 2, 40, w / 2}, {-0.2f, -0.1f, -1}, "centre, other quadrant"},
            {{1, 30, 1}, {1, -0.2f, 1}, "corner"},
            {{w - 3, 30, w - 3}, {-1, -0.2f, -1}, "far corner"},
            {{-200, 80, w / 3}, {1, -0.2f, 0}, "outside the grid"},
            {{w / 3, 500, w / 2}, {0, -1, 0}, "straight down"},
            {{w / 2, 40, w / 2}, {0, 0.3f, -1}, "away, up the sky"},
            {{w + 300, 40, w + 300}, {1, 0, 1}, "outside, looking away"},
        };
        std::vector<Camera> all(std::begin(cameras), std::end(cameras));
        // A fixed seed repeats the same cameras on each run; the braces below also fix the order
        // of the rand() calls.
        srand(7);
        for (int i = 0; i < 24; i++) {
            // x and z run from -100 to 1299 ft over ground 512 ft wide, so many of these cameras
            // stand outside it.
            Camera c = {{(float)(rand() % 1400) - 100, (float)(rand() % 60), (float)(rand() % 1400) - 100},
                        {(float)(rand() % 200 - 100), (float)(rand() % 100 - 80), (float)(rand() % 200 - 100)},
                        "random"};
            // Without a horizontal part the direction could be the zero vector, which look()
            // cannot normalise.
            if (c.dir[0] == 0 && c.dir[2] == 0)
                c.dir[0] = 1;
            all.push_back(c);
        }
        for (const auto &c : all) {
            mt.look(c.pos[0], c.pos[1], c.pos[2], c.dir[0], c.dir[1], c.dir[2]);
            FanRecorder rec;
            rec.cell_size = t->cell_size;
            GroundLodBackend b = rec.backend();
            groundlod_walk(t, &b);
            MeshCheck m = check_mesh(rec, t->dim);
            EXPECT_EQ(m.t_junctions, 0) << c.what;
            EXPECT_EQ(m.over_shared, 0) << c.what;
            EXPECT_EQ(m.degenerate, 0) << c.what;
            EXPECT_EQ(m.border_misuse, 0) << c.what;
            // Compares the drawn area with the nodes this very walk kept, so a hole or an overlap
            // shows even where the edge counts miss it.
            EXPECT_DOUBLE_EQ(m.area, expected_area(t, 0, 0, 0)) << c.what;
            int emitted = 0;
            for (const auto &f : rec.fans)
                emitted += (int)f.size() - 1;
            EXPECT_EQ(t->ground_polygons, emitted) << c.what;
        }
    }
}

TEST(GroundLod, StraightDownCoversEverythingAndAwayCullsAll)
{
    MetricTerrain mt(7, random_height);
    Terrain *t = &mt.t;
    float w = t->world_size;
    mt.look(w / 2, t->height_max + 100, w / 2, 0, -1, 0);
    FanRecorder rec;
    rec.cell_size = t->cell_size;
    GroundLodBackend b = rec.backend();
    groundlod_walk(t, &b);
    double full = (double)(t->dim - 1) * (t->dim - 1);
    EXPECT_DOUBLE_EQ(check_mesh(rec, t->dim).area, full);
    // far outside looking away: the whole ground is behind the view plane
    mt.look(w + 10, 0, w / 2, 1, 0, 0);
    FanRecorder away;
    GroundLodBackend b2 = away.backend();
    groundlod_walk(t, &b2);
    EXPECT_TRUE(away.fans.empty());
}

TEST(GroundLod, ForcedLevelsAndStrictErrorTest)
{
    // flat ground: the metric only has the node sizes, so refinement is small
    MetricTerrain mt(6, [](int, int) { return 0.0f; });
    Terrain *t = &mt.t;
    mt.look(t->world_size / 2, 10, t->world_size / 2, 0, -1, 0);
    FanRecorder rec;
    GroundLodBackend b = rec.backend();
    groundlod_walk(t, &b);
    // N = 6: the root and the first node of level 1 are forced
    EXPECT_TRUE(groundlod_is_subdivided(t, 0, 0, 0));
    EXPECT_TRUE(groundlod_is_subdivided(t, 1, 0, 0));
    // an error exactly equal to the squared distance does not split: a leaf
    // away from the camera's forced windows, 30 and 40 ft off its centre
    float cx = 21 * t->cell_size, cz = cx;
    // 30^2 + 40^2 = 2500 is the horizontal squared distance; the 10 ft of height take no part in
    // the split test.
    mt.look(cx + 30, 10, cz + 40, 0, -1, 0);
    // With N = 6 a leaf is 2 cells wide, so leaf 10 spans cells 20 to 22 and its centre is cell
    // 21, as in cx above.
    int leaf = groundlod_node_index(6, 10, 10);
    for (float e : {2500.0f, 2500.5f}) {
        // Huge errors everywhere else split all the leaf's ancestors, so the walk gets down to it
        // and its own error alone decides. 2500 and 2500.5 are both exact as floats.
        for (int i = 0; i < t->metric_count; i++)
            t->error_metric[0][i] = 1e30f;
        t->error_metric[0][leaf] = e;
        groundlod_walk(t, &b);
        EXPECT_EQ(groundlod_is_subdivided(t, 6, 10, 10), e > 2500) << e;
    }
}

TEST(GroundLod, TextureLevelsFollowReadySlotsAndReduction)
{
    MetricTerrain mt(7, random_height);
    Terrain *t = &mt.t;
    float w = t->world_size;
    mt.look(w / 2, 40, w / 2, 0, -1, 0);
    FanRecorder rec;
    GroundLodBackend b = rec.backend();
    int saved = ground_texture_reduction;
    ground_texture_reduction = 0;
    groundlod_walk(t, &b);
    for (int lvl : rec.fan_level)
        EXPECT_EQ(lvl, GROUNDLOD_BLOCK_LEVEL) << "no near slot is ready";
    // Only the ready marks matter to the walk here; no picture is composed into the slots.
    for (int l = 0; l < TERRAIN_NEAR_LEVELS; l++)
        for (int k = 0; k < 4; k++)
            for (int m = 0; m < 4; m++)
                t->near_ready[l][k][m] = 1;
    for (int reduction : {0, 4, 6}) {
        ground_texture_reduction = reduction;
        FanRecorder r2;
        GroundLodBackend b2 = r2.backend();
        groundlod_walk(t, &b2);
        // Stays 99, and fails the check below, if the walk draws no fan.
        int finest = 99;
        for (int lvl : r2.fan_level)
            finest = std::min(finest, lvl);
        EXPECT_EQ(finest, std::min(reduction, 6)) << reduction;
        // binds happen only on change
        int changes = 0;
        // Counts the runs of equal texture and level, the first fan starting one. The binds must
        // number at least that many and at most one a fan.
        for (size_t i = 0; i < r2.fan_level.size(); i++)
            changes += i == 0 || r2.fan_level[i] != r2.fan_level[i - 1] ||
                       r2.fan_texture[i] != r2.fan_texture[i - 1];
        EXPECT_LE(r2.binds, (int)r2.fans.size());
        EXPECT_GE(r2.binds, changes);
    }
    ground_texture_reduction = saved;
}

TEST(GroundLod, FrameStampNeverReturnsToZero)
{
    MetricTerrain mt(6, random_height);
    Terrain *t = &mt.t;
    mt.look(10, 10, 10, 1, -1, 1);
    FanRecorder rec;
    GroundLodBackend b = rec.backend();
    // The largest int, so the next advance has to wrap. It must land on 1 and skip 0, because
    // near_dirty stores this stamp for a stale slot and uses 0 for one that is not stale.
    t->ground_frame_stamp = 0x7fffffff;
    groundlod_walk(t, &b);
    EXPECT_EQ(t->ground_frame_stamp, 1);
}

TEST(GroundLod, DetailScaleOfZeroOrLessIsRefused)
{
    std::string folder = fixture_data_dir() + "bumpy";
    float saved = ground_error_scale;
    for (float scale : {0.0f, -0.5f, NAN, INFINITY}) {
        write_basic_track(folder);
        write_file(folder + "/terrain.hf",
                   hf_binary(6, 2.0f, 0, 10, [](int i, int k) { return (uint16_t)((i * 7919 + k * 104729) & 0xffff); }));
        // Set before track_load(), which takes the terrain's error scale from it.
        ground_error_scale = scale;
        track_name = "bumpy";
        ASSERT_EQ(track_load(), 1) << scale;
        // NAN > 0 is false, so NAN falls with zero and the negative value into the branch that
        // expects 1, while infinity is kept as given.
        if (scale > 0)
            EXPECT_EQ(terrain->error_scale, scale) << "an infinite scale is the coarsest mesh, not a fault";
        else
            EXPECT_EQ(terrain->error_scale, 1.0f) << scale;
        for (int i = 0; i < terrain->metric_count; i++)
            ASSERT_TRUE(isfinite(terrain->error_metric[0][i]) && terrain->error_metric[0][i] >= 0) << scale;
        track_free();
        track_name = nullptr;
    }
    ground_error_scale = saved;
}

// The view-plane cull uses the terrain's overall height bounds: a camera
// between them looking straight down still sees all of the ground.
TEST(GroundLod, CameraBetweenTheHeightBoundsCullsNoGround)
{
    MetricTerrain mt(7, random_height);
    Terrain *t = &mt.t;
    // With more than 1 ft between the bounds, all three camera heights below lie strictly between
    // them.
    ASSERT_LT(t->height_min + 1, t->height_max);
    float w = t->world_size;
    // Looking straight down, ground higher than the eye is behind the view plane; at height_min +
    // 0.5 that can be nearly all of it, yet the full area must be drawn.
    for (float y : {t->height_min + 0.5f, (t->height_min + t->height_max) / 2, t->height_max - 0.5f}) {
        mt.look(w / 2, y, w / 2, 0, -1, 0);
        FanRecorder rec;
        rec.cell_size = t->cell_size;
        GroundLodBackend b = rec.backend();
        groundlod_walk(t, &b);
        EXPECT_DOUBLE_EQ(check_mesh(rec, t->dim).area, (double)(t->dim - 1) * (t->dim - 1)) << y;
    }
}

// Levels 0 to N - 6 are split everywhere, and of level N - 5 only its first
// node, whatever the error metric says. N = 8, the camera in the far corner
// (its forced windows do not reach the near corner), no error anywhere.
TEST(GroundLod, ForcedSplitsDownToTheFirstNodeOfLevelNMinus5)
{
    MetricTerrain mt(8, [](int, int) { return 0.0f; });
    Terrain *t = &mt.t;
    // Flat ground still leaves the node sizes in the metric, so both arrays are cleared; the
    // splits that remain near the origin are the forced ones.
    for (int i = 0; i < t->metric_count; i++)
        t->error_metric[0][i] = t->error_metric[1][i] = 0;
    float w = t->world_size;
    mt.look(w - 1, 10, w - 1, 0, -1, 0);
    FanRecorder rec;
    GroundLodBackend b = rec.backend();
    groundlod_walk(t, &b);
    // N - 6 = 2, a level of 4 x 4 nodes, all of which must be split.
    for (int a = 0; a < 4; a++)
        for (int c = 0; c < 4; c++)
            EXPECT_TRUE(groundlod_is_subdivided(t, 2, a, c)) << "level 2 node " << a << "," << c;
    // N - 5 = 3: node (0, 0) alone is forced, its neighbours along either axis are not, and the
    // forcing does not carry on to its own first child on level 4.
    EXPECT_TRUE(groundlod_is_subdivided(t, 3, 0, 0));
    EXPECT_FALSE(groundlod_is_subdivided(t, 3, 1, 0));
    EXPECT_FALSE(groundlod_is_subdivided(t, 3, 0, 1));
    EXPECT_FALSE(groundlod_is_subdivided(t, 4, 0, 0));
}
