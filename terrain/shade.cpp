// shade.cpp — the base shade of a vertex, shading edits and ground deformation.
//
// A vertex's base shade is the track's sun and ambient light on the averaged
// normal of its eight surrounding triangles, at half brightness like the stored
// shading. Ruts and edits are kept as offsets from that base, so deforming the
// ground re-lights it while the painted offsets travel with it; the rounding of
// small offset steps is dithered over place and time. Deformation leaves the
// height serial, the low-detail textures and the render textures alone.

#include "terrain/ground.h"

#include <math.h>
#include <string.h>

#include "terrain/track.h"

// Signed offsets from the base shade, not a colour: green and blue are pulled down twice as far as
// red, so worn ground drifts towards red.
static const int RUT_COLOR[3] = {-32, -64, -64};

// Neighbour offsets around a vertex, in the order the normal sums them.
static const int RING[8][2] = {
    {-1, -1}, {0, -1}, {1, -1}, {1, 0}, {1, 1}, {0, 1}, {-1, 1}, {-1, 0},
};

static int no_tick(void) { return 0; }
// Never null, so dither_threshold can call it unchecked; passing null to the setter puts no_tick
// back.
static int (*tick_source)(void) = no_tick;

void terrain_set_tick_source(int (*tick)(void))
{
    tick_source = tick ? tick : no_tick;
}

static inline int clamp_int(int v, int lo, int hi)
{
    return v < lo ? lo : (v > hi ? hi : v);
}

// A zero or non-finite length leaves the vector as it was, which avoids dividing by zero.
static void normalise3(float v[3])
{
    float len = sqrtf(v[0] * v[0] + v[1] * v[1] + v[2] * v[2]);
    if (len > 0 && isfinite(len)) {
        float inv = 1.0f / len;
        v[0] *= inv; v[1] *= inv; v[2] *= inv;
    }
}

// Averaged unit normal at vertex (x, z), which lies inside the grid.
static void vertex_normal(const Terrain *t, int x, int z, float n[3])
{
    float cs = t->cell_size;
    float ch = t->heights[x + z * t->dim];
    float d[8][3];
    // Only the centre vertex is known to be in the grid, so neighbours go through
    // ground_vertex_height instead of indexing the array.
    for (int k = 0; k < 8; k++) {
        d[k][0] = RING[k][0] * cs;
        d[k][1] = ground_vertex_height(t, x + RING[k][0], z + RING[k][1]) - ch;
        d[k][2] = RING[k][1] * cs;
    }
    n[0] = n[1] = n[2] = 0;
    for (int k = 0; k < 8; k++) {
        // The & 7 closes the ring by pairing the last neighbour with the first. The cross product
        // is next times current; swapped, normals on flat ground would point down.
        const float *a = d[(k + 1) & 7], *b = d[k];
        float c[3] = {
            a[1] * b[2] - a[2] * b[1],
            a[2] * b[0] - a[0] * b[2],
            a[0] * b[1] - a[1] * b[0],
        };
        // Unit length first, so that a steep, larger triangle counts no more than a flat one.
        normalise3(c);
        n[0] += c[0]; n[1] += c[1]; n[2] += c[2];
    }
    normalise3(n);
}

void terrain_vertex_shade(const Terrain *t, int x, int z, int rgb[3])
{
    if (!t->heights) {
        rgb[0] = rgb[1] = rgb[2] = 0;
        return;
    }
    x = clamp_int(x, 0, t->dim - 1);
    z = clamp_int(z, 0, t->dim - 1);
    float n[3];
    vertex_normal(t, x, z, n);
    const Lighting *l = &track_lighting;
    float light = n[0] * l->sun_vector[0] + n[1] * l->sun_vector[1] + n[2] * l->sun_vector[2];
    light = fminf(fmaxf(light, 0.0f), 1.0f);
    // Shadow 255 removes the sun entirely and 51 leaves 0.8 of it; ambient light is added later
    // and is never shadowed.
    if (t->shadows)
        light *= 1.0f - t->shadows[x + z * t->dim] / 255.0f;
    for (int c = 0; c < 3; c++) {
        float v = (l->sun_color[c] * light + l->ambient[c]) * 0.5f * 255.0f;
        rgb[c] = (int)fminf(fmaxf(v, 0.0f), 255.0f);
    }
}

// Threshold from 0 to 1 out of a scrambled sum of tick, x and z. The sum is unsigned so that
// overflow wraps harmlessly.
static float dither_threshold(int x, int z)
{
    uint32_t v = (uint32_t)tick_source() + (uint32_t)z + (uint32_t)x;
    v = v * 29773421u + 12345u;
    return (float)((v >> 16) & 0xfff) / 4095.0f;
}

// Moves the vertex's offset from its base shade the fraction factor of the way to target. With
// factor 1 the step is a whole number, so no dithering occurs and the offset lands on target
// unless the byte range cuts it.
void terrain_blend_shade(Terrain *t, int x, int z, float factor, const int target[3])
{
    if (!t->shading)
        return;
    x = clamp_int(x, 0, t->dim - 1);
    z = clamp_int(z, 0, t->dim - 1);
    int base[3];
    terrain_vertex_shade(t, x, z, base);
    float threshold = dither_threshold(x, z);
    uint8_t *shade = &t->shading[(x + z * t->dim) * 3];
    for (int c = 0; c < 3; c++) {
        int offset = shade[c] - base[c];
        float a = fminf(fmaxf((target[c] - offset) * factor, -1024.0f), 1024.0f);
        float fa = floorf(a);
        // An offset of 10 with target -32 and factor 1/16 gives -2.625: floor -3, fraction 0.375,
        // so the step is -2 when the threshold is below 0.375 and -3 otherwise.
        int step = (int)fa + (a - fa > threshold ? 1 : 0);
        shade[c] = (uint8_t)clamp_int(shade[c] + step, 0, 255);
    }
}

void terrain_mark_lowdetail_dirty(Terrain *t, int x0, int z0, int x1, int z1)
{
    int last = t->lowdetail_count - 1;
    if (last < 0 || !t->lowdetail_dirty)
        return;
    int c0 = clamp_int(x0 / TERRAIN_LOWDETAIL_SPAN, 0, last);
    int c1 = clamp_int(x1 / TERRAIN_LOWDETAIL_SPAN, 0, last);
    int r0 = clamp_int(z0 / TERRAIN_LOWDETAIL_SPAN, 0, last);
    int r1 = clamp_int(z1 / TERRAIN_LOWDETAIL_SPAN, 0, last);
    for (int r = r0; r <= r1; r++)
        for (int c = c0; c <= c1; c++) {
            int index = r * t->lowdetail_count + c;
            // One bit per texture, row by row: index 10 is bit 2 of byte 1.
            t->lowdetail_dirty[index >> 3] |= (uint8_t)(1 << (index & 7));
        }
}

// Overwrites the inclusive rectangle with the pure base shade, so ruts and painted offsets there
// are lost.
void terrain_reshade(Terrain *t, int x0, int z0, int x1, int z1)
{
    if (!t->shading)
        return;
    int last = t->dim - 1;
    x0 = clamp_int(x0, 0, last); x1 = clamp_int(x1, 0, last);
    z0 = clamp_int(z0, 0, last); z1 = clamp_int(z1, 0, last);
    for (int z = z0; z <= z1; z++)
        for (int x = x0; x <= x1; x++) {
            int rgb[3];
            terrain_vertex_shade(t, x, z, rgb);
            uint8_t *shade = &t->shading[(x + z * t->dim) * 3];
            shade[0] = (uint8_t)rgb[0];
            shade[1] = (uint8_t)rgb[1];
            shade[2] = (uint8_t)rgb[2];
        }
    terrain_mark_lowdetail_dirty(t, x0, z0, x1, z1);
}

// Shading offsets (shading minus base shade) of the 3 x 3 around (x, z).
static void record_offsets(const Terrain *t, int x, int z, int offsets[9][3])
{
    int last = t->dim - 1;
    for (int row = 0; row < 3; row++)
        for (int col = 0; col < 3; col++) {
            // Clamped just as terrain_blend_shade clamps, so each recorded offset goes back to the
            // vertex it came from, even at the border.
            int vx = clamp_int(x + col - 1, 0, last), vz = clamp_int(z + row - 1, 0, last);
            int base[3];
            terrain_vertex_shade(t, vx, vz, base);
            const uint8_t *shade = &t->shading[(vx + vz * t->dim) * 3];
            for (int c = 0; c < 3; c++)
                offsets[row * 3 + col][c] = shade[c] - base[c];
        }
}

static void deform_vertex(Terrain *t, int i, int k, float dh)
{
    int inside = i >= 0 && k >= 0 && i < t->dim && k < t->dim;
    if (!inside || t->locked)
        return;
    float *h = &t->heights[i + k * t->dim];
    *h += dh;
    // The range here only widens; terrain_save recomputes the exact one before it scales the
    // samples.
    t->modified = 1;
    if (*h < t->height_min)
        t->height_min = *h;
    if (*h > t->height_max)
        t->height_max = *h;
}

// Smooth falloff over distance in cells: 1 at 0, 0.5 at 1, and 0 from 2 on.
static float deform_weight(float d)
{
    if (d > 2)
        return 0;
    float v = d * 0.5f;
    return 1 - 3 * v * v + 2 * v * v * v;
}

void terrain_deform(Terrain *t, float x, float z, float dh)
{
    if (dh == 0 || !t->heights || !t->shading || !isfinite(x) || !isfinite(z) || !isfinite(dh))
        return;
    // The limit keeps the conversion to int below in range for far-off positions.
    float cu = fminf(fmaxf(x * t->inv_cell_size, -1.0e7f), 1.0e7f);
    float cw = fminf(fmaxf(z * t->inv_cell_size, -1.0e7f), 1.0e7f);
    // Four vertices a side cover the radius of 2: position 5.3 takes columns 4 to 7.
    int i0 = (int)floorf(cu) - 1, k0 = (int)floorf(cw) - 1;
    float weights[4][4], total = 0;
    for (int k = 0; k < 4; k++)
        for (int i = 0; i < 4; i++) {
            float du = (float)(i0 + i) - cu, dw = (float)(k0 + k) - cw;
            weights[k][i] = deform_weight(sqrtf(du * du + dw * dw));
            total += weights[k][i];
        }
    if (!(total > 0))
        return;
    for (int k = 0; k < 4; k++)
        for (int i = 0; i < 4; i++) {
            int vi = i0 + i, vk = k0 + k;
            // Shares sum to 1, so dh is split among the vertices; a share that falls outside the
            // grid is dropped.
            float s = weights[k][i] / total;
            int offsets[9][3];
            // Must come before the height changes, because moving this vertex alters the normals,
            // and so the base shades, of all nine.
            record_offsets(t, vi, vk, offsets);
            deform_vertex(t, vi, vk, dh * s);
            for (int row = 0; row < 3; row++)
                for (int col = 0; col < 3; col++)
                    terrain_blend_shade(t, vi + col - 1, vk + row - 1, 1.0f, offsets[row * 3 + col]);
            // Comes after the offsets are restored, or they would overwrite the tint. It depends
            // on the share, not on dh: a share of 0.25 gives factor 1/64, so from offset 0 green
            // and blue drop by 1 and red by 0 or 1.
            terrain_blend_shade(t, vi, vk, s / 16.0f, RUT_COLOR);
        }
}
