// bike_crash.h — the rider leaving the bike and getting back on.

#pragma once

#include "bike/bike.h"

enum { CRASH_TICKS = 512 };

// Throws the rider: the seat joint is detached, the free feet start where
// the riding feet are, and the crash timer starts. Does nothing while a
// crash is already running.
void bike_crash(Bike *bike);
// Starts the free feet where the riding feet are, moving as they move.
void bike_crash_feet_start(Bike *bike);
// The remount ropes and the remount foot while 0 < crash_timer <= 511.
void bike_remount_step(Bike *bike);
// A rope of length slack between two body-relative points (A is pulled
// towards B and B towards A).
void bike_spring_joint(dBodyID a, const float point_a[3], dBodyID b, const float point_b[3],
                       float slack);
