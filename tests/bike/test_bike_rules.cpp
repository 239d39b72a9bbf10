// The small rules of the control step, drivetrain and steering, each pinned
// by a table of cases worked out by hand: the forces, torques, motors and
// spring contacts a single call leaves behind, read before any world step.

#include <gtest/gtest.h>
#include <math.h>

#include <vector>

#include "bike/bike_contacts.h"
#include "bike/bike_crash.h"
#include "bike/bike_drivetrain.h"
#include "bike/bike_physics.h"
#include "bike/bike_state.h"
#include "bike/bike_steering.h"
#include "bike/physics.h"
#include "bike/race_values.h"
#include "tests/bike/rules_fixture.h"

namespace {

const double PI = 3.14159265358979;

// ---- the control step ------------------------------------------------------

TEST(StepRule, PushTowardVelocityRampsOverTheFirstFootPerSecond)
{
    Rig r;
    struct Case {
        float v[3], target[3];
        float force[3];   // for a 100 lbf maximum
    } cases[] = {
        {{0.2f, 0, 0}, {0, 0, 0}, {0, 0, 0}},          // under 0.25 ft/s: nothing
        {{1, 0, 0}, {0, 0, 0}, {-60, 0, 0}},           // 1 ft/s: 60 %
        {{0, 0, 0.5f}, {0, 0, 0}, {0, 0, -20}},        // 0.5 ft/s: 20 %
        {{3, 0, 0}, {0, 0, 0}, {-100, 0, 0}},          // full from 1.5 ft/s
        {{0.6f, 0.8f, 0}, {0, 0, 0}, {-36, 0, 0}},     // ramp from all three, no vertical push
        {{0, 0, 0}, {0, 0, -2}, {0, 0, -100}},         // towards a moving target
    };
    for (const Case &c : cases) {
        dBodySetLinearVel(r.b->frame_body, c.v[0], c.v[1], c.v[2]);
        clear_forces(r.b);
        bike_push_toward_velocity(r.b->frame_body, 100, c.target);
        const dReal *f = dBodyGetForce(r.b->frame_body);
        for (int i = 0; i < 3; i++)
            EXPECT_NEAR(f[i], c.force[i], 1e-3) << c.v[0] << " " << c.v[1] << " " << c.v[2];
    }
}

// The rider placed at a chosen offset from the seat point, on a level bike.
void place_rider(Rig &r, float ey, float ez)
{
    float S[3];
    seat_world(r.b, S);
    dBodySetPosition(r.b->rider_body, S[0], S[1] - ey, S[2] - ez);
}

TEST(StepRule, SeatSpringsHoldTheRiderAboveAndOnTheSeat)
{
    struct Case {
        float sit, lean, zspring, yspring, ydamping, ey, ez;
        // fore and aft: k, c, signed depth along +z (0 k: no contact)
        float kz, cz, gz;
        // vertical: k, c, signed depth along +y
        float ky, cy, gy;
    } cases[] = {
        // t = 0.1, g = 0.2: progressive 600 * 0.5 + 100 * 0.2; g_y = 0.2 + 0.125
        {0, 0, 0.5f, 0.5f, 0.3f, 0.2f, 0.3f, 320, 0, 0.2f, 200, 30, 0.325f},
        // full sit and leaning back: t = 0.2 - 0.5, g = -0.2; g_y = 0.2 + 0.125 - 0.5
        {1, 0.5f, 1, 1, 0, 0.2f, -0.5f, 620, 0, -0.2f, 400, 0, -0.175f},
        // out of the seat's range both ways: stiff and damped
        {0, 0, 0.5f, 0.5f, 0.3f, 0.6f, 0.9f, 2500, 2500, 0.6f, 2500, 2500, 0.725f},
        {0, 0, 0.5f, 0.5f, 0.3f, -0.8f, -0.9f, 2500, 2500, -0.5f, 2500, 2500, -0.675f},
        // exactly on target with no fore-aft spring: no fore-aft contact
        {0, 0, 0, 0.25f, 0, 0, 0, 0, 0, 0, 100, 0, 0.125f},
    };
    for (const Case &c : cases) {
        Rig r;
        r.b->sit_dab = c.sit;
        r.b->lean = c.lean;
        r.b->rider_zspring = c.zspring;
        r.b->rider_yspring = c.yspring;
        r.b->rider_ydamping = c.ydamping;
        place_rider(r, c.ey, c.ez);
        seen.clear();
        bike_step(r.b, 1);
        std::vector<Seen> z, y;
        for (const Seen &s : seen) {
            if (s.b1 != r.b->rider_body || s.b2 != r.b->frame_body)
                continue;
            (fabs(s.normal[2]) > 0.5 ? z : y).push_back(s);
        }
        const dReal *P = dBodyGetPosition(r.b->rider_body);
        ASSERT_EQ(z.size(), c.kz > 0 ? 1u : 0u) << c.ez;
        ASSERT_EQ(y.size(), 1u) << c.ey;
        if (c.kz > 0) {
            EXPECT_NEAR(z[0].k(), c.kz, 0.5) << c.ez;
            EXPECT_NEAR(z[0].c(), c.cz, 0.5) << c.ez;
            EXPECT_NEAR(z[0].depth * z[0].normal[2], c.gz, 1e-4) << c.ez;
            EXPECT_GE(z[0].depth, 0);
            EXPECT_NEAR(z[0].pos[2], P[2], 1e-4);
        }
        EXPECT_NEAR(y[0].k(), c.ky, 0.5) << c.ey;
        EXPECT_NEAR(y[0].c(), c.cy, 0.5) << c.ey;
        EXPECT_NEAR(y[0].depth * y[0].normal[1], c.gy, 1e-4) << c.ey;
        EXPECT_GE(y[0].depth, 0);
        EXPECT_NEAR(y[0].pos[1], P[1], 1e-4);
    }
}

TEST(StepRule, TheRiderJointIsAPureDamper)
{
    const float dampings[][2] = {{0, 1 / 5.0f}, {0.5f, 1 / 20.0f}, {1, 1 / 35.0f}};
    for (const auto &d : dampings) {
        Rig r;
        r.b->rider_zdamping = d[0];
        bike_step(r.b, 1);
        EXPECT_NEAR(dJointGetHinge2Param(r.b->rider_joint, dParamSuspensionCFM), d[1], 1e-6) << d[0];
        EXPECT_EQ(dJointGetHinge2Param(r.b->rider_joint, dParamSuspensionERP), 0) << d[0];
    }
}

// The settled bike's shock, given a rate each way: the motor pushes with the
// spring and ratio-squared damping of the shock's own formula.
TEST(StepRule, ShockDampingActsThroughTheSquaredRatio)
{
    Rig r;
    ASSERT_TRUE(r.s.run(1));
    Bike *b = r.b;
    double a = dJointGetHingeAngle(b->swingarm_joint);
    ASSERT_LT(a, -0.01);   // loaded
    b->shock_rebound_damping = 3;
    b->shock_compression_damping = 7;
    const float spins[] = {2, -2};
    for (float spin : spins) {
        dVector3 x;
        dBodyVectorToWorld(b->swingarm_body, 1, 0, 0, x);
        const dReal *w = dBodyGetAngularVel(b->frame_body);
        dBodySetAngularVel(b->swingarm_body, w[0] + x[0] * spin, w[1] + x[1] * spin,
                           w[2] + x[2] * spin);
        double rate = dJointGetHingeAngleRate(b->swingarm_joint);
        ASSERT_GT(fabs(rate), 1);
        dJointGroupEmpty(contact_group);
        bike_step(b, 1);
        double T = b->info.shock_travel, r0 = b->info.shock_ratio_start, r1 = b->info.shock_ratio_end;
        double u = -a / T, d = (r1 - r0) / T * u, R = r0 + d, stroke = r0 * u + 0.5 * u * d;
        double D = -rate * (rate >= 0 ? 3 : 7);
        double ramp = fmin(fmax(-32 * a / T, 0), 1);
        double F = ramp * (R * (stroke + b->shock_preload) * b->shock_spring_rate + R * R * D);
        double vel = dJointGetHingeParam(b->swingarm_joint, dParamVel);
        double fmax = dJointGetHingeParam(b->swingarm_joint, dParamFMax);
        EXPECT_NEAR(vel > 0 ? fmax : -fmax, F, 1e-3 * fabs(F) + 1e-3) << spin;
        EXPECT_EQ(fabs(vel), 1000);
    }
}

// In the air with the bars straight the steering adds nothing, so the front
// wheel's torque is the damping of its non-spin turning alone.
TEST(StepRule, SteeringDampingBrakesAllButTheWheelsSpin)
{
    struct Case {
        float heading, damping;
        float w[3], torque[3];
    } cases[] = {
        {0, 10, {3, 2, -1}, {0, -20, 10}},          // axle along +x: spin 3 left alone
        {(float)PI / 2, 4, {2, 0, 5}, {-8, 0, 0}},  // axle along -z
        {0, 0, {0, 5, 5}, {0, 0, 0}},
    };
    for (const Case &c : cases) {
        Rig r(c.heading);
        Bike *b = r.b;
        b->steering_damping = c.damping;
        b->option_bits = 0;
        dBodySetAngularVel(b->front_wheel_body, c.w[0], c.w[1], c.w[2]);
        bike_step(b, 1);
        const dReal *t = dBodyGetTorque(b->front_wheel_body);
        for (int i = 0; i < 3; i++)
            EXPECT_NEAR(t[i], c.torque[i], 1e-3) << c.heading << " " << i;
    }
}

// The joint feedback of the last world step, cancelled on the frame: the
// force sum, and the torques plus each force's moment about the frame.
TEST(StepRule, JointReactionsAreCancelledOnTheFrame)
{
    struct Case {
        int tick, crash, joint;
        bool detach;
        bool applied;
    } cases[] = {
        {2, 0, 1, false, true},  {5, 0, 3, false, true},   {9, 0, 5, false, true},
        {1, 0, 1, false, false},  // the first steps' feedback is not the bike's yet
        {2, 3, 1, false, false},  // crashed
        {2, 0, 1, true, false},   // a joint without both bodies: nothing at all
    };
    for (const Case &c : cases) {
        Rig r;
        Bike *b = r.b;
        dBodySetPosition(b->frame_body, 100, 2, 50);   // the moments are about the frame
        const dJointID joints[BIKE_JOINTS] = {b->front_axle_joint, b->rear_axle_joint,
                                              b->steering_joint,   b->fork_joint,
                                              b->swingarm_joint,   b->rider_joint};
        memset(b->joint_feedback, 0, sizeof b->joint_feedback);
        dJointFeedback *fb = &b->joint_feedback[c.joint];
        const double f1[3] = {1, 2, 3}, t1[3] = {0, 0, 4}, f2[3] = {-3, 0.5, 0}, t2[3] = {1, 0, 0};
        for (int i = 0; i < 3; i++) {
            fb->f1[i] = f1[i];
            fb->t1[i] = t1[i];
            fb->f2[i] = f2[i];
            fb->t2[i] = t2[i];
        }
        race_clock.tick = c.tick;
        b->crash_timer = c.crash;
        if (c.detach)
            dJointAttach(b->rider_joint, nullptr, nullptr);
        clear_forces(b);
        bike_cancel_joint_reaction(b);
        double F[3] = {0, 0, 0}, T[3] = {0, 0, 0};
        if (c.applied) {
            const dReal *p0 = dBodyGetPosition(b->frame_body);
            const dReal *p1 = dBodyGetPosition(dJointGetBody(joints[c.joint], 0));
            const dReal *p2 = dBodyGetPosition(dJointGetBody(joints[c.joint], 1));
            double r1[3], r2[3];
            for (int i = 0; i < 3; i++) {
                r1[i] = p1[i] - p0[i];
                r2[i] = p2[i] - p0[i];
            }
            for (int i = 0; i < 3; i++) {
                int a = (i + 1) % 3, e = (i + 2) % 3;
                F[i] = -(f1[i] + f2[i]);
                T[i] = -(t1[i] + t2[i] + r1[a] * f1[e] - r1[e] * f1[a] + r2[a] * f2[e] -
                         r2[e] * f2[a]);
            }
        }
        const dReal *f = dBodyGetForce(b->frame_body), *t = dBodyGetTorque(b->frame_body);
        for (int i = 0; i < 3; i++) {
            EXPECT_NEAR(f[i], F[i], 1e-6) << c.tick << " " << c.joint << " " << i;
            EXPECT_NEAR(t[i], T[i], 1e-5) << c.tick << " " << c.joint << " " << i;
        }
        race_clock.tick = 0;
    }
}

// A crashed rider still moving at 2 ft/s or more is roped to the bars and
// the countdown waits; slower, the countdown runs and no arm rope is made.
TEST(StepRule, ArmRopesHoldTheCrashedRiderFromTwoFeetPerSecond)
{
    struct Case {
        float speed;
        int timer, after;
        bool ropes;
    } cases[] = {
        {1.5f, 512, 511, false}, {2, 512, 512, true}, {2.5f, 512, 512, true}, {1.9f, 400, 399, false},
    };
    for (const Case &c : cases) {
        Rig r;
        Bike *b = r.b;
        b->crash_timer = c.timer;
        dJointAttach(b->rider_joint, nullptr, nullptr);
        const dReal *p = dBodyGetPosition(b->rider_body);
        dBodySetPosition(b->rider_body, p[0], p[1] + 2, p[2] + 3);   // the arms stretched
        dBodySetLinearVel(b->rider_body, 0, 0, c.speed);
        seen.clear();
        bike_step(b, 1);
        int arms = 0;
        for (const Seen &s : seen)
            arms += s.b1 == b->rider_body && s.b2 == b->upper_fork_body;
        EXPECT_EQ(b->crash_timer, c.after) << c.speed;
        EXPECT_EQ(arms > 0, c.ropes) << c.speed;
    }
}

TEST(StepRule, WalkingTurnsTheBikeWithTheSteerInput)
{
    const float steers[] = {0.5f, -1, 0};
    for (float steer : steers) {
        Rig r;
        r.b->back_up = 1;
        r.b->steer = steer;
        bike_step(r.b, 1);
        std::vector<Motor> m = amotors(r.b->frame_body);
        ASSERT_EQ(m.size(), 1u) << steer;
        EXPECT_NEAR(m[0].vel, -steer * PI / 4, 1e-6) << steer;
        EXPECT_EQ(m[0].fmax, 2000);
        EXPECT_NEAR(m[0].axis[1], 1, 1e-6);
    }
}

// ---- drivetrain ------------------------------------------------------------

// The clutch torque with the spring wound: 7500 lbf ft a radian plus the
// damping of the speed difference, scaled by the engagement.
TEST(DrivetrainRule, TheClutchSpringPassesItsWindTimesStiffness)
{
    struct Case {
        float wind, clutch;
    } cases[] = {{0.1f, 1}, {-0.05f, 1}, {0.1f, 0.5f}, {1.0f, 1}, {0, 1}};
    for (const Case &c : cases) {
        Rig r;
        Bike *b = r.b;
        wind_clutch(b, c.clutch, c.wind);
        double rate = dJointGetHingeAngleRate(b->rear_axle_joint);
        clear_forces(b);
        bike_drivetrain_step(b);
        double G = overall_ratio(b);
        double T = ((3000 / 9.549296) - G * rate) * 0.75 + c.wind * 7500;
        T *= c.clutch;
        dVector3 local;
        const dReal *t = dBodyGetTorque(b->rear_wheel_body);
        dBodyVectorFromWorld(b->rear_wheel_body, t[0], t[1], t[2], local);
        EXPECT_NEAR(local[0], -T, 0.05) << c.wind << " " << c.clutch;
        EXPECT_NEAR(local[1], 0, 1e-3);
        EXPECT_NEAR(local[2], 0, 1e-3);
    }
}

// Engine speeds between the 500 rpm points take the nearest point.
TEST(DrivetrainRule, EngineTorqueTakesTheNearestFiveHundredRpmPoint)
{
    Rig r;
    Bike *b = r.b;
    b->option_bits = 0;
    b->throttle = 0.25f;
    struct Case {
        float rpm;
        int index;
    } cases[] = {{8240, 16}, {8260, 17}, {249, 0}, {251, 1}, {749, 1}, {751, 2}, {24240, 48}, {24260, 49}};
    for (const Case &c : cases) {
        b->engine_speed = c.rpm / 9.549296f;
        const float *open = b->info.torque_open, *closed = b->info.torque_closed;
        float J = closed[c.index] + (open[c.index] - closed[c.index]) * 0.25f;
        EXPECT_FLOAT_EQ(bike_get_engine_torque(b), J) << c.rpm;
    }
}

// Anti-lock lets go of a brake whose wheel slips faster than 2 ft/s on the
// ground; each brake has its own.
TEST(DrivetrainRule, AntiLockReleasesAboveTwoFeetPerSecondOfSlip)
{
    struct Case {
        int options;
        float slip[3], depth;
        bool front_kept, rear_kept;
    } cases[] = {
        {BIKE_OPT_FRONT_ABS, {1.9f, 0, 0}, 0.1f, true, true},
        {BIKE_OPT_FRONT_ABS, {2, 0, 0}, 0.1f, true, true},
        {BIKE_OPT_FRONT_ABS, {0, 0, 2.1f}, 0.1f, false, true},
        {BIKE_OPT_FRONT_ABS, {1.5f, 1.5f, 0}, 0.1f, false, true},
        {BIKE_OPT_FRONT_ABS, {5, 0, 0}, 0, true, true},       // in the air
        {BIKE_OPT_REAR_ABS, {0, 0, 2.1f}, 0.1f, true, false},
        {BIKE_OPT_REAR_ABS, {1.9f, 0, 0}, 0.1f, true, true},
        {0, {9, 0, 0}, 0.1f, true, true},
    };
    for (const Case &c : cases) {
        Rig r;
        Bike *b = r.b;
        b->option_bits = (uint8_t)c.options;
        b->brake_torque = 200;
        b->rear_brake_torque = 120;
        b->front_brake = 0.5f;
        b->rear_brake = 0.25f;
        WheelContact *w[2] = {&b->front_contact, &b->rear_contact};
        for (WheelContact *wc : w) {
            wc->depth = c.depth;
            for (int i = 0; i < 3; i++)
                wc->point_velocity[i] = c.slip[i];
        }
        bike_drivetrain_step(b);
        EXPECT_FLOAT_EQ(dJointGetHingeParam(b->front_axle_joint, dParamFMax), c.front_kept ? 100 : 0)
            << c.options << " " << c.slip[0] << " " << c.slip[2];
        EXPECT_FLOAT_EQ(dJointGetHingeParam(b->rear_axle_joint, dParamFMax), c.rear_kept ? 30 : 0)
            << c.options << " " << c.slip[0] << " " << c.slip[2];
    }
}

// The gearbox shifts up every 32nd step only while the rear wheel is in the
// air or slips by no more than 2 ft/s.
TEST(DrivetrainRule, AutoShiftWaitsForGripAndItsTick)
{
    struct Case {
        int tick;
        float slip, depth;
        int gear;
    } cases[] = {
        {32, 1.9f, 0.1f, 1}, {32, 2, 0.1f, 1}, {64, 2.1f, 0.1f, 0}, {64, 9, 0, 1}, {33, 0, 0.1f, 0}, {48, 0, 0.1f, 0},
    };
    for (const Case &c : cases) {
        Rig r;
        ASSERT_TRUE(r.s.run(0.5f));
        Bike *b = r.b;
        ASSERT_LT(dJointGetHingeAngle(b->swingarm_joint), -0.01);
        b->option_bits = BIKE_OPT_AUTO_SHIFT;
        b->gear = 0;
        // the rear wheel turning for 14000 rpm in first
        double G = b->info.gear_ratios[0] * b->info.primary_ratio * b->final_ratio;
        double spin = 14000 / 9.549296 / G;
        dVector3 x;
        dBodyVectorToWorld(b->rear_wheel_body, 1, 0, 0, x);
        const dReal *w = dBodyGetAngularVel(b->swingarm_body);
        for (double sign : {1.0, -1.0}) {
            dBodySetAngularVel(b->rear_wheel_body, w[0] + x[0] * spin * sign,
                               w[1] + x[1] * spin * sign, w[2] + x[2] * spin * sign);
            if (dJointGetHingeAngleRate(b->rear_axle_joint) > 0)
                break;
        }
        ASSERT_GT(G * dJointGetHingeAngleRate(b->rear_axle_joint) * 9.549296, 13000);
        b->rear_contact.depth = c.depth;
        for (int i = 0; i < 3; i++)
            b->rear_contact.point_velocity[i] = i == 2 ? c.slip : 0;
        race_clock.tick = c.tick;
        bike_drivetrain_step(b);
        EXPECT_EQ(b->gear, c.gear) << c.tick << " " << c.slip << " " << c.depth;
        race_clock.tick = 0;
    }
}

// ---- steering --------------------------------------------------------------

TEST(SteeringRule, TheLeanLimitGrowsWithSpeed)
{
    Rig r;
    r.b->max_dab_speed = 20;
    r.b->roll_limit_angle = 0.8f;
    struct Case {
        float s2;
        int exponent;
        float m;
    } cases[] = {
        {0, 4, 0},
        {100, 4, (1 - 0.31640625f) * 0.8f},          // x = 1/4
        {100, 32, (1 - 1.00388e-4f) * 0.8f},         // 0.75^32
        {225, 4, (1 - 0.0366363525f) * 0.8f},        // x = 0.5625
        {300, 4, 0.8f + (6.2831855f - 0.8f) * 75 / 175},
        {400, 4, 6.2831855f},
    };
    for (const Case &c : cases)
        EXPECT_NEAR(bike_lean_limit(r.b, c.s2, c.exponent), c.m, 1e-5) << c.s2 << " " << c.exponent;
}

// A steering rig: the bike given a lean, a roll rate, a speed and, when
// rolling, a front wheel on the ground turning at axle_rate; the steering
// torque is read back about the steering axis.
struct SteerCase {
    float lean, roll_rate, speed, axle_rate;
};

float steer_torque(Rig &r, const SteerCase &c)
{
    Bike *b = r.b;
    if (c.lean != 0)
        bike_rotate(b, 0, 0, 1, c.lean);
    roll_and_ride(b, c.roll_rate, c.speed);
    b->front_contact.depth = c.axle_rate > 0 ? 0.1f : 0;
    if (c.axle_rate > 0) {
        spin_front_wheel(b, c.roll_rate, c.axle_rate);
        EXPECT_NEAR(dJointGetHingeAngleRate(b->front_axle_joint), c.axle_rate, 1e-4);
    }
    clear_forces(b);
    bike_steer_step(b);
    return steer_torque_about_axis(b);
}

// A settled-free rig for the steering torque: no damping or leveling unless
// a case asks, a strong limit, direct steering only.
void plain_steering(Bike *b)
{
    b->option_bits = 0;
    b->roll_damping = 0;
    b->leveling = 0;
    b->steering_strength = 10;
    b->max_steering_force = 1000;
    b->direct_steering = 1;
    b->slow_damping_speed = 0;
    b->landing_multiplier = 1;
    b->land_damping_factor = 2;
    b->steer = 0;
}

// Rolling means the front wheel on the ground and turning faster than pi/4
// rad/s; otherwise the bars centre themselves and, without air steer, the
// input does nothing.
TEST(SteeringRule, TheWheelRollsAbovePiOverFourAndOtherwiseTheBarsCentre)
{
    struct Case {
        float axle_rate, bar, steer;
        int air_steer;
        float torque;
    } cases[] = {
        {0.8f, 0, 0.5f, 0, 1.5f * 10 * 0.5f},           // rolling: direct share
        {0.7f, 0, 0.5f, 0, 0},                          // barely turning: nothing
        {0, 0.1f, 0, 0, 1.5f * -50 * 0.1f},             // in the air: centring
        {0, -0.2f, 0.5f, 0, 1.5f * -50 * -0.2f},
        {0, 0.1f, 0.5f, 1, 1.5f * (-50 * 0.1f + 10 * 0.5f)},   // with air steer
    };
    for (const Case &c : cases) {
        Rig r;
        Bike *b = r.b;
        plain_steering(b);
        b->option_bits = c.air_steer ? BIKE_OPT_AIR_STEER : 0;
        b->steer = c.steer;
        if (c.bar != 0)
            turn_bars(b, c.bar);
        float t = steer_torque(r, {0, 0, 0, c.axle_rate});
        EXPECT_NEAR(t, c.torque, 1e-3) << c.axle_rate << " " << c.bar;
        if (c.axle_rate < PI / 4) {
            EXPECT_EQ(b->landing_multiplier, 2) << c.axle_rate;
        }
    }
}

// Rolling: leveling and roll damping, the damping raised beyond the roll
// limit only while the roll carries the bike further over.
TEST(SteeringRule, RollDampingGrowsBeyondTheRollLimit)
{
    struct Case {
        float lean, rr, leveling, torque;
    } cases[] = {
        {0.5f, 0.2f, 0, 1.5f * 0.2f * 20 * (0.2f * 10 + 1)},    // 0.2 rad beyond, x3
        {0.5f, -0.2f, 0, 1.5f * -0.2f * 20},                    // rolling back up
        {0.2f, 0.2f, 0, 1.5f * 0.2f * 20},                      // within the limit
        {-0.5f, -0.2f, 0, 1.5f * -0.2f * 20 * (0.2f * 10 + 1)},
        {0.2f, 0, 10, 1.5f * 10 * 0.2f},                        // leveling
    };
    for (const Case &c : cases) {
        Rig r;
        Bike *b = r.b;
        plain_steering(b);
        b->roll_damping = 20;
        b->roll_limit_angle = 0.3f;
        b->roll_limit_factor = 10;
        b->leveling = c.leveling;
        float t = steer_torque(r, {c.lean, c.rr, 0, 5});
        EXPECT_NEAR(t, c.torque, 2e-3) << c.lean << " " << c.rr;
    }
}

// The servo share: a target roll rate from the speed's lean limit, followed
// with a quarter-clamped error. Worked for a 10 ft/s bike with a dab speed
// of 20 ft/s and a roll limit of 0.8 rad: m = (1 - 0.75^4) 0.8 = 0.546875.
TEST(SteeringRule, TheServoLeansTheBikeTowardsTheSteeredLean)
{
    struct Case {
        float steer, lean, rr, direct, torque;
    } cases[] = {
        // e = -0.2734375, d = -0.125, z = 0.59375
        {0.2f, 0, 0, 0, 1.5f * 10 * 0.59375f},
        // e = -0.25, d = -0.125, z = (0.05 + 0.125) 4
        {0, 0.1f, 0.05f, 0, 1.5f * 10 * 0.7f},
        // e = -0.05, d = -0.125, z = (0.3 + 0.05 - 0.125) 4
        {0, 0.02f, 0.3f, 0, 1.5f * 10 * 0.9f},
        // within 0.125 of the target rate: no servo torque
        {0, 0.02f, 0, 0, 0},
        // saturated
        {-1, 0, -0.5f, 0, 1.5f * 10 * -1},
        // half direct: (1 - 5.9375) 0.5 + 5.9375
        {0.2f, 0, 0, 0.5f, 1.5f * 3.46875f},
    };
    for (const Case &c : cases) {
        Rig r;
        Bike *b = r.b;
        plain_steering(b);
        b->direct_steering = c.direct;
        b->max_dab_speed = 20;
        b->roll_limit_angle = 0.8f;
        b->steer = c.steer;
        float t = steer_torque(r, {c.lean, c.rr, 10, 5});
        EXPECT_NEAR(t, c.torque, 2e-3) << c.steer << " " << c.lean << " " << c.rr;
    }
}

// The bar servo: the error clamped to a quarter radian less a dead band of
// 1/32, eight times that less the bar rate, a tiny dead band, half of it,
// at most 2/3.
TEST(SteeringRule, TheBarServoFollowsItsTargetWithADeadBand)
{
    struct Case {
        float bar, target, command;
    } cases[] = {
        {0, 0.1f, 0.5f * (8 * 0.06875f - 1 / 2400.0f)},
        {0, -0.1f, -0.5f * (8 * 0.06875f - 1 / 2400.0f)},
        {0, 0.02f, 0},                                       // within the dead band
        {0, 1, 0.6666667f},                                  // clamped
        {0.05f, 0.1f, 0.5f * (8 * 0.01875f - 1 / 2400.0f)},
        {-0.3f, 0.1f, 0.6666667f},
    };
    for (const Case &c : cases) {
        Rig r;
        if (c.bar != 0)
            turn_bars(r.b, c.bar);
        ASSERT_NEAR(dJointGetHingeAngleRate(r.b->steering_joint), 0, 1e-9);
        EXPECT_NEAR(bike_steer_servo(r.b, c.target), c.command, 1e-5) << c.bar << " " << c.target;
    }
}

// The bar angle that makes the front wheel roll along its own velocity, 0
// under 1 ft/s in the wheel's plane of travel.
TEST(SteeringRule, TheRollingBarAngleFollowsTheWheelsPath)
{
    struct Case {
        float v[3];
        bool still;
    } cases[] = {{{0, 0, -10}, false}, {{3, 0, -10}, false}, {{-2, 0, -5}, false},
                 {{3, 4, -10}, false}, {{2, -3, -6}, false},   // along the fork's own plane
                 {{0.5f, 0, -0.5f}, true}, {{0, 0, 10}, false}};
    for (const Case &c : cases) {
        Rig r;
        Bike *b = r.b;
        dBodySetLinearVel(b->front_wheel_body, c.v[0], c.v[1], c.v[2]);
        // the steering axis and the wheel's forward direction across it, at
        // rest the upper fork's axes are the world's
        double a[3], n = 0;
        for (int i = 0; i < 3; i++) {
            a[i] = b->info.upper_fork_origin[i] - b->info.lower_fork_origin[i];
            n += a[i] * a[i];
        }
        double D = (-a[2] * c.v[1] + a[1] * c.v[2]) / sqrt(n);
        double want = c.still ? 0 : -atan2(c.v[0], -D);
        EXPECT_NEAR(bike_rolling_steer_angle(b), want, 1e-5) << c.v[0] << " " << c.v[2];
    }
}

// Arcade: the frame rolls towards -steer x pi/4 at 16 times the error, at
// most 1.5 rad/s, less with more roll damping.
TEST(SteeringRule, ArcadeLeanRateIsCapped)
{
    struct Case {
        float lean, steer, roll_damping, rate;
    } cases[] = {
        {0.02f, 0, 40, -1.5f * 0.02f * 16},
        {0.3f, 0, 40, -1.5f},
        {0, 1, 80, -1.0f},
        {0, -1, 80, 1.0f},
        {0, -1, 60, 1.25f},
        {-0.01f, 0, 0, 1.5f * 0.01f * 16},
    };
    for (const Case &c : cases) {
        Rig r;
        Bike *b = r.b;
        b->option_bits = BIKE_OPT_ARCADE;
        b->roll_damping = c.roll_damping;
        b->steer = c.steer;
        if (c.lean != 0)
            bike_rotate(b, 0, 0, 1, c.lean);
        bike_arcade_steer_step(b);
        std::vector<Motor> m = amotors(b->frame_body);
        ASSERT_EQ(m.size(), 1u);
        EXPECT_NEAR(m[0].vel, c.rate, 1e-4) << c.lean << " " << c.steer << " " << c.roll_damping;
        EXPECT_EQ(m[0].fmax, 1000);
        dVector3 z;
        dBodyVectorToWorld(b->frame_body, 0, 0, 1, z);
        for (int i = 0; i < 3; i++)
            EXPECT_NEAR(m[0].axis[i], z[i], 1e-5);
    }
}

// The foot goes down below 15 ft/s, and above it up to the dab speed only
// with both wheels down and the bike leaning 3 pi/16 or more.
TEST(SteeringRule, TheFootGoesDownAboveSlowSpeedOnlyWhenLeaningHard)
{
    struct Case {
        float speed, lean, rear_depth;
        bool rises;
    } cases[] = {
        {10, 0, 0.1f, true},      {20, 0.55f, 0.1f, false}, {20, 0.62f, 0.1f, true},
        {20, -0.62f, 0.1f, true}, {20, 0.62f, 0, false},    {26, 0.62f, 0.1f, false},
    };
    for (const Case &c : cases) {
        Rig r;
        Bike *b = r.b;
        b->option_bits = BIKE_OPT_ARCADE;   // no righting or turning
        b->max_dab_speed = 25;
        b->sit_dab = 1;
        b->dab = 0;
        if (c.lean != 0)
            bike_rotate(b, 0, 0, 1, c.lean);
        dVector3 fwd;
        dBodyVectorToWorld(b->frame_body, 0, 0, -1, fwd);
        dBodySetLinearVel(b->frame_body, fwd[0] * c.speed, fwd[1] * c.speed, fwd[2] * c.speed);
        b->front_contact.depth = 0.1f;
        b->rear_contact.depth = c.rear_depth;
        bike_dab_step(b);
        EXPECT_FLOAT_EQ(b->dab, c.rises ? 8.0f / 128 : 0) << c.speed << " " << c.lean;
    }
}

}  // namespace
