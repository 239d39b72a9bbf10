// fuzz_ground.h — a flat 1024 ft ground for the harnesses that run bikes.
//
// The readers under test only need somewhere finite to put a bike; a flat
// grid keeps the physics out of the findings.

#pragma once

#include "terrain/terrain.h"

// Makes the flat ground the current terrain.
inline void fuzz_flat_ground(void)
{
    static Terrain ground;
    static float heights[17 * 17];
    ground.dim = 17;
    ground.cell_size = 64;
    ground.inv_cell_size = 1.0f / 64;
    ground.world_size = 1024;
    ground.height_min = -20;
    ground.heights = heights;
    terrain = &ground;
}
