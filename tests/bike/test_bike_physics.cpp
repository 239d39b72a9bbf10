// Bike physics judged by what a rider expects: scenarios with tolerance
// bands on an in-memory terrain, and the small rules of the contacts, the
// drivetrain and the helps.

#include <gtest/gtest.h>
#include <math.h>

#include "bike/assist.h"
#include "bike/bike_contacts.h"
#include "bike/bike_controls.h"
#include "bike/bike_crash.h"
#include "bike/bike_drivetrain.h"
#include "bike/bike_gates.h"
#include "bike/bike_physics.h"
#include "bike/bike_state.h"
#include "bike/bike_steering.h"
#include "bike/physics.h"
#include "bike/race_values.h"
#include "resources/shape.h"
#include "resources/switches.h"
#include "terrain/clods.h"
#include "terrain/object_grid.h"
#include "terrain/track_objects.h"
#include "tests/bike/scenario.h"
#include "tests/bike/track_fixture.h"

namespace {

const float PI = 3.14159265f;

float heading(const Bike *b)
{
    dVector3 f;
    dBodyVectorToWorld(b->frame_body, 0, 0, -1, f);
    return (float)atan2(f[0], -f[2]);
}

float up_y(dBodyID body)
{
    dVector3 u;
    dBodyVectorToWorld(body, 0, 1, 0, u);
    return (float)u[1];
}

void hold(Bike *b, float throttle, float clutch, float front, float rear, float steer)
{
    bike_set_throttle(b, throttle);
    bike_set_clutch(b, clutch);
    bike_set_front_brake(b, front);
    bike_set_rear_brake(b, rear);
    bike_set_steer(b, steer);
}

int live_clods(void)
{
    int n = 0;
    for (RoostClod *c = roost_live; c; c = c->next)
        n++;
    return n;
}

}  // namespace

// Dropped exactly upright (both suspensions on their top stops, the rider
// sitting low with the foot down) or nudged to one side.
TEST(BikeScenario, SettlesOnFlatGroundAndStaysUpWithTheFootDown)
{
    const float nudges[] = {0, 0.3f};
    for (float nudge : nudges) {
        Scenario s;
        Bike *b = s.add_bike(256, 256);
        bike_set_auto_dab(b, 1);
        dBodySetAngularVel(b->frame_body, 0, 0, nudge);
        ASSERT_TRUE(s.run(3));
        EXPECT_LT(bike_speed(b), 0.05f) << nudge;
        EXPECT_GT(b->front_contact.depth, 0) << nudge;
        EXPECT_GT(b->rear_contact.depth, 0) << nudge;
        EXPECT_LT(fabsf(bike_body_lean(b->frame_body)), 0.1f) << nudge;
        float p[3];
        frame_position(b, p);
        EXPECT_NEAR(p[1], 1.75f, 0.25f) << nudge;   // on its wheels, not through the ground
        float fork = (float)dJointGetSliderPosition(b->fork_joint);
        float arm = (float)dJointGetHingeAngle(b->swingarm_joint);
        EXPECT_GT(fork, -b->info.fork_travel) << nudge;
        EXPECT_LT(fork, 0) << nudge;
        EXPECT_GT(arm, -b->info.shock_travel) << nudge;
        EXPECT_LT(arm, 0) << nudge;
        EXPECT_EQ(b->crash_timer, 0) << nudge;
        EXPECT_GT(b->dab, 0.5f) << nudge;
    }
}

TEST(BikeScenario, ADropFromTwoFeetLandsWithoutACrash)
{
    Scenario s;
    Bike *b = s.add_bike(256, 256);
    bike_translate(b, 0, 2, 0);
    for (int i = 0; i < 256; i++) {
        ASSERT_TRUE(s.step());
        ASSERT_EQ(b->crash_timer, 0) << i;
    }
    EXPECT_LT(bike_speed(b), 0.5f);
    EXPECT_GT(up_y(b->frame_body), 0.99f);
    EXPECT_GT(b->front_contact.depth, 0);
    EXPECT_GT(b->rear_contact.depth, 0);
    EXPECT_EQ(b->trouble, 0);
}

TEST(BikeScenario, FullThrottleFromRestAcceleratesStraightAndShiftsUp)
{
    Scenario s;
    Bike *b = s.add_bike(256, 500);
    ASSERT_TRUE(s.run(0.5f));
    bike_set_auto_shift(b, 1);
    float start[3];
    frame_position(b, start);
    float top = 0, lowest_up = 1;
    for (int i = 0; i < 4 * 128; i++) {
        hold(b, 1, 1, 0, 0, 0);
        ASSERT_TRUE(s.step());
        top = fmaxf(top, bike_speed(b));
        lowest_up = fminf(lowest_up, up_y(b->frame_body));
    }
    float p[3];
    frame_position(b, p);
    EXPECT_GT(top, 40);
    EXPECT_GE(b->gear, 1);
    EXPECT_GT(lowest_up, 0.8f);                // never looped
    EXPECT_LT(fabsf(p[0] - start[0]), 1.0f);   // straight on
    EXPECT_LT(fabsf(heading(b)), 0.02f);
    EXPECT_LT(p[2], start[2] - 100);           // forward is -z
    EXPECT_EQ(b->crash_timer, 0);
}

TEST(BikeScenario, FullBrakesFromFortyStopWithinFortyFeetUpright)
{
    Scenario s;
    Bike *b = s.add_bike(256, 480);
    ASSERT_TRUE(s.run(0.5f));
    s.set_speed(b, 40);
    float start[3];
    frame_position(b, start);
    for (int i = 0; i < 4 * 128; i++) {
        hold(b, 0, 0, 1, 1, 0);
        ASSERT_TRUE(s.step());
    }
    float p[3];
    frame_position(b, p);
    EXPECT_LT(bike_speed(b), 0.5f);
    EXPECT_LT(start[2] - p[2], 40);
    EXPECT_GT(start[2] - p[2], 10);   // it did not stop on the spot either
    EXPECT_GT(up_y(b->frame_body), 0.95f);
    EXPECT_EQ(b->crash_timer, 0);
}

// Steering right and left at 30 ft/s: turns and leans that mirror each other.
TEST(BikeScenario, SteeringRightAndLeftAreMirrorImages)
{
    struct Result {
        float heading, lean;
    } results[2][2];
    for (int arcade = 0; arcade < 2; arcade++)
        for (int side = 0; side < 2; side++) {
            Scenario s;
            Bike *b = s.add_bike(256, 480);
            if (arcade) {
                assist_settings = ASSIST_DEFAULTS;
                assist_apply(b);
                ASSERT_TRUE(b->option_bits & BIKE_OPT_ARCADE);
            }
            ASSERT_TRUE(s.run(0.5f));
            s.set_speed(b, 30);
            float steer = (side == 0 ? 1 : -1) * (arcade ? 0.5f : 0.3f);
            for (int i = 0; i < 128; i++) {
                hold(b, 0.35f, 1, 0, 0, steer);
                ASSERT_TRUE(s.step());
            }
            results[arcade][side] = {heading(b), bike_body_lean(b->frame_body)};
            EXPECT_EQ(b->crash_timer, 0);
        }
    for (int arcade = 0; arcade < 2; arcade++) {
        const Result &right = results[arcade][0], &left = results[arcade][1];
        EXPECT_GT(right.heading, 0.1f) << arcade;   // towards +x
        EXPECT_LT(right.lean, -0.1f) << arcade;     // top towards +x
        EXPECT_NEAR(left.heading, -right.heading, 0.1f * fabsf(right.heading)) << arcade;
        EXPECT_NEAR(left.lean, -right.lean, 0.1f * fabsf(right.lean)) << arcade;
    }
}

TEST(BikeScenario, ReleasedBarsStraightenWithinTwoSeconds)
{
    Scenario s;
    Bike *b = s.add_bike(256, 480);
    assist_settings = ASSIST_DEFAULTS;
    assist_apply(b);
    ASSERT_TRUE(s.run(0.5f));
    s.set_speed(b, 30);
    for (int i = 0; i < 128; i++) {
        hold(b, 0.35f, 1, 0, 0, 0.8f);
        ASSERT_TRUE(s.step());
    }
    ASSERT_LT(bike_body_lean(b->frame_body), -0.2f);
    for (int i = 0; i < 2 * 128; i++) {
        hold(b, 0.35f, 1, 0, 0, 0);
        ASSERT_TRUE(s.step());
    }
    float h0 = heading(b);
    ASSERT_TRUE(s.run(0.25f));
    EXPECT_LT(fabsf(bike_body_lean(b->frame_body)), 0.05f);
    EXPECT_LT(fabsf((float)dJointGetHingeAngle(b->steering_joint)), 0.05f);
    EXPECT_LT(fabsf(heading(b) - h0), 0.02f);   // going straight again
}

TEST(BikeScenario, WalkingMovesTheBikeBackwards)
{
    Scenario s;
    Bike *b = s.add_bike(256, 256);
    ASSERT_TRUE(s.run(0.5f));
    float start[3];
    frame_position(b, start);
    for (int i = 0; i < 3 * 128; i++) {
        bike_set_back_up(b, 1);
        ASSERT_TRUE(s.step());
        ASSERT_LT(bike_speed(b), WALK_SPEED);
    }
    float p[3];
    frame_position(b, p);
    EXPECT_GT(p[2] - start[2], 2);   // backwards is +z
    EXPECT_LT(fabsf(p[0] - start[0]), 0.5f);
    EXPECT_EQ(b->crash_timer, 0);
}

// A rider thrown off at 35 ft/s: the crash, the ropes holding him to the
// bike while he flies, and the remount, even while the bike still drags him.
TEST(BikeScenario, AFlungRiderCrashesIsHeldAndRemountsWithinTenSeconds)
{
    Scenario s;
    Bike *b = s.add_bike(256, 256);
    bike_set_auto_dab(b, 1);
    ASSERT_TRUE(s.run(0.5f));
    bool thrown = false;
    s.after_world_step = [&] {
        if (thrown)
            return;
        thrown = true;
        const dReal *v = dBodyGetLinearVel(b->frame_body);
        dBodySetLinearVel(b->rider_body, v[0], v[1] + 15, v[2] - 31.6);
    };
    ASSERT_TRUE(s.step());
    ASSERT_EQ(b->crash_timer, CRASH_TICKS);
    EXPECT_EQ(dJointGetBody(b->rider_joint, 0), nullptr);
    float farthest = 0;
    int steps = 1;
    while (b->crash_timer > 0 && steps < 10 * 128) {
        ASSERT_TRUE(s.step());
        steps++;
        const dReal *r = dBodyGetPosition(b->rider_body), *f = dBodyGetPosition(b->upper_fork_body);
        float d[3] = {(float)(r[0] - f[0]), (float)(r[1] - f[1]), (float)(r[2] - f[2])};
        farthest = fmaxf(farthest, sqrtf(d[0] * d[0] + d[1] * d[1] + d[2] * d[2]));
    }
    EXPECT_EQ(b->crash_timer, 0) << "still crashed after 10 s";
    EXPECT_LT(farthest, 12);   // the ropes held him near the bars
    EXPECT_EQ(dJointGetBody(b->rider_joint, 0), b->rider_body);
    EXPECT_EQ(dJointGetBody(b->rider_joint, 1), b->frame_body);
    // the detached joint's old forces are not used on the first riding step
    for (int i = 0; i < 3; i++)
        EXPECT_EQ(b->joint_feedback[5].f1[i], 0);
}

TEST(BikeScenario, TwoBikesThatTouchPushApartAndNeverStick)
{
    Scenario s;
    Bike *a = s.add_bike(256, 256);
    Bike *b = s.add_bike(256.9f, 256);   // frames overlapping side by side
    int touching_steps = 0;
    for (int i = 0; i < 2 * 128; i++) {
        ASSERT_TRUE(s.step());
        touching_steps += a->last_bike_contact_tick == race_clock.tick - 1;
    }
    float pa[3], pb[3];
    frame_position(a, pa);
    frame_position(b, pb);
    EXPECT_GT(touching_steps, 0);
    EXPECT_LT(touching_steps, 64);   // apart within half a second, for good
    EXPECT_NE(a->last_bike_contact_tick, race_clock.tick - 1);
    EXPECT_GT(fabsf(pb[0] - pa[0]), 1.1f);
    EXPECT_LT(fabsf(pb[0] - pa[0]), 6);   // pushed, not flung
}

TEST(BikeScenario, ABikeDroppedUpsideDownCrashesAndIsInTrouble)
{
    Scenario s;
    Bike *b = s.add_bike(256, 256);
    bike_reset_pose(b);
    bike_rotate(b, 0, 0, 1, PI);
    bike_translate(b, 256, 6.5f, 256);
    bool crashed = false;
    for (int i = 0; i < 128 && !crashed; i++) {
        ASSERT_TRUE(s.step());
        crashed = b->crash_timer > 0;
    }
    EXPECT_TRUE(crashed);
    EXPECT_EQ(b->trouble, 1);
    EXPECT_TRUE(bike_is_down(b));
}

// A stopped bike leaning 30 degrees with the course behind it is pivoted and
// lifted by its weight once, shared by the wheels, so it stays on the ground.
TEST(BikeScenario, TheTurnHelpLiftsTheBikesWeightOnce)
{
    Scenario s;
    TestLaps laps({0, 1}, {0, 1});
    Bike *b = s.add_bike(256, 256);
    bike_set_auto_dab(b, 1);
    float p[3];
    frame_position(b, p);
    checkpoints[1].pos[0] = p[0];
    checkpoints[1].pos[2] = p[2] + 60;   // behind the bike
    bike_reset_pose(b);
    bike_rotate(b, 0, 0, 1, 0.7f);
    bike_translate(b, 256, 0.9f, 256);
    bike_set_gates_passed(b, 1);
    ASSERT_TRUE(s.run(0.1f));
    float highest = 0;
    bool lifted = false;
    for (int i = 0; i < 2 * 128; i++) {
        ASSERT_TRUE(s.step());
        float lean = fabsf(bike_body_lean(b->frame_body));
        if (b->front_contact.depth > 0 && b->rear_contact.depth > 0 && lean > PI / 8 &&
            lean < 1.0995574f && bike_speed(b) < WALK_SPEED && !lifted) {
            // what the control step just added to the wheels is the lift
            float lift = (float)(dBodyGetForce(b->front_wheel_body)[1] +
                                 dBodyGetForce(b->rear_wheel_body)[1]);
            if (lift > 0) {
                lifted = true;
                EXPECT_NEAR(lift, 32 * b->total_mass, 0.01f * 32 * b->total_mass);
            }
        }
        frame_position(b, p);
        highest = fmaxf(highest, p[1]);
    }
    EXPECT_TRUE(lifted);
    EXPECT_LT(highest, 3.5f);
}

TEST(BikeStep, ARemoteRiderIsLeftAlone)
{
    Scenario s;
    Bike *b = s.add_bike(256, 256);
    hold(b, 0.5f, 0.25f, 0.75f, 0.5f, -0.5f);
    bike_set_dab(b, 1);
    EXPECT_EQ(bike_step(b, 0), 0);
    EXPECT_TRUE(s.contacts().empty());
    const dReal *f = dBodyGetForce(b->frame_body);
    EXPECT_EQ(f[0] * f[0] + f[1] * f[1] + f[2] * f[2], 0);
    EXPECT_EQ(b->sit_dab, 1);
    EXPECT_EQ(b->front_brake, 0.75f);
    EXPECT_EQ(b->steer, -0.5f);
}

TEST(BikeStep, HelpsRestoreTheRidersOwnInputs)
{
    Scenario s;
    Bike *b = s.add_bike(256, 256);
    bike_set_auto_dab(b, 1);
    ASSERT_TRUE(s.run(1));
    hold(b, 0, 1, 0.25f, 0, 0);
    bike_set_dab(b, 0);
    ASSERT_TRUE(s.step());   // the hold brakes fully for this step only
    EXPECT_EQ(b->front_brake, 0.25f);
    EXPECT_EQ(b->rear_brake, 0);
    EXPECT_EQ(b->sit_dab, 0);
}

TEST(BikeStep, LeanOfABodyPointingStraightUpIsZero)
{
    Scenario s;
    Bike *b = s.add_bike(256, 256);
    // rolled, then pitched until the forward axis (-z) points up to within
    // 1e-7: there is no heading left to measure a lean from
    dMatrix3 roll, pitch, r;   // 3 x 4, row stride 4
    dRFromAxisAndAngle(roll, 0, 0, 1, 0.3);
    dRFromAxisAndAngle(pitch, 1, 0, 0, -M_PI / 2 + 1e-7);
    for (int i = 0; i < 3; i++) {
        for (int k = 0; k < 3; k++) {
            r[i * 4 + k] = 0;
            for (int j = 0; j < 3; j++)
                r[i * 4 + k] += pitch[i * 4 + j] * roll[j * 4 + k];
        }
        r[i * 4 + 3] = 0;
    }
    dBodySetRotation(b->frame_body, r);
    EXPECT_EQ(bike_body_lean(b->frame_body), 0);
}

TEST(Drivetrain, TheClutchAngleWrapsByRemainder)
{
    Scenario s;
    Bike *b = s.add_bike(256, 256);
    ASSERT_TRUE(s.run(0.1f));
    const float speeds[] = {1e6f, -1e7f, 3e9f};
    for (float w : speeds) {
        b->engine_speed = w;
        b->clutch_angle = 7 * w;
        bike_drivetrain_step(b);
        EXPECT_TRUE(std::isfinite(b->clutch_angle)) << w;
        EXPECT_LE(fabsf(b->clutch_angle), PI + 1e-4f) << w;
        dJointGroupEmpty(contact_group);
    }
}

TEST(Drivetrain, AutomaticClutchEngagesOverTwoThousandRpm)
{
    Scenario s;
    Bike *b = s.add_bike(256, 256);
    ASSERT_TRUE(s.run(0.5f));
    bike_set_auto_clutch_rpm(b, 3000);
    bike_set_clutch(b, 1);
    // the torque passed to the rear wheel grows with engagement
    struct Case {
        float rpm, engagement;
    } cases[] = {{3000, 0}, {4000, 0.5f}, {5000, 1}, {9000, 1}};
    for (const Case &c : cases) {
        b->engine_speed = c.rpm / 9.549296f;
        b->clutch_angle = (float)dJointGetHingeAngle(b->rear_axle_joint);
        dBodySetForce(b->rear_wheel_body, 0, 0, 0);
        dBodySetTorque(b->rear_wheel_body, 0, 0, 0);
        bike_drivetrain_step(b);
        const dReal *t = dBodyGetTorque(b->rear_wheel_body);
        double rate = dJointGetHingeAngleRate(b->rear_axle_joint);
        double G = b->info.gear_ratios[0] * b->info.primary_ratio * b->final_ratio;
        double full = ((c.rpm / 9.549296) - G * rate) * 0.75;
        EXPECT_NEAR(sqrt(t[0] * t[0] + t[1] * t[1] + t[2] * t[2]), full * c.engagement,
                    0.02 * full + 1e-3)
            << c.rpm;
    }
}

TEST(Drivetrain, EngineTorqueUsesTheNearestPointAndTheWheelieGuard)
{
    Scenario s;
    Bike *b = s.add_bike(256, 256);
    ASSERT_TRUE(s.run(0.25f));
    bike_set_throttle(b, 1);
    b->engine_speed = 8500 / 9.549296f;
    EXPECT_FLOAT_EQ(bike_get_engine_torque(b), b->info.torque_open[17]);
    b->engine_speed = 30000 / 9.549296f;
    EXPECT_FLOAT_EQ(bike_get_engine_torque(b), b->info.torque_open[49]);
    b->engine_speed = -100;
    EXPECT_FLOAT_EQ(bike_get_engine_torque(b), b->info.torque_open[0]);
    // front wheel up, rear down: no drive, engine braking stays
    b->option_bits |= BIKE_OPT_WHEELIE_GUARD;
    b->front_contact.depth = 0;
    b->rear_contact.depth = 0.1f;
    b->engine_speed = 8500 / 9.549296f;
    EXPECT_EQ(bike_get_engine_torque(b), 0);
    bike_set_throttle(b, 0);
    EXPECT_FLOAT_EQ(bike_get_engine_torque(b), b->info.torque_closed[17]);
}

TEST(TyreContacts, GripFollowsTheTileCurveInSquaredSlip)
{
    TileSurface s{};
    const float values[3] = {1.2f, 1.0f, 0.8f}, speeds[3] = {10, 20, 40};
    for (int i = 0; i < 3; i++) {
        s.friction_value[i] = values[i];
        s.friction_speed[i] = speeds[i];
    }
    struct Case {
        float slip, mu;
    } cases[] = {{0, 1.2f}, {10, 1.2f}, {sqrtf(250), 1.1f}, {20, 1.0f}, {40, 0.8f}, {90, 0.8f}};
    for (const Case &c : cases)
        EXPECT_NEAR(bike_tile_grip(&s, c.slip), c.mu, 1e-5) << c.slip;
    TileSurface one{};
    one.friction_value[0] = 0.7f;
    one.friction_speed[0] = 1;
    EXPECT_FLOAT_EQ(bike_tile_grip(&one, 0), 0.7f);
    EXPECT_FLOAT_EQ(bike_tile_grip(&one, 50), 0.7f);
}

TEST(TyreContacts, WheelContactsCarryGripAndFrictionDirection)
{
    Scenario s;
    Bike *b = s.add_bike(256, 256, 0, false);
    ASSERT_TRUE(s.run(0.5f));
    ASSERT_TRUE(s.step());
    int wheels = 0;
    for (const RecordedContact &c : s.contacts()) {
        if (c.b1 != b->front_wheel_body && c.b1 != b->rear_wheel_body)
            continue;
        wheels++;
        EXPECT_NEAR(c.mu, 1.15f, 1e-4);   // dirt, barely slipping
        EXPECT_TRUE(c.mode & dContactApprox1);
        EXPECT_TRUE(c.mode & dContactFDir1);
        EXPECT_GT(c.depth, 0);
        EXPECT_EQ(c.b2, nullptr);
        // at rest the first direction comes from the axle: along the bike
        EXPECT_NEAR(fabsf(c.fdir1[2]), 1, 1e-3);
    }
    EXPECT_EQ(wheels, 2);
}

// Arcade tyres keep 81.25 % of their grip at a lean of pi/8.
TEST(TyreContacts, ArcadeGripAtALeanOfPiOverEight)
{
    Scenario s;
    Bike *b = s.add_bike(256, 256, 0, false);
    bike_set_arcade(b, 1);
    bike_reset_pose(b);
    bike_rotate(b, 0, 0, 1, PI / 8);
    const float c = cosf(PI / 8);
    const WheelParams &w = b->info.front_wheel;
    // the front tyre 0.05 ft into the ground
    float y = (w.ring_radius * c + w.tube_radius - 0.05f) - w.position[1] * c;
    bike_translate(b, 256, y, 256);
    ASSERT_NEAR(bike_body_lean(b->frame_body), PI / 8, 1e-4);
    collide_bike_terrain(b);
    bool front = false;
    for (const RecordedContact &rc : s.contacts())
        if (rc.b1 == b->front_wheel_body) {
            front = true;
            EXPECT_NEAR(rc.mu, 1.15f * 0.8125f, 1e-3);
        }
    EXPECT_TRUE(front);
    EXPECT_NEAR(b->front_contact.depth, 0.05f, 0.01f);
    dJointGroupEmpty(contact_group);
}

TEST(Roost, SplashAtRestAndASpinStepStayFinite)
{
    Scenario s;
    Bike *b = s.add_bike(256, 256, 0, false);
    ASSERT_TRUE(s.run(0.5f));
    TileSurface *dirt = &terrain->surfaces[0];
    // a splash from a wheel standing still: the jets still have directions
    RoostParams splash = dirt->roost_types[1];
    dirt->roost_types[0] = splash;
    dirt->roost_types[1].kind = 0;
    roost_reset();
    bike_wheel_roost(&b->rear_contact, 1, 3, 2 * PI);
    EXPECT_GT(live_clods(), 0);
    // a roost whose slow and fast spin speeds are equal: a step, not 0/0
    roost_reset();
    dirt->roost_types[0].kind = 1;
    dirt->roost_types[0].slow_speed = dirt->roost_types[0].fast_speed = 10;
    dirt->roost_types[0].slip_threshold = 1;
    b->rear_contact.point_velocity[0] = 0;
    b->rear_contact.point_velocity[1] = 0;
    b->rear_contact.point_velocity[2] = 12;   // the tyre slips backwards
    dBodySetLinearVel(b->rear_wheel_body, 0, 0, -1);
    bike_wheel_roost(&b->rear_contact, 1, 3, 2 * PI);
    EXPECT_GT(live_clods(), 0);
    for (RoostClod *c = roost_live; c; c = c->next)
        for (float v : c->velocity)
            EXPECT_TRUE(std::isfinite(v));
}

TEST(Roost, BudgetFollowsTheRoostDensity)
{
    Scenario s;
    Bike *b = s.add_bike(256, 256, 0, false);
    ASSERT_TRUE(s.run(0.25f));
    int saved = roost_density;
    roost_density = 0;
    b->rear_contact.depth = b->front_contact.depth = 0.1f;
    roost_reset();
    bike_roost_step(b, 0);   // budget 0: not even the probe
    EXPECT_FLOAT_EQ(b->rear_contact.depth, 0.1f);
    roost_density = 250;
    bike_roost_step(b, 0);   // a remote bike probes the ground itself
    EXPECT_GT(b->rear_contact.depth, 0);
    EXPECT_NE(b->rear_contact.depth, 0.1f);
    roost_density = saved;
}

TEST(ShapeContacts, ForcePairsOnlyPushAndCoincidentCentresPushUp)
{
    Scenario s;
    Bike *a = s.add_bike(256, 256, 0, false);
    Bike *b = s.add_bike(300, 256, 0, false);
    ShapeSphere A{{0, 0, 0}, 1, 0.5f, 1000, 5000}, B{{1.5f, 0, 0}, 1, 0.5f, 1000, 5000};
    dBodySetPosition(a->frame_body, 0, 0, 0);
    dBodySetPosition(b->frame_body, 1.5, 0, 0);
    dBodySetLinearVel(a->frame_body, -50, 0, 0);   // moving apart fast
    dBodySetLinearVel(b->frame_body, 50, 0, 0);
    dBodySetForce(a->frame_body, 0, 0, 0);
    dBodySetForce(b->frame_body, 0, 0, 0);
    EXPECT_EQ(collide_sphere_sphere(&A, a->frame_body, &B, b->frame_body, 1, nullptr), 1);
    EXPECT_EQ(dBodyGetForce(b->frame_body)[0], 0);   // a damper would pull: nothing
    dBodySetLinearVel(a->frame_body, 0, 0, 0);
    dBodySetLinearVel(b->frame_body, 0, 0, 0);
    EXPECT_EQ(collide_sphere_sphere(&A, a->frame_body, &B, b->frame_body, 1, nullptr), 1);
    EXPECT_NEAR(dBodyGetForce(b->frame_body)[0], 0.5 * 1000, 1e-3);   // depth 0.5 x k
    EXPECT_NEAR(dBodyGetForce(a->frame_body)[0], -0.5 * 1000, 1e-3);
    // coincident centres
    SphereContact record;
    ShapeSphere C = A;
    EXPECT_EQ(collide_sphere_sphere(&A, a->frame_body, &C, b->frame_body, 0, &record), 1);
    EXPECT_FLOAT_EQ(record.normal[1], 1);
    EXPECT_FLOAT_EQ(record.depth, 2);
    // two static spheres touch but make nothing
    size_t before = s.contacts().size();
    EXPECT_EQ(collide_sphere_sphere(&A, nullptr, &B, nullptr, 0, nullptr), 1);
    EXPECT_EQ(s.contacts().size(), before);
    dJointGroupEmpty(contact_group);
}

TEST(ShapeContacts, ASphereOnTheAxleStillFindsTheRing)
{
    Scenario s;
    Bike *b = s.add_bike(256, 256, 0, false);
    const dReal *w = dBodyGetPosition(b->front_wheel_body);
    std::string text = "1\n0 0 0 0.6 1 5000 500\n";
    TempDir dir;
    write_bytes(dir.file("ball.shp"), text.data(), text.size());
    Shape *ball = shape_load(dir.file("ball.shp").c_str());
    ASSERT_TRUE(ball);
    const float pos[3] = {(float)w[0] + 0.1f, (float)w[1], (float)w[2]};
    const float rot[9] = {1, 0, 0, 0, 1, 0, 0, 0, 1};
    b->front_contact.depth = 0;
    // centred on the axle line, big enough to reach the tube
    int touch = collide_shape_wheel(ball, nullptr, pos, rot, &b->front_contact, 0);
    EXPECT_TRUE(touch);
    EXPECT_TRUE(std::isfinite(b->front_contact.normal[0]));
    dJointGroupEmpty(contact_group);
    shape_free(ball);
}

namespace {

// One solid statue (a single sphere) in the object grid while it lives.
struct TestStatue {
    TempDir dir;
    TestStatue(float x, float y, float z, float radius)
    {
        track_lists_init();
        char text[120];
        snprintf(text, sizeof text, "1\n0 0 0 %g 0.5 10000 1000\n", radius);
        write_bytes(dir.file("post.shp"), text, strlen(text));
        Statue s{};
        s.shape = shape_load(dir.file("post.shp").c_str());
        s.x = x, s.y = y, s.z = z;
        s.rotation[0] = s.rotation[4] = s.rotation[8] = 1;
        s.hit_tick = -1;
        grow_array_append(&track_statues, &s);
        objgrid_rebuild();
    }
    ~TestStatue() { track_lists_free(); }
    Statue *get() { return track_statue(0); }
};

}  // namespace

// A statue at head height ahead of the rider: hit at 25 ft/s it throws him,
// at 15 ft/s it does not; either way its hit tick records the touch.
TEST(ShapeContacts, ARiderHittingAStatueCrashesOnlyWhenFast)
{
    struct Case {
        float speed;
        bool crash;
    } cases[] = {{25, true}, {15, false}};
    for (const Case &c : cases) {
        Scenario s;
        Bike *b = s.add_bike(256, 300, 0, true);
        ASSERT_TRUE(s.run(0.25f));
        const dReal *r = dBodyGetPosition(b->rider_body);
        TestStatue post((float)r[0], (float)r[1] + 0.9f, (float)r[2] - 8, 0.5f);
        s.set_speed(b, c.speed);
        bool crashed = false;
        for (int i = 0; i < 128 && !crashed; i++) {
            ASSERT_TRUE(s.step());
            crashed = b->crash_timer > 0;
        }
        EXPECT_EQ(crashed, c.crash) << c.speed;
        EXPECT_GE(post.get()->hit_tick, 0) << c.speed;
    }
}

TEST(ShapeContacts, AStatueOutOfReachIsLeftAlone)
{
    Scenario s;
    Bike *b = s.add_bike(256, 256);
    TestStatue post(262, 2, 256, 0.5f);   // same grid cell, 6 ft to the side
    ASSERT_TRUE(s.run(1));
    EXPECT_EQ(post.get()->hit_tick, -1);
    EXPECT_EQ(b->crash_timer, 0);
}

// A 3 ft ramp at 30 ft/s: off the lip, through the air and down again on
// the wheels; and a bike parked across a slope with the brakes on.
TEST(BikeScenario, ARampJumpLandsOnTheWheels)
{
    Scenario s(GROUND_RAMP, 200);
    Bike *b = s.add_bike(256, 240);
    ASSERT_TRUE(s.run(0.25f));
    s.set_speed(b, 30);
    bool airborne = false;
    for (int i = 0; i < 4 * 128; i++) {
        hold(b, 0.4f, 1, 0, 0, 0);
        ASSERT_TRUE(s.step());
        airborne = airborne || (b->front_contact.depth == 0 && b->rear_contact.depth == 0);
    }
    float p[3];
    frame_position(b, p);
    EXPECT_TRUE(airborne);
    EXPECT_LT(p[2], 130);   // over and past the ramp
    EXPECT_EQ(b->crash_timer, 0);
    EXPECT_GT(up_y(b->frame_body), 0.9f);
    EXPECT_GT(b->front_contact.depth + b->rear_contact.depth, 0);
}

TEST(BikeScenario, ABikeHeldOnASlopeStaysFinite)
{
    Scenario s(GROUND_SLOPE, 0.15f);
    Bike *b = s.add_bike(256, 256);
    bike_set_auto_dab(b, 1);
    for (int i = 0; i < 2 * 128; i++) {
        hold(b, 0, 0, 1, 1, 0);
        ASSERT_TRUE(s.step());
    }
    EXPECT_LT(bike_speed(b), 2);
    EXPECT_GT(b->front_contact.depth + b->rear_contact.depth, 0);
}

// Three bikes side by side, each overlapping the next: the first pair test
// of the step makes contact joints, later ones with a bike that already
// touched use force pairs, so no joints join the second and third bikes.
TEST(ShapeContacts, OnlyTheFirstTouchOfAStepMakesJoints)
{
    Scenario s;
    Bike *a = s.add_bike(256, 256), *b = s.add_bike(256.9f, 256), *c = s.add_bike(257.8f, 256);
    auto owner = [&](dBodyID body) {
        for (Bike *bike : {a, b, c}) {
            dBodyID bodies[BIKE_BODIES];
            bike_bodies(bike, bodies);
            for (dBodyID x : bodies)
                if (x == body)
                    return bike;
        }
        return (Bike *)nullptr;
    };
    ASSERT_TRUE(s.step());
    int ab = 0, bc = 0;
    for (const RecordedContact &rc : s.contacts()) {
        Bike *p = owner(rc.b1), *q = owner(rc.b2);
        if (!p || !q || p == q)
            continue;
        ab += (p == a && q == b) || (p == b && q == a);
        bc += (p == b && q == c) || (p == c && q == b);
    }
    EXPECT_GT(ab, 0);
    EXPECT_EQ(bc, 0);
    EXPECT_EQ(c->last_bike_contact_tick, race_clock.tick - 1);   // c touched b all the same
}
