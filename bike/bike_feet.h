// bike_feet.h — the rider's two foot points: on the pegs while riding, on the
// ground beside the bike with the foot down, free points under gravity while
// crashed. The packed-state reader, the crash and the drawing use them.

#pragma once

#include "bike/bike.h"
#include "terrain/terrain.h"

// Ground height at (x, z) on the triangle that holds the point; 0 without a
// loaded terrain.
float bike_ground_height(const Terrain *t, float x, float z);

// World foot points (-x foot, then +x foot) and, where asked, how firmly each
// is planted (0..1).
void bikedraw_foot_points(const Bike *bike, float foot_a[3], float *plant_a, float foot_b[3],
                          float *plant_b);
// Lowers the foot-down amount and moves the crashed rider's free feet.
void bike_feet_step(Bike *bike);
// Keeps a foot within length of an anchor on body.
void bike_foot_tether(dBodyID body, const float anchor[3], float length, float position[3],
                      float velocity[3]);
// Keeps a foot on the positive side of the plane through point with normal n.
void bike_foot_plane(dBodyID body, const float point[3], const float n[3], float position[3],
                     float velocity[3]);
