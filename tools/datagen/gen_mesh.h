// gen_mesh.h — the mesh kit of the bike and rider generators.
//
// Meshes are built from a few shapes: boxes, lofts (rings of points through a
// row of cross-sections, each a rounded rectangle or an ellipse), sweeps (a
// loft of circles along a path), ellipsoids and quads. Lofts and sweeps get
// smooth normals from their own faces; every face winds counter-clockwise
// seen from outside. Texture coordinates pick one field of a 4 x 4 grid of
// colour fields (gen_looks.cpp paints them), or the whole image for plates.
// A Detail says how finely a shape is cut: the near model and its
// lower-detail variants come from the same builder.

#pragma once

#include <math.h>

#include <string>
#include <vector>

namespace bikegen {

const double PI = 3.14159265358979323846;

struct Vec {
    double x, y, z;
};

inline Vec operator+(Vec a, Vec b) { return {a.x + b.x, a.y + b.y, a.z + b.z}; }
inline Vec operator-(Vec a, Vec b) { return {a.x - b.x, a.y - b.y, a.z - b.z}; }
inline Vec operator*(Vec a, double s) { return {a.x * s, a.y * s, a.z * s}; }
inline double dot(Vec a, Vec b) { return a.x * b.x + a.y * b.y + a.z * b.z; }
inline Vec cross(Vec a, Vec b)
{
    return {a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x};
}
inline double length(Vec a) { return sqrt(dot(a, a)); }
inline Vec unit(Vec a) { return a * (1 / length(a)); }
inline Vec lerp(Vec a, Vec b, double t) { return a + (b - a) * t; }

// Colour fields, row by row of the 4 x 4 grid. Each texture kind names its
// own fields; the numbers are shared.
enum Field {
    // bike
    F_PLASTIC, F_GRAPHIC, F_DARK, F_METAL,
    F_FRAME, F_SEAT, F_PLATE, F_ENGINE,
    F_FORK, F_EXHAUST, F_ANODISED, F_SPRING,
    F_RADIATOR, F_RUBBER, F_CHAIN, F_LIGHT,
    // wheels
    F_TREAD = 0, F_SIDEWALL, F_RIM, F_HUB, F_SPOKE, F_DISC, F_SPROCKET,
    // rider body
    F_JERSEY = 0, F_JERSEY_TRIM, F_PANTS, F_PANTS_TRIM, F_GLOVE, F_BOOT, F_BOOT_TRIM, F_CHEST,
    F_BACK_PLATE, F_NECK, F_BRACE, F_GLOVE_TRIM,
    // helmet
    F_HELMET = 0, F_HELMET_TRIM, F_VISOR, F_GOGGLE_FRAME, F_LENS, F_STRAP, F_VENT, F_LINING,
    FIELDS = 16,
    F_WHOLE = 100,   // the whole image, for number plates
};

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

// How finely shapes are cut: 0 near (up to 16 ft), 1 from 16 ft, 2 from
// 32 ft, 3 far (from 64 ft). Each level cuts only what cannot be seen at its
// distance: round parts that are a few pixels across get fewer sides, small
// parts go far off.
const int DETAIL_LEVELS = 4;
struct Detail {
    int level;
    // Points around a ring that has near points at the near level: a half,
    // a third and a quarter of them further off, never fewer than least
    // up to 32 ft nor than three further off.
    int ring(int near, int least = 3) const;
    // One value per level.
    int pick(int near, int level1, int level2, int far) const
    {
        return level <= 0 ? near : level == 1 ? level1 : level == 2 ? level2 : far;
    }
    bool near() const { return level <= 0; }
    // The first-person body, seen from a foot or two: level -1.
    bool first_person() const { return level < 0; }
    bool far() const { return level >= 3; }
    // A row of stations (path points, radii): every other one from 16 ft on,
    // its ends and middle from 32 ft on.
    template <typename T>
    std::vector<T> thin(const std::vector<T> &row) const
    {
        if (level <= 0 || row.size() <= 3)
            return row;
        if (level >= 2)
            return {row.front(), row[row.size() / 2], row.back()};
        std::vector<T> kept;
        for (size_t i = 0; i + 1 < row.size(); i += 2)
            kept.push_back(row[i]);
        kept.push_back(row.back());
        return kept;
    }
};

// A cross-section: centre c, half sizes a along u and b along v; round 2 is
// an ellipse, higher values square it off.
struct Section {
    Vec c, u, v;
    double a, b, round;
};

// A section across the x axis (u = x, v = y) at a point, the common case.
Section section_x(Vec c, double a, double b, double round = 2);
// A section in the plane across direction d, u as close to hint as may be.
Section section_across(Vec c, Vec d, Vec hint, double a, double b, double round = 2);

int add_vertex(Mesh *mesh, Vec p, Vec n, int field, double s, double t);
void add_triangle(Mesh *mesh, int a, int b, int c);
void add_box_axes(Mesh *mesh, Vec centre, Vec ax, Vec ay, Vec az, Vec half, int field);
void add_box(Mesh *mesh, Vec centre, Vec half, int field);
// A ring of points through every section, closed at either end on request.
void add_loft(Mesh *mesh, const std::vector<Section> &sections, int ring, int field,
              bool cap_start, bool cap_end);
// Round sections of the given radii along a path (one radius, or one per point).
void add_sweep(Mesh *mesh, const std::vector<Vec> &path, const std::vector<double> &radii,
               int ring, int field, bool caps);
// The same, capped only where an end can be seen.
void add_sweep(Mesh *mesh, const std::vector<Vec> &path, const std::vector<double> &radii,
               int ring, int field, bool cap_start, bool cap_end);
// What a ring's sections are scaled by so that its widest points reach the
// section's half sizes (a four-point ring of a squared section would stand
// inside it).
double ring_reach(int ring, double round);
void add_tube(Mesh *mesh, Vec from, Vec to, double radius, int ring, int field);
void add_ellipsoid(Mesh *mesh, Vec centre, Vec r, int rings, int segments, int field);
// A flat round plate seen from both faces (one set of corners, lit as facing
// along normal): for parts too thin for their edge to show.
void add_flat_disc(Mesh *mesh, Vec centre, Vec normal, double radius, int ring, int field);
// A band of quads between two rows of points, facing along the normals
// given per station: the one face of a part whose other faces are hidden.
void add_band(Mesh *mesh, const std::vector<Vec> &upper, const std::vector<Vec> &lower,
              const std::vector<Vec> &normals, int field);
// The share of a number plate picture's rows that hold its digits: the
// plate texture centres one 64-row line of digits in its 128 rows.
const double PICTURE_BAND = 0.5;
// A flat quad whose image reads the right way round for a viewer in front of
// it (on its normal side) whose right is along right and up along up; it
// shows the middle PICTURE_BAND of the image's rows.
void add_picture(Mesh *mesh, Vec centre, Vec right, Vec up, double half_w, double half_h);
void shift(Mesh *mesh, int from, Vec by);

struct Material {
    double shininess;
    double r, g, b;
};

extern const Material PAINT, MATTE;

// A ".vm" file of one part; skinned models are version 2 with one-hot weights.
std::string vm_file(const Mesh &mesh, const Material &material, bool skinned);

}  // namespace bikegen
