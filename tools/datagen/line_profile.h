// line_profile.h — the braking half of the line teacher's speed profile:
// how fast each foot of a lap may be ridden so that every limit after it
// can still be met by braking.
//
// A rider brakes only with a wheel on the ground. Through the air a speed is
// carried, and a robot does not brake over the last seconds before a
// take-off either (it rides the face steady), so a jump's speed must already
// be one from which the landing leaves room to brake for what follows it.
// Braking is weaker downhill by the slope's share of gravity.
#pragma once

#include <math.h>

#include <vector>

namespace course {

struct BrakingRules {
    double braking = 14;      // ft/s^2 on level ground
    double gravity = 32;      // ft/s^2
    double steady = 3;        // s before a take-off without braking
    double margin = 2;        // ft/s a robot may take a jump faster than its line
    double lowest = 10;       // ft/s: the slowest take-off looked at
};

// v[i] is the limit at foot i, height[i] the ground there; take_off[i] is
// the jump speed cap (ft/s) where a jump's take-off begins at foot i and 0
// elsewhere. landing(i, u) is the foot where a flight taken from foot i at u
// ft/s comes down (i when it does not fly). Lowers v in place; the limits
// of acceleration are laid on afterwards, and never ask for braking.
template <class Landing>
void brake_profile(std::vector<double> &v, const std::vector<double> &height, const std::vector<double> &take_off,
                   const Landing &landing, const BrakingRules &r = BrakingRules())
{
    int n = (int)v.size();
    for (int i = n - 2; i >= 0; i--) {
        double drop = height[(size_t)i] - height[(size_t)i + 1];
        double b = r.braking - r.gravity * (drop > 0 ? drop : 0);
        if (b < r.braking / 4)
            b = r.braking / 4;
        v[(size_t)i] = fmin(v[(size_t)i], sqrt(v[(size_t)i + 1] * v[(size_t)i + 1] + 2 * b));
        if (take_off[(size_t)i] <= 0)
            continue;
        // The fastest take-off, in 0.5 ft/s steps, whose landing (at up
        // to the margin faster) still allows that speed there; carried
        // through the air, and reached on the run-up without braking: there
        // no foot may be ridden faster than any later one before the lip.
        // The bike comes down faster than it left by what the fall to the
        // landing adds: a landing below the lip is met at that speed.
        double u = fmin(v[(size_t)i], take_off[(size_t)i]);
        while (u > r.lowest) {
            int down = landing(i, u + r.margin);
            if (down >= n)
                break;
            double fall = height[(size_t)i] - height[(size_t)down];
            if (v[(size_t)down] >= sqrt(u * u + 2 * r.gravity * (fall > 0 ? fall : 0)))
                break;
            u -= 0.5;
        }
        int down = landing(i, u + r.margin);
        for (int j = i; j <= down && j < n; j++)
            v[(size_t)j] = fmin(v[(size_t)j], u);
        int from = i - (int)(r.steady * u);
        for (int j = i - 1; j >= 0 && j >= from; j--)
            v[(size_t)j] = fmin(v[(size_t)j], v[(size_t)j + 1]);
    }
}

}  // namespace course
