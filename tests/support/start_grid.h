// start_grid.h — a bike stood on the start grid of the loaded track, as the
// display tests and the rider benchmarks line their forty riders up.

#pragma once

#include <math.h>

#include "bike/bike.h"
#include "bike/bike_state.h"
#include "terrain/ground.h"
#include "terrain/terrain.h"
#include "terrain/track.h"

// Rider i in rows of 8 behind the first start gate, 3 ft apart across and
// 8 ft apart behind, facing the gate with its rear tyre on the ground.
inline void stand_on_grid(Bike *b, int i)
{
    const float *gate = start_gates.position[0];
    float angle = start_gates.angle[0];
    bike_reset_pose(b);
    bike_rotate(b, 0, 1, 0, angle);
    float across = ((float)(i % 8) - 3.5f) * 3, behind = (float)(i / 8) * 8;
    float x = gate[0] + across * cosf(angle) + behind * sinf(angle);
    float z = gate[2] - across * sinf(angle) + behind * cosf(angle);
    const WheelParams &w = b->info.rear_wheel;
    float bottom = w.position[1] - w.ring_radius - w.tube_radius;
    bike_translate(b, x, ground_height(terrain, x, z) - bottom, z);
}
