// groundtex_grid.cpp — near windows, stale marks and the decal grid.
//
// Near textures sit in six windows of 4 x 4 slots that follow the camera, each
// coarser window holding the finer one; a slot that goes stale keeps the stamp
// of the ground frame at which it did, so the renderer redoes the stalest first.
// The decal grid keeps, per cell of an 8 x 8 division of the terrain square,
// the ascending indices of the decals whose bounding box reaches into it.

#include "terrain/groundtex_grid.h"

#include <math.h>
#include <string.h>

#include "resources/switches.h"

static inline int clamp_int(int v, int lo, int hi)
{
    return v < lo ? lo : (v > hi ? hi : v);
}

static int window_axis(int cell, int level, int grid_shift)
{
    int v = ((cell - (1 << level)) >> (level + 1)) - 1;
    int hi = (1 << (grid_shift - level)) - 4;
    if (v < 0)
        return 0;
    return v > hi ? hi : v;   // even when hi is negative
}

void groundtex_window_origin(const Terrain *t, int level, int *u, int *w)
{
    *u = window_axis(t->camera_cell[0], level, t->grid_shift);
    *w = window_axis(t->camera_cell[1], level, t->grid_shift);
}

void groundtex_mark_near_cells(Terrain *t, int cx0, int cz0, int cx1, int cz1)
{
    int first = ground_texture_reduction < 0 ? 0 : ground_texture_reduction;
    for (int level = first; level < TERRAIN_NEAR_LEVELS; level++) {
        int u, w, size = 2 << level;   // cells per slot
        groundtex_window_origin(t, level, &u, &w);
        for (int k = 0; k < 4; k++)
            for (int m = 0; m < 4; m++) {
                int x0 = (u + m) * size, z0 = (w + k) * size;
                int touches = x0 <= cx1 && x0 + size >= cx0 && z0 <= cz1 && z0 + size >= cz0;
                if (touches && t->near_dirty[level][k][m] == 0)
                    t->near_dirty[level][k][m] = t->ground_frame_stamp;
            }
    }
}

void groundtex_decals_init(Terrain *t)
{
    grow_array_init(&t->decals, sizeof(Decal));
    // No storage until a decal lands in the cell (or a query needs it): most
    // cells of most tracks never hold one, and every load made all 64.
    for (GrowArray &cell : t->decal_grid)
        cell = {nullptr, 0, 0, (int)sizeof(int)};
    for (GrowArray &query : t->decal_query)
        query = {nullptr, 0, 0, (int)sizeof(int)};
    t->has_decals = 1;
}

void groundtex_decals_free(Terrain *t)
{
    grow_array_free(&t->decals);
    for (GrowArray &cell : t->decal_grid)
        grow_array_free(&cell);
    grow_array_free(&t->decal_query[0]);
    grow_array_free(&t->decal_query[1]);
    t->has_decals = 0;
}

static const Decal *decal_at(const Terrain *t, int i)
{
    return (const Decal *)grow_array_at(&t->decals, i);
}

static void decal_half_extents(const Decal *d, float *hx, float *hz)
{
    float half_l = d->size_a * d->size_b * 0.5f, half_w = d->size_a * 0.5f;
    *hx = fabsf(half_l * d->cos_angle) + fabsf(half_w * d->sin_angle);
    *hz = fabsf(half_l * d->sin_angle) + fabsf(half_w * d->cos_angle);
}

// Truncates a cell coordinate, keeping far values in int range.
static int cell_of(float feet, float inv_cell)
{
    float c = fminf(fmaxf(feet * inv_cell, -1.0e9f), 1.0e9f);
    return (int)c;
}

void groundtex_mark_dirty(Terrain *t, int decal)
{
    if (decal < 0 || decal >= t->decals.count)
        return;
    const Decal *d = decal_at(t, decal);
    float hx, hz;
    decal_half_extents(d, &hx, &hz);
    int cx0 = cell_of(d->x - hx, t->inv_cell_size), cz0 = cell_of(d->z - hz, t->inv_cell_size);
    int cx1 = cell_of(d->x + hx, t->inv_cell_size), cz1 = cell_of(d->z + hz, t->inv_cell_size);
    int last = t->block_count - 1;
    if (t->block_dirty && last >= 0)
        for (int r = clamp_int(cz0 >> 7, 0, last); r <= clamp_int(cz1 >> 7, 0, last); r++)
            for (int c = clamp_int(cx0 >> 7, 0, last); c <= clamp_int(cx1 >> 7, 0, last); c++) {
                int index = r * t->block_count + c;
                t->block_dirty[index >> 3] |= (uint8_t)(1 << (index & 7));
            }
    groundtex_mark_near_cells(t, cx0, cz0, cx1, cz1);
}

static int grid_cell(float c, float world_size)
{
    float cell = floorf(c / world_size * TERRAIN_DECAL_GRID);
    return (int)fminf(fmaxf(cell, 0.0f), (float)(TERRAIN_DECAL_GRID - 1));
}

static void decal_cells(const Terrain *t, int decal, int *c0, int *r0, int *c1, int *r1)
{
    const Decal *d = decal_at(t, decal);
    float hx, hz;
    decal_half_extents(d, &hx, &hz);
    *c0 = grid_cell(d->x - hx, t->world_size);
    *c1 = grid_cell(d->x + hx, t->world_size);
    *r0 = grid_cell(d->z - hz, t->world_size);
    *r1 = grid_cell(d->z + hz, t->world_size);
}

static void cell_insert_sorted(GrowArray *cell, int value)
{
    if (!grow_array_append(cell, &value))
        return;
    int *v = (int *)cell->data;
    int i = cell->count - 1;
    for (; i > 0 && v[i - 1] > value; i--)
        v[i] = v[i - 1];
    v[i] = value;
}

static void cell_remove(GrowArray *cell, int value)
{
    int *v = (int *)cell->data;
    for (int i = 0; i < cell->count; i++)
        if (v[i] == value) {
            memmove(&v[i], &v[i + 1], sizeof(int) * (size_t)(cell->count - i - 1));
            cell->count--;
            return;
        }
}

// Marks the decal's area dirty and applies edit to every grid cell it covers.
static void decal_grid_edit(Terrain *t, int decal, void (*edit)(GrowArray *cell, int value))
{
    if (!t->has_decals || decal < 0 || decal >= t->decals.count)
        return;
    groundtex_mark_dirty(t, decal);
    int c0, r0, c1, r1;
    decal_cells(t, decal, &c0, &r0, &c1, &r1);
    for (int r = r0; r <= r1; r++)
        for (int c = c0; c <= c1; c++)
            edit(&t->decal_grid[r * TERRAIN_DECAL_GRID + c], decal);
}

void groundtex_decal_grid_add(Terrain *t, int decal)
{
    decal_grid_edit(t, decal, cell_insert_sorted);
}

void groundtex_decal_remove(Terrain *t, int decal)
{
    decal_grid_edit(t, decal, cell_remove);
}

void groundtex_decal_grid_rebuild(Terrain *t)
{
    if (!t->has_decals)
        return;
    for (GrowArray &cell : t->decal_grid)
        cell.count = 0;
    for (int i = 0; i < t->decals.count; i++)
        groundtex_decal_grid_add(t, i);
}

// out = the union of two sorted lists, each value once.
static void merge_sorted(const GrowArray *a, const GrowArray *b, GrowArray *out)
{
    out->count = 0;
    const int *x = (const int *)a->data, *y = (const int *)b->data;
    int i = 0, j = 0, last = 0, any = 0;
    while (i < a->count || j < b->count) {
        int v;
        if (j >= b->count || (i < a->count && x[i] <= y[j]))
            v = x[i++];
        else
            v = y[j++];
        if (any && v == last)
            continue;
        if (grow_array_append(out, &v)) {
            last = v;
            any = 1;
        }
    }
}

const GrowArray *groundtex_decals_in_rect(Terrain *t, float x0, float z0, float x1, float z1)
{
    int c0 = grid_cell(x0, t->world_size), c1 = grid_cell(x1, t->world_size);
    int r0 = grid_cell(z0, t->world_size), r1 = grid_cell(z1, t->world_size);
    if (c0 == c1 && r0 == r1)
        return &t->decal_grid[r0 * TERRAIN_DECAL_GRID + c0];
    int current = 0;
    t->decal_query[0].count = 0;
    for (int r = r0; r <= r1; r++)
        for (int c = c0; c <= c1; c++) {
            merge_sorted(&t->decal_query[current], &t->decal_grid[r * TERRAIN_DECAL_GRID + c],
                         &t->decal_query[1 - current]);
            current = 1 - current;
        }
    return &t->decal_query[current];
}
