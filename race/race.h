// race.h — the race state every subsystem reads, and the race step.
//
// The 40 rider slots with their bikes and kinds, the race clock, the viewed
// slot and the time-trial and finished flags live here from one session start
// to the next. The clock, the slots and the standings are declared below the
// race layer (bike/race_values.h) so that the bike code can read them.

#pragma once

#include "bike/race_values.h"

// s, one race step (a tick); single precision like the bike's own arithmetic.
constexpr float RACE_STEP_DT = 1.0f / 128.0f;

enum RiderKind {
    RIDER_LOCAL = 0,    // driven by the local control vector
    RIDER_REMOTE = 1,   // driven by packed states: network riders, demo riders, ghosts
    RIDER_ROBOT = 2,    // driven by the robot driver
};

extern RiderKind rider_kinds[MAX_RIDERS];
extern int viewed_slot;
extern int time_trial;
extern int race_finished;
extern int best_lap_ticks;      // time trial: shortest complete lap, 0 none
extern int last_lap_ticks;      // time trial: the player's latest lap, 0 none or incomplete

// One fixed step of the whole race.
void race_step(void);
// util_heap_sort comparator over Bike*: the fastest bike sorts first.
int race_compare_speed(const void *a, const void *b);

// Called with 0 just before and 1 just after the physics world step, when
// set; benchmarks time the world step's share of the race step with it.
extern void (*race_world_step_probe)(int after);
// The same around each robot's thinking.
extern void (*race_robot_probe)(int after);
// Non-zero: the world is stepped even when no body in it is enabled (the
// reference a skipped step must match).
extern int race_world_step_always;
