// More small rules of one control call, each a table worked out by hand:
// the suspension motors, the walking and foot-down helps, the crash ropes,
// the clutch slip, the wheelie guard and gearbox, the landing and slow-speed
// damping, arcade damping, righting, the planted foot's place and the tyre
// contact's softness and friction direction.

#include <gtest/gtest.h>
#include <math.h>
#include <string.h>

#include <vector>

#include "bike/bike_contacts.h"
#include "bike/bike_drivetrain.h"
#include "bike/bike_feet.h"
#include "bike/bike_physics.h"
#include "bike/bike_state.h"
#include "bike/bike_steering.h"
#include "bike/physics.h"
#include "bike/race_values.h"
#include "tests/bike/rules_fixture.h"
#include "tests/bike/track_fixture.h"

namespace {

const double PI = 3.14159265358979;

void world_point(dBodyID body, const float local[3], double out[3])
{
    dVector3 p;
    dBodyGetRelPointPos(body, local[0], local[1], local[2], p);
    for (int i = 0; i < 3; i++)
        out[i] = p[i];
}

double motor_force(dJointID j, bool slider)
{
    double vel = slider ? dJointGetSliderParam(j, dParamVel) : dJointGetHingeParam(j, dParamVel);
    double f = slider ? dJointGetSliderParam(j, dParamFMax) : dJointGetHingeParam(j, dParamFMax);
    EXPECT_EQ(fabs(vel), 1000);
    return vel > 0 ? f : -f;
}

// The fork and the shock push with the force of their own formulas, faded
// in over the first 1/32 of their travel, damped by the rate's direction.
TEST(SuspensionRule, ForkAndShockMotorsFollowTheirSprings)
{
    struct Case {
        float share, rate;   // of the travel; of the joint, once set
    } cases[] = {{1 / 64.0f, 0}, {0.5f, 2}, {0.5f, -2}, {0.75f, 0}, {0, 0}};
    for (const Case &c : cases) {
        Rig r;
        Bike *b = r.b;
        b->fork_rebound_damping = 3, b->fork_compression_damping = 7;
        b->fork_spring_rate = 40, b->fork_preload = 0.1f, b->fork_oil_level = 0.3f;
        b->shock_rebound_damping = 2, b->shock_compression_damping = 5;
        b->shock_spring_rate = 300, b->shock_preload = 0.05f;
        // a rising ratio, which the models' constant ones cannot show
        b->info.shock_ratio_start = 0.5f, b->info.shock_ratio_end = 0.9f;
        // the fork along the steering axis, the swingarm about its pivot
        double a[3], n = 0, x[3] = {1, 0, 0};
        for (int i = 0; i < 3; i++) {
            a[i] = b->info.upper_fork_origin[i] - b->info.lower_fork_origin[i];
            n += a[i] * a[i];
        }
        for (double &v : a)
            v /= sqrt(n);
        float travel = b->info.fork_travel, T = b->info.shock_travel;
        slide_for_slider(b->fork_joint, b->lower_fork_body, a, -c.share * travel);
        turn_for_hinge(b->swingarm_joint, b->swingarm_body, x, -c.share * T);
        for (double sign : {1.0, -1.0}) {
            double v = sign * c.rate;
            dBodySetLinearVel(b->lower_fork_body, a[0] * v, a[1] * v, a[2] * v);
            if ((dJointGetSliderPositionRate(b->fork_joint) > 0) == (c.rate > 0))
                break;
        }
        for (double sign : {1.0, -1.0}) {
            dBodySetAngularVel(b->swingarm_body, sign * c.rate, 0, 0);
            if ((dJointGetHingeAngleRate(b->swingarm_joint) > 0) == (c.rate > 0))
                break;
        }
        double s = dJointGetSliderPosition(b->fork_joint), fr = dJointGetSliderPositionRate(b->fork_joint);
        double ang = dJointGetHingeAngle(b->swingarm_joint), sr = dJointGetHingeAngleRate(b->swingarm_joint);
        bike_step(b, 1);

        double comp = fmin(fmax(-s, 0), travel), L = travel + 0.3;
        double ramp = fmin(fmax(-32 * s / travel, 0), 1);
        double F = ramp * (82.46169 * L / (L - comp) - 82.46169 + (0.1 - s) * 40 -
                           fr * (fr >= 0 ? 3 : 7));
        EXPECT_NEAR(motor_force(b->fork_joint, true), F, 1e-3 * fabs(F) + 1e-3) << c.share << " " << c.rate;

        double r0 = b->info.shock_ratio_start, r1 = b->info.shock_ratio_end;
        double u = -ang / T, d = (r1 - r0) / T * u, R = r0 + d, stroke = r0 * u + 0.5 * u * d;
        double D = -sr * (sr >= 0 ? 2 : 5);
        double sramp = fmin(fmax(-32 * ang / T, 0), 1);
        double G = sramp * (R * (stroke + 0.05) * 300 + R * R * D);
        EXPECT_NEAR(motor_force(b->swingarm_joint, false), G, 1e-3 * fabs(G) + 1e-3)
            << c.share << " " << c.rate;
    }
}

// The vertical seat spring's depth tells the sit/dab value the helps chose
// for this step (0.125 + ey - 0.5 sit_dab, the rider on the seat point).
double vertical_seat_depth(const Bike *b)
{
    for (const Seen &s : seen)
        if (s.b1 == b->rider_body && s.b2 == b->frame_body && fabs(s.normal[1]) > 0.5)
            return s.depth * (s.normal[1] > 0 ? 1 : -1);
    ADD_FAILURE() << "no vertical seat spring";
    return 0;
}

void seat_rider(Bike *b)
{
    float S[3];
    seat_world(b, S);
    dBodySetPosition(b->rider_body, S[0], S[1], S[2]);
}

// Walking pushes the bike backwards towards a speed pulsing between 0 and
// 4 ft/s with 2000 lbf and sits the rider down; the frame here moves back
// at 3.5 ft/s.
TEST(HelpRule, WalkingPushesTowardsThePulsingSpeed)
{
    struct Case {
        int tick;
        float pulse;
    } cases[] = {{32, 2 * (float)(sin(32 * 2 * PI / 127) + 1)},
                 {95, 2 * (float)(sin(95 * 2 * PI / 127) + 1)},
                 {0, 2}};
    for (const Case &c : cases) {
        Rig r;
        Bike *b = r.b;
        seat_rider(b);
        b->back_up = 1;
        b->sit_dab = 0;
        race_clock.tick = c.tick;
        dBodySetLinearVel(b->frame_body, 0, 0, 3.5);   // +z is backwards
        seen.clear();
        bike_step(b, 1);
        double d = 3.5 - c.pulse, ramp = fmin(fmax((fabs(d) - 0.25) * 0.8, 0), 1);
        double want = fabs(d) * fabs(d) < 0.0625 ? 0 : -2000 * ramp * (d > 0 ? 1 : -1);
        EXPECT_NEAR(dBodyGetForce(b->frame_body)[2], want, 0.5) << c.tick;
        EXPECT_NEAR(vertical_seat_depth(b), 0.125 - 0.5, 1e-4) << c.tick;
        EXPECT_EQ(b->sit_dab, 0);   // the caller's own value again
        race_clock.tick = 0;
    }
}

// The foot-down help: at speed the dab share is 1 - speed / max_dab_speed,
// taken when the throttle is shut or the bike leans past pi/16; slower than
// walking with the throttle shut and both wheels down it also holds the
// bike with 1000 lbf.
TEST(HelpRule, FootDownHelpSitsByTheSpeedAndHoldsABikeAtRest)
{
    struct Case {
        float speed, throttle, lean, sit, hold;
    } cases[] = {
        {10, 0, 0, 0.6f, 0},
        {20, 0, 0, 0.2f, 0},
        {10, 1, 0.25f, 0.6f, 0},   // leaning: taken with the throttle open
        {10, 1, 0.15f, 0, 0},      // upright enough: not taken
        {3, 0, 0, 0.88f, 1000},
    };
    for (const Case &c : cases) {
        Rig r;
        Bike *b = r.b;
        if (c.lean != 0)
            bike_rotate(b, 0, 0, 1, c.lean);
        seat_rider(b);
        b->option_bits = BIKE_OPT_AUTO_DAB;
        b->max_dab_speed = 25;
        b->throttle = c.throttle;
        b->clutch = 1;
        b->sit_dab = 0;
        b->front_contact.depth = b->rear_contact.depth = 0.1f;
        dVector3 fwd;
        dBodyVectorToWorld(b->frame_body, 0, 0, -1, fwd);
        dBodyID bodies[BIKE_BODIES];
        bike_bodies(b, bodies);
        for (dBodyID body : bodies)
            dBodySetLinearVel(body, fwd[0] * c.speed, fwd[1] * c.speed, fwd[2] * c.speed);
        seen.clear();
        bike_step(b, 1);
        EXPECT_NEAR(vertical_seat_depth(b), 0.125 - 0.5 * c.sit, 1e-4) << c.speed << " " << c.lean;
        if (c.hold > 0) {
            // against the motion, horizontally
            const dReal *f = dBodyGetForce(b->frame_body);
            EXPECT_NEAR(f[2], -fwd[2] * c.hold, 1) << c.speed;
            EXPECT_NEAR(dJointGetHingeParam(b->front_axle_joint, dParamFMax), b->brake_torque, 1e-3);
        }
    }
}

// The crashed rider's arm ropes are 7/8 of his arm long; on the crash step
// a rope of 8 ft also runs from his hips to 10 ft behind the grips.
TEST(HelpRule, CrashRopesHaveTheArmsAndTheHipsLengths)
{
    const int timers[] = {512, 400};
    for (int timer : timers) {
        Rig r;
        Bike *b = r.b;
        b->crash_timer = timer;
        dJointAttach(b->rider_joint, nullptr, nullptr);
        const dReal *p = dBodyGetPosition(b->rider_body);
        dBodySetPosition(b->rider_body, p[0] + 1, p[1] + 6, p[2] - 8);
        dBodySetLinearVel(b->rider_body, 0, 0, 5);
        seen.clear();
        bike_step(b, 1);
        const BikeInfo &info = b->info;
        std::vector<double> want;
        for (int i = 0; i < 2; i++) {
            double s[3], g[3], d2 = 0;
            world_point(b->rider_body, info.shoulder_points[i], s);
            world_point(b->upper_fork_body, info.grip_points[i], g);
            for (int k = 0; k < 3; k++)
                d2 += (g[k] - s[k]) * (g[k] - s[k]);
            want.push_back(sqrt(d2) - 0.875 * (info.upper_arm_length + info.forearm_length));
        }
        if (timer == 512) {
            const float hip[3] = {0, info.hip_points[1][1], info.hip_points[1][2]};
            const float grip[3] = {0, info.grip_points[1][1], info.grip_points[1][2] + 10};
            double h[3], g[3], d2 = 0;
            world_point(b->rider_body, hip, h);
            world_point(b->upper_fork_body, grip, g);
            for (int k = 0; k < 3; k++)
                d2 += (g[k] - h[k]) * (g[k] - h[k]);
            want.push_back(sqrt(d2) - 8);
        }
        std::vector<double> got;
        int seat_ropes = 0;
        for (const Seen &s : seen) {
            if (s.b1 == b->rider_body && s.b2 == b->upper_fork_body)
                got.push_back(s.depth);
            seat_ropes += s.b1 == b->frame_body && s.b2 == b->rider_body;
        }
        ASSERT_EQ(got.size(), want.size()) << timer;
        for (size_t i = 0; i < got.size(); i++)
            EXPECT_NEAR(got[i], want[i], 1e-4) << timer << " " << i;
        // still fast at 512: the remount has not begun
        EXPECT_EQ(seat_ropes > 0, timer < 512) << timer;
    }
}

// A stopped bike leaning between pi/8 and 0.35 pi with the foot down turns
// towards the next gate about the vertical at pi/2 rad/s: gently (by four
// times the side over the distance ahead) for a target ahead within a
// quarter of its distance sideways, else with its full weight x 320 and
// lifted by its weight shared by the grounded wheels.
TEST(HelpRule, AStoppedBikeTurnsTowardsTheNextGate)
{
    struct Case {
        float lean, dx, dz;
        int motors;
        float vel, share;   // of 320 x total mass
        bool lifted;
    } cases[] = {
        {0.5f, 10, -60, 1, -(float)PI / 2, 4 * 10 / 60.0f, false},
        {0.5f, -10, -60, 1, (float)PI / 2, 4 * 10 / 60.0f, false},
        {0.5f, 20, -60, 1, -(float)PI / 2, 1, true},
        {0.5f, 0, 60, 1, -(float)PI / 2, 1, true},    // behind
        {-0.6f, 5, 60, 1, -(float)PI / 2, 1, true},
        {1.2f, 0, 60, 0, 0, 0, false},                // too far over: only righted
        {0.35f, 0, 60, 0, 0, 0, false},               // nearly upright
    };
    for (const Case &c : cases) {
        Rig r;
        TestLaps laps({0, 1}, {0, 1});
        Bike *b = r.b;
        b->option_bits = BIKE_OPT_AUTO_DAB;
        b->sit_dab = 1;
        b->max_dab_speed = 25;
        b->gates_passed = 1;
        b->front_contact.depth = b->rear_contact.depth = 0.1f;
        bike_rotate(b, 0, 0, 1, c.lean);
        const dReal *p = dBodyGetPosition(b->frame_body);
        checkpoints[1].pos[0] = (float)p[0] + c.dx;
        checkpoints[1].pos[1] = (float)p[1];
        checkpoints[1].pos[2] = (float)p[2] + c.dz;
        clear_forces(b);
        bike_dab_step(b);
        std::vector<Motor> m = amotors(b->frame_body);
        ASSERT_EQ((int)m.size(), c.motors) << c.lean << " " << c.dx << " " << c.dz;
        if (c.motors) {
            EXPECT_NEAR(m[0].vel, c.vel, 1e-6);
            EXPECT_NEAR(m[0].fmax, 320 * b->total_mass * c.share, 1e-3 * m[0].fmax + 1e-3)
                << c.dx << " " << c.dz;
            EXPECT_NEAR(m[0].axis[1], 1, 1e-6);
        }
        double lift = dBodyGetForce(b->front_wheel_body)[1] + dBodyGetForce(b->rear_wheel_body)[1];
        EXPECT_NEAR(lift, c.lifted ? 32 * b->total_mass : 0, 1e-3) << c.dx << " " << c.dz;
    }
}

// With the front wheel in the air the foot goes down only when the ground
// is within the seat height plus a foot of the rider.
TEST(HelpRule, AnAirborneFootGoesDownOnlyNearTheGround)
{
    const float gaps[][2] = {{-0.1f, 1}, {0.1f, 0}};
    for (const auto &gap : gaps) {
        Rig r;
        Bike *b = r.b;
        b->option_bits = BIKE_OPT_ARCADE;   // no righting
        b->sit_dab = 1;
        b->dab = 0;
        b->max_dab_speed = 25;
        b->front_contact.depth = 0;
        b->rear_contact.depth = 0.1f;
        float reach = b->info.seat_point[1] + 1;
        double y = dBodyGetPosition(b->rider_body)[1];
        bike_translate(b, 0, (float)(reach + gap[0] - y), 0);   // ground at 0
        bike_dab_step(b);
        EXPECT_FLOAT_EQ(b->dab, gap[1] * 8 / 128.0f) << gap[0];
    }
}

// ---- drivetrain ------------------------------------------------------------

// A wind beyond e x pi/4 slips: the engine side is put back to the limit,
// then carried on by the engine's turn of this step.
TEST(DrivetrainRule, TheClutchSlipsBeyondAQuarterTurnOfEngagement)
{
    struct Case {
        float wind, clutch, limit;
    } cases[] = {{1.0f, 1, (float)PI / 4}, {1.0f, 0.5f, (float)PI / 8}, {0.1f, 1, 0.1f},
                 {-1.0f, 1, -(float)PI / 4}};
    for (const Case &c : cases) {
        Rig r;
        Bike *b = r.b;
        double axle = wind_clutch(b, c.clutch, c.wind);
        bike_drivetrain_step(b);
        double G = overall_ratio(b);
        double want = axle + c.limit + b->engine_speed / 128.0 / G;
        EXPECT_NEAR(b->clutch_angle, want, 1e-4) << c.wind << " " << c.clutch;
    }
}

// With the front wheel up and the rear down the wheelie guard cuts the
// drive unless the nose is already dropping faster than 1/32 rad/s.
TEST(DrivetrainRule, TheWheelieGuardLetsGoOnceTheNoseDrops)
{
    struct Case {
        float pitch, front, rear;
        bool drive;
    } cases[] = {{0, 0, 0.1f, false}, {-0.02f, 0, 0.1f, false}, {-0.1f, 0, 0.1f, true},
                 {0.5f, 0, 0.1f, false}, {0, 0.1f, 0.1f, true}, {0, 0, 0, true}};
    for (const Case &c : cases) {
        Rig r;
        Bike *b = r.b;
        b->option_bits = BIKE_OPT_WHEELIE_GUARD;
        b->throttle = 1;
        b->engine_speed = 8500 / 9.549296f;
        b->front_contact.depth = c.front;
        b->rear_contact.depth = c.rear;
        dBodySetAngularVel(b->frame_body, c.pitch, 0, 0);   // about its own x at rest
        EXPECT_FLOAT_EQ(bike_get_engine_torque(b), c.drive ? b->info.torque_open[17] : 0)
            << c.pitch << " " << c.front << " " << c.rear;
    }
}

// The gearbox shifts only with the rear suspension loaded, and never into a
// gear that is not there.
TEST(DrivetrainRule, AutoShiftNeedsALoadedShockAndAnExistingGear)
{
    struct Case {
        float arm;
        int gear, missing, after;
    } cases[] = {{-0.05f, 0, 0, 1}, {-0.005f, 0, 0, 0}, {-0.05f, 4, 5, 4}, {-0.05f, 3, 5, 4}};
    for (const Case &c : cases) {
        Rig r;
        Bike *b = r.b;
        const double x[3] = {1, 0, 0};
        turn_for_hinge(b->swingarm_joint, b->swingarm_body, x, c.arm);
        if (c.missing)
            b->info.gear_ratios[c.missing] = -1;
        b->option_bits = BIKE_OPT_AUTO_SHIFT;
        b->gear = c.gear;
        double G = b->info.gear_ratios[c.gear] * b->info.primary_ratio * b->final_ratio;
        double spin = 14000 / 9.549296 / G;
        dVector3 ax;
        dBodyVectorToWorld(b->rear_wheel_body, 1, 0, 0, ax);
        for (double sign : {1.0, -1.0}) {
            dBodySetAngularVel(b->rear_wheel_body, ax[0] * spin * sign, ax[1] * spin * sign,
                               ax[2] * spin * sign);
            if (dJointGetHingeAngleRate(b->rear_axle_joint) > 0)
                break;
        }
        b->rear_contact.depth = 0;
        race_clock.tick = 64;
        bike_drivetrain_step(b);
        EXPECT_EQ(b->gear, c.after) << c.arm << " " << c.gear;
        race_clock.tick = 0;
    }
}

// ---- steering --------------------------------------------------------------

// Rolling with a roll rate of 0.2 rad/s and roll damping 20: the damping is
// raised after a landing (decaying by (factor - 1) / falloff a second) and
// below the slow-damping speed.
TEST(SteeringRule, LandingAndSlowSpeedRaiseTheRollDamping)
{
    struct Case {
        float mult, factor, falloff, slow_speed, slow_factor, speed;
        float torque, mult_after;
    } cases[] = {
        {2, 2, 0.25f, 0, 1, 0, 1.5f * 0.2f * 20 * 2, 2 - 1 / 32.0f},
        {1.01f, 2, 0.25f, 0, 1, 0, 1.5f * 0.2f * 20 * 1.01f, 1},
        {3, 3, 0, 0, 1, 0, 1.5f * 0.2f * 20 * 3, 1},
        {1, 2, 0.25f, 10, 3, 5, 1.5f * 0.2f * 20 * 2, 1},   // (1 - 3) 0.5 + 3
        {1, 2, 0.25f, 10, 3, 12, 1.5f * 0.2f * 20, 1},
    };
    for (const Case &c : cases) {
        Rig r;
        Bike *b = r.b;
        b->option_bits = 0;
        b->roll_damping = 20, b->leveling = 0, b->steering_strength = 10;
        b->max_steering_force = 1000, b->direct_steering = 1, b->steer = 0;
        b->roll_limit_angle = 0.3f;
        b->landing_multiplier = c.mult;
        b->land_damping_factor = c.factor;
        b->land_damping_falloff = c.falloff;
        b->slow_damping_speed = c.slow_speed;
        b->slow_damping_factor = c.slow_factor;
        roll_and_ride(b, 0.2, c.speed);
        spin_front_wheel(b, 0.2, 5);
        b->front_contact.depth = 0.1f;
        clear_forces(b);
        bike_steer_step(b);
        EXPECT_NEAR(steer_torque_about_axis(b), c.torque, 2e-3) << c.mult << " " << c.speed;
        EXPECT_NEAR(b->landing_multiplier, c.mult_after, 1e-6) << c.mult;
    }
}

// Arcade: the bars servo to the rolling angle less half the steer, and the
// frame is damped by a quarter of the velocity 20 ft behind it.
TEST(SteeringRule, ArcadeDampsTheTailAndTurnsTheBarsByHalfTheSteer)
{
    struct Case {
        float v[3], w[3], steer;
        float force[3], torque;
    } cases[] = {
        {{3, 0, 0}, {0, 0, 0}, 0, {-0.75f, 0, 0}, 0},
        {{0, 0, 0}, {0, 0.5f, 0}, 0, {-2.5f, 0, 0}, 0},   // yawing: the tail swings
        {{0, 0, 0}, {0, 0, 0}, 0.2f, {0, 0, 0}, -10 * 0.5f * (8 * 0.06875f - 1 / 2400.0f)},
    };
    for (const Case &c : cases) {
        Rig r;
        Bike *b = r.b;
        b->option_bits = BIKE_OPT_ARCADE;
        b->steering_strength = 10;
        b->steer = c.steer;
        dBodySetLinearVel(b->frame_body, c.v[0], c.v[1], c.v[2]);
        dBodyID bodies[BIKE_BODIES];
        bike_bodies(b, bodies);
        for (dBodyID body : bodies)   // turning as one: the bars at rest on the frame
            dBodySetAngularVel(body, c.w[0], c.w[1], c.w[2]);
        clear_forces(b);
        bike_arcade_steer_step(b);
        const dReal *f = dBodyGetForce(b->frame_body);
        for (int i = 0; i < 3; i++)
            EXPECT_NEAR(f[i], c.force[i], 1e-4) << c.steer << " " << i;
        EXPECT_NEAR(steer_torque_about_axis(b), c.torque, 1e-4) << c.steer;
    }
}

// Righting a stopped bike with the foot down: a target roll rate of pi/8
// back up (2 lean below pi/16), 400 lbf at the frame 4 ft up (scaled down
// below pi/32), shared out by how far the lean is beyond the limit (0 at
// rest) and how much the rider steers towards upright.
TEST(SteeringRule, RightingAStoppedBike)
{
    struct Case {
        float lean, rr, steer, g;
        bool tilted;   // more than 45 degrees: only lifted
    } cases[] = {
        {0.3f, 0, 0, 400, false},
        {0.1f, 0, 0.75f, 400 * (0.4f + 0.6f * 0.5f), false},
        {0.1f, 0, -0.75f, 400 * 0.4f, false},
        {0.05f, 0, 0, 0.05f * 400 * 10.185916f * 0.2f, false},
        {0.3f, -0.5f, 0, 0, false},   // already righting fast enough
        {0.1f, -0.15f, 0, 400 * 0.4f, false},   // not yet at 2 x 0.1 rad/s
        {0.1f, -0.25f, 0, 0, false},
        {-0.3f, 0, -1, -400, false},
        {0.6f, 0, 0, 400, false},     // up axis still above 0.707
        {0.8f, 0, 0, 400, true},
        {1.0f, 0, 0, 400, true},
    };
    for (const Case &c : cases) {
        Rig r;
        Bike *b = r.b;
        b->option_bits = 0;
        b->sit_dab = 1;
        b->max_dab_speed = 25;
        b->steer = c.steer;
        b->front_contact.depth = b->rear_contact.depth = 0.1f;
        bike_rotate(b, 0, 0, 1, c.lean);
        dVector3 z;
        dBodyVectorToWorld(b->frame_body, 0, 0, 1, z);
        dBodySetAngularVel(b->frame_body, z[0] * c.rr, z[1] * c.rr, z[2] * c.rr);
        clear_forces(b);
        bike_dab_step(b);
        const dReal *f = dBodyGetForce(b->frame_body);
        double fx = c.tilted ? 0 : c.g * cos(c.lean);
        double fy = c.tilted ? fabs(c.g) : 0.125 * fabs(c.g) + c.g * sin(c.lean);
        EXPECT_NEAR(f[0], fx, 1e-2) << c.lean << " " << c.steer;
        EXPECT_NEAR(f[1], fy, 1e-2) << c.lean << " " << c.steer;
    }
}

// ---- feet ------------------------------------------------------------------

// The planted foot stands beside the hips, half a hip width further out
// upright and less when leaning, reaching back at rest and forward with
// speed, more the more the bike leans.
TEST(FeetRule, APlantedFootStandsBesideTheHips)
{
    struct Case {
        float lean, speed;
        int foot;
    } cases[] = {{0, 0, 0}, {0, 0, 1}, {0.3f, 7.5f, 0}, {0.3f, 20, 0}, {-0.3f, 0, 1}};
    for (const Case &c : cases) {
        Rig r;
        Bike *b = r.b;
        if (c.lean != 0)
            bike_rotate(b, 0, 0, 1, c.lean);
        b->dab = 1;
        dVector3 fwd;
        dBodyVectorToWorld(b->frame_body, 0, 0, -1, fwd);
        dBodySetLinearVel(b->frame_body, fwd[0] * c.speed, fwd[1] * c.speed, fwd[2] * c.speed);
        float fa[3], fb[3];
        bikedraw_foot_points(b, fa, nullptr, fb, nullptr);
        double ha[3], hb[3];
        world_point(b->rider_body, b->info.hip_points[0], ha);
        world_point(b->rider_body, b->info.hip_points[1], hb);
        double g = fmin(fabs(c.lean) * 4 / PI, 1), q = fmin(c.speed / 15, 1);
        double reach = (q * 1.25 - 0.25) * g * 2.5;
        double spread = c.foot == 0 ? 0.5 * g - 0.5 : 0.5 - 0.5 * g;
        const double *hip = c.foot == 0 ? ha : hb;
        const float *got = c.foot == 0 ? fa : fb;
        for (int i : {0, 2}) {
            double want = hip[i] + (hb[i] - ha[i]) * spread + fwd[i] * reach;
            EXPECT_NEAR(got[i], want, 1e-4) << c.lean << " " << c.speed << " " << i;
        }
    }
}

// ---- tyres -----------------------------------------------------------------

// The tyre contact stiffens with the cube of its depth share, and its first
// friction direction lies across the slip unless the slip is too small
// (|n x v|^2 below 2^-10), then across the axle.
TEST(TyreRule, TheTyreContactsSoftnessAndFrictionDirection)
{
    struct Case {
        float share, v[3];
        float k, c, fdir[3];
    } cases[] = {
        {0.5f, {0, 0, 0.05f}, 4000, 487.5f, {1, 0, 0}},
        {1, {0, 0, 0.05f}, 25000, 2500, {1, 0, 0}},
        {0.25f, {0, 0, 0.02f}, 1375, 235.9375f, {0, 0, -1}},   // too slow: the axle's
        {0.5f, {0, 0, -0.05f}, 4000, 487.5f, {-1, 0, 0}},
    };
    for (const Case &c : cases) {
        Rig r;
        Bike *b = r.b;
        WheelContact *wc = &b->front_contact;
        press_front_wheel(b, c.share, c.v);
        seen.clear();
        ASSERT_EQ(collide_wheel_terrain(terrain, wc, 1), 1);
        ASSERT_EQ(seen.size(), 1u);
        EXPECT_NEAR(seen[0].k(), c.k, 1e-3 * c.k) << c.share;
        EXPECT_NEAR(seen[0].c(), c.c, 1e-3 * c.c) << c.share;
        EXPECT_TRUE(seen[0].mode & dContactFDir1);
        for (int i = 0; i < 3; i++)
            EXPECT_NEAR(seen[0].fdir[i], c.fdir[i], 1e-4) << c.share << " " << c.v[2] << " " << i;
    }
}

}  // namespace
