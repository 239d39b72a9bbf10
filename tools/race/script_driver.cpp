// script_driver.cpp — steering and rail riders for the headless runner.
//
// The target is the next gate's centre a few feet past its line. The rail
// poses all seven bodies from the grid pose's relative layout, turned to the
// heading of travel and standing on the ground, with the travel velocity;
// ride speed differs per slot so the standings are not a tie.

#include "tools/race/script_driver.h"

#include <math.h>

#include "bike/bike_controls.h"
#include "bike/race_values.h"
#include "race/race.h"
#include "terrain/ground.h"
#include "terrain/terrain.h"
#include "terrain/track.h"

// Moves or steers each scripted bike toward its next gate, one call of script_drive per race step.
// script_begin has to run first, with the bikes standing on the grid: it sets the mode and records
// in rail[] the pose that rail mode starts from. From then on rail mode advances its own x, z and
// heading and overwrites the bodies with them, while steer mode reads the bike's pose afresh and
// sets only its controls. Both take their target from next_target and stand still until the tick
// after the gate drop.
static const float TARGET_PAST_LINE = 6;     // ft
static const float RAIL_BASE_SPEED = 40;     // ft/s
static const float RAIL_SPEED_STEP = 1.5f;   // ft/s per slot

// The rail's position lives here and is not read back from the physics, so whatever a step does to
// the bodies is undone by the next pose.
struct RailRider {
    float x, z, heading;
    float lift;                    // frame height above the ground
    float local[BIKE_BODIES][3];   // bodies relative to the frame, unturned
};

static ScriptMode mode;
static RailRider rail[MAX_RIDERS];
static float rail_speed[MAX_RIDERS];

void script_set_speed(int slot, float speed)
{
    if (slot >= 0 && slot < MAX_RIDERS)
        rail_speed[slot] = speed;
}

static bool scripted(int s)
{
    return bike_slots[s] && rider_kinds[s] != RIDER_REMOTE;
}

static bool next_target(const Bike *bike, float *tx, float *tz)
{
    int f = first_lap_gate_count, n = normal_lap_gate_count, c = bike->gates_passed;
    if (!lap_gates || checkpoint_count <= 0 || f + n <= 0)
        return false;
    // The first f entries are ridden once, the n after them repeat. With f = 5, n = 4 and 11 gates
    // passed, the index is 5 + 6 % 4 = 7.
    int index = c < f ? c : (n > 0 ? f + (c - f) % n : -1);
    if (index < 0)
        return false;
    // The remainder is the checkpoint's index, whether or not the entry has TRACK_UNTIMED_GATE
    // added.
    int entry = lap_gates[index] % TRACK_UNTIMED_GATE;
    if (entry < 0 || entry >= checkpoint_count)
        return false;
    const Checkpoint *g = &checkpoints[entry];
    float len = sqrtf(g->dir[0] * g->dir[0] + g->dir[2] * g->dir[2]);
    // A gate without a level direction gets its plain centre as target instead of a division by
    // zero.
    float ux = len > 0 ? g->dir[0] / len : 0, uz = len > 0 ? g->dir[2] / len : 0;
    *tx = g->pos[0] + ux * TARGET_PAST_LINE;
    *tz = g->pos[2] + uz * TARGET_PAST_LINE;
    return true;
}

// Heading whose forward (-z turned) points along (dx, dz).
static float heading_along(float dx, float dz)
{
    // Heading 0 looks along -z, and a quarter turn to +x is -pi/2. rail_pose relies on the same
    // convention for its velocity, (-sin, -cos) times speed.
    return atan2f(-dx, -dz);
}

void script_begin(ScriptMode m)
{
    mode = m;
    for (int s = 0; s < MAX_RIDERS; s++) {
        if (!scripted(s))
            continue;
        Bike *bike = bike_slots[s];
        RailRider *r = &rail[s];
        const dReal *p = dBodyGetPosition(bike->frame_body);
        const dReal *R = dBodyGetRotation(bike->frame_body);
        r->x = (float)p[0];
        r->z = (float)p[2];
        // Elements 2 and 10 are the x and z parts of the frame's own z axis in ODE's row-wise 3 by
        // 4 matrix; negated, they point forward.
        r->heading = heading_along((float)-R[2], (float)-R[10]);
        r->lift = (float)p[1] - ground_height(terrain, r->x, r->z);
        dBodyID bodies[BIKE_BODIES];
        bike_bodies(bike, bodies);
        float c = cosf(r->heading), sn = sinf(r->heading);
        for (int i = 0; i < BIKE_BODIES; i++) {
            const dReal *q = dBodyGetPosition(bodies[i]);
            // Stored unturned, the offsets can be turned to any later heading; rail_pose applies
            // the exact inverse of this rotation.
            float dx = (float)(q[0] - p[0]), dy = (float)(q[1] - p[1]), dz = (float)(q[2] - p[2]);
            // undo the turn about y
            r->local[i][0] = c * dx - sn * dz;
            r->local[i][1] = dy;
            r->local[i][2] = sn * dx + c * dz;
        }
    }
}

static void rail_pose(Bike *bike, const RailRider *r, float speed)
{
    dBodyID bodies[BIKE_BODIES];
    bike_bodies(bike, bodies);
    float c = cosf(r->heading), sn = sinf(r->heading);
    float y = ground_height(terrain, r->x, r->z) + r->lift;
    // ODE's order is w, x, y, z: a turn about y alone, by half angles. Every body gets it, so
    // pitch, lean and wheel spin are not kept.
    dQuaternion q = {cosf(r->heading / 2), 0, sinf(r->heading / 2), 0};
    float vx = -sn * speed, vz = -c * speed;
    for (int i = 0; i < BIKE_BODIES; i++) {
        const float *l = r->local[i];
        dBodySetPosition(bodies[i], r->x + c * l[0] + sn * l[2], y + l[1], r->z - sn * l[0] + c * l[2]);
        dBodySetQuaternion(bodies[i], q);
        dBodySetLinearVel(bodies[i], vx, 0, vz);
        dBodySetAngularVel(bodies[i], 0, 0, 0);
    }
}

static void rail_step(int s)
{
    Bike *bike = bike_slots[s];
    RailRider *r = &rail[s];
    // A speed of 0 or less means the default, which for slot 4 is 40 + 4 * 1.5 = 46 ft/s.
    float own = rail_speed[s] > 0 ? rail_speed[s] : RAIL_BASE_SPEED + RAIL_SPEED_STEP * s;
    float speed = race_clock.tick > race_clock.gate_drop_tick ? own : 0;
    float tx, tz;
    if (speed > 0 && next_target(bike, &tx, &tz)) {
        float dx = tx - r->x, dz = tz - r->z, d = sqrtf(dx * dx + dz * dz);
        // On top of the target there is no direction to divide out, so the old heading stays.
        if (d > 1e-3f) {
            // The last step is cut to the distance left, so the bike stops on the target rather
            // than swinging back and forth across it.
            float step = speed * RACE_STEP_DT < d ? speed * RACE_STEP_DT : d;
            r->heading = heading_along(dx, dz);
            r->x += dx / d * step;
            r->z += dz / d * step;
        }
    }
    // Posed even at speed 0, which holds the bike in place before the drop and when it has no
    // target.
    rail_pose(bike, r, speed);
}

static void steer_step(int s)
{
    Bike *bike = bike_slots[s];
    bool racing = race_clock.tick > race_clock.gate_drop_tick;
    float tx, tz, steer = 0;
    const dReal *p = dBodyGetPosition(bike->frame_body);
    const dReal *R = dBodyGetRotation(bike->frame_body);
    if (next_target(bike, &tx, &tz)) {
        float dx = tx - (float)p[0], dz = tz - (float)p[2], d = sqrtf(dx * dx + dz * dz);
        // The dot product with the bike's right axis is the sine of the angle to the target on a
        // level bike. Doubled, it asks for full steer from 30 degrees off; 10 degrees gives about
        // 0.35.
        if (d > 1e-3f)
            steer = 2 * (dx * (float)R[0] + dz * (float)R[8]) / d;   // toward the bike's right: +
    }
    bike_set_steer(bike, steer < -1 ? -1 : steer > 1 ? 1 : steer);
    // Until the gate drops the bike is held by the rear brake with the throttle shut.
    bike_set_throttle(bike, racing ? 0.7f : 0);
    bike_set_clutch(bike, racing ? 1 : 0);
    bike_set_front_brake(bike, 0);
    bike_set_rear_brake(bike, racing ? 0 : 1);
}

void script_drive(void)
{
    for (int s = 0; s < MAX_RIDERS; s++) {
        if (!scripted(s))
            continue;
        if (mode == SCRIPT_RAIL)
            rail_step(s);
        else if (rider_kinds[s] != RIDER_ROBOT)   // a robot drives itself
            steer_step(s);
    }
}
