// groundtex_grid.h — the data half of the composed ground textures: the near
// texture windows around the camera, the stale marks of the block and near
// textures, and the 8 x 8 decal grid that finds the decals over a rectangle.
// The composition itself is OpenGL work and belongs to the graphics side.

#pragma once

#include "terrain/terrain.h"

// Origin of the 4 x 4 near window of level t (0..5) in units of 2^t tiles.
void groundtex_window_origin(const Terrain *t, int level, int *u, int *w);
// Marks every current near slot whose cells touch [cx0, cx1] x [cz0, cz1]
// stale (with ground_frame_stamp) unless it is stale already.
void groundtex_mark_near_cells(Terrain *t, int cx0, int cz0, int cx1, int cz1);

// Makes the decal array, the grid and the query arrays (the track has "decals").
void groundtex_decals_init(Terrain *t);
void groundtex_decals_free(Terrain *t);

// Marks the block and near textures under a decal stale.
void groundtex_mark_dirty(Terrain *t, int decal);
void groundtex_decal_grid_add(Terrain *t, int decal);
// Takes the index out of the grid only; the caller removes the decal and rebuilds.
void groundtex_decal_remove(Terrain *t, int decal);
void groundtex_decal_grid_rebuild(Terrain *t);
// Sorted, duplicate-free indices of the decals whose grid cells overlap the
// rectangle (ft); valid until the next query, not to be changed by the caller.
const GrowArray *groundtex_decals_in_rect(Terrain *t, float x0, float z0, float x1, float z1);
