// tyre_contacts.cpp — the bike against the ground, and the dirt its tyres throw.
//
// Each wheel is a torus tested against the ground triangles of the cells
// under it; its deepest contact becomes one soft contact joint whose grip is
// the tile's friction curve at the slip speed, whose stiffness rises with the
// tyre's penetration and whose first friction direction lies across the
// slip. The tile also resists rolling. Part shapes touch the ground as
// spheres; the rider's shape upside down on the ground throws the rider.

#include <assert.h>
#include <math.h>

#include <algorithm>
#include <cmath>
#include <string.h>

#include "bike/bike_contacts.h"
#include "bike/bike_crash.h"
#include "bike/bike_feet.h"
#include "bike/bike_internal.h"
#include "bike/contact_geometry.h"
#include "bike/physics.h"
#include "bike/race_values.h"
#include "resources/digest.h"
#include "resources/switches.h"
#include "terrain/clods.h"
#include "terrain/ground.h"

void (*bike_contact_observer)(const dContact *contact, dBodyID b1, dBodyID b2);

// fmaxf and fminf, NaN handling and all, without the library call that
// they compile to here (the contact passes use them in their inner loops).
static inline float larger(float a, float b)
{
    return a > b || b != b ? a : b;
}

static inline float smaller(float a, float b)
{
    return a < b || b != b ? a : b;
}

void bike_contact_joint(dBodyID b1, dBodyID b2, int mode, float mu, float k, float c,
                        const float position[3], const float normal[3], float depth,
                        const float *fdir1, dJointFeedback *feedback)
{
    dContact contact{};
    float hk = STEP_DT * k;
    contact.surface.mode = mode | dContactSoftERP | dContactSoftCFM;
    contact.surface.mu = mu;
    contact.surface.soft_erp = hk / (hk + c);
    contact.surface.soft_cfm = 1 / (hk + c);
    for (int i = 0; i < 3; i++) {
        contact.geom.pos[i] = position[i];
        contact.geom.normal[i] = normal[i];
        if (fdir1)
            contact.fdir1[i] = fdir1[i];
    }
    contact.geom.depth = depth;
    if (bike_contact_observer)
        bike_contact_observer(&contact, b1, b2);
    dJointID joint = dJointCreateContact(physics_world, contact_group, &contact);
    dJointAttach(joint, b1, b2);
    if (feedback)
        dJointSetFeedback(joint, feedback);
}

static float terrain_height_at(const Terrain *t, int col, int row)
{
    col = col < 0 ? 0 : col >= t->dim ? t->dim - 1 : col;
    row = row < 0 ? 0 : row >= t->dim ? t->dim - 1 : row;
    return t->heights[col + row * t->dim];
}

float bike_ground_height(const Terrain *t, float x, float z)
{
    if (!t || !t->heights || t->dim <= 0)
        return 0;
    float u = x * t->inv_cell_size, v = z * t->inv_cell_size;
    float fi = floorf(u), fj = floorf(v);
    if (!(fabsf(fi) < 1e9f) || !(fabsf(fj) < 1e9f))
        return terrain_height_at(t, 0, 0);
    int i = (int)fi, j = (int)fj;
    float fu = u - fi, fv = v - fj;
    int a = i, b = i + 1, r0 = j, r1 = j + 1;
    if (((i ^ j) & 1) == 0) {
        fu = 1 - fu;
        a = i + 1;
        b = i;
    }
    if (fu + fv > 1) {
        fu = 1 - fu;
        fv = 1 - fv;
        int s = a;
        a = b;
        b = s;
        s = r0;
        r0 = r1;
        r1 = s;
    }
    float h0 = terrain_height_at(t, a, r0);
    return h0 + (terrain_height_at(t, b, r0) - h0) * fu + (terrain_height_at(t, a, r1) - h0) * fv;
}

int bike_ground_tile(const Terrain *t, float x, float z)
{
    if (!t->tilemap)
        return 0;
    int n = 1 << t->grid_shift;
    float tx = bike_clamp(x / t->tile_size, 0, (float)(n - 1));
    float tz = bike_clamp(z / t->tile_size, 0, (float)(n - 1));
    return t->tilemap[(int)tz * n + (int)tx];
}

float bike_tile_grip(const TileSurface *s, float slip_speed)
{
    // the tile reader keeps every curve finite
    assert(std::isfinite(s->friction_value[0]) && std::isfinite(s->friction_speed[0]));
    float s2 = slip_speed * slip_speed;
    int i = 0;
    while (i < TILE_CURVE_POINTS && s->friction_speed[i] != 0 &&
           !(s->friction_speed[i] * s->friction_speed[i] > s2))
        i++;
    if (i == 0)
        return s->friction_value[0];
    if (i == TILE_CURVE_POINTS || s->friction_speed[i] == 0)
        return s->friction_value[i - 1];
    float k0 = s->friction_speed[i - 1] * s->friction_speed[i - 1];
    float k1 = s->friction_speed[i] * s->friction_speed[i];
    float t = bike_clamp((s2 - k0) / (k1 - k0), 0, 1);
    return s->friction_value[i - 1] + (s->friction_value[i] - s->friction_value[i - 1]) * t;
}

void bike_tile_rolling(const TileSurface *s, float speed, float *a, float *b)
{
    int i = 0;
    while (i < TILE_CURVE_POINTS && s->roll_speed[i] != 0 && !(s->roll_speed[i] > speed))
        i++;
    if (i == 0) {
        *a = s->roll_a[0];
        *b = s->roll_b[0];
        return;
    }
    if (i == TILE_CURVE_POINTS || s->roll_speed[i] == 0) {
        *a = s->roll_a[i - 1];
        *b = s->roll_b[i - 1];
        return;
    }
    float k0 = s->roll_speed[i - 1], k1 = s->roll_speed[i];
    float t = bike_clamp((speed - k0) / (k1 - k0), 0, 1);
    *a = s->roll_a[i - 1] + (s->roll_a[i] - s->roll_a[i - 1]) * t;
    *b = s->roll_b[i - 1] + (s->roll_b[i] - s->roll_b[i - 1]) * t;
}

// The two triangles of cell (i, j) in their vertex order.
// The same from the cell's corner heights h[row offset][column offset].
static void cell_triangles_of(const Terrain *t, int i, int j, const float h[2][2],
                              float tri[2][3][3])
{
    int p = ((i ^ j) & 1) == 0;
    const int corners[2][3][2] = {
        {{0, 0}, {0, 1}, {1, p}},
        {{1, 1}, {1, 0}, {0, 1 - p}},
    };
    for (int n = 0; n < 2; n++)
        for (int v = 0; v < 3; v++) {
            int dc = corners[n][v][0], dr = corners[n][v][1];
            tri[n][v][0] = (i + dc) * t->cell_size;
            tri[n][v][1] = h[dr][dc];
            tri[n][v][2] = (j + dr) * t->cell_size;
        }
}

static void cell_corner_heights(const Terrain *t, int i, int j, float h[2][2])
{
    h[0][0] = terrain_height_at(t, i, j);
    h[0][1] = terrain_height_at(t, i + 1, j);
    h[1][0] = terrain_height_at(t, i, j + 1);
    h[1][1] = terrain_height_at(t, i + 1, j + 1);
}

static void cell_triangles(const Terrain *t, int i, int j, float tri[2][3][3])
{
    float h[2][2];
    cell_corner_heights(t, i, j, h);
    cell_triangles_of(t, i, j, h, tri);
}

// The cell range under a body of reach R around c, clamped to a sane span.
static void cell_range(const Terrain *t, const float c[3], float R, int range[4])
{
    const float lo = -1e6f, hi = 1e6f;
    range[0] = (int)bike_clamp(floorf((c[0] - R) * t->inv_cell_size), lo, hi);
    range[1] = (int)bike_clamp(ceilf((c[0] + R) * t->inv_cell_size), lo, hi);
    range[2] = (int)bike_clamp(floorf((c[2] - R) * t->inv_cell_size), lo, hi);
    range[3] = (int)bike_clamp(ceilf((c[2] + R) * t->inv_cell_size), lo, hi);
}

// The most a triangle can add: a body whose lowest point stands h above the
// triangle's plane is at least h from the triangle, so its depth is at most
// reach - h. A triangle whose bound does not beat the best so far is skipped
// (only a strictly deeper result would replace it), which is most of them.
static float triangle_bound(const float tri[3][3], const float lowest[3], float reach)
{
    float e1[3], e2[3], n[3], d[3];
    bike_sub3(e1, tri[1], tri[0]);
    bike_sub3(e2, tri[2], tri[0]);
    bike_cross3(n, e1, e2);
    bike_sub3(d, lowest, tri[0]);
    float nn = bike_dot3(n, n);
    float h = bike_dot3(d, n);
    if (!(h > 0) || !(nn > 0))
        return INFINITY;
    return reach - h / sqrtf(nn);
}

// Slack of a bound over the depth it bounds for the rounding of both.
static const float BOUND_MARGIN = 1.0f / 8192;

// The distance of a point of a triangle's plane from the triangle: 0 inside.
static float plane_point_outside(const float tri[3][3], const float n[3], const float p[3])
{
    float best = 0;
    bool outside = false;
    for (int k = 0; k < 3; k++) {
        float e[3], E[3], d[3];
        bike_sub3(e, tri[(k + 1) % 3], tri[k]);
        bike_cross3(E, e, n);
        bike_sub3(d, p, tri[k]);
        if (!(bike_dot3(d, E) > 0))
            continue;
        float ee = bike_dot3(e, e);
        float t = ee > 0 ? bike_clamp(bike_dot3(d, e) / ee, 0, 1) : 0;
        float off[3] = {d[0] - e[0] * t, d[1] - e[1] * t, d[2] - e[2] * t};
        float dist = sqrtf(bike_dot3(off, off));
        best = outside ? smaller(best, dist) : dist;
        outside = true;
    }
    return best;
}

// The most a wheel can reach into a triangle, sharper than triangle_bound
// where the ring's lowest point L (h above the plane) lies over the plane a
// distance g outside the triangle. A point of the wheel's disc u from L
// stands at least h + k u^2 / 2R above the plane, k the sine of the wheel
// plane's angle to it, and its foot at least g - u from the triangle; the
// first grows and the second falls with u, so the distance is at least the
// smaller of the two at any u, taken where they nearly meet.
// The sharper bound is not worked out when the plain one already is at most
// floor, which would rule the triangle out anyway.
static float wheel_triangle_bound(const float tri[3][3], const float c[3], const float a[3],
                                  float R, float r, float floor)
{
    float e1[3], e2[3], n[3], d[3];
    bike_sub3(e1, tri[1], tri[0]);
    bike_sub3(e2, tri[2], tri[0]);
    bike_cross3(n, e1, e2);
    float nn = bike_dot3(n, n), aa = bike_dot3(a, a);
    if (!(nn > 0) || !(aa > 0))
        return INFINITY;
    float length = sqrtf(nn);
    for (float &x : n)
        x /= length;
    // the lowest ring point stands R k below the centre's height, k the
    // length of the normal's part in the wheel's plane
    float along = bike_dot3(n, a) / aa;
    float in_plane[3] = {n[0] - a[0] * along, n[1] - a[1] * along, n[2] - a[2] * along};
    float k = sqrtf(bike_dot3(in_plane, in_plane));
    bike_sub3(d, c, tri[0]);
    float h = bike_dot3(d, n) - R * k;
    if (!(h > 0))
        return INFINITY;
    if (r - h + BOUND_MARGIN <= floor)
        return r - h + BOUND_MARGIN;
    if (!(k > 0) || !(R > 0))
        return r - h + BOUND_MARGIN;
    float low[3];
    for (int i = 0; i < 3; i++)
        low[i] = c[i] - in_plane[i] / k * R;
    float foot[3] = {low[0] - n[0] * h, low[1] - n[1] * h, low[2] - n[2] * h};
    float g = plane_point_outside(tri, n, foot);
    if (!(g > h))
        return r - h + BOUND_MARGIN;
    float s = k / (2 * R), u = 2 * (g - h) / (1 + sqrtf(1 + 4 * s * (g - h)));
    float reach = larger(h, smaller(h + s * u * u, g - u));
    return r - reach + BOUND_MARGIN;
}

// 1 when a body whose lowest point is at height low may reach the ground of
// the cell range: every ground triangle lies at or below its highest vertex.
static int range_reaches(const Terrain *t, const int range[4], float low)
{
    for (int j = range[2]; j <= range[3]; j++)
        for (int i = range[0]; i <= range[1]; i++)
            if (terrain_height_at(t, i, j) >= low)
                return 1;
    return 0;
}

float bike_ground_top(const Terrain *t, const float lo[2], const float hi[2])
{
    if (!t || !t->heights || t->dim <= 0)
        return -INFINITY;
    // the corners of cell_range's cells for a body from lo to hi
    const float lo_cell = -1e6f, hi_cell = 1e6f;
    int i0 = (int)bike_clamp(floorf(lo[0] * t->inv_cell_size), lo_cell, hi_cell);
    int i1 = (int)bike_clamp(ceilf(hi[0] * t->inv_cell_size), lo_cell, hi_cell);
    int j0 = (int)bike_clamp(floorf(lo[1] * t->inv_cell_size), lo_cell, hi_cell);
    int j1 = (int)bike_clamp(ceilf(hi[1] * t->inv_cell_size), lo_cell, hi_cell);
    // beyond the grid the edge heights repeat: clamping the span first reads
    // the same heights once
    i0 = std::max(i0, 0), j0 = std::max(j0, 0);
    i1 = std::min(i1, t->dim - 1), j1 = std::min(j1, t->dim - 1);
    i0 = std::min(i0, t->dim - 1), j0 = std::min(j0, t->dim - 1);
    i1 = std::max(i1, 0), j1 = std::max(j1, 0);
    float top = -INFINITY;
    for (int j = j0; j <= j1; j++)
        for (int i = i0; i <= i1; i++)
            top = larger(top, t->heights[i + j * t->dim]);
    return top;
}

// The deepest of the triangles of the cells in range: depth(triangle, deepest
// so far, point, normal) gives a triangle's depth, or 0 where it cannot beat
// the deepest; bp and bn take the deepest one's point and normal.
template <typename TriangleDepth>
static float deepest_triangle(const Terrain *t, const int range[4], float bp[3], float bn[3],
                              TriangleDepth depth)
{
    float best = 0;
    for (int j = range[2]; j < range[3]; j++)
        for (int i = range[0]; i < range[1]; i++) {
            float tri[2][3][3];
            cell_triangles(t, i, j, tri);
            for (auto &one : tri) {
                float cp[3], cn[3];
                float d = depth(one, best, cp, cn);
                if (d > best) {
                    best = d;
                    memcpy(bp, cp, 3 * sizeof(float));
                    memcpy(bn, cn, 3 * sizeof(float));
                }
            }
        }
    return best;
}

int wheel_test_plain_walk;

// The same walk for a wheel, trying its last deepest triangle first: a wheel
// rolls on over the same few triangles, and the depth found there rules out
// most others by their bound alone. The walk still takes the first triangle
// in order with the greatest depth, so the answer is the plain walk's: a
// triangle before the remembered one is skipped only when its bound is below
// that depth by the margin (it could not tie), one after it when the bound
// does not beat the deepest so far, as in the plain walk; and the bound is
// the sharper one of the wheel.
// A triangle wholly below low (the wheel's lowest point less a margin)
// cannot touch it.
static bool below(const float tri[3][3], float low)
{
    return larger(larger(tri[0][1], tri[1][1]), tri[2][1]) < low;
}

template <typename Bound, typename Depth>
static float deepest_triangle_from(const Terrain *t, const int range[4], float low,
                                   WheelContact *wc, float bp[3], float bn[3], Bound bound,
                                   Depth depth)
{
    const int *last = wc->last_deepest;
    bool hinted = wc->has_last_deepest && last[0] >= range[0] && last[0] < range[1] &&
                  last[1] >= range[2] && last[1] < range[3];
    float first = 0, first_bound = 0, first_point[3] = {0, 0, 0}, first_normal[3] = {0, 1, 0};
    if (hinted) {
        float tri[2][3][3];
        cell_triangles(t, last[0], last[1], tri);
        if (!below(tri[last[2]], low)) {
            first_bound = bound(tri[last[2]], 0);
            if (!(first_bound <= 0))
                first = depth(tri[last[2]], first_point, first_normal);
        }
    }
    float best = 0;
    bool passed = !hinted;
    int found[3] = {0, 0, 0};
    for (int j = range[2]; j < range[3]; j++)
        for (int i = range[0]; i < range[1]; i++) {
            float h[2][2];
            cell_corner_heights(t, i, j, h);
            float top = larger(larger(h[0][0], h[0][1]), larger(h[1][0], h[1][1]));
            if (top < low) {
                // nothing here touches; the remembered triangle may be here
                passed = passed || (i == last[0] && j == last[1]);
                continue;
            }
            float tri[2][3][3];
            cell_triangles_of(t, i, j, h, tri);
            for (int n = 0; n < 2; n++) {
                float cp[3], cn[3], d;
                if (!passed && i == last[0] && j == last[1] && n == last[2]) {
                    passed = true;
                    if (first_bound <= best)
                        continue;
                    d = first;
                    memcpy(cp, first_point, sizeof cp);
                    memcpy(cn, first_normal, sizeof cn);
                } else {
                    if (below(tri[n], low))
                        continue;
                    float b = bound(tri[n], passed ? best : larger(best, first - 2 * BOUND_MARGIN));
                    if (b <= best || (!passed && b < first - BOUND_MARGIN))
                        continue;
                    d = depth(tri[n], cp, cn);
                }
                if (d > best) {
                    best = d;
                    memcpy(bp, cp, 3 * sizeof(float));
                    memcpy(bn, cn, 3 * sizeof(float));
                    found[0] = i, found[1] = j, found[2] = n;
                }
            }
        }
    wc->has_last_deepest = best > 0;
    memcpy(wc->last_deepest, found, sizeof found);
    return best;
}

// Copies the best contact into the outputs when it touches.
static int finish_probe(float best, const float bp[3], const float bn[3], float point[3],
                        float normal[3], float *depth)
{
    if (!(best > 0))
        return 0;
    float n[3] = {bn[0], bn[1], bn[2]};
    bike_normalize3(n);
    if (!(bike_dot3(n, n) > 0.5f)) {
        n[0] = 0;
        n[1] = 1;
        n[2] = 0;
    }
    for (int i = 0; i < 3; i++) {
        point[i] = bp[i];
        normal[i] = n[i];
    }
    *depth = best;
    return 1;
}

int collide_wheel_terrain_probe(Terrain *t, WheelContact *wc, float point[3], float normal[3],
                                float *depth)
{
    if (!t || !t->heights)
        return 0;
    const dReal *p = dBodyGetPosition(wc->body);
    const float c[3] = {(float)p[0], (float)p[1], (float)p[2]};
    dVector3 aw;
    dBodyVectorToWorld(wc->body, wc->axle[0], wc->axle[1], wc->axle[2], aw);
    const float a[3] = {(float)aw[0], (float)aw[1], (float)aw[2]};
    int range[4];
    float R = wc->ring_radius, r = wc->tube_radius, aa = bike_dot3(a, a);
    cell_range(t, c, R + r, range);
    if (!wheel_test_plain_walk && aa > 0) {
        // the tyre spans R sqrt(1 - a_i^2) + r along world axis i: an upright
        // wheel is a narrow strip across its axle, and the cells beside it
        // hold nothing it can reach
        const float slack = 1.0f / 1024;
        int narrow[4];
        float ex = R * sqrtf(fmaxf(0, 1 - a[0] * a[0] / aa)) + r + slack;
        float ez = R * sqrtf(fmaxf(0, 1 - a[2] * a[2] / aa)) + r + slack;
        const float lo = -1e6f, hi = 1e6f;
        narrow[0] = (int)bike_clamp(floorf((c[0] - ex) * t->inv_cell_size), lo, hi);
        narrow[1] = (int)bike_clamp(ceilf((c[0] + ex) * t->inv_cell_size), lo, hi);
        narrow[2] = (int)bike_clamp(floorf((c[2] - ez) * t->inv_cell_size), lo, hi);
        narrow[3] = (int)bike_clamp(ceilf((c[2] + ez) * t->inv_cell_size), lo, hi);
        for (int i = 0; i < 4; i++)
            range[i] = i % 2 ? std::min(range[i], narrow[i]) : std::max(range[i], narrow[i]);
    }
    // the tyre's lowest point: the ring's lowest by the axle's tilt, less the
    // tube; the slack covers the rounding of the wheel test's own distances
    float low = c[1] - (R + r);
    if (!wheel_test_plain_walk && aa > 0)
        low = c[1] - R * sqrtf(fmaxf(0, 1 - a[1] * a[1] / aa)) - r - 1.0f / 512;
    if (!range_reaches(t, range, low))
        return 0;
    float bp[3] = {0, 0, 0}, bn[3] = {0, 1, 0};
    float best;
    if (wheel_test_plain_walk) {
        // every triangle, none ruled out by a bound: a bound without slack
        // can fall a rounding short of a depth it should not beat
        auto torus_depth = [&](const float one[3][3], float, float cp[3], float cn[3]) {
            return collide_torus_triangle(cp, cn, c, a, wc->ring_radius, wc->tube_radius, one);
        };
        best = deepest_triangle(t, range, bp, bn, torus_depth);
    } else {
        auto bound = [&](const float one[3][3], float floor) {
            return wheel_triangle_bound(one, c, a, wc->ring_radius, wc->tube_radius, floor);
        };
        auto depth = [&](const float one[3][3], float cp[3], float cn[3]) {
            return collide_torus_triangle(cp, cn, c, a, wc->ring_radius, wc->tube_radius, one);
        };
        best = deepest_triangle_from(t, range, low, wc, bp, bn, bound, depth);
    }
    return finish_probe(best, bp, bn, point, normal, depth);
}

int collide_sphere_terrain_probe(Terrain *t, const float centre[3], float radius, float point[3],
                                 float normal[3], float *depth)
{
    if (!t || !t->heights)
        return 0;
    int range[4];
    cell_range(t, centre, radius, range);
    if (!range_reaches(t, range, centre[1] - radius))
        return 0;
    auto sphere_depth = [&](const float one[3][3], float deepest, float cp[3], float cn[3]) {
        // with slack for rounding: a depth a hair over the deepest still wins
        if (triangle_bound(one, centre, radius) + BOUND_MARGIN <= deepest)
            return 0.0f;
        return collide_sphere_triangle(cp, cn, centre, radius, one);
    };
    float bp[3] = {0, 0, 0}, bn[3] = {0, 1, 0};
    float best = deepest_triangle(t, range, bp, bn, sphere_depth);
    return finish_probe(best, bp, bn, point, normal, depth);
}

static void point_velocity(dBodyID body, const float p[3], float out[3])
{
    dVector3 v;
    dBodyGetPointVel(body, p[0], p[1], p[2], v);
    out[0] = (float)v[0];
    out[1] = (float)v[1];
    out[2] = (float)v[2];
}

// The tyre's rolling resistance: a lbf just touching, b at full tube depth.
static void wheel_rolling_resistance(WheelContact *wc, const TileSurface *s, float m)
{
    const dReal *lv = dBodyGetLinearVel(wc->body);
    float g[3] = {(float)lv[0], (float)lv[1], (float)lv[2]};
    float along = bike_dot3(g, wc->normal);
    for (int i = 0; i < 3; i++)
        g[i] -= along * wc->normal[i];
    float speed = sqrtf(bike_dot3(g, g));
    float a, b;
    bike_tile_rolling(s, speed, &a, &b);
    if (speed > 1)
        for (float &x : g)
            x /= speed;
    float f = -(a + (b - a) * m);
    dBodyAddForce(wc->body, f * g[0], f * g[1], f * g[2]);
}

int collide_wheel_terrain(Terrain *t, WheelContact *wc, float grip)
{
    float point[3], normal[3], depth;
    if (!collide_wheel_terrain_probe(t, wc, point, normal, &depth)) {
        wc->depth = 0;
        return 0;
    }
    memcpy(wc->point, point, sizeof point);
    memcpy(wc->normal, normal, sizeof normal);
    wc->depth = depth;
    point_velocity(wc->body, point, wc->point_velocity);

    const TileSurface *s = &t->surfaces[bike_ground_tile(t, point[0], point[2])];
    float mu = bike_tile_grip(s, sqrtf(bike_dot3(wc->point_velocity, wc->point_velocity))) * grip;
    float m = fminf(depth / wc->tube_radius, 1);
    float m3 = m * m * m;
    float k = 1000 + 24000 * m3, c = 200 + 2300 * m3;

    float d[3];
    bike_cross3(d, wc->normal, wc->point_velocity);
    if (bike_dot3(d, d) < 0.0009765625f) {
        dVector3 aw;
        dBodyVectorToWorld(wc->body, wc->axle[0], wc->axle[1], wc->axle[2], aw);
        const float axle[3] = {(float)aw[0], (float)aw[1], (float)aw[2]};
        bike_cross3(d, wc->normal, axle);
    }
    int mode = dContactApprox1;
    const float *fdir = nullptr;
    if (bike_dot3(d, d) > 0) {
        bike_normalize3(d);
        mode |= dContactFDir1;
        fdir = d;
    }
    bike_contact_joint(wc->body, nullptr, mode, mu, k, c, point, normal, depth, fdir,
                       &wc->feedback);
    wheel_rolling_resistance(wc, s, m);
    return 1;
}

static float arcade_grip(const Bike *bike)
{
    if (!(bike->option_bits & BIKE_OPT_ARCADE))
        return 1;
    float lean = fabsf(bike_body_lean(bike->frame_body));
    return 1 - 0.375f * fminf(4 * lean / BIKE_PI, 1);
}

// A part shape on its body against the ground. A shape whose bounding ball
// stands clear above the highest ground under it touches nothing, which is
// found before its pose is read and its spheres are placed (the slack covers
// the rounding of placing them).
static int part_terrain(Shape *shape, dBodyID body)
{
    if (!shape)
        return 0;
    if (terrain && terrain->heights && !shape_test_every_sphere) {
        const dReal *p = dBodyGetPosition(body);
        float reach = shape->bound_radius + 1.0f / 256;
        const float lo[2] = {(float)p[0] - reach, (float)p[2] - reach};
        const float hi[2] = {(float)p[0] + reach, (float)p[2] + reach};
        if (!(bike_ground_top(terrain, lo, hi) >= (float)p[1] - reach))
            return 0;
    }
    float position[3], rotation[9];
    bike_body_pose(body, position, rotation);
    return collide_shape_terrain(shape, body, position, rotation, terrain);
}

int collide_bike_wheels_terrain(Bike *bike)
{
    float grip = arcade_grip(bike);
    int touching = collide_wheel_terrain(terrain, &bike->front_contact, grip);
    touching |= collide_wheel_terrain(terrain, &bike->rear_contact, grip);
    return touching;
}

int collide_bike_parts_terrain(Bike *bike)
{
    int touching = part_terrain(bike->frame_shape, bike->frame_body);
    int down = part_terrain(bike->fork_shape, bike->upper_fork_body);
    down |= part_terrain(bike->lower_fork_shape, bike->lower_fork_body);
    down |= part_terrain(bike->swingarm_shape, bike->swingarm_body);
    int rider = part_terrain(bike->rider_shape, bike->rider_body);
    down |= rider;
    if (rider && bike->crash_timer <= 0) {
        dVector3 up;
        dBodyVectorToWorld(bike->rider_body, 0, 1, 0, up);
        if (up[1] < 0)
            bike_crash(bike);
    }
    if (down && bike->trouble == 0)
        bike->trouble = 1;
    return touching | down;
}

int collide_bike_terrain(Bike *bike)
{
    int touching = collide_bike_wheels_terrain(bike);
    return collide_bike_parts_terrain(bike) | touching;
}

// Uniform in 0..1 from the low 24 bits of a draw.
static float roost_u24(void)
{
    return (float)(mt_next() & 0xffffff) * 5.9604645e-08f;
}

static float roost_u31(void)
{
    return (float)(mt_next() & 0x7fffffff) * 4.656613e-10f;
}

static void jitter(float v[3], float randomize)
{
    float u1 = roost_u24(), u2 = roost_u24(), u3 = roost_u24();
    v[0] += randomize * (u1 - 0.5f);
    v[1] += randomize * (u2 - 0.5f);
    v[2] += randomize * (u3 - 0.5f);
}

struct WheelMotion {
    float v[3];          // slip velocity at the contact
    float p[3];          // wheel centre
    float V[3];          // wheel centre velocity
    float w[3];          // spin
    float x[3];          // axle, world
};

// Two launch directions 45 degrees up, one to each side of the wheel's path.
static void splash(WheelContact *wc, const WheelMotion *m, int n, RoostParams *rp)
{
    const float *nh = wc->normal;
    float vt[3];
    float along = bike_dot3(m->V, nh);
    for (int i = 0; i < 3; i++)
        vt[i] = m->V[i] - along * nh[i];
    float st = sqrtf(bike_dot3(vt, vt));
    float th[3];
    if (st > 1e-6f) {
        for (int i = 0; i < 3; i++)
            th[i] = vt[i] / st;
    } else {
        // a wheel at rest splashes along the bike's forward axis
        dVector3 f;
        dBodyVectorToWorld(wc->body, 0, 0, -1, f);
        th[0] = (float)f[0];
        th[1] = (float)f[1];
        th[2] = (float)f[2];
    }
    float b[3], A[3], B[3];
    bike_cross3(b, nh, th);
    for (int i = 0; i < 3; i++) {
        A[i] = (nh[i] + b[i]) * st * 0.70710677f;
        B[i] = (nh[i] - b[i]) * st * 0.70710677f;
    }
    float amount = fminf(wc->depth, 0.1f) * rp->dig;
    for (int i = 0; i < n; i++) {
        float velocity[3], start[3];
        const float *pick = ((race_clock.tick ^ i) & 1) == 0 ? A : B;
        for (int k = 0; k < 3; k++) {
            velocity[k] = pick[k];
            start[k] = wc->point[k] + velocity[k] * (i * STEP_DT / n);
        }
        jitter(velocity, rp->randomize);
        float r = roost_u31();
        for (float &x : velocity)
            x *= rp->vscale * r;
        roost_spawn(start, velocity, amount, rp);
    }
}

// Rotation of v by -theta about the unit axis x (right-hand rule).
static void rotate_about(float out[3], const float v[3], const float x[3], float theta)
{
    float c = cosf(-theta), s = sinf(-theta);
    float xv[3];
    bike_cross3(xv, x, v);
    float d = bike_dot3(x, v);
    for (int i = 0; i < 3; i++)
        out[i] = v[i] * c + xv[i] * s + x[i] * d * (1 - c);
}

static void roost(WheelContact *wc, const WheelMotion *m, int n, RoostParams *rp,
                  float max_angle)
{
    if (bike_dot3(m->v, m->v) < rp->slip_threshold * rp->slip_threshold)
        return;
    float alpha;
    if (bike_dot3(m->V, m->v) >= 0) {
        alpha = 0.049087387f;
    } else {
        float lo = rp->slow_speed * rp->slow_speed, hi = rp->fast_speed * rp->fast_speed;
        float w2 = bike_dot3(m->w, m->w);
        // equal slow and fast speeds make a step
        float t = hi > lo ? bike_clamp((w2 - lo) / (hi - lo), 0, 1) : (w2 >= hi ? 1.0f : 0.0f);
        alpha = fminf(rp->slow_angle + (rp->fast_angle - rp->slow_angle) * t, max_angle);
    }
    float amount = fminf(wc->depth, 0.1f) * rp->dig;
    float rel[3];
    bike_sub3(rel, wc->point, m->p);
    for (int i = 0; i < n; i++) {
        float theta = roost_u24() * alpha;
        float turned[3], start[3], velocity[3];
        rotate_about(turned, rel, m->x, theta);
        for (int k = 0; k < 3; k++)
            start[k] = m->p[k] + turned[k];
        point_velocity(wc->body, start, velocity);
        for (int k = 0; k < 3; k++)
            start[k] += velocity[k] * (i * STEP_DT / n);
        jitter(velocity, rp->randomize);
        for (float &x : velocity)
            x *= rp->vscale;
        roost_spawn(start, velocity, amount, rp);
    }
}

static void copy_vec(float out[3], const dReal *v)
{
    out[0] = (float)v[0];
    out[1] = (float)v[1];
    out[2] = (float)v[2];
}

void bike_wheel_roost(WheelContact *wc, int simulated, int budget, float max_angle)
{
    if (!terrain || !terrain->heights)
        return;
    if (!simulated) {
        if (!collide_wheel_terrain_probe(terrain, wc, wc->point, wc->normal, &wc->depth)) {
            wc->depth = 0;
            return;
        }
        point_velocity(wc->body, wc->point, wc->point_velocity);
    }
    if (wc->depth <= 0)
        return;
    TileSurface *s = &terrain->surfaces[bike_ground_tile(terrain, wc->point[0], wc->point[2])];
    if (s->roost_types[0].kind == 0)
        return;
    WheelMotion m;
    memcpy(m.v, wc->point_velocity, sizeof m.v);
    copy_vec(m.p, dBodyGetPosition(wc->body));
    copy_vec(m.V, dBodyGetLinearVel(wc->body));
    copy_vec(m.w, dBodyGetAngularVel(wc->body));
    dVector3 x;
    dBodyVectorToWorld(wc->body, 1, 0, 0, x);
    copy_vec(m.x, x);
    bike_normalize3(m.x);
    for (RoostParams &rp : s->roost_types) {
        if (rp.kind == 0)
            break;
        float whole = floorf(rp.count);
        int n = (int)whole;
        if (roost_u31() < rp.count - whole)
            n++;
        n = n < budget ? n : budget;
        if (rp.kind == 2)
            splash(wc, &m, n, &rp);
        else
            roost(wc, &m, n, &rp, max_angle);
    }
}

void bike_roost_step(Bike *bike, int simulated)
{
    int budget = roost_density / 100;
    if (mt_next() % 100 < (uint32_t)(roost_density % 100))
        budget++;
    if (budget <= 0)
        return;
    bike_wheel_roost(&bike->front_contact, simulated, budget, 0.39269909f);
    bike_wheel_roost(&bike->rear_contact, simulated, budget, 6.2831855f);
}
