// bike_state.h — the packed bike state and whole-bike pose operations.
//
// The packed state is a per-step snapshot of a bike for demos, time-trial
// ghosts and the network: version 5 is 39 bytes, version 4 (old demos, read
// only) 26 bytes. Multi-byte values are little-endian.

#pragma once

#include <stdint.h>

#include "bike/bike.h"

enum {
    PACKED_STATE_SIZE = 39,
    PACKED_STATE_V4_SIZE = 26,
    PACKED_STATE_VERSION = 5,
    BIKE_MAX_STATE_STEPS = 128,     // steps between two states, as far as the reader trusts it
};

// Writes a version-5 state of a simulated bike.
void bike_pack_state(const Bike *bike, uint8_t out[PACKED_STATE_SIZE]);
// Poses the bike from a state of version 4 or 5; steps since the previous
// state is clamped to 1..128. An unknown version is ignored.
void bike_unpack_state(Bike *bike, const uint8_t *state, int version, int steps);
// Readies the reading of states[i] into bikes[i] (either may be null) that
// follows at once: their orientations are fitted side by side. What the
// reading gives stays the same.
void bike_prepare_states(Bike *const *bikes, const uint8_t *const *states, int count, int version);
// Non-zero: reading a state works everything out afresh and measures each
// body's turn through its rotation matrices, the reference the kept values
// and the quaternion measure must match.
extern int bike_state_plain_read;
// Carries a bike forward from its last applied state by steps (clamped to 0..128).
void bike_extrapolate(Bike *bike, int steps);
// 26 for version 4, 39 for version 5, else 0.
int bike_state_size(int version);

// Back to the model's rest pose with inputs and race state cleared.
void bike_reset_pose(Bike *bike);
void bike_translate(Bike *bike, float dx, float dy, float dz);
// Turns a bike in rest pose about the world origin.
void bike_rotate(Bike *bike, float ax, float ay, float az, float angle);
void bike_disable(Bike *bike);
void bike_enable(Bike *bike);

// Row-major 3 x 3 rotation of a unit quaternion.
void bike_quat_to_matrix(float w, float x, float y, float z, float out[9]);
// The axis a scaled by the angle through which u (without its component
// along a) turns to u + d; see bike_state.cpp.
void bike_axis_turn(const float a[3], const float u[3], const float d[3], float out[3]);
// Angular velocity (rad/s) turning orientation q0 into q1 in one step.
void bike_angular_velocity_from_quats(const float q0[4], const float q1[4], float out[3]);
