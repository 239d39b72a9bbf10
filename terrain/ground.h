// ground.h — everything that reads the ground between grid vertices or changes
// it after loading: height, normal and standing frame anywhere, the error metric
// of the ground level of detail, the base shade of a vertex and the shading
// edits built on it, the low-detail texture marks and ground deformation.

#pragma once

#include "terrain/terrain.h"

// The ground triangle under a point. Every cell is split by one diagonal,
// alternating like a chessboard: cells with an even index sum from (i, k) to
// (i + 1, k + 1). A is the triangle's right-angle vertex, B its neighbour along
// x at (ai + bx, ak) and C its neighbour along z at (ai, ak + cz); du and dw
// are the point's distances from A in cells (0..1). Indices are not clamped.
struct GroundTriangle {
    int ai, ak;
    int bx, cz;      // +1 or -1
    float du, dw;
};

enum {
    TERRAIN_UNLIMITED_BUDGET = 0x7fffffff,
};

// Fills tri for world point (x, z); any x, z is accepted (NaN lands on an edge).
void ground_triangle(const Terrain *t, float x, float z, GroundTriangle *tri);
// Height of vertex (i, k), each index clamped to the grid.
float ground_vertex_height(const Terrain *t, int i, int k);
// The plane of tri at its point.
float ground_triangle_height(const Terrain *t, const GroundTriangle *tri);
// Upward normal of tri, not normalised; its y is cell_size squared.
void ground_triangle_normal(const Terrain *t, const GroundTriangle *tri, float out[3]);

// Ground height in feet at (x, z); outside the grid the edge heights continue.
float ground_height(const Terrain *t, float x, float z);
void ground_normal(const Terrain *t, float x, float z, float out[3]);
// Row-major rotation of an object standing at (x, z) turned by heading (rad)
// about the vertical: columns are its x axis, the ground normal and its z axis.
void ground_frame(float rotation[9], float x, float z, float heading);

// Advances the error-metric rebuild by at most budget units; 1 when current.
int terrain_update_error(Terrain *t, int budget);
// Puts the rebuild cursor at its start: the finest level, node (0, 0).
void terrain_metric_start(Terrain *t);
// A whole rebuild for the current heights on up to `threads` threads: the
// values and the end state of an unlimited rebuild started from scratch, to
// the bit. A suspended rebuild is dropped, not resumed.
void terrain_rebuild_error_threads(Terrain *t, int threads);
// Index of quadtree node (j, k) of level L in the error metric.
static inline int terrain_metric_index(int level, int j, int k)
{
    return ((1 << (2 * level)) - 1) / 3 + k * (1 << level) + j;
}

// Base shade of vertex (x, z) at half brightness, from the track lighting.
void terrain_vertex_shade(const Terrain *t, int x, int z, int rgb[3]);
void terrain_mark_lowdetail_dirty(Terrain *t, int x0, int z0, int x1, int z1);
void terrain_reshade(Terrain *t, int x0, int z0, int x1, int z1);
// Moves the vertex's offset from its base shade toward target by factor.
void terrain_blend_shade(Terrain *t, int x, int z, float factor, const int target[3]);
// Raises (dh > 0) or digs (dh < 0) the ground around (x, z); dh is in feet
// times one cell area, spread over the 4 x 4 vertices around the point.
void terrain_deform(Terrain *t, float x, float z, float dh);

// The race tick read by the shading dither; the race hands its clock down.
void terrain_set_tick_source(int (*tick)(void));

// Rebuilds and uploads at most count dirty low-detail textures (0 = all).
void terrain_upload_lowdetail(Terrain *t, int count);
// Per-frame upkeep: 1000 units of metric rebuild, one low-detail upload.
void terrain_tick(Terrain *t);
// Brings the metric up to date at once and makes the renderer re-place its windows.
void terrain_refresh(Terrain *t);
