// assist.h — the player's bike settings and how they reach a bike.
//
// The settings are the values of the bike-setup menu records: the front end
// keeps them here (its records read and write these fields), the settings
// file fills them at start-up, and the session start and the setup menus
// push them into the player's bike with assist_apply. Robot, remote and demo
// riders keep the model defaults.

#pragma once

#include "bike/bike.h"

enum {
    STABILITY_SETTINGS = 12,
    STABILITY_COLUMNS = 6,    // stability 0, 20, 40, 60, 80, 100
};

// Choice indices: Arcade, Front/Rear Brake (Normal 0, Antilock 1), Stop
// Wheelies (No 0, Yes 1, Front Only 2), Automatic Shifting, Dab When Stopped.
struct AssistSettings {
    // the twelve stability sliders, in the order of the preset table
    double leveling;
    double roll_damping;
    double roll_limit_angle;          // degrees
    double roll_limit_factor;
    double steering_damping;
    double steering_strength;
    double direct_steering;
    double slow_damping_speed;        // ft/s
    double slow_damping_factor;
    double land_damping_falloff;      // s
    double land_damping_factor;
    double max_steering_force;

    int arcade;
    int front_brake;
    int rear_brake;
    int stop_wheelies;
    int auto_shift;
    int auto_dab;

    double auto_clutch_rpms;
    double brake_torque;
    double rear_brake_torque;
    double max_dab_speed_mph;
    double front_sprocket_adjustment;   // teeth added
    double rear_sprocket_adjustment;

    // percent sliders; damping at 50 is the model's base
    double fork_compression, fork_rebound, fork_spring_rate, fork_preload, fork_oil_level;
    double shock_compression, shock_rebound, shock_spring_rate, shock_preload;
    double rider_yspring, rider_ydamping, rider_zspring, rider_zdamping;
    double rider_mass_distribution;     // the rider body's share, 0.33..0.5
};

// The menu defaults until the settings file or the menus change them.
extern AssistSettings assist_settings;
extern const AssistSettings ASSIST_DEFAULTS;
extern const float STABILITY_PRESETS[STABILITY_SETTINGS][STABILITY_COLUMNS];

// Copies assist_settings into a bike.
void assist_apply(Bike *bike);
// Sets the twelve stability settings of assist_settings for a stability of
// 0..100 (clamped); returns the lower preset column used.
int assist_preset_from_stability(float stability);
