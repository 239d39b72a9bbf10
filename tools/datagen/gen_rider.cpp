// gen_rider.cpp — the rider: body, first-person body, back number and helmet.
//
// The body is authored in the T-pose of bike/rider_skeleton.h in rider-body
// coordinates (front is -z): arms out along x, legs straight down, the spine
// straight up from the hip centre. Every vertex follows one bone, the one
// whose limb it wraps. Jersey, pants, gloves, boots, knee braces, chest
// protector and neck brace are fields of the riding-gear texture; shell,
// peak, goggles and chin bar of the helmet texture.

#include "bike/rider_skeleton.h"
#include "tools/datagen/gen_bike.h"

namespace bikegen {

namespace {

Vec joint(int bone)
{
    const float *j = RIDER_REST_JOINTS[bone];
    return {j[0], j[1], j[2]};
}

const Vec ALONG_X = {1, 0, 0};

// A round limb part from one point to another, radii per station: across is
// the sections' first axis, depth their second radius over the first.
void add_limb_part(Mesh *m, Vec from, Vec to, const std::vector<double> &all, const Detail &d,
                   int field, Vec across, double depth, double power)
{
    // far off a limb part is a plain taper
    std::vector<double> radii = d.far() ? std::vector<double>{all.front(), all.back()} : d.thin(all);
    int ring = d.first_person() ? 8 : d.ring(6);
    std::vector<Section> sections;
    for (size_t k = 0; k < radii.size(); k++) {
        double t = radii.size() > 1 ? (double)k / (radii.size() - 1) : 0;
        sections.push_back({lerp(from, to, t), across, {0, 0, 1}, radii[k], radii[k] * depth, power});
    }
    add_loft(m, sections, ring, field, false, false);
}

// A round limb along x (arms).
void add_arm_part(Mesh *m, Vec from, Vec to, const std::vector<double> &all, const Detail &d,
                  int field)
{
    add_limb_part(m, from, to, all, d, field, {0, 1, 0}, 0.95, 2);
}

// A leg part along y, slightly deeper front to back than across.
void add_leg_part(Mesh *m, Vec from, Vec to, const std::vector<double> &all, const Detail &d,
                  int field)
{
    add_limb_part(m, from, to, all, d, field, {1, 0, 0}, 1.1, 2.2);
}

void add_arms(Mesh *m, const Detail &d)
{
    for (int side = 0; side < 2; side++) {
        double sign = side ? 1 : -1;
        Vec shoulder = joint(RIDER_BONE_UPPER_ARM_A + side);
        Vec elbow = joint(RIDER_BONE_FOREARM_A + side);
        Vec hand = elbow + Vec{sign * RIDER_FOREARM, 0, 0};
        m->bone = RIDER_BONE_UPPER_ARM_A + side;
        add_arm_part(m, shoulder - Vec{sign * 0.05, 0, 0}, elbow, {0.19, 0.18, 0.15}, d,
                     F_JERSEY_TRIM);
        m->bone = RIDER_BONE_FOREARM_A + side;
        // from afar the sleeve runs on over the hand
        add_arm_part(m, elbow, hand - Vec{sign * (d.far() ? -0.1 : 0.22), 0, 0}, {0.15, 0.15, 0.12},
                     d, F_JERSEY);
        if (d.far())
            continue;
        // glove: a cuff and the fist round the grip
        if (d.near())
            add_arm_part(m, hand - Vec{sign * 0.3, 0, 0}, hand - Vec{sign * 0.1, 0, 0},
                         {0.13, 0.135}, d, F_GLOVE_TRIM);
        add_ellipsoid(m, hand, {0.14, 0.12, 0.13}, d.first_person() ? 4 : 3, d.ring(6, 4), F_GLOVE);
    }
}

void add_legs(Mesh *m, const Detail &d)
{
    int ring = d.first_person() ? 8 : d.ring(6, 4);
    for (int side = 0; side < 2; side++) {
        Vec hip = joint(RIDER_BONE_THIGH_A + side);
        Vec knee = joint(RIDER_BONE_SHIN_A + side);
        Vec foot = knee - Vec{0, RIDER_SHIN, 0};
        Vec down = {0, -1, 0};
        m->bone = RIDER_BONE_THIGH_A + side;
        add_leg_part(m, hip + Vec{0, 0.1, 0}, knee - down * 0.1,
                     d.first_person() ? std::vector<double>{0.26, 0.27, 0.23, 0.2}
                                      : std::vector<double>{0.26, 0.25, 0.2}, d, F_PANTS_TRIM);
        m->bone = RIDER_BONE_SHIN_A + side;
        // knee brace over the pants, then the boot up to below the knee
        double boot_top = d.far() ? -0.1 : 0.3;
        if (!d.far())
            add_leg_part(m, knee - down * 0.15, knee + down * 0.3,
                         d.first_person() ? std::vector<double>{0.19, 0.22, 0.21}
                                          : std::vector<double>{0.2, 0.21}, d, F_BRACE);
        add_leg_part(m, knee + down * boot_top, foot + Vec{0, 0.22, 0},
                     d.first_person() ? std::vector<double>{0.2, 0.2, 0.18, 0.17}
                                      : std::vector<double>{0.2, 0.19, 0.17}, d, F_BOOT);
        if (d.near())
            for (double y : {0.55, 1.0})
                add_leg_part(m, foot + Vec{0, y, 0}, foot + Vec{0, y + 0.05, 0}, {0.2, 0.2},
                             d, F_BOOT_TRIM);   // buckles
        // the foot of the boot, heel to toe along -z, sole at the foot point
        add_loft(m, d.thin(std::vector<Section>{section_x(foot + Vec{0, 0.16, 0.16}, 0.13, 0.15, 3),
                                                section_x(foot + Vec{0, 0.13, -0.1}, 0.145, 0.13, 3),
                                                section_x(foot + Vec{0, 0.09, -0.38}, 0.12, 0.08, 3),
                                                section_x(foot + Vec{0, 0.07, -0.46}, 0.07, 0.05, 3)}),
                 ring, F_BOOT, false, !d.far());
        if (d.near())
            add_box(m, foot + Vec{0, 0.015, -0.12}, {0.14, 0.015, 0.3}, F_BOOT_TRIM);   // sole
    }
}

void add_pelvis(Mesh *m, const Detail &d)
{
    m->bone = RIDER_BONE_SPINE;
    Vec hip = {0, RIDER_HIP_Y, RIDER_HIP_Z};
    // its seat is on the saddle: no cap under it, but for the rider seen
    // from his own eyes, whose body is drawn without the bike
    add_loft(m, {section_x(hip - Vec{0, 0.25, 0}, 0.36, 0.27, 2.5),
                 section_x(hip, 0.46, 0.31, 2.5),
                 section_x(hip + Vec{0, 0.25, 0}, 0.42, 0.29, 2.5)},
             d.first_person() ? 12 : d.ring(8, 4), F_PANTS, d.first_person(), false);
}

double back_plate_y(void)
{
    return RIDER_HIP_Y + 0.2 + (RIDER_SPINE_LENGTH - 0.1) * 0.55;
}

void add_torso(Mesh *m, const Detail &d)
{
    m->bone = RIDER_BONE_SPINE;
    Vec hip = {0, RIDER_HIP_Y, RIDER_HIP_Z};
    double top = RIDER_SPINE_LENGTH;
    auto at = [&](double y, double a, double b) {
        return Section{hip + Vec{0, y, 0}, {1, 0, 0}, {0, 0, 1}, a, b, 2.4};
    };
    add_loft(m, d.thin(std::vector<Section>{at(0.2, 0.42, 0.29), at(0.7, 0.44, 0.3), at(1.25, 0.5, 0.32),
                                            at(top - 0.1, 0.56, 0.3), at(top + 0.06, 0.34, 0.22)}),
             d.ring(8, 4), F_JERSEY, false, false);
    // the white panel the back number is printed on, four-cornered at any distance
    Vec back = {0, back_plate_y(), RIDER_HIP_Z + 0.3};
    std::vector<Section> panel = {{back, {1, 0, 0}, {0, 1, 0}, 0.34, 0.32, 5},
                                  {back + Vec{0, 0, 0.045}, {1, 0, 0}, {0, 1, 0}, 0.34, 0.32, 5}};
    add_loft(m, panel, d.ring(6, 4), F_BACK_PLATE, false, !d.far());
    if (d.far())
        return;
    // chest protector over the front, with its shoulder cups
    Vec front = hip + Vec{0, 0, -0.27};
    add_loft(m, {{front + Vec{0, 0.75, 0}, {1, 0, 0}, {0, 0, 1}, 0.34, 0.06, 3},
                 {front + Vec{0, 1.2, -0.03}, {1, 0, 0}, {0, 0, 1}, 0.42, 0.07, 3},
                 {front + Vec{0, top - 0.05, 0}, {1, 0, 0}, {0, 0, 1}, 0.38, 0.06, 3}},
             d.ring(6, 4), F_CHEST, true, true);
    for (int s = -1; s <= 1 && d.level < 2; s += 2)
        add_ellipsoid(m, {s * (RIDER_SHOULDER_X + 0.02), RIDER_SHOULDER_Y + 0.04, RIDER_HIP_Z},
                      {0.2, 0.14, 0.22}, 3, d.ring(6, 4), F_CHEST);
    // neck brace and neck
    add_loft(m, {section_x({0, RIDER_SHOULDER_Y + 0.02, RIDER_HIP_Z}, 0.3, 0.27, 2),
                 section_x({0, RIDER_SHOULDER_Y + 0.14, RIDER_HIP_Z}, 0.25, 0.23, 2)},
             d.ring(8, 4), F_NECK, false, true);
    add_sweep(m, {{0, RIDER_SHOULDER_Y + 0.1, RIDER_HIP_Z}, {0, RIDER_SHOULDER_Y + 0.3, RIDER_HIP_Z}},
              {0.14}, d.ring(5), F_NECK, false);
}

}  // namespace

Mesh rider_body_mesh(Detail detail)
{
    Mesh m;
    add_arms(&m, detail);
    add_legs(&m, detail);
    add_pelvis(&m, detail);
    add_torso(&m, detail);
    return m;
}

// What the rider sees of himself: arms, legs and the seat of his trousers.
Mesh rider_body_fp_mesh(void)
{
    Mesh m;
    Detail near = {-1};
    add_arms(&m, near);
    add_legs(&m, near);
    add_pelvis(&m, near);
    return m;
}

// The number on the rider's back, read from behind (+z looking forward).
Mesh rider_plate_mesh(void)
{
    Mesh m;
    m.bone = RIDER_BONE_SPINE;
    add_picture(&m, Vec{0, back_plate_y(), RIDER_HIP_Z + 0.3 + 0.045 + 0.012}, {1, 0, 0},
                {0, 1, 0}, 0.32, 0.17);
    return m;
}

Mesh rider_head_mesh(Detail d)
{
    Mesh m;
    add_ellipsoid(&m, {0, 0.02, 0}, {0.44, 0.5, 0.52}, d.pick(6, 5, 4, 3), d.pick(9, 7, 5, 3), F_HELMET);
    // chin bar: a beak curving out in front of the mouth
    std::vector<Section> chin;
    for (double x : {-0.34, -0.2, 0.0, 0.2, 0.34}) {
        double f = 1 - (x / 0.34) * (x / 0.34);
        chin.push_back({{x, -0.28 - 0.04 * f, -0.36 - 0.2 * f}, {0, 0, 1}, {0, 1, 0}, 0.1, 0.13, 3});
    }
    if (!d.far())
        add_loft(&m, d.thin(chin), d.ring(5), F_HELMET_TRIM, true, true);
    // the peak over the goggles, sloping forward: a thin slab of four corners
    std::vector<Section> peak;
    Vec slope = unit({0, -0.35, -1});
    for (double x : {-0.34, -0.17, 0.0, 0.17, 0.34}) {
        double f = 1 - (x / 0.34) * (x / 0.34);
        peak.push_back({Vec{x, 0.3 + 0.03 * f, -0.52 - 0.08 * f} + slope * 0.12,
                        slope, cross(slope, {1, 0, 0}), 0.15, 0.018, 4});
    }
    if (!d.far())
        add_loft(&m, d.thin(peak), 4, F_VISOR, true, true);
    // goggles: frame, lens and the strap round the shell
    std::vector<Section> frame, lens;
    for (double x : {-0.3, -0.15, 0.0, 0.15, 0.3}) {
        double f = 1 - (x / 0.32) * (x / 0.32);
        Vec c = {x, 0.05, -0.42 - 0.1 * f};
        frame.push_back({c, {0, 1, 0}, {0, 0, 1}, 0.1, 0.04, 4});
        lens.push_back({c + Vec{0, 0, -0.03}, {0, 1, 0}, {0, 0, 1}, 0.08, 0.02, 4});
    }
    add_loft(&m, d.thin(d.far() ? lens : frame), 4, d.far() ? F_LENS : F_GOGGLE_FRAME, !d.far(),
             !d.far());
    // the lens stands out of the frame only in front: one band facing ahead
    if (!d.far()) {
        std::vector<Vec> upper, lower, normals;
        for (const Section &s : d.thin(lens)) {
            Vec ahead = s.c - s.v * s.b;
            upper.push_back(ahead + s.u * s.a);
            lower.push_back(ahead - s.u * s.a);
            normals.push_back(unit({1.953 * s.c.x, 0, -1}));   // square to the lens's curve
        }
        add_band(&m, upper, lower, normals, F_LENS);
    }
    // the strap round the back of the shell: its outer face, a band standing
    // just off the shell (its edges are a hair thick)
    if (!d.far()) {
        std::vector<Vec> upper, lower, normals;
        for (int i = 0; i <= 10; i++) {
            double a = (40 + 28 * i) * PI / 180;
            Vec out = {sin(a), 0, -cos(a)};
            Vec c = {out.x * 0.46, 0.05, out.z * 0.54};
            upper.push_back(c + Vec{0, 0.07, 0});
            lower.push_back(c - Vec{0, 0.07, 0});
            normals.push_back(out);
        }
        add_band(&m, upper, lower, normals, F_STRAP);
    }
    if (d.near()) {
        add_box(&m, {0, -0.26, -0.58}, {0.08, 0.06, 0.03}, F_VENT);
    }
    return m;
}

}  // namespace bikegen
