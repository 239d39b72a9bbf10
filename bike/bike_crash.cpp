// bike_crash.cpp — throwing the rider and the remount.
//
// A crash detaches the seat joint; the rider tumbles on his own, held to the
// bars by arm-length ropes while he still moves fast. Once he has slowed the
// timer runs four seconds: over the last three, ropes with a shrinking slack
// draw him back onto the seat and one foot swings back to its peg; at 0 he
// is put on the seat and the joint is attached again.

#include "bike/bike_crash.h"

#include <math.h>
#include <string.h>

#include "bike/bike_contacts.h"
#include "bike/bike_feet.h"
#include "bike/bike_internal.h"

static void world_point(dBodyID body, const float local[3], float out[3])
{
    dVector3 p;
    dBodyGetRelPointPos(body, local[0], local[1], local[2], p);
    out[0] = (float)p[0];
    out[1] = (float)p[1];
    out[2] = (float)p[2];
}

void bike_crash_feet_start(Bike *bike)
{
    float feet[2][3];
    bikedraw_foot_points(bike, feet[0], nullptr, feet[1], nullptr);
    for (int i = 0; i < 2; i++) {
        dVector3 v;
        dBodyGetPointVel(bike->rider_body, feet[i][0], feet[i][1], feet[i][2], v);
        for (int k = 0; k < 3; k++) {
            bike->crash_feet[i].position[k] = feet[i][k];
            bike->crash_feet[i].velocity[k] = (float)v[k];
        }
    }
}

void bike_crash(Bike *bike)
{
    if (bike->crash_timer > 0)
        return;
    dJointAttach(bike->rider_joint, nullptr, nullptr);
    bike_crash_feet_start(bike);
    bike->crash_timer = CRASH_TICKS;
}

void bike_spring_joint(dBodyID a, const float point_a[3], dBodyID b, const float point_b[3],
                       float slack)
{
    float pa[3], pb[3], d[3];
    world_point(a, point_a, pa);
    world_point(b, point_b, pb);
    bike_sub3(d, pb, pa);
    float dd = bike_dot3(d, d);
    if (dd <= slack * slack)
        return;
    // the normal is the whole offset, so the rope's pull grows with its length
    bike_contact_joint(a, b, 0, 0, 5000, 500, pa, d, sqrtf(dd) - slack, nullptr, nullptr);
}

// The foot on the side the bike leans to swings towards a point above and
// behind its peg at up to 4 ft/s.
static void remount_foot(Bike *bike)
{
    const BikeInfo *info = &bike->info;
    int side = bike_body_lean(bike->frame_body) < 0 ? 0 : 1;
    const float *peg = info->peg_points[side];
    CrashFoot *foot = &bike->crash_feet[side];
    const float local[3] = {peg[0], peg[1] + 3, peg[2] + 1};
    float target[3], d[3];
    world_point(bike->frame_body, local, target);
    bike_sub3(d, target, foot->position);
    if (bike_dot3(d, d) == 0)
        return;
    for (float &x : d)
        x *= 32;
    float length = sqrtf(bike_dot3(d, d));
    if (length > 1)
        for (float &x : d)
            x /= length;
    for (int i = 0; i < 3; i++)
        foot->velocity[i] = 4 * d[i];
}

void bike_remount_step(Bike *bike)
{
    const BikeInfo *info = &bike->info;
    float slack = bike_clamp((bike->crash_timer - 128) * 0.0026041667f, 0, 1) * 5;
    float seat[3];
    bike_sub3(seat, info->seat_point, info->frame_origin);
    const float offsets[3][3] = {{0, 0, 0}, {-5, 10, 0}, {5, 10, 0}};
    for (const auto &o : offsets) {
        const float frame_point[3] = {seat[0] + o[0], seat[1] + o[1], seat[2] + o[2]};
        bike_spring_joint(bike->frame_body, frame_point, bike->rider_body, o, slack);
    }
    if (bike->crash_timer <= 319)
        remount_foot(bike);
}
