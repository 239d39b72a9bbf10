// fuzz_bike_state.cpp — the packed-state reader against any bytes.
//
// The input is a state (39 bytes of version 5, else 26 of version 4, else
// nothing) followed by one byte of steps since the previous state (any value,
// also 0 and beyond 128). Reading it into a bike, twice in a row as a remote
// rider would, must leave every body's pose and velocity finite, and packing
// the result must not fail.

#include <math.h>
#include <stdint.h>
#include <stdlib.h>
#include <string.h>

#include <initializer_list>

#include "bike/bike.h"
#include "bike/bike_state.h"
#include "bike/physics.h"
#include "bike/race_values.h"
#include "fuzz/fuzz_ground.h"
#include "terrain/terrain.h"

static Bike *fuzz_bike;

static void fuzz_setup(void)
{
    physics_open();
    fuzz_flat_ground();
    fuzz_bike = bike_create_physics(&bike_infos[10], 0);
    race_clock.tick = 100;
}

static void fuzz_check(const Bike *bike)
{
    dBodyID bodies[BIKE_BODIES];
    bike_bodies(bike, bodies);
    for (dBodyID body : bodies)
        for (const dReal *v : {dBodyGetPosition(body), dBodyGetQuaternion(body),
                               dBodyGetLinearVel(body), dBodyGetAngularVel(body)})
            for (int i = 0; i < 3; i++)
                if (!isfinite(v[i]))
                    abort();
    if (!isfinite(bike->engine_speed) || !isfinite(bike->throttle) || !isfinite(bike->dab))
        abort();
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    if (!fuzz_bike)
        fuzz_setup();
    int version = size >= PACKED_STATE_SIZE ? 5 : size >= PACKED_STATE_V4_SIZE ? 4 : 0;
    if (!version)
        return 0;
    size_t length = (size_t)bike_state_size(version);
    int steps = size > length ? (int)(int8_t)data[length] : 1;
    uint8_t state[PACKED_STATE_SIZE];
    memcpy(state, data, length);
    bike_reset_pose(fuzz_bike);
    const uint8_t *readied = state;
    bike_prepare_states(&fuzz_bike, &readied, 1, version);
    bike_unpack_state(fuzz_bike, state, version, steps);
    bike_unpack_state(fuzz_bike, state, version, steps * 1000);
    fuzz_check(fuzz_bike);
    uint8_t again[PACKED_STATE_SIZE];
    bike_pack_state(fuzz_bike, again);
    return 0;
}
