// bike_steering.h — steering torque, arcade steering and the foot-down help.

#pragma once

#include "bike/bike.h"

// Adds torque about the steering axis to the front wheel and its reaction
// to the frame.
void bike_apply_steer_torque(Bike *bike, float torque);
// The bar angle at which the front wheel would roll along its own velocity.
float bike_rolling_steer_angle(const Bike *bike);
// A bar command in -2/3..2/3 that turns the bars towards target.
float bike_steer_servo(const Bike *bike, float target);
// The steering torque of a rider who is on the bike (not arcade).
void bike_steer_step(Bike *bike);
// The arcade lean motor, bar servo and slide damping.
void bike_arcade_steer_step(Bike *bike);
// Where a stopped bike should head.
void bike_next_target_point(const Bike *bike, float out[3], int segments_ahead);
// Foot down, the turn towards the course and righting at low speed.
void bike_dab_step(Bike *bike);
// The speed-dependent lean limit for a squared frame speed.
float bike_lean_limit(const Bike *bike, float speed2, int exponent);
