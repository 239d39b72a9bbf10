// state_ring.h — per slot the last 128 packed states with their ticks.
//
// The network client pushes the local rider's own states and every newer
// remote state; the race step and online demo recording read a slot's state
// for any tick: exactly, the nearest stored one, or between two stored ones.
// Ticks rise from the oldest entry to the head; -1 marks an empty entry.

#pragma once

#include <stdint.h>

#include "bike/bike_state.h"
#include "bike/race_values.h"

enum {
    STATE_RING_SIZE = 128,
    REMOTE_DELAY_TICKS = 127,
    MAX_EXTRAPOLATION_TICKS = 64,
};

struct StateRing {
    int ticks[MAX_RIDERS][STATE_RING_SIZE];
    uint8_t states[MAX_RIDERS][STATE_RING_SIZE][PACKED_STATE_SIZE];
    int head[MAX_RIDERS];
};
extern StateRing state_ring;

// Every head 0, every tick -1 (a new server session).
void race_ring_reset(void);
// Stores a version-5 state unless the head already holds that tick.
void race_ring_push(int slot, int tick, const uint8_t state[PACKED_STATE_SIZE]);
// The slot's state for a tick; the live bike (or zeros) when the ring cannot say.
void race_ring_state_at(int slot, int tick, uint8_t out[PACKED_STATE_SIZE]);
// The state at fraction f between a (0) and b (1).
void race_state_lerp(uint8_t out[PACKED_STATE_SIZE], const uint8_t *a, const uint8_t *b, float f);
