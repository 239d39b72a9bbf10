// ground_lod.cpp — quadtree refinement and fan building for the ground.
//
// A node is split when its error exceeds the squared horizontal distance from
// the camera to its centre; the coarsest levels and the nodes under the near
// textures around the camera are always split. The walk visits children
// nearest first when refining and farthest first when drawing, because the
// ground is drawn without a depth test: later fans cover earlier ones.

#include "graphics/ground_lod.h"

#include <GL/gl.h>
#include <stdlib.h>
#include <string.h>

#include "resources/switches.h"
#include "resources/util.h"
#include "terrain/groundtex_grid.h"

// Fan directions around a centre in units of h: odd ones are corners.
static const int FAN_DIR[8][2] = {
    {0, -1}, {-1, -1}, {-1, 0}, {-1, 1}, {0, 1}, {1, 1}, {1, 0}, {1, -1},
};
// Per camera quadrant: children nearest first, and the fan rotation.
static const int QUAD_ORDER[4][4] = {{0, 1, 2, 3}, {1, 3, 0, 2}, {2, 0, 3, 1}, {3, 2, 1, 0}};
// Turns the fans of PATTERNS, written for quadrant 0, to the camera's quadrant; QUAD_ORDER does
// the same for the children, so the two tables must agree. With q = 1, FAN(2, 7) starts at (2 + 6)
// & 7 = 0 and runs to 6, leaving out corner 7 at (1, -1), which is child 1, the nearest in that
// row.
static const int QUAD_ROTATION[4] = {0, 6, 2, 4};

// Operations of a partly split node: >= 0 a fan (first direction, count),
// CHILD_OP + k the k-th child of the quadrant order.
enum { OP_END = -1, CHILD_OP = 100 };
// count matters for fans alone; a child operation leaves it 0. CHILD_OP lies far above the
// directions 0 to 7, so one comparison tells the two kinds apart.
struct PatternOp {
    int op, count;
};
#define FAN(s, c) {s, c}
#define CHILD(k) {CHILD_OP + (k), 0}
#define END {OP_END, 0}
// Indexed by the mask of split children, bit k standing for the k-th nearest. Each row runs from
// far to near and covers every quadrant once: row 9 (children 0 and 3 split) walks child 3, fans
// the two middle quadrants with directions 6, 7, 0 and 2, 3, 4, then walks child 0. Rows 0 and 15
// are handled in walk_node before the lookup.
static const PatternOp PATTERNS[15][5] = {
    {END},
    {FAN(2, 7), CHILD(0), END},
    {FAN(3, 4), CHILD(1), FAN(0, 4), END},
    {FAN(2, 5), CHILD(1), CHILD(0), END},
    {FAN(4, 4), CHILD(2), FAN(7, 4), END},
    {FAN(4, 5), CHILD(2), CHILD(0), END},
    {FAN(4, 3), CHILD(1), CHILD(2), FAN(0, 3), END},
    {FAN(4, 3), CHILD(2), CHILD(1), CHILD(0), END},
    {CHILD(3), FAN(6, 7), END},
    {CHILD(3), FAN(6, 3), FAN(2, 3), CHILD(0), END},
    {CHILD(3), CHILD(1), FAN(0, 5), END},
    {CHILD(3), CHILD(1), FAN(2, 3), CHILD(0), END},
    {CHILD(3), CHILD(2), FAN(6, 5), END},
    {CHILD(3), CHILD(2), FAN(6, 3), CHILD(0), END},
    {CHILD(3), CHILD(2), CHILD(1), FAN(0, 3), END},
};

// One walk's state; the module keeps one for the game's drawing.
struct Walk {
    Terrain *t;
    const GroundLodBackend *backend;
    // The last binding handed to the backend, meaningful once bound_valid is set; walk_bind
    // compares against it to skip repeats.
    TextureId bound_texture;
    int bound_level;
    int bound_valid;
    // One buffer serves every fan and is overwritten by the next, so a backend must use or copy
    // the data before its fan call returns.
    float positions[GROUNDLOD_MAX_FAN * 3];
    float texcoords[GROUNDLOD_MAX_FAN * 2];
    uint8_t *blocks_used;   // set: the walk only marks the blocks it would bind
    const float (*planes)[4];   // ... whose nodes lie inside all of these
    int plane_count;
};

// Number of nodes in all levels coarser than this one, 1 + 4 + 16 + ...: level 3 gives (64 - 1) /
// 3 = 21. The shift is done in int, so level may not exceed 15.
static inline int level_offset(int level)
{
    return ((1 << (2 * level)) - 1) / 3;
}

// Levels lie one after another, each row by row with a running fastest: level 2, a = 3, b = 1
// gives 5 + 3 + 4 = 12. The error metric and lod_subdivided are both read with this index.
int groundlod_node_index(int level, int a, int b)
{
    return level_offset(level) + a + b * (1 << level);
}

static inline void set_bit(uint8_t *bits, int i)
{
    bits[i >> 3] |= (uint8_t)(1 << (i & 7));
}

static inline int get_bit(const uint8_t *bits, int i)
{
    return (bits[i >> 3] >> (i & 7)) & 1;
}

// Reads the bits left by the latest preparation and refinement, so lod_subdivided must already be
// allocated and level may not exceed grid_shift.
int groundlod_is_subdivided(const Terrain *t, int level, int a, int b)
{
    int side = 1 << level;
    if (a < 0 || b < 0 || a >= side || b >= side)
        return 0;
    return get_bit(t->lod_subdivided, groundlod_node_index(level, a, b));
}

static int clamp_window(int v, int hi)
{
    if (v < 0)
        return 0;
    return v > hi ? hi : v;   // even when hi is negative
}

// Levels 0 to grid_shift inclusive, one bit per node, rounded up to whole bytes.
static int subdivided_bytes(const Terrain *t)
{
    int nodes = level_offset(t->grid_shift + 1);
    return (nodes + 7) / 8;
}

// Steps 2 to 4: the camera cell, the octant and the forced nodes.
static void groundlod_prepare(Terrain *t)
{
    int n = t->grid_shift;
    // Cells are vertex spacings, two to a tile. floorf rounds down on the negative side too, where
    // a plain cast would round towards zero.
    t->camera_cell[0] = (int)floorf(t->view_pos[0] / t->cell_size);
    t->camera_cell[1] = (int)floorf(t->view_pos[2] / t->cell_size);
    t->ground_polygons = 0;
    t->view_octant = (t->view_dir[0] >= 0 ? 1 : 0) | (t->view_dir[1] >= 0 ? 2 : 0) |
                     (t->view_dir[2] >= 0 ? 4 : 0);
    if (!t->lod_subdivided)
        t->lod_subdivided = (uint8_t *)mem_alloc((size_t)subdivided_bytes(t));
    // Bits are only ever added during a frame, so the previous frame's must go first.
    memset(t->lod_subdivided, 0, (size_t)subdivided_bytes(t));
    // no node larger than a block texture is drawn as a fan
    int forced = n >= 5 ? level_offset(n - 5) + 1 : 0;
    // The order of the node index makes the coarsest levels a prefix of the bits. A set bit means
    // the walk enters the node, so with n = 10 levels 0 to 4 are all entered and the largest fan
    // is a level 4 node, 64 tiles wide.
    for (int i = 0; i < forced; i++)
        set_bit(t->lod_subdivided, i);
    // every node under a near texture is at least as fine as that texture
    int prev_lo[2] = {0, 0}, prev_hi[2] = {0, 0};
    // Finest level first, because each window is compared with the one a level finer.
    for (int level = n; level >= 1; level--) {
        int tl = n - level, side = 1 << level;
        int lo[2], hi[2];
        for (int axis = 0; axis < 2; axis++) {
            // Puts the four-node window around the camera, rounding to the nearest node edge: at
            // tl = 0 and cell 100, (99 >> 1) - 1 = 48, so tiles 48 to 51 span cells 96 to 104 with
            // the camera in the middle.
            int o = clamp_window(((t->camera_cell[axis] - (1 << tl)) >> (tl + 1)) - 1, side - 4);
            lo[axis] = o;
            hi[axis] = o + 4;
            if (level < n) {
                // In the finer level's units this window runs from 2 * o to 2 * o + 8. Where the
                // finer window shares one of those edges, this one grows by a node on that side,
                // so that nodes of this level still surround it.
                if (prev_hi[axis] == 2 * o + 8)
                    hi[axis] = o + 5;
                if (prev_lo[axis] == 2 * o)
                    lo[axis] = o - 1;
            }
            // The plain window is kept for the next level, not the widened one.
            prev_lo[axis] = o;
            prev_hi[axis] = o + 4;
            lo[axis] = lo[axis] < 0 ? 0 : lo[axis];
            hi[axis] = hi[axis] > side ? side : hi[axis];
        }
        for (int b = lo[1]; b < hi[1]; b++)
            for (int a = lo[0]; a < hi[0]; a++)
                set_bit(t->lod_subdivided, groundlod_node_index(level, a, b));
    }
}

// Adds the nodes whose error is large enough, going down from the given one. A node that fails
// ends its branch, so a finer node is reached only when all its ancestors pass; bits forced by
// groundlod_prepare stay set either way.
static void groundlod_refine(Terrain *t, const float *metric, int level, int a, int b)
{
    int h = (t->dim - 1) >> (level + 1);
    float dx = (float)((2 * a + 1) * h) * t->cell_size - t->view_pos[0];
    float dz = (float)((2 * b + 1) * h) * t->cell_size - t->view_pos[2];
    int index = groundlod_node_index(level, a, b);
    // Written as a negated test so that a NaN on either side also stops the descent.
    if (!(metric[index] > dx * dx + dz * dz))
        return;
    set_bit(t->lod_subdivided, index);
    if (level < t->grid_shift)
        for (int c = 0; c < 4; c++)
            groundlod_refine(t, metric, level + 1, 2 * a + (c & 1), 2 * b + (c >> 1));
}

// Tests the one box corner farthest along view_dir, chosen by view_octant: if even that is behind
// the camera, the whole box is. The octant comes from groundlod_prepare, which must have run for
// the current view_dir. Heights are the terrain's overall limits, so a node may be kept needlessly
// but not dropped wrongly.
int groundlod_is_culled(const Terrain *t, int level, int a, int b)
{
    int h = (t->dim - 1) >> (level + 1);
    float x = (float)(((t->view_octant & 1) ? 2 * a + 2 : 2 * a) * h) * t->cell_size;
    float z = (float)(((t->view_octant & 4) ? 2 * b + 2 : 2 * b) * h) * t->cell_size;
    float y = (t->view_octant & 2) ? t->height_max : t->height_min;
    float d = (x - t->view_pos[0]) * t->view_dir[0] + (y - t->view_pos[1]) * t->view_dir[1] +
              (z - t->view_pos[2]) * t->view_dir[2];
    return d < 0;
}

int groundlod_texture_level(const Terrain *t, int level, int a, int b)
{
    int n = t->grid_shift;
    int x0 = a << (n - level), z0 = b << (n - level);
    // A node spans 2^(n - level) tiles, so finer textures could not cover it. A reduction of
    // TERRAIN_NEAR_LEVELS or more skips the loop and yields the block texture everywhere, which
    // compose_blocks_in_view relies on.
    int first = n - level > ground_texture_reduction ? n - level : ground_texture_reduction;
    for (int tl = first < 0 ? 0 : first; tl < TERRAIN_NEAR_LEVELS; tl++) {
        int u, w;
        groundtex_window_origin(t, tl, &u, &w);
        // Testing the node's first tile is enough: nodes and textures are aligned to powers of two
        // and the node is no larger than the texture.
        if (x0 < (u << tl) || x0 >= ((u + 4) << tl) || z0 < (w << tl) || z0 >= ((w + 4) << tl))
            continue;
        if (t->near_ready[tl][(z0 >> tl) - w][(x0 >> tl) - u])
            return tl;
    }
    return GROUNDLOD_BLOCK_LEVEL;
}

// A node's box, a foot larger all round, is not wholly outside any plane.
static int node_in_view(const Walk *walk, int level, int a, int b)
{
    const Terrain *t = walk->t;
    int h = (t->dim - 1) >> (level + 1);
    float lo[3] = {(float)(2 * a * h) * t->cell_size - 1, t->height_min - 1, (float)(2 * b * h) * t->cell_size - 1};
    float hi[3] = {(float)((2 * a + 2) * h) * t->cell_size + 1, t->height_max + 1,
                   (float)((2 * b + 2) * h) * t->cell_size + 1};
    // With no planes every node passes. A box outside the volume but not wholly behind a single
    // plane passes too, which costs an extra block and never loses one.
    for (int p = 0; p < walk->plane_count; p++) {
        const float *q = walk->planes[p];
        // the corner farthest along the plane's normal
        float d = q[3];
        for (int axis = 0; axis < 3; axis++)
            d += q[axis] * (q[axis] >= 0 ? hi[axis] : lo[axis]);
        if (d < 0)
            return 0;
    }
    return 1;
}

static void walk_bind(Walk *walk, int level, int a, int b, int tl)
{
    Terrain *t = walk->t;
    int n = t->grid_shift;
    int x0 = a << (n - level), z0 = b << (n - level);
    // Marking has to return before the backend is touched, since groundlod_blocks_in_view leaves
    // it null.
    if (walk->blocks_used) {
        // x0 and z0 are tiles and a block is 64 of them wide: with n = 10 there are 16 blocks a
        // row, and tile (130, 70) belongs to block 1 * 16 + 2 = 18.
        if (tl == GROUNDLOD_BLOCK_LEVEL && node_in_view(walk, level, a, b))
            set_bit(walk->blocks_used, (z0 >> 6) * (1 << (n - 6)) + (x0 >> 6));
        return;
    }
    TextureId texture;
    if (tl < GROUNDLOD_BLOCK_LEVEL) {
        int u, w;
        groundtex_window_origin(t, tl, &u, &w);
        texture = t->near_textures[tl][(z0 >> tl) - w][(x0 >> tl) - u];
    } else {
        texture = t->block_textures ? t->block_textures[(z0 >> 6) * (1 << (n - 6)) + (x0 >> 6)] : 0;
    }
    // bound_valid makes the first call go through even for texture 0 at level 0, which the zeroed
    // Walk would otherwise seem to hold already.
    if (walk->bound_valid && texture == walk->bound_texture && tl == walk->bound_level)
        return;
    walk->bound_valid = 1;
    walk->bound_texture = texture;
    walk->bound_level = tl;
    walk->backend->bind(walk->backend->context, texture, tl);
}

static void walk_vertex(Walk *walk, int slot, int x, int z, int x_base, int z_base, float inv_m)
{
    const Terrain *t = walk->t;
    float *p = &walk->positions[slot * 3];
    p[0] = (float)x * t->cell_size;
    p[1] = t->heights[x + z * t->dim];
    p[2] = (float)z * t->cell_size;
    walk->texcoords[slot * 2] = (float)(x - x_base) * inv_m;
    walk->texcoords[slot * 2 + 1] = (float)(z - z_base) * inv_m;
}

// Emits the centre and then count directions from first, wrapping after 7. A full fan is first 1,
// count 9: it returns to corner 1 to close the ring and fills GROUNDLOD_MAX_FAN vertices.
static void walk_fan(Walk *walk, int level, int a, int b, int tl, int first, int count)
{
    if (walk->blocks_used)
        return;
    Terrain *t = walk->t;
    int h = (t->dim - 1) >> (level + 1);
    int cx = (2 * a + 1) * h, cz = (2 * b + 1) * h;
    int m = 2 << tl;   // cells per texture of that level
    // The texture's origin is taken from the fan's centre, which lies strictly inside it, so a
    // vertex on the far edge gets 1 and not 0. At tl = 6, m is 128: centre 320 gives base 256, and
    // a vertex at 384 gets (384 - 256) / 128 = 1.
    int x_base = cx / m * m, z_base = cz / m * m;
    float inv_m = 1.0f / (float)m;
    int side = 1 << level;
    walk_vertex(walk, 0, cx, cz, x_base, z_base, inv_m);
    int emitted = 1;
    for (int k = 0; k < count; k++) {
        int j = (first + k) & 7;
        int dx = FAN_DIR[j][0], dz = FAN_DIR[j][1];
        // Only edge midpoints can be left out; corners are always emitted. With four coarser
        // neighbours a full fan shrinks to the centre and corners 1, 3, 5, 7, 1. The outside test
        // comes before the bit lookup, whose index would be wrong beyond the map, and a midpoint
        // on the map's border stays.
        if (dx == 0 || dz == 0) {
            int na = a + dx, nb = b + dz;
            int outside = na < 0 || nb < 0 || na >= side || nb >= side;
            if (!outside && !get_bit(t->lod_subdivided, groundlod_node_index(level, na, nb)))
                continue;   // the neighbour is as coarse: keep the edge straight
        }
        walk_vertex(walk, emitted++, cx + dx * h, cz + dz * h, x_base, z_base, inv_m);
        t->ground_polygons++;
    }
    walk->backend->fan(walk->backend->context, walk->positions, walk->texcoords, emitted);
}

// Draws one entered node and everything below it, far to near. Quadrants whose child is split are
// left to the recursion and the rest are fanned here, so each patch of ground is drawn at one
// level.
static void walk_node(Walk *walk, int level, int a, int b)
{
    Terrain *t = walk->t;
    if (groundlod_is_culled(t, level, a, b))
        return;
    int n = t->grid_shift;
    int tl;
    if (level == n) {
        tl = groundlod_texture_level(t, level, a, b);
        walk_bind(walk, level, a, b, tl);
        walk_fan(walk, level, a, b, tl, 1, 9);
        return;
    }
    int h = (t->dim - 1) >> (level + 1);
    // The camera's side of the centre on each axis picks the quadrant, also when the camera is
    // outside the node.
    int q = (t->camera_cell[0] >= (2 * a + 1) * h ? 1 : 0) |
            (t->camera_cell[1] >= (2 * b + 1) * h ? 2 : 0);
    const int *order = QUAD_ORDER[q];
    int child_a[4], child_b[4], p = 0;
    for (int k = 0; k < 4; k++) {
        child_a[k] = 2 * a + (order[k] & 1);
        child_b[k] = 2 * b + (order[k] >> 1);
        if (get_bit(t->lod_subdivided, groundlod_node_index(level + 1, child_a[k], child_b[k])))
            p |= 1 << k;
    }
    // All four quadrants belong to children, so this node draws nothing and needs no texture.
    if (p == 15) {
        for (int k = 3; k >= 0; k--)
            walk_node(walk, level + 1, child_a[k], child_b[k]);
        return;
    }
    tl = groundlod_texture_level(t, level, a, b);
    if (p == 0) {
        walk_bind(walk, level, a, b, tl);
        walk_fan(walk, level, a, b, tl, 1, 9);
        return;
    }
    int r = QUAD_ROTATION[q];
    for (const PatternOp *op = PATTERNS[p]; op->op != OP_END; op++) {
        if (op->op >= CHILD_OP) {
            int k = op->op - CHILD_OP;
            walk_node(walk, level + 1, child_a[k], child_b[k]);
        } else {
            // Bound again before each fan, because a child walked in between may have bound
            // another texture; walk_bind drops the call when nothing changed.
            walk_bind(walk, level, a, b, tl);
            walk_fan(walk, level, a, b, tl, (op->op + r) & 7, op->count);
        }
    }
}

// Wraps to 1 at the largest int, which avoids signed overflow and never produces 0 from a positive
// stamp.
static void groundlod_advance_stamp(Terrain *t)
{
    t->ground_frame_stamp = t->ground_frame_stamp == 0x7fffffff ? 1 : t->ground_frame_stamp + 1;
}

void groundlod_walk(Terrain *t, const GroundLodBackend *backend)
{
    // Without heights or an error metric nothing is drawn and the stamp stays as it was.
    if (!t->heights || !t->error_metric[0])
        return;
    groundlod_prepare(t);
    groundlod_refine(t, t->error_metric[0], 0, 0, 0);
    Walk walk;
    memset(&walk, 0, sizeof walk);
    walk.t = t;
    walk.backend = backend;
    walk_node(&walk, 0, 0, 0);
    groundlod_advance_stamp(t);
}

// Runs the same preparation and walk as drawing, so its choice of nodes matches. Bits are only
// added to used, so the caller clears it first. The polygon count is put back, but camera_cell,
// view_octant and lod_subdivided are overwritten; the update in ground_tex.cpp therefore reads the
// old window origins before calling this.
void groundlod_blocks_in_view(Terrain *t, const float (*planes)[4], int plane_count, uint8_t *used)
{
    if (!t->heights || !t->error_metric[0])
        return;
    int polygons = t->ground_polygons;
    groundlod_prepare(t);
    groundlod_refine(t, t->error_metric[0], 0, 0, 0);
    Walk walk;
    memset(&walk, 0, sizeof walk);
    walk.t = t;
    walk.blocks_used = used;
    walk.planes = planes;
    walk.plane_count = plane_count;
    walk_node(&walk, 0, 0, 0);
    t->ground_polygons = polygons;
}

// ---- the OpenGL backend

static void gl_bind(void *context, TextureId texture, int level)
{
    (void)context;
    (void)level;
    // Blending is switched off so that a nearer fan fully replaces what it covers.
    glDisable(GL_BLEND);
    glEnable(GL_TEXTURE_2D);
    glBindTexture(GL_TEXTURE_2D, texture);
    glTexEnvi(GL_TEXTURE_ENV, GL_TEXTURE_ENV_MODE, GL_DECAL);
}

static void gl_fan_arrays(void *context, const float *positions, const float *texcoords, int count)
{
    (void)context;
    // The arrays are tightly packed client memory, read during glDrawArrays, so the walk may reuse
    // them afterwards.
    glVertexPointer(3, GL_FLOAT, 0, positions);
    glTexCoordPointer(2, GL_FLOAT, 0, texcoords);
    glDrawArrays(GL_TRIANGLE_FAN, 0, count);
}

static void gl_fan_immediate(void *context, const float *positions, const float *texcoords,
                             int count)
{
    (void)context;
    glBegin(GL_TRIANGLE_FAN);
    for (int i = 0; i < count; i++) {
        glTexCoord2fv(&texcoords[i * 2]);
        glVertex3fv(&positions[i * 3]);
    }
    glEnd();
}

// Sets up client arrays around the walk and leaves all three off afterwards. The depth test is not
// touched here, so its state is the caller's.
void groundlod_draw(Terrain *t)
{
    GroundLodBackend backend = {nullptr, gl_bind, no_vertex_arrays ? gl_fan_immediate : gl_fan_arrays};
    glColor4f(1, 1, 1, 1);
    if (!no_vertex_arrays) {
        // An enabled colour array would override the white set by glColor4f, and the walk supplies
        // no colours.
        glDisableClientState(GL_COLOR_ARRAY);
        glEnableClientState(GL_VERTEX_ARRAY);
        glEnableClientState(GL_TEXTURE_COORD_ARRAY);
    }
    groundlod_walk(t, &backend);
    if (!no_vertex_arrays) {
        glDisableClientState(GL_VERTEX_ARRAY);
        glDisableClientState(GL_TEXTURE_COORD_ARRAY);
        glDisableClientState(GL_COLOR_ARRAY);
    }
}
