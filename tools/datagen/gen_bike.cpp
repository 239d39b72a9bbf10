// gen_bike.cpp — the bikes and the rider: models, textures and collision
// shapes for every row of the bike model table, in the archive "bikes.saf".
//
// Every maker's bike is drawn here from lofts, sweeps and boxes, shaped by its
// row of the style table (tank, shrouds, seat, fenders, exhaust) and coloured
// by its textures (gen_looks.cpp); the wheels, the rider (gen_rider.cpp) and the
// collision shapes are common to all. Each model and shape is written in its
// own body's frame, with the body's rest origin at (0, 0, 0), so the game can
// place it straight on the body. Every model but the plates has three
// lower-detail variants beside it ("_lod" and a digit before the ".vm"), cut
// from the same builder with fewer points and without what is too small to
// see at their distance, the far one about a sixth of the near one. Faces
// nobody sees (ends inside other parts, the tyre's seat in the rim) are
// left out at every level. Number plates are a solid panel in the part's own model with the
// number's picture a hair in front of it in the plate model, facing each way
// the number is read. The collision shapes do not follow the drawn shapes:
// they are the physics' own and stay as they are. Every run writes the same
// bytes.

#include <math.h>
#include <stdio.h>
#include <string.h>

#include <string>
#include <vector>

#include "bike/rider_skeleton.h"
#include "tools/datagen/gen_bike.h"

namespace bikegen {

namespace {

// ---- the bike, in bike coordinates first, then moved to each body's origin

const Vec FRAME_ORIGIN = {0, 1.98, 3.6};
const Vec UPPER_FORK_ORIGIN = {0, 2.9, 2.16};
const Vec LOWER_FORK_ORIGIN = {0, 1.77, 1.59};
const Vec SWINGARM_ORIGIN = {0, 1.34, 4.99};
const Vec SWINGARM_PIVOT = {0, 1.58, 4.17};
const Vec FRONT_AXLE = {0, 1.09, 1.11};
const Vec REAR_AXLE = {0, 1.04, 6.0};
const double FORK_SPACING = 0.8333333;
const double ARM_SPACING = 0.8333333;
const double FRONT_RING = 0.8333333, REAR_RING = 0.75, TUBE = 0.3333333;
// The rim band's half width across the wheel and its half depth.
const double RIM_HALF_WIDTH = 0.17, RIM_DEPTH = 0.034;

// What sets one maker's bike apart from the others.
struct Style {
    const char *prefix;
    bool two_stroke;
    double tank_length;    // ft from the steering head back
    double tank_bulge;     // extra half width of the tank's widest section
    double shroud_drop;    // how far the shrouds reach below the tank
    double shroud_sweep;   // how far back the shrouds run
    double seat_rise;      // rise of the seat toward its tail
    double fender_kick;    // rise of the rear fender's tip
    double silencer;       // silencer radius
    double plate_top;      // extra height of the front plate
    bool headlight;        // an enduro's lamp under the front number
};

// prefix, two-stroke, tank, bulge, drop, sweep, seat rise, kick, silencer, plate, lamp
const Style STYLES[] = {
    {"ta250", false, 1.15, 0.02, 0.42, 0.95, 0.08, 0.30, 0.17, 0.04, false},
    {"tb250f", false, 1.05, 0.05, 0.36, 0.85, 0.04, 0.22, 0.19, 0.00, false},
    {"tc250", false, 1.20, 0.00, 0.46, 1.05, 0.10, 0.36, 0.16, 0.06, false},
    {"td250f", false, 1.10, 0.04, 0.40, 0.90, 0.06, 0.26, 0.18, 0.02, false},
    {"ta125", true, 1.00, 0.01, 0.38, 0.90, 0.08, 0.32, 0.11, 0.04, false},
    {"tb125", true, 0.95, 0.04, 0.32, 0.80, 0.05, 0.24, 0.12, 0.00, false},
    {"tc125", true, 1.05, 0.00, 0.44, 1.00, 0.10, 0.38, 0.10, 0.06, false},
    {"td125", true, 1.00, 0.03, 0.36, 0.85, 0.06, 0.28, 0.11, 0.02, false},
    {"125te", true, 1.00, 0.02, 0.34, 0.85, 0.04, 0.18, 0.12, 0.10, true},
};

Vec fork_down(void)
{
    return unit(LOWER_FORK_ORIGIN - UPPER_FORK_ORIGIN);
}

// The front plate's outward normal: square to the steering axis, forward and up.
Vec fork_front(void)
{
    return unit(cross(fork_down() * -1, Vec{1, 0, 0}));
}

// A panel: a slab of rounded-rectangle outline between two sections along n.
// Its face on the -n side is left out when back is false.
void add_panel(Mesh *m, Vec centre, Vec n, Vec along, double half_along, double half_up,
               double thickness, int ring, int field, bool back = true)
{
    Vec w = unit(n), u = unit(along - w * dot(along, w)), v = cross(w, u);
    ring = ring < 4 ? 4 : ring;   // a number panel stays four-cornered however far
    add_loft(m, {{centre - w * (thickness / 2), u, v, half_along, half_up, 5},
                 {centre + w * (thickness / 2), u, v, half_along, half_up, 5}},
             ring, field, back, true);
}

void add_frame_tubes(Mesh *m, const Detail &d)
{
    // thin tubes: four smooth-shaded sides read as round
    int ring = d.pick(4, 3, 3, 3);
    for (int s = -1; s <= 1; s += 2) {
        // main spars from the steering head round the engine to the pivot
        add_sweep(m, d.thin(std::vector<Vec>{{s * 0.1, 2.72, 2.4}, {s * 0.26, 2.62, 3.0},
                                             {s * 0.3, 2.48, 3.8}, {s * 0.3, 2.1, 4.2},
                                             {s * 0.28, 1.45, 4.3}}),
                  {0.075}, ring, F_FRAME, false);
        // cradle under the engine
        if (!d.far())
            add_sweep(m, d.thin(std::vector<Vec>{{0, 1.7, 2.75}, {s * 0.15, 1.2, 3.0},
                                                 {s * 0.2, 1.02, 3.6}, {s * 0.26, 1.2, 4.2},
                                                 {s * 0.28, 1.45, 4.3}}),
                      {0.06}, ring, F_FRAME, false);
        // subframe under the seat
        if (d.near()) {
            add_sweep(m, {{s * 0.3, 2.42, 4.0}, {s * 0.24, 2.72, 5.55}}, {0.045}, 3,
                      F_METAL, false);
            add_sweep(m, {{s * 0.28, 1.95, 4.3}, {s * 0.24, 2.66, 5.35}}, {0.04}, 3,
                      F_METAL, false);
        }
    }
    add_sweep(m, {{0, 2.58, 2.38}, {0, 2.1, 2.55}, {0, 1.7, 2.75}}, {0.075}, ring, F_FRAME, false);
    Vec o = UPPER_FORK_ORIGIN, down = fork_down();
    // head tube; its ends sit in the fork's clamps, and far off the fork hides it
    if (!d.far())
        add_sweep(m, {o + down * 0.1, o + down * 0.52}, {0.12}, d.ring(6), F_FRAME, false);
}

void add_engine(Mesh *m, const Style &st, const Detail &d)
{
    int ring = d.ring(6, 4);
    // crankcase: a rounded block across the frame with smaller side covers
    std::vector<Section> cases;
    for (double x : {-0.28, -0.22, 0.22, 0.28}) {
        double inset = fabs(x) > 0.25 ? 0.8 : 1.0;
        cases.push_back({{x, 1.5, 3.6}, {0, 0, 1}, {0, 1, 0}, 0.46 * inset, 0.34 * inset, 3});
    }
    // far off the ends of lofts are left open: a pixel or two, seen through nothing
    add_loft(m, d.near() ? cases : std::vector<Section>{cases[0], cases[3]}, ring, F_ENGINE,
             !d.far(), !d.far());
    if (d.far())
        return;
    // the cylinder stands in the crankcase: no cap at its foot
    // cylinder and head lean forward; a four-stroke's head is taller
    double top = st.two_stroke ? 2.3 : 2.45, half = st.two_stroke ? 0.17 : 0.21;
    add_loft(m, {section_across({0, 1.8, 3.35}, {0, 1, -0.35}, {1, 0, 0}, half, half, 4),
                 section_across({0, top - 0.12, 3.08}, {0, 1, -0.35}, {1, 0, 0}, half, half, 4),
                 section_across({0, top, 3.04}, {0, 1, -0.35}, {1, 0, 0}, half * 1.1, half, 4),
                 section_across({0, top + 0.08, 3.02}, {0, 1, -0.35}, {1, 0, 0}, half * 0.8,
                                half * 0.8, 4)},
             d.ring(6, 4), st.two_stroke ? F_METAL : F_ENGINE, false, true);
    if (d.near()) {
        add_ellipsoid(m, {0.29, 1.45, 3.75}, {0.05, 0.24, 0.24}, 3, d.ring(6), F_METAL);
        add_ellipsoid(m, {-0.29, 1.55, 3.45}, {0.05, 0.2, 0.2}, 3, d.ring(6), F_METAL);
    }
    // radiators behind the shrouds
    for (int s = -1; s <= 1 && d.near(); s += 2)
        add_box_axes(m, {s * 0.27, 2.25, 2.8}, {1, 0, 0}, unit({0, 1, 0.25}), unit({0, -0.25, 1}),
                     {0.06, 0.3, 0.2}, F_RADIATOR);
}

void add_tank_and_seat(Mesh *m, const Style &st, const Detail &d)
{
    int ring = d.ring(6, 4);
    double z0 = 2.55, l = st.tank_length, b = st.tank_bulge;
    add_loft(m, d.thin(std::vector<Section>{section_x({0, 2.7, z0}, 0.2, 0.16, 3),
                 section_x({0, 2.8, z0 + l * 0.22}, 0.34 + b, 0.24, 3),
                 section_x({0, 2.83, z0 + l * 0.5}, 0.36 + b, 0.24, 3),
                 section_x({0, 2.85, z0 + l * 0.8}, 0.28, 0.2, 3),
                 section_x({0, 2.9, z0 + l}, 0.16, 0.13, 3)}),
             ring, F_PLASTIC, !d.far(), !d.far());
    if (d.near())
        add_sweep(m, {{0, 3.02, z0 + l * 0.4}, {0, 3.1, z0 + l * 0.4}}, {0.07}, d.ring(6), F_DARK,
                  false, true);
    // the seat runs flat from the tank to over the rear wheel
    double rise = st.seat_rise, front = z0 + l - 0.15;
    add_loft(m, d.thin(std::vector<Section>{section_x({0, 2.9, front}, 0.12, 0.06, 4),
                 section_x({0, 3.0, front + 0.35}, 0.2, 0.09, 4),
                 section_x({0, 3.03 + rise * 0.4, 4.6}, 0.22, 0.09, 4),
                 section_x({0, 3.04 + rise * 0.8, 5.3}, 0.2, 0.09, 4),
                 section_x({0, 3.02 + rise, 5.75}, 0.14, 0.07, 4)}),
             d.ring(6, 4), F_SEAT, false, !d.far());   // the seat's nose is in the tank
    // rear fender from under the seat to its kicked-up tip
    // (a thin slab: four corners, its root under the seat)
    double kick = st.fender_kick;
    add_loft(m, d.thin(std::vector<Section>{section_x({0, 2.92 + rise * 0.8, 5.2}, 0.26, 0.025, 4),
                 section_x({0, 2.95 + rise, 5.8}, 0.25, 0.025, 4),
                 section_x({0, 2.95 + rise + kick * 0.45, 6.2}, 0.22, 0.025, 4),
                 section_x({0, 2.95 + rise + kick, 6.48}, 0.16, 0.02, 4)}),
             4, F_PLASTIC, false, !d.far());
    if (st.headlight && !d.far())
        add_box(m, {0, 2.9 + rise + kick, 6.42}, {0.08, 0.04, 0.03}, F_LIGHT);
}

void add_shrouds(Mesh *m, const Style &st, const Detail &d)
{
    double drop = st.shroud_drop, sweep = st.shroud_sweep;
    for (int s = -1; s <= 1; s += 2) {
        // thin slabs: four corners
        Vec up = {0, 1, 0}, thick = {(double)s, 0, 0};
        auto at = [&](double x, double y, double z, double half) {
            return Section{{s * x, y, z}, up, thick, half, 0.03, 4};
        };
        std::vector<Section> shroud = {at(0.34, 2.62 - drop * 0.2, 2.4, 0.28 + drop * 0.4),
                     at(0.42, 2.55 - drop * 0.3, 2.4 + sweep * 0.4, 0.32 + drop * 0.45),
                     at(0.42, 2.68 - drop * 0.1, 2.4 + sweep * 0.75, 0.2 + drop * 0.2),
                     at(0.36, 2.82, 2.4 + sweep, 0.07)};
        if (d.far())
            shroud = {shroud[1], shroud[3]};
        add_loft(m, shroud, 4, F_GRAPHIC, !d.far(), !d.far());
        // the side number panels under the seat, the number's backing
        add_panel(m, {s * 0.4, 2.56, 5.06}, {(double)s, 0, 0}, {0, 0, 1}, 0.34, 0.23, 0.05,
                  d.ring(6, 4), F_PLATE);
    }
}

void add_exhaust(Mesh *m, const Style &st, const Detail &d)
{
    int ring = d.ring(4);
    double r = st.silencer;
    if (st.two_stroke) {
        // the expansion chamber bulges down the right of the engine
        add_sweep(m, d.thin(std::vector<Vec>{{0.0, 2.0, 2.95}, {0.06, 1.9, 2.55}, {0.24, 1.52, 2.5},
                                             {0.37, 1.34, 3.0}, {0.41, 1.52, 3.8},
                                             {0.39, 1.85, 4.35}, {0.41, 2.02, 4.7}}),
                  d.thin(std::vector<double>{0.06, 0.08, 0.13, 0.17, 0.16, 0.1, 0.06}), ring,
                  F_EXHAUST, false);
    } else if (!d.far()) {
        add_sweep(m, {{0.05, 2.3, 2.9}, {0.12, 2.1, 2.55}, {0.26, 1.7, 2.6}, {0.33, 1.6, 3.2},
                      {0.37, 1.8, 4.0}, {0.41, 2.02, 4.65}},
                  {0.06}, ring, F_EXHAUST, false);
    }
    add_sweep(m, d.thin(std::vector<Vec>{{0.42, 2.04, 4.62}, {0.44, 2.12, 4.95}, {0.46, 2.33, 5.7},
                                         {0.47, 2.5, 6.25}, {0.47, 2.53, 6.4}}),
              d.thin(std::vector<double>{r * 0.55, r, r, r * 0.85, r * 0.45}), d.ring(6, 4), F_METAL,
              !d.far());
}

void add_shock_and_pegs(Mesh *m, const Detail &d)
{
    if (d.far())
        return;
    Vec top = {0, 2.55, 4.12}, bottom = {0, 1.45, 4.5};
    if (d.near())
        add_sweep(m, {top, bottom}, {0.07}, 4, F_METAL, false);
    Vec axis = unit(bottom - top), a = unit(cross(axis, {1, 0, 0})), b = cross(axis, a);
    // the spring: coils of a fat ring profile, or a plain sleeve further off
    if (d.near()) {
        std::vector<Section> coil;
        for (int i = 0; i <= 6; i++) {
            double t = i / 6.0, r = i % 2 ? 0.16 : 0.12;
            coil.push_back({lerp(top, bottom, 0.12 + 0.72 * t), a, b, r, r, 2});
        }
        add_loft(m, coil, 4, F_SPRING, false, false);
    } else {
        add_sweep(m, {lerp(top, bottom, 0.12), lerp(top, bottom, 0.84)}, {0.15}, d.ring(6),
                  F_SPRING, false);
    }
    if (d.near())
        add_tube(m, {0.16, 2.5, 4.05}, {0.16, 2.2, 4.12}, 0.06, 4, F_ANODISED);
    for (int s = -1; s <= 1 && d.near(); s += 2) {
        Vec peg = FRAME_ORIGIN + Vec{s * 0.6, -0.557, 0.584};
        add_box(m, peg, {0.14, 0.03, 0.07}, F_METAL);
    }
}

Mesh frame_mesh(const Style &st, const Detail &d)
{
    Mesh m;
    add_frame_tubes(&m, d);
    add_engine(&m, st, d);
    add_tank_and_seat(&m, st, d);
    add_shrouds(&m, st, d);
    add_exhaust(&m, st, d);
    add_shock_and_pegs(&m, d);
    shift(&m, 0, FRAME_ORIGIN * -1);
    return m;
}

// The front number panel's centre on the upper fork, in bike coordinates.
Vec front_plate_centre(const Style &st)
{
    return UPPER_FORK_ORIGIN - fork_down() * (0.5 + st.plate_top) + fork_front() * 0.3;
}

// A clamp across the fork at centre, leaning with the steering axis.
void add_clamp(Mesh *m, Vec centre, double thickness, const Detail &d)
{
    Vec up = fork_down() * -1, ahead = fork_front();
    std::vector<Section> sections;
    std::vector<double> stations = {-0.56, 0.56};
    for (double x : stations) {
        double inset = fabs(x) > 0.53 ? 0.75 : 1.0;
        sections.push_back({centre + Vec{x, 0, 0}, ahead, up, 0.17 * inset, thickness * inset, 4});
    }
    add_loft(m, sections, 4, F_ANODISED, !d.far(), !d.far());
}

Mesh upper_fork_mesh(const Style &st, const Detail &d)
{
    Mesh m;
    Vec o = UPPER_FORK_ORIGIN, down = fork_down(), ahead = fork_front();
    add_clamp(&m, o, 0.06, d);
    add_clamp(&m, o + down * 0.6, 0.08, d);
    for (int s = -1; s <= 1; s += 2) {
        Vec top = o + Vec{s * FORK_SPACING / 2, 0, 0};
        // the tube's foot is in the lower leg
        add_sweep(&m, {top - down * 0.08, top + down * 1.35}, {0.11}, d.ring(8), F_FORK, !d.far(),
                  false);
        Vec grip = o + Vec{s * 1.097, 1.145, 0.753};
        Vec bend = o + Vec{s * 0.5, 1.02, 0.62};
        std::vector<Vec> bar = {o + Vec{s * 0.14, 0.12, 0.08}, o + Vec{s * 0.3, 0.9, 0.5}, bend,
                                grip - Vec{s * 0.3, 0, 0}};
        if (d.far())
            bar = {bar[0], bar[3]};
        add_sweep(&m, bar, {0.045}, d.pick(4, 3, 3, 3), F_METAL, false);
        if (d.level < 2)
            add_sweep(&m, {grip - Vec{s * 0.32, 0, 0}, grip + Vec{s * 0.04, 0, 0}}, {0.075},
                      d.ring(6), F_RUBBER, false, true);
        if (d.near()) {
            // the lever reaches forward of the grip
            add_sweep(&m, {grip - Vec{s * 0.34, 0, 0.02}, grip - Vec{s * 0.2, 0.02, 0.28},
                           grip + Vec{s * 0.02, -0.03, -0.3}},
                      {0.02}, 3, F_METAL, false, true);   // its root is in the housing
            add_tube(&m, grip - Vec{s * 0.4, 0, 0}, grip - Vec{s * 0.34, 0, 0}, 0.06, 4, F_DARK);
        }
    }
    if (d.level < 2)
        add_sweep(&m, {o + Vec{-0.3, 0.9, 0.5}, o + Vec{0.3, 0.9, 0.5}}, {0.07}, d.ring(6),
                  F_GRAPHIC, true);   // bar pad
    Vec plate = front_plate_centre(st);
    double half_up = 0.34 + st.plate_top;
    // far off its back is too small to see from the saddle's side
    add_panel(&m, plate, ahead, {1, 0, 0}, 0.4, half_up, 0.05, d.ring(6, 4), F_PLATE, !d.far());
    if (st.headlight && !d.far())
        add_loft(&m, {section_across(plate + down * (half_up - 0.12) + ahead * 0.02, ahead,
                                     {1, 0, 0}, 0.14, 0.1),
                      section_across(plate + down * (half_up - 0.12) + ahead * 0.07, ahead,
                                     {1, 0, 0}, 0.12, 0.08)},
                 d.ring(10), F_LIGHT, false, true);
    shift(&m, 0, o * -1);
    return m;
}

Mesh lower_fork_mesh(const Detail &d)
{
    Mesh m;
    Vec o = LOWER_FORK_ORIGIN, down = fork_down(), ahead = fork_front();
    for (int s = -1; s <= 1; s += 2) {
        Vec x = {s * FORK_SPACING / 2, 0, 0};
        add_sweep(&m, {o + x - down * 0.45, FRONT_AXLE + x - down * 0.3}, {0.08}, d.ring(6), F_METAL,
                  false);
        // axle lug and the guard in front of the leg
        if (d.level < 2)
            add_sweep(&m, {FRONT_AXLE + x - down * 0.45, FRONT_AXLE + x + down * 0.1}, {0.105},
                      d.ring(6), F_ANODISED, true);
        if (d.level < 2)
            add_panel(&m, FRONT_AXLE + x - down * 0.75 + ahead * 0.1, ahead, down, 0.45, 0.07,
                      0.04, 4, F_PLASTIC);
    }
    if (d.near())
        add_box(&m, FRONT_AXLE + Vec{-0.45, 0.3, 0.32}, {0.06, 0.12, 0.09}, F_ANODISED);
    // the front fender arcs over the tyre, with a beak in front
    std::vector<Section> fender;
    const double radius = FRONT_RING + TUBE + 0.16;
    // (a thin slab: four corners)
    for (double deg : {-62.0, -45.0, -20.0, 5.0, 30.0, 50.0}) {
        double a = deg * PI / 180;
        Vec out = {0, cos(a), -sin(a)};
        double half = 0.22 - 0.05 * fabs(deg) / 62;
        fender.push_back({FRONT_AXLE + out * radius, {1, 0, 0}, out, half, 0.025, 4});
    }
    add_loft(&m, d.thin(fender), 4, F_PLASTIC, !d.far(), !d.far());
    shift(&m, 0, o * -1);
    return m;
}

Mesh swingarm_mesh(const Detail &d)
{
    Mesh m;
    for (int s = -1; s <= 1; s += 2) {
        Vec x = {s * ARM_SPACING / 2, 0, 0};
        Vec along = REAR_AXLE - SWINGARM_PIVOT;
        add_loft(&m, {section_across(SWINGARM_PIVOT + x * 0.8, along, {0, 1, 0}, 0.15, 0.06, 4),
                      section_across(SWINGARM_PIVOT + x + along * 0.25, along, {0, 1, 0}, 0.14,
                                     0.055, 4),
                      section_across(REAR_AXLE + x - along * 0.08, along, {0, 1, 0}, 0.09, 0.045,
                                     4),
                      section_across(REAR_AXLE + x + along * 0.03, along, {0, 1, 0}, 0.07, 0.04,
                                     4)},
                 d.ring(6, 4), F_METAL, !d.far(), !d.far());
        if (d.near())
            add_box(&m, REAR_AXLE + x * 1.12, {0.03, 0.06, 0.1}, F_ANODISED);   // axle block
    }
    add_sweep(&m, {SWINGARM_PIVOT + Vec{-0.36, 0.05, 0.45}, SWINGARM_PIVOT + Vec{0.36, 0.05, 0.45}},
              {0.07}, d.ring(5), F_METAL, !d.far());
    if (d.near())
        add_box(&m, SWINGARM_PIVOT + Vec{0, -0.15, 0.3}, {0.12, 0.1, 0.16}, F_METAL);   // linkage
    if (d.level < 2) {
        // the chain on the left, from the engine's sprocket to the wheel's
        for (int run = -1; run <= 1; run += 2)
            add_sweep(&m, {SWINGARM_PIVOT + Vec{-0.425, run * 0.16, -0.15},
                           REAR_AXLE + Vec{-0.425, run * 0.37, 0}},
                      {0.03}, 3, F_CHAIN, false);
        if (d.near())
            add_panel(&m, SWINGARM_PIVOT + Vec{-0.47, 0.12, 0.6}, {-1, 0, 0}, REAR_AXLE - SWINGARM_PIVOT,
                  0.45, 0.05, 0.03, 4, F_RUBBER);   // chain slider
    }
    shift(&m, 0, SWINGARM_ORIGIN * -1);
    return m;
}

// The number's pictures: each faces its viewer a hair in front of the panel
// that backs it in the part's own model.
const double PICTURE_GAP = 0.012;

Mesh side_plates_mesh(void)
{
    Mesh m;
    for (int s = -1; s <= 1; s += 2) {
        Vec n = {(double)s, 0, 0}, up = {0, 1, 0};
        add_picture(&m, Vec{s * (0.425 + PICTURE_GAP), 2.55, 5.05}, cross(n * -1, up), up, 0.24,
                    0.13);
    }
    shift(&m, 0, FRAME_ORIGIN * -1);
    return m;
}

Mesh front_plate_mesh(const Style &st)
{
    Mesh m;
    Vec n = fork_front(), up = fork_down() * -1, c = front_plate_centre(st);
    // with a lamp the number sits in the panel's upper part
    if (st.headlight)
        c = c + up * 0.08;
    double gap = 0.025 + PICTURE_GAP;
    add_picture(&m, c + n * gap, cross(n * -1, up), up, 0.36, 0.19);   // read from ahead
    add_picture(&m, c - n * gap, cross(n, up), up, 0.36, 0.19);        // and from the saddle
    shift(&m, 0, UPPER_FORK_ORIGIN * -1);
    return m;
}

// A flat strip from one point to another, half_width wide, facing along
// facing and its opposite: both faces share the four corners (a thin part
// that reads as a line needs no shading of its own on either side).
void add_strip(Mesh *m, Vec from, Vec to, Vec facing, double half_width, int field)
{
    Vec across = unit(cross(to - from, facing)) * half_width;
    int a = add_vertex(m, from - across, facing, field, 0, 0);
    int b = add_vertex(m, from + across, facing, field, 1, 0);
    int c = add_vertex(m, to + across, facing, field, 1, 1);
    int e = add_vertex(m, to - across, facing, field, 0, 1);
    add_triangle(m, a, b, c);
    add_triangle(m, a, c, e);
    add_triangle(m, a, c, b);
    add_triangle(m, a, e, c);
}

// A knobby tyre in the wheel's frame: tread blocks stand out of a torus
// whose outer surface lies a knob's height inside the tyre's outer radius,
// staggered across the two shoulders. Nearer than far off the tyre's inner
// side, which sits in the rim, is left out: its cross-section is an arc
// whose ends meet the rim's edges.
void add_tyre(Mesh *m, double ring, double tube, double rim, const Detail &d)
{
    // an even count of points across puts one on the tread's crown
    int majors = d.pick(20, 12, 10, 7), minors = d.pick(6, 4, 4, 3);
    const double knob = d.far() ? 0 : 0.045;
    // the arc's end: where the tube's circle reaches the rim band's outer face
    double end = d.far() ? PI : acos((rim + RIM_DEPTH - ring) / (tube - knob));
    int first = (int)m->vertices.size();
    for (int i = 0; i <= majors; i++) {
        double a = 2 * PI * i / majors;
        Vec out = {0, cos(a), sin(a)};
        for (int j = 0; j <= minors; j++) {
            double b = d.far() ? 2 * PI * j / minors : -end + 2 * end * j / minors;
            Vec n = out * cos(b) + Vec{sin(b), 0, 0};
            bool raised = cos(b) > 0.2 && (i + (sin(b) > 0)) % 2 == 0;
            double r = tube - knob + (raised ? knob : 0);
            add_vertex(m, out * ring + n * r, n, cos(b) > 0.2 ? F_TREAD : F_SIDEWALL,
                       (double)i / majors, (double)j / minors);
        }
    }
    for (int i = 0; i < majors; i++)
        for (int j = 0; j < minors; j++) {
            int a = first + i * (minors + 1) + j, b = a + minors + 1;
            add_triangle(m, a, b, b + 1);
            add_triangle(m, a, b + 1, a + 1);
        }
}

// A wheel in its body's frame: tyre, rim, hub, spokes and the brake disc on
// the left (the sprocket on the left of the rear wheel, its disc on the right).
Mesh wheel_mesh(double ring, double tube, bool front, const Detail &d)
{
    Mesh m;
    double rim = ring - tube + 0.02;
    add_tyre(&m, ring, tube, rim, d);
    if (d.far()) {
        add_sweep(&m, {{-0.3, 0, 0}, {0.3, 0, 0}}, {0.13}, 3, F_HUB, false);
        return m;
    }
    // the hub's ends behind the disc and the sprocket are left open
    add_sweep(&m, {{-0.3, 0, 0}, {-0.22, 0, 0}, {0.22, 0, 0}, {0.3, 0, 0}},
              {0.15, 0.11, 0.11, 0.15}, d.ring(6), F_HUB, false, front);
    // the rim: a flat band of four corners, its widest points at RIM_HALF_WIDTH
    // and RIM_DEPTH so the tyre's edges meet them
    std::vector<Section> hoop;
    int hoops = d.pick(12, 8, 8, 8);
    // (its corners stand out so that the chords between them keep the
    // band's radius: the tyre's edges sit on it all round)
    for (int i = 0; i < hoops; i++) {
        double a = 2 * PI * i / hoops;
        Vec out = {0, cos(a), sin(a)};
        hoop.push_back({out * (rim / cos(PI / hoops)), {1, 0, 0}, out, RIM_HALF_WIDTH, RIM_DEPTH, 4});
    }
    hoop.push_back(hoop.front());
    add_loft(&m, hoop, 4, F_RIM, false, false);
    // spokes laced crosswise from the hub's flanges to the rim: flat strips
    // facing across the wheel, seen from either side, as many as read as
    // spokes at the distance
    int spokes = d.pick(20, 10, 6, 0);
    for (int i = 0; i < spokes; i++) {
        double a = 2 * PI * i / spokes, lean = i % 2 ? 0.35 : -0.35;
        double x = (i / 2) % 2 ? 0.24 : -0.24;
        Vec hub = Vec{x, 0, 0} + Vec{0, cos(a), sin(a)} * 0.14;
        Vec end = Vec{x * 0.25, 0, 0} + Vec{0, cos(a + lean), sin(a + lean)} * (rim - 0.03);
        add_strip(&m, hub, end, {x > 0 ? 1.0 : -1.0, 0, 0}, 0.012, F_SPOKE);
    }
    // the brake disc and the sprocket are plates too thin for their edges to show
    double disc_x = front ? -0.34 : 0.34, disc_r = front ? 0.44 : 0.36;
    add_flat_disc(&m, {disc_x, 0, 0}, {disc_x, 0, 0}, disc_r, d.ring(10, 4), F_DISC);
    if (!front)
        add_flat_disc(&m, {-0.425, 0, 0}, {-1, 0, 0}, 0.39, d.ring(10, 4), F_SPROCKET);
    return m;
}

// ---- collision shapes

struct Sphere {
    Vec centre;
    double radius, friction, spring, damping;
};

std::string shp_file(const std::vector<Sphere> &spheres)
{
    std::string text = datagen_text("%d\n", (int)spheres.size());
    for (const Sphere &s : spheres)
        text += datagen_text("%.4f %.4f %.4f %.4f %g %g %g\n", s.centre.x, s.centre.y, s.centre.z,
                       s.radius, s.friction, s.spring, s.damping);
    return text;
}

// Body-relative sphere of a bike part, from a point in bike coordinates.
Sphere part_sphere(Vec bike_point, Vec origin, double radius)
{
    return {bike_point - origin, radius, 0.4, 10000, 1000};
}

std::vector<Sphere> wheel_spheres(double ring, double tube)
{
    std::vector<Sphere> spheres;
    for (int i = 0; i < 8; i++) {
        double a = 2 * PI * i / 8;
        spheres.push_back({Vec{0, cos(a), sin(a)} * ring, tube, 1, 25000, 2500});
    }
    return spheres;
}

void add_shapes(SafWriter *archive)
{
    DataSink sink = {archive, "", false};
    Vec o = FRAME_ORIGIN;
    sink_add_text(&sink, "generic_frame.shp",
                  shp_file({part_sphere({0, 1.55, 3.55}, o, 0.55), part_sphere({0, 2.7, 3.2}, o, 0.4),
                            part_sphere({0, 2.85, 4.4}, o, 0.35), part_sphere({0, 2.8, 5.4}, o, 0.3),
                            part_sphere({0, 2.8, 2.3}, o, 0.3)}));
    o = UPPER_FORK_ORIGIN;
    sink_add_text(&sink, "generic_fork_upper.shp",
                  shp_file({part_sphere(o, o, 0.3), part_sphere(o + Vec{-1.0, 1.12, 0.72}, o, 0.2),
                            part_sphere(o + Vec{1.0, 1.12, 0.72}, o, 0.2)}));
    o = LOWER_FORK_ORIGIN;
    sink_add_text(&sink, "generic_fork_lower.shp",
                  shp_file({part_sphere(FRONT_AXLE + Vec{0, 1.25, 0.05}, o, 0.3),
                            part_sphere(o + Vec{-0.42, -0.3, -0.2}, o, 0.15),
                            part_sphere(o + Vec{0.42, -0.3, -0.2}, o, 0.15)}));
    o = SWINGARM_ORIGIN;
    Vec middle = (SWINGARM_PIVOT + REAR_AXLE) * 0.5;
    sink_add_text(&sink, "generic_swingarm.shp",
                  shp_file({part_sphere(middle + Vec{-0.42, 0, 0}, o, 0.15),
                            part_sphere(middle + Vec{0.42, 0, 0}, o, 0.15)}));
    const Vec head = {0, 0.808383, -0.94336945};
    sink_add_text(&sink, "generic_rider.shp",
                  shp_file({{{0, 0.1, 0.1}, 0.55, 0.6, 5000, 500},
                            {{0, 0.55, -0.3}, 0.5, 0.6, 5000, 500},
                            {head, 0.5, 0.6, 5000, 500},
                            {{0, RIDER_HIP_Y, RIDER_HIP_Z}, 0.45, 0.6, 5000, 500}}));
    sink_add_text(&sink, "front_wheel.shp", shp_file(wheel_spheres(0.8333333, 0.3333333)));
    sink_add_text(&sink, "rear_wheel.shp", shp_file(wheel_spheres(0.75, 0.3333333)));
}


// ---- the table of what is written

void add_text_member(SafWriter *archive, const std::string &name, const std::string &text)
{
    DataSink sink = {archive, "", false};
    sink_add_text(&sink, name, text);
}

// "a_frame" + "-blue" + "_lod5" + ".vm"
std::string model_name(const std::string &stem, const std::string &variant, int level)
{
    std::string lod = level ? datagen_text("_lod%d", LOD_DIGITS[level - 1]) : "";
    return stem + variant + lod + ".vm";
}

// A model and its lower-detail variants.
template <typename Build>
void add_model_levels(SafWriter *archive, const std::string &stem, const std::string &variant,
                      const Material &material, bool skinned, Build build)
{
    for (int level = 0; level < DETAIL_LEVELS; level++)
        add_text_member(archive, model_name(stem, variant, level),
                        vm_file(build(Detail{level}), material, skinned));
}

void add_bike_models(SafWriter *archive, const Style &st, const std::string &variant)
{
    std::string p = st.prefix;
    add_model_levels(archive, p + "_frame", variant, PAINT, false,
                     [&](Detail d) { return frame_mesh(st, d); });
    add_model_levels(archive, p + "_fork_upper", variant, PAINT, false,
                     [&](Detail d) { return upper_fork_mesh(st, d); });
    add_model_levels(archive, p + "_fork_lower", variant, PAINT, false, lower_fork_mesh);
    add_model_levels(archive, p + "_swingarm", variant, PAINT, false, swingarm_mesh);
    // the numbers are a handful of quads: no variants
    add_text_member(archive, p + "_side_plates" + variant + ".vm",
                    vm_file(side_plates_mesh(), MATTE, false));
    add_text_member(archive, p + "_front_plate" + variant + ".vm",
                    vm_file(front_plate_mesh(st), MATTE, false));
}

void add_rider(SafWriter *archive)
{
    add_model_levels(archive, "rider_body", "", MATTE, true, rider_body_mesh);
    add_text_member(archive, "rider_body_fp.vm", vm_file(rider_body_fp_mesh(), MATTE, true));
    add_text_member(archive, "rider_plate.vm", vm_file(rider_plate_mesh(), MATTE, true));
    add_model_levels(archive, "rider_head", "", PAINT, false, rider_head_mesh);
    add_model_levels(archive, "front_wheel", "", MATTE, false,
                     [](Detail d) { return wheel_mesh(FRONT_RING, TUBE, true, d); });
    add_model_levels(archive, "rear_wheel", "", MATTE, false,
                     [](Detail d) { return wheel_mesh(REAR_RING, TUBE, false, d); });
}

}  // namespace

}  // namespace bikegen

// The archive "bikes.saf", written loose beside the program.
void datagen_bikes(DataSink *sink)
{
    using namespace bikegen;
    SafWriter archive;
    archive.zlib_free_bytes = 0;
    add_looks(&archive);
    for (const Style &st : STYLES)
        add_bike_models(&archive, st, "");
    // the blue tc125 look comes with models of its own
    for (const Style &st : STYLES)
        if (!strcmp(st.prefix, "tc125"))
            add_bike_models(&archive, st, "-blue");
    add_rider(&archive);
    add_shapes(&archive);
    Bytes bytes;
    std::string error;
    if (!saf_build(&archive, &bytes, &error)) {
        datagen_fail(sink, error.c_str(), "bikes.saf");
        return;
    }
    sink_add(sink, "bikes.saf", bytes);
}
