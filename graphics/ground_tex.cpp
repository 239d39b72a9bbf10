// ground_tex.cpp — schedule and composition of the ground textures.
//
// A frame composes every stale block and at most one near texture, the
// coarsest level first, so moving the camera spreads its cost over frames.
// The world frame leaves a stale block until the ground it draws uses it or
// the background turn reaches it: a 2049 x 2049 track has 256 blocks, and
// composing them all held its first frame back by more than a second. A
// block's picture depends only on the tiles, decals and shading, and every
// change of those marks it stale, so a later composition shows the same.
// When the camera's windows move, the textures are rotated rather than
// remade: the pictures that stay in the window keep their slots' places.
//
// Composition draws on the plane z = -1 of a fixed frustum, x along the world
// x and y along the world z. Without a framebuffer object it draws into the
// back buffer and copies from there; a window smaller than the texture is
// covered in square pieces, so no pixel outside the drawable area is copied.

#include "graphics/ground_tex.h"

#include <GL/gl.h>
#include <math.h>
#include <string.h>

#include <vector>

#include "graphics/glext.h"
#include "graphics/ground_lod.h"
#include "graphics/view.h"
#include "resources/switches.h"
#include "resources/util.h"
#include "terrain/groundtex_grid.h"

int x1270_workaround = -1;

// ---- the schedule

static void old_origins(const Terrain *t, int u[TERRAIN_NEAR_LEVELS], int w[TERRAIN_NEAR_LEVELS])
{
    for (int level = 0; level < TERRAIN_NEAR_LEVELS; level++) {
        if (t->camera_cell[0] < -999999) {
            u[level] = w[level] = TERRAIN_NO_CAMERA;
            continue;
        }
        groundtex_window_origin(t, level, &u[level], &w[level]);
    }
}

void groundtex_rotate_level(Terrain *t, int level, int dx, int dz)
{
    if (dx == 0 && dz == 0)
        return;
    TextureId tex[4][4];
    int ready[4][4], dirty[4][4];
    memcpy(tex, t->near_textures[level], sizeof tex);
    memcpy(ready, t->near_ready[level], sizeof ready);
    memcpy(dirty, t->near_dirty[level], sizeof dirty);
    for (int k = 0; k < 4; k++)
        for (int m = 0; m < 4; m++) {
            t->near_textures[level][k][m] = tex[groundtex_mod4(k + dz)][groundtex_mod4(m + dx)];
            // the old slot this place was in, if it was in the window at all
            long ok = (long)k + dz, om = (long)m + dx;
            int stays = ok >= 0 && ok < 4 && om >= 0 && om < 4;
            t->near_ready[level][k][m] = stays ? ready[ok][om] : 0;
            t->near_dirty[level][k][m] = stays ? dirty[ok][om] : 0;
        }
}

// How the schedule has its textures composed: one at a time through a
// function (the tests' recorders, the editor), or the blocks of a world frame
// all at once.
struct Composer {
    GroundTexComposeFunc one;
    void *context;
    int gl_many;   // the blocks through groundtex_render_many
};

static void compose_jobs(Terrain *t, const Composer *c, const std::vector<GroundTexJob> &jobs)
{
    if (jobs.empty())
        return;
    if (c->gl_many) {
        groundtex_render_many(t, jobs.data(), (int)jobs.size());
        return;
    }
    for (const GroundTexJob &j : jobs)
        c->one(c->context, t, j.texture, j.x0, j.z0, j.n);
}

static void compose_blocks(Terrain *t, const Composer *composer)
{
    if (!t->block_dirty || !t->block_textures)
        return;
    int count = t->block_count;
    std::vector<GroundTexJob> jobs;
    for (int r = 0; r < count; r++)
        for (int c = 0; c < count; c++) {
            int index = r * count + c;
            if (!(t->block_dirty[index >> 3] & (1 << (index & 7))))
                continue;
            t->block_dirty[index >> 3] &= (uint8_t)~(1 << (index & 7));
            jobs.push_back({t->block_textures[index], 64 * c, 64 * r, 64});
        }
    compose_jobs(t, composer, jobs);
}

// Stale blocks the ground drawn from view_pos uses, then a few more in row order.
static void compose_blocks_in_view(Terrain *t, const GroundTexView *view, const Composer *composer)
{
    int count = t->block_count, blocks = count * count;
    if (!t->block_dirty || !t->block_textures || blocks <= 0)
        return;
    int stale = 0;
    for (int i = 0; i < (blocks + 7) / 8 && !stale; i++)
        stale = t->block_dirty[i];
    if (!stale)
        return;
    uint8_t used[(GROUNDTEX_MAX_BLOCKS + 7) / 8];
    memset(used, 0, sizeof used);
    if (blocks <= GROUNDTEX_MAX_BLOCKS) {
        // as though no near texture were ready: the blocks any of them covers too
        int saved = ground_texture_reduction;
        ground_texture_reduction = TERRAIN_NEAR_LEVELS;
        groundlod_blocks_in_view(t, view->planes, view->plane_count, used);
        ground_texture_reduction = saved;
    }
    int background = GROUNDTEX_BACKGROUND_BLOCKS;
    std::vector<GroundTexJob> jobs;
    for (int index = 0; index < blocks; index++) {
        uint8_t bit = (uint8_t)(1 << (index & 7));
        if (!(t->block_dirty[index >> 3] & bit))
            continue;
        int in_view = blocks > GROUNDTEX_MAX_BLOCKS || (used[index >> 3] & bit);
        if (!in_view && background-- <= 0)
            continue;
        t->block_dirty[index >> 3] &= (uint8_t)~bit;
        jobs.push_back({t->block_textures[index], 64 * (index % count), 64 * (index / count), 64});
    }
    compose_jobs(t, composer, jobs);
}

static void compose_near(Terrain *t, int level, int k, int m, GroundTexComposeFunc compose,
                         void *context)
{
    int u, w;
    groundtex_window_origin(t, level, &u, &w);
    int n = 1 << level;
    compose(context, t, t->near_textures[level][k][m], (u + m) * n, (w + k) * n, n);
}

// Step 7: the first slot not ready, coarsest level first; 1 when one was done.
static int compose_first_unready(Terrain *t, int first, GroundTexComposeFunc compose, void *context)
{
    for (int level = TERRAIN_NEAR_LEVELS - 1; level >= first; level--)
        for (int k = 0; k < 4; k++)
            for (int m = 0; m < 4; m++) {
                if (t->near_ready[level][k][m])
                    continue;
                t->near_ready[level][k][m] = 1;
                t->near_dirty[level][k][m] = 0;
                compose_near(t, level, k, m, compose, context);
                return 1;
            }
    return 0;
}

// Step 8: the stalest slot, the first found on a tie.
static void compose_stalest(Terrain *t, int first, GroundTexComposeFunc compose, void *context)
{
    int best_level = -1, best_k = 0, best_m = 0, best = 0;
    for (int level = first; level < TERRAIN_NEAR_LEVELS; level++)
        for (int k = 0; k < 4; k++)
            for (int m = 0; m < 4; m++) {
                int d = t->near_dirty[level][k][m];
                if (d != 0 && (best_level < 0 || d < best)) {
                    best = d;
                    best_level = level, best_k = k, best_m = m;
                }
            }
    if (best_level < 0)
        return;
    t->near_dirty[best_level][best_k][best_m] = 0;
    compose_near(t, best_level, best_k, best_m, compose, context);
}

static void update(Terrain *t, const Composer *composer, const GroundTexView *view)
{
    GroundTexComposeFunc compose = composer->one;
    void *context = composer->context;
    if (x1270_workaround < 0) {
        x1270_workaround = gl_renderer && strstr(gl_renderer, "ATI Radeon X1270") ? 1 : 0;
        if (x1270_workaround)
            vekl_log("Working around ATI Radeon X1270 bug\n");
    }
    int old_u[TERRAIN_NEAR_LEVELS], old_w[TERRAIN_NEAR_LEVELS];
    old_origins(t, old_u, old_w);
    if (view)
        compose_blocks_in_view(t, view, composer);
    else
        compose_blocks(t, composer);
    t->ground_decals = 0;
    t->camera_cell[0] = (int)floorf(fminf(fmaxf(t->view_pos[0] / t->cell_size, -1e9f), 1e9f));
    t->camera_cell[1] = (int)floorf(fminf(fmaxf(t->view_pos[2] / t->cell_size, -1e9f), 1e9f));
    for (int level = TERRAIN_NEAR_LEVELS - 1; level >= 0; level--) {
        int u, w;
        groundtex_window_origin(t, level, &u, &w);
        groundtex_rotate_level(t, level, u - old_u[level], w - old_w[level]);
    }
    int first = ground_texture_reduction < 0 ? 0 : ground_texture_reduction;
    if (!compose_first_unready(t, first, compose, context))
        compose_stalest(t, first, compose, context);
}

void groundtex_update_with(Terrain *t, GroundTexComposeFunc compose, void *context)
{
    Composer composer = {compose, context, 0};
    update(t, &composer, nullptr);
}

void groundtex_update_view_with(Terrain *t, const GroundTexView *view, GroundTexComposeFunc compose,
                                void *context)
{
    Composer composer = {compose, context, 0};
    update(t, &composer, view);
}

void groundtex_view_frustum(GroundTexView *view, const float position[3], const float rotation[9],
                            const float half_extent[2], float far_distance)
{
    // columns of the rotation: right, up, backward
    float right[3] = {rotation[0], rotation[3], rotation[6]};
    float up[3] = {rotation[1], rotation[4], rotation[7]};
    float forward[3] = {-rotation[2], -rotation[5], -rotation[8]};
    // a little wider than the picture: a node at its edge still counts
    float hx = half_extent[0] * 1.01f, hy = half_extent[1] * 1.01f;
    const float sides[4][2] = {{hx, -1}, {hx, 1}, {hy, -1}, {hy, 1}};
    for (int p = 0; p < 4; p++) {
        const float *across = p < 2 ? right : up;
        float *q = view->planes[p];
        for (int axis = 0; axis < 3; axis++)
            q[axis] = sides[p][0] * forward[axis] + sides[p][1] * across[axis];
        q[3] = 0;
    }
    for (int axis = 0; axis < 3; axis++)
        view->planes[4][axis] = -forward[axis];
    view->planes[4][3] = far_distance;
    for (int p = 0; p < GROUNDTEX_VIEW_PLANES; p++) {
        float *q = view->planes[p];
        q[3] -= q[0] * position[0] + q[1] * position[1] + q[2] * position[2];
    }
    view->plane_count = GROUNDTEX_VIEW_PLANES;
}

static void compose_with_gl(void *context, Terrain *t, TextureId texture, int x0, int z0, int n)
{
    (void)context;
    groundtex_render(t, texture, x0, z0, n);
}

// The editor view draws its ground over only part of the window, so its
// blocks are composed one at a time in the corner as they always were; the
// world frame clears the whole window after its update.
void groundtex_update(Terrain *t)
{
    groundtex_update_with(t, compose_with_gl, nullptr);
}

void groundtex_update_view(Terrain *t, const GroundTexView *view)
{
    Composer composer = {compose_with_gl, nullptr, 1};
    update(t, &composer, view);
}

// ---- composition

int groundtex_backbuffer_side(int size, int width, int height)
{
    int fit = width < height ? width : height;
    int side = size;
    while (side > 1 && side > fit)
        side >>= 1;
    return side;
}

int groundtex_decal_pieces(float size_a)
{
    if (!(size_a > 256))
        return 1;
    int h = 2;
    while (size_a / (float)h > 256 && h < (1 << 20))
        h <<= 1;
    return h;
}

static void tile_quad(int i, int j, float a)
{
    float x = (float)i * a - 1, y = (float)j * a - 1;
    glTexCoord2f(0.0625f, 0.0625f);
    glVertex3f(x, y, -1);
    glTexCoord2f(0.9375f, 0.0625f);
    glVertex3f(x + a, y, -1);
    glTexCoord2f(0.9375f, 0.9375f);
    glVertex3f(x + a, y + a, -1);
    glTexCoord2f(0.0625f, 0.9375f);
    glVertex3f(x, y + a, -1);
}

// The tiles in one primitive per tile texture: tiles do not overlap and are
// drawn without blending, so each pixel takes the one tile that covers it
// whatever the order, and a texture bound once saves the driver a draw per
// change along the rows.
static void compose_tiles(Terrain *t, int x0, int z0, int n, float a)
{
    int tiles = 1 << t->grid_shift;
    glDisable(GL_BLEND);
    glEnable(GL_TEXTURE_2D);
    glTexEnvi(GL_TEXTURE_ENV, GL_TEXTURE_ENV_MODE, GL_DECAL);
    glColor4f(1, 1, 1, 1);
    // the tiles inside the map, by tile index, in row order within each index
    int count[256] = {0};
    int i0 = x0 < 0 ? -x0 : 0, j0 = z0 < 0 ? -z0 : 0;
    int i1 = tiles - x0 < n ? tiles - x0 : n, j1 = tiles - z0 < n ? tiles - z0 : n;
    for (int j = j0; j < j1; j++)
        for (int i = i0; i < i1; i++)
            count[t->tilemap[((z0 + j) << t->grid_shift) + x0 + i]]++;
    int start[257];
    start[0] = 0;
    for (int k = 0; k < 256; k++)
        start[k + 1] = start[k] + count[k];
    if (start[256] > 0) {
        std::vector<int> order((size_t)start[256]);
        int next[256];
        memcpy(next, start, sizeof next);
        for (int j = j0; j < j1; j++)
            for (int i = i0; i < i1; i++)
                order[(size_t)next[t->tilemap[((z0 + j) << t->grid_shift) + x0 + i]]++] = j * n + i;
        // tile indices that share a texture are drawn in one primitive too
        uint8_t done[256] = {0};
        for (int k = 0; k < 256; k++) {
            if (!count[k] || done[k])
                continue;
            TextureId tex = t->tile_textures[k];
            glBindTexture(GL_TEXTURE_2D, tex);
            glBegin(GL_QUADS);
            for (int m = k; m < 256; m++) {
                if (!count[m] || done[m] || t->tile_textures[m] != tex)
                    continue;
                done[m] = 1;
                for (int q = start[m]; q < start[m + 1]; q++)
                    tile_quad(order[(size_t)q] % n, order[(size_t)q] / n, a);
            }
            glEnd();
        }
    }
    t->ground_decals += n * n;
}

static void decal_vertex(float s, float tc, const float c[2], const float e[2], const float g[2],
                         float fe, float fg)
{
    glTexCoord2f(s, tc);
    glVertex3f(c[0] + fe * e[0] + fg * g[0], c[1] + fe * e[1] + fg * g[1], -1);
}

// One decal as pieces x pieces quads (1 x 1 normally).
static void compose_decal(const Decal *d, float x0, float z0, float k, int pieces)
{
    float c[2] = {2 * (d->x - x0) * k - 1, 2 * (d->z - z0) * k - 1};
    float len = d->size_a * d->size_b;
    float e[2] = {k * len * d->cos_angle, -k * len * d->sin_angle};
    float g[2] = {k * d->size_a * d->sin_angle, k * d->size_a * d->cos_angle};
    float step = 1.0f / (float)pieces;
    for (int pj = 0; pj < pieces; pj++)
        for (int pi = 0; pi < pieces; pi++) {
            float s0 = pi * step, s1 = s0 + step, t0 = pj * step, t1 = t0 + step;
            // from -1..1 along e and g
            decal_vertex(s0, t0, c, e, g, 2 * s0 - 1, 2 * t0 - 1);
            decal_vertex(s1, t0, c, e, g, 2 * s1 - 1, 2 * t0 - 1);
            decal_vertex(s1, t1, c, e, g, 2 * s1 - 1, 2 * t1 - 1);
            decal_vertex(s0, t1, c, e, g, 2 * s0 - 1, 2 * t1 - 1);
        }
}

static void compose_decals(Terrain *t, int x0, int z0, int n)
{
    if (!t->has_decals)
        return;
    float fx0 = 2.0f * (float)x0 * t->cell_size, fx1 = 2.0f * (float)(x0 + n) * t->cell_size;
    float fz0 = 2.0f * (float)z0 * t->cell_size, fz1 = 2.0f * (float)(z0 + n) * t->cell_size;
    const GrowArray *list = groundtex_decals_in_rect(t, fx0, fz0, fx1, fz1);
    if (!list || list->count == 0)
        return;
    t->ground_decals += list->count;
    glEnable(GL_BLEND);
    glBlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
    glEnable(GL_TEXTURE_2D);
    glTexEnvi(GL_TEXTURE_ENV, GL_TEXTURE_ENV_MODE, GL_MODULATE);
    glColor4f(1, 1, 1, 1);
    float k = 1.0f / (fx1 - fx0);
    TextureId bound = 0;
    int any_bound = 0;
    glBegin(GL_QUADS);
    for (int i = 0; i < list->count; i++) {
        int index = ((const int *)list->data)[i];
        const Decal *d = (const Decal *)grow_array_at(&t->decals, index);
        if (!d)
            continue;
        if (!any_bound || d->texture != bound) {
            glEnd();
            glBindTexture(GL_TEXTURE_2D, d->texture);
            bound = d->texture;
            any_bound = 1;
            glBegin(GL_QUADS);
        }
        compose_decal(d, fx0, fz0, k, x1270_workaround == 1 ? groundtex_decal_pieces(d->size_a) : 1);
    }
    glEnd();
}

// Texture coordinate of vertex v within the low-detail texture that holds
// vertex `base`, whose index along this axis is `index`.
static float shading_coord(const Terrain *t, int v, int base, int index)
{
    int span = TERRAIN_LOWDETAIL_SPAN;
    float q = index == t->lowdetail_count - 1 ? t->lowdetail_texel_scale : 1.0f / 512.0f;
    return ((float)(v - span * (base / span)) + 32.5f) * q;
}

static void compose_shading(Terrain *t, int x0, int z0, int n, float a)
{
    if (!t->lowdetail_textures || t->lowdetail_count < 1)
        return;
    glEnable(GL_BLEND);
    glBlendFunc(GL_DST_COLOR, GL_SRC_COLOR);
    glEnable(GL_TEXTURE_2D);
    glTexEnvi(GL_TEXTURE_ENV, GL_TEXTURE_ENV_MODE, GL_DECAL);
    glColor4f(1, 1, 1, 1);
    int cx_end = 2 * (x0 + n), cz_end = 2 * (z0 + n);
    int span = TERRAIN_LOWDETAIL_SPAN, l = t->lowdetail_count;
    for (int u = 2 * z0; u < cz_end;) {
        int v = (u / 64 + 1) * 64;
        v = v < cz_end ? v : cz_end;
        for (int e = 2 * x0; e < cx_end;) {
            int f = (e / 64 + 1) * 64;
            f = f < cx_end ? f : cx_end;
            int col = e / span, row = u / span;
            if (col < l && row < l && e >= 0 && u >= 0) {
                glBindTexture(GL_TEXTURE_2D, t->lowdetail_textures[row * l + col]);
                float s0 = shading_coord(t, e, e, col), s1 = shading_coord(t, f, e, col);
                float t0 = shading_coord(t, u, u, row), t1 = shading_coord(t, v, u, row);
                float qx0 = ((float)e * 0.5f - (float)x0) * a - 1, qx1 = ((float)f * 0.5f - (float)x0) * a - 1;
                float qy0 = ((float)u * 0.5f - (float)z0) * a - 1, qy1 = ((float)v * 0.5f - (float)z0) * a - 1;
                glBegin(GL_QUADS);
                glTexCoord2f(s0, t0);
                glVertex3f(qx0, qy0, -1);
                glTexCoord2f(s1, t0);
                glVertex3f(qx1, qy0, -1);
                glTexCoord2f(s1, t1);
                glVertex3f(qx1, qy1, -1);
                glTexCoord2f(s0, t1);
                glVertex3f(qx0, qy1, -1);
                glEnd();
            }
            e = f;
        }
        u = v;
    }
}

// Projection onto piece (pi, pj) of a composition cut into pieces x pieces.
static void compose_projection(int pi, int pj, int pieces)
{
    glMatrixMode(GL_PROJECTION);
    glLoadIdentity();
    float step = 1.0f / (float)pieces;
    float left = -0.5f + pi * step, bottom = -0.5f + pj * step;
    glFrustum(left, left + step, bottom, bottom + step, 0.5, 2);
    glMatrixMode(GL_MODELVIEW);
    glLoadIdentity();
}

static void compose_scene(Terrain *t, int x0, int z0, int n)
{
    float a = 2.0f / (float)n;
    compose_tiles(t, x0, z0, n, a);
    compose_decals(t, x0, z0, n);
    compose_shading(t, x0, z0, n, a);
}

static int compose_begin_framebuffer(Terrain *t, TextureId texture, GLuint previous)
{
    glext.BindFramebufferEXT(GL_FRAMEBUFFER_EXT, t->framebuffer);
    glext.FramebufferTexture2DEXT(GL_FRAMEBUFFER_EXT, GL_COLOR_ATTACHMENT0_EXT, GL_TEXTURE_2D,
                                  texture, 0);
    GLenum status = glext.CheckFramebufferStatusEXT(GL_FRAMEBUFFER_EXT);
    if (status == GL_FRAMEBUFFER_COMPLETE_EXT)
        return 1;
    char text[64];
    snprintf(text, sizeof text, "Framebuffer error %x", (unsigned)status);
    msg_print(text);
    vekl_log("%s\n", text);
    glext.BindFramebufferEXT(GL_FRAMEBUFFER_EXT, previous);
    return 0;
}

static int compose_uses_framebuffer(const Terrain *t)
{
    return t->framebuffer && gl_fbo_available && glext.BindFramebufferEXT;
}

static void compose_state_begin(void)
{
    glDepthMask(GL_FALSE);
    glDisable(GL_DEPTH_TEST);
    glDisable(GL_CULL_FACE);
    glDisable(GL_LIGHTING);
    glDisable(GL_ALPHA_TEST);
    glDisable(GL_FOG);
}

static void compose_state_end(void)
{
    glDisable(GL_BLEND);
    glEnable(GL_CULL_FACE);
    glDepthMask(GL_TRUE);
}

void groundtex_render(Terrain *t, TextureId texture, int x0, int z0, int n)
{
    int size = t->render_texture_size;
    if (n < 1 || size < 1)
        return;
    int use_fbo = compose_uses_framebuffer(t);
    compose_state_begin();
    if (use_fbo) {
        // whoever draws the frame may draw into a framebuffer of its own
        GLint previous = 0;
        glGetIntegerv(GL_FRAMEBUFFER_BINDING_EXT, &previous);
        glViewport(0, 0, size, size);
        if (compose_begin_framebuffer(t, texture, (GLuint)previous)) {
            compose_projection(0, 0, 1);
            compose_scene(t, x0, z0, n);
            glext.BindFramebufferEXT(GL_FRAMEBUFFER_EXT, (GLuint)previous);
            glBindTexture(GL_TEXTURE_2D, texture);
            if (glext.GenerateMipmapEXT)
                glext.GenerateMipmapEXT(GL_TEXTURE_2D);
        }
    } else {
        // the drawable area may be smaller than the texture: cover it in pieces
        int side = groundtex_backbuffer_side(size, view_window_width, view_window_height);
        int pieces = size / side;
        int before = t->ground_decals, counted = -1;
        glViewport(0, 0, side, side);
        for (int pj = 0; pj < pieces; pj++)
            for (int pi = 0; pi < pieces; pi++) {
                compose_projection(pi, pj, pieces);
                compose_scene(t, x0, z0, n);
                if (counted < 0)
                    counted = t->ground_decals - before;
                glBindTexture(GL_TEXTURE_2D, texture);
                glCopyTexSubImage2D(GL_TEXTURE_2D, 0, pi * side, pj * side, 0, 0, side, side);
            }
        t->ground_decals = before + counted;   // the pieces draw the same texture once
    }
    compose_state_end();
}

static int job_inside_map(const Terrain *t, const GroundTexJob *job)
{
    int tiles = 1 << t->grid_shift;
    return job->x0 >= 0 && job->z0 >= 0 && job->x0 + job->n <= tiles && job->z0 + job->n <= tiles;
}

// Whether a job takes the corner of its back-buffer scene: one with decals
// over it, whose free-standing corners could land on other bits elsewhere.
static int job_needs_corner(Terrain *t, const GroundTexJob *job)
{
    if (!t->has_decals)
        return 0;
    float fx0 = 2.0f * (float)job->x0 * t->cell_size, fx1 = 2.0f * (float)(job->x0 + job->n) * t->cell_size;
    float fz0 = 2.0f * (float)job->z0 * t->cell_size, fz1 = 2.0f * (float)(job->z0 + job->n) * t->cell_size;
    const GrowArray *list = groundtex_decals_in_rect(t, fx0, fz0, fx1, fz1);
    return list && list->count > 0;
}

// Window coordinates are offset before they are cut to the rasterizer's
// subpixel grid, so a picture drawn away from the corner takes the same bits
// only where every vertex and texture coordinate is a short binary fraction:
// the tiles and the shading. A job with decals takes the corner of its scene.
// One reaching past the map leaves pixels undrawn, which show what the back
// buffer held: it is composed alone, as before.
void groundtex_render_many(Terrain *t, const GroundTexJob *jobs, int count)
{
    int size = t->render_texture_size;
    int columns = size > 0 ? view_window_width / size : 0, rows = size > 0 ? view_window_height / size : 0;
    if (count < 2 || compose_uses_framebuffer(t) || columns * rows < 2) {
        for (int i = 0; i < count; i++)
            groundtex_render(t, jobs[i].texture, jobs[i].x0, jobs[i].z0, jobs[i].n);
        return;
    }
    std::vector<const GroundTexJob *> corner, anywhere;
    for (int i = 0; i < count; i++) {
        if (jobs[i].n < 1)
            continue;
        if (!job_inside_map(t, &jobs[i]))
            groundtex_render(t, jobs[i].texture, jobs[i].x0, jobs[i].z0, jobs[i].n);
        else
            (job_needs_corner(t, &jobs[i]) ? corner : anywhere).push_back(&jobs[i]);
    }
    std::vector<const GroundTexJob *> scene;
    size_t next_corner = 0, next_anywhere = 0;
    GLboolean scissor = glIsEnabled(GL_SCISSOR_TEST);
    GLint box[4] = {0, 0, 0, 0};
    glGetIntegerv(GL_SCISSOR_BOX, box);
    while (next_corner < corner.size() || next_anywhere < anywhere.size()) {
        scene.clear();
        if (next_corner < corner.size())
            scene.push_back(corner[next_corner++]);
        while ((int)scene.size() < columns * rows && next_anywhere < anywhere.size())
            scene.push_back(anywhere[next_anywhere++]);
        compose_state_begin();
        glEnable(GL_SCISSOR_TEST);   // no picture spills into its neighbour's
        for (size_t k = 0; k < scene.size(); k++) {
            int x = (int)k % columns * size, y = (int)k / columns * size;
            glViewport(x, y, size, size);
            glScissor(x, y, size, size);
            compose_projection(0, 0, 1);
            compose_scene(t, scene[k]->x0, scene[k]->z0, scene[k]->n);
        }
        for (size_t k = 0; k < scene.size(); k++) {
            int x = (int)k % columns * size, y = (int)k / columns * size;
            glBindTexture(GL_TEXTURE_2D, scene[k]->texture);
            glCopyTexSubImage2D(GL_TEXTURE_2D, 0, 0, 0, x, y, size, size);
        }
        compose_state_end();
    }
    glScissor(box[0], box[1], box[2], box[3]);
    if (!scissor)
        glDisable(GL_SCISSOR_TEST);
}
