// clods.h — the pool of thrown dirt clods.

#pragma once

#include <stdint.h>

#include "terrain/terrain.h"

enum { ROOST_CLODS = 2000 };

struct RoostClod {
    float position[3];     // ft
    float velocity[3];     // ft/s
    int billboard;         // its own billboard, -1 none
    uint8_t amount;        // dirt carried: 0..255 for 0..0.25
    RoostParams *params;   // the tile roost type it was thrown with
    RoostClod *next;       // in the live or the free list
};

extern RoostClod roost_clods[ROOST_CLODS];
extern RoostClod *roost_live;
extern RoostClod *roost_free;

// Launches one clod; 0 when none is free (the throw is dropped).
int roost_spawn(const float position[3], const float velocity[3], float amount, RoostParams *params);
// Moves every live clod by one step; landed clods return to the free list.
void roost_update(void);
// Hides every clod's billboard and puts all clods in the free list (session start).
void roost_reset(void);
// Gives every clod a hidden billboard of its own (track load).
void roost_make_billboards(void);
// Empties both lists and drops the billboards (track free).
void roost_forget_billboards(void);
