// course.h — a closed motocross course as the track generator and the line
// teacher both see it.
//
// A course is drawn as a closed polygon of corner points, each rounded by an
// arc of its own radius; the lap runs along the straights between the arcs'
// ends. Lap position s starts where the straight after corner 0 begins.
// Offsets from the centreline are positive to the right of travel, along
// (dz, -dx). Riding features (jumps, whoops, sand) are placed by lap position;
// berms and camber belong to the corners. The centreline is sampled every
// foot and bucketed, so the nearest lap position of any place near the course
// is found at once; a place far from every part of the course is "off".

#pragma once

#include <math.h>

#include <string>
#include <vector>

namespace course {

const double PI = 3.14159265358979323846;

enum FeatureKind {
    TABLETOP,   // up, flat top, down
    WHOOPS,     // count small bumps, spacing apart
    ROLLERS,    // count rounded rollers, spacing apart: a rhythm section
    DOUBLE,     // take-off and landing mounds with a gap between
    STEP_UP,    // a take-off ramp onto a higher shelf, coming down gently later
    SAND,       // a stretch of sand: its own tile, slower
};

struct Feature {
    int kind;
    double at;        // lap position of its start, ft
    double height;    // ft
    int count;
    double spacing;   // ft
    double length;    // ft along the lap (sand, shelves)
};

// A corner of the polygon, rounded by an arc.
struct Corner {
    double x, z;
    double radius;    // ft
    double berm;      // height of the berm outside the turn, ft
    double camber;    // fall of the surface toward the outside, ft per ft (off-camber)
};

// A turn of the lap: consecutive arcs that bend the same way.
struct Turn {
    double from, to;  // lap positions
    double radius;    // the tightest arc's
    int right;        // 1 bends toward +offset
    double berm, camber;
};

struct Piece {
    double from, length;
    double x, z, heading;   // where it starts; heading: direction (cos, sin) in x, z
    double curvature;       // d heading / ds; 0 on a straight
    double radius;
    int corner;             // the corner of an arc, -1 on a straight
};

struct Sample {
    double x, z, dx, dz, s;
};

// Where a point lies against the course.
struct CoursePoint {
    double s;        // along the lap, ft
    double offset;   // from the centreline, positive to the right of travel
    int near;        // 0 when the point is far from every part of the course
};

struct Course {
    std::vector<Corner> corners;
    std::vector<Feature> features;
    double half_width = 12;   // of the track surface, ft

    // made by course_build
    std::vector<Piece> pieces;
    std::vector<Turn> turns;
    double lap = 0;
    std::vector<Sample> samples;
    std::vector<std::vector<int>> buckets;
    int bucket_side = 0;
};

const double BUCKET = 32;       // ft
const double OFF_COURSE = 1e9;

inline double wrap(const Course &c, double s)
{
    s = fmod(s, c.lap);
    return s < 0 ? s + c.lap : s;
}

// The centreline point and direction of travel at lap position s.
inline void course_at(const Course &c, double s, double *x, double *z, double *dx, double *dz)
{
    s = wrap(c, s);
    size_t lo = 0, hi = c.pieces.size();
    while (hi - lo > 1) {
        size_t mid = (lo + hi) / 2;
        if (c.pieces[mid].from <= s)
            lo = mid;
        else
            hi = mid;
    }
    const Piece &p = c.pieces[lo];
    double t = s - p.from;
    if (p.curvature == 0) {
        *dx = cos(p.heading);
        *dz = sin(p.heading);
        *x = p.x + t * *dx;
        *z = p.z + t * *dz;
        return;
    }
    double h = p.heading + p.curvature * t, k = p.curvature;
    *x = p.x + (sin(h) - sin(p.heading)) / k;
    *z = p.z - (cos(h) - cos(p.heading)) / k;
    *dx = cos(h);
    *dz = sin(h);
}

// The turn holding lap position s, or null on a straight.
inline const Turn *course_turn_at(const Course &c, double s)
{
    s = wrap(c, s);
    for (const Turn &t : c.turns)
        if ((t.from <= t.to && s >= t.from && s < t.to) || (t.from > t.to && (s >= t.from || s < t.to)))
            return &t;
    return nullptr;
}

// The radius of the arc at lap position s; 0 on a straight.
inline double course_radius_at(const Course &c, double s)
{
    s = wrap(c, s);
    for (const Piece &p : c.pieces)
        if (s >= p.from && s < p.from + p.length)
            return p.radius;
    return 0;
}

static inline int course_bucket(const Course &c, double v)
{
    int b = (int)floor(v / BUCKET);
    return b < 0 ? 0 : (b >= c.bucket_side ? c.bucket_side - 1 : b);
}

inline CoursePoint course_point(const Course &c, double x, double z)
{
    int bx = course_bucket(c, x), bz = course_bucket(c, z);
    int best = -1;
    double best_d2 = OFF_COURSE;
    for (int reach = 1; reach <= 2 && best_d2 > (reach - 1) * BUCKET * (reach - 1) * BUCKET; reach++) {
        double limit = reach * BUCKET;
        for (int k = bz - reach; k <= bz + reach; k++)
            for (int i = bx - reach; i <= bx + reach; i++) {
                if (i < 0 || k < 0 || i >= c.bucket_side || k >= c.bucket_side)
                    continue;
                for (int n : c.buckets[(size_t)i + (size_t)k * c.bucket_side]) {
                    const Sample &p = c.samples[(size_t)n];
                    double d2 = (x - p.x) * (x - p.x) + (z - p.z) * (z - p.z);
                    if (d2 < best_d2) {
                        best_d2 = d2;
                        best = n;
                    }
                }
            }
        if (best >= 0 && best_d2 <= limit * limit)
            break;
    }
    CoursePoint out;
    if (best < 0 || best_d2 > 4 * BUCKET * BUCKET) {
        out.s = 0;
        out.offset = OFF_COURSE;
        out.near = 0;
        return out;
    }
    const Sample &p = c.samples[(size_t)best];
    double ex = x - p.x, ez = z - p.z;
    out.s = wrap(c, p.s + ex * p.dx + ez * p.dz);
    out.offset = ex * p.dz - ez * p.dx;
    out.near = 1;
    return out;
}

// Lays the pieces, turns and samples of a course; false (with *error) when
// the corners cannot be rounded as asked.
inline bool course_build(Course *c, double world, std::string *error)
{
    size_t n = c->corners.size();
    if (n < 3) {
        *error = "a course needs three corners";
        return false;
    }
    std::vector<double> turn(n), tangent(n), heading(n);
    for (size_t i = 0; i < n; i++) {
        const Corner &a = c->corners[i], &b = c->corners[(i + 1) % n];
        heading[i] = atan2(b.z - a.z, b.x - a.x);   // of the side from corner i to i + 1
    }
    for (size_t i = 0; i < n; i++) {
        double in = heading[(i + n - 1) % n], out = heading[i];
        double d = remainder(out - in, 2 * PI);
        turn[i] = d;   // positive bends toward -offset (left of travel)
        tangent[i] = c->corners[i].radius * tan(fabs(d) / 2);
    }
    c->pieces.clear();
    double s = 0;
    for (size_t i = 0; i < n; i++) {
        size_t j = (i + 1) % n;
        const Corner &a = c->corners[i], &b = c->corners[j];
        double side = hypot(b.x - a.x, b.z - a.z), straight = side - tangent[i] - tangent[j];
        if (straight < -1e-6) {
            *error = "the arcs at corners " + std::to_string(i) + " and " + std::to_string(j) + " overlap";
            return false;
        }
        double h = heading[i];
        Piece p;
        p.from = s;
        p.length = straight > 0 ? straight : 0;
        p.x = a.x + tangent[i] * cos(h);
        p.z = a.z + tangent[i] * sin(h);
        p.heading = h;
        p.curvature = 0;
        p.radius = 0;
        p.corner = -1;
        c->pieces.push_back(p);
        s += p.length;
        Piece arc;
        arc.from = s;
        arc.length = b.radius * fabs(turn[j]);
        arc.x = b.x - tangent[j] * cos(h);
        arc.z = b.z - tangent[j] * sin(h);
        arc.heading = h;
        arc.curvature = (turn[j] > 0 ? 1 : -1) / b.radius;
        arc.radius = b.radius;
        arc.corner = (int)j;
        c->pieces.push_back(arc);
        s += arc.length;
    }
    c->lap = s;
    // Turns: arcs bending the same way with less than a foot of straight between.
    c->turns.clear();
    for (const Piece &p : c->pieces) {
        if (p.corner < 0)
            continue;
        const Corner &k = c->corners[(size_t)p.corner];
        int right = p.curvature < 0;
        if (!c->turns.empty()) {
            Turn &last = c->turns.back();
            if (last.right == right && p.from - last.to < 1) {
                last.to = p.from + p.length;
                last.radius = fmin(last.radius, p.radius);
                last.berm = fmax(last.berm, k.berm);
                continue;
            }
        }
        c->turns.push_back(Turn{p.from, p.from + p.length, p.radius, right, k.berm, k.camber});
    }
    if (c->turns.size() > 1) {   // a turn across the lap's start joins the first
        Turn &first = c->turns.front(), &last = c->turns.back();
        if (last.right == first.right && first.from + c->lap - last.to < 1 && first.from < 1) {
            first.from = last.from;
            first.radius = fmin(first.radius, last.radius);
            first.berm = fmax(first.berm, last.berm);
            c->turns.pop_back();
        }
    }
    // Samples every foot, bucketed.
    c->bucket_side = (int)ceil(world / BUCKET);
    c->buckets.assign((size_t)c->bucket_side * c->bucket_side, std::vector<int>());
    c->samples.clear();
    int count = (int)ceil(c->lap);
    for (int i = 0; i < count; i++) {
        Sample p;
        p.s = c->lap * i / count;
        course_at(*c, p.s, &p.x, &p.z, &p.dx, &p.dz);
        if (p.x < 0 || p.z < 0 || p.x > world || p.z > world) {
            *error = "the course leaves the world";
            return false;
        }
        int bx = course_bucket(*c, p.x), bz = course_bucket(*c, p.z);
        c->buckets[(size_t)bx + (size_t)bz * c->bucket_side].push_back((int)c->samples.size());
        c->samples.push_back(p);
    }
    return true;
}

// ---- the courses ----

const double WORLD = 1536;   // both tracks: 512 cells of 3 ft
const double CENTRE = WORLD / 2;

// Rabbit Hill: a stadium, two straights joined by half circles round two
// turn centres, whoops on the back straight and three tabletops.
const double RH_LEFT_X = CENTRE - 200, RH_RIGHT_X = CENTRE + 200, RH_MID_Z = CENTRE, RH_RADIUS = 130;
const double RH_WHOOPS_FROM = 950, RH_WHOOPS_SPACING = 15;
const int RH_WHOOPS_COUNT = 8;

inline Course rabbithill_course(void)
{
    Course c;
    const double r = RH_RADIUS;
    c.corners = {
        {RH_LEFT_X - r, RH_MID_Z - r, r, 5, 0},
        {RH_RIGHT_X + r, RH_MID_Z - r, r, 5, 0},
        {RH_RIGHT_X + r, RH_MID_Z + r, r, 5, 0},
        {RH_LEFT_X - r, RH_MID_Z + r, r, 5, 0},
    };
    c.features = {
        {TABLETOP, 230, 5, 1, 0, 0},
        {TABLETOP, 850, 6, 1, 0, 0},
        {WHOOPS, RH_WHOOPS_FROM, 0.45, RH_WHOOPS_COUNT, RH_WHOOPS_SPACING, 0},
        {TABLETOP, 1110, 4.5, 1, 0, 0},
    };
    return c;
}

// Fox Hollow: a technical lap that turns both ways, with a rhythm section,
// a double, a step-up, an off-camber turn and a sand stretch.
inline Course foxhollow_course(void)
{
    Course c;
    c.half_width = 14;
    const double X = CENTRE, Z = CENTRE;
    c.corners = {
        {X - 380, Z + 220, 60, 4, 0},    // the start straight runs east from here
        {X + 330, Z + 220, 110, 5, 0},   // first turn: wide, for the pack
        {X + 330, Z - 40, 50, 5, 0},
        {X + 120, Z - 40, 45, 0, 0.1},   // off-camber, the other way
        {X + 120, Z - 230, 50, 4, 0},
        {X - 160, Z - 230, 55, 5, 0},
        {X - 160, Z - 20, 40, 4, 0},     // the other way again
        {X - 300, Z - 20, 50, 4, 0},
    };
    c.features = {
        {DOUBLE, 320, 4, 1, 0, 0},
        {TABLETOP, 706, 3, 1, 0, 0},
        {SAND, 870, 0, 0, 0, 130},
        {WHOOPS, 1068, 0.4, 4, 14, 0},
        {ROLLERS, 1245, 2, 5, 28, 0},
        {STEP_UP, 1495, 3.5, 1, 0, 20},
        {TABLETOP, 1823, 4, 1, 0, 0},
    };
    return c;
}

}  // namespace course
