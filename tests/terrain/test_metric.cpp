// test_metric.cpp — the ground level-of-detail error metric.

#include <gtest/gtest.h>
#include <math.h>
#include <string.h>

#include <vector>

#include "terrain/ground.h"
#include "tests/terrain/terrain_fixture.h"

static float rough(int i, int k)
{
    return (float)((i * 7919 + k * 104729) % 97) * 0.1f + (float)(i == 16 && k == 16) * 30;
}

static std::vector<float> current_metric(const Terrain &t)
{
    return std::vector<float>(t.error_metric[0], t.error_metric[0] + t.metric_count);
}

static void alloc_metric(Terrain *t)
{
    int tiles = 1 << t->grid_shift;
    t->metric_count = 4 * tiles * tiles / 3;
    t->error_metric[0] = (float *)calloc((size_t)t->metric_count, sizeof(float));
    t->error_metric[1] = (float *)calloc((size_t)t->metric_count, sizeof(float));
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
    EXPECT_EQ(m.t.metric_serial, -2);
    EXPECT_EQ(current_metric(m.t), old);
    while (!terrain_update_error(&m.t, 100))
        ;
    EXPECT_EQ(m.t.metric_serial, 2);
    EXPECT_GT(m.t.error_metric[0][0], 0);
    // the raised vertex lies in the finest node (1, 1)
    int node = terrain_metric_index(4, 1, 1);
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
    m.t.error_scale = 0.5f;
    alloc_metric(&m.t);
    terrain_update_error(&m.t, TERRAIN_UNLIMITED_BUDGET);
    float s3 = m.t.world_size / 8;
    float e = 3 / 0.5f + s3 * 0.70710678f;
    EXPECT_FLOAT_EQ(m.t.error_metric[0][terrain_metric_index(3, 0, 0)], e * e);
}
