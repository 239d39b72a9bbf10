// bike_step.cpp — one bike's control step, run after the world step.
//
// It turns the rider's inputs and settings into what the next world step
// uses: the crash test and the crashed rider's ropes, the low-speed helps
// (walking, foot down and holding still), the rider's seat springs, the
// fork and shock as force-limited motors, the steering, the drivetrain,
// steering damping, the cancelling of the joints' net reaction on the
// frame, the foot-down help and the feet. The helps may change the sit/dab
// and brake inputs for this step only; the caller's values are restored.

#include "bike/bike_physics.h"

#include <math.h>
#include <string.h>

#include "bike/bike_contacts.h"
#include "bike/bike_controls.h"
#include "bike/bike_crash.h"
#include "bike/bike_drivetrain.h"
#include "bike/bike_feet.h"
#include "bike/bike_internal.h"
#include "bike/bike_steering.h"
#include "bike/physics.h"
#include "bike/race_values.h"

// Kept squared so callers compare it with squared thresholds, such as 4 for a speed of 2, and need
// no root.
static float speed2_of(dBodyID body)
{
    const dReal *v = dBodyGetLinearVel(body);
    return (float)(v[0] * v[0] + v[1] * v[1] + v[2] * v[2]);
}

// Pushes the body towards the target velocity with a force that grows with the error. Errors under
// 0.25 get nothing, which also keeps the division by length away from zero. The ramp is full from
// an error of 1.5: at 0.75 it is 0.5 * 0.8 = 0.4, so a max_force of 2000 gives 800.
void bike_push_toward_velocity(dBodyID body, float max_force, const float target[3])
{
    const dReal *v = dBodyGetLinearVel(body);
    float d[3] = {(float)v[0] - target[0], (float)v[1] - target[1], (float)v[2] - target[2]};
    float dd = bike_dot3(d, d);
    if (dd < 0.0625f)
        return;
    float length = sqrtf(dd);
    float ramp = bike_clamp((length - 0.25f) * 0.8f, 0, 1);
    float f = -max_force * ramp / length;
    // The vertical part is dropped, so gravity and suspension are left alone, though a vertical
    // error still counts in length.
    dBodyAddForce(body, f * d[0], 0, f * d[2]);
}

static void seat_position(const Bike *bike, float out[3])
{
    float seat[3];
    // seat_point and frame_origin share the model's coordinates; the difference is the seat
    // relative to the frame body, which ODE then carries into the world.
    bike_sub3(seat, bike->info.seat_point, bike->info.frame_origin);
    dVector3 p;
    dBodyGetRelPointPos(bike->frame_body, seat[0], seat[1], seat[2], p);
    out[0] = (float)p[0];
    out[1] = (float)p[1];
    out[2] = (float)p[2];
}

// The rider is thrown when he moves more than 30 ft/s against the frame.
static void crash_test(Bike *bike)
{
    const dReal *p = dBodyGetPosition(bike->rider_body);
    dVector3 vf;
    // Taken at the rider's own position, so the speed the frame has there from turning does not
    // count as the rider moving against it.
    dBodyGetPointVel(bike->frame_body, p[0], p[1], p[2], vf);
    const dReal *vr = dBodyGetLinearVel(bike->rider_body);
    float d[3] = {(float)(vr[0] - vf[0]), (float)(vr[1] - vf[1]), (float)(vr[2] - vf[2])};
    if (bike_dot3(d, d) > 900)
        bike_crash(bike);
}

// Pose and velocity are both set before the rider is attached, so the joint starts without an
// error to correct.
static void reseat_rider(Bike *bike)
{
    float seat[3];
    seat_position(bike, seat);
    dBodySetPosition(bike->rider_body, seat[0], seat[1], seat[2]);
    dBodySetRotation(bike->rider_body, dBodyGetRotation(bike->frame_body));
    // moving with the frame, so the joint does not snap him on
    dVector3 v;
    dBodyGetPointVel(bike->frame_body, seat[0], seat[1], seat[2], v);
    dBodySetLinearVel(bike->rider_body, v[0], v[1], v[2]);
    const dReal *w = dBodyGetAngularVel(bike->frame_body);
    dBodySetAngularVel(bike->rider_body, w[0], w[1], w[2]);
    bike_attach_rider(bike);
    // the detached joint's last forces are not this joint's
    memset(&bike->joint_feedback[5], 0, sizeof bike->joint_feedback[5]);
}

// Ties each shoulder to its grip at seven eighths of the arm's length, then collides the rider
// with the frame and fork, where they have shapes.
static void arm_ropes(Bike *bike)
{
    const BikeInfo *info = &bike->info;
    float slack = 0.875f * (info->upper_arm_length + info->forearm_length);
    for (int i = 0; i < 2; i++)
        bike_spring_joint(bike->rider_body, info->shoulder_points[i], bike->upper_fork_body,
                          info->grip_points[i], slack);
    // Holds only until the countdown starts. This extra rope runs on the centre line (x = 0), from
    // the hip to a point 10 further along z than the grip.
    if (bike->crash_timer == CRASH_TICKS) {
        const float hip[3] = {0, info->hip_points[1][1], info->hip_points[1][2]};
        const float grip[3] = {0, info->grip_points[1][1], info->grip_points[1][2] + 10};
        bike_spring_joint(bike->rider_body, hip, bike->upper_fork_body, grip, 8);
    }
    if (!bike->rider_shape)
        return;
    float rp[3], rr[9], pp[3], pr[9];
    bike_body_pose(bike->rider_body, rp, rr);
    if (bike->frame_shape) {
        bike_body_pose(bike->frame_body, pp, pr);
        collide_shape_shape(bike->frame_shape, bike->frame_body, pp, pr, bike->rider_shape,
                            bike->rider_body, rp, rr, 0);
    }
    if (bike->fork_shape) {
        bike_body_pose(bike->upper_fork_body, pp, pr);
        collide_shape_shape(bike->fork_shape, bike->upper_fork_body, pp, pr, bike->rider_shape,
                            bike->rider_body, rp, rr, 0);
    }
}

// While the rider still moves fast the ropes hold him to the bars and the
// countdown waits to start; once it has started it runs on whatever drags
// him, so a crashed rider always remounts.
static void crashed_branch(Bike *bike)
{
    // 4 is a squared speed, so fast means 2 or more.
    int fast = speed2_of(bike->rider_body) >= 4;
    if (fast)
        arm_ropes(bike);
    // At CRASH_TICKS the timer drops only for a slow rider; below it, it drops every step whatever
    // the speed.
    if (!fast || bike->crash_timer < CRASH_TICKS)
        bike->crash_timer--;
    if (bike->crash_timer > 0 && bike->crash_timer <= CRASH_TICKS - 1)
        bike_remount_step(bike);
    // Tested apart from the remount range, so the step that brings the timer to 0 reseats the
    // rider at once and the rest of bike_step treats him as seated.
    if (bike->crash_timer <= 0) {
        bike->crash_timer = 0;
        reseat_rider(bike);
    }
}

// Pushes the frame along its own z axis in pulses, like steps, while a motor turns it about the
// world's vertical.
static void walk(Bike *bike)
{
    bike->sit_dab = bike->crash_timer <= 0 ? 1.0f : 0.0f;
    int phase = race_clock.tick & 127;
    // The factor is 2 pi / 127, so phases 0 to 127 span one full sine wave and the wrap is smooth.
    // The pulse swings between 0 and 4 around a mean of 2.
    float pulse = 2 * (sinf(phase * 0.049473900056532176f) + 1);
    dVector3 z;
    dBodyVectorToWorld(bike->frame_body, 0, 0, 1, z);
    const float target[3] = {(float)z[0] * pulse, (float)z[1] * pulse, (float)z[2] * pulse};
    bike_push_toward_velocity(bike->frame_body, 2000, target);
    dJointID motor = dJointCreateAMotor(physics_world, contact_group);
    // A null second body ties the motor to the world. It is created anew on each walking step, so
    // contact_group must be emptied between steps or motors pile up.
    dJointAttach(motor, bike->frame_body, nullptr);
    dJointSetAMotorNumAxes(motor, 1);
    dJointSetAMotorAxis(motor, 0, 0, 0, 1, 0);
    // Full steer of 1 asks for -pi/4 rad/s, about 45 degrees a second.
    dJointSetAMotorParam(motor, dParamVel, -bike->steer * BIKE_PI / 4);
    dJointSetAMotorParam(motor, dParamFMax, 2000);
}

static void auto_dab(Bike *bike, float s2)
{
    float speed = sqrtf(s2);
    // The foot goes down further as the bike slows: none at max_dab_speed, 0.5 at half of it, 1 at
    // rest. A larger dab from the rider wins, and a crashed rider gives none.
    float dab = bike_clamp(1 - speed / bike->max_dab_speed, 0, 1);
    dab = fmaxf(dab, bike->sit_dab);
    if (bike->crash_timer > 0)
        dab = 0;
    bike->sit_dab = bike_clamp(dab, 0, 1);
    // Holds the bike still only with both wheels on the ground and no drive, as throttle or clutch
    // is 0. Setting the brakes here is undone at the end of bike_step.
    if (s2 < WALK_SPEED * WALK_SPEED && (bike->throttle == 0 || bike->clutch == 0) &&
        bike->front_contact.depth > 0 && bike->rear_contact.depth > 0) {
        bike->front_brake = bike->rear_brake = 1;
        const float rest[3] = {0, 0, 0};
        bike_push_toward_velocity(bike->frame_body, 1000, rest);
    }
}

static void low_speed_helps(Bike *bike)
{
    float s2 = speed2_of(bike->frame_body);
    const float walk2 = WALK_SPEED * WALK_SPEED;
    // Walking takes precedence: it sets sit_dab itself, so the automatic dab must not follow.
    if (bike->back_up > 0 && s2 < walk2) {
        walk(bike);
        return;
    }
    float dab2 = bike->max_dab_speed * bike->max_dab_speed;
    if ((bike->option_bits & BIKE_OPT_AUTO_DAB) && s2 <= dab2 &&
        (bike->throttle == 0 || bike->clutch == 0 || s2 < walk2 ||
         fabsf(bike_body_lean(bike->frame_body)) > 0.19634954084936207f))
        auto_dab(bike, s2);
}

// One spring contact along ±axis with depth |g|, rider pushed.
static void seat_spring(Bike *bike, const float P[3], const float axis[3], float g, float k,
                        float c)
{
    float n[3] = {axis[0], axis[1], axis[2]};
    if (g < 0) {
        for (float &x : n)
            x = -x;
        g = -g;
    }
    bike_contact_joint(bike->rider_body, bike->frame_body, 0, 0, k, c, P, n, g, nullptr, nullptr);
}

// Holds the rider near the seat with two contact springs, along the frame's z and y axes. e points
// from rider to seat, so a positive ey means he is below the seat point.
static void seat_springs(Bike *bike)
{
    dVector3 yw, zw;
    dBodyVectorToWorld(bike->frame_body, 0, 1, 0, yw);
    dBodyVectorToWorld(bike->frame_body, 0, 0, 1, zw);
    const float y[3] = {(float)yw[0], (float)yw[1], (float)yw[2]};
    const float z[3] = {(float)zw[0], (float)zw[1], (float)zw[2]};
    const dReal *pr = dBodyGetPosition(bike->rider_body);
    const float P[3] = {(float)pr[0], (float)pr[1], (float)pr[2]};
    float S[3], e[3];
    seat_position(bike, S);
    bike_sub3(e, S, P);
    float ey = bike_dot3(e, y), ez = bike_dot3(e, z);

    // t is the wanted z offset, shifted by lean and tied to his height. With sit_dab 1, ey 0.25
    // and lean 0.5 it is 0.25 - 0.5 = -0.25; if ez is 0.25, the spring then sees g = 0.5.
    float t = bike_clamp((0.5f * bike->sit_dab + 0.5f) * ey - bike->lean, -0.75f, 0.75f);
    float g = ez - t;
    float k, c;
    if (ez < -0.75f || ez > 0.75f) {
        // Outside 0.75 either way a stiff, damped stop takes over from the soft rider spring.
        k = 2500;
        c = 2500;
    } else {
        k = 600 * bike->rider_zspring + 100 * fabsf(g);
        c = 0;
    }
    if (k > 0)
        seat_spring(bike, P, z, g, k, c);

    // Rest height follows sit_dab: g is zero at ey = -0.125 (above the seat point) for 0, and at
    // ey = 0.375 (below it) for 1.
    g = ey + 0.125f - 0.5f * bike->sit_dab;
    if (ey > 0.5f || ey < -0.75f) {
        k = c = 2500;
    } else {
        k = 400 * bike->rider_yspring;
        c = 100 * bike->rider_ydamping;
    }
    if (k + c > 0)
        seat_spring(bike, P, y, g, k, c);
}

// Sums an air spring, a preloaded coil and damping into one force F. Slider position s is negative
// in compression, and a positive rate means the fork is extending.
static void fork_step(Bike *bike)
{
    float s = (float)dJointGetSliderPosition(bike->fork_joint);
    float r = (float)dJointGetSliderPositionRate(bike->fork_joint);
    float travel = bike->info.fork_travel;
    float c = r >= 0 ? bike->fork_rebound_damping : bike->fork_compression_damping;
    float comp = bike_clamp(-s, 0, travel);
    // L is the air column's length at full extension. With travel 1, oil level 0.25 and comp 0.75,
    // L / (L - comp) = 1.25 / 0.5 = 2.5, so the air adds 1.5 times the constant. At full
    // compression the divisor is fork_oil_level, which must therefore be above zero.
    float L = travel + bike->fork_oil_level;
    // Fades the force in over the first 1/32 of travel, so preload does not push on a fully
    // extended fork.
    float ramp = bike_clamp(-32 * s / travel, 0, 1);
    float F = ramp * (82.46169f * L / (L - comp) - 82.46169f +
                      (bike->fork_preload - s) * bike->fork_spring_rate - r * c);
    // The target speed is far out of reach, so the motor delivers its whole limit: the sign of the
    // speed gives the direction and FMax the size.
    dJointSetSliderParam(bike->fork_joint, dParamVel, F >= 0 ? 1000 : -1000);
    dJointSetSliderParam(bike->fork_joint, dParamFMax, fabsf(F));
}

// The same motor scheme as the fork, but as a torque on the swingarm hinge, through a leverage
// that changes with its angle.
static void shock_step(Bike *bike)
{
    float a = (float)dJointGetHingeAngle(bike->swingarm_joint);
    float r = (float)dJointGetHingeAngleRate(bike->swingarm_joint);
    float T = bike->info.shock_travel;
    float r0 = bike->info.shock_ratio_start, r1 = bike->info.shock_ratio_end;
    float u = -a / T;
    float d = (r1 - r0) / T * u;
    float R = r0 + d;
    // x is the shock's stroke, the integral of the ratio R over u. With r0 = 1, u = 0.5 and d =
    // 0.5, R is 1.5 and x is 0.5 + 0.125 = 0.625.
    float x = r0 * u + 0.5f * u * d;
    float D = r >= 0 ? -r * bike->shock_rebound_damping : -r * bike->shock_compression_damping;
    float ramp = bike_clamp(-32 * a / T, 0, 1);
    // The spring force takes R once, as a lever arm. Damping takes it twice, since R also turns
    // hinge speed into shock speed.
    float F = ramp * (R * (x + bike->shock_preload) * bike->shock_spring_rate + R * R * D);
    dJointSetHingeParam(bike->swingarm_joint, dParamVel, F >= 0 ? 1000 : -1000);
    dJointSetHingeParam(bike->swingarm_joint, dParamFMax, fabsf(F));
}

// Damps the front wheel's turning except its spin about its axle, so rolling is not braked. The
// frame takes the opposite torque.
static void steering_damping(Bike *bike)
{
    const dReal *wr = dBodyGetAngularVel(bike->front_wheel_body);
    dVector3 xr;
    dBodyVectorToWorld(bike->front_wheel_body, 1, 0, 0, xr);
    const float w[3] = {(float)wr[0], (float)wr[1], (float)wr[2]};
    const float x[3] = {(float)xr[0], (float)xr[1], (float)xr[2]};
    float spin = bike_dot3(x, w);
    float tau[3];
    for (int i = 0; i < 3; i++)
        tau[i] = (spin * x[i] - w[i]) * bike->steering_damping;
    dBodyAddTorque(bike->front_wheel_body, tau[0], tau[1], tau[2]);
    dBodyAddTorque(bike->frame_body, -tau[0], -tau[1], -tau[2]);
}

// Cancels on the frame the net force and torque the bike's own joints put
// on its bodies in the last world step.
void bike_cancel_joint_reaction(Bike *bike)
{
    if (race_clock.tick <= 1 || bike->crash_timer > 0)
        return;
    const dReal *p0 = dBodyGetPosition(bike->frame_body);
    // The order must match the joint_feedback slots, as the loop reads both by the same index.
    const dJointID joints[BIKE_JOINTS] = {bike->front_axle_joint, bike->rear_axle_joint,
                                          bike->steering_joint,   bike->fork_joint,
                                          bike->swingarm_joint,   bike->rider_joint};
    dReal F[3] = {0, 0, 0}, T[3] = {0, 0, 0};
    for (int j = 0; j < BIKE_JOINTS; j++) {
        dBodyID b1 = dJointGetBody(joints[j], 0), b2 = dJointGetBody(joints[j], 1);
        if (!b1 || !b2)
            return;
        const dJointFeedback *fb = &bike->joint_feedback[j];
        const dReal *p1 = dBodyGetPosition(b1), *p2 = dBodyGetPosition(b2);
        dReal r1[3] = {p1[0] - p0[0], p1[1] - p0[1], p1[2] - p0[2]};
        dReal r2[3] = {p2[0] - p0[0], p2[1] - p0[1], p2[2] - p0[2]};
        for (int i = 0; i < 3; i++) {
            int a = (i + 1) % 3, b = (i + 2) % 3;
            F[i] += fb->f1[i] + fb->f2[i];
            // Moves each body's force to the frame's centre by adding r x f; a and b are the next
            // two axes in cyclic order. Equal and opposite pairs sum to nothing, so only the
            // remainder is cancelled.
            T[i] += fb->t1[i] + fb->t2[i] + (r1[a] * fb->f1[b] - r1[b] * fb->f1[a]) +
                    (r2[a] * fb->f2[b] - r2[b] * fb->f2[a]);
        }
    }
    dBodyAddForce(bike->frame_body, -F[0], -F[1], -F[2]);
    dBodyAddTorque(bike->frame_body, -T[0], -T[1], -T[2]);
}

// An undriven bike is left untouched. Crash handling comes first because the later steps depend on
// crash_timer.
int bike_step(Bike *bike, int driven)
{
    if (!driven)
        return 0;
    if (bike->crash_timer == 0)
        crash_test(bike);
    // Not an else: a crash found just above is handled in this same step.
    if (bike->crash_timer > 0)
        crashed_branch(bike);

    // Saved after the crash handling and before the helps, so only what the later steps change is
    // undone.
    const float saved_sit_dab = bike->sit_dab, saved_front = bike->front_brake,
                saved_rear = bike->rear_brake;
    low_speed_helps(bike);
    seat_springs(bike);
    // With an ERP of 0 the suspension has no spring and acts as a pure damper of strength 1 / CFM,
    // here 30 * rider_zdamping + 5. The 5 keeps the divisor above zero when the setting is 0.
    dJointSetHinge2Param(bike->rider_joint, dParamSuspensionERP, 0);
    dJointSetHinge2Param(bike->rider_joint, dParamSuspensionCFM,
                         1.0f / (30 * bike->rider_zdamping + 5));
    fork_step(bike);
    shock_step(bike);
    if (bike->option_bits & BIKE_OPT_ARCADE)
        bike_arcade_steer_step(bike);
    else if (bike->crash_timer <= 0)
        bike_steer_step(bike);
    bike_drivetrain_step(bike);
    steering_damping(bike);
    bike_cancel_joint_reaction(bike);
    bike_dab_step(bike);
    // The drivetrain and the foot-down help have used the altered inputs by now; the feet step
    // below sees the caller's values.
    bike->sit_dab = saved_sit_dab;
    bike->front_brake = saved_front;
    bike->rear_brake = saved_rear;
    bike_feet_step(bike);
    return 0;
}
