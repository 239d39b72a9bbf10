// ground_lod.h — the ground as a crack-free quadtree mesh of triangle fans.
//
// Every frame the quadtree over the vertex grid is refined from the terrain's
// error metric and the camera, then walked back to front: each drawn node is
// one fan (or a few, where some of its children are finer), whose edge
// midpoints appear only where the neighbour is as fine, so coarse and fine
// regions meet without cracks. The walk is plain code; what it emits goes to
// a backend, which is OpenGL in the game and a recorder in the tests.

#pragma once

#include "terrain/terrain.h"

enum {
    GROUNDLOD_MAX_FAN = 10,      // centre + 9 perimeter points
    GROUNDLOD_BLOCK_LEVEL = 6,   // texture level of the block textures
};

// What the walk emits. bind is called only when the texture or its level
// changes; fan gets the centre first, positions xyz and texture coordinates st.
struct GroundLodBackend {
    void *context;
    void (*bind)(void *context, TextureId texture, int level);
    void (*fan)(void *context, const float *positions, const float *texcoords, int count);
};

// Refines and walks the ground for view_pos and view_dir through backend;
// advances ground_frame_stamp. Allocates lod_subdivided on first use.
void groundlod_walk(Terrain *t, const GroundLodBackend *backend);
// Sets the bit (row-major, as block_dirty) of every block texture the walk
// for view_pos and view_dir would bind for a node whose box may reach inside
// every plane {a, b, c, d} (inside: a x + b y + c z + d >= 0); it draws and
// counts nothing and leaves the frame stamp.
void groundlod_blocks_in_view(Terrain *t, const float (*planes)[4], int plane_count, uint8_t *used);
// The game's drawing: groundlod_walk through OpenGL (vertex arrays unless
// no_vertex_arrays). Expects the view translated by minus the camera.
void groundlod_draw(Terrain *t);

// The steps, for tests and tools.
int groundlod_node_index(int level, int a, int b);
int groundlod_is_subdivided(const Terrain *t, int level, int a, int b);
// 1 when the node lies wholly behind the camera's view plane.
int groundlod_is_culled(const Terrain *t, int level, int a, int b);
// The texture level (0..5 near, 6 block) a node is drawn with.
int groundlod_texture_level(const Terrain *t, int level, int a, int b);
