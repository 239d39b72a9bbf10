// The small rules of the crash and feet, the tyre contacts and roost, the
// shape contacts and the contact geometry, each pinned by a table of cases
// worked out by hand.

#include <gtest/gtest.h>
#include <math.h>
#include <string.h>

#include <vector>

#include "bike/bike_contacts.h"
#include "bike/bike_crash.h"
#include "bike/bike_feet.h"
#include "bike/bike_physics.h"
#include "bike/bike_state.h"
#include "bike/contact_geometry.h"
#include "bike/physics.h"
#include "bike/race_values.h"
#include "resources/digest.h"
#include "resources/shape.h"
#include "resources/switches.h"
#include "terrain/clods.h"
#include "terrain/object_grid.h"
#include "terrain/track.h"
#include "terrain/track_objects.h"
#include "tests/bike/rules_fixture.h"
#include "tests/bike/shape_fixture.h"
#include "tests/support/test_files.h"

namespace {

const float PI = 3.14159265f;

void frame_point(const Bike *b, const float local[3], float out[3])
{
    dVector3 p;
    dBodyGetRelPointPos(b->frame_body, local[0], local[1], local[2], p);
    for (int i = 0; i < 3; i++)
        out[i] = (float)p[i];
}

void rider_point(const Bike *b, const float local[3], float out[3])
{
    dVector3 p;
    dBodyGetRelPointPos(b->rider_body, local[0], local[1], local[2], p);
    for (int i = 0; i < 3; i++)
        out[i] = (float)p[i];
}

// ---- crash and remount -----------------------------------------------------

// The rider 3 ft from the seat, upright: each of the three seat ropes is
// 3 ft long against a slack of 5 ft shrinking to 0 between timer 512 and 128.
TEST(CrashRule, RemountRopesShortenTheirSlackOverThreeSeconds)
{
    struct Case {
        int timer;
        float depth;   // 0: no rope
    } cases[] = {{512, 0}, {320, 3 - 2.5f}, {200, 3 - 0.9375f}, {128, 3}, {60, 3}};
    for (const Case &c : cases) {
        Rig r;
        Bike *b = r.b;
        dJointAttach(b->rider_joint, nullptr, nullptr);
        float S[3];
        seat_world(b, S);
        dBodySetPosition(b->rider_body, S[0], S[1] + 3, S[2]);
        b->crash_timer = c.timer;
        seen.clear();
        bike_remount_step(b);
        int ropes = 0;
        for (const Seen &s : seen) {
            if (s.b1 != b->frame_body || s.b2 != b->rider_body)
                continue;
            ropes++;
            EXPECT_NEAR(s.depth, c.depth, 1e-4) << c.timer;
            EXPECT_NEAR(s.normal[1], 3, 1e-4) << c.timer;   // the whole offset
            EXPECT_NEAR(s.k(), 5000, 1);
            EXPECT_NEAR(s.c(), 500, 0.1);
        }
        EXPECT_EQ(ropes, c.depth > 0 ? 3 : 0) << c.timer;
    }
}

// From timer 319 the foot on the leaning side swings towards a point 3 ft
// above and 1 ft behind its peg at 4 ft/s, slower within 1/32 ft.
TEST(CrashRule, TheRemountFootSwingsToItsPegFrom319)
{
    struct Case {
        int timer;
        float lean;
        int foot;
        float offset[3], velocity[3];   // of the foot from its target; expected
    } cases[] = {
        {319, 0.01f, 1, {0, 0, 2}, {0, 0, -4}},
        {319, -0.2f, 0, {0, -3, 0}, {0, 4, 0}},
        {319, 0.2f, 1, {0.01f, 0, 0}, {-4 * 0.32f, 0, 0}},
        {320, 0.01f, 1, {0, 0, 2}, {9, 9, 9}},   // not yet
    };
    for (const Case &c : cases) {
        Rig r;
        Bike *b = r.b;
        if (c.lean != 0)
            bike_rotate(b, 0, 0, 1, c.lean);
        dJointAttach(b->rider_joint, nullptr, nullptr);
        b->crash_timer = c.timer;
        const float *peg = b->info.peg_points[c.foot];
        const float local[3] = {peg[0], peg[1] + 3, peg[2] + 1};
        float target[3];
        frame_point(b, local, target);
        for (CrashFoot &f : b->crash_feet)
            for (int i = 0; i < 3; i++) {
                f.position[i] = target[i] + c.offset[i];
                f.velocity[i] = 9;
            }
        bike_remount_step(b);
        for (int i = 0; i < 3; i++) {
            EXPECT_NEAR(b->crash_feet[c.foot].velocity[i], c.velocity[i], 1e-3)
                << c.timer << " " << c.lean << " " << i;
            EXPECT_EQ(b->crash_feet[1 - c.foot].velocity[i], 9);
        }
    }
}

// ---- feet ------------------------------------------------------------------

// While crashed the drawn feet are the free feet down to timer 64 and
// blend back to the tucked pegs over the next half second.
TEST(FeetRule, CrashedFeetBlendBackToTheTuckedPegs)
{
    struct Case {
        int timer;
        float out, up, back, c;
    } cases[] = {
        {200, 0.5f, 1.75f, 1, 1},
        {96, 0.25f, 1.75f, 1, 0.5f},                // t = 3/4, c = 64/128
        {80, 0.125f, 1.75f, 0.8333333f, 0.25f},     // t = 5/8
        {40, 0, 1.09375f, 0.4166667f, 1 / 128.0f},  // t = 5/16
    };
    for (const Case &c : cases) {
        Rig r;
        Bike *b = r.b;
        b->crash_timer = c.timer;
        b->dab = 0;
        const float crash[2][3] = {{250, 1, 250}, {262, 2, 251}};
        for (int k = 0; k < 2; k++)
            memcpy(b->crash_feet[k].position, crash[k], sizeof crash[k]);
        float fa[3], fb[3], wa = -1, wb = -1;
        bikedraw_foot_points(b, fa, &wa, fb, &wb);
        const float *pa = b->info.peg_points[0], *pb = b->info.peg_points[1];
        const float la[3] = {pa[0] - c.out, pa[1] + c.up, pa[2] + c.back};
        const float lb[3] = {pb[0] + c.out, pb[1] + c.up, pb[2] + c.back};
        float ra[3], rb[3];
        frame_point(b, la, ra);
        frame_point(b, lb, rb);
        for (int i = 0; i < 3; i++) {
            EXPECT_NEAR(fa[i], ra[i] + (crash[0][i] - ra[i]) * c.c, 1e-3) << c.timer << " " << i;
            EXPECT_NEAR(fb[i], rb[i] + (crash[1][i] - rb[i]) * c.c, 1e-3) << c.timer << " " << i;
        }
        EXPECT_EQ(wa, 1);
        EXPECT_EQ(wb, 1);
    }
}

// With the foot partly down, a planted foot moves the dab share of the way
// from its peg to the ground; only the leaning side's foot is planted.
TEST(FeetRule, APartlyDownFootMovesTheDabShareTowardsTheGround)
{
    struct Case {
        float lean, dab, wa, wb;
    } cases[] = {
        {0, 0.5f, 0.5f, 0.5f},
        {-0.05f, 0.5f, 0.5f, 0.5f},
        {0.05f, 0.25f, 0.25f, 0.25f},
        {0.3f, 0.5f, 0.5f, 0},
        {-0.3f, 0.75f, 0, 0.75f},
    };
    for (const Case &c : cases) {
        Rig r;
        Bike *b = r.b;
        if (c.lean != 0)
            bike_rotate(b, 0, 0, 1, c.lean);
        b->dab = c.dab;
        float fa[3], fb[3], wa = -1, wb = -1;
        bikedraw_foot_points(b, fa, &wa, fb, &wb);
        EXPECT_NEAR(wa, c.wa, 1e-6) << c.lean << " " << c.dab;
        EXPECT_NEAR(wb, c.wb, 1e-6) << c.lean << " " << c.dab;
        // the height goes the same share of the way down to 0.125 ft
        float pa[3], pb[3];
        frame_point(b, b->info.peg_points[0], pa);
        frame_point(b, b->info.peg_points[1], pb);
        EXPECT_NEAR(fa[1], pa[1] + (0.125f - pa[1]) * c.wa, 1e-4) << c.lean;
        EXPECT_NEAR(fb[1], pb[1] + (0.125f - pb[1]) * c.wb, 1e-4) << c.lean;
    }
}

// A free foot falls, is damped by 1/16 a step and held within leg's length
// (thigh + shin) of its hip.
TEST(FeetRule, FreeFeetAreDampedAndTetheredToTheHips)
{
    Rig r;
    Bike *b = r.b;
    bike_translate(b, 0, 20, 0);   // far above the ground
    dJointAttach(b->rider_joint, nullptr, nullptr);
    b->crash_timer = 300;
    float ha[3], hb[3];
    rider_point(b, b->info.hip_points[0], ha);
    rider_point(b, b->info.hip_points[1], hb);
    float leg = b->info.thigh_length + b->info.shin_length;
    ASSERT_GT(leg, 2.5f);
    // foot A 2 ft straight below its hip, moving; foot B 5 ft below, at rest
    CrashFoot &A = b->crash_feet[0], &B = b->crash_feet[1];
    A = {{ha[0], ha[1] - 2, ha[2]}, {1, 0, 0.5f}};
    B = {{hb[0], hb[1] - 5, hb[2]}, {0, 0, 0}};
    bike_feet_step(b);
    const float va[3] = {0.9375f, -0.25f * 0.9375f, 0.5f * 0.9375f};
    const float pa[3] = {ha[0] + 1.0f / 128, ha[1] - 2, ha[2] + 0.5f / 128};
    for (int i = 0; i < 3; i++) {
        EXPECT_NEAR(A.velocity[i], va[i], 1e-5) << i;
        EXPECT_NEAR(A.position[i], pa[i], 1e-5) << i;
        EXPECT_NEAR(B.velocity[i], 0, 1e-5) << i;
    }
    EXPECT_NEAR(B.position[1], hb[1] - leg, 1e-4);
    EXPECT_NEAR(B.position[0], hb[0], 1e-4);
}

// ---- tyres and roost -------------------------------------------------------

// The rolling resistance: a lbf just touching, b at full tube depth, from
// the dirt curve (6, 18) up to 4 ft/s and (8, 24) at 60 ft/s; fading below
// 1 ft/s.
TEST(TyreRule, RollingResistanceGrowsWithTheTyresDepth)
{
    struct Case {
        float share;   // depth / tube radius
        float v[3], force[3];
    } cases[] = {
        {0.5f, {0, 0, -2}, {0, 0, 12}},
        {1, {0, 0, -2}, {0, 0, 18}},
        {0.25f, {3, 0, 0}, {-9, 0, 0}},
        {0.5f, {0, 0, -0.5f}, {0, 0, 6}},
        {0.5f, {0, 0, -32}, {0, 0, 14}},   // halfway: (7, 21)
    };
    for (const Case &c : cases) {
        Rig r;
        Bike *b = r.b;
        WheelContact *wc = &b->front_contact;
        float depth = press_front_wheel(b, c.share, c.v);
        clear_forces(b);
        ASSERT_EQ(collide_wheel_terrain(terrain, wc, 1), 1);
        ASSERT_NEAR(wc->depth, depth, 1e-4);
        const dReal *f = dBodyGetForce(wc->body);
        for (int i = 0; i < 3; i++)
            EXPECT_NEAR(f[i], c.force[i], 2e-3) << c.share << " " << c.v[2] << " " << i;
    }
}

// The front tyre 0.05 ft into the dirt, rolling towards -z at 10 ft/s, with
// only a splash type on the tile.
struct SplashRig : Rig {
    explicit SplashRig(float count)
    {
        WheelContact *wc = &b->front_contact;
        dBodySetPosition(wc->body, 256, wc->ring_radius + wc->tube_radius - 0.05f, 256);
        dBodySetLinearVel(wc->body, 0, 0, -10);
        wc->depth = 0.05f;
        const float point[3] = {256, 0, 256}, up[3] = {0, 1, 0};
        memcpy(wc->point, point, sizeof point);
        memcpy(wc->normal, up, sizeof up);
        memset(wc->point_velocity, 0, sizeof wc->point_velocity);
        b->rear_contact.depth = 0;
        RoostParams *types = terrain->surfaces[0].roost_types;
        types[0].kind = 2;
        types[0].count = count;
        types[0].randomize = 0;
        types[0].vscale = 1;
        types[1].kind = 0;
        roost_reset();
        mt_seed(5489);
    }
    ~SplashRig() { roost_reset(); }
};

int live_clods(void)
{
    int n = 0;
    for (RoostClod *c = roost_live; c; c = c->next)
        n++;
    return n;
}

// Splash throws 45 degrees up to the -x side on an even tick XOR index and
// to the +x side otherwise, for a wheel rolling towards -z.
TEST(RoostRule, SplashAlternatesSidesWithTheTick)
{
    struct Case {
        int tick, count, left, right;
    } cases[] = {{0, 1, 1, 0}, {1, 1, 0, 1}, {6, 1, 1, 0}, {0, 2, 1, 1}, {3, 2, 1, 1}};
    for (const Case &c : cases) {
        SplashRig r((float)c.count);
        race_clock.tick = c.tick;
        bike_wheel_roost(&r.b->front_contact, 1, c.count, PI / 8);
        int left = 0, right = 0;
        for (RoostClod *k = roost_live; k; k = k->next) {
            EXPECT_NEAR(fabsf(k->velocity[0]), k->velocity[1], 1e-4);   // 45 degrees up
            (k->velocity[0] < 0 ? left : right)++;
        }
        EXPECT_EQ(left, c.left) << c.tick << " " << c.count;
        EXPECT_EQ(right, c.right) << c.tick << " " << c.count;
        race_clock.tick = 0;
    }
}

// A fractional count throws its whole part and one more that often; the
// per-bike budget is the density's hundreds plus one that often. Means over
// 2000 throws, within about five standard deviations.
TEST(RoostRule, FractionalCountsAndBudgetsRoundByChance)
{
    const int N = 2000;
    const float counts[][2] = {{1.25f, 1.25f}, {2.5f, 2.5f}, {3, 3}};
    for (const auto &c : counts) {
        SplashRig r(c[0]);
        int total = 0;
        for (int i = 0; i < N; i++) {
            roost_reset();
            bike_wheel_roost(&r.b->front_contact, 1, 10, PI / 8);
            total += live_clods();
        }
        EXPECT_NEAR(total / (float)N, c[1], 0.06f) << c[0];
    }
    const int saved = roost_density;
    const float budgets[][2] = {{150, 1.5f}, {250, 2.5f}, {50, 0.5f}, {100, 1}, {320, 3.2f}};
    for (const auto &d : budgets) {
        SplashRig r(5);
        roost_density = (int)d[0];
        int total = 0;
        for (int i = 0; i < N; i++) {
            roost_reset();
            bike_roost_step(r.b, 1);
            total += live_clods();
        }
        EXPECT_NEAR(total / (float)N, d[1], 0.06f) << d[0];
    }
    roost_density = saved;
}

// ---- shapes ----------------------------------------------------------------

ShapeSphere sphere(float x, float y, float z, float r, float mu = 0.5f, float k = 10000,
                   float c = 1000)
{
    ShapeSphere s;
    s.centre[0] = x, s.centre[1] = y, s.centre[2] = z;
    s.radius = r;
    s.friction = mu;
    s.spring = k;
    s.damping = c;
    return s;
}

const float IDENTITY[9] = {1, 0, 0, 0, 1, 0, 0, 0, 1};

// Two overlapping spheres: one joint at the middle of the overlap on the
// line of centres, pushing B away from A, with the smaller of each surface
// value.
TEST(ShapeRule, SpherePairsMeetInTheMiddleOfTheirOverlap)
{
    struct Case {
        ShapeSphere a, b;
        float point[3], normal[3], depth, mu, k, c;
    } cases[] = {
        {sphere(0, 0, 0, 1, 0.4f, 1000, 100), sphere(1.5f, 0, 0, 1, 0.6f, 3000, 50),
         {0.75f, 0, 0}, {1, 0, 0}, 0.5f, 0.4f, 1000, 50},
        {sphere(0, 0, 0, 0.5f, 0.9f, 5000, 500), sphere(0, 1.2f, 0, 1, 0.3f, 2000, 800),
         {0, 0.35f, 0}, {0, 1, 0}, 0.3f, 0.3f, 2000, 500},
        {sphere(1, 1, 1, 2, 0.5f, 100, 10), sphere(1, 1, -2, 1.5f, 0.5f, 100, 10),
         {1, 1, -0.75f}, {0, 0, -1}, 0.5f, 0.5f, 100, 10},
    };
    for (const Case &c : cases) {
        Rig r;
        Bike *b = r.b;
        SphereContact out;
        seen.clear();
        ASSERT_EQ(collide_sphere_sphere(&c.a, b->frame_body, &c.b, b->rider_body, 0, &out), 1);
        ASSERT_EQ(seen.size(), 1u);
        const Seen &s = seen[0];
        EXPECT_EQ(s.b1, b->rider_body);
        EXPECT_EQ(s.b2, b->frame_body);
        for (int i = 0; i < 3; i++) {
            EXPECT_NEAR(s.pos[i], c.point[i], 1e-5) << c.depth << " " << i;
            EXPECT_NEAR(out.point[i], c.point[i], 1e-5) << c.depth << " " << i;
            EXPECT_NEAR(s.normal[i], c.normal[i], 1e-5) << c.depth << " " << i;
        }
        EXPECT_NEAR(s.depth, c.depth, 1e-5);
        EXPECT_NEAR(out.depth, c.depth, 1e-5);
        EXPECT_NEAR(s.mu, c.mu, 1e-6);
        EXPECT_NEAR(s.k(), c.k, 1e-2 * c.k);
        EXPECT_NEAR(s.c(), c.c, 1e-2 * c.c);
    }
}

// A statue or another body touching the rider's shape throws him only when
// they meet faster than 20 ft/s.
TEST(ShapeRule, ARiderHitFasterThanTwentyFeetPerSecondThrowsHim)
{
    struct Case {
        float rider, other;   // speeds along -z
        bool moving_body, crash;
    } cases[] = {
        {19, 0, false, false}, {21, 0, false, true},
        {30, 15, true, false}, {0, -21, true, true}, {21, 0, true, true},
    };
    for (const Case &c : cases) {
        Scenario s;
        Bike *b = s.add_bike(256, 256);
        bike_contact_observer = nullptr;
        const dReal *p = dBodyGetPosition(b->rider_body);
        const float at[3] = {(float)p[0], (float)p[1] + 0.1f, (float)p[2] + 0.1f};
        TestShape post({sphere(0, 0, 0, 0.3f)});
        dBodySetLinearVel(b->rider_body, 0, 0, -c.rider);
        dBodyID other = nullptr;
        if (c.moving_body) {
            other = dBodyCreate(physics_world);
            dBodySetPosition(other, at[0], at[1], at[2]);
            dBodySetLinearVel(other, 0, 0, -c.other);
        }
        collide_bike_shape(b, &post.inst, other, at, IDENTITY, 0);
        EXPECT_EQ(b->crash_timer, c.crash ? 512 : 0) << c.rider << " " << c.other;
        dJointGroupEmpty(contact_group);
        if (other)
            dBodyDestroy(other);
    }
}

// A shape touching a wheel's ring: the deepest touch becomes the wheel's
// contact record only when the wheel has no ground contact this step.
TEST(ShapeRule, TheDeepestRingTouchIsTheWheelsRecordWhenAirborne)
{
    struct Case {
        float ground_depth;
        bool taken;
    } cases[] = {{0, true}, {0.05f, false}};
    for (const Case &c : cases) {
        Rig r;
        Bike *b = r.b;
        WheelContact *wc = &b->front_contact;
        const dReal *wp = dBodyGetPosition(wc->body);
        const float w[3] = {(float)wp[0], (float)wp[1], (float)wp[2]};
        dBodySetLinearVel(wc->body, 0, 0, -3);
        float out = wc->ring_radius + wc->tube_radius;
        // 0.2 ft deep behind the ring, then 0.1 ft deep above it
        TestShape rock({sphere(0, 0, out + 0.1f, 0.3f), sphere(0, out + 0.2f, 0, 0.3f)});
        wc->depth = c.ground_depth;
        const float before[3] = {1, 2, 3};
        memcpy(wc->normal, before, sizeof before);
        memcpy(wc->point, before, sizeof before);
        ASSERT_EQ(collide_shape_wheel(&rock.inst, nullptr, w, IDENTITY, wc, 0), 1);
        if (!c.taken) {
            EXPECT_EQ(wc->depth, c.ground_depth);
            EXPECT_EQ(wc->normal[0], 1);
            EXPECT_EQ(wc->point[2], 3);
            continue;
        }
        EXPECT_NEAR(wc->depth, 0.2f, 1e-4);
        const float normal[3] = {0, 0, 1};
        const float point[3] = {w[0], w[1], w[2] + out - 0.1f};
        for (int i = 0; i < 3; i++) {
            EXPECT_NEAR(wc->normal[i], normal[i], 1e-5) << i;
            EXPECT_NEAR(wc->point[i], point[i], 1e-4) << i;
        }
        EXPECT_NEAR(wc->point_velocity[2], -3, 1e-4);
    }
}

// Shape spheres in the ground push their body up with k 2500, c 250 and the
// sphere's own friction; a shape without a body only reports the touch.
TEST(ShapeRule, ShapesAgainstTheGroundUseTheirOwnStiffness)
{
    Rig r;
    Bike *b = r.b;
    TestShape part({sphere(0, 0.3f, 0, 0.5f, 0.7f, 9000, 900), sphere(3, 2, 0, 0.5f)});
    const float at[3] = {256, 0, 256};
    seen.clear();
    EXPECT_EQ(collide_shape_terrain(&part.inst, b->frame_body, at, IDENTITY, terrain), 1);
    ASSERT_EQ(seen.size(), 1u);
    EXPECT_NEAR(seen[0].k(), 2500, 1);
    EXPECT_NEAR(seen[0].c(), 250, 0.1);
    EXPECT_NEAR(seen[0].mu, 0.7f, 1e-6);
    EXPECT_NEAR(seen[0].depth, 0.2f, 1e-5);
    EXPECT_NEAR(seen[0].normal[1], 1, 1e-5);
    EXPECT_EQ(seen[0].b1, b->frame_body);
    EXPECT_EQ(seen[0].b2, nullptr);
    seen.clear();
    EXPECT_EQ(collide_shape_terrain(&part.inst, nullptr, at, IDENTITY, terrain), 1);
    EXPECT_TRUE(seen.empty());
}

// A bike across a cell border of the statue grid meets a statue that is
// listed only in the neighbouring cell on its low-x side (and likewise
// low z), within 6 ft of its frame.
TEST(ShapeRule, StatuesOfTheNeighbouringCellAreMet)
{
    struct Case {
        float heading, x, z;
        int axis;   // 0: the statue beyond the lowest wheel in x, 2: in z
    } cases[] = {{PI / 2, 256.5f, 300, 0}, {-PI / 2, 256.5f, 300, 0}, {0, 300, 256.5f, 2}};
    for (const Case &c : cases) {
        Scenario s;
        Bike *b = s.add_bike(c.x, c.z, c.heading, false);
        bike_contact_observer = nullptr;
        // the frame just on the high side of the border at 256 ft
        float shift[3] = {0, 0, 0};
        shift[c.axis] = 256.3f - (float)dBodyGetPosition(b->frame_body)[c.axis];
        bike_translate(b, shift[0], 0, shift[2]);
        WheelContact *wc = &b->front_contact;
        if (dBodyGetPosition(b->rear_wheel_body)[c.axis] < dBodyGetPosition(wc->body)[c.axis])
            wc = &b->rear_contact;
        const dReal *w = dBodyGetPosition(wc->body);
        float at[3] = {(float)w[0], (float)w[1], (float)w[2]};
        at[c.axis] -= wc->ring_radius + wc->tube_radius + 0.3f;   // 0.2 ft into the tyre
        ASSERT_LT(at[c.axis] + 0.5f, 256);   // wholly in the lower cell
        TempDir dir;
        track_lists_init();
        const char text[] = "1\n0 0 0 0.5 0.5 10000 1000\n";
        write_bytes(dir.file("post.shp"), text, strlen(text));
        Statue st{};
        st.shape = shape_load(dir.file("post.shp").c_str());
        st.x = at[0], st.y = at[1], st.z = at[2];
        st.rotation[0] = st.rotation[4] = st.rotation[8] = 1;
        st.hit_tick = -1;
        grow_array_append(&track_statues, &st);
        objgrid_rebuild();
        race_clock.tick = 7;
        objgrid_collide_bike(b);
        EXPECT_EQ(track_statue(0)->hit_tick, 7) << c.heading << " " << c.axis;
        race_clock.tick = 0;
        dJointGroupEmpty(contact_group);
        track_lists_free();
    }
}

// ---- contact geometry ------------------------------------------------------

// A sphere more than its radius behind a sloped face counts only when it
// also lies inside the triangle seen from above. The face rises at 45
// degrees: (0,0,0), (0,0,4), (4,4,0), normal (-1, 1, 0)/sqrt 2.
TEST(GeometryRule, ASphereDeepBehindAFaceCountsOnlyUnderIt)
{
    const float tri[3][3] = {{0, 0, 0}, {0, 0, 4}, {4, 4, 0}};
    const float h = 0.70710677f;
    struct Case {
        float on[3];   // a point of the face
        float behind, depth;
    } cases[] = {
        {{1, 1, 1}, 2.5f, 3.5f},     // below: (2.77, 1) is inside from above
        {{2, 2, 1.5f}, 2.5f, 0},     // below: (3.77, 1.5) is outside from above
        {{2, 2, 1.5f}, 0.5f, 1.5f},  // less than a radius behind: counts
    };
    for (const Case &c : cases) {
        const float C[3] = {c.on[0] + c.behind * h, c.on[1] - c.behind * h, c.on[2]};
        float point[3], normal[3];
        float depth = collide_sphere_triangle(point, normal, C, 1, tri);
        if (c.depth == 0) {
            EXPECT_LE(depth, 0) << c.on[0];
            continue;
        }
        EXPECT_NEAR(depth, c.depth, 1e-4) << c.on[0] << " " << c.behind;
        EXPECT_NEAR(normal[0], -h, 1e-5);
        EXPECT_NEAR(normal[1], h, 1e-5);
        EXPECT_NEAR(point[0], C[0] + h, 1e-4);
        EXPECT_NEAR(point[1], C[1] - h, 1e-4);
    }
}

// A wheel beyond a face's edge that runs along its axle: the tube touches
// the edge, as deep as the tube radius less the distance from the edge to
// the ring (|c| - R for an edge through the origin).
TEST(GeometryRule, AWheelMeetsAnEdgeAlongItsAxle)
{
    const float tri[3][3] = {{-5, 0, 0}, {5, 0, 0}, {0, 0, -10}};
    const float axle[3] = {1, 0, 0}, R = 0.8333333f, r = 0.3333333f;
    const float centres[][3] = {{0, 0.6f, 0.8f}, {0, 0.3f, 0.9f}, {2, 0.6f, 0.8f}};
    for (const auto &c : centres) {
        float point[3], normal[3];
        float depth = collide_torus_triangle(point, normal, c, axle, R, r, tri);
        float d = sqrtf(c[1] * c[1] + c[2] * c[2]);
        EXPECT_NEAR(depth, r - (d - R), 1e-4) << c[1] << " " << c[2];
        float n = sqrtf(normal[0] * normal[0] + normal[1] * normal[1] + normal[2] * normal[2]);
        EXPECT_NEAR(normal[1] / n, c[1] / d, 1e-3);
        EXPECT_NEAR(normal[2] / n, c[2] / d, 1e-3);
    }
}

// Grip between two points of the curve is interpolated in squared slip up
// to the very point: just below 20 ft/s on a 10, 20, 40 ft/s curve.
TEST(TyreRule, GripIsInterpolatedRightUpToACurvePoint)
{
    TileSurface s{};
    const float values[3] = {1.2f, 1.0f, 0.8f}, speeds[3] = {10, 20, 40};
    for (int i = 0; i < 3; i++) {
        s.friction_value[i] = values[i];
        s.friction_speed[i] = speeds[i];
    }
    const float slips[][2] = {{19.5f, 1.2f - 0.2f * (380.25f - 100) / 300},
                              {39.9f, 1.0f - 0.2f * (1592.01f - 400) / 1200},
                              {20, 1.0f}};
    for (const auto &c : slips)
        EXPECT_NEAR(bike_tile_grip(&s, c[0]), c[1], 1e-5) << c[0];
}

// The rider's shape in the ground throws him only when he is upside down
// (his up axis below the horizontal); either way the bike is in trouble.
TEST(TyreRule, TheRidersShapeOnTheGroundThrowsHimOnlyUpsideDown)
{
    const float tilts[][2] = {{80, 0}, {100, 1}, {180, 1}, {0, 0}};
    for (const auto &t : tilts) {
        Rig r;
        Bike *b = r.b;
        TestShape body({sphere(0, 0, 0, 0.5f)});
        b->rider_shape = &body.inst;
        dJointAttach(b->rider_joint, nullptr, nullptr);
        dBodySetPosition(b->rider_body, 250, 0.3f, 250);
        dMatrix3 R;
        dRFromAxisAndAngle(R, 0, 0, 1, t[0] * PI / 180);
        dBodySetRotation(b->rider_body, R);
        b->trouble = 0;
        collide_bike_terrain(b);
        EXPECT_EQ(b->crash_timer, t[1] ? 512 : 0) << t[0];
        EXPECT_EQ(b->trouble, 1) << t[0];
        b->rider_shape = nullptr;
        dJointAttach(b->rider_joint, b->rider_body, b->frame_body);
    }
}

// The roost fan: clods start up to pi/64 round the tyre from the contact
// point while the tyre slips the way the wheel goes, else up to the spin's
// angle (pi/2 without spin), at most pi/8 on the front wheel.
TEST(RoostRule, TheRoostFanOpensAgainstTheSlip)
{
    struct Case {
        float slip;   // along -z, the way the wheel goes when positive
        bool whole_step;
        float max_angle, fan;
    } cases[] = {
        {6, false, 2 * PI, PI / 64},
        {-6, false, 2 * PI, PI / 2},
        {-6, false, PI / 8, PI / 8},
        {-6, true, 0, PI / 8},   // the front wheel in the roost pass
    };
    const int saved = roost_density;
    for (const Case &c : cases) {
        SplashRig r(1);
        RoostParams *type = &terrain->surfaces[0].roost_types[0];
        type->kind = 1;
        type->slip_threshold = 4;
        type->slow_angle = PI / 2;
        type->fast_angle = 0.19634954f;
        type->slow_speed = 0;
        type->fast_speed = 64;
        WheelContact *wc = &r.b->front_contact;
        const float v[3] = {0, 0, -c.slip};
        memcpy(wc->point_velocity, v, sizeof v);
        roost_density = 100;   // a budget of exactly 1
        const dReal *p = dBodyGetPosition(wc->body);
        float widest = 0;
        for (int i = 0; i < 300; i++) {
            roost_reset();
            if (c.whole_step)
                bike_roost_step(r.b, 1);
            else
                bike_wheel_roost(wc, 1, 1, c.max_angle);
            ASSERT_EQ(live_clods(), 1);
            double a[3], e[3], dot = 0, na = 0, ne = 0;
            for (int k = 0; k < 3; k++) {
                a[k] = wc->point[k] - p[k];
                e[k] = roost_live->position[k] - p[k];
                dot += a[k] * e[k], na += a[k] * a[k], ne += e[k] * e[k];
            }
            widest = fmaxf(widest, (float)acos(fmin(dot / sqrt(na * ne), 1.0)));
        }
        EXPECT_LE(widest, c.fan + 1e-3f) << c.slip << " " << c.max_angle;
        EXPECT_GT(widest, 0.95f * c.fan) << c.slip << " " << c.max_angle;
    }
    roost_density = saved;
}

// Two overlapping bikes: contact joints unless either already touched a
// bike in this step (then force pairs); a touch marks both and clears both
// robots' followed lines.
TEST(ShapeRule, BikePairsUseForcesOnceEitherHasTouched)
{
    struct Case {
        int a_last, b_last;
        bool joints;
    } cases[] = {{-1, -1, true}, {5, -1, false}, {-1, 5, false}, {4, 4, true}};
    for (const Case &c : cases) {
        Scenario s;
        Bike *a = s.add_bike(256, 256), *b = s.add_bike(256.9f, 256);
        bike_contact_observer = nullptr;
        Rig::observe();
        race_clock.tick = 5;
        a->last_bike_contact_tick = c.a_last;
        b->last_bike_contact_tick = c.b_last;
        for (Bike *k : {a, b})
            for (int &id : k->robot_fields.followed_line_ids)
                id = 7;
        seen.clear();
        ASSERT_TRUE(collide_bike_bike(a, b)) << c.a_last << " " << c.b_last;
        EXPECT_EQ(!seen.empty(), c.joints) << c.a_last << " " << c.b_last;
        for (Bike *k : {a, b}) {
            EXPECT_EQ(k->last_bike_contact_tick, 5);
            for (int id : k->robot_fields.followed_line_ids)
                EXPECT_EQ(id, 0);
        }
        race_clock.tick = 0;
        dJointGroupEmpty(contact_group);
    }
}

}  // namespace
