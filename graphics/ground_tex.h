// ground_tex.h — the composed ground textures: keeping them up to date as the
// camera moves and decals change, and composing one from the tile textures,
// the decals and the vertex shading.
//
// Six levels of 4 x 4 near textures follow the camera (level t covers 2^t
// tiles per texture); block textures cover 64 x 64 tiles each. The schedule
// (window rotation, which texture to compose this frame) is plain code over
// the terrain record; the composition is OpenGL, through a framebuffer object
// or, without one, in the back buffer.

#pragma once

#include "terrain/terrain.h"

// Composes texture from n x n tiles starting at tile (x0, z0).
typedef void (*GroundTexComposeFunc)(void *context, Terrain *t, TextureId texture, int x0,
                                     int z0, int n);

// 1 when the driver needs big decals cut into pieces; -1 until decided.
extern int x1270_workaround;

// True modulo: the result lies in 0..3 for any value, negative ones too.
static inline int groundtex_mod4(int v)
{
    return v & 3;
}

// The window rotation of one level for a move of (dx, dz) slots: textures
// are permuted so the pictures that stay keep their places; slots that enter
// the window are not ready and clean.
void groundtex_rotate_level(Terrain *t, int level, int dx, int dz);
// Once per frame, before anything else is drawn: blocks marked stale, the
// windows for the new camera cell, then at most one near texture.
void groundtex_update_with(Terrain *t, GroundTexComposeFunc compose, void *context);
void groundtex_update(Terrain *t);

enum {
    GROUNDTEX_MAX_BLOCKS = 1 << (2 * (TERRAIN_MAX_GRID_SHIFT - 6)),
    GROUNDTEX_BACKGROUND_BLOCKS = 2,   // stale blocks out of view composed a frame
    GROUNDTEX_VIEW_PLANES = 5,
};
// The planes a frame's picture lies inside: {a, b, c, d}, inside where
// a x + b y + c z + d >= 0.
struct GroundTexView {
    float planes[GROUNDTEX_VIEW_PLANES][4];
    int plane_count;
};
// The four side planes of a perspective view (camera rotation as camera_rot,
// half extents of the plane one foot ahead) and its far plane.
void groundtex_view_frustum(GroundTexView *view, const float position[3], const float rotation[9],
                            const float half_extent[2], float far_distance);
// The world frame's update, for view_pos and view_dir: as groundtex_update,
// but of the stale blocks it composes only those that the ground walk for that
// view, with no near texture ready, binds inside the view's planes, and
// GROUNDTEX_BACKGROUND_BLOCKS others, the first in row order; the rest stay
// stale for later frames.
void groundtex_update_view_with(Terrain *t, const GroundTexView *view, GroundTexComposeFunc compose,
                                void *context);
// With OpenGL; the blocks through groundtex_render_many, which paints the
// back buffer well beyond its corner: the frame must clear it after.
void groundtex_update_view(Terrain *t, const GroundTexView *view);

// Composes one texture with OpenGL.
void groundtex_render(Terrain *t, TextureId texture, int x0, int z0, int n);

// One texture to compose: n x n tiles from tile (x0, z0).
struct GroundTexJob {
    TextureId texture;
    int x0, z0, n;
};
// Composes each job as groundtex_render does, with the same pictures; in the
// back buffer, those the window holds side by side are drawn in one go and
// copied out after, so the driver finishes one scene for many textures.
void groundtex_render_many(Terrain *t, const GroundTexJob *jobs, int count);

// Side in pixels of the back-buffer pieces for a texture of side size in a
// window of width x height: the largest power of two that fits both.
int groundtex_backbuffer_side(int size, int width, int height);
// Pieces per side a decal of width size_a is drawn in on the X1270: 1, or the
// smallest power of two of at least 2 that keeps each piece within 256 ft.
int groundtex_decal_pieces(float size_a);
