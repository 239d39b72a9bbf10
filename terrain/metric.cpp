// metric.cpp — the error metric that drives the ground level of detail.
//
// One value per quadtree node: the squared horizontal distance within which
// the renderer splits the node. It grows with the node's largest deviation
// from its two coarse triangles and is never below its children's or, padded,
// its neighbours' values, so the mesh refines smoothly. A rebuild runs level by
// level from the finest, can stop after any row of its scan when the frame's
// budget is spent and resume there later, and writes into the second buffer,
// which becomes the current one only when the whole rebuild is done.

#include "terrain/ground.h"

#include <math.h>

#include <system_error>
#include <thread>
#include <vector>

// Offsets from child (2j, 2k) to the level-L+1 nodes that border the 2 x 2 block.
static const int NEIGHBOURS[8][2] = {
    {0, -1}, {1, -1}, {2, 0}, {2, 1}, {1, 2}, {0, 2}, {-1, 1}, {-1, 0},
};

struct MetricTriangle {
    int ax, az;        // right-angle corner
    int sx, sz;        // step from it toward the other corners
    float ha, slope_x, slope_z;   // plane: ha + slope_x * |x - ax| + slope_z * |z - az|
};

static void metric_reset_cursor(Terrain *t)
{
    MetricState *st = &t->metric_state;
    st->level = t->grid_shift;
    st->node_x = st->node_z = 0;
    st->triangle = 0;
    st->row = 0;
    st->deviation = 0;
}

static void metric_triangle(const Terrain *t, const MetricState *st, MetricTriangle *tri, int *span)
{
    int f = (t->dim - 1) >> (st->level + 1);
    int j = st->node_x, k = st->node_z;
    int x0 = 2 * j * f, x1 = 2 * (j + 1) * f, z0 = 2 * k * f, z1 = 2 * (k + 1) * f;
    int same = ((j ^ k) & 1) == 0;
    if (same) {
        tri->ax = st->triangle == 0 ? x0 : x1;
        tri->az = st->triangle == 0 ? z0 : z1;
    } else {
        tri->ax = st->triangle == 0 ? x0 : x1;
        tri->az = st->triangle == 0 ? z1 : z0;
    }
    tri->sx = tri->ax == x0 ? 1 : -1;
    tri->sz = tri->az == z0 ? 1 : -1;
    int bx = tri->ax + tri->sx * 2 * f, cz = tri->az + tri->sz * 2 * f;
    const float *h = t->heights;
    tri->ha = h[tri->ax + tri->az * t->dim];
    float inv = 1.0f / (float)(2 * f);
    tri->slope_x = (h[bx + tri->az * t->dim] - tri->ha) * inv;
    tri->slope_z = (h[tri->ax + cz * t->dim] - tri->ha) * inv;
    *span = 2 * f;
}

// Scans the cursor's triangle from its row; 0 when the budget ran out (the
// cursor then names the next row).
static int metric_scan(const Terrain *t, MetricState *st, long long *budget, int unlimited)
{
    MetricTriangle tri;
    int span;
    metric_triangle(t, st, &tri, &span);
    *budget -= 10;
    float deviation = st->deviation;
    for (int m = st->row; m <= span; m++) {
        int z = tri.az + tri.sz * m;
        int count = span - m + 1;
        const float *row = &t->heights[z * t->dim];
        float base = tri.ha + tri.slope_z * (float)m;
        for (int n = 0; n < count; n++) {
            float d = fabsf(row[tri.ax + tri.sx * n] - (base + tri.slope_x * (float)n));
            if (d > deviation)
                deviation = d;
        }
        *budget -= count - 2;
        if (!unlimited && *budget < 0) {
            st->row = m + 1;
            st->deviation = deviation;
            return 0;
        }
    }
    st->deviation = deviation;
    return 1;
}

static float metric_own_value(const Terrain *t, int level, float deviation)
{
    float side = ldexpf(t->world_size, -level);
    float term = deviation > 0 ? deviation / t->error_scale : 0;
    float e = term + side * 0.70710678f;
    return e * e;
}

// Largest of the node's own value, its padded neighbours' and its children's.
static float metric_node_value(const Terrain *t, int level, int j, int k, float own)
{
    if (level == t->grid_shift)
        return own;
    const float *work = t->error_metric[1];
    int child = level + 1, side = 1 << child;
    float g = 0;
    for (const auto &o : NEIGHBOURS) {
        int x = 2 * j + o[0], z = 2 * k + o[1];
        if (x < 0 || z < 0 || x >= side || z >= side)
            continue;
        g = fmaxf(g, work[terrain_metric_index(child, x, z)]);
    }
    float pad = sqrtf(g) + ldexpf(t->world_size, -child) * 3.1622777f * 0.50048828125f;
    float value = fmaxf(own, pad * pad);
    for (int c = 0; c < 4; c++)
        value = fmaxf(value, work[terrain_metric_index(child, 2 * j + (c & 1), 2 * k + (c >> 1))]);
    return value;
}

static void metric_finish(Terrain *t)
{
    float *done = t->error_metric[1];
    t->error_metric[1] = t->error_metric[0];
    t->error_metric[0] = done;
    metric_reset_cursor(t);
    t->metric_serial = -t->metric_serial;
}

int terrain_update_error(Terrain *t, int budget)
{
    if (!t->error_metric[0] || !t->heights)
        return 1;
    if (t->metric_serial >= 0) {
        if (t->metric_serial == t->height_serial)
            return 1;
        t->metric_serial = -t->height_serial;
    }
    int unlimited = budget == TERRAIN_UNLIMITED_BUDGET;
    long long left = budget;
    MetricState *st = &t->metric_state;
    for (; st->level >= 0; st->level--, st->node_z = 0) {
        int side = 1 << st->level;
        for (; st->node_z < side; st->node_z++, st->node_x = 0)
            for (; st->node_x < side; st->node_x++) {
                for (; st->triangle < 2; st->triangle++, st->row = 0)
                    if (!metric_scan(t, st, &left, unlimited))
                        return 0;
                float own = metric_own_value(t, st->level, st->deviation);
                t->error_metric[1][terrain_metric_index(st->level, st->node_x, st->node_z)] =
                    metric_node_value(t, st->level, st->node_x, st->node_z, own);
                st->triangle = 0;
                st->deviation = 0;
            }
    }
    metric_finish(t);
    return 1;
}

void terrain_metric_start(Terrain *t)
{
    metric_reset_cursor(t);
}

// Node rows [k0, k1) of one level, each node exactly as the cursor walk does it.
static void metric_rows(Terrain *t, int level, int k0, int k1)
{
    MetricState st{};
    st.level = level;
    long long budget = 0;
    for (st.node_z = k0; st.node_z < k1; st.node_z++)
        for (st.node_x = 0; st.node_x < (1 << level); st.node_x++) {
            st.deviation = 0;
            for (st.triangle = 0; st.triangle < 2; st.triangle++) {
                st.row = 0;
                metric_scan(t, &st, &budget, 1);
            }
            float own = metric_own_value(t, level, st.deviation);
            t->error_metric[1][terrain_metric_index(level, st.node_x, st.node_z)] =
                metric_node_value(t, level, st.node_x, st.node_z, own);
        }
}

// The nodes of a level depend only on the finer level, so each level's rows
// are shared out among the threads and joined before the next level starts.
void terrain_rebuild_error_threads(Terrain *t, int threads)
{
    if (!t->error_metric[0] || !t->heights)
        return;
    if (t->metric_serial == t->height_serial)
        return;
    t->metric_serial = -t->height_serial;
    for (int level = t->grid_shift; level >= 0; level--) {
        int side = 1 << level;
        int parts = side >= 64 && threads > 1 ? threads : 1;
        std::vector<std::thread> workers;
        for (int p = 1; p < parts; p++) {
            int k0 = side * p / parts, k1 = side * (p + 1) / parts;
            try {
                workers.emplace_back(metric_rows, t, level, k0, k1);
            } catch (const std::system_error &) {
                metric_rows(t, level, k0, k1);   // no thread to be had: these rows here
            }
        }
        metric_rows(t, level, 0, side / parts);
        for (std::thread &w : workers)
            w.join();
    }
    metric_finish(t);
}
