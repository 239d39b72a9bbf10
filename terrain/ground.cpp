// ground.cpp — the ground surface between grid vertices.
//
// Every cell is two triangles, the diagonal alternating like a chessboard, and
// the ground is the plane of the triangle under a point. This one routine,
// ground_triangle, decides the triangle for the height and normal queries here,
// the tyre contacts, the ground mesh and the editor. Outside the grid each
// vertex index is clamped on its own, so the edge heights continue outwards
// while the fractions still come from the real position.

#include "terrain/ground.h"

#include <math.h>

// Keeps the cell arithmetic in int range; far outside the grid every clamped
// vertex is the same, so the exact position no longer matters.
static const float GROUND_FAR = 1.0e7f;

static inline int clamp_index(int i, int dim)
{
    i = i < 0 ? 0 : i;
    return i > dim - 1 ? dim - 1 : i;
}

// Keeps a cell coordinate in int range; NaN lands on the low edge.
static inline float clamp_cell(float v)
{
    v = v > -GROUND_FAR ? v : -GROUND_FAR;
    return v < GROUND_FAR ? v : GROUND_FAR;
}

// floor() for values already clamped to int range; cheaper than the library call.
static inline int floor_to_int(float v)
{
    int i = (int)v;
    return i - ((float)i > v);
}

// The routine itself, inlined into the queries of this file. It has no
// branches on the position: random queries would mispredict them, and a
// mispredicted branch throws away the height loads already in flight.
static inline void pick_triangle(const Terrain *t, float x, float z, GroundTriangle *tri)
{
    float cu = clamp_cell(x * t->inv_cell_size), cw = clamp_cell(z * t->inv_cell_size);
    int i = floor_to_int(cu), k = floor_to_int(cw);
    float u = cu - (float)i, w = cw - (float)k;
    int even = ((i + k) & 1) == 0;
    // the first triangle: below the diagonal (i, k)-(i+1, k+1) in an even cell,
    // below the diagonal (i+1, k)-(i, k+1) in an odd one
    int first = (even & (w <= u)) | (!even & (u + w <= 1));
    int flip_x = even == first;    // the right angle sits on the cell's high-x side
    int flip_z = !first;           // ... and on its high-z side
    float us[2] = {u, 1 - u}, ws[2] = {w, 1 - w};
    tri->ai = i + flip_x;
    tri->ak = k + flip_z;
    tri->bx = 1 - 2 * flip_x;
    tri->cz = 1 - 2 * flip_z;
    tri->du = us[flip_x];
    tri->dw = ws[flip_z];
}

static inline float vertex_height(const Terrain *t, int i, int k)
{
    return t->heights[clamp_index(i, t->dim) + clamp_index(k, t->dim) * t->dim];
}

// The three corner heights of tri: A, B (along x) and C (along z).
static inline void corner_heights(const Terrain *t, const GroundTriangle *tri, float h[3])
{
    h[0] = vertex_height(t, tri->ai, tri->ak);
    h[1] = vertex_height(t, tri->ai + tri->bx, tri->ak);
    h[2] = vertex_height(t, tri->ai, tri->ak + tri->cz);
}

static inline float plane_height(const GroundTriangle *tri, const float h[3])
{
    return h[0] + (h[1] - h[0]) * tri->du + (h[2] - h[0]) * tri->dw;
}

static inline void plane_normal(const Terrain *t, const GroundTriangle *tri, const float h[3], float out[3])
{
    float cs = t->cell_size;
    out[0] = -(h[1] - h[0]) * (float)tri->bx * cs;
    out[1] = cs * cs;
    out[2] = -(h[2] - h[0]) * (float)tri->cz * cs;
}

void ground_triangle(const Terrain *t, float x, float z, GroundTriangle *tri)
{
    pick_triangle(t, x, z, tri);
}

float ground_vertex_height(const Terrain *t, int i, int k)
{
    return vertex_height(t, i, k);
}

float ground_triangle_height(const Terrain *t, const GroundTriangle *tri)
{
    float h[3];
    corner_heights(t, tri, h);
    return plane_height(tri, h);
}

void ground_triangle_normal(const Terrain *t, const GroundTriangle *tri, float out[3])
{
    float h[3];
    corner_heights(t, tri, h);
    plane_normal(t, tri, h, out);
}

float ground_height(const Terrain *t, float x, float z)
{
    if (!t->heights)
        return 0;
    GroundTriangle tri;
    float h[3];
    pick_triangle(t, x, z, &tri);
    corner_heights(t, &tri, h);
    return plane_height(&tri, h);
}

void ground_normal(const Terrain *t, float x, float z, float out[3])
{
    if (!t->heights) {
        out[0] = 0; out[1] = 1; out[2] = 0;
        return;
    }
    GroundTriangle tri;
    float h[3];
    pick_triangle(t, x, z, &tri);
    corner_heights(t, &tri, h);
    plane_normal(t, &tri, h, out);
}

static void normalise3(float v[3])
{
    float len = sqrtf(v[0] * v[0] + v[1] * v[1] + v[2] * v[2]);
    if (len > 0 && isfinite(len)) {
        float inv = 1.0f / len;
        v[0] *= inv; v[1] *= inv; v[2] *= inv;
    }
}

static void cross3(const float a[3], const float b[3], float out[3])
{
    out[0] = a[1] * b[2] - a[2] * b[1];
    out[1] = a[2] * b[0] - a[0] * b[2];
    out[2] = a[0] * b[1] - a[1] * b[0];
}

void ground_frame(float rotation[9], float x, float z, float heading)
{
    float h = ground_height(terrain, x, z);
    float hx = ground_height(terrain, x + 1, z);
    float hz = ground_height(terrain, x, z + 1);
    float n[3] = {-(hx - h), 1, -(hz - h)};
    normalise3(n);
    float r[3] = {cosf(heading), 0, -sinf(heading)};
    float f[3], s[3];
    cross3(r, n, f);
    normalise3(f);
    cross3(n, f, s);
    for (int row = 0; row < 3; row++) {
        rotation[row * 3 + 0] = s[row];
        rotation[row * 3 + 1] = n[row];
        rotation[row * 3 + 2] = f[row];
    }
}
