// Contact geometry against brute force, and the bike's ground height.

#include <gtest/gtest.h>
#include <math.h>

#include <random>
#include <vector>

#include "bike/bike_contacts.h"
#include "bike/bike_feet.h"
#include "bike/contact_geometry.h"
#include "bike/physics.h"
#include "terrain/ground.h"
#include "tests/bike/shape_fixture.h"

namespace {

const double PI = 3.14159265358979;

struct V3 {
    double x, y, z;
};
V3 sub(V3 a, V3 b) { return {a.x - b.x, a.y - b.y, a.z - b.z}; }
V3 add(V3 a, V3 b) { return {a.x + b.x, a.y + b.y, a.z + b.z}; }
V3 mul(V3 a, double s) { return {a.x * s, a.y * s, a.z * s}; }
double dot(V3 a, V3 b) { return a.x * b.x + a.y * b.y + a.z * b.z; }
V3 cross(V3 a, V3 b) { return {a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x}; }
V3 unit(V3 a) { return mul(a, 1 / sqrt(dot(a, a))); }
V3 of(const float *f) { return {f[0], f[1], f[2]}; }
void put(float *f, V3 v) { f[0] = (float)v.x, f[1] = (float)v.y, f[2] = (float)v.z; }

// Two unit vectors across the axis a.
void across(V3 a, V3 *u, V3 *v)
{
    V3 t = fabs(a.x) < 0.9 ? V3{1, 0, 0} : V3{0, 1, 0};
    *u = unit(cross(a, t));
    *v = cross(unit(a), *u);
}

// Point of the ring (angle s) and tube (angle t) of a torus.
V3 torus_point(V3 c, V3 a, double R, double r, double s, double t)
{
    V3 u, v;
    across(a, &u, &v);
    V3 radial = add(mul(u, cos(s)), mul(v, sin(s)));
    V3 centre = add(c, mul(radial, R));
    return add(centre, add(mul(radial, r * cos(t)), mul(unit(a), r * sin(t))));
}

void triangle(float tri[3][3], V3 a, V3 b, V3 c)
{
    put(tri[0], a);
    put(tri[1], b);
    put(tri[2], c);
}


}  // namespace

// A tilted wheel over (or cutting into) a large sloped face: the depth is the
// deepest point of the sampled tyre surface below the plane.
TEST(ContactGeometry, TorusAgainstFaceMatchesDenseSampling)
{
    std::mt19937 rng(7);
    std::uniform_real_distribution<double> u(-1, 1);
    const double R = 0.8333333, r = 0.3333333;
    int checked = 0;
    for (int trial = 0; trial < 40; trial++) {
        V3 n = unit({0.3 * u(rng), 1, 0.3 * u(rng)});
        V3 p0 = {0, 0, 0};
        V3 e1 = unit(cross(n, {0, 0, 1})), e2 = cross(n, e1);
        // counter-clockwise seen from above the face, so the normal is n
        V3 a = add(p0, mul(add(e1, e2), -100)), b = add(p0, mul(e2, 100)),
           c = add(p0, mul(e1, 100));
        if (dot(cross(sub(b, a), sub(c, a)), n) < 0)
            std::swap(b, c);
        float tri[3][3];
        triangle(tri, a, b, c);
        V3 axle = unit({1, 0.4 * u(rng), 0.4 * u(rng)});
        double height = R + r * 0.3 * u(rng) - 0.4 * (trial % 3 == 0);
        V3 centre = add(mul(n, height), {u(rng), 0, u(rng)});
        float cf[3], af[3], point[3], normal[3];
        put(cf, centre);
        put(af, axle);
        float depth = collide_torus_triangle(point, normal, cf, af, (float)R, (float)r, tri);
        double deepest = -1e9;
        for (int i = 0; i < 720; i++)
            for (int k = 0; k < 90; k++) {
                V3 x = torus_point(centre, axle, R, r, 2 * PI * i / 720, 2 * PI * k / 90);
                deepest = std::max(deepest, -dot(sub(x, p0), n));
            }
        if (deepest < -0.2)
            continue;   // far above: the face case's depth is then only a distance
        checked++;
        EXPECT_NEAR(depth, deepest, 1e-3) << trial;
        V3 nn = unit(of(normal));
        EXPECT_NEAR(dot(nn, n), 1, 1e-4) << trial;
    }
    EXPECT_GT(checked, 20);
}

// The boundary distance (the edges' quartic and the vertices' disc) against
// a dense sampling of edge, ring and disc. Newton's four steps may stop short
// of the nearest point, so it may report a little more, never less.
TEST(ContactGeometry, EdgeDistanceMatchesSampledMinimum)
{
    std::mt19937 rng(11);
    std::uniform_real_distribution<double> u(-1, 1);
    const double R = 0.75, r = 0.3333333;
    int close = 0, trials = 60;
    for (int trial = 0; trial < trials; trial++) {
        V3 axle = unit({1, 0.5 * u(rng), 0.5 * u(rng)});
        V3 v[3];
        for (V3 &p : v)
            p = {u(rng) * 2, -0.9 + 0.6 * u(rng), u(rng) * 2};
        float tri[3][3];
        triangle(tri, v[0], v[1], v[2]);
        V3 N = cross(sub(v[1], v[0]), sub(v[2], v[0]));
        float cf[3] = {0, 0, 0}, af[3], Nf[3], point[3], normal[3];
        put(af, axle);
        put(Nf, N);
        float d = collide_torus_triangle_edges(point, normal, cf, af, (float)R, (float)r, tri, Nf);
        V3 uu, vv;
        across(axle, &uu, &vv);
        std::vector<V3> ring;
        for (int i = 0; i < 720; i++)
            ring.push_back(add(mul(uu, R * cos(2 * PI * i / 720)), mul(vv, R * sin(2 * PI * i / 720))));
        double best = 1e9;
        for (int k = 0; k < 3; k++) {
            V3 a = v[k], e = sub(v[(k + 1) % 3], v[k]);
            for (int s = 0; s <= 400; s++) {
                V3 x = add(a, mul(e, s / 400.0));
                for (const V3 &q : ring)
                    best = std::min(best, sqrt(dot(sub(x, q), sub(x, q))));
            }
            for (int s = 0; s <= 90; s++)   // the vertex against the wheel's disc
                for (const V3 &q : ring) {
                    V3 x = mul(q, s / 90.0);
                    best = std::min(best, sqrt(dot(sub(a, x), sub(a, x))));
                }
        }
        EXPECT_GT(d, best - 1e-3) << trial;
        close += fabs(d - best) < 1e-3;
    }
    EXPECT_GE(close, trials * 9 / 10);
}

// At the nearest point of an edge to the ring (found by sampling and a
// ternary refinement of the exact distance) the quartic vanishes.
TEST(ContactGeometry, EdgeQuarticVanishesAtTheNearestPoint)
{
    std::mt19937 rng(5);
    std::uniform_real_distribution<double> u(-1, 1);
    const double R = 0.8333333;
    int checked = 0;
    for (int trial = 0; trial < 200 && checked < 40; trial++) {
        V3 axle = unit({1, 0.5 * u(rng), 0.5 * u(rng)});
        V3 V = {3 * u(rng), 3 * u(rng), 3 * u(rng)}, e = {4 * u(rng), 4 * u(rng), 4 * u(rng)};
        auto ring_distance = [&](double t) {
            V3 x = add(V, mul(e, t));
            double z = dot(x, axle), rho = sqrt(std::max(dot(x, x) - z * z, 0.0));
            return sqrt(z * z + (rho - R) * (rho - R));
        };
        double best_t = 0, best = 1e9;
        for (int s = 0; s <= 1000; s++)
            if (ring_distance(s / 1000.0) < best) {
                best = ring_distance(s / 1000.0);
                best_t = s / 1000.0;
            }
        if (best_t < 0.02 || best_t > 0.98 || best < 0.05)
            continue;   // an end point, or touching: no stationary point to check
        double lo = best_t - 0.001, hi = best_t + 0.001;
        for (int i = 0; i < 100; i++) {
            double m1 = lo + (hi - lo) / 3, m2 = hi - (hi - lo) / 3;
            if (ring_distance(m1) < ring_distance(m2))
                hi = m2;
            else
                lo = m1;
        }
        checked++;
        float ef[3], qf[3], af[3], c[5];
        put(ef, e);
        put(qf, mul(V, -1));
        put(af, axle);
        collide_edge_quartic(c, ef, qf, af, (float)R);
        auto P = [&c](double t) { return (((c[4] * t + c[3]) * t + c[2]) * t + c[1]) * t + c[0]; };
        double scale = 0;
        for (int s = 0; s <= 100; s++)
            scale = std::max(scale, fabs(P(s / 100.0)));
        EXPECT_LT(fabs(P((lo + hi) / 2)), 1e-3 * scale) << trial;
    }
    EXPECT_GE(checked, 20);
}

// Edges passed over for being surely farther from the ring than another
// feature leave the boundary distance, point and normal exactly as with
// every edge worked out: random triangles near and far, tilted wheels, and
// triangles mirrored about the wheel's plane (two edges at the same
// distance, where the first must still win).
TEST(ContactGeometry, EdgesPassedOverLeaveTheNearestFeature)
{
    std::mt19937 rng(17);
    std::uniform_real_distribution<double> u(-1, 1);
    const float R = 0.8333333f, r = 0.3333333f;
    int near = 0;
    for (int trial = 0; trial < 20000; trial++) {
        V3 axle = unit({1, 0.6 * u(rng), 0.6 * u(rng)});
        double spread = trial % 3 == 0 ? 0.8 : trial % 3 == 1 ? 2.5 : 6;
        V3 v[3];
        for (V3 &p : v)
            p = {spread * u(rng), -0.9 + 0.8 * u(rng), spread * u(rng)};
        if (trial % 5 == 0) {
            // v1 and v2 mirror each other about the wheel's plane through v0's foot
            v[0] = sub(v[0], mul(axle, dot(v[0], axle)));
            v[2] = sub(v[1], mul(axle, 2 * dot(v[1], axle)));
        }
        V3 centre = trial % 2 ? V3{0, 0, 0} : V3{1000.5, 20.25, -700.75};
        float tri[3][3], cf[3], af[3], Nf[3];
        triangle(tri, add(v[0], centre), add(v[1], centre), add(v[2], centre));
        put(cf, centre);
        put(af, mul(axle, trial % 7 == 0 ? 3 : 1));   // the axle need not be unit length
        float e1[3], e2[3];
        for (int i = 0; i < 3; i++) {
            e1[i] = tri[1][i] - tri[0][i];
            e2[i] = tri[2][i] - tri[0][i];
        }
        Nf[0] = e1[1] * e2[2] - e1[2] * e2[1];
        Nf[1] = e1[2] * e2[0] - e1[0] * e2[2];
        Nf[2] = e1[0] * e2[1] - e1[1] * e2[0];
        float out[2][7];
        for (int every : {1, 0}) {
            torus_edges_every_edge = every;
            out[every][6] = collide_torus_triangle_edges(out[every], out[every] + 3, cf, af, R, r,
                                                         tri, Nf);
        }
        torus_edges_every_edge = 0;
        for (int k = 0; k < 7; k++)
            ASSERT_EQ(out[0][k], out[1][k]) << "trial " << trial << " value " << k;
        near += out[0][6] < 0.5f;
    }
    EXPECT_GT(near, 100);   // many triangles within reach of the tyre
}

TEST(ContactGeometry, EdgeCasesOfTheWheelTest)
{
    const float R = 0.8333333f, r = 0.3333333f;
    float tri[3][3];
    triangle(tri, {-10, 0, -10}, {-10, 0, 10}, {10, 0, 0});   // flat, normal up
    const float axle[3] = {1, 0, 0};
    float point[3], normal[3];
    struct Case {
        float height;
        float depth;
    } cases[] = {
        {R + r, 0},            // resting exactly: no contact
        {R + r - 0.01f, 0.01f},
        {R - 0.2f, 0.2f + r},  // the ring cuts the face
    };
    for (const Case &c : cases) {
        const float centre[3] = {0, c.height, 0};
        EXPECT_NEAR(collide_torus_triangle(point, normal, centre, axle, R, r, tri), c.depth, 1e-5)
            << c.height;
        EXPECT_NEAR(normal[1], 1, 1e-6);
    }
    // buried under the face, seen from above inside it
    const float buried[3] = {0, -3, 0};
    EXPECT_FLOAT_EQ(collide_torus_triangle(point, normal, buried, axle, R, r, tri), 2 * R);
    EXPECT_FLOAT_EQ(normal[1], 1);
    // an edge through the wheel's disc beside the triangle
    float side[3][3];
    triangle(side, {1, 0, 0.2f}, {-1, 0, 0.2f}, {0, 0, 5});
    const float beside[3] = {0, 0.3f, 0};
    float d = collide_torus_triangle(point, normal, beside, axle, R, r, side);
    EXPECT_NEAR(d, r - 9.536743e-07f, 1e-6);
    for (float x : normal)
        EXPECT_TRUE(std::isfinite(x));
}

// Wheels lying flat, edges through the wheel centre and coincident points
// still give finite results.
TEST(ContactGeometry, DegenerateInputsStayFinite)
{
    const float R = 0.75f, r = 0.3333333f;
    float tri[3][3];
    triangle(tri, {-10, 0, -10}, {-10, 0, 10}, {10, 0, 0});
    float point[3], normal[3];
    const float up[3] = {0, 1, 0}, x_axis[3] = {1, 0, 0};
    const float centres[][3] = {{0, 0.2f, 0}, {0, -0.2f, 0}, {0, 1.5f, 0}, {-10, 0, -10}};
    for (const auto &c : centres) {
        float d = collide_torus_triangle(point, normal, c, up, R, r, tri);
        EXPECT_TRUE(std::isfinite(d));
        for (int i = 0; i < 3; i++)
            EXPECT_TRUE(std::isfinite(point[i]) && std::isfinite(normal[i]));
    }
    // an edge passing exactly through the centre of an upright wheel
    float through[3][3];
    triangle(through, {0, 0, -5}, {0, 0, 5}, {8, 0, 0});
    const float centre[3] = {0, 0, 0};
    float d = collide_torus_triangle(point, normal, centre, x_axis, R, r, through);
    EXPECT_TRUE(std::isfinite(d));
    for (float n : normal)
        EXPECT_TRUE(std::isfinite(n));
    // a point on the axis still gets a point of the circle
    float on_circle[3];
    collide_circle_nearest_point(on_circle, centre, x_axis, R, centre);
    EXPECT_NEAR(sqrtf(on_circle[0] * on_circle[0] + on_circle[1] * on_circle[1] +
                      on_circle[2] * on_circle[2]), R, 1e-6);
    EXPECT_NEAR(on_circle[0], 0, 1e-7);
    // a line parallel to a plane
    const float p[3] = {1, 2, 3}, dir[3] = {1, 0, 0}, q[3] = {0, 0, 0};
    float out[3];
    EXPECT_EQ(collide_line_plane(out, p, dir, q, up), 0);
    EXPECT_FLOAT_EQ(out[1], 2);
    // a sphere on a vertex, and one centred exactly on it
    const float above_vertex[3] = {10.3f, 0.4f, 0};
    EXPECT_NEAR(collide_sphere_triangle(point, normal, above_vertex, 1, tri), 0.5f, 1e-5);
    EXPECT_TRUE(std::isfinite(collide_sphere_triangle(point, normal, tri[2], 1, tri)));
    for (float n : normal)
        EXPECT_TRUE(std::isfinite(n));
}

TEST(BikeGroundHeight, MatchesTheTerrainsOwnOnRandomPoints)
{
    std::vector<float> heights(33 * 33);
    Terrain t = grid_33(&heights);
    std::mt19937 rng(3);
    std::uniform_real_distribution<float> h(-4, 9), x(-40, 140);
    for (float &v : heights)
        v = h(rng);
    int outside = 0;
    for (int i = 0; i < 10000; i++) {
        float px = x(rng), pz = x(rng);
        outside += px < 0 || pz < 0 || px > 96 || pz > 96;
        ASSERT_NEAR(bike_ground_height(&t, px, pz), ground_height(&t, px, pz), 1e-4)
            << px << "," << pz;
    }
    EXPECT_GT(outside, 1000);
}

// The sphere probe against the walk as written out: every triangle of the
// cells under the sphere, T1 then T2, rows outer, a result replacing the best
// only when strictly deeper. Spheres at random over rough ground and resting
// on the sharp ridges, where the two triangles of an edge give nearly the
// same depth and the first must win unless the second is deeper.
TEST(SphereTerrain, TheProbeIsTheWalkOverEveryTriangle)
{
    std::vector<float> heights(33 * 33);
    Terrain t = grid_33(&heights);
    std::mt19937 rng(13);
    std::uniform_real_distribution<float> h(-1.5f, 1.5f), unit_value(0, 1);
    for (int k = 0; k < 33; k++)
        for (int i = 0; i < 33; i++)
            heights[k * 33 + i] = k >= 16 ? (k % 2 ? 1.4f : -0.2f) : h(rng);
    auto height = [&](int col, int row) {
        return heights[std::min(std::max(col, 0), 32) + 33 * std::min(std::max(row, 0), 32)];
    };
    int touching = 0;
    for (int n = 0; n < 20000; n++) {
        float radius = 0.1f + 0.9f * unit_value(rng);
        float C[3] = {3 + 90 * unit_value(rng), 0, 3 + 90 * unit_value(rng)};
        if (n % 2)
            C[2] = 3 * (16 + (int)(16 * unit_value(rng))) + 0.2f * (unit_value(rng) - 0.5f);
        C[1] = bike_ground_height(&t, C[0], C[2]) + radius * (1.6f * unit_value(rng) - 0.3f);
        float want[7] = {0, 0, 0, 0, 0, 0, 0}, best = 0;
        int i0 = (int)floorf((C[0] - radius) / 3), i1 = (int)ceilf((C[0] + radius) / 3);
        int j0 = (int)floorf((C[2] - radius) / 3), j1 = (int)ceilf((C[2] + radius) / 3);
        for (int j = j0; j < j1; j++)
            for (int i = i0; i < i1; i++) {
                int p = ((i ^ j) & 1) == 0;
                const int corners[2][3][2] = {{{i, j}, {i, j + 1}, {i + 1, j + p}},
                                              {{i + 1, j + 1}, {i + 1, j}, {i, j + 1 - p}}};
                for (const auto &one : corners) {
                    float tri[3][3];
                    for (int v = 0; v < 3; v++) {
                        tri[v][0] = one[v][0] * 3.0f;
                        tri[v][1] = height(one[v][0], one[v][1]);
                        tri[v][2] = one[v][1] * 3.0f;
                    }
                    float point[3], normal[3];
                    float d = collide_sphere_triangle(point, normal, C, radius, tri);
                    if (d > best) {
                        best = d;
                        float length = sqrtf(normal[0] * normal[0] + normal[1] * normal[1] +
                                             normal[2] * normal[2]);
                        for (int k = 0; k < 3; k++) {
                            want[k] = point[k];
                            want[3 + k] = normal[k] / length;
                        }
                        want[6] = d;
                    }
                }
            }
        float got[7];
        int hit = collide_sphere_terrain_probe(&t, C, radius, got, got + 3, got + 6);
        ASSERT_EQ(hit, best > 0) << "sphere " << n;
        touching += hit;
        if (hit) {
            // the same triangle's point and depth; the normal made unit length
            for (int k = 0; k < 7; k++)
                ASSERT_NEAR(got[k], want[k], k >= 3 && k < 6 ? 1e-6f : 0)
                    << "sphere " << n << " value " << k;
        }
    }
    EXPECT_GT(touching, 2000);
}

// The wheel test that tries the wheel's last deepest triangle first gives
// exactly the plain walk's contact: wheels rolling in short hops (the
// remembered triangle mostly still in reach) and jumping anywhere (often not),
// over rough ground, sharp ridges, peaks and pits (where the deepest contact
// is often on an edge) and a flat plateau where neighbouring triangles tie.
TEST(WheelTerrain, RememberedTriangleFirstGivesThePlainWalksContact)
{
    std::vector<float> heights(33 * 33);
    Terrain t = grid_33(&heights);
    std::mt19937 rng(11);
    std::uniform_real_distribution<float> h(-1.5f, 1.5f), unit_value(0, 1);
    for (int k = 0; k < 33; k++)
        for (int i = 0; i < 33; i++)
            if (i >= 8 && i < 20 && k >= 8 && k < 20)
                heights[k * 33 + i] = 0.5f;                 // plateau
            else if (k >= 20)
                heights[k * 33 + i] = k % 2 ? 1.4f : -0.2f;  // sharp ridges along x
            else if (i >= 20)
                heights[k * 33 + i] = (i + k) % 2 ? 1.2f : 0;  // peaks and pits
            else
                heights[k * 33 + i] = h(rng);
    const int spikes[][2] = {{10, 10}, {13, 16}, {17, 12}};   // tall, on the plateau
    for (const auto &v : spikes)
        heights[v[1] * 33 + v[0]] = 2.9f;

    dBodyID body = dBodyCreate(physics_world);
    WheelContact wc{};
    wc.body = body;
    wc.axle[0] = 1;
    wc.ring_radius = 0.9f;
    wc.tube_radius = 0.35f;
    int touching = 0;
    double x = 20, z = 20;
    for (int i = 0; i < 20000; i++) {
        if (i % 64 == 0) {
            x = 3 + 90 * unit_value(rng);
            z = 3 + 90 * unit_value(rng);
        } else {
            x += 0.6 * (unit_value(rng) - 0.3);
            z += 0.6 * (unit_value(rng) - 0.3);
        }
        double y = bike_ground_height(&t, (float)x, (float)z) + 2.4 * unit_value(rng) - 0.1;
        dMatrix3 rotation;
        dRFromEulerAngles(rotation, 6.3 * unit_value(rng), 0.9 * (unit_value(rng) - 0.5),
                          0.9 * (unit_value(rng) - 0.5));
        if (i % 4 == 1) {
            // an axle along x or z, upright or leaning, and a grid line just
            // inside or outside the tyre's reach seen from above (with the
            // cell range's slack), both across the wheel (its tube and lean)
            // and along it (ring and tube)
            dQuaternion yaw, lean, both;
            dQFromAxisAndAngle(yaw, 0, 1, 0, (i / 4 % 4) * PI / 2);
            dQFromAxisAndAngle(lean, 0, 0, 1, (i / 16 % 3 - 1) * 0.3);
            dQMultiply0(both, yaw, lean);
            dRfromQ(rotation, both);
            const double offsets[] = {-2e-4, -2e-5, 0, 2e-5, 2e-4};
            double ay = rotation[4], along_x = fabs(rotation[0]) > 0.5 ? 1 : 0;
            double across = wc.ring_radius * fabs(ay) + wc.tube_radius + 1.0 / 1024;
            double ahead = wc.ring_radius + wc.tube_radius + 1.0 / 1024;
            double side = i / 48 % 2 ? 1 : -1;
            double gx = 3 * lround(x / 3) + side * (across + offsets[i / 96 % 5]);
            double gz = 3 * lround(z / 3) - side * (ahead + offsets[i / 480 % 5]);
            x = along_x ? gx : gz;
            z = along_x ? gz : gx;
            y = bike_ground_height(&t, (float)x, (float)z) +
                wc.ring_radius * sqrt(1 - ay * ay) + wc.tube_radius - 0.1 * unit_value(rng);
        }
        if (i % 8 == 6) {
            // a spike's tip at the tyre's front or side (the tube's farthest
            // point from the centre seen from above), touching it or a hair
            // beyond it, or just inside or outside the cell range's slack
            dQuaternion yaw, lean, both;
            dQFromAxisAndAngle(yaw, 0, 1, 0, 6.3 * unit_value(rng));
            dQFromAxisAndAngle(lean, 0, 0, 1, (i / 8 % 3 - 1) * 0.3);
            dQMultiply0(both, yaw, lean);
            dRfromQ(rotation, both);
            const double margin = 1.0 / 1024, offsets[] = {-0.01, -1e-3, margin - 1e-4, margin + 1e-4};
            double delta = offsets[i / 24 % 4], sign = i / 96 % 2 ? 1 : -1;
            V3 a = {rotation[0], rotation[4], rotation[8]};
            V3 f = unit({-a.z, 0, a.x}), g = unit({a.x, 0, a.z});
            const int *v = spikes[i / 192 % 3];
            V3 tip = {3.0 * v[0], 2.9, 3.0 * v[1]}, centre;
            if (i / 16 % 2)
                centre = sub(tip, mul(f, sign * (wc.ring_radius + wc.tube_radius + delta)));
            else {
                // the ring's farthest point across; an upright ring reaches
                // no further across at any point, so take its front
                V3 across = sub(g, mul(a, dot(g, a)));
                V3 g_in = dot(across, across) > 1e-12 ? unit(across) : f;
                centre = sub(tip, mul(add(mul(g_in, wc.ring_radius), mul(g, wc.tube_radius + delta)),
                                      sign));
            }
            x = centre.x, y = centre.y, z = centre.z;
        }
        dBodySetRotation(body, rotation);
        if (i % 4 == 3) {
            // the tyre's lowest point (the ring's lowest by the axle's tilt,
            // less the tube) level with the nearest vertex, a hair above or
            // below: the triangles there are just in or just out of reach
            const double offsets[] = {-3e-3, -1.0 / 512 - 1e-5, -1.0 / 512 + 1e-5, 0, 1e-5};
            int col = std::min(std::max((int)lround(x / 3), 0), 32);
            int row = std::min(std::max((int)lround(z / 3), 0), 32);
            double ay = rotation[4];   // the axle's world y: row 1 of the first column
            y = heights[col + 33 * row] + wc.ring_radius * sqrt(1 - ay * ay) + wc.tube_radius +
                offsets[i / 4 % 5];
        }
        dBodySetPosition(body, x, y, z);

        float plain[7], fast[7];
        wheel_test_plain_walk = 1;
        int plain_hit = collide_wheel_terrain_probe(&t, &wc, plain, plain + 3, plain + 6);
        wheel_test_plain_walk = 0;
        int fast_hit = collide_wheel_terrain_probe(&t, &wc, fast, fast + 3, fast + 6);
        ASSERT_EQ(fast_hit, plain_hit) << "state " << i;
        touching += plain_hit;
        if (plain_hit) {
            for (int c = 0; c < 7; c++)
                ASSERT_EQ(fast[c], plain[c]) << "state " << i << " value " << c;
            // the same state again starts from the triangle just found, and
            // with nothing remembered the bound alone rules triangles out
            for (int remembered : {1, 0}) {
                wc.has_last_deepest = remembered;
                fast_hit = collide_wheel_terrain_probe(&t, &wc, fast, fast + 3, fast + 6);
                ASSERT_EQ(fast_hit, 1);
                for (int c = 0; c < 7; c++)
                    ASSERT_EQ(fast[c], plain[c])
                        << "again in state " << i << " value " << c << " remembered " << remembered;
            }
        }
    }
    wheel_test_plain_walk = 0;
    dBodyDestroy(body);
    // both touching and clear wheels were seen
    EXPECT_GT(touching, 2000);
    EXPECT_LT(touching, 18000);
}
