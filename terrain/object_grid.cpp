// object_grid.cpp — the statue lookup grid.
//
// Bikes test the solid statues near them every step. The grid divides the
// middle three quarters of the terrain square into 8 x 8 cells (everything
// outside falls into the border cells) and lists per cell, in insertion order,
// the statues whose bounding square reaches into it. Cells keep their storage
// across rebuilds so that editing does not allocate each time.

#include "terrain/object_grid.h"

#include <math.h>

#include "resources/shape.h"
#include "terrain/terrain.h"
#include "terrain/track_objects.h"

ObjectGrid object_grid;

int objgrid_cell(float c, float world_size)
{
    float cell = floorf((c / world_size - 0.125f) * (4.0f / 3.0f) * OBJGRID_SIDE);
    cell = fminf(fmaxf(cell, 0.0f), (float)(OBJGRID_SIDE - 1));   // NaN lands in cell 0
    return (int)cell;
}

void objgrid_insert(int statue)
{
    if (statue < 0 || statue >= track_statues.count)
        return;
    const Statue *s = (const Statue *)grow_array_at(&track_statues, statue);
    if (!s->shape)
        return;
    float r = shape_get_bound_radius(s->shape);
    float w = terrain->world_size;
    int c0 = objgrid_cell(s->x - r, w), c1 = objgrid_cell(s->x + r, w);
    int r0 = objgrid_cell(s->z - r, w), r1 = objgrid_cell(s->z + r, w);
    for (int row = r0; row <= r1; row++)
        for (int col = c0; col <= c1; col++)
            grow_array_append(&object_grid.cells[row * OBJGRID_SIDE + col], &statue);
}

void objgrid_rebuild(void)
{
    for (GrowArray &cell : object_grid.cells)
        cell.count = 0;
    for (int i = 0; i < track_statues.count; i++)
        objgrid_insert(i);
}

void objgrid_init(void)
{
    // No storage until a statue lands in the cell: most cells of most tracks
    // never hold one, and every load made all 64.
    for (GrowArray &cell : object_grid.cells)
        cell = {nullptr, 0, 0, (int)sizeof(int)};
}

void objgrid_free(void)
{
    for (GrowArray &cell : object_grid.cells)
        if (cell.data)   // most have none, and each free is a call the allocator traces
            grow_array_free(&cell);
}
