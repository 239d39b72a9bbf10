// The riders' drawing, text, HUD and engine sound without a display: the
// drawing's geometry and what it chooses to draw, the font scan and plate
// digits, the HUD's texts through a text-capture hook, and the engine voice
// through the readback driver.

#include <gtest/gtest.h>
#include <math.h>
#include <stdlib.h>
#include <string.h>

#include <set>
#include <string>
#include <vector>

#include "bike/bike_controls.h"
#include "bike/bike_gates.h"
#include "graphics/bikedraw.h"
#include "graphics/engine_sound.h"
#include "graphics/font.h"
#include "graphics/hud.h"
#include "graphics/view.h"
#include "platform/vekl_mixer.h"
#include "race/race.h"
#include "resources/util.h"
#include "tests/bike/bike_fixture.h"
#include "tests/bike/track_fixture.h"

namespace {

float dist3(const float a[3], const float b[3])
{
    return sqrtf((a[0] - b[0]) * (a[0] - b[0]) + (a[1] - b[1]) * (a[1] - b[1]) +
                 (a[2] - b[2]) * (a[2] - b[2]));
}

bool finite3(const float a[3])
{
    return isfinite(a[0]) && isfinite(a[1]) && isfinite(a[2]);
}

float dotv(const float *a, const float *b)
{
    return a[0] * b[0] + a[1] * b[1] + a[2] * b[2];
}

// Works on rows only; a matrix that holds its axes as columns has to be transposed by the caller
// first.
void expect_orthonormal_rows(const float r[9], const char *what)
{
    for (int i = 0; i < 3; i++) {
        EXPECT_NEAR(dotv(r + 3 * i, r + 3 * i), 1, 1e-4) << what << " row " << i;
        for (int j = i + 1; j < 3; j++)
            EXPECT_NEAR(dotv(r + 3 * i, r + 3 * j), 0, 1e-4) << what << " rows " << i << j;
    }
    // right-handed: r0 x r1 = r2
    float c[3] = {r[1] * r[5] - r[2] * r[4], r[2] * r[3] - r[0] * r[5], r[0] * r[4] - r[1] * r[3]};
    // A mirrored frame passes the length and angle checks above but gives -1 here.
    EXPECT_NEAR(dotv(c, r + 6), 1, 1e-4) << what;
}

}  // namespace

// ---- inverse kinematics

TEST(BikeDrawIk, JointTable)
{
    struct Case {
        const char *what;
        float target[3];
        float pole[3];
        // Whether the hand is expected to land on the target. With bones of 1 and 1.25 that needs
        // a distance between 0.25, where the limb is folded flat, and 2.1375, which is 0.95 of
        // full reach.
        bool reaches;
    } cases[] = {
        {"reachable", {1.5f, 0, 0}, {0.5f, 1, 0}, true},
        {"out of reach", {10, 0, 0}, {0, 1, 0}, false},
        {"too near", {0.1f, 0, 0}, {0, 1, 0}, false},
        {"on the root", {0, 0, 0}, {0, 1, 0}, false},
        {"pole on the line", {1.5f, 0, 0}, {3, 0, 0}, true},
        {"pole side below", {1, 1, 0}, {1, -3, 0}, true},
    };
    const float root[3] = {0, 0, 0}, a = 1.0f, b = 1.25f;
    for (const Case &c : cases) {
        float joint[3];
        bikedraw_two_bone_ik(joint, root, a, c.target, b, c.pole);
        ASSERT_TRUE(finite3(joint)) << c.what;
        // Holds for every row of the table: when the target can't be met it is the hand that
        // misses, never the upper bone that stretches.
        EXPECT_NEAR(dist3(joint, root), a, 1e-4) << c.what << ": the upper bone keeps its length";
        if (c.reaches) {
            EXPECT_NEAR(dist3(joint, c.target), b, 1e-4) << c.what << ": the hand is on target";
        }
        // The joint bends to the pole's side of the limb's line.
        float d = dist3(c.target, root);
        // A target on the root gives the limb no direction, so there is no side to compare.
        if (d > 1e-3f) {
            float u[3] = {c.target[0] / d, c.target[1] / d, c.target[2] / d};
            float pj[3], pp[3];
            // The root is the origin, so joint and pole already are offsets from it. Taking away
            // their parts along u leaves what lies off the line: in the last row the pole (1, -3,
            // 0) leaves (2, -2, 0).
            float sj = dotv(joint, u), sp = dotv(c.pole, u);
            for (int i = 0; i < 3; i++) {
                pj[i] = joint[i] - sj * u[i];
                pp[i] = c.pole[i] - sp * u[i];
            }
            // A pole on the limb's line names no side; that row checks only that the joint is
            // finite and the lengths hold.
            if (dotv(pp, pp) > 1e-6f) {
                EXPECT_GT(dotv(pj, pp), 0) << c.what;
            }
        }
    }
    // Out of reach: the limb stays bent and ends 0.95 of its reach along the line.
    float joint[3], far_target[3] = {10, 0, 0}, pole[3] = {0, 1, 0};
    bikedraw_two_bone_ik(joint, root, a, far_target, b, pole);
    // The cut distance of 2.1375 puts the joint about 0.937 along the line and 0.349 off it, well
    // clear of a straight limb.
    EXPECT_GT(joint[1], 0.1f);
    float hand[3] = {0.95f * (a + b), 0, 0};
    EXPECT_NEAR(dist3(joint, hand), b, 1e-4);
}

// ---- the rider's bones and pose

class RiderPose : public ::testing::Test {
protected:
    BikePtr bike = make_bike();
    Bike *b() { return bike.get(); }
    // The pose has to be computed first, since the arms, legs and spine are all built from it.
    // Each of the three calls fills its own bones in the shared arrays.
    void bones(float joints[RIDER_BONES][3], float rot[RIDER_BONES][9], RiderDrawPose *pose)
    {
        bikedraw_rider_pose(b(), pose);
        bikedraw_arms(b(), pose, joints, rot);
        bikedraw_legs(b(), pose, joints, rot);
        bikedraw_spine(b(), pose, joints, rot);
    }
    // Moves the rider body along the bike's z axis (negative: toward the bars).
    void shift_rider(float dz)
    {
        const dReal *p = dBodyGetPosition(b()->rider_body);
        dBodySetPosition(b()->rider_body, p[0], p[1], p[2] + dz);
    }
    // World positions of the points midway across the body (local x = 0) at the height and depth
    // of the A shoulder and the A grip. The lean tests measure their distance between these two.
    void shoulder_and_bar(dVector3 a, dVector3 c)
    {
        const BikeInfo &info = b()->info;
        dBodyGetRelPointPos(b()->rider_body, 0, info.shoulder_points[0][1], info.shoulder_points[0][2], a);
        dBodyGetRelPointPos(b()->upper_fork_body, 0, info.grip_points[0][1], info.grip_points[0][2], c);
    }
    float shoulder_to_bar(void)
    {
        dVector3 a, c;
        shoulder_and_bar(a, c);
        return (float)sqrt((a[0] - c[0]) * (a[0] - c[0]) + (a[1] - c[1]) * (a[1] - c[1]) +
                           (a[2] - c[2]) * (a[2] - c[2]));
    }
    // Moves the rider body so that its shoulder centre lies gap ft above the bar centre.
    void shoulders_above_bar(float gap)
    {
        dVector3 a, c;
        shoulder_and_bar(a, c);
        const dReal *p = dBodyGetPosition(b()->rider_body);
        // Moves the body without turning it, so the gap afterwards is exactly the distance that
        // shoulder_to_bar returns, and the rotation the tests compare against is untouched.
        dBodySetPosition(b()->rider_body, p[0] + c[0] - a[0], p[1] + c[1] - a[1] + gap,
                         p[2] + c[2] - a[2]);
    }
};

TEST_F(RiderPose, RestPoseGivesOrthonormalBoneFrames)
{
    float joints[RIDER_BONES][3], rot[RIDER_BONES][9];
    RiderDrawPose pose;
    bones(joints, rot, &pose);
    static const char *const names[RIDER_BONES] = {"forearm A", "forearm B", "upper arm A",
                                                   "upper arm B", "shin A", "shin B",
                                                   "thigh A", "thigh B", "spine"};
    for (int i = 0; i < RIDER_BONES; i++) {
        EXPECT_TRUE(finite3(joints[i])) << names[i];
        expect_orthonormal_rows(rot[i], names[i]);
    }
    // Elbows and knees sit one bone length from their shoulders and hips.
    EXPECT_NEAR(dist3(joints[RIDER_BONE_FOREARM_A], joints[RIDER_BONE_UPPER_ARM_A]),
                b()->info.upper_arm_length, 1e-3);
    EXPECT_NEAR(dist3(joints[RIDER_BONE_SHIN_B], joints[RIDER_BONE_THIGH_B]),
                b()->info.thigh_length, 1e-3);
    // The A side is the -x side.
    EXPECT_LT(joints[RIDER_BONE_UPPER_ARM_A][0], joints[RIDER_BONE_UPPER_ARM_B][0]);
}

TEST_F(RiderPose, LeansBackAboutTheHipNearTheBars)
{
    // Far from the bars the pose is the body's own.
    shift_rider(3);
    // Makes sure that the 3 ft shift did leave the lean's range; otherwise the exact comparisons
    // below would fail for a reason of the setup.
    ASSERT_GE(shoulder_to_bar(), 1.25f);
    RiderDrawPose pose;
    bikedraw_rider_pose(b(), &pose);
    // Exact equality is meant: the weight is clamped, so it is 0 and not merely small.
    EXPECT_EQ(pose.lean_weight, 0);
    const dReal *r = dBodyGetRotation(b()->rider_body);
    // The drawn rotation is packed by threes while ODE's rows are four apart, hence the two
    // strides.
    for (int i = 0; i < 3; i++)
        for (int j = 0; j < 3; j++)
            EXPECT_FLOAT_EQ(pose.rot[i * 3 + j], (float)r[i * 4 + j]);

    // Shoulders within 0.25 ft of the bar centre: the full lean, about the hip.
    shoulders_above_bar(0.2f);
    ASSERT_NEAR(shoulder_to_bar(), 0.2f, 1e-4);
    bikedraw_rider_pose(b(), &pose);
    // At 0.2 ft, 1.25 - 0.2 gives 1.05, which the clamp brings to exactly 1.
    EXPECT_EQ(pose.lean_weight, 1);
    float y_body[3] = {(float)r[1], (float)r[5], (float)r[9]};
    float y_drawn[3] = {pose.rot[1], pose.rot[4], pose.rot[7]};
    // The angle between the body's y axis and the drawn one; atan(0.375) is about 0.359 radians,
    // the largest lean.
    EXPECT_NEAR(acosf(dotv(y_body, y_drawn)), atanf(0.375f), 1e-3);
    float hip_drawn[3];
    const float *hip = b()->info.hip_points[0];
    // The hip carried through the drawn pose must land where the unleaned body has it. A lean
    // about another point would pass the angle check above but move the hip, and the legs with it.
    for (int i = 0; i < 3; i++)
        hip_drawn[i] = pose.pos[i] + pose.rot[i * 3] * hip[0] + pose.rot[i * 3 + 1] * hip[1] +
                       pose.rot[i * 3 + 2] * hip[2];
    dVector3 hip_body;
    dBodyGetRelPointPos(b()->rider_body, hip[0], hip[1], hip[2], hip_body);
    for (int i = 0; i < 3; i++)
        EXPECT_NEAR(hip_drawn[i], hip_body[i], 1e-4);
}

TEST_F(RiderPose, HeadOfAStillRiderAndOfOneLyingFlat)
{
    RiderDrawPose pose;
    bikedraw_rider_pose(b(), &pose);
    float pos[3], rot[9];
    bikedraw_head_pose(b(), &pose, pos, rot);
    // columns X, Y, Z of a right-handed frame
    float cols[9] = {rot[0], rot[3], rot[6], rot[1], rot[4], rot[7], rot[2], rot[5], rot[8]};
    expect_orthonormal_rows(cols, "head at rest");
    // The y component of the head's own Y axis: above 0.5 means it is tilted by less than 60
    // degrees.
    EXPECT_GT(rot[4], 0.5f) << "the head stays upright";

    // The body's z axis straight up (the rider on his back): no horizontal
    // wind, so the head falls back to its rest direction instead of a NaN.
    dMatrix3 r;
    dRFromAxisAndAngle(r, 1, 0, 0, -M_PI / 2);
    dBodySetRotation(b()->rider_body, r);
    // Any horizontal velocity would give a wind again and hide the zero-length case.
    dBodySetLinearVel(b()->rider_body, 0, 0, 0);
    bikedraw_rider_pose(b(), &pose);
    bikedraw_head_pose(b(), &pose, pos, rot);
    for (float v : rot)
        ASSERT_TRUE(isfinite(v));
    float cols2[9] = {rot[0], rot[3], rot[6], rot[1], rot[4], rot[7], rot[2], rot[5], rot[8]};
    expect_orthonormal_rows(cols2, "head lying flat");
}

// ---- what is drawn

namespace {

// Parts seen by the hook, by pass: 0 is the ordinary drawing and 1 the environment pass. It sits
// at file scope because the hook is a plain function and can't reach the fixture.
std::set<int> drawn_parts[2];

void record_part(const Bike *, int part, int pass)
{
    drawn_parts[pass].insert(part);
}

}  // namespace

class BikeDrawing : public RiderPose {
protected:
    // A zeroed part shared by all the model pointers. It lets the drawing find every model present
    // without loading any, so a test can take one away by setting its pointer to null.
    ModelPart stand_in = {};
    void SetUp() override
    {
        Model *m = &stand_in;
        Bike *k = b();
        k->frame_model = k->upper_fork_model = k->lower_fork_model = k->swingarm_model = m;
        k->front_wheel_model = k->rear_wheel_model = k->rider_head_model = m;
        k->rider_body_model = k->rider_body_fp_model = m;
        k->side_plates_model = k->front_plate_model = k->rider_plate_model = m;
        bikedraw_hook = record_part;
    }
    // The models point into this fixture and the hook is global. Both are cleared here because
    // stand_in is destroyed before the base class's bike, and a hook left set would go on
    // recording in later tests.
    void TearDown() override
    {
        bikedraw_hook = nullptr;
        Bike *k = b();
        k->frame_model = k->upper_fork_model = k->lower_fork_model = k->swingarm_model = nullptr;
        k->front_wheel_model = k->rear_wheel_model = k->rider_head_model = nullptr;
        k->rider_body_model = k->rider_body_fp_model = nullptr;
        k->side_plates_model = k->front_plate_model = k->rider_plate_model = nullptr;
    }
    std::set<int> draw(int mode)
    {
        drawn_parts[0].clear();
        drawn_parts[1].clear();
        const float camera[3] = {0, 5, 20};
        bikedraw_draw_bike(b(), mode, camera);
        // Only the ordinary pass is returned; a test that wants the environment pass reads
        // drawn_parts[1] before the next call clears it.
        return drawn_parts[0];
    }
};

TEST_F(BikeDrawing, VisibilityByViewModeAndCrash)
{
    // One bit per part, so a whole set of drawn parts compares as a single number and both missing
    // and extra parts show up.
    enum { F = 1 << BIKEDRAW_FRAME, UF = 1 << BIKEDRAW_UPPER_FORK, LF = 1 << BIKEDRAW_LOWER_FORK,
           SA = 1 << BIKEDRAW_SWINGARM, FW = 1 << BIKEDRAW_FRONT_WHEEL, RW = 1 << BIKEDRAW_REAR_WHEEL,
           RB = 1 << BIKEDRAW_RIDER_BODY, FP = 1 << BIKEDRAW_RIDER_BODY_FP, H = 1 << BIKEDRAW_HEAD,
           PF = 1 << BIKEDRAW_FRONT_PLATE, PS = 1 << BIKEDRAW_SIDE_PLATES, PR = 1 << BIKEDRAW_RIDER_PLATE };
    // The first group is drawn in every row of the table. The second is left out in the two
    // first-person modes until the crash timer runs.
    const int bike = F | UF | PF | PS, gear = LF | SA | FW | RW;
    struct Case {
        int mode, crash_timer, want;
    } cases[] = {
        {BIKEDRAW_ALL, 0, bike | gear | RB | H | PR},
        {BIKEDRAW_ALL, 50, bike | gear | RB | H | PR},
        {BIKEDRAW_FIRST_HIDDEN, 0, bike},
        {BIKEDRAW_FIRST_HIDDEN, 50, bike | gear},
        {BIKEDRAW_FIRST_SHOWN, 0, bike | FP},
        {BIKEDRAW_FIRST_SHOWN, 50, bike | gear | FP},
    };
    for (const Case &c : cases) {
        // The timer alone stands for a crash here; the bodies are not moved.
        b()->crash_timer = c.crash_timer;
        int got = 0;
        for (int part : draw(c.mode))
            got |= 1 << part;
        EXPECT_EQ(got, c.want) << "mode " << c.mode << " crash " << c.crash_timer;
    }
    b()->crash_timer = 0;
    // Without a first-person body model mode 2 draws the rider body instead;
    // without a rider body model no rider, head or rider plate at all.
    b()->rider_body_fp_model = nullptr;
    EXPECT_TRUE(draw(BIKEDRAW_FIRST_SHOWN).count(BIKEDRAW_RIDER_BODY));
    b()->rider_body_model = nullptr;
    std::set<int> parts = draw(BIKEDRAW_ALL);
    EXPECT_FALSE(parts.count(BIKEDRAW_RIDER_BODY) || parts.count(BIKEDRAW_RIDER_PLATE));
    EXPECT_TRUE(drawn_parts[1].empty()) << "no environment-mapped parts, no environment pass";
}

TEST_F(BikeDrawing, DrawingLeavesTheSimulationBitForBitUnchanged)
{
    // Close enough to the bars for the lean-back pose, moving, crashed and not.
    shoulders_above_bar(0.5f);
    RiderDrawPose pose;
    bikedraw_rider_pose(b(), &pose);
    // Proves that the setup reaches the leaning branch; at 0.5 ft the weight is 0.75.
    ASSERT_GT(pose.lean_weight, 0);
    // A moving rider gives the head a wind to turn into, so that calculation runs during the
    // drawing too.
    dBodySetLinearVel(b()->rider_body, 3, -1, -40);
    dBodyID bodies[BIKE_BODIES];
    bike_bodies(b(), bodies);
    // Thirteen values for each body: position, quaternion, linear and angular velocity. ODE pads
    // its vectors to four values, so only the first three are copied and the padding is never
    // compared.
    auto snapshot = [&]() {
        std::vector<dReal> s;
        for (dBodyID body : bodies) {
            const dReal *p = dBodyGetPosition(body), *q = dBodyGetQuaternion(body),
                        *v = dBodyGetLinearVel(body), *w = dBodyGetAngularVel(body);
            s.insert(s.end(), p, p + 3);
            s.insert(s.end(), q, q + 4);
            s.insert(s.end(), v, v + 3);
            s.insert(s.end(), w, w + 3);
        }
        return s;
    };
    std::vector<dReal> before = snapshot();
    // Six drawings in all, each mode with and without a crash, and the state is compared once
    // after the last.
    for (int crash : {0, 60})
        for (int mode : {BIKEDRAW_ALL, BIKEDRAW_FIRST_HIDDEN, BIKEDRAW_FIRST_SHOWN}) {
            b()->crash_timer = crash;
            draw(mode);
        }
    b()->crash_timer = 0;
    std::vector<dReal> after = snapshot();
    // Has to stop the test on failure, since memcmp reads before.size() values from both vectors.
    ASSERT_EQ(before.size(), after.size());
    // Compares bytes, not values: a change from 0 to -0 would count, which == on the numbers would
    // let through.
    EXPECT_EQ(memcmp(before.data(), after.data(), before.size() * sizeof(dReal)), 0);
}
