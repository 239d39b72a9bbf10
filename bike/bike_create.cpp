// bike_create.cpp — the physics half of a bike: record, bodies, masses,
// joints and default tuning, and its destruction.
//
// All seven bodies start in the model's rest pose and every joint is made and
// attached while the bodies stand in that rest relation, because ODE takes a
// joint's anchors and axes relative to the poses it finds when attached.
// Masses are built in double precision and moved so their centre lies on the
// body origin before they are set; ODE ends the process on any other mass.
// Shapes, models and textures are the resources half (bike_resources.cpp),
// so a bike can be simulated without a window.

#include <math.h>
#include <string.h>

#include "bike/bike_internal.h"
#include "bike/bike_state.h"
#include "bike/physics.h"
#include "platform/vekl.h"

void bike_set_body_mass(dBodyID body, dMass *mass)
{
    if (!(mass->mass > 0) || !isfinite(mass->mass)) {
        vekl_log("Refused a body mass of %g slugs\n", (double)mass->mass);
        return;
    }
    dMassTranslate(mass, -mass->c[0], -mass->c[1], -mass->c[2]);
    mass->c[0] = mass->c[1] = mass->c[2] = 0;
    dBodySetMass(body, mass);
}

void bike_wheel_mass(dBodyID body, const WheelParams *wheel)
{
    dMass total, part;
    dMassSetSphereTotal(&total, wheel->hub_mass, wheel->hub_radius);
    for (int i = 0; i < 16; i++) {
        double angle = i * M_PI / 8;
        dMassSetSphereTotal(&part, wheel->tyre_mass / 16.0, wheel->tube_radius);
        dMassTranslate(&part, 0, wheel->ring_radius * cos(angle), wheel->ring_radius * sin(angle));
        dMassAdd(&total, &part);
    }
    bike_set_body_mass(body, &total);
}

// A box with the frame's sides carrying the frame and part of the rider.
void bike_frame_mass(const Bike *bike, double total)
{
    const BikeInfo *info = &bike->info;
    dMass mass;
    dMassSetBoxTotal(&mass, total, info->frame_size[0], info->frame_size[1], info->frame_size[2]);
    bike_set_body_mass(bike->frame_body, &mass);
}

void bike_rider_mass(const Bike *bike, double total)
{
    dMass mass;
    dMassSetSphereTotal(&mass, total, 1.0);
    bike_set_body_mass(bike->rider_body, &mass);
}

// The two fork tubes, built along y (the tube's own axis), then turned about
// x onto the steering axis.
static void bike_fork_mass(const Bike *bike)
{
    const BikeInfo *info = &bike->info;
    double dy = (double)info->lower_fork_origin[1] - info->upper_fork_origin[1];
    double dz = (double)info->lower_fork_origin[2] - info->upper_fork_origin[2];
    double radius = info->fork_spacing / 8.0;
    double length = info->fork_length * 2.0 / 3.0;
    dMass total, tube;
    dMassSetZero(&total);
    for (int side = -1; side <= 1; side += 2) {
        dMassSetCylinderTotal(&tube, info->fork_mass / 2.0, 2, radius, length);
        dMassTranslate(&tube, side * info->fork_spacing / 2.0, 0, 0);
        dMassAdd(&total, &tube);
    }
    dMatrix3 turn;
    dRFromAxisAndAngle(turn, 1, 0, 0, atan(dz / dy));
    dMassRotate(&total, turn);
    dMass copy = total;
    bike_set_body_mass(bike->upper_fork_body, &total);
    bike_set_body_mass(bike->lower_fork_body, &copy);
}

// Two boxes, one per arm, along z, turned about x onto the line from the
// pivot to the rear axle.
static void bike_swingarm_mass(const Bike *bike)
{
    const BikeInfo *info = &bike->info;
    const float *axle = info->rear_wheel.position;
    double dx = (double)axle[0] - info->swingarm_pivot[0];
    double dy = (double)axle[1] - info->swingarm_pivot[1];
    double dz = (double)axle[2] - info->swingarm_pivot[2];
    double length = sqrt(dx * dx + dy * dy + dz * dz);
    double side_x = info->frame_size[0] / 4.0;
    dMass total, arm;
    dMassSetZero(&total);
    for (int side = -1; side <= 1; side += 2) {
        dMassSetBoxTotal(&arm, info->swingarm_mass, side_x, side_x, length);
        dMassTranslate(&arm, side * info->frame_size[0] / 2.0, 0, 0);
        dMassAdd(&total, &arm);
    }
    dMatrix3 turn;
    dRFromAxisAndAngle(turn, 1, 0, 0, -atan(dy / dz));
    dMassRotate(&total, turn);
    bike_set_body_mass(bike->swingarm_body, &total);
}

static void bike_create_bodies(Bike *bike)
{
    dBodyID *bodies[BIKE_BODIES] = {&bike->frame_body,      &bike->front_wheel_body,
                                    &bike->rear_wheel_body, &bike->upper_fork_body,
                                    &bike->lower_fork_body, &bike->swingarm_body,
                                    &bike->rider_body};
    for (int i = 0; i < BIKE_BODIES; i++) {
        *bodies[i] = dBodyCreate(physics_world);
        float rest[3];
        bike_rest_position(&bike->info, i, rest);
        dBodySetPosition(*bodies[i], rest[0], rest[1], rest[2]);
    }
    dBodySetFiniteRotationMode(bike->front_wheel_body, 1);
    dBodySetFiniteRotationMode(bike->rear_wheel_body, 1);
}

static void bike_set_masses(Bike *bike)
{
    const BikeInfo *info = &bike->info;
    bike_frame_mass(bike, (double)info->frame_mass + info->rider_mass * 2.0 / 3.0);
    bike_rider_mass(bike, info->rider_mass / 3.0);
    bike_wheel_mass(bike->front_wheel_body, &info->front_wheel);
    bike_wheel_mass(bike->rear_wheel_body, &info->rear_wheel);
    bike_fork_mass(bike);
    bike_swingarm_mass(bike);
}

static void bike_init_contact(WheelContact *contact, dBodyID body, const WheelParams *wheel)
{
    memset(contact, 0, sizeof *contact);
    contact->body = body;
    contact->axle[0] = 1;
    contact->ring_radius = wheel->ring_radius;
    contact->tube_radius = wheel->tube_radius;
}

// The fork and swingarm top stops sit a hair beyond the rest pose. A bike
// resting exactly at full extension on both stops, pushed up by its rider,
// is a degenerate start for ODE's LCP solver, which then gives up and drops
// every constraint of the step.
static const double TOP_STOP_SLACK = 1e-4;   // ft on the fork, rad on the swingarm

static dJointID bike_hinge(dBodyID a, dBodyID b, const float anchor[3], const float axis[3])
{
    dJointID joint = dJointCreateHinge(physics_world, nullptr);
    dJointAttach(joint, a, b);
    dJointSetHingeAnchor(joint, anchor[0], anchor[1], anchor[2]);
    dJointSetHingeAxis(joint, axis[0], axis[1], axis[2]);
    return joint;
}

static void bike_create_joints(Bike *bike)
{
    const BikeInfo *info = &bike->info;
    const float x_axis[3] = {1, 0, 0};
    float steer_axis[3];
    bike_sub3(steer_axis, info->upper_fork_origin, info->lower_fork_origin);

    bike->front_axle_joint =
        bike_hinge(bike->lower_fork_body, bike->front_wheel_body, info->front_wheel.position, x_axis);
    bike->rear_axle_joint =
        bike_hinge(bike->swingarm_body, bike->rear_wheel_body, info->rear_wheel.position, x_axis);

    bike->steering_joint =
        bike_hinge(bike->upper_fork_body, bike->frame_body, info->upper_fork_origin, steer_axis);
    dJointSetHingeParam(bike->steering_joint, dParamLoStop, -M_PI / 4);
    dJointSetHingeParam(bike->steering_joint, dParamHiStop, M_PI / 4);

    bike->fork_joint = dJointCreateSlider(physics_world, nullptr);
    dJointAttach(bike->fork_joint, bike->upper_fork_body, bike->lower_fork_body);
    dJointSetSliderAxis(bike->fork_joint, steer_axis[0], steer_axis[1], steer_axis[2]);
    dJointSetSliderParam(bike->fork_joint, dParamBounce, 0);
    dJointSetSliderParam(bike->fork_joint, dParamLoStop, -info->fork_travel);
    dJointSetSliderParam(bike->fork_joint, dParamHiStop, TOP_STOP_SLACK);

    bike->swingarm_joint =
        bike_hinge(bike->swingarm_body, bike->frame_body, info->swingarm_pivot, x_axis);
    dJointSetHingeParam(bike->swingarm_joint, dParamBounce, 0);
    dJointSetHingeParam(bike->swingarm_joint, dParamLoStop, -info->shock_travel);
    dJointSetHingeParam(bike->swingarm_joint, dParamHiStop, TOP_STOP_SLACK);

    bike->rider_joint = dJointCreateHinge2(physics_world, nullptr);
    bike_attach_rider(bike);

    dJointID joints[BIKE_JOINTS] = {bike->front_axle_joint, bike->rear_axle_joint,
                                    bike->steering_joint,   bike->fork_joint,
                                    bike->swingarm_joint,   bike->rider_joint};
    for (int i = 0; i < BIKE_JOINTS; i++)
        dJointSetFeedback(joints[i], &bike->joint_feedback[i]);
}

// The hinge-2 seat: anchored far ahead of the seat so that the rider swings
// on a long arm; the first axis is locked by its stops.
void bike_attach_rider(Bike *bike)
{
    const BikeInfo *info = &bike->info;
    dJointAttach(bike->rider_joint, bike->rider_body, bike->frame_body);
    const float rest_anchor[3] = {0, info->seat_point[1], -50};
    float local[3];
    bike_sub3(local, rest_anchor, info->frame_origin);
    dVector3 anchor, axis1, axis2;
    dBodyGetRelPointPos(bike->frame_body, local[0], local[1], local[2], anchor);
    dBodyVectorToWorld(bike->frame_body, 0, 1, 1, axis1);
    dBodyVectorToWorld(bike->frame_body, 1, 0, 0, axis2);
    dJointSetHinge2Anchor(bike->rider_joint, anchor[0], anchor[1], anchor[2]);
    dJointSetHinge2Axes(bike->rider_joint, axis1, axis2);
    dJointSetHinge2Param(bike->rider_joint, dParamLoStop, 0);
    dJointSetHinge2Param(bike->rider_joint, dParamHiStop, 0);
}

void bike_bodies(const Bike *bike, dBodyID out[BIKE_BODIES])
{
    out[0] = bike->frame_body;
    out[1] = bike->front_wheel_body;
    out[2] = bike->rear_wheel_body;
    out[3] = bike->upper_fork_body;
    out[4] = bike->lower_fork_body;
    out[5] = bike->swingarm_body;
    out[6] = bike->rider_body;
}

void bike_rest_position(const BikeInfo *info, int body, float out[3])
{
    const float *rest[BIKE_BODIES] = {info->frame_origin,      info->front_wheel.position,
                                      info->rear_wheel.position, info->upper_fork_origin,
                                      info->lower_fork_origin, info->swingarm_origin,
                                      info->seat_point};
    const float *p = rest[body >= 0 && body < BIKE_BODIES ? body : 0];
    out[0] = p[0];
    out[1] = p[1];
    out[2] = p[2];
}

Bike *bike_create_physics(const BikeInfo *info, int slot)
{
    Bike *bike = (Bike *)mem_alloc(sizeof(Bike));
    memset(bike, 0, sizeof *bike);
    bike->info = *info;
    bike->engine_inertia = info->engine_inertia;
    bike->reach_tick = -1;

    bike_create_bodies(bike);
    bike_set_masses(bike);
    bike_init_contact(&bike->front_contact, bike->front_wheel_body, &info->front_wheel);
    bike_init_contact(&bike->rear_contact, bike->rear_wheel_body, &info->rear_wheel);
    bike_create_joints(bike);

    grow_array_init(&bike->gate_times, sizeof(int));
    grow_array_init(&bike->robot_fields.robot_line, BIKE_ROBOT_RECORD_BYTES);
    grow_array_init(&bike->robot_fields.line_recordings[0], BIKE_ROBOT_RECORD_BYTES);
    grow_array_init(&bike->robot_fields.line_recordings[1], BIKE_ROBOT_RECORD_BYTES);

    bike_set_defaults(bike);

    dBodyID bodies[BIKE_BODIES];
    bike_bodies(bike, bodies);
    double total = 0;
    for (dBodyID body : bodies) {
        dMass mass;
        dBodyGetMass(body, &mass);
        total += mass.mass;
    }
    bike->total_mass = (float)total;

    bike_reset_pose(bike);
    bike->slot = slot;
    return bike;
}

void bike_set_defaults(Bike *bike)
{
    const BikeInfo *info = &bike->info;
    bike->final_ratio = fmaxf(info->rear_sprocket, 3) / fmaxf(info->front_sprocket, 3);
    bike->fork_compression_damping = info->fork_compression_base;
    bike->fork_rebound_damping = info->fork_rebound_base;
    bike->fork_spring_rate = (info->fork_spring_range[0] + info->fork_spring_range[1]) * 0.5f;
    bike->fork_preload = (info->fork_preload_range[0] + info->fork_preload_range[1]) * 0.5f;
    bike->fork_oil_level = info->fork_oil_range[0];
    bike->shock_compression_damping = info->shock_compression_base;
    bike->shock_rebound_damping = info->shock_rebound_base;
    bike->shock_spring_rate = (info->shock_spring_range[0] + info->shock_spring_range[1]) * 0.5f;
    bike->shock_preload = (info->shock_preload_range[0] + info->shock_preload_range[1]) * 0.5f;
    bike->rider_yspring = bike->rider_ydamping = 0.5f;
    bike->rider_zspring = bike->rider_zdamping = 0.5f;
    bike->roll_damping = 60;
    bike->leveling = 20;
    bike->roll_limit_factor = 10;
    bike->roll_limit_angle = BIKE_PI / 4;
    bike->steering_damping = 45;
    bike->steering_strength = 75;
    bike->max_steering_force = 400;
    bike->direct_steering = 1;
    bike->slow_damping_speed = 0;
    bike->slow_damping_factor = 1;
    bike->land_damping_falloff = 0.25f;
    bike->land_damping_factor = 2;
    bike->auto_clutch_rpms = 5000;
    bike->brake_torque = 250;
    bike->rear_brake_torque = 250;
    bike->max_dab_speed = 30;
    bike->option_bits = BIKE_OPT_AIR_STEER | BIKE_OPT_STOPPIE_GUARD | BIKE_OPT_FRONT_ABS;
}

float bike_body_lean(dBodyID body)
{
    const dReal *r = dBodyGetRotation(body);
    // rows of four: column 1 is the up axis, column 2 the backward axis
    float up[3] = {(float)r[1], (float)r[5], (float)r[9]};
    float forward[3] = {(float)-r[2], (float)-r[6], (float)-r[10]};
    float flat = sqrtf(forward[0] * forward[0] + forward[2] * forward[2]);
    if (!(flat >= 1e-6f))   // pointing straight up or down: no heading to lean from
        return 0;
    float right[3] = {-forward[2] / flat, 0, forward[0] / flat};
    float d = bike_clamp(bike_dot3(up, right), -1, 1);
    return acosf(d) - BIKE_PI / 2;
}

static void bike_destroy_physics(Bike *bike)
{
    dJointID joints[BIKE_JOINTS] = {bike->front_axle_joint, bike->rear_axle_joint,
                                    bike->steering_joint,   bike->fork_joint,
                                    bike->swingarm_joint,   bike->rider_joint};
    for (dJointID joint : joints)
        if (joint)
            dJointDestroy(joint);
    dBodyID bodies[BIKE_BODIES];
    bike_bodies(bike, bodies);
    for (dBodyID body : bodies)
        if (body)
            dBodyDestroy(body);
}

void bike_destroy(Bike *bike)
{
    if (!bike)
        return;
    bike_destroy_physics(bike);
    grow_array_free(&bike->gate_times);
    grow_array_free(&bike->robot_fields.robot_line);
    grow_array_free(&bike->robot_fields.line_recordings[0]);
    grow_array_free(&bike->robot_fields.line_recordings[1]);
    bike_release_resources(bike);
    free(bike);
}
