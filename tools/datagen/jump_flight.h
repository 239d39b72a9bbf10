// jump_flight.h — how far a jump carries a rider, for the line teacher's
// jump speeds: a point carried at a steady speed along a ground profile.
#pragma once

#include <math.h>

namespace course {

const double FLIGHT_GRAVITY = 32;   // ft/s^2
const double FLIGHT_STEP = 0.25;    // ft along the ground
const double FLIGHT_HOP = 8;        // ft: a shorter flight is a hop off a bump, ridden on

// Where (ft along the profile, height(s) in ft) a point carried at v ft/s
// from `from` comes down after its first flight of at least FLIGHT_HOP: it
// follows the ground while the ground falls away no faster than a free
// flight would, then flies until the ground comes up to meet it. `to` when
// it has not come down by then.
template <class Height>
double flight_landing(const Height &height, double from, double to, double v)
{
    const double ds = FLIGHT_STEP;
    double s = from, y = height(s);
    while (s < to) {
        double next = height(s + ds);
        double slope = atan2(next - y, ds);
        double vy = v * sin(slope), dt = ds / (v * cos(slope));
        s += ds;
        y = next;
        if (y + vy * dt - 0.5 * FLIGHT_GRAVITY * dt * dt <= height(s + ds) + 1e-9)
            continue;   // the ground holds it
        double take_off = s, take_off_y = y, t = 0;
        while (s < to) {
            t += dt;
            s += ds;
            if (take_off_y + vy * t - 0.5 * FLIGHT_GRAVITY * t * t <= height(s))
                break;
        }
        if (s - take_off >= FLIGHT_HOP)
            return s;
        y = height(s);
    }
    return to;
}

// The fastest speed, in steps of 0.5 ft/s from top down to 10 ft/s, whose
// flight from `from` comes down no further than `landing`.
template <class Height>
double flight_speed(const Height &height, double from, double landing, double top)
{
    double v = top;
    while (v > 10 && flight_landing(height, from, landing + 100, v) > landing)
        v -= 0.5;
    return v;
}

}  // namespace course
