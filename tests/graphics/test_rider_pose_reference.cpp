// The rider's drawn skeleton against a reference computed here in doubles,
// straight from the rules: the arms' poles (the lower shoulder's drop and the
// throttle hand's), the knees' poles and the planted feet's shin axes, the
// head's wind and level rules, and the lean back by distance to the bars.

#include <gtest/gtest.h>
#include <math.h>

#include "bike/bike_feet.h"
#include "graphics/bikedraw.h"
#include "tests/bike/bike_fixture.h"

namespace {

struct V {
    double x, y, z;
};
V operator+(V a, V b) { return {a.x + b.x, a.y + b.y, a.z + b.z}; }
V operator-(V a, V b) { return {a.x - b.x, a.y - b.y, a.z - b.z}; }
V operator*(double s, V a) { return {s * a.x, s * a.y, s * a.z}; }
double dot(V a, V b) { return a.x * b.x + a.y * b.y + a.z * b.z; }
V cross(V a, V b) { return {a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x}; }
double len(V a) { return sqrt(dot(a, a)); }
// The vector must not be zero: 1 / 0 gives infinity, and infinity times zero gives NaN in the
// components.
V unit(V a) { return (1 / len(a)) * a; }
V from(const float p[3]) { return {p[0], p[1], p[2]}; }

// A body pose: world = pos + rot x local, rot row by row.
struct Pose {
    V pos;
    double rot[9];
    V point(V p) const { return pos + vector(p); }
    V vector(V p) const
    {
        return {rot[0] * p.x + rot[1] * p.y + rot[2] * p.z, rot[3] * p.x + rot[4] * p.y + rot[5] * p.z,
                rot[6] * p.x + rot[7] * p.y + rot[8] * p.z};
    }
    // Column i of the rotation, which is the body's own axis i in world coordinates: axis(2) reads
    // rot[2], rot[5] and rot[8].
    V axis(int i) const { return {rot[i], rot[3 + i], rot[6 + i]}; }
};

// Takes the pose from the drawing code itself, so the limb and head tests check only what is built
// on that pose; the lean within it has its own test, RiderLean.
Pose drawn_pose(const RiderDrawPose &p)
{
    Pose q{from(p.pos), {}};
    for (int i = 0; i < 9; i++)
        q.rot[i] = p.rot[i];
    return q;
}

// ODE keeps a rotation as three rows of four values, hence r[i * 4 + j] against the packed i * 3 +
// j; the fourth value of each row is padding.
Pose body_pose(dBodyID body)
{
    const dReal *p = dBodyGetPosition(body), *r = dBodyGetRotation(body);
    Pose q{{p[0], p[1], p[2]}, {}};
    for (int i = 0; i < 3; i++)
        for (int j = 0; j < 3; j++)
            q.rot[i * 3 + j] = r[i * 4 + j];
    return q;
}

// The middle joint of a two-bone limb, by the law of cosines: g is how far the joint lies along
// the line to the target, k how far off it towards the pole. With a = 1, b = 1.25 and d = 1.5, g
// is 0.5625 and k about 0.827. The degenerate inputs are not handled: the target must not be on
// the root or nearer than the bones can fold, nor the pole on the line.
V ik(V root, double a, V target, double b, V pole)
{
    double d = len(target - root);
    V u = (1 / d) * (target - root);
    // Only the length is cut, after u has been taken from the true distance, so the limb still
    // points at the target. Stopping at 0.95 of the reach keeps k above zero and the joint bent.
    if (d >= 0.95 * (a + b))
        d = 0.95 * (a + b);
    double g = (a * a + d * d - b * b) / (2 * d);
    double k = sqrt(a * a - g * g);
    V p = pole - root;
    // Removing the part along u leaves the pole's direction square to the limb, so how far along
    // the limb the pole lies does not matter.
    p = unit(p - dot(p, u) * u);
    return root + g * u + k * p;
}

void expect_near(V got, V want, double tol, const char *what)
{
    EXPECT_NEAR(got.x, want.x, tol) << what;
    EXPECT_NEAR(got.y, want.y, tol) << what;
    EXPECT_NEAR(got.z, want.z, tol) << what;
}

// Elbows from the poles: A out, back and down by 1 ft plus 1.5 x the B
// shoulder's height over A; B by 0.9 ft plus the throttle's 1/8 plus 1.5 x
// the A shoulder's height over B; each moved by the bar away from the other.
void reference_elbows(const Bike *bike, const Pose &rider, V *elbow_a, V *elbow_b)
{
    const BikeInfo &info = bike->info;
    // The hands follow the upper fork's body and the shoulders follow the drawn rider, so steering
    // and lean move the two ends of the arm separately.
    Pose fork = body_pose(bike->upper_fork_body);
    V sa_l = from(info.shoulder_points[0]), sb_l = from(info.shoulder_points[1]);
    V sa = rider.point(sa_l), sb = rider.point(sb_l);
    V ga = fork.point(from(info.grip_points[0])), gb = fork.point(from(info.grip_points[1]));
    V bar = gb - ga;
    // Positive when the B shoulder is the higher. At most one of the two fmax terms below is then
    // above zero: with m = 0.2 the A elbow's drop is 1.3 ft, and B's keeps only its 0.9 and the
    // throttle's share.
    double m = sb.y - sa.y;
    // The offsets are in the rider's local frame, where +z is backwards, but the bar is a world
    // vector, so it is applied after the point has been transformed.
    V pa = rider.point({sa_l.x - 0.5, sa_l.y - (fmax(m, 0) * 1.5 + 1), sa_l.z + 2}) - bar;
    V pb = rider.point({sb_l.x + 0.5, sb_l.y - (fmax(-m, 0) * 1.5 + bike->throttle * 0.125 + 0.9), sb_l.z + 2}) +
           bar;
    *elbow_a = ik(sa, info.upper_arm_length, ga, info.forearm_length, pa);
    *elbow_b = ik(sb, info.upper_arm_length, gb, info.forearm_length, pb);
}

// The head's rotation columns X, Y, Z.
void reference_head(const Bike *bike, const Pose &rider, V cols[3])
{
    V zb = rider.axis(2), yb = rider.axis(1);
    const dReal *vel = dBodyGetLinearVel(bike->rider_body);
    V v = {vel[0], vel[1], vel[2]};
    // Motion towards the body's back is taken out, leaving only the velocity square to its z axis.
    if (dot(v, zb) >= 0)
        v = v - dot(v, zb) * zb;
    V w = zb - v;
    // Below a length of 32 the velocity counts only in part. Upright at 12 ft/s straight ahead, w
    // is first 13 long, so v is scaled by 13/32 to 4.875 and w becomes 5.875 long.
    if (len(w) < 32)
        w = zb - (len(w) / 32) * v;
    double q = sqrt(w.x * w.x + w.z * w.z);
    // The wind's own height is dropped and replaced by one made from its horizontal length q. The
    // parabola peaks at q = 30, giving 5.25 + 7.5 = 12.75, and from 60 on only 0.25 q is left.
    V n = unit({w.x, fmax(q * (60 - q) * 0.005833333333333333, 0) + 0.25 * q, w.z});
    double r = 1 / sqrt(3.25);
    V t0 = r * (1.5 * yb - zb), h0 = r * (1.5 * yb + zb);
    V up = {0, 1, 0};
    // World up is followed only to within 0.5 of t0, so a rider lying over does not get a fully
    // level head.
    V u = len(up - t0) <= 0.5 ? up : t0 + (0.5 / len(up - t0)) * (up - t0);
    V h1 = n + 2 * dot(t0, n) * t0;
    if (len(h1 - h0) > 0.75)
        h1 = h0 + (0.75 / len(h1 - h0)) * (h1 - h0);
    double c = dot(t0, h1);
    // Takes away the part of h1 along t0 and puts a third of it back: c = 0.6 leaves 0.2.
    V h2 = h1 - c * t0 + (1.0 / 3) * c * t0;
    // X is square to u and h2, and Y is then rebuilt from h2 and X. The frame is right-handed with
    // Z exactly along h2, while u only sets the roll about it.
    cols[0] = unit(cross(u, h2));
    cols[1] = unit(cross(h2, cross(u, h2)));
    cols[2] = unit(h2);
}

struct RiderCase {
    const char *name;
    double turn;           // rider body roll about its z axis, radians
    double pitch;          // about its x axis
    double speed_z;        // rider body velocity along world -z (forward), ft/s
    double speed_x;
    float throttle;
    float dab;             // foot down
};

// GoogleTest finds this by argument-dependent lookup, so it has to stay in the namespace of
// RiderCase.
void PrintTo(const RiderCase &c, std::ostream *os)
{
    *os << c.name;
}

const RiderCase CASES[] = {
    {"still, upright", 0, 0, 0, 0, 0, 0},
    {"slow, leaning right, full throttle", 0.35, 0.1, 12, 0, 1, 0},
    {"fast, leaning left", -0.4, -0.15, 45, 5, 0.5f, 0},
    {"into a side wind", 0.2, 0.3, 20, -18, 0.25f, 0},
    {"rolling back", 0.05, 0, -6, 0, 0, 0},
    {"foot down, leaning left", -0.45, 0, 2, 0, 0, 1},
    {"foot down, leaning right", 0.45, 0.05, 3, 0, 0.5f, 1},
};

class RiderReference : public ::testing::TestWithParam<RiderCase> {
protected:
    BikePtr bike = make_bike();
    void SetUp() override
    {
        const RiderCase &c = GetParam();
        Bike *b = bike.get();
        dMatrix3 roll, pitch, both;
        dRFromAxisAndAngle(roll, 0, 0, 1, c.turn);
        dRFromAxisAndAngle(pitch, 1, 0, 0, c.pitch);
        // The product applies the pitch first and the roll second. The frame gets the roll alone,
        // so the rider is pitched relative to the bike.
        dMultiply0(both, roll, pitch, 3, 3, 3);
        dBodySetRotation(b->rider_body, both);
        dBodySetRotation(b->frame_body, roll);
        dBodySetLinearVel(b->rider_body, c.speed_x, 0, -c.speed_z);
        dBodySetLinearVel(b->frame_body, c.speed_x, 0, -c.speed_z);
        b->throttle = c.throttle;
        b->dab = c.dab;
    }
};

}  // namespace

TEST_P(RiderReference, ElbowsFollowTheirPoles)
{
    RiderDrawPose pose;
    bikedraw_rider_pose(bike.get(), &pose);
    float joints[RIDER_BONES][3], bones[RIDER_BONES][9];
    bikedraw_arms(bike.get(), &pose, joints, bones);
    V ea, eb;
    reference_elbows(bike.get(), drawn_pose(pose), &ea, &eb);
    expect_near(from(joints[RIDER_BONE_FOREARM_A]), ea, 2e-3, "elbow A");
    expect_near(from(joints[RIDER_BONE_FOREARM_B]), eb, 2e-3, "elbow B");
}

TEST_P(RiderReference, KneesAndShinsFollowTheFeet)
{
    const Bike *b = bike.get();
    RiderDrawPose pose;
    bikedraw_rider_pose(b, &pose);
    float joints[RIDER_BONES][3], bones[RIDER_BONES][9];
    bikedraw_legs(b, &pose, joints, bones);
    Pose rider = drawn_pose(pose);
    float fa_f[3], fb_f[3], pa = 0, pb = 0;
    // The feet and their plant weights come from the drawing code, so this test checks the knees
    // and shins for given feet, not where the feet are put.
    bikedraw_foot_points(b, fa_f, &pa, fb_f, &pb);
    const BikeInfo &info = b->info;
    V ha_l = from(info.hip_points[0]), hb_l = from(info.hip_points[1]);
    V ha = rider.point(ha_l), hb = rider.point(hb_l), h = hb - ha;
    V fa = from(fa_f), fb = from(fb_f);
    // Knee poles lie 2 ft ahead of the hips (local -z), where the elbows' lie behind the
    // shoulders, and 0.5 ft outwards.
    V ka = ik(ha, info.thigh_length, fa, info.shin_length, rider.point({ha_l.x - 0.5, ha_l.y, ha_l.z - 2}));
    V kb = ik(hb, info.thigh_length, fb, info.shin_length, rider.point({hb_l.x + 0.5, hb_l.y, hb_l.z - 2}));
    expect_near(from(joints[RIDER_BONE_SHIN_A]), ka, 2e-3, "knee A");
    expect_near(from(joints[RIDER_BONE_SHIN_B]), kb, 2e-3, "knee B");
    // The shin's third axis: square to its length and to h + p (n - h).
    struct Shin {
        V hip, knee, foot;
        // 0 keeps the hip line h as the side direction, 1 uses the normal n of the leg's plane,
        // and values between blend the two.
        double plant;
        int bone;
    } shins[2] = {{ha, ka, fa, pa, RIDER_BONE_SHIN_A}, {hb, kb, fb, pb, RIDER_BONE_SHIN_B}};
    for (const Shin &s : shins) {
        V n = cross(s.hip - s.knee, s.foot - s.knee);
        // A nearly straight leg has no usable plane, as n shrinks towards zero, so the hip line is
        // used alone.
        V side = dot(n, n) < 0.001 ? h : h + s.plant * (n - h);
        V r1 = unit(s.knee - s.foot);
        V r2 = unit(cross(side, r1));
        const float *bone = bones[s.bone];
        // Bone matrices hold their axes as rows, so the third axis is entries 6 to 8; the body and
        // head rotations hold theirs as columns.
        expect_near({bone[6], bone[7], bone[8]}, r2, 5e-3, "shin third axis");
    }
}

TEST_P(RiderReference, HeadTurnsLevelAndIntoTheWind)
{
    RiderDrawPose pose;
    bikedraw_rider_pose(bike.get(), &pose);
    float pos[3], rot[9];
    bikedraw_head_pose(bike.get(), &pose, pos, rot);
    V cols[3];
    reference_head(bike.get(), drawn_pose(pose), cols);
    for (int i = 0; i < 3; i++)
        expect_near({rot[i], rot[3 + i], rot[6 + i]}, cols[i], 2e-3, "head column");
}

INSTANTIATE_TEST_SUITE_P(Riders, RiderReference, ::testing::ValuesIn(CASES),
                         [](const ::testing::TestParamInfo<RiderCase> &info) {
                             // GoogleTest parameter names may hold only letters, digits and
                             // underscores, so "still, upright" becomes "still__upright". Names
                             // must still differ after this.
                             std::string s = info.param.name;
                             for (char &ch : s)
                                 if (!isalnum((unsigned char)ch))
                                     ch = '_';
                             return s;
                         });

// Between 1.25 and 0.25 ft from the bar centre the lean grows with the
// closeness: w = 1.25 - distance, the body's y axis turned by atan(0.375 w).
TEST(RiderLean, LeanGrowsAsTheShouldersNearTheBars)
{
    BikePtr bike = make_bike();
    Bike *b = bike.get();
    const BikeInfo &info = b->info;
    for (double gap : {1.3, 1.0, 0.75, 0.4}) {
        dVector3 a, c;
        dBodyGetRelPointPos(b->rider_body, 0, info.shoulder_points[0][1], info.shoulder_points[0][2], a);
        dBodyGetRelPointPos(b->upper_fork_body, 0, info.grip_points[0][1], info.grip_points[0][2], c);
        const dReal *p = dBodyGetPosition(b->rider_body);
        // A pure translation: the shoulder centre goes to the bar centre and then gap ft up, so
        // their distance is gap whatever the previous pass left.
        dBodySetPosition(b->rider_body, p[0] + c[0] - a[0], p[1] + c[1] - a[1] + gap, p[2] + c[2] - a[2]);
        RiderDrawPose pose;
        bikedraw_rider_pose(b, &pose);
        // Gaps of 1.3, 1.0, 0.75 and 0.4 give weights of 0, 0.25, 0.5 and 0.85; at 0.5 the angle
        // is atan(0.1875), about 0.185 radians.
        double w = fmin(fmax(1.25 - gap, 0), 1);
        EXPECT_NEAR(pose.lean_weight, w, 1e-4) << gap;
        const dReal *r = dBodyGetRotation(b->rider_body);
        V y_body = {r[1], r[5], r[9]}, y_drawn = {pose.rot[1], pose.rot[4], pose.rot[7]};
        // The fmin keeps acos from returning NaN when rounding lifts the dot product just above 1.
        EXPECT_NEAR(acos(fmin(dot(y_body, y_drawn), 1.0)), atan(0.375 * w), 1e-3) << gap;
    }
}
