// physics.h — the one physics world and the contact joint group.
//
// The start-up opens them once and the shutdown closes them; the bike code
// builds its bodies and joints in the world and its per-step contacts in the
// group, which the race step empties after every world step.
//
// ODE's own error, debug and message reports all go to the game's log; after
// an error or debug report ODE ends the process itself.

#pragma once

#include <ode/ode.h>

enum {
    PHYSICS_STEP_RESERVE = 4 << 20,     // bytes of world-step scratch kept ready
    PHYSICS_CONTACT_RESERVE = 8192,     // contact joints the group holds without growing
};

extern dWorldID physics_world;
extern dJointGroupID contact_group;

// Starts ODE and makes the world with gravity (0, -32, 0) and the contact group.
void physics_open(void);
// Destroys the group and the world and closes ODE.
void physics_close(void);
// Routes ODE's error, debug and message reports to the log.
void physics_install_handlers(void);
