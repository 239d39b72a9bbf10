// bike_pose.cpp — whole-bike pose operations: the rest pose with its cleared
// inputs and race state, moving, turning, and switching the bodies off and on.
//
// The session start puts a bike on the grid with reset, then rotate, then
// translate; turning is about the world origin and only meaningful straight
// after a reset, when every body has the identity rotation.

#include <string.h>

#include "bike/bike_internal.h"
#include "bike/bike_state.h"

static void bike_remember_positions(Bike *bike)
{
    dBodyID bodies[BIKE_BODIES];
    bike_bodies(bike, bodies);
    for (int i = 0; i < BIKE_BODIES; i++) {
        const dReal *p = dBodyGetPosition(bodies[i]);
        for (int k = 0; k < 3; k++)
            bike->prev_positions[i][k] = (float)p[k];
    }
}

static void bike_clear_robot_fields(RobotFields *robot)
{
    robot->robot_line.count = 0;
    robot->line_recordings[0].count = 0;
    robot->line_recordings[1].count = 0;
    robot->personality = 0;
    robot->robot_point = 0;
    robot->robot_segment = 0;
    robot->robot_advance_tick = 0;
    robot->robot_counter = 0;
    memset(robot->followed_line_ids, 0, sizeof robot->followed_line_ids);
    robot->recording_cancelled = 0;
    robot->launch_time = 0;
    robot->smoothed_throttle = 0;
    robot->grip_limit_tick = -1000000;
}

static void bike_clear_inputs(Bike *bike)
{
    bike->throttle = bike->clutch = 0;
    bike->front_brake = bike->rear_brake = 0;
    bike->steer = bike->sit_dab = bike->dab = 0;
    bike->back_up = bike->lean = 0;
    bike->gear = 0;
    bike->shift_command = 0;
    bike->clutch_angle = 0;
    bike->engine_speed = 0;
}

void bike_reset_pose(Bike *bike)
{
    dBodyID bodies[BIKE_BODIES];
    bike_bodies(bike, bodies);
    const dReal identity[4] = {1, 0, 0, 0};
    for (int i = 0; i < BIKE_BODIES; i++) {
        float rest[3];
        bike_rest_position(&bike->info, i, rest);
        dBodySetPosition(bodies[i], rest[0], rest[1], rest[2]);
        dBodySetQuaternion(bodies[i], identity);
        dBodySetLinearVel(bodies[i], 0, 0, 0);
        dBodySetAngularVel(bodies[i], 0, 0, 0);
    }
    // the rider sits at the seat in the frame's own pose before the joint
    // takes its anchors from the two bodies
    const BikeInfo *info = &bike->info;
    float seat[3];
    bike_sub3(seat, info->seat_point, info->frame_origin);
    dVector3 p;
    dBodyGetRelPointPos(bike->frame_body, seat[0], seat[1], seat[2], p);
    dBodySetPosition(bike->rider_body, p[0], p[1], p[2]);
    dBodySetQuaternion(bike->rider_body, dBodyGetQuaternion(bike->frame_body));
    bike_attach_rider(bike);

    bike->gates_passed = 0;
    bike->gate_times.count = 0;
    bike_clear_inputs(bike);
    bike_clear_robot_fields(&bike->robot_fields);
    bike->trouble = 0;
    bike->landing_multiplier = 1;
    bike->last_bike_contact_tick = BIKE_NO_CONTACT_TICK;
    bike->reach_tick = -1;
    bike->finished = 0;
    bike->crash_timer = 0;

    bike_remember_positions(bike);
    memset(bike->joint_feedback, 0, sizeof bike->joint_feedback);
}

void bike_translate(Bike *bike, float dx, float dy, float dz)
{
    dBodyID bodies[BIKE_BODIES];
    bike_bodies(bike, bodies);
    for (dBodyID body : bodies) {
        const dReal *p = dBodyGetPosition(body);
        dBodySetPosition(body, p[0] + dx, p[1] + dy, p[2] + dz);
    }
}

void bike_rotate(Bike *bike, float ax, float ay, float az, float angle)
{
    dMatrix3 turn;
    dRFromAxisAndAngle(turn, ax, ay, az, angle);
    dBodyID bodies[BIKE_BODIES];
    bike_bodies(bike, bodies);
    for (dBodyID body : bodies) {
        const dReal *p = dBodyGetPosition(body);
        dVector3 q;
        dMultiply0_331(q, turn, p);
        dBodySetRotation(body, turn);
        dBodySetPosition(body, q[0], q[1], q[2]);
    }
}

void bike_disable(Bike *bike)
{
    dBodyID bodies[BIKE_BODIES];
    bike_bodies(bike, bodies);
    for (dBodyID body : bodies)
        dBodyDisable(body);
}

void bike_enable(Bike *bike)
{
    dBodyID bodies[BIKE_BODIES];
    bike_bodies(bike, bodies);
    for (dBodyID body : bodies)
        dBodyEnable(body);
}
