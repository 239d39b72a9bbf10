// gen_mesh.cpp — the shapes of gen_mesh.h and the ".vm" text they end in.

#include "tools/datagen/gen_mesh.h"

#include <utility>

#include "bike/rider_skeleton.h"
#include "tools/datagen/datagen.h"

namespace bikegen {

// Builds triangle meshes from simple shapes and writes them out as text. Each builder appends to
// the caller's Mesh: add_vertex stores corners under the mesh's current bone, then add_facing
// joins their indices, turning each triangle by an outward direction so builders need not track
// winding. A tube is a sweep of two points, a sweep becomes a row of sections, and add_loft skins
// those sections, smooths the sides and adds caps. Mesh::bone must therefore be set before a shape
// is added. vm_file turns the finished mesh into text.
const Material PAINT = {48, 0.6, 0.6, 0.6};
const Material MATTE = {12, 0.2, 0.2, 0.2};

int Detail::ring(int near_points, int least) const
{
    // Integer division rounds down before the minimum applies: ring(8, 4) gives 8, 4, 3, 3 for
    // levels 0 to 3, where the plain quotients would be 8, 4, 2, 2.
    int points = pick(near_points, near_points / 2, near_points / 3, near_points / 4);
    // from 32 ft on every ring may come down to three points
    least = level >= 2 ? 3 : least;
    return points < least ? least : points;
}

// Texture coordinates of a point (s, t in 0..1) of a colour field, kept off
// the field's edges so filtering never bleeds into the neighbour.
static void field_uv(int field, double s, double t, double *u, double *v)
{
    // F_WHOLE is 100, outside the 16 grid cells, so it must leave before the cell arithmetic
    // below.
    if (field == F_WHOLE) {
        *u = s;
        *v = t;
        return;
    }
    // Only the middle 62.5% of a cell is used: field 5 starts at u0 = v0 = 0.25, and s from 0 to 1
    // gives u from 0.296875 to 0.453125.
    const double size = 0.25, margin = 0.1875;
    double u0 = (field % 4) * size, v0 = (field / 4) * size;
    *u = u0 + size * (margin + (1 - 2 * margin) * s);
    *v = v0 + size * (margin + (1 - 2 * margin) * t);
}

// Always appends, never merges equal points, so faces that meet at an edge can keep separate
// normals. The normal may have any length; one too short to scale becomes straight up instead of
// dividing by zero. The returned index is what the faces refer to.
int add_vertex(Mesh *mesh, Vec p, Vec n, int field, double s, double t)
{
    Vertex vertex;
    vertex.p = p;
    double l = length(n);
    vertex.n = l > 1e-12 ? n * (1 / l) : Vec{0, 1, 0};
    field_uv(field, s, t, &vertex.u, &vertex.v);
    vertex.bone = mesh->bone;
    mesh->vertices.push_back(vertex);
    return (int)mesh->vertices.size() - 1;
}

void add_triangle(Mesh *mesh, int a, int b, int c)
{
    mesh->faces.insert(mesh->faces.end(), {a, b, c});
}

// A triangle turned so that its face points along outward.
static void add_facing(Mesh *mesh, int a, int b, int c, Vec outward)
{
    Vec pa = mesh->vertices[a].p, pb = mesh->vertices[b].p, pc = mesh->vertices[c].p;
    // The cross product points to the side from which a, b, c run counter-clockwise. If that is
    // against outward, swapping two corners reverses it. Only the sign counts, so outward need not
    // be unit length.
    if (dot(cross(pb - pa, pc - pa), outward) < 0)
        std::swap(b, c);
    add_triangle(mesh, a, b, c);
}

// The axes should be unit length and at right angles, since each is multiplied by its half size
// and also serves as a face normal. Every face gets four corners of its own, 24 in all, which
// keeps the edges sharp.
void add_box_axes(Mesh *mesh, Vec centre, Vec ax, Vec ay, Vec az, Vec half, int field)
{
    const Vec axes[3] = {ax, ay, az};
    const double h[3] = {half.x, half.y, half.z};
    for (int axis = 0; axis < 3; axis++)
        for (int side = -1; side <= 1; side += 2) {
            Vec n = axes[axis] * side;
            // The other two axes are taken cyclically: for axis 2 they are 0 and 1.
            Vec a = axes[(axis + 1) % 3] * h[(axis + 1) % 3];
            Vec b = axes[(axis + 2) % 3] * h[(axis + 2) % 3];
            Vec c = centre + n * h[axis];
            int first = add_vertex(mesh, c - a - b, n, field, 0, 0);
            add_vertex(mesh, c + a - b, n, field, 1, 0);
            add_vertex(mesh, c + a + b, n, field, 1, 1);
            add_vertex(mesh, c - a + b, n, field, 0, 1);
            add_facing(mesh, first, first + 1, first + 2, n);
            add_facing(mesh, first, first + 2, first + 3, n);
        }
}

void add_box(Mesh *mesh, Vec centre, Vec half, int field)
{
    add_box_axes(mesh, centre, {1, 0, 0}, {0, 1, 0}, {0, 0, 1}, half, field);
}

Section section_x(Vec c, double a, double b, double round)
{
    return {c, {1, 0, 0}, {0, 1, 0}, a, b, round};
}

// d must not be zero, as it is scaled to unit length. The hint loses its part along d, which
// leaves the nearest direction in the plane. With v = cross(w, u), cross(u, v) gives back w, and
// add_loft relies on this when it needs a cap direction.
Section section_across(Vec c, Vec d, Vec hint, double a, double b, double round)
{
    Vec w = unit(d);
    Vec u = hint - w * dot(hint, w);
    if (length(u) < 1e-9) {
        // The hint runs along d, so another axis is projected. When |w.x| is 0.9 or more, |w.y| is
        // below 0.44, so the y axis is sure to leave a usable remainder.
        Vec other = fabs(w.x) < 0.9 ? Vec{1, 0, 0} : Vec{0, 1, 0};
        u = other - w * dot(other, w);
    }
    u = unit(u);
    return {c, u, cross(w, u), a, b, round};
}

// |c|^e with the sign of c.
static double signed_power(double c, double e)
{
    // pow of a negative base with a fractional exponent is not a number, so the sign is taken off
    // first and put back.
    return c < 0 ? -pow(-c, e) : pow(c, e);
}

double ring_reach(int ring, double round)
{
    double widest = 0;
    // The half-step angles must match those in add_loft. For 4 points and round 4 the widest is
    // cos(45°)^0.5 = 0.841, so the result is 1.189.
    for (int i = 0; i < ring; i++)
        widest = fmax(widest, signed_power(cos(2 * PI * (i + 0.5) / ring), 2 / round));
    return 1 / widest;
}

static Vec section_point(const Section &s, double angle)
{
    // Round 2 gives exponent 1, a plain ellipse. Round 4 gives 0.5, which lifts 0.707 at 45° to
    // 0.841 and pushes the point towards the corner.
    double e = 2 / s.round;
    return s.c + s.u * (s.a * signed_power(cos(angle), e)) + s.v * (s.b * signed_power(sin(angle), e));
}

// Adds each face's normal to its corners (faces from index first_face on).
static void smooth_normals(Mesh *mesh, int first_vertex, size_t first_face)
{
    // Sums are indexed from first_vertex, so the faces from first_face on may use only vertices
    // from there on.
    std::vector<Vec> sums(mesh->vertices.size() - first_vertex, Vec{0, 0, 0});
    for (size_t f = first_face; f < mesh->faces.size(); f += 3) {
        const int *t = &mesh->faces[f];
        // The cross product is left unscaled: its length is twice the triangle's area, so large
        // faces weigh more. A vertex whose sum is nearly zero keeps the normal it was added with.
        Vec n = cross(mesh->vertices[t[1]].p - mesh->vertices[t[0]].p,
                      mesh->vertices[t[2]].p - mesh->vertices[t[0]].p);
        for (int k = 0; k < 3; k++)
            sums[t[k] - first_vertex] = sums[t[k] - first_vertex] + n;
    }
    for (size_t i = 0; i < sums.size(); i++)
        if (length(sums[i]) > 1e-12)
            mesh->vertices[first_vertex + i].n = unit(sums[i]);
}

static void add_cap(Mesh *mesh, const Section &s, int first, int ring, Vec outward, int field)
{
    int middle = add_vertex(mesh, s.c, outward, field, 0.5, 0.5);
    int rim = (int)mesh->vertices.size();
    for (int i = 0; i < ring; i++) {
        Vertex v = mesh->vertices[first + i];
        // The rim points are added again with the cap's flat normal; sharing the loft's own
        // vertices would bend the light round the edge.
        add_vertex(mesh, v.p, outward, field, 0.5 + 0.5 * cos(2 * PI * i / ring),
                   0.5 + 0.5 * sin(2 * PI * i / ring));
    }
    for (int i = 0; i < ring; i++)
        add_facing(mesh, middle, rim + i, rim + (i + 1) % ring, outward);
}

void add_loft(Mesh *mesh, const std::vector<Section> &sections, int ring, int field,
              bool cap_start, bool cap_end)
{
    int first = (int)mesh->vertices.size();
    size_t first_face = mesh->faces.size();
    int count = (int)sections.size();
    for (int k = 0; k < count; k++)
        for (int i = 0; i < ring; i++) {
            // The half step puts a four-point ring at 45°, 135° and so on, so its flat sides lie
            // along u and v instead of its corners.
            double angle = 2 * PI * (i + 0.5) / ring;
            Section s = sections[k];
            // a squared section cut to four points becomes its outline's box
            if (ring <= 4 && s.round >= 3) {
                s.a *= ring_reach(ring, s.round);
                s.b *= ring_reach(ring, s.round);
            }
            Vec p = section_point(s, angle);
            add_vertex(mesh, p, p - sections[k].c, field, (double)i / ring,
                       count > 1 ? (double)k / (count - 1) : 0);
        }
    for (int k = 0; k + 1 < count; k++)
        for (int i = 0; i < ring; i++) {
            // The modulo closes the ring: with ring 6 and first 0, k = 1 and i = 5 give a = 11, b
            // = 6, c = 17, d = 12.
            int a = first + k * ring + i, b = first + k * ring + (i + 1) % ring;
            int c = a + ring, d = b + ring;
            Vec mid = (sections[k].c + sections[k + 1].c) * 0.5;
            // a and d are opposite corners, so their mean is the quad's middle; the way there from
            // the middle of the two centres is outward.
            Vec quad = (mesh->vertices[a].p + mesh->vertices[d].p) * 0.5;
            add_facing(mesh, a, b, d, quad - mid);
            add_facing(mesh, a, d, c, quad - mid);
        }
    // This must come before the caps, whose faces would otherwise be summed as well and lose their
    // flat normals.
    smooth_normals(mesh, first, first_face);
    auto axis_of = [&](int k) { return cross(sections[k].u, sections[k].v); };
    if (cap_start) {
        // A cap faces away from the neighbouring section. With a single section, or two at the
        // same centre, the section's own axis is used, negated at the start.
        Vec out = count > 1 && length(sections[0].c - sections[1].c) > 1e-9
                      ? unit(sections[0].c - sections[1].c) : axis_of(0) * -1;
        add_cap(mesh, sections[0], first, ring, out, field);
    }
    if (cap_end) {
        Vec out = count > 1 && length(sections[count - 1].c - sections[count - 2].c) > 1e-9
                      ? unit(sections[count - 1].c - sections[count - 2].c) : axis_of(count - 1);
        add_cap(mesh, sections[count - 1], first + (count - 1) * ring, ring, out, field);
    }
}

void add_sweep(Mesh *mesh, const std::vector<Vec> &path, const std::vector<double> &radii,
               int ring, int field, bool caps)
{
    add_sweep(mesh, path, radii, ring, field, caps, caps);
}

void add_sweep(Mesh *mesh, const std::vector<Vec> &path, const std::vector<double> &radii,
               int ring, int field, bool cap_start, bool cap_end)
{
    std::vector<Section> sections;
    Vec u = {0, 0, 0};
    int count = (int)path.size();
    for (int k = 0; k < count; k++) {
        // The direction spans both neighbours, or one at the ends: of three points, the middle
        // uses p2 - p0. It must not be zero, so a path needs two points or more and may not double
        // straight back.
        Vec d = path[k < count - 1 ? k + 1 : k] - path[k > 0 ? k - 1 : k];
        // Unless there is one radius for all, radii needs an entry per path point; thin both rows
        // alike.
        double r = radii[radii.size() == 1 ? 0 : k];
        // carry the previous section's u along so the rings do not twist
        Section s = section_across(path[k], d, k ? u : Vec{0, 1, 0}, r, r);
        u = s.u;
        sections.push_back(s);
    }
    add_loft(mesh, sections, ring, field, cap_start, cap_end);
}

void add_tube(Mesh *mesh, Vec from, Vec to, double radius, int ring, int field)
{
    add_sweep(mesh, {from, to}, {radius}, ring, field, true);
}

void add_ellipsoid(Mesh *mesh, Vec centre, Vec r, int rings, int segments, int field)
{
    int first = (int)mesh->vertices.size();
    for (int i = 0; i <= rings; i++) {
        double polar = PI * i / rings;
        // The last column repeats the first one's positions, so the texture can run to 1 there
        // instead of jumping back to 0.
        for (int j = 0; j <= segments; j++) {
            double around = 2 * PI * j / segments;
            Vec s = {sin(polar) * cos(around), cos(polar), sin(polar) * sin(around)};
            Vec p = {s.x * r.x, s.y * r.y, s.z * r.z};
            // Dividing by the radii gives the true surface normal of a stretched sphere, so no
            // radius may be zero.
            Vec n = {s.x / r.x, s.y / r.y, s.z / r.z};
            add_vertex(mesh, centre + p, n, field, (double)j / segments, (double)i / rings);
        }
    }
    for (int i = 0; i < rings; i++)
        for (int j = 0; j < segments; j++) {
            int a = first + i * (segments + 1) + j, b = a + segments + 1;
            Vec out = mesh->vertices[a].n + mesh->vertices[b + 1].n;
            // At each pole a whole row falls on one point, so one triangle of each quad there
            // would have no area and is left out.
            if (i > 0)
                add_facing(mesh, a, a + 1, b + 1, out);
            if (i + 1 < rings)
                add_facing(mesh, a, b + 1, b, out);
        }
}

void add_flat_disc(Mesh *mesh, Vec centre, Vec normal, double radius, int ring, int field)
{
    Vec w = unit(normal);
    Vec other = fabs(w.x) < 0.9 ? Vec{1, 0, 0} : Vec{0, 1, 0};
    Vec u = unit(other - w * dot(other, w)), v = cross(w, u);
    int first = (int)mesh->vertices.size();
    for (int i = 0; i < ring; i++) {
        double a = 2 * PI * (i + 0.5) / ring;
        add_vertex(mesh, centre + u * (radius * cos(a)) + v * (radius * sin(a)), w, field,
                   0.5 + 0.5 * cos(a), 0.5 + 0.5 * sin(a));
    }
    // A fan from the first point: 6 points give 4 triangles a side, and the second call winds the
    // same corners the other way.
    for (int i = 1; i + 1 < ring; i++) {
        add_facing(mesh, first, first + i, first + i + 1, w);
        add_facing(mesh, first, first + i, first + i + 1, w * -1);
    }
}

void add_band(Mesh *mesh, const std::vector<Vec> &upper, const std::vector<Vec> &lower,
              const std::vector<Vec> &normals, int field)
{
    int first = (int)mesh->vertices.size(), count = (int)upper.size();
    for (int k = 0; k < count; k++) {
        double s = count > 1 ? (double)k / (count - 1) : 0;
        add_vertex(mesh, upper[k], normals[k], field, s, 0);
        add_vertex(mesh, lower[k], normals[k], field, s, 1);
    }
    for (int k = 0; k + 1 < count; k++) {
        // Each station adds its upper then its lower point, so a + 2 and a + 3 belong to the next
        // one. lower and normals need at least as many entries as upper.
        int a = first + 2 * k;
        Vec out = normals[k] + normals[k + 1];
        add_facing(mesh, a, a + 1, a + 3, out);
        add_facing(mesh, a, a + 3, a + 2, out);
    }
}

void add_picture(Mesh *mesh, Vec centre, Vec right, Vec up, double half_w, double half_h)
{
    // right x up points at the viewer; add_vertex brings it to unit length.
    Vec r = unit(right) * half_w, u = unit(up) * half_h, n = cross(right, up);
    // image rows run top first: the top edge is t = 0; only the band of rows
    // that holds the digits is shown, so they fill the picture and stay sharp
    // further off
    const double top = 0.5 - PICTURE_BAND / 2, bottom = 0.5 + PICTURE_BAND / 2;
    int a = add_vertex(mesh, centre - r + u, n, F_WHOLE, 0, top);
    int b = add_vertex(mesh, centre + r + u, n, F_WHOLE, 1, top);
    int c = add_vertex(mesh, centre + r - u, n, F_WHOLE, 1, bottom);
    int d = add_vertex(mesh, centre - r - u, n, F_WHOLE, 0, bottom);
    add_facing(mesh, a, d, c, n);
    add_facing(mesh, a, c, b, n);
}

void shift(Mesh *mesh, int from, Vec by)
{
    // Moves everything from that index to the end, so take the vertex count before building the
    // part. Normals do not change under a shift.
    for (size_t i = from; i < mesh->vertices.size(); i++)
        mesh->vertices[i].p = mesh->vertices[i].p + by;
}

std::string vm_file(const Mesh &mesh, const Material &material, bool skinned)
{
    std::string text = skinned ? datagen_text("VM2 %d rider_t_pose\n", (int)RIDER_BONES) : "VM1\n";
    text += datagen_text("%g 1 %g %g %g %d %d\n", material.shininess, material.r, material.g,
                         material.b, (int)mesh.vertices.size(), (int)mesh.faces.size() / 3);
    for (const Vertex &v : mesh.vertices) {
        // v is flipped on writing: 0.25, the top of a picture's band, is written as 0.75. When
        // skinned, a vertex still at bone -1 would get only zero weights.
        text += datagen_text("%.4f %.4f %.4f %.3f %.3f %.3f %.4f %.4f", v.p.x, v.p.y, v.p.z,
                             v.n.x, v.n.y, v.n.z, v.u, 1 - v.v);
        if (skinned)
            for (int bone = 0; bone < RIDER_BONES; bone++)
                text += bone == v.bone ? " 1" : " 0";
        text += "\n";
    }
    for (size_t i = 0; i < mesh.faces.size(); i += 3)
        text += datagen_text("%d %d %d\n", mesh.faces[i], mesh.faces[i + 1], mesh.faces[i + 2]);
    return text;
}

}  // namespace bikegen
