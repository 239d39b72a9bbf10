// contact_geometry.cpp — torus and sphere against one ground triangle.
//
// The wheel test first finds the ring's lowest and highest points relative
// to the triangle's plane. Above the plane the tube either meets the face or
// a boundary; a ring crossing the plane is inside the face, cut by an edge
// through the wheel's disc, or near a boundary; a ring wholly below is under
// the triangle (seen from above) or near a boundary. The boundary distance
// solves a quartic for each edge by Newton's method from two starts.

#include "bike/contact_geometry.h"

#include <math.h>
#include <string.h>

#include <utility>

#include "bike/bike_internal.h"

static const float TINY = 9.536743e-07f;   // 2^-20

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

static void add_scaled(float out[3], const float a[3], const float b[3], float s)
{
    for (int i = 0; i < 3; i++)
        out[i] = a[i] + b[i] * s;
}

// v without its part along a; a zero axis leaves v alone.
static void project_off_axis(float out[3], const float v[3], const float a[3])
{
    float aa = bike_dot3(a, a);
    float s = aa > 0 ? bike_dot3(v, a) / aa : 0;
    add_scaled(out, v, a, -s);
}

void collide_circle_nearest_point(float out[3], const float c[3], const float a[3], float R,
                                  const float p[3])
{
    float v[3], w[3];
    bike_sub3(v, p, c);
    project_off_axis(w, v, a);
    // On the axis: the first trial vector R (bit 0, bit 1, bit 2) of k that
    // has a part across the axis; some k of 1..7 always does for any axis.
    for (int k = 1; bike_dot3(w, w) < R * 1e-6f && k < 8; k++) {
        const float trial[3] = {R * (k & 1), R * ((k >> 1) & 1), R * ((k >> 2) & 1)};
        project_off_axis(w, trial, a);
    }
    float length = sqrtf(bike_dot3(w, w));
    if (!(length > 0)) {
        const float x[3] = {R, 0, 0};
        add_scaled(out, c, x, 1);
        return;
    }
    add_scaled(out, c, w, R / length);
}

int collide_line_plane(float out[3], const float p[3], const float d[3], const float q[3],
                       const float n[3])
{
    float s = bike_dot3(d, n);
    if (s == 0) {
        out[0] = p[0];
        out[1] = p[1];
        out[2] = p[2];
        return 0;
    }
    float qp[3];
    bike_sub3(qp, q, p);
    add_scaled(out, p, d, bike_dot3(qp, n) / s);
    return 1;
}

// Edge k: direction and outward edge normal.
struct TriangleFrame {
    float N[3];
    float n[3];          // unit
    float e[3][3];
    float E[3][3];
};

static void triangle_frame(TriangleFrame *f, const float tri[3][3])
{
    float e1[3], e2[3];
    bike_sub3(e1, tri[1], tri[0]);
    bike_sub3(e2, tri[2], tri[0]);
    bike_cross3(f->N, e1, e2);
    f->n[0] = f->N[0];
    f->n[1] = f->N[1];
    f->n[2] = f->N[2];
    bike_normalize3(f->n);
    for (int k = 0; k < 3; k++) {
        bike_sub3(f->e[k], tri[(k + 1) % 3], tri[k]);
        bike_cross3(f->E[k], f->e[k], f->N);
    }
}

static int outside_edge(const TriangleFrame *f, const float tri[3][3], int k, const float x[3])
{
    float d[3];
    bike_sub3(d, x, tri[k]);
    return bike_dot3(d, f->E[k]) > 0;
}

static int outside_any_edge(const TriangleFrame *f, const float tri[3][3], const float x[3])
{
    return outside_edge(f, tri, 0, x) || outside_edge(f, tri, 1, x) || outside_edge(f, tri, 2, x);
}

// Inside all three edges seen from above.
static int inside_from_above(const float tri[3][3], const float x[3])
{
    const float up[3] = {0, 1, 0};
    for (int k = 0; k < 3; k++) {
        float e[3], E[3], d[3];
        bike_sub3(e, tri[(k + 1) % 3], tri[k]);
        bike_cross3(E, e, up);
        bike_sub3(d, x, tri[k]);
        if (bike_dot3(d, E) > 0)
            return 0;
    }
    return 1;
}

static float distance3(const float a[3], const float b[3])
{
    float d[3];
    bike_sub3(d, a, b);
    return sqrtf(bike_dot3(d, d));
}

// The quartic of the stationary points of the distance from V + t e to the
// ring, c[0] the constant term. With u(t) = t e - q, A(t) = d|u|^2/dt and
// B(t) = the squared distance of u from the axis, the distance's derivative
// vanishes where A sqrt(B) = R B'; squared, A^2 B - R^2 B'^2 = 0.
void collide_edge_quartic(float out[5], const float e[3], const float q[3], const float a[3],
                         float R)
{
    float ee = bike_dot3(e, e), eq = bike_dot3(e, q), ea = bike_dot3(e, a);
    float qq = bike_dot3(q, q), qa = bike_dot3(q, a);
    float aa = bike_dot3(a, a);
    float ia = aa > 0 ? 1 / aa : 0;
    float a1 = 2 * ee, a0 = -2 * eq;
    float b2 = ee - ea * ea * ia, b1 = -2 * eq + 2 * ea * qa * ia, b0 = qq - qa * qa * ia;
    // A^2 = a1^2 t^2 + 2 a0 a1 t + a0^2; B'^2 = (2 b2 t + b1)^2
    float s2 = a1 * a1, s1 = 2 * a0 * a1, s0 = a0 * a0;
    float RR = R * R;
    out[4] = s2 * b2;
    out[3] = s2 * b1 + s1 * b2;
    out[2] = s2 * b0 + s1 * b1 + s0 * b2 - RR * 4 * b2 * b2;
    out[1] = s1 * b0 + s0 * b1 - RR * 4 * b1 * b2;
    out[0] = s0 * b0 - RR * b1 * b1;
}

static float poly4(const float c[5], float t)
{
    return (((c[4] * t + c[3]) * t + c[2]) * t + c[1]) * t + c[0];
}

static float poly4_slope(const float c[5], float t)
{
    return ((4 * c[4] * t + 3 * c[3]) * t + 2 * c[2]) * t + c[1];
}

static float newton_edge(const float c[5], float t)
{
    for (int i = 0; i < 4; i++) {
        float slope = poly4_slope(c, t);
        if (fabsf(slope) < 9.313226e-10f)
            break;
        float next = t - poly4(c, t) / slope;
        if (!isfinite(next) || fabsf(poly4(c, next)) > fabsf(poly4(c, t)))
            break;
        t = next;
    }
    return bike_clamp(t, 0, 1);
}

// The point of edge V + t e (t in 0..1) nearest the ring and its distance.
static float edge_nearest(float out[3], const float V[3], const float e[3], const float c[3],
                          const float a[3], float R)
{
    float q[3];
    bike_sub3(q, c, V);
    float ee = bike_dot3(e, e);
    if (!(ee > 0)) {
        float ring[3];
        out[0] = V[0];
        out[1] = V[1];
        out[2] = V[2];
        collide_circle_nearest_point(ring, c, a, R, V);
        return distance3(V, ring);
    }
    float coef[5];
    collide_edge_quartic(coef, e, q, a, R);
    float t0 = bike_dot3(e, q) / ee;
    float s[3], ea[3];
    bike_cross3(ea, e, a);
    bike_cross3(s, ea, a);
    float delta;
    float ss = bike_dot3(s, s);
    if (ss < R * 1e-6f) {
        delta = R * 0.001f;
    } else {
        float length = sqrtf(ss);
        delta = fabsf(R * bike_dot3(s, e) / length) / ee;
    }
    float best = INFINITY;
    const float starts[2] = {t0 - delta, t0 + delta};
    for (float start : starts) {
        float t = newton_edge(coef, start);
        float p[3], ring[3];
        add_scaled(p, V, e, t);
        collide_circle_nearest_point(ring, c, a, R, p);
        float d = distance3(p, ring);
        if (d < best) {
            best = d;
            out[0] = p[0];
            out[1] = p[1];
            out[2] = p[2];
        }
    }
    return best;
}

// The nearest point of the wheel's disc to a vertex and the distance.
static float vertex_disc_distance(const float V[3], const float c[3], const float a[3], float R)
{
    float v[3], w[3];
    bike_sub3(v, V, c);
    project_off_axis(w, v, a);
    float length = sqrtf(bike_dot3(w, w));
    if (length > R) {
        for (float &x : w)
            x *= R / length;
    }
    float p[3];
    add_scaled(p, c, w, 1);
    return distance3(V, p);
}

// Across the edge through the ring point: (P - c) x a turned to the normal's
// side, crossed with the edge; the face normal when that degenerates.
static void across_edge_normal(float out[3], const float P[3], const float c[3], const float a[3],
                               const float e[3], const float N[3])
{
    float pc[3], m[3];
    bike_sub3(pc, P, c);
    bike_cross3(m, pc, a);
    if (bike_dot3(m, N) < 0)
        for (float &x : m)
            x = -x;
    bike_cross3(out, e, m);
    if (bike_dot3(out, out) < TINY) {
        out[0] = N[0];
        out[1] = N[1];
        out[2] = N[2];
    }
    bike_normalize3(out);
}

int torus_edges_every_edge;

// At most the distance edge_nearest reports for the edge V + t e: every ring
// point lies R from the centre and in the wheel's plane, so no edge point is
// nearer to the ring than its distance from the centre less R, nor than its
// distance from the wheel's plane. The slack covers the rounding of both
// at these coordinates.
static float edge_distance_floor(const float V[3], const float e[3], const float c[3],
                                 const float a[3], float R)
{
    float q[3];
    bike_sub3(q, c, V);
    float ee = bike_dot3(e, e), aa = bike_dot3(a, a);
    if (!(ee > 0) || !(aa > 0))
        return 0;
    float t = bike_clamp(bike_dot3(q, e) / ee, 0, 1);
    float off[3];
    add_scaled(off, q, e, -t);
    float from_centre = sqrtf(bike_dot3(off, off)) - R;
    // the ends' heights over the wheel's plane; none when the edge crosses it
    float ia = 1 / sqrtf(aa);
    float z0 = -bike_dot3(q, a) * ia, z1 = z0 + bike_dot3(e, a) * ia;
    float from_plane = (z0 > 0) == (z1 > 0) ? smaller(fabsf(z0), fabsf(z1)) : 0;
    float size = 0;
    for (int i = 0; i < 3; i++)
        size = larger(size, larger(fabsf(c[i]), larger(fabsf(V[i]), fabsf(V[i] + e[i]))));
    float slack = 1.0f / 4096 + size * (1.0f / (1 << 18)) + R * (1.0f / (1 << 16));
    return larger(from_centre, from_plane) - slack;
}

float collide_torus_triangle_edges(float point[3], float normal[3], const float c[3],
                                   const float a[3], float R, float r, const float tri[3][3],
                                   const float N[3])
{
    float edge_points[3][3], dist[6], e[3][3], floor_of[3];
    for (int k = 0; k < 3; k++)
        dist[3 + k] = vertex_disc_distance(tri[k], c, a, R);
    float nearest = smaller(smaller(dist[3], dist[4]), dist[5]);
    int order[3] = {0, 1, 2};
    for (int k = 0; k < 3; k++) {
        bike_sub3(e[k], tri[(k + 1) % 3], tri[k]);
        floor_of[k] = torus_edges_every_edge ? -INFINITY
                                             : edge_distance_floor(tri[k], e[k], c, a, R);
    }
    // the likeliest edge first, so that its distance rules out the others;
    // an edge is left out only when it is surely farther than some feature,
    // so the nearest one (and the first of equals) is the same
    for (int i = 1; i < 3; i++)
        for (int k = i; k > 0 && floor_of[order[k]] < floor_of[order[k - 1]]; k--)
            std::swap(order[k], order[k - 1]);
    for (int k : order) {
        if (floor_of[k] > nearest) {
            dist[k] = INFINITY;
            continue;
        }
        dist[k] = edge_nearest(edge_points[k], tri[k], e[k], c, a, R);
        nearest = smaller(nearest, dist[k]);
    }
    int best = 0;
    for (int i = 1; i < 6; i++)
        if (dist[i] < dist[best])
            best = i;

    if (best >= 3) {
        const float *V = tri[best - 3];
        float vc[3];
        bike_sub3(vc, V, c);
        float s = bike_dot3(vc, a) > 0 ? -1.0f : 1.0f;
        for (int i = 0; i < 3; i++) {
            point[i] = V[i];
            normal[i] = a[i] * s;
        }
        return dist[best];
    }
    const float *E = edge_points[best];
    float P[3];
    collide_circle_nearest_point(P, c, a, R, E);
    if (dist[best] > TINY) {
        for (int i = 0; i < 3; i++) {
            point[i] = E[i];
            normal[i] = P[i] - E[i];
        }
        return dist[best];
    }
    across_edge_normal(normal, P, c, a, e[best], N);
    add_scaled(point, P, normal, -r);
    return dist[best];
}

// A unit vector in the wheel's plane pointing against the triangle normal:
// towards the ring's lowest point. A wheel lying flat takes any ring point.
static void lowest_direction(float w[3], const float a[3], const float N[3], float R)
{
    float na[3];
    bike_cross3(na, N, a);
    bike_cross3(w, na, a);
    if (bike_dot3(w, w) < TINY * TINY) {
        const float origin[3] = {0, 0, 0};
        float probe[3];
        collide_circle_nearest_point(probe, origin, a, R > 0 ? R : 1, origin);
        w[0] = probe[0];
        w[1] = probe[1];
        w[2] = probe[2];
    }
    if (bike_dot3(w, N) > 0)
        for (int i = 0; i < 3; i++)
            w[i] = -w[i];
    bike_normalize3(w);
}

// The ring crosses the plane at X outside the face: an edge that cuts the
// wheel's plane inside the disc. 1 when one was found.
static int edge_through_disc(float point[3], float normal[3], float *depth, const float c[3],
                             const float a[3], float R, float r, const float tri[3][3],
                             const TriangleFrame *f, const float X[3])
{
    int side[3];
    for (int k = 0; k < 3; k++) {
        float vc[3];
        bike_sub3(vc, tri[k], c);
        side[k] = bike_dot3(vc, a) <= 0;
    }
    for (int k = 0; k < 3; k++) {
        if (!outside_edge(f, tri, k, X) || side[k] == side[(k + 1) % 3])
            continue;
        float Y[3], yc[3];
        collide_line_plane(Y, tri[k], f->e[k], c, a);
        bike_sub3(yc, Y, c);
        if (bike_dot3(yc, yc) >= R * R)
            continue;
        float P[3];
        collide_circle_nearest_point(P, c, a, R, Y);
        across_edge_normal(normal, Y, c, a, f->e[k], f->N);
        if (bike_dot3(yc, yc) < TINY * TINY) {
            normal[0] = f->n[0];
            normal[1] = f->n[1];
            normal[2] = f->n[2];
        }
        add_scaled(point, P, normal, -r);
        *depth = r - TINY;
        return 1;
    }
    return 0;
}

// 1 when the triangle's boundary is provably more than r from the ring, so
// the edge case could only give a depth <= 0: the triangle lies wholly
// beyond the tube on one side of the wheel's plane, or wholly outside the
// ball of radius R + r around the wheel centre.
static int boundary_out_of_reach(const float c[3], const float a[3], float R, float r,
                                 const float tri[3][3])
{
    float aa = bike_dot3(a, a);
    if (aa > 0) {
        float reach = r * sqrtf(aa);
        int above = 0, below = 0;
        for (int k = 0; k < 3; k++) {
            float d[3];
            bike_sub3(d, tri[k], c);
            float s = bike_dot3(d, a);
            above += s > reach;
            below += s < -reach;
        }
        if (above == 3 || below == 3)
            return 1;
    }
    float centroid[3], rho2 = 0;
    for (int i = 0; i < 3; i++)
        centroid[i] = (tri[0][i] + tri[1][i] + tri[2][i]) / 3;
    for (int k = 0; k < 3; k++) {
        float d[3];
        bike_sub3(d, tri[k], centroid);
        rho2 = larger(rho2, bike_dot3(d, d));
    }
    float d[3];
    bike_sub3(d, c, centroid);
    float gap = sqrtf(bike_dot3(d, d)) - sqrtf(rho2);
    return gap > R + r;
}

float collide_torus_triangle(float point[3], float normal[3], const float c[3], const float a[3],
                             float R, float r, const float tri[3][3])
{
    TriangleFrame f;
    triangle_frame(&f, tri);
    float w[3];
    lowest_direction(w, a, f.N, R);
    float L[3], H[3], lv[3], hv[3];
    add_scaled(L, c, w, R);
    add_scaled(H, c, w, -R);
    bike_sub3(lv, L, tri[0]);
    bike_sub3(hv, H, tri[0]);
    float l_height = bike_dot3(lv, f.n);

    if (bike_dot3(lv, f.N) > 0) {
        if (!outside_any_edge(&f, tri, L)) {
            float foot[3], P[3];
            add_scaled(foot, L, f.n, -l_height);
            collide_circle_nearest_point(P, c, a, R, foot);
            add_scaled(point, P, f.n, -r);
            normal[0] = f.n[0];
            normal[1] = f.n[1];
            normal[2] = f.n[2];
            return r - distance3(L, foot);
        }
    } else if (bike_dot3(hv, f.N) > 0) {
        float X[3], Rw[3] = {w[0] * R, w[1] * R, w[2] * R};
        collide_line_plane(X, c, Rw, tri[0], f.N);
        if (!outside_any_edge(&f, tri, X)) {
            float P[3];
            collide_circle_nearest_point(P, c, a, R, L);
            add_scaled(point, P, f.n, -r);
            normal[0] = f.n[0];
            normal[1] = f.n[1];
            normal[2] = f.n[2];
            return -l_height + r;
        }
        float depth;
        if (edge_through_disc(point, normal, &depth, c, a, R, r, tri, &f, X))
            return depth;
    } else if (inside_from_above(tri, L)) {
        point[0] = L[0];
        point[1] = L[1];
        point[2] = L[2];
        normal[0] = 0;
        normal[1] = 1;
        normal[2] = 0;
        return 2 * R;
    }
    if (boundary_out_of_reach(c, a, R, r, tri)) {
        // out of reach: no contact, and a finite point and normal all the same
        point[0] = L[0];
        point[1] = L[1];
        point[2] = L[2];
        normal[0] = f.n[0];
        normal[1] = f.n[1];
        normal[2] = f.n[2];
        return -r;
    }
    return r - collide_torus_triangle_edges(point, normal, c, a, R, r, tri, f.N);
}

float collide_sphere_triangle(float point[3], float normal[3], const float C[3], float radius,
                              const float tri[3][3])
{
    TriangleFrame f;
    triangle_frame(&f, tri);
    if (outside_any_edge(&f, tri, C)) {
        // the nearest point of an edge that C lies outside of and projects
        // onto, else the nearest vertex; an edge C lies inside of is never
        // nearer than these
        float v[3] = {0, 0, 0};
        float best = INFINITY;
        for (int k = 0; k < 3; k++) {
            float cv[3], w[3];
            bike_sub3(cv, C, tri[k]);
            float ee = bike_dot3(f.e[k], f.e[k]);
            float t = ee > 0 ? bike_dot3(cv, f.e[k]) / ee : -1;
            if (!outside_edge(&f, tri, k, C) || !(t >= 0 && t <= 1))
                continue;
            add_scaled(w, cv, f.e[k], -t);
            float d = bike_dot3(w, w);
            if (d < best) {
                best = d;
                memcpy(v, w, sizeof v);
            }
        }
        if (best == INFINITY) {
            int nearest = 0;
            float near_d = INFINITY;
            for (int k = 0; k < 3; k++) {
                float d = distance3(C, tri[k]);
                if (d < near_d) {
                    near_d = d;
                    nearest = k;
                }
            }
            bike_sub3(v, C, tri[nearest]);
        }
        float length = sqrtf(bike_dot3(v, v));
        if (length > 0) {
            for (int i = 0; i < 3; i++)
                normal[i] = v[i] / length;
        } else {
            normal[0] = f.n[0];
            normal[1] = f.n[1];
            normal[2] = f.n[2];
        }
        add_scaled(point, C, normal, -radius);
        return radius - length;
    }
    float cv[3];
    bike_sub3(cv, C, tri[0]);
    float depth = radius - bike_dot3(cv, f.n);
    if (depth > 2 * radius && !inside_from_above(tri, C))
        return 0;
    normal[0] = f.n[0];
    normal[1] = f.n[1];
    normal[2] = f.n[2];
    add_scaled(point, C, f.n, -radius);
    return depth;
}
