// bike_physics.h — the bike's per-step physics as the race step drives it:
// contacts with the ground, the track objects and other bikes, the thrown
// dirt of the wheels and the control step.
//
// Every contact joint goes into contact_group and lives for one world step;
// every force a bike adds acts in the next world step.

#pragma once

#include "bike/bike.h"

// The control step of one bike; driven is 0 for remote riders (nothing is done).
// Always 0.
int bike_step(Bike *bike, int driven);
// Ground contacts of the bike, then every statue of its object-grid cells.
void objgrid_collide_bike(Bike *bike);
// The second half alone: the statues of the bike's object-grid cells.
void objgrid_collide_statues(Bike *bike);
// Non-zero: every statue of the cells is tested, none skipped by the bike's
// bounding ball first (the reference the shortcut must equal).
extern int objgrid_test_every_statue;
// Contacts between two bikes, the faster one first; non-zero when touching.
int collide_bike_bike(Bike *a, Bike *b);
// The thrown dirt of both wheels for this step.
void bike_roost_step(Bike *bike, int simulated);
// The per-bike operation that has no effect (remote bikes online).
int bike_hook_noop(Bike *bike);

// Pushes a body horizontally towards a target velocity with up to max_force lbf.
void bike_push_toward_velocity(dBodyID body, float max_force, const float target[3]);
// Cancels the net reaction of the bike's joints on the frame.
void bike_cancel_joint_reaction(Bike *bike);
