// robot_driver.h — robot riders: personalities and the per-step driver.

#pragma once

#include "bike/bike.h"

enum { ROBOT_PERSONALITIES = 5 };

struct RobotPersonality {
    const char *name;
    int skill;            // 0 novice, 1 amateur, 2 expert, 3 exploring
    int lead_skill;       // used while leading by more than lead_margin
    float lead_margin;    // s
    float reaction_min, reaction_max;   // s after the gate drop
};

extern const RobotPersonality robot_personalities[ROBOT_PERSONALITIES];

// Sets a robot's controls for this step; nothing for a bike that is not a robot.
void robot_think(Bike *bike);
void robot_drive(Bike *bike);
// Throttle, brakes and clutch for a target speed; pitch control in the air.
void robot_launch_and_air(Bike *bike, float speed, float target);
// Launch controls t seconds after the reaction time; returns the clutch used.
float robot_clutch_launch(Bike *bike, float t);
// Signed turning radius that takes the bike through target.
float robot_line_curvature(const Bike *bike, const float target[3], float radius,
                           const float basis[3][3]);
void robot_footprint_quad(float out[4][3], const float centre[3], const float basis[3][3],
                          float e1, float e2, float e3, float e4);
// Target speed behind another bike.
float robot_avoid_bikes(Bike *bike, float radius, const float basis[3][3], float speed,
                        float target, const Bike *other);
// Target speed that keeps a gap to a bike ahead on about the same way.
// held_by (may be null) gets the bike that set it, or null.
float robot_keep_gap(const Bike *bike, const float basis[3][3], float speed, float target,
                     const Bike **held_by);
// Horizontal distance (ft) from pos to the robot's line abreast of it at
// progress prog (robot_line_progress); 0 without a line.
float robot_off_line(const Bike *bike, float prog, const float pos[3]);
// After finishing: the rest of the line slows to a quarter of its speed.
void robot_roll_out(Bike *bike);
