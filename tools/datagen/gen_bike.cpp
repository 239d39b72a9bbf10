// gen_bike.cpp — the bikes and the rider: models, textures and collision
// shapes for every row of the bike model table, in the archive "bikes.saf".
//
// Every maker shares one low-polygon bike drawn here from boxes, tubes, tori
// and spheres, and gets its own colours through its texture; the wheels, the
// rider and the shapes are common to all. Each model and shape is written in
// its own body's frame, with the body's rest origin at (0, 0, 0), so the game
// can place it straight on the body. The rider body and rider plate are
// skinned by the nine bones of bike/rider_skeleton.h, authored in its T-pose.
// Textures are 256 x 256 PNG images split into four colour fields that the
// models' texture coordinates pick from. Every run writes the same bytes.

#include <math.h>
#include <stdio.h>
#include <string.h>

#include <string>
#include <utility>
#include <vector>

#include "bike/rider_skeleton.h"
#include "tools/datagen/datagen.h"

namespace {

const double PI = 3.14159265358979323846;
const int TEXTURE_SIDE = 256;

struct Vec {
    double x, y, z;
};

Vec operator+(Vec a, Vec b) { return {a.x + b.x, a.y + b.y, a.z + b.z}; }
Vec operator-(Vec a, Vec b) { return {a.x - b.x, a.y - b.y, a.z - b.z}; }
Vec operator*(Vec a, double s) { return {a.x * s, a.y * s, a.z * s}; }
double dot(Vec a, Vec b) { return a.x * b.x + a.y * b.y + a.z * b.z; }
Vec cross(Vec a, Vec b) { return {a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x}; }
Vec unit(Vec a) { return a * (1 / sqrt(dot(a, a))); }

// The four colour fields of every texture.
enum Field { FIELD_MAIN, FIELD_TRIM, FIELD_DARK, FIELD_METAL, FIELD_WHOLE };

struct Vertex {
    Vec p, n;
    double u, v;
    int bone;   // -1 for rigid models
};

struct Mesh {
    std::vector<Vertex> vertices;
    std::vector<int> faces;
    int bone = -1;   // bone of the vertices added next
};

// Texture coordinates of a point (s, t in 0..1) of a colour field, kept off
// the field's edges so filtering never bleeds into the neighbour.
void field_uv(Field field, double s, double t, double *u, double *v)
{
    double u0 = 0, v0 = 0, size = 1;
    if (field != FIELD_WHOLE) {
        u0 = (field & 1) * 0.5;
        v0 = (field >> 1) * 0.5;
        size = 0.5;
    }
    double margin = field == FIELD_WHOLE ? 0 : 0.0625;
    *u = u0 + size * (margin + (1 - 2 * margin) * s);
    *v = v0 + size * (margin + (1 - 2 * margin) * t);
}

int add_vertex(Mesh *mesh, Vec p, Vec n, Field field, double s, double t)
{
    Vertex vertex;
    vertex.p = p;
    vertex.n = unit(n);
    field_uv(field, s, t, &vertex.u, &vertex.v);
    vertex.bone = mesh->bone;
    mesh->vertices.push_back(vertex);
    return (int)mesh->vertices.size() - 1;
}

void add_triangle(Mesh *mesh, int a, int b, int c)
{
    mesh->faces.insert(mesh->faces.end(), {a, b, c});
}

// A box with faces outward; half sizes along its own axes ax, ay, az.
void add_box_axes(Mesh *mesh, Vec centre, Vec ax, Vec ay, Vec az, Vec half, Field field)
{
    const Vec axes[3] = {ax, ay, az};
    const double h[3] = {half.x, half.y, half.z};
    for (int axis = 0; axis < 3; axis++)
        for (int side = -1; side <= 1; side += 2) {
            Vec n = axes[axis] * side;
            Vec a = axes[(axis + 1) % 3] * h[(axis + 1) % 3];
            Vec b = axes[(axis + 2) % 3] * h[(axis + 2) % 3];
            Vec c = centre + n * h[axis];
            if (side < 0)
                std::swap(a, b);
            int first = add_vertex(mesh, c - a - b, n, field, 0, 0);
            add_vertex(mesh, c + a - b, n, field, 1, 0);
            add_vertex(mesh, c + a + b, n, field, 1, 1);
            add_vertex(mesh, c - a + b, n, field, 0, 1);
            add_triangle(mesh, first, first + 1, first + 2);
            add_triangle(mesh, first, first + 2, first + 3);
        }
}

void add_box(Mesh *mesh, Vec centre, Vec half, Field field)
{
    add_box_axes(mesh, centre, {1, 0, 0}, {0, 1, 0}, {0, 0, 1}, half, field);
}

// Two unit vectors across the direction d.
void across(Vec d, Vec *a, Vec *b)
{
    Vec helper = fabs(d.x) < 0.9 ? Vec{1, 0, 0} : Vec{0, 1, 0};
    *a = unit(cross(d, helper));
    *b = cross(d, *a);
}

// A closed tube from a to b.
void add_tube(Mesh *mesh, Vec from, Vec to, double radius, int sides, Field field)
{
    Vec d = unit(to - from), a, b;
    across(d, &a, &b);
    int ring = (int)mesh->vertices.size();
    for (int i = 0; i <= sides; i++) {
        double angle = 2 * PI * i / sides;
        Vec n = a * cos(angle) + b * sin(angle);
        add_vertex(mesh, from + n * radius, n, field, (double)i / sides, 0);
        add_vertex(mesh, to + n * radius, n, field, (double)i / sides, 1);
    }
    for (int i = 0; i < sides; i++) {
        int v = ring + 2 * i;
        add_triangle(mesh, v, v + 2, v + 3);
        add_triangle(mesh, v, v + 3, v + 1);
    }
    for (int end = 0; end < 2; end++) {
        Vec centre = end ? to : from, n = end ? d : d * -1;
        int middle = add_vertex(mesh, centre, n, field, 0.5, 0.5);
        int first = (int)mesh->vertices.size();
        for (int i = 0; i < sides; i++) {
            double angle = 2 * PI * i / sides;
            Vec r = a * cos(angle) + b * sin(angle);
            add_vertex(mesh, centre + r * radius, n, field, 0.5 + 0.5 * cos(angle),
                       0.5 + 0.5 * sin(angle));
        }
        for (int i = 0; i < sides; i++) {
            int p = first + i, q = first + (i + 1) % sides;
            if (end)
                add_triangle(mesh, middle, p, q);
            else
                add_triangle(mesh, middle, q, p);
        }
    }
}

// A tube along a polyline.
void add_bent_tube(Mesh *mesh, const std::vector<Vec> &points, double radius, int sides,
                   Field field)
{
    for (size_t i = 0; i + 1 < points.size(); i++)
        add_tube(mesh, points[i], points[i + 1], radius, sides, field);
}

// An ellipsoid with radii r around centre.
void add_ellipsoid(Mesh *mesh, Vec centre, Vec r, int rings, int segments, Field field)
{
    int first = (int)mesh->vertices.size();
    for (int i = 0; i <= rings; i++) {
        double polar = PI * i / rings;
        for (int j = 0; j <= segments; j++) {
            double around = 2 * PI * j / segments;
            Vec s = {sin(polar) * cos(around), cos(polar), sin(polar) * sin(around)};
            Vec p = {s.x * r.x, s.y * r.y, s.z * r.z};
            Vec n = {s.x / r.x, s.y / r.y, s.z / r.z};
            add_vertex(mesh, centre + p, n, field, (double)j / segments, (double)i / rings);
        }
    }
    for (int i = 0; i < rings; i++)
        for (int j = 0; j < segments; j++) {
            int a = first + i * (segments + 1) + j, b = a + segments + 1;
            add_triangle(mesh, a, a + 1, b + 1);
            add_triangle(mesh, a, b + 1, b);
        }
}

// A torus around the x axis: ring radius big, tube radius small.
void add_torus(Mesh *mesh, double big, double small, int majors, int minors, Field field)
{
    int first = (int)mesh->vertices.size();
    for (int i = 0; i <= majors; i++) {
        double a = 2 * PI * i / majors;
        Vec out = {0, cos(a), sin(a)};
        for (int j = 0; j <= minors; j++) {
            double b = 2 * PI * j / minors;
            Vec n = out * cos(b) + Vec{sin(b), 0, 0};
            add_vertex(mesh, out * big + n * small, n, field, (double)i / majors,
                       (double)j / minors);
        }
    }
    for (int i = 0; i < majors; i++)
        for (int j = 0; j < minors; j++) {
            int a = first + i * (minors + 1) + j, b = a + minors + 1;
            add_triangle(mesh, a, b, b + 1);
            add_triangle(mesh, a, b + 1, a + 1);
        }
}

void shift(Mesh *mesh, int from, Vec by)
{
    for (size_t i = from; i < mesh->vertices.size(); i++)
        mesh->vertices[i].p = mesh->vertices[i].p + by;
}

// ---- model files

struct Material {
    double shininess;
    double r, g, b;
};

const Material PAINT = {48, 0.6, 0.6, 0.6};
const Material MATTE = {12, 0.2, 0.2, 0.2};

// A ".vm" file of one part; skinned models are version 2 with one-hot weights.
std::string vm_file(const Mesh &mesh, const Material &material, bool skinned)
{
    std::string text = skinned ? datagen_text("VM2 %d rider_t_pose\n", (int)RIDER_BONES) : "VM1\n";
    text += datagen_text("%g 1 %g %g %g %d %d\n", material.shininess, material.r, material.g,
                   material.b, (int)mesh.vertices.size(), (int)mesh.faces.size() / 3);
    for (const Vertex &v : mesh.vertices) {
        text += datagen_text("%.5f %.5f %.5f %.4f %.4f %.4f %.4f %.4f", v.p.x, v.p.y, v.p.z, v.n.x,
                       v.n.y, v.n.z, v.u, 1 - v.v);
        if (skinned)
            for (int bone = 0; bone < RIDER_BONES; bone++)
                text += bone == v.bone ? " 1" : " 0";
        text += "\n";
    }
    for (size_t i = 0; i < mesh.faces.size(); i += 3)
        text += datagen_text("%d %d %d\n", mesh.faces[i], mesh.faces[i + 1], mesh.faces[i + 2]);
    return text;
}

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

Vec fork_down(void)
{
    return unit(LOWER_FORK_ORIGIN - UPPER_FORK_ORIGIN);
}

Mesh frame_mesh(void)
{
    Mesh m;
    add_box(&m, Vec{0, 1.55, 3.55}, {0.3, 0.4, 0.45}, FIELD_METAL);      // engine
    add_box(&m, Vec{0, 2.1, 3.15}, {0.24, 0.25, 0.24}, FIELD_METAL);     // cylinder
    add_box(&m, Vec{0, 2.75, 3.2}, {0.33, 0.2, 0.5}, FIELD_MAIN);        // tank
    add_box(&m, Vec{0, 2.85, 4.4}, {0.22, 0.08, 0.8}, FIELD_DARK);       // seat
    add_box(&m, Vec{0, 2.78, 5.55}, {0.2, 0.04, 0.55}, FIELD_MAIN);      // rear fender
    for (int side = -1; side <= 1; side += 2) {
        add_box(&m, Vec{side * 0.36, 2.45, 2.85}, {0.04, 0.32, 0.36}, FIELD_TRIM);   // shroud
        add_bent_tube(&m, {{side * 0.12, 2.8, 2.25}, {side * 0.2, 2.55, 3.7}, {side * 0.2, 2.7, 5.2}},
                      0.06, 6, FIELD_METAL);
        add_bent_tube(&m, {{side * 0.1, 2.6, 2.3}, {side * 0.18, 1.3, 2.95}, {side * 0.2, 1.2, 4.0},
                           {side * 0.2, 2.55, 3.7}},
                      0.06, 6, FIELD_METAL);
        Vec peg = FRAME_ORIGIN + Vec{side * 0.6, -0.557, 0.584};
        add_box(&m, peg, {0.14, 0.03, 0.06}, FIELD_METAL);
    }
    add_bent_tube(&m, {{0.25, 2.1, 3.0}, {0.32, 2.3, 4.2}, {0.3, 2.55, 5.7}}, 0.1, 8, FIELD_METAL);
    shift(&m, 0, FRAME_ORIGIN * -1);
    return m;
}

Mesh upper_fork_mesh(void)
{
    Mesh m;
    Vec o = UPPER_FORK_ORIGIN, down = fork_down();
    add_box(&m, o, {0.5, 0.06, 0.16}, FIELD_METAL);                       // top clamp
    add_box(&m, o + down * 0.6, {0.5, 0.07, 0.16}, FIELD_METAL);          // bottom clamp
    for (int side = -1; side <= 1; side += 2) {
        Vec top = o + Vec{side * FORK_SPACING / 2, 0.05, 0};
        add_tube(&m, top, top + down * 1.35, 0.09, 8, FIELD_METAL);
        Vec grip = o + Vec{side * 1.097, 1.145, 0.753};
        Vec bend = o + Vec{side * 0.45, 1.05, 0.62};
        add_bent_tube(&m, {o + Vec{side * 0.12, 0.06, 0.05}, bend, grip - Vec{side * 0.3, 0, 0}},
                      0.045, 6, FIELD_METAL);
        add_tube(&m, grip - Vec{side * 0.32, 0, 0}, grip + Vec{side * 0.04, 0, 0}, 0.07, 8,
                 FIELD_DARK);
    }
    add_tube(&m, o + Vec{-0.45, 1.05, 0.62}, o + Vec{0.45, 1.05, 0.62}, 0.045, 6, FIELD_METAL);
    shift(&m, 0, o * -1);
    return m;
}

Mesh lower_fork_mesh(void)
{
    Mesh m;
    Vec o = LOWER_FORK_ORIGIN, down = fork_down();
    for (int side = -1; side <= 1; side += 2) {
        Vec x = {side * FORK_SPACING / 2, 0, 0};
        add_tube(&m, o + x - down * 0.45, FRONT_AXLE + x, 0.11, 8, FIELD_DARK);
    }
    add_box(&m, FRONT_AXLE + Vec{0, 1.25, 0.05}, {0.18, 0.04, 0.75}, FIELD_MAIN);   // fender
    shift(&m, 0, o * -1);
    return m;
}

Mesh swingarm_mesh(void)
{
    Mesh m;
    for (int side = -1; side <= 1; side += 2) {
        Vec x = {side * ARM_SPACING / 2, 0, 0};
        add_tube(&m, SWINGARM_PIVOT + x, REAR_AXLE + x, 0.08, 6, FIELD_METAL);
    }
    Vec middle = (SWINGARM_PIVOT + REAR_AXLE) * 0.5;
    add_tube(&m, middle - Vec{ARM_SPACING / 2, 0, 0}, middle + Vec{ARM_SPACING / 2, 0, 0}, 0.06,
             6, FIELD_METAL);
    add_box(&m, SWINGARM_PIVOT + Vec{0, 0.1, 0.2}, {0.15, 0.2, 0.15}, FIELD_DARK);   // shock link
    shift(&m, 0, SWINGARM_ORIGIN * -1);
    return m;
}

Mesh side_plates_mesh(void)
{
    Mesh m;
    for (int side = -1; side <= 1; side += 2)
        add_box(&m, Vec{side * 0.46, 2.5, 4.75}, {0.02, 0.3, 0.38}, FIELD_WHOLE);
    shift(&m, 0, FRAME_ORIGIN * -1);
    return m;
}

Mesh front_plate_mesh(void)
{
    Mesh m;
    add_box(&m, UPPER_FORK_ORIGIN + Vec{0, 0.5, -0.28}, {0.4, 0.34, 0.02}, FIELD_WHOLE);
    shift(&m, 0, UPPER_FORK_ORIGIN * -1);
    return m;
}

// A wheel in its body's frame: the tyre torus, the rim, the hub and spokes.
Mesh wheel_mesh(double ring, double tube)
{
    Mesh m;
    add_torus(&m, ring, tube, 24, 8, FIELD_DARK);
    add_torus(&m, ring - tube + 0.02, 0.04, 24, 4, FIELD_METAL);
    add_tube(&m, {-0.3, 0, 0}, {0.3, 0, 0}, 0.14, 8, FIELD_METAL);
    for (int i = 0; i < 12; i++) {
        double a = 2 * PI * i / 12;
        Vec out = {0, cos(a), sin(a)};
        double x = i % 2 ? 0.25 : -0.25;
        add_tube(&m, Vec{x, 0, 0} + out * 0.14, out * (ring - tube), 0.015, 3, FIELD_METAL);
    }
    return m;
}

// ---- the rider, in rider-body coordinates

Vec joint(int bone)
{
    const float *j = RIDER_REST_JOINTS[bone];
    return {j[0], j[1], j[2]};
}

// Arms and legs around the rest skeleton.
void add_limbs(Mesh *m)
{
    for (int side = 0; side < 2; side++) {
        double sign = side ? 1 : -1;
        Vec shoulder = joint(RIDER_BONE_UPPER_ARM_A + side);
        Vec elbow = joint(RIDER_BONE_FOREARM_A + side);
        Vec hand = elbow + Vec{sign * RIDER_FOREARM, 0, 0};
        m->bone = RIDER_BONE_UPPER_ARM_A + side;
        add_tube(m, shoulder, elbow, 0.17, 8, FIELD_MAIN);
        m->bone = RIDER_BONE_FOREARM_A + side;
        add_tube(m, elbow, hand, 0.14, 8, FIELD_MAIN);
        add_ellipsoid(m, hand, {0.12, 0.11, 0.11}, 4, 6, FIELD_DARK);
        Vec hip = joint(RIDER_BONE_THIGH_A + side);
        Vec knee = joint(RIDER_BONE_SHIN_A + side);
        Vec foot = knee - Vec{0, RIDER_SHIN, 0};
        m->bone = RIDER_BONE_THIGH_A + side;
        add_tube(m, hip, knee, 0.24, 8, FIELD_TRIM);
        m->bone = RIDER_BONE_SHIN_A + side;
        add_tube(m, knee, foot + Vec{0, 0.25, 0}, 0.2, 8, FIELD_DARK);
        add_box(m, foot + Vec{0, 0.13, -0.12}, {0.15, 0.13, 0.3}, FIELD_DARK);   // boot
    }
}

void add_pelvis(Mesh *m)
{
    m->bone = RIDER_BONE_SPINE;
    add_box(m, Vec{0, RIDER_HIP_Y + 0.1, RIDER_HIP_Z}, {0.42, 0.25, 0.28}, FIELD_TRIM);
}

Mesh rider_body_mesh(void)
{
    Mesh m;
    add_limbs(&m);
    add_pelvis(&m);
    m.bone = RIDER_BONE_SPINE;
    double torso = RIDER_SPINE_LENGTH - 0.1;
    add_box(&m, Vec{0, RIDER_HIP_Y + 0.2 + torso / 2, RIDER_HIP_Z}, {0.5, torso / 2 - 0.05, 0.3},
            FIELD_MAIN);
    add_tube(&m, Vec{0, RIDER_SHOULDER_Y, RIDER_HIP_Z}, Vec{0, RIDER_SHOULDER_Y + 0.25, RIDER_HIP_Z},
             0.14, 8, FIELD_DARK);   // neck
    return m;
}

// What the rider sees of himself: arms, legs and the seat of his trousers.
Mesh rider_body_fp_mesh(void)
{
    Mesh m;
    add_limbs(&m);
    add_pelvis(&m);
    return m;
}

// The number plate on the rider's back, facing backward (+z).
Mesh rider_plate_mesh(void)
{
    Mesh m;
    m.bone = RIDER_BONE_SPINE;
    double y = RIDER_HIP_Y + 0.2 + (RIDER_SPINE_LENGTH - 0.1) * 0.55;
    add_box(&m, Vec{0, y, RIDER_HIP_Z + 0.32}, {0.32, 0.3, 0.015}, FIELD_WHOLE);
    return m;
}

// The helmet around the head point, looking along -z.
Mesh rider_head_mesh(void)
{
    Mesh m;
    add_ellipsoid(&m, {0, 0, 0}, {0.45, 0.5, 0.52}, 8, 12, FIELD_MAIN);
    add_box(&m, Vec{0, 0.3, -0.5}, {0.3, 0.03, 0.2}, FIELD_TRIM);        // peak
    add_box(&m, Vec{0, -0.05, -0.47}, {0.28, 0.12, 0.06}, FIELD_DARK);   // goggles
    add_box(&m, Vec{0, -0.33, -0.42}, {0.18, 0.1, 0.12}, FIELD_TRIM);    // chin guard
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

// ---- textures

struct Colour {
    unsigned char r, g, b;
};

// The four fields of a texture: main, trim, dark, metal.
struct Scheme {
    Colour fields[4];
};

// An 8-bit RGB PNG of rows top first.
Bytes png_rgb(const std::vector<Colour> &pixels, int side)
{
    Bytes rgb;
    rgb.reserve(pixels.size() * 3);
    for (const Colour &c : pixels)
        rgb.insert(rgb.end(), {c.r, c.g, c.b});
    return datagen_png(rgb, side, side, 3);
}

Colour shade(Colour c, double f)
{
    auto s = [f](unsigned char v) { return (unsigned char)fmin(255, fmax(0, v * f)); };
    return {s(c.r), s(c.g), s(c.b)};
}

// Four flat fields with a stripe pattern, darker toward the fields' edges.
Bytes scheme_texture(const Scheme &scheme)
{
    std::vector<Colour> pixels(TEXTURE_SIDE * TEXTURE_SIDE);
    int half = TEXTURE_SIDE / 2;
    for (int y = 0; y < TEXTURE_SIDE; y++)
        for (int x = 0; x < TEXTURE_SIDE; x++) {
            // rows run top first, as the texture's t coordinate does
            int field = (x >= half) + 2 * (y >= half);
            double stripe = ((x + y) / 16) % 2 ? 1.0 : 0.92;
            int fx = x % half, fy = y % half;
            double edge = fmin(fmin(fx, half - 1 - fx), fmin(fy, half - 1 - fy)) < 3 ? 0.8 : 1.0;
            pixels[y * TEXTURE_SIDE + x] = shade(scheme.fields[field], stripe * edge);
        }
    return png_rgb(pixels, TEXTURE_SIDE);
}

// ---- the table of what is written

struct Maker {
    const char *prefix;    // model file prefix
    const char *texture;   // bike texture name without ".png"
    Colour main, trim;
};

const Colour BLACK = {30, 30, 32}, SILVER = {170, 172, 178}, WHITE = {235, 235, 235};

const Maker MAKERS[] = {
    {"ta250", "ta250", {200, 30, 30}, WHITE},
    {"tb250f", "tb250f", {30, 70, 190}, WHITE},
    {"tc250", "tc250", {235, 200, 20}, BLACK},
    {"td250f", "td250f", {40, 160, 60}, BLACK},
    {"td250f", "td250f_se", {25, 25, 25}, {200, 160, 40}},
    {"ta125", "ta125", {240, 120, 20}, WHITE},
    {"tb125", "tb125", {120, 50, 160}, WHITE},
    {"tc125", "tc125", {30, 170, 190}, {20, 30, 80}},
    {"td125", "td125", {150, 210, 30}, BLACK},
    {"125te", "125te", {230, 230, 230}, {190, 20, 20}},
};

// Appearance choices beside the defaults: a second look for the tc125, whose
// models come in the matching "-blue" variant, and for the rider's gear.
const Maker TC125_BLUE = {"tc125", "tc125-blue-1", {40, 60, 200}, WHITE};

void add_text_member(SafWriter *archive, const std::string &name, const std::string &text)
{
    DataSink sink = {archive, "", false};
    sink_add_text(&sink, name, text);
}

void add_bike_models(SafWriter *archive, const std::string &prefix, const std::string &variant)
{
    struct Part { const char *suffix; Mesh (*build)(void); } parts[] = {
        {"_frame", frame_mesh},         {"_fork_upper", upper_fork_mesh},
        {"_fork_lower", lower_fork_mesh}, {"_swingarm", swingarm_mesh},
        {"_side_plates", side_plates_mesh}, {"_front_plate", front_plate_mesh},
    };
    for (const Part &part : parts)
        add_text_member(archive, prefix + part.suffix + variant + ".vm",
                        vm_file(part.build(), PAINT, false));
}

void add_maker(SafWriter *archive, const Maker &maker, bool models)
{
    DataSink sink = {archive, "", false};
    sink_add(&sink, std::string(maker.texture) + ".png",
             scheme_texture({{maker.main, maker.trim, BLACK, SILVER}}));
    if (models)
        add_bike_models(archive, maker.prefix, "");
}

void add_rider(SafWriter *archive)
{
    DataSink sink = {archive, "", false};
    add_text_member(archive, "rider_body.vm", vm_file(rider_body_mesh(), MATTE, true));
    add_text_member(archive, "rider_body_fp.vm", vm_file(rider_body_fp_mesh(), MATTE, true));
    add_text_member(archive, "rider_plate.vm", vm_file(rider_plate_mesh(), MATTE, true));
    add_text_member(archive, "rider_head.vm", vm_file(rider_head_mesh(), PAINT, false));
    add_text_member(archive, "front_wheel.vm", vm_file(wheel_mesh(0.8333333, 0.3333333), MATTE, false));
    add_text_member(archive, "rear_wheel.vm", vm_file(wheel_mesh(0.75, 0.3333333), MATTE, false));
    sink_add(&sink, "rider_body.png",
             scheme_texture({{{40, 40, 150}, {220, 220, 220}, BLACK, {90, 90, 90}}}));
    sink_add(&sink, "rider_body-red.png",
             scheme_texture({{{180, 25, 25}, {240, 240, 240}, BLACK, {90, 90, 90}}}));
    sink_add(&sink, "rider_head.png",
             scheme_texture({{{230, 230, 230}, {40, 40, 150}, {15, 15, 20}, SILVER}}));
    sink_add(&sink, "rider_head-red.png",
             scheme_texture({{{180, 25, 25}, {240, 240, 240}, {15, 15, 20}, SILVER}}));
    sink_add(&sink, "wheels.png", scheme_texture({{{60, 60, 60}, SILVER, {28, 28, 28}, SILVER}}));
    sink_add(&sink, "wheels-gold.png",
             scheme_texture({{{60, 60, 60}, {200, 160, 40}, {28, 28, 28}, {200, 160, 40}}}));
}

}  // namespace

// The archive "bikes.saf", written loose beside the program.
void datagen_bikes(DataSink *sink)
{
    SafWriter archive;
    archive.zlib_free_bytes = 0;
    for (const Maker &maker : MAKERS)
        add_maker(&archive, maker, strcmp(maker.texture, "td250f_se") != 0);
    add_maker(&archive, TC125_BLUE, false);
    add_bike_models(&archive, "tc125", "-blue");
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
