// steering.cpp — how the bike steers and stays up.
//
// The rider turns the bars with a torque about the steering axis: a direct
// share of the steer input and a servo that rolls the bike towards a lean
// that grows with speed, plus leveling and roll damping, stronger after a
// landing, at low speed and beyond a lean limit. Arcade mode holds the frame
// at a lean set by the input and points the bars along the wheel's path. At
// low speed the foot-down help keeps the bike up, turns it towards the
// course and rights it.

#include "bike/bike_steering.h"

#include <math.h>

#include "bike/bike_contacts.h"
#include "bike/bike_controls.h"
#include "bike/bike_gates.h"
#include "bike/bike_internal.h"
#include "bike/physics.h"
#include "bike/race_values.h"
#include "terrain/track.h"

// Reads the bodies' and joints' motion through ODE and answers with torques, forces and one-step
// motors that act in the next world step. bike_steer_step and bike_arcade_steer_step both end in
// bike_apply_steer_torque, the first from lean and roll rate, the second from a bar angle.
// bike_lean_limit serves both the lean servo and the righting force. landing_multiplier carries
// over between steps: the airborne branch sets it and the ground branch lets it decay.
// bike_dab_step decides whether the foot goes down, then either pivots the bike towards its target
// point or rights it.
static const float TWO_PI = 6.2831855f;

static void steering_axis(const Bike *bike, float out[3])
{
    bike_sub3(out, bike->info.upper_fork_origin, bike->info.lower_fork_origin);
    bike_normalize3(out);
}

static void to_world(dBodyID body, const float v[3], float out[3])
{
    dVector3 w;
    dBodyVectorToWorld(body, v[0], v[1], v[2], w);
    out[0] = (float)w[0];
    out[1] = (float)w[1];
    out[2] = (float)w[2];
}

static void from_world(dBodyID body, const dReal *v, float out[3])
{
    dVector3 w;
    dBodyVectorFromWorld(body, v[0], v[1], v[2], w);
    out[0] = (float)w[0];
    out[1] = (float)w[1];
    out[2] = (float)w[2];
}

static float speed2_of(dBodyID body)
{
    const dReal *v = dBodyGetLinearVel(body);
    return (float)(v[0] * v[0] + v[1] * v[1] + v[2] * v[2]);
}

// Roll rate: the frame's angular velocity about its own z axis.
static float roll_rate(const Bike *bike)
{
    float w[3];
    from_world(bike->frame_body, dBodyGetAngularVel(bike->frame_body), w);
    return w[2];
}

// The frame takes the opposite of the front wheel's torque, so steering adds no net spin to the
// bike as a whole.
void bike_apply_steer_torque(Bike *bike, float torque)
{
    float a[3], w[3];
    steering_axis(bike, a);
    to_world(bike->frame_body, a, w);
    dBodyAddTorque(bike->front_wheel_body, w[0] * torque, w[1] * torque, w[2] * torque);
    dBodyAddTorque(bike->frame_body, -w[0] * torque, -w[1] * torque, -w[2] * torque);
}

// Takes the front wheel's velocity in the upper fork's space and splits it into x and c, the
// direction square to both x and the steering axis. With the axis straight up and v = (1, 0, -10),
// D is -10 and the angle is -atan2(1, 10), about -0.1.
float bike_rolling_steer_angle(const Bike *bike)
{
    float a[3], v[3];
    steering_axis(bike, a);
    from_world(bike->upper_fork_body, dBodyGetLinearVel(bike->front_wheel_body), v);
    const float c[3] = {0, -a[2], a[1]};
    float D = bike_dot3(v, c);
    // At a speed of 1 or less the direction of travel means little, so the bars are asked to point
    // straight.
    if (v[0] * v[0] + D * D <= 1)
        return 0;
    return -atan2f(v[0], -D);
}

// Dead band: with by = 0.03125, 0.05 becomes 0.01875 and anything within the band becomes 0.
static float shrink(float x, float by)
{
    float m = fmaxf(fabsf(x) - by, 0);
    return x < 0 ? -m : m;
}

// Turns the angle error into a wanted turning rate, compares it with the hinge's rate and returns
// a share of full strength within 2/3 either way. A large error at rest gives 8 * 0.21875 = 1.75,
// halved to about 0.87 and cut to 0.667.
float bike_steer_servo(const Bike *bike, float target)
{
    float theta = (float)dJointGetHingeAngle(bike->steering_joint);
    float rate = (float)dJointGetHingeAngleRate(bike->steering_joint);
    float e = shrink(bike_clamp(target - theta, -0.25f, 0.25f), 0.03125f);
    float u = shrink(8 * e - rate, 1.0f / 2400);
    return bike_clamp(0.5f * u, -0.6666667f, 0.6666667f);
}

// s2 is a squared speed. Up to SLOW_SPEED the limit climbs along a curve that a higher exponent
// makes steeper: with s2 a quarter of dab2, exponent 4 gives 0.68 of roll_limit_angle and 32
// nearly all of it. Above that it widens linearly to a full turn, which is no limit in practice.
float bike_lean_limit(const Bike *bike, float s2, int exponent)
{
    if (s2 <= 0)
        return 0;
    float dab2 = bike->max_dab_speed * bike->max_dab_speed;
    // Leaving here also keeps the divisions below from a zero divisor, even when max_dab_speed is
    // 0 or below SLOW_SPEED.
    if (s2 >= dab2)
        return TWO_PI;
    const float slow2 = SLOW_SPEED * SLOW_SPEED;
    if (s2 <= slow2) {
        float x = bike_clamp(s2 / dab2, 0, 1);
        return (1 - powf(1 - x, (float)exponent)) * bike->roll_limit_angle;
    }
    float x = bike_clamp((s2 - slow2) / (dab2 - slow2), 0, 1);
    return bike->roll_limit_angle + (TWO_PI - bike->roll_limit_angle) * x;
}

static float rolling_damping(Bike *bike, float rr, float lean)
{
    float damp = rr * bike->roll_damping * bike->landing_multiplier;
    // The extra damping fades linearly over land_damping_falloff: factor 3 and falloff 0.5 lose 4
    // per second and reach 1 after 0.5. This step's damp has already used the value from before
    // the decay.
    if (bike->landing_multiplier > 1) {
        if (bike->land_damping_falloff == 0)
            bike->landing_multiplier = 1;
        else
            bike->landing_multiplier = fmaxf(
                bike->landing_multiplier -
                    (bike->land_damping_factor - 1) * STEP_DT / bike->land_damping_falloff,
                1);
    }
    float s = sqrtf(speed2_of(bike->frame_body));
    // Scales from slow_damping_factor at rest to 1 at slow_damping_speed; a factor of 3 gives 2 at
    // half that speed.
    if (s < bike->slow_damping_speed)
        damp *= (1 - bike->slow_damping_factor) * bike_clamp(s / bike->slow_damping_speed, 0, 1) +
                bike->slow_damping_factor;
    // Matching signs mean the bike is rolling further over. Rolling back towards upright gets no
    // extra damping.
    if ((rr >= 0) == (lean >= 0) && fabsf(lean) > bike->roll_limit_angle)
        damp *= (fabsf(lean) - bike->roll_limit_angle) * bike->roll_limit_factor + 1;
    return damp;
}

// Wants a roll rate of 2.5 times the lean error and steers at full strength once the actual rate
// is 0.375 off it, with a dead band of 0.125. Positive torque brings the lean down, so z is
// positive when the bike rolls too fast towards positive lean. direct arrives already scaled by
// direct_steering, so at 0.5 the mix is a quarter of the raw input and half the servo.
static float servo_share(Bike *bike, float direct, float rr, float lean)
{
    float m = bike_lean_limit(bike, speed2_of(bike->frame_body), 4);
    float e = (m * -bike->steer - lean) * 2.5f;
    // Rolling across upright to the other side may go 2.5 times as fast as leaning further the
    // same way.
    int opposite = (lean >= 0 && e < 0) || (lean < 0 && e >= 0);
    float cap = opposite ? 9.817477f : 3.926991f;
    e = bike_clamp(e, -cap, cap);
    float d = bike_clamp(e - rr, -0.125f, 0.125f);
    float z = bike_clamp((rr - (e - d)) * 4, -1, 1);
    float servo = bike->steering_strength * z;
    return (direct - servo) * bike->direct_steering + servo;
}

void bike_steer_step(Bike *bike)
{
    float direct = bike->steering_strength * bike->steer * bike->direct_steering;
    float A;
    float axle_rate = (float)dJointGetHingeAngleRate(bike->front_axle_joint);
    // A front wheel that stands still or turns backwards counts as airborne here. The bars are
    // sprung to centre, and the landing damping is re-armed so that the first rolling step starts
    // at its full value.
    if (bike->front_contact.depth <= 0 || axle_rate <= BIKE_PI / 4) {
        bike->landing_multiplier = bike->land_damping_factor;
        A = -50 * (float)dJointGetHingeAngle(bike->steering_joint);
        if (!(bike->option_bits & BIKE_OPT_AIR_STEER))
            direct = 0;
    } else {
        float rr = roll_rate(bike);
        float lean = bike_body_lean(bike->frame_body);
        float damp = rolling_damping(bike, rr, lean);
        A = bike->leveling * lean + damp;
        if (bike->direct_steering < 1)
            direct = servo_share(bike, direct, rr, lean);
    }
    float torque = bike_clamp((A + direct) * 1.5f, -bike->max_steering_force,
                              bike->max_steering_force);
    bike_apply_steer_torque(bike, torque);
}

// A one-axis angular motor on the frame about a world axis, for this step.
static void frame_motor(Bike *bike, const float axis[3], float velocity, float fmax)
{
    // The motor shares the ground contacts' joint group, so it goes when they do and no handle
    // needs keeping.
    dJointID motor = dJointCreateAMotor(physics_world, contact_group);
    dJointAttach(motor, bike->frame_body, nullptr);
    dJointSetAMotorMode(motor, dAMotorUser);
    dJointSetAMotorNumAxes(motor, 1);
    dJointSetAMotorAxis(motor, 0, 0, axis[0], axis[1], axis[2]);
    dJointSetAMotorParam(motor, dParamVel, velocity);
    dJointSetAMotorParam(motor, dParamFMax, fmax);
}

void bike_arcade_steer_step(Bike *bike)
{
    float lean = bike_body_lean(bike->frame_body);
    // The roll speed cap falls from 1.5 at a roll_damping of 40 to 1 at 80. The rate is
    // proportional within 0.0625 of the target, so the frame settles there instead of
    // overshooting.
    float k = bike_clamp((bike->roll_damping - 40) * 0.025f, 0, 1);
    float target = -bike->steer * BIKE_PI / 4;
    float err = lean - target;
    float rate = (1.5f - 0.5f * k) * fminf(fabsf(err), 0.0625f) * 16;
    if (target <= lean)
        rate = -rate;
    const float z[3] = {0, 0, 1};
    float axis[3];
    to_world(bike->frame_body, z, axis);
    frame_motor(bike, axis, rate, 1000);

    float bars = bike_rolling_steer_angle(bike) - 0.5f * bike->steer;
    bike_apply_steer_torque(bike, bike_steer_servo(bike, bars) * bike->steering_strength);

    // Drag on a point 20 units behind the frame works like a tail and swings the bike into line
    // with its travel.
    dVector3 v;
    dBodyGetRelPointVel(bike->frame_body, 0, 0, 20, v);
    dBodyAddForceAtRelPos(bike->frame_body, -0.25 * v[0], -0.25 * v[1], -0.25 * v[2], 0, 0, 20);
}

// The checkpoint of the lap gate list entry the bike heads for.
static void gate_target(const Bike *bike, float out[3])
{
    int first = first_lap_gate_count, normal = normal_lap_gate_count;
    int entry = bike->gates_passed;
    // Past the first lap the normal lap's entries repeat: with 10 first and 8 normal entries, 21
    // gates passed gives 10 + 11 % 8 = 13.
    if (entry >= first && normal > 0)
        entry = first + (entry - first) % normal;
    // out stays untouched on these returns, so the caller must fill it beforehand.
    if (!lap_gates || entry < 0 || entry >= first + normal)
        return;
    int gate = lap_gates[entry];
    if (gate >= TRACK_UNTIMED_GATE)
        gate -= TRACK_UNTIMED_GATE;
    if (!checkpoints || gate < 0 || gate >= checkpoint_count)
        return;
    for (int i = 0; i < 3; i++)
        out[i] = checkpoints[gate].pos[i];
}

// A robot follows its own line until the points run out; other bikes ask the bike_line_target
// hook, if set. Whatever finds no point falls back to the gate, and segments_ahead matters to the
// hook alone.
void bike_next_target_point(const Bike *bike, float out[3], int segments_ahead)
{
    const RobotFields *robot = &bike->robot_fields;
    if (robot->personality != 0) {
        int count = robot->robot_line.count;
        if (robot->robot_point < count) {
            int i = robot->robot_point < 0 ? 0 : robot->robot_point;
            const LinePoint *p = (const LinePoint *)grow_array_at(&robot->robot_line, i);
            out[0] = p->x;
            out[1] = p->y;
            out[2] = p->z;
            return;
        }
    } else if (bike_line_target && bike_line_target(bike, out, segments_ahead)) {
        return;
    }
    gate_target(bike, out);
}

// Turns a stopped, leaning bike towards where it should go; 1 when the
// bike is being lifted and pivoted (no righting this step).
static int turn_towards_course(Bike *bike)
{
    float t[3] = {0, 0, 0};
    const dReal *p = dBodyGetPosition(bike->frame_body);
    bike_next_target_point(bike, t, 0);
    const float d[3] = {t[0] - (float)p[0], t[1] - (float)p[1], t[2] - (float)p[2]};
    const float back[3] = {0, 0, 1};
    float z[3];
    to_world(bike->frame_body, back, z);
    float h[2] = {z[0], z[2]};
    float hh = h[0] * h[0] + h[1] * h[1];
    // With the frame's long axis almost vertical there is no heading to turn from.
    if (hh <= 0.0009765625f)
        return 0;
    float length = sqrtf(hh);
    h[0] /= length;
    h[1] /= length;
    // h points backwards along the ground, so a negative f means the target is ahead; a positive
    // side means it is to the right.
    float f = d[0] * h[0] + d[2] * h[1];
    float side = d[0] * h[1] - d[2] * h[0];
    const float up[3] = {0, 1, 0};
    float velocity = side >= 0 ? -1.5707964f : 1.5707964f;
    float weight = 320 * bike->total_mass;
    // Within about 14 degrees of straight ahead the torque limit fades with the angle: f = -40 and
    // side = 5 give half. Returning 0 lets the righting run as well.
    if (f < 0 && fabsf(side) < -0.25f * f) {
        frame_motor(bike, up, velocity, weight * fabsf(4 * side / f));
        return 0;
    }
    frame_motor(bike, up, velocity, weight);
    // the bike's weight once, shared by the wheels on the ground
    int front = bike->front_contact.depth > 0, rear = bike->rear_contact.depth > 0;
    float lift = 32 * bike->total_mass / (float)(front + rear > 0 ? front + rear : 1);
    if (rear)
        dBodyAddForce(bike->rear_wheel_body, 0, lift, 0);
    if (front)
        dBodyAddForce(bike->front_wheel_body, 0, lift, 0);
    return 1;
}

static void righting(Bike *bike, float lean, float s2)
{
    float rr = roll_rate(bike);
    float rt = lean >= 0 ? -0.3926991f : 0.3926991f;
    if (fabsf(lean) < 0.19634955f)
        rt = fabsf(lean) * rt * 5.092958f;
    float F = 0;
    // Pushes only while the bike rolls upright slower than rt. Both rt and F shrink near upright,
    // so the push dies out there instead of tipping the bike over the other way.
    if (rt > 0 && rt > rr)
        F = -400;
    else if (rt < 0 && rt < rr)
        F = 400;
    if (fabsf(lean) < 0.09817477f)
        F = fabsf(lean) * F * 10.185916f;
    float m = 1.25f * bike_lean_limit(bike, s2, 32);
    // sigma is the steer input towards upright. The push comes in over 0.25 of lean past m, or
    // earlier as sigma rises from 0.5 to 1: 0.125 past m with sigma 0.75 gives 0.5 + 0.5 * 0.5 =
    // 0.75 of F.
    float sigma = rt < 0 ? bike->steer : -bike->steer;
    float q = bike_clamp(2 * (sigma - 0.5f), 0, 1);
    float a = bike_clamp((fabsf(lean) - m) / 0.25f, 0, 1);
    float g = F * (a + (1 - a) * q);
    if (g == 0)
        return;
    dVector3 up;
    dBodyVectorToWorld(bike->frame_body, 0, 1, 0, up);
    // Within 45 degrees of upright a sideways push high on the frame rolls it back; further over,
    // the same point is lifted straight up.
    if (up[1] >= 0.707) {
        dBodyAddForceAtRelPos(bike->frame_body, 0, 0.125f * fabsf(g), 0, 0, 4, 0);
        dBodyAddRelForceAtRelPos(bike->frame_body, g, 0, 0, 0, 4, 0);
    } else {
        dBodyAddForceAtRelPos(bike->frame_body, 0, fabsf(g), 0, 0, 4, 0);
    }
}

void bike_dab_step(Bike *bike)
{
    if (bike->crash_timer > 0) {
        bike->dab = fminf(bike->dab + 8 * STEP_DT, 1);
        return;
    }
    if (bike->sit_dab == 0)
        return;
    // With the front wheel in the air, the foot needs ground within seat height plus 1 of the
    // rider's body.
    if (bike->front_contact.depth <= 0) {
        const dReal *p = dBodyGetPosition(bike->rider_body);
        const float c[3] = {(float)p[0], (float)p[1], (float)p[2]};
        float point[3], normal[3], depth;
        if (!collide_sphere_terrain_probe(terrain, c, bike->info.seat_point[1] + 1, point, normal,
                                          &depth))
            return;
    }
    float s2 = speed2_of(bike->frame_body);
    if (s2 > bike->max_dab_speed * bike->max_dab_speed)
        return;
    float lean = bike_body_lean(bike->frame_body);
    int both = bike->front_contact.depth > 0 && bike->rear_contact.depth > 0;
    // Above SLOW_SPEED the foot comes out only for a lean of about 34 degrees or more with both
    // wheels down.
    if (s2 > SLOW_SPEED * SLOW_SPEED && !(both && fabsf(lean) >= 0.5890486f))
        return;
    bike->dab = fminf(bike->dab + 8 * STEP_DT, 1);
    // Arcade mode shows the foot but needs no force, since its motor already holds the lean.
    if (bike->option_bits & BIKE_OPT_ARCADE)
        return;
    if (s2 < WALK_SPEED * WALK_SPEED && fabsf(lean) > BIKE_PI / 8 && fabsf(lean) < 1.0995574f &&
        checkpoint_count > 0 && bike->gates_passed > 0 && !bike->finished) {
        if (!bike_check_finished(bike) && (bike->option_bits & BIKE_OPT_AUTO_DAB) &&
            bike->back_up <= 0.125f) {
            if (turn_towards_course(bike))
                return;
        }
    }
    righting(bike, lean, s2);
}
