// object_grid.h — the 8 x 8 grid of statue indices that bike contacts search.

#pragma once

#include "resources/util.h"

enum { OBJGRID_SIDE = 8 };

// Cells row by row along z; each a GrowArray of int statue indices.
struct ObjectGrid {
    GrowArray cells[OBJGRID_SIDE * OBJGRID_SIDE];
};

extern ObjectGrid object_grid;

// Column (for x) or row (for z) of coordinate c on a terrain of world_size ft.
int objgrid_cell(float c, float world_size);
// Adds one statue to the cells its bounding square touches (none without a shape).
void objgrid_insert(int statue);
// Empties every cell (keeping its storage) and inserts every statue in order.
void objgrid_rebuild(void);
// Makes the 64 cells empty (storage comes with the first statue of a cell);
// objgrid_free releases them.
void objgrid_init(void);
void objgrid_free(void);
