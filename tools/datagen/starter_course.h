// starter_course.h — the shape of the starter track's course, shared by the
// track generator and the line teacher that rides it.
//
// The course is a stadium: two straights joined by half circles round two
// turn centres. Lap position s runs from the start straight's left end in
// the direction of travel.

#pragma once

#include <math.h>

namespace starter {

const double PI = 3.14159265358979323846;
const double LEFT_X = 184, RIGHT_X = 584, MID_Z = 384;   // the two turn centres
const double RADIUS = 130;                               // of the turns, ft
const double STRAIGHT = RIGHT_X - LEFT_X;
const double HALF_WIDTH = 12;                            // of the track surface
const double LAP = 2 * STRAIGHT + 2 * PI * RADIUS;
const double WHOOPS_FROM = 950, WHOOPS_SPACING = 15;
const int WHOOPS_COUNT = 8;

// Where a point lies against the course.
struct CoursePoint {
    double s;          // along the lap from the start straight's left end, ft
    double offset;     // from the centreline, positive away from the infield
    int turn;          // 0 on a straight, 1 or 2 in a turn
};

inline CoursePoint course_point(double x, double z)
{
    CoursePoint c;
    if (x >= LEFT_X && x <= RIGHT_X) {
        c.turn = 0;
        c.offset = fabs(z - MID_Z) - RADIUS;
        c.s = z < MID_Z ? x - LEFT_X : STRAIGHT + PI * RADIUS + (RIGHT_X - x);
    } else if (x > RIGHT_X) {
        double a = atan2(z - MID_Z, x - RIGHT_X);   // -pi/2 .. pi/2
        c.turn = 1;
        c.offset = hypot(x - RIGHT_X, z - MID_Z) - RADIUS;
        c.s = STRAIGHT + RADIUS * (a + PI / 2);
    } else {
        double a = atan2(z - MID_Z, x - LEFT_X);
        if (a < 0)
            a += 2 * PI;                             // pi/2 .. 3 pi/2
        c.turn = 2;
        c.offset = hypot(x - LEFT_X, z - MID_Z) - RADIUS;
        c.s = 2 * STRAIGHT + PI * RADIUS + RADIUS * (a - PI / 2);
    }
    return c;
}

// The centreline point and direction of travel at lap position s.
inline void course_at(double s, double *x, double *z, double *dx, double *dz)
{
    s = fmod(s, LAP);
    if (s < 0)
        s += LAP;
    if (s < STRAIGHT) {
        *x = LEFT_X + s; *z = MID_Z - RADIUS; *dx = 1; *dz = 0;
    } else if (s < STRAIGHT + PI * RADIUS) {
        double a = (s - STRAIGHT) / RADIUS - PI / 2;
        *x = RIGHT_X + RADIUS * cos(a); *z = MID_Z + RADIUS * sin(a);
        *dx = -sin(a); *dz = cos(a);
    } else if (s < 2 * STRAIGHT + PI * RADIUS) {
        *x = RIGHT_X - (s - STRAIGHT - PI * RADIUS); *z = MID_Z + RADIUS; *dx = -1; *dz = 0;
    } else {
        double a = (s - 2 * STRAIGHT - PI * RADIUS) / RADIUS + PI / 2;
        *x = LEFT_X + RADIUS * cos(a); *z = MID_Z + RADIUS * sin(a);
        *dx = -sin(a); *dz = cos(a);
    }
}

// 1 in a turn at lap position s.
inline int course_in_turn(double s)
{
    s = fmod(s, LAP);
    if (s < 0)
        s += LAP;
    return (s >= STRAIGHT && s < STRAIGHT + PI * RADIUS) || s >= 2 * STRAIGHT + PI * RADIUS;
}

}  // namespace starter
