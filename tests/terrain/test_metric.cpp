// test_metric.cpp — the ground level-of-detail error metric.

#include <gtest/gtest.h>
#include <math.h>
#include <string.h>

#include <vector>

#include "terrain/ground.h"
#include "tests/terrain/terrain_fixture.h"

// Checks the ground error metric by building small terrains in memory, rebuilding the metric in
// several ways and comparing the results. alloc_metric gives a terrain two buffers and marks the
// metric out of date; a rebuild fills the spare buffer and, once finished, makes it
// error_metric[0], which current_metric copies out. Raising height_serial asks for a rebuild, and
// a metric_serial equal to it means there is nothing to do. reference_metric works the values out
// from scratch for the bit-exact test.
static float rough(int i, int k)
{
    // The remainder gives 0 to 9.6 with no smooth slope, and the spike of 30 sits on vertex (16,
    // 16), the centre of the 33-vertex grid of exponent 4.
    return (float)((i * 7919 + k * 104729) % 97) * 0.1f + (float)(i == 16 && k == 16) * 30;
}

static std::vector<float> current_metric(const Terrain &t)
{
    return std::vector<float>(t.error_metric[0], t.error_metric[0] + t.metric_count);
}

static void alloc_metric(Terrain *t)
{
    int tiles = 1 << t->grid_shift;
    // One value per node of a full quadtree: exponent 4 has 16 tiles a side, and 4 * 256 / 3
    // rounds down to 341 = 1 + 4 + 16 + 64 + 256.
    t->metric_count = 4 * tiles * tiles / 3;
    t->error_metric[0] = (float *)calloc((size_t)t->metric_count, sizeof(float));
    t->error_metric[1] = (float *)calloc((size_t)t->metric_count, sizeof(float));
    // Unequal serials mark the metric as out of date, so the first update has work to do;
    // terrain_metric_start then prepares the rebuild cursor.
    t->height_serial = 1;
    t->metric_serial = 0;
    terrain_metric_start(t);
}

TEST(ErrorMetric, RebuiltInSlicesEqualsAFullRebuild)
{
    MemTerrain full(4, 2.0f, rough), sliced(4, 2.0f, rough);
    alloc_metric(&full.t);
    alloc_metric(&sliced.t);
    ASSERT_EQ(terrain_update_error(&full.t, TERRAIN_UNLIMITED_BUDGET), 1);
    for (int budget : {1, 7, 40, 1000}) {
        sliced.t.height_serial++;
        int calls = 1;
        while (!terrain_update_error(&sliced.t, budget))
            calls++;
        EXPECT_EQ(current_metric(sliced.t), current_metric(full.t)) << "budget " << budget;
        if (budget < 1000) {
            EXPECT_GT(calls, 1) << budget;
        }
    }
}

TEST(ErrorMetric, UpToDateReturnsAtOnceWithoutTouchingTheBuffers)
{
    MemTerrain m(3, 2.0f, rough);
    alloc_metric(&m.t);
    ASSERT_EQ(terrain_update_error(&m.t, TERRAIN_UNLIMITED_BUDGET), 1);
    float *current = m.t.error_metric[0], *work = m.t.error_metric[1];
    std::vector<float> before = current_metric(m.t);
    // A marker that no metric value can equal, since they are squares or zero; it survives only if
    // the spare buffer is left alone.
    work[0] = -123;
    EXPECT_EQ(terrain_update_error(&m.t, 0), 1);
    EXPECT_EQ(m.t.error_metric[0], current);
    EXPECT_EQ(work[0], -123);
    EXPECT_EQ(current_metric(m.t), before);
}

TEST(ErrorMetric, KeepsThePreviousMetricWhileARebuildRuns)
{
    MemTerrain m(4, 2.0f, rough);
    alloc_metric(&m.t);
    terrain_update_error(&m.t, TERRAIN_UNLIMITED_BUDGET);
    std::vector<float> old = current_metric(m.t);
    m.h(3, 3) += 50;
    m.t.height_serial++;
    EXPECT_EQ(terrain_update_error(&m.t, 100), 0);
    // While a rebuild is suspended metric_serial holds the negated serial it is building for, here
    // -2, and it turns positive when the last slice is done. Until then error_metric[0] stays
    // whole for its readers.
    EXPECT_EQ(m.t.metric_serial, -2);
    EXPECT_EQ(current_metric(m.t), old);
    while (!terrain_update_error(&m.t, 100))
        ;
    EXPECT_EQ(m.t.metric_serial, 2);
    EXPECT_GT(m.t.error_metric[0][0], 0);
    // the raised vertex lies in the finest node (1, 1)
    int node = terrain_metric_index(4, 1, 1);
    // At exponent 4 a finest node spans two cells, so node (1, 1) covers vertices 2 to 4 each way
    // and (3, 3) is its middle.
    EXPECT_GT(m.t.error_metric[0][node], old[node]);
}

TEST(ErrorMetric, FlatGroundGivesTheNodeSizeTerms)
{
    MemTerrain m(3, 2.0f, [](int, int) { return 5.0f; });
    alloc_metric(&m.t);
    terrain_update_error(&m.t, TERRAIN_UNLIMITED_BUDGET);
    float s3 = m.t.world_size / 8;   // finest nodes
    EXPECT_FLOAT_EQ(m.t.error_metric[0][terrain_metric_index(3, 2, 5)], (s3 * 0.70710678f) * (s3 * 0.70710678f));
    // coarser nodes are at least their padded neighbours
    float pad = sqrtf(m.t.error_metric[0][terrain_metric_index(3, 0, 0)]) + s3 * 3.1622777f * 0.50048828125f;
    // Node (0, 0) stands in for the neighbours of this node's children, since on flat ground the
    // finest nodes share one value. The factor 0.9999 absorbs float rounding.
    EXPECT_GE(m.t.error_metric[0][terrain_metric_index(2, 1, 1)], pad * pad * 0.9999f);
    for (int L = 0; L < 3; L++)   // a parent is never below its children
        for (int k = 0; k < (1 << L); k++)
            for (int j = 0; j < (1 << L); j++)
                for (int c = 0; c < 4; c++)
                    EXPECT_GE(m.t.error_metric[0][terrain_metric_index(L, j, k)],
                              m.t.error_metric[0][terrain_metric_index(L + 1, 2 * j + (c & 1), 2 * k + (c >> 1))]);
}

TEST(ErrorMetric, ADeviationRaisesItsNodeByTheErrorScale)
{
    MemTerrain m(3, 2.0f, [](int i, int k) { return i == 1 && k == 1 ? 3.0f : 0.0f; });
    // Deviations are divided by error_scale, so 0.5 turns the spike of 3 into 6 before the size
    // term is added. Vertex (1, 1) is the middle of finest node (0, 0), whose corners are at 0.
    m.t.error_scale = 0.5f;
    alloc_metric(&m.t);
    terrain_update_error(&m.t, TERRAIN_UNLIMITED_BUDGET);
    float s3 = m.t.world_size / 8;
    float e = 3 / 0.5f + s3 * 0.70710678f;
    EXPECT_FLOAT_EQ(m.t.error_metric[0][terrain_metric_index(3, 0, 0)], e * e);
}

// The metric worked out plainly from its definition, with the deviation H in
// double: on heights of whole feet with power-of-two node sides every plane
// value is exact, so H is exact and the float steps after it must agree to
// the bit, whichever way the scan visits the vertices.
static std::vector<float> reference_metric(const Terrain &t)
{
    std::vector<float> out((size_t)t.metric_count, 0.0f);
    auto h = [&](int x, int z) { return (double)t.heights[x + z * t.dim]; };
    for (int L = t.grid_shift; L >= 0; L--) {
        // f is half a node's side in cells: with dim 33, level 4 gives f = 1 and span = 2, level 0
        // gives f = 16 and span = 32.
        int f = (t.dim - 1) >> (L + 1), side = 1 << L, span = 2 * f;
        float s = ldexpf(t.world_size, -L);
        for (int k = 0; k < side; k++)
            for (int j = 0; j < side; j++) {
                int x0 = 2 * j * f, x1 = x0 + span, z0 = 2 * k * f, z1 = z0 + span;
                // The diagonal alternates like a chessboard. Node (1, 0) at level 4 covers x 2 to
                // 4 and z 0 to 2, same is false, and its right angles lie at (2, 2) and (4, 0).
                bool same = ((j ^ k) & 1) == 0;
                // right-angle corners of the two triangles
                int corners[2][2] = {{x0, same ? z0 : z1}, {x1, same ? z1 : z0}};
                double H = 0;
                for (auto &c : corners) {
                    int rx = c[0], rz = c[1], bx = rx == x0 ? x1 : x0, cz = rz == z0 ? z1 : z0;
                    for (int z = z0; z <= z1; z++)
                        for (int x = x0; x <= x1; x++) {
                            // u and v are distances from the right angle along its two legs; past
                            // u + v = span the vertex belongs to the other triangle. Vertices on
                            // the diagonal are measured in both.
                            int u = abs(x - rx), v = abs(z - rz);
                            if (u + v > span)
                                continue;
                            double plane = h(rx, rz) + (h(bx, rz) - h(rx, rz)) * u / span +
                                           (h(rx, cz) - h(rx, rz)) * v / span;
                            H = fmax(H, fabs(h(x, z) - plane));
                        }
                }
                float e = (float)H / t.error_scale + s * 0.70710678f;
                float value = e * e;
                if (L < t.grid_shift) {
                    int child = L + 1, cs = 1 << child;
                    // The eight finer nodes that share an edge with the 2 by 2 block of children,
                    // two on each side; the diagonal ones are left out.
                    static const int around[8][2] = {{0, -1}, {1, -1}, {2, 0}, {2, 1}, {1, 2}, {0, 2}, {-1, 1}, {-1, 0}};
                    float g = 0;
                    for (auto &o : around) {
                        int x = 2 * j + o[0], z = 2 * k + o[1];
                        // At level 0 the children fill the grid, so no neighbour passes, g stays 0
                        // and p is the padding alone.
                        if (x >= 0 && z >= 0 && x < cs && z < cs)
                            g = fmaxf(g, out[terrain_metric_index(child, x, z)]);
                    }
                    float p = sqrtf(g) + ldexpf(t.world_size, -child) * 3.1622777f * 0.50048828125f;
                    value = fmaxf(value, p * p);
                    for (int c = 0; c < 4; c++)
                        value = fmaxf(value, out[terrain_metric_index(child, 2 * j + (c & 1), 2 * k + (c >> 1))]);
                }
                out[terrain_metric_index(L, j, k)] = value;
            }
    }
    return out;
}

TEST(ErrorMetric, EqualsItsDefinitionToTheBit)
{
    // Whole heights meet the condition the reference needs. The third function multiplies as
    // unsigned because its first product passes the int range from i = 30 on.
    struct Case {
        int n;
        float scale;
        float (*height)(int, int);
    } cases[] = {
        {4, 1.0f, [](int i, int k) { return (float)((i * 7919 + k * 104729) % 61); }},
        {7, 0.5f, [](int i, int k) { return (float)((i * 31 + k * 17) % 23) + (i == 130 && k == 77) * 90.0f; }},
        {7, 2.0f, [](int i, int k) { return (float)((((unsigned)i * 73856093u) ^ ((unsigned)k * 19349663u)) % 200); }},
    };
    for (const Case &c : cases) {
        MemTerrain m(c.n, 2.0f, c.height);
        m.t.error_scale = c.scale;
        alloc_metric(&m.t);
        ASSERT_EQ(terrain_update_error(&m.t, TERRAIN_UNLIMITED_BUDGET), 1);
        std::vector<float> got = current_metric(m.t), want = reference_metric(m.t);
        int wrong = 0;
        for (size_t i = 0; i < got.size(); i++)
            wrong += memcmp(&got[i], &want[i], sizeof(float)) != 0;
        EXPECT_EQ(wrong, 0) << "grid exponent " << c.n << ", first node " << got[0] << " vs " << want[0];
    }
}

// The threaded rebuild against the cursor's unlimited rebuild: every value to
// the bit, the buffers swapped and the serial current; rows are shared out
// from a 64-node level on, so grid exponent 8 splits its three finest levels.
TEST(ErrorMetric, ThreadedRebuildEqualsTheCursorRebuildToTheBit)
{
    struct Case {
        int n, threads;
        float scale;
    } cases[] = {{4, 4, 1.0f}, {8, 1, 0.5f}, {8, 3, 0.5f}, {8, 4, 2.0f}};
    for (const Case &c : cases) {
        MemTerrain plain(c.n, 2.0f, rough), threaded(c.n, 2.0f, rough);
        plain.t.error_scale = threaded.t.error_scale = c.scale;
        alloc_metric(&plain.t);
        alloc_metric(&threaded.t);
        ASSERT_EQ(terrain_update_error(&plain.t, TERRAIN_UNLIMITED_BUDGET), 1);
        float *work = threaded.t.error_metric[1];
        terrain_rebuild_error_threads(&threaded.t, c.threads);
        std::vector<float> got = current_metric(threaded.t), want = current_metric(plain.t);
        EXPECT_EQ(memcmp(got.data(), want.data(), got.size() * sizeof(float)), 0)
            << "grid exponent " << c.n << ", " << c.threads << " threads";
        EXPECT_EQ(threaded.t.error_metric[0], work);
        EXPECT_EQ(threaded.t.metric_serial, threaded.t.height_serial);
        // The cursor must rest on the finest level, row 0, ready for the next rebuild to start
        // from.
        EXPECT_EQ(threaded.t.metric_state.level, c.n);
        EXPECT_EQ(threaded.t.metric_state.row, 0);
    }
}

TEST(ErrorMetric, ThreadedRebuildDropsASuspendedRebuildAndSkipsACurrentOne)
{
    MemTerrain m(7, 2.0f, rough), fresh(7, 2.0f, rough);
    alloc_metric(&m.t);
    alloc_metric(&fresh.t);
    ASSERT_EQ(terrain_update_error(&m.t, 500), 0);   // suspended part-way
    m.h(40, 9) += 25;
    fresh.h(40, 9) += 25;
    // The height edit came after the suspended slices, so their values may be stale; the new
    // serial makes the rebuild drop them, and fresh shows what a clean start gives.
    m.t.height_serial = 2;
    fresh.t.height_serial = 2;
    terrain_rebuild_error_threads(&m.t, 4);
    ASSERT_EQ(terrain_update_error(&fresh.t, TERRAIN_UNLIMITED_BUDGET), 1);
    EXPECT_EQ(current_metric(m.t), current_metric(fresh.t));
    EXPECT_EQ(m.t.metric_serial, 2);
    EXPECT_EQ(terrain_update_error(&m.t, 0), 1);   // nothing left to do
    float *current = m.t.error_metric[0];
    m.t.error_metric[1][0] = -7;
    terrain_rebuild_error_threads(&m.t, 4);
    EXPECT_EQ(m.t.error_metric[0], current);
    EXPECT_EQ(m.t.error_metric[1][0], -7);
}
