// billboards.cpp — sorting, batching and drawing the billboards.
//
// A key is the distance along the camera's backward axis in 1/1024 ft, offset
// by 2^24 so that it stays positive; a four-pass byte radix sort orders them
// in linear time without allocating. Binding a texture is the costly state
// change, so a short look-ahead pulls later billboards of the bound texture
// forward wherever they do not overlap what they would jump over.

#include "graphics/billboards.h"

#include <GL/gl.h>
#include <math.h>
#include <string.h>

#include "graphics/render_world.h"

// Turns the billboard list into an index order and draws it back to front as textured quads that
// turn only about the vertical axis. Sorting writes the depth keys and fills the order, batching
// then rearranges that order in place, and emitting walks it up to the closing -1. The keys grow
// toward the camera, so an ascending sort puts the farthest first. Batching must follow sorting,
// since it assumes that later entries are nearer.
static uint32_t billboard_key(double along)
{
    // A point 10 ft ahead of the origin has along = -10 and gets 16777216 - 10240 = 16766976.
    // Unsigned order matches depth only while along stays above -16384 ft.
    double k = floor(along * 1024.0 + 16777216.0);
    return (uint32_t)(int64_t)k;
}

// One stable counting pass on a single key byte. Counts are stored one place up, so after the
// running sum counts[b] is where bucket b starts. Stability keeps the order set by the lower
// bytes.
static void radix_pass(const int *in, int *out, int k, const Billboard *list, int shift)
{
    int counts[257];
    memset(counts, 0, sizeof counts);
    for (int i = 0; i < k; i++)
        counts[(((uint32_t)list[in[i]].sort_key >> shift) & 0xff) + 1]++;
    for (int b = 0; b < 256; b++)
        counts[b + 1] += counts[b];
    for (int i = 0; i < k; i++)
        out[counts[((uint32_t)list[in[i]].sort_key >> shift) & 0xff]++] = in[i];
}

int billboards_sort(Billboard *list, int count, const float back[3], const float camera[3],
                    int *work)
{
    uint32_t camera_key = billboard_key((double)back[0] * camera[0] + (double)back[1] * camera[1] +
                                        (double)back[2] * camera[2]);
    int k = 0;
    for (int i = 0; i < count; i++) {
        Billboard *bb = &list[i];
        if (bb->texture == 0 || bb->a == 0)
            continue;
        // Entries of the pool at the list's start are keyed one full width nearer the camera, so
        // they draw later than their position alone would give, and drop out once within that
        // distance of the camera plane.
        double e = i < BILLBOARD_POOL_SIZE ? (double)bb->aspect * bb->height : 0;
        uint32_t key = billboard_key((double)back[0] * bb->x + (double)back[1] * bb->y +
                                     (double)back[2] * bb->z + e);
        bb->sort_key = (int)key;
        if (key < camera_key)
            work[k++] = i;
    }
    // The passes alternate between two halves of k ints each, so work must not be shared with the
    // list.
    int *a = work, *b = work + k;
    for (int shift = 0; shift < 32; shift += 8) {
        radix_pass(a, b, k, list, shift);
        int *swap = a;
        a = b;
        b = swap;
    }
    // four passes: the result is back in the first half
    work[k] = -1;
    return k;
}

// Ends of the billboard's ground line in the XZ plane, relative to the camera.
static void billboard_ends(const Billboard *bb, const float right[3], const float camera[3],
                           float left_end[2], float right_end[2])
{
    float h = bb->aspect * bb->height * 0.5f;
    float x = bb->x - camera[0], z = bb->z - camera[2];
    left_end[0] = x - h * right[0];
    left_end[1] = z - h * right[2];
    right_end[0] = x + h * right[0];
    right_end[1] = z + h * right[2];
}

static float cross2(const float u[2], const float v[2])
{
    return u[0] * v[1] - u[1] * v[0];
}

// True when the two horizontal angles seen from the camera overlap; edges that just touch do not
// count. Height is ignored, so one billboard above another still conflicts. With the camera
// looking along -Z, spans x -1..1 at z -10 and x 0..2 at z -5 give crosses of -25 and -5: a
// conflict.
static int billboards_conflict(const Billboard *a, const Billboard *b, const float right[3],
                               const float camera[3])
{
    float al[2], ar[2], bl[2], br[2];
    billboard_ends(a, right, camera, al, ar);
    billboard_ends(b, right, camera, bl, br);
    return cross2(br, al) < 0 && cross2(ar, bl) < 0;
}

void billboards_batch(const Billboard *list, int *order, int k, const float right[3],
                      const float camera[3], int lookahead)
{
    if (lookahead <= 1)
        return;
    for (int p = 0; p < k; p++) {
        TextureId tex = list[order[p]].texture;
        int found = 0;
        // Only the nearest match is tried; if it is blocked, p keeps its present neighbour.
        for (int m = 1; m < lookahead && p + m < k; m++)
            if (list[order[p + m]].texture == tex) {
                found = m;
                break;
            }
        if (found <= 1)
            continue;   // none, or already next
        const Billboard *cand = &list[order[p + found]];
        int blocked = 0;
        // The candidate is nearer than those it would jump. Drawn before one it overlaps, it would
        // be blended over by something behind it.
        for (int q = p + 1; q < p + found && !blocked; q++)
            blocked = billboards_conflict(cand, &list[order[q]], right, camera);
        if (blocked)
            continue;
        int moved = order[p + found];
        // Textures A B C A give found = 3: B and C shift up one place and the order becomes A A B
        // C. The next p then extends the run from the moved entry.
        memmove(&order[p + 2], &order[p + 1], sizeof(int) * (size_t)(found - 1));
        order[p + 1] = moved;
    }
}

int billboards_texture_changes(const Billboard *list, const int *order, int k)
{
    // The first billboard counts as a change, so a non-empty order gives at least 1.
    int changes = 0;
    for (int i = 0; i < k; i++)
        changes += i == 0 || list[order[i]].texture != list[order[i - 1]].texture;
    return changes;
}

static void billboards_emit(const Billboard *list, const int *order, const float right[3])
{
    TextureId bound = 0;
    int open = 0;
    for (const int *o = order; *o >= 0; o++) {
        const Billboard *bb = &list[*o];
        // A texture cannot be bound between glBegin and glEnd, so a change closes the current
        // batch first.
        if (!open || bb->texture != bound) {
            if (open)
                glEnd();
            glBindTexture(GL_TEXTURE_2D, bb->texture);
            bound = bb->texture;
            render_stat_texture_changes++;
            glBegin(GL_QUADS);
            open = 1;
        }
        glColor4ub(bb->r, bb->g, bb->b, bb->a);
        float h = bb->aspect * bb->height * 0.5f;
        float ox = h * right[0], oz = h * right[2];
        glTexCoord2f(0, 1);
        glVertex3f(bb->x - ox, bb->y, bb->z - oz);
        glTexCoord2f(1, 1);
        glVertex3f(bb->x + ox, bb->y, bb->z + oz);
        glTexCoord2f(1, 0);
        glVertex3f(bb->x + ox, bb->y + bb->height, bb->z + oz);
        glTexCoord2f(0, 0);
        glVertex3f(bb->x - ox, bb->y + bb->height, bb->z - oz);
        render_stat_billboards++;
    }
    if (open)
        glEnd();
}

void billboards_draw(const float camera[3], const float camera_rotation[9])
{
    int count = track_billboards.count;
    if (count == 0)
        return;
    // the sort needs two ints per billboard and the closing -1
    if (billboard_order.count < 2 * count + 1) {
        // Three billboards need 7 ints. If growing fails, this frame draws no billboards.
        while (billboard_order.count < 2 * count + 1)
            if (!grow_array_append(&billboard_order, nullptr))
                return;
    }
    Billboard *list = (Billboard *)track_billboards.data;
    // Read only after the growth above, which may move the storage.
    int *order = (int *)billboard_order.data;
    float back[3] = {camera_rotation[2], camera_rotation[5], camera_rotation[8]};
    int k = billboards_sort(list, count, back, camera, order);
    // World up crossed with back, which keeps the quads upright however the camera pitches or
    // rolls: back (0, 0, 1) gives right (1, 0, 0).
    float right[3] = {back[2], 0, -back[0]};
    float len = sqrtf(right[0] * right[0] + right[2] * right[2]);
    if (!(len > 0))
        return;   // looking straight up or down
    right[0] /= len;
    right[2] /= len;
    billboards_batch(list, order, k, right, camera, billboard_optimize_lookahead);
    glDisable(GL_CULL_FACE);
    glEnable(GL_BLEND);
    glBlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
    glEnable(GL_TEXTURE_2D);
    glTexEnvi(GL_TEXTURE_ENV, GL_TEXTURE_ENV_MODE, GL_MODULATE);
    // Quads are still depth-tested but leave no depth, so their transparent parts cannot hide what
    // is drawn later.
    glDepthMask(GL_FALSE);
    billboards_emit(list, order, right);
    glDepthMask(GL_TRUE);
    glEnable(GL_CULL_FACE);
}
