// bike_drivetrain.h — engine, clutch, gears and brakes.

#pragma once

#include "bike/bike.h"

// One step of shifting, clutch, engine and brakes.
void bike_drivetrain_step(Bike *bike);
float bike_get_rpm(const Bike *bike);
// The engine torque (lbf ft) at the current engine speed and throttle, with
// the wheelie guard.
float bike_get_engine_torque(const Bike *bike);
