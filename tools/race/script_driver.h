// script_driver.h — the runner's scripted riders: each player's bike (with
// the rail, each robot's too) heads for its next timing gate; robots that
// race steer themselves.
//
// Steering sets the bike's controls and leaves the moving to the physics;
// the rail carries the bike along the gates itself at a fixed speed per
// slot, so a whole race runs even where the physics does not move bikes.

#pragma once

enum ScriptMode { SCRIPT_STEER, SCRIPT_RAIL };

// Remembers every bike's grid pose (after the session start).
void script_begin(ScriptMode mode);
// Rail speed of a slot in ft/s (0: the slot's own default).
void script_set_speed(int slot, float speed);
// Drives the bikes for the coming step: steering the local ones, the rail every local and robot bike.
void script_drive(void);
