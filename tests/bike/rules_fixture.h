// rules_fixture.h — a bike standing still on flat ground for the rule tests,
// with every contact joint it makes seen in full (geometry and softness),
// its one-step angular motors listed and its torques read about the
// steering axis.

#pragma once

#include <vector>

#include "bike/bike.h"
#include "tests/bike/scenario.h"

// One contact joint as made, with the stiffness and damping its softness
// stands for (h = 1/128).
struct Seen {
    double pos[3], normal[3], fdir[3], depth, mu, erp, cfm;
    int mode;
    dBodyID b1, b2;
    double k() const { return erp / cfm * 128; }
    double c() const { return (1 - erp) / cfm; }
};
extern std::vector<Seen> seen;

struct Motor {
    double vel, fmax, axis[3];
};
// The angular motors attached to body.
std::vector<Motor> amotors(dBodyID body);

// A bike at (256, 256) facing heading, without part shapes, with the
// settings creation gives it; its contacts go to seen.
struct Rig {
    explicit Rig(float heading = 0);
    ~Rig();
    // Sends every contact joint made from now on to seen.
    static void observe();
    Scenario s;
    Bike *b;
};

void clear_forces(Bike *b);
// World position of the seat point.
void seat_world(const Bike *b, float out[3]);
// The front wheel's torque about the frame's steering axis.
float steer_torque_about_axis(const Bike *b);
// Turns the upper fork about the steering axis until the steering joint
// reads angle.
void turn_bars(Bike *b, float angle);
// Turns body about the world axis until the hinge reads angle.
void turn_for_hinge(dJointID hinge, dBodyID body, const double axis[3], float angle);
// Moves body along the world axis until the slider reads position.
void slide_for_slider(dJointID slider, dBodyID body, const double axis[3], float position);

// The front wheel over (256, 256) pressed into the flat ground by share of its
// tube, moving at v and not turning; the depth.
float press_front_wheel(Bike *b, float share, const float v[3]);
// No automatic clutch, the engine at 3000 rpm, the clutch at engagement and
// its spring wound by wind past the rear axle; the axle's angle.
double wind_clutch(Bike *b, float clutch, float wind);
// From the engine to the rear axle in the bike's gear.
double overall_ratio(const Bike *b);
// Every body rolling at roll_rate about the frame's z axis and moving forward
// (the frame's -z) at speed.
void roll_and_ride(Bike *b, double roll_rate, double speed);
// The front wheel rolling as the bodies do and turning at axle_rate about the
// frame's x axis, in whichever sense turns its axle forward.
void spin_front_wheel(Bike *b, double roll_rate, double axle_rate);
