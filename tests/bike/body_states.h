// body_states.h — every body's pose and velocities of a bike, as the physics
// holds them, for comparing two ways of placing it bit for bit.

#pragma once

#include <string.h>

#include "bike/bike.h"

struct BodyStates {
    double p[BIKE_BODIES][3], q[BIKE_BODIES][4], v[BIKE_BODIES][3], w[BIKE_BODIES][3];
};

inline BodyStates body_states_of(const Bike *bike)
{
    BodyStates r;
    dBodyID bodies[BIKE_BODIES];
    bike_bodies(bike, bodies);
    for (int i = 0; i < BIKE_BODIES; i++) {
        memcpy(r.p[i], dBodyGetPosition(bodies[i]), sizeof r.p[i]);
        memcpy(r.q[i], dBodyGetQuaternion(bodies[i]), sizeof r.q[i]);
        memcpy(r.v[i], dBodyGetLinearVel(bodies[i]), sizeof r.v[i]);
        memcpy(r.w[i], dBodyGetAngularVel(bodies[i]), sizeof r.w[i]);
    }
    return r;
}
