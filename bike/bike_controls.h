// bike_controls.h — everything outside the bike changes a bike through these:
// control inputs, tuning and rider-assist values, option bits, gearing and
// suspension, and the few values that the drawing, sound and HUD read back.
//
// Every setter clamps to its range; a value that is not a number gives the
// range's low end, so nothing non-finite reaches the physics.

#pragma once

#include "bike/bike.h"

constexpr float SLOW_SPEED = 15;   // ft/s
constexpr float WALK_SPEED = 5;    // ft/s
enum { BIKE_PERSONALITIES = 5 };   // row 0 means not a robot

// Control inputs, set every step. While crashed throttle, dab, back-up and
// lean store 0.
void bike_set_throttle(Bike *bike, float value);
void bike_set_clutch(Bike *bike, float value);
void bike_set_front_brake(Bike *bike, float value);
void bike_set_rear_brake(Bike *bike, float value);
void bike_set_steer(Bike *bike, float value);
void bike_set_dab(Bike *bike, float value);
void bike_set_back_up(Bike *bike, float value);
void bike_set_lean(Bike *bike, float value);
// command -1 down, 0 none, +1 up; a held command shifts once.
void bike_shift(Bike *bike, int command);

// Tuning values, each clamped to its range.
void bike_set_leveling(Bike *bike, float value);
void bike_set_roll_damping(Bike *bike, float value);
void bike_set_roll_limit_angle(Bike *bike, float radians);
void bike_set_roll_limit_factor(Bike *bike, float value);
void bike_set_steering_damping(Bike *bike, float value);
void bike_set_steering_strength(Bike *bike, float value);
void bike_set_max_steering_force(Bike *bike, float value);
void bike_set_direct_steering(Bike *bike, float value);
void bike_set_slow_damping_speed(Bike *bike, float value);
void bike_set_slow_damping_factor(Bike *bike, float value);
void bike_set_land_damping_falloff(Bike *bike, float seconds);
void bike_set_land_damping_factor(Bike *bike, float value);
void bike_set_auto_clutch_rpm(Bike *bike, float rpm);
void bike_set_front_brake_torque(Bike *bike, float value);
void bike_set_rear_brake_torque(Bike *bike, float value);
void bike_set_max_dab_speed(Bike *bike, float speed);

// Option bits; the other bits stay.
void bike_set_stop_wheelies(Bike *bike, int mode);
void bike_set_front_abs(Bike *bike, int on);
void bike_set_rear_abs(Bike *bike, int on);
void bike_set_auto_shift(Bike *bike, int on);
void bike_set_auto_dab(Bike *bike, int on);
void bike_set_arcade(Bike *bike, int on);

// Teeth added to the model's sprockets.
void bike_set_sprockets(Bike *bike, float front_adjust, float rear_adjust);
// Damping adjustments 0..2 times the base; spring, preload, oil 0..1 of the range.
void bike_set_fork(Bike *bike, float compression, float rebound, float spring, float preload,
                   float oil);
void bike_set_shock(Bike *bike, float compression, float rebound, float spring, float preload);
void bike_set_rider_springs(Bike *bike, float vertical, float forward);
void bike_set_rider_damping(Bike *bike, float vertical, float forward);
// share of the rider's mass carried by the rider body; the rest rides on the frame
void bike_set_rider_mass_split(Bike *bike, float share);
void bike_set_personality(Bike *bike, const char *name);

float bike_get_throttle(const Bike *bike);
float bike_get_clutch(const Bike *bike);
int bike_get_gear(const Bike *bike);
dBodyID bike_get_frame_body(const Bike *bike);
dBodyID bike_get_rider_body(const Bike *bike);
const char *bike_get_name(const Bike *bike);
const char *bike_get_plate_text(const Bike *bike);
float bike_get_rev_limit(const Bike *bike);
int bike_is_two_stroke(const Bike *bike);
// The names under which the textures in use were loaded, or null.
const char *bike_get_body_texture_name(const Bike *bike);
const char *bike_get_head_texture_name(const Bike *bike);
const char *bike_get_bike_texture_name(const Bike *bike);
const char *bike_get_wheels_texture_name(const Bike *bike);
// 1 when the rider is in trouble and not finished.
int bike_is_down(const Bike *bike);

// Values the bike setup menus show for a slider position t (clamped to 0..1).
float bike_info_fork_spring_display(const BikeInfo *info, float t);    // kgf/mm per leg
float bike_info_fork_preload_display(const BikeInfo *info, float t);   // mm
float bike_info_fork_oil_display(const BikeInfo *info, float t);       // mm
float bike_info_shock_spring_display(const BikeInfo *info, float t);   // kgf/mm
float bike_info_shock_preload_display(const BikeInfo *info, float t);  // mm
float bike_info_front_sprocket(const BikeInfo *info);
float bike_info_rear_sprocket(const BikeInfo *info);
