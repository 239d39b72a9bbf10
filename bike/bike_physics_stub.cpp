// bike_physics_stub.cpp — placeholders of the per-step physics until the
// contact and control code lands: bikes stand still under gravity alone.

#include "bike/bike_physics.h"

int bike_step(Bike *, int) { return 0; }
void objgrid_collide_bike(Bike *) {}
int collide_bike_bike(Bike *, Bike *) { return 0; }
void bike_roost_step(Bike *, int) {}
int bike_hook_noop(Bike *) { return 0; }
