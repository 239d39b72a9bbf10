// rules_fixture.cpp — the rule tests' bike.

#include "tests/bike/rules_fixture.h"

#include <gtest/gtest.h>
#include <math.h>

#include "bike/bike_contacts.h"
#include "bike/bike_state.h"
#include "bike/physics.h"

// Puts a bike into exact states and reads back the joints and torques that result. A Rig builds
// its bike in a Scenario and points the contact observer at see, which appends to seen; both are
// shared by the whole program, so two live Rigs would mix their contacts. The other functions
// write poses and velocities straight to the bodies without a world step, or read values back from
// those bodies and their joints.
std::vector<Seen> seen;

namespace {

void see(const dContact *c, dBodyID b1, dBodyID b2)
{
    Seen s;
    for (int i = 0; i < 3; i++) {
        s.pos[i] = c->geom.pos[i];
        s.normal[i] = c->geom.normal[i];
        s.fdir[i] = c->fdir1[i];
    }
    s.mode = c->surface.mode;
    s.depth = c->geom.depth;
    s.mu = c->surface.mu;
    s.erp = c->surface.soft_erp;
    s.cfm = c->surface.soft_cfm;
    s.b1 = b1;
    s.b2 = b2;
    seen.push_back(s);
}

}  // namespace

std::vector<Motor> amotors(dBodyID body)
{
    std::vector<Motor> out;
    for (int i = 0; i < dBodyGetNumJoints(body); i++) {
        dJointID j = dBodyGetJoint(body, i);
        if (dJointGetType(j) != dJointTypeAMotor)
            continue;
        Motor m;
        m.vel = dJointGetAMotorParam(j, dParamVel);
        m.fmax = dJointGetAMotorParam(j, dParamFMax);
        // Only the motor's first axis is read, matching dParamVel and dParamFMax, which are also
        // the first axis's parameters.
        dVector3 a;
        dJointGetAMotorAxis(j, 0, a);
        for (int k = 0; k < 3; k++)
            m.axis[k] = a[k];
        out.push_back(m);
    }
    return out;
}

Rig::Rig(float heading)
{
    dJointGroupEmpty(contact_group);
    b = s.add_bike(256, 256, heading, false);
    // Scenario's constructor has already installed its own recorder, so this has to come after it;
    // from here contacts go to seen and s.contacts() stays empty.
    bike_contact_observer = see;
    seen.clear();
}

// Needed again when another Scenario has been made or destroyed since, as both replace the
// observer.
void Rig::observe()
{
    bike_contact_observer = see;
}

Rig::~Rig()
{
    // The observer needs no reset here: s is destroyed right after this body and sets it to null.
    seen.clear();
}

void clear_forces(Bike *b)
{
    dBodyID bodies[BIKE_BODIES];
    bike_bodies(b, bodies);
    for (dBodyID body : bodies) {
        dBodySetForce(body, 0, 0, 0);
        dBodySetTorque(body, 0, 0, 0);
    }
}

float press_front_wheel(Bike *b, float share, const float v[3])
{
    WheelContact *wc = &b->front_contact;
    float depth = share * wc->tube_radius;
    // The ground is at height 0, so a centre at ring plus tube would just touch; a share of 0.5
    // with a 0.3 tube sinks it 0.15. The other bodies stay where they are.
    dBodySetPosition(wc->body, 256, wc->ring_radius + wc->tube_radius - depth, 256);
    dBodySetLinearVel(wc->body, v[0], v[1], v[2]);
    dBodySetAngularVel(wc->body, 0, 0, 0);
    return depth;
}

double wind_clutch(Bike *b, float clutch, float wind)
{
    b->auto_clutch_rpms = 0;
    b->clutch = clutch;
    b->engine_speed = 3000 / 9.549296f;
    double axle = dJointGetHingeAngle(b->rear_axle_joint);
    b->clutch_angle = (float)(axle + wind);
    return axle;
}

double overall_ratio(const Bike *b)
{
    return b->info.gear_ratios[b->gear] * b->info.primary_ratio * b->final_ratio;
}

// Gives the wheels the frame's rotation and no spin of their own. It overwrites the front wheel's
// angular velocity, so spin_front_wheel has to come after it.
void roll_and_ride(Bike *b, double roll_rate, double speed)
{
    dVector3 z, fwd;
    dBodyVectorToWorld(b->frame_body, 0, 0, 1, z);
    dBodyVectorToWorld(b->frame_body, 0, 0, -1, fwd);
    dBodyID bodies[BIKE_BODIES];
    bike_bodies(b, bodies);
    for (dBodyID body : bodies) {
        dBodySetAngularVel(body, z[0] * roll_rate, z[1] * roll_rate, z[2] * roll_rate);
        dBodySetLinearVel(body, fwd[0] * speed, fwd[1] * speed, fwd[2] * speed);
    }
}

void spin_front_wheel(Bike *b, double roll_rate, double axle_rate)
{
    dVector3 z, x;
    dBodyVectorToWorld(b->frame_body, 0, 0, 1, z);
    dBodyVectorToWorld(b->frame_body, 1, 0, 0, x);
    // The sign of the hinge rate depends on how the joint was attached, so +x is tried first and
    // -x kept if the rate is not positive.
    for (double sign : {1.0, -1.0}) {
        double s = sign * axle_rate;
        dBodySetAngularVel(b->front_wheel_body, z[0] * roll_rate + x[0] * s,
                           z[1] * roll_rate + x[1] * s, z[2] * roll_rate + x[2] * s);
        if (dJointGetHingeAngleRate(b->front_axle_joint) > 0)
            break;
    }
}

void seat_world(const Bike *b, float out[3])
{
    dVector3 p;
    dBodyGetRelPointPos(b->frame_body, b->info.seat_point[0] - b->info.frame_origin[0],
                        b->info.seat_point[1] - b->info.frame_origin[1],
                        b->info.seat_point[2] - b->info.frame_origin[2], p);
    for (int i = 0; i < 3; i++)
        out[i] = (float)p[i];
}

// Unit vector from the lower to the upper fork origin, turned with the frame; the two origins must
// differ, or the division is by zero.
static void steering_axis_world(const Bike *b, double out[3])
{
    double a[3], n = 0;
    for (int i = 0; i < 3; i++) {
        a[i] = b->info.upper_fork_origin[i] - b->info.lower_fork_origin[i];
        n += a[i] * a[i];
    }
    dVector3 w;
    dBodyVectorToWorld(b->frame_body, a[0] / sqrt(n), a[1] / sqrt(n), a[2] / sqrt(n), w);
    for (int i = 0; i < 3; i++)
        out[i] = w[i];
}

float steer_torque_about_axis(const Bike *b)
{
    double a[3];
    steering_axis_world(b, a);
    // This is the torque gathered since the last world step, which clears it, so read it before
    // stepping.
    const dReal *t = dBodyGetTorque(b->front_wheel_body);
    return (float)(t[0] * a[0] + t[1] * a[1] + t[2] * a[2]);
}

void turn_for_hinge(dJointID hinge, dBodyID body, const double a[3], float angle)
{
    const dReal *R0 = dBodyGetRotation(body);
    dMatrix3 start;
    // R0 points at the body's live rotation, which dBodySetRotation changes; the copy lets the
    // second try start from the original pose.
    for (int i = 0; i < 12; i++)
        start[i] = R0[i];
    double from = dJointGetHingeAngle(hinge);
    for (double sign : {1.0, -1.0}) {
        dMatrix3 turn, R;
        dRFromAxisAndAngle(turn, a[0], a[1], a[2], sign * (angle - from));
        // The turn multiplies from the left because its axis is in world coordinates. From 0 to
        // 0.3, a first try that reads -0.3 is replaced by a turn of -0.3 from the start pose.
        dMultiply0_333(R, turn, start);
        dBodySetRotation(body, R);
        if (fabs(dJointGetHingeAngle(hinge) - angle) < 1e-4)
            return;
    }
    // Not fatal: the test goes on with the body left as the second try put it.
    ADD_FAILURE() << "the hinge does not turn to " << angle;
}

void slide_for_slider(dJointID slider, dBodyID body, const double a[3], float position)
{
    const dReal *p = dBodyGetPosition(body);
    // Copied for the same reason as in turn_for_hinge. The axis must have unit length, or the body
    // moves by more or less than the difference.
    const double start[3] = {p[0], p[1], p[2]};
    double from = dJointGetSliderPosition(slider);
    for (double sign : {1.0, -1.0}) {
        double d = sign * (position - from);
        dBodySetPosition(body, start[0] + a[0] * d, start[1] + a[1] * d, start[2] + a[2] * d);
        if (fabs(dJointGetSliderPosition(slider) - position) < 1e-5)
            return;
    }
    ADD_FAILURE() << "the slider does not move to " << position;
}

void turn_bars(Bike *b, float angle)
{
    double a[3];
    steering_axis_world(b, a);
    // Only the upper fork turns; the lower fork and front wheel keep their pose.
    turn_for_hinge(b->steering_joint, b->upper_fork_body, a, angle);
}
