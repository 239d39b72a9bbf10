// bike_internal.h — small helpers shared by the bike's own files.

#pragma once

#include <math.h>

#include "bike/bike.h"

constexpr float STEP_DT = 1.0f / 128.0f;   // s, one simulation step
constexpr float BIKE_PI = 3.14159265358979f;

// Clamps to lo..hi; anything that is not a number gives lo.
static inline float bike_clamp(float value, float lo, float hi)
{
    if (!(value >= lo))
        return lo;
    if (value > hi)
        return hi;
    return value;
}

static inline void bike_sub3(float out[3], const float a[3], const float b[3])
{
    out[0] = a[0] - b[0];
    out[1] = a[1] - b[1];
    out[2] = a[2] - b[2];
}

static inline float bike_dot3(const float a[3], const float b[3])
{
    return a[0] * b[0] + a[1] * b[1] + a[2] * b[2];
}

static inline void bike_cross3(float out[3], const float a[3], const float b[3])
{
    float x = a[1] * b[2] - a[2] * b[1];
    float y = a[2] * b[0] - a[0] * b[2];
    float z = a[0] * b[1] - a[1] * b[0];
    out[0] = x;
    out[1] = y;
    out[2] = z;
}

// Scales v to unit length; a zero vector stays zero.
static inline void bike_normalize3(float v[3])
{
    float length = sqrtf(bike_dot3(v, v));
    if (length > 0) {
        v[0] /= length;
        v[1] /= length;
        v[2] /= length;
    }
}

// Mass boxes and spheres that the creation and the rider mass split share.
void bike_frame_mass(const Bike *bike, double total);
void bike_rider_mass(const Bike *bike, double total);
