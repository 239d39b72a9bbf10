// editor_objects.cpp — the tools that place things on the ground: timing
// gates, billboards, statues, the tile map with its corner transitions, and
// decals with the decal grid.
//
// They change the track globals and the terrain record directly and are not
// part of the undo ring. While the terrain is locked, gates, statues and tile
// cells stay as they are; billboards and decals can still be edited.

#include "editor/editor.h"

#include <math.h>
#include <string.h>

#include "resources/digest.h"
#include "terrain/ground.h"
#include "terrain/groundtex_grid.h"
#include "terrain/object_grid.h"
#include "terrain/track.h"
#include "terrain/track_objects.h"

static const float PI = 3.14159265358979f;

static uint32_t random_state = 0x2545F491u;

void editor_seed_random(uint32_t seed)
{
    // Xorshift turns 0 into 0 for good, so a zero seed becomes 1.
    random_state = seed ? seed : 1;
}

// xorshift32: the editor's own draws leave the race's generator alone.
static uint32_t random_next(void)
{
    uint32_t x = random_state;
    x ^= x << 13;
    x ^= x >> 17;
    x ^= x << 5;
    random_state = x;
    return x;
}

static float random_angle(void)
{
    // The top 24 bits fit a float exactly and give a fraction from 0 to just under 1, which is
    // stretched over -PI to PI; a fraction of 0.5 gives angle 0.
    return ((float)(random_next() >> 8) / 16777216.0f) * 2 * PI - PI;
}

static void cursor(float *x, float *z)
{
    editor_cursor_position(x, z);
}

static float ground_distance(float ax, float az, float bx, float bz)
{
    float dx = ax - bx, dz = az - bz;
    return sqrtf(dx * dx + dz * dz);
}

// The turning handle of a statue or decal, 4 ft behind it.
template <typename Object>
static void turn_handle(const Object *o, float *x, float *z)
{
    *x = o->x - 4 * sinf(o->angle);
    *z = o->z - 4 * cosf(o->angle);
}

// Which of count statues or decals (at(i) gives one) the cursor is on: 1 on
// one's middle, 2 on its turning handle, 0 on none; *index takes the one found.
template <typename At>
static int pick_turnable(int count, At at, int *index)
{
    float cx, cz;
    cursor(&cx, &cz);
    // All middles are tried before any handle, so a handle lying over another object's middle
    // can't steal the pick. Among equals the lowest index wins.
    for (int i = 0; i < count; i++)
        if (ground_distance(at(i)->x, at(i)->z, cx, cz) < 0.5f) {
            *index = i;
            return 1;
        }
    for (int i = 0; i < count; i++) {
        float hx, hz;
        turn_handle(at(i), &hx, &hz);
        if (ground_distance(hx, hz, cx, cz) < 0.5f) {
            *index = i;
            return 2;
        }
    }
    // *index is left as it was, so the caller's starting value stands when nothing is hit.
    return 0;
}

static int locked(void)
{
    return editor.terrain && editor.terrain->locked;
}

// Billboards and decals change even on a locked terrain, which stays unmodified.
static void note_change(void)
{
    if (editor.terrain && !editor.terrain->locked)
        editor.terrain->modified = 1;
}

// ---- timing gates

static void gate_handle(const Checkpoint *g, float *x, float *z)
{
    float len = sqrtf(g->dir[0] * g->dir[0] + g->dir[1] * g->dir[1] + g->dir[2] * g->dir[2]);
    // A gate without direction has its handle on its own centre. Otherwise the handle is width
    // away along dir: dir (3, 0, 4) with width 10 puts it at +6 in x and +8 in z.
    float ux = len > 0 ? g->dir[0] / len : 0, uz = len > 0 ? g->dir[2] / len : 0;
    *x = g->pos[0] + ux * g->width;
    *z = g->pos[2] + uz * g->width;
}

void editor_gate_press(void)
{
    float cx, cz;
    cursor(&cx, &cz);
    for (int i = 0; i < checkpoint_count; i++) {
        const Checkpoint *g = &checkpoints[i];
        float hx, hz;
        gate_handle(g, &hx, &hz);
        // The centre is tested before the handle, so a gate too narrow to separate the two is
        // moved, not turned. Selecting works on a locked terrain as well; the drag is what
        // refuses.
        if (ground_distance(g->pos[0], g->pos[2], cx, cz) < 5) {
            editor.selected_gate = i;
            editor.drag_kind = 1;
            return;
        }
        if (ground_distance(hx, hz, cx, cz) < 5) {
            editor.selected_gate = i;
            editor.drag_kind = 2;
            return;
        }
    }
    editor.drag_kind = 0;
    editor.selected_gate = -1;
}

void editor_gate_drag(void)
{
    int s = editor.selected_gate;
    if (locked() || s < 0 || s >= checkpoint_count || editor.drag_kind == 0)
        return;
    Checkpoint *g = &checkpoints[s];
    float cx, cz;
    cursor(&cx, &cz);
    if (editor.drag_kind == 1) {
        g->pos[0] = cx;
        g->pos[1] = 0;
        g->pos[2] = cz;
    } else {
        // The cursor sets both direction and width. An offset of (3, 4) gives width 5, and
        // gate_handle then puts the handle back under the cursor; dir itself is stored without
        // normalising.
        float dx = cx - g->pos[0], dz = cz - g->pos[2];
        float width = sqrtf(dx * dx + dz * dz);
        if (width <= 0)
            return;   // turned onto its own centre: keep the last direction
        g->dir[0] = dx;
        g->dir[1] = 0;
        g->dir[2] = dz;
        g->width = width;
    }
    editor.terrain->modified = 1;
}

// ---- billboards

static float pick_radius(void)
{
    // Scaling by the world size of a pixel keeps the pick area the same on screen at any zoom.
    return 5 * editor_world_per_pixel();
}

// The first billboard within radius of (x, z), searched cyclically after `after`; -1 none.
static int billboard_near(float x, float z, float radius, int after)
{
    int n = track_billboards.count;
    if (n <= 0)
        return -1;
    // Out-of-range values are brought to -1 or n - 1, and both make the search begin at index 0.
    if (after < 0)
        after = -1;
    if (after >= n)
        after = n - 1;
    // With three billboards and after 1 the order is 2, 0, 1. The one at after comes last, so
    // repeated presses on overlapping billboards step through them.
    for (int step = 1; step <= n; step++) {
        int i = (after + step) % n;
        const Billboard *b = track_billboard(i);
        if (ground_distance(b->x, b->z, x, z) < radius)
            return i;
    }
    return -1;
}

static int copy_billboard(int from, float x, float z)
{
    const Billboard *src = track_billboard(from);
    if (!src)
        return -1;
    // The loaded texture's name is preferred, with the stored name as the fallback.
    const char *name = src->texture ? texture_name(src->texture) : nullptr;
    if (!name)
        name = src->name;
    // These values are copied out before the add, because growing the list may move it and leave
    // src pointing at old storage.
    float y_offset = src->y_offset, height = src->height, aspect = src->aspect;
    uint8_t r = src->r, g = src->g, b = src->b;
    int count = track_billboards.count;
    int i = track_add_billboard(x, y_offset, z, height, aspect, name);
    if (track_billboards.count == count)
        return -1;   // the list could not grow
    Billboard *made = track_billboard(i);
    made->r = r;
    made->g = g;
    made->b = b;
    note_change();
    return i;
}

void editor_billboard_press(void)
{
    float cx, cz;
    cursor(&cx, &cz);
    // Starting after the current selection lets another press at the same spot reach the next
    // billboard there.
    int found = billboard_near(cx, cz, pick_radius(), editor.selected_billboard);
    if (found >= 0) {
        editor.selected_billboard = found;
        // A press that only selects leaves no placed billboard, so the drag after it has none to
        // continue from.
        editor.last_billboard = -1;
        return;
    }
    // On empty ground the selected billboard serves as the pattern, and its copy becomes the start
    // of the row.
    if (track_billboard(editor.selected_billboard))
        editor.last_billboard = copy_billboard(editor.selected_billboard, cx, cz);
}

void editor_billboard_drag(void)
{
    const Billboard *last = track_billboard(editor.last_billboard);
    if (!track_billboard(editor.selected_billboard) || !last)
        return;
    float cx, cz;
    cursor(&cx, &cz);
    // The spacing grows with the billboard's size: height 10, aspect 2 and billboard_spacing 1.5
    // give a step of 30.
    float D = last->height * last->aspect * editor.billboard_spacing;
    if (ground_distance(last->x, last->z, cx, cz) < D)
        return;
    // Every billboard counts here, not just the last one placed, so dragging back across a
    // finished row adds nothing on top of it.
    if (billboard_near(cx, cz, D, editor.selected_billboard) >= 0)
        return;
    int made = copy_billboard(editor.selected_billboard, cx, cz);
    // A failed copy keeps the old last_billboard, so the next drag tries again from there.
    if (made >= 0)
        editor.last_billboard = made;
}

void editor_billboard_delete(void)
{
    float cx, cz;
    cursor(&cx, &cz);
    int i = billboard_near(cx, cz, pick_radius(), editor.selected_billboard);
    // Entries before first_track_billboard can't be deleted here, even when the search finds one.
    if (i < 0 || i < first_track_billboard)
        return;
    Billboard *data = (Billboard *)track_billboards.data;
    // Closes the gap and keeps the order: with 5 entries and i 2, two entries move down. For the
    // last entry nothing moves.
    memmove(&data[i], &data[i + 1], sizeof(Billboard) * (size_t)(track_billboards.count - i - 1));
    track_billboards.count--;
    // The order list is held to at most two entries per remaining billboard.
    if (billboard_order.count > track_billboards.count * 2)
        billboard_order.count = track_billboards.count * 2;
    note_change();
}

void editor_billboard_adjust_height(float delta)
{
    Billboard *b = track_billboard(editor.selected_billboard);
    if (!b)
        return;
    b->y_offset += delta;
    // y is derived from the ground and must be refreshed whenever y_offset changes.
    b->y = ground_height(editor.terrain, b->x, b->z) + b->y_offset;
    note_change();
}

// ---- statues

void editor_statue_pick(void)
{
    // Stays -1 when nothing is hit, so picking empty ground clears the selection.
    int i = -1;
    editor.drag_kind = pick_turnable(track_statues.count, [](int k) { return track_statue(k); }, &i);
    editor.selected_statue = i;
}

void editor_statue_drag(void)
{
    Statue *s = track_statue(editor.selected_statue);
    if (!s || locked() || editor.drag_kind == 0)
        return;
    float cx, cz;
    cursor(&cx, &cz);
    if (editor.drag_kind == 1) {
        s->x = cx;
        s->y = 0;
        s->z = cz;
        track_reground_statue(s);
        // A turn needs no rebuild, since it leaves the statue's x and z alone.
        objgrid_rebuild();
    } else {
        float dx = s->x - cx, dz = s->z - cz;
        if (dx == 0 && dz == 0)
            return;
        // The handle lies behind the statue, so the angle points from the cursor to its middle. A
        // cursor 4 below in z gives dx 0, dz 4 and angle 0, and turn_handle lands on the cursor.
        // Distance doesn't matter, only direction.
        s->angle = atan2f(dx, dz);
        track_reground_statue(s);
    }
    editor.terrain->modified = 1;
}

void editor_statue_delete(void)
{
    if (locked())
        return;
    float cx, cz;
    cursor(&cx, &cz);
    // Statues before first_track_statue are skipped, and only the first match goes, so one call
    // deletes at most one.
    for (int i = first_track_statue; i < track_statues.count; i++) {
        Statue *s = track_statue(i);
        if (ground_distance(s->x, s->z, cx, cz) >= 0.5f)
            continue;
        // Must happen before the memmove, which overwrites this entry and its shape pointer.
        shape_free(s->shape);
        Statue *data = (Statue *)track_statues.data;
        memmove(&data[i], &data[i + 1], sizeof(Statue) * (size_t)(track_statues.count - i - 1));
        track_statues.count--;
        objgrid_rebuild();
        editor.terrain->modified = 1;
        return;
    }
}

void editor_statue_duplicate(void)
{
    const Statue *s = track_statue(editor.selected_statue);
    if (!s || locked())
        return;
    float cx, cz;
    cursor(&cx, &cz);
    // model_name wins over the loaded model's own name when it is set; for the texture below it is
    // the other way round, the loaded one first.
    const char *model = s->model ? s->model->name : s->model_name;
    if (s->model_name)
        model = s->model_name;
    const char *tex = s->texture ? texture_name(s->texture) : nullptr;
    if (!tex)
        tex = s->texture_name;
    const char *shape = s->shape_name;
    // Read before the add, which may move the list that s points into.
    float y_offset = s->y_offset, angle = s->angle;
    track_add_statue(cx, y_offset, cz, angle, model, tex, shape);
    objgrid_rebuild();
    editor.terrain->modified = 1;
}

// ---- tile map

static void tile_corners(int code, int corners[4])
{
    // A tile code packs two materials and a mask choosing between them per corner. 0x020305 has a
    // 2, b 3 and mask 5, giving corners 3, 2, 3, 2.
    int a = (code >> 16) & 0xff, b = (code >> 8) & 0xff, mask = code & 0xff;
    for (int q = 0; q < 4; q++)
        corners[q] = (mask >> q) & 1 ? b : a;
}

static int tiles_per_side(const Terrain *t)
{
    return 1 << t->grid_shift;
}

static int tile_type_at(const Terrain *t, int a, int b)
{
    int n = tiles_per_side(t);
    // Reads beyond the map return the nearest edge tile. Writers must test inside_map themselves,
    // as a clamped read doesn't mean the cell exists.
    a = a < 0 ? 0 : (a > n - 1 ? n - 1 : a);
    b = b < 0 ? 0 : (b > n - 1 ? n - 1 : b);
    return t->tilemap[a + b * n];
}

static int inside_map(const Terrain *t, int a, int b)
{
    int n = tiles_per_side(t);
    return a >= 0 && b >= 0 && a < n && b < n;
}

void editor_tile_set_corners(int a, int b, int material, int mask)
{
    Terrain *t = editor.terrain;
    if (!t || !t->tilemap || t->tile_count <= 0)
        return;
    int current = tile_type_at(t, a, b);
    // A tile whose code is negative or out of range counts as material 0 at all four corners.
    int have[4] = {0, 0, 0, 0};
    if (current < t->tile_count && t->tile_codes[current] >= 0)
        tile_corners(t->tile_codes[current], have);
    int want[4], already = 1;
    for (int q = 0; q < 4; q++) {
        int named = (mask >> q) & 1;
        // Corners named by the mask take the new material; the others keep what the tile shows
        // now.
        want[q] = named ? material : have[q];
        if (named && have[q] != material)
            already = 0;
    }
    // Leaving a fitting tile alone also preserves whichever variant was placed there.
    if (already)
        return;
    int found = -1;
    for (int type = 0; type < t->tile_count && found < 0; type++) {
        if (t->tile_codes[type] < 0)
            continue;
        int c[4];
        tile_corners(t->tile_codes[type], c);
        // Corners are compared, not codes, because one pattern can be written in two ways:
        // 0x020305 and 0x03020A both give 3, 2, 3, 2.
        if (c[0] == want[0] && c[1] == want[1] && c[2] == want[2] && c[3] == want[3])
            found = type;
    }
    // If no tile has this mix of corners the cell keeps its old tile. A code holds only two
    // materials, so a mix of three is never found.
    if (found < 0 || !inside_map(t, a, b) || t->locked)
        return;
    t->modified = 1;
    t->tilemap[a + b * tiles_per_side(t)] = (uint8_t)found;
}

// The material itself or one of its variants (same code), chosen at random.
static int tile_variant(const Terrain *t, int material)
{
    if (material < 0 || material >= t->tile_count)
        return material;
    int code = t->tile_codes[material], count = 0;
    for (int type = 0; type < t->tile_count; type++)
        if (t->tile_codes[type] == code)
            count++;
    if (count <= 1)
        return material;
    int pick = (int)(random_next() % (uint32_t)count);
    // The countdown moves only on types with the same code: with matches at 3, 7 and 9, a pick of
    // 1 returns 7.
    for (int type = 0; type < t->tile_count; type++)
        if (t->tile_codes[type] == code && pick-- == 0)
            return type;
    return material;
}

void editor_tile_paint(float x, float z, float radius)
{
    Terrain *t = editor.terrain;
    if (!t || !t->tilemap)
        return;
    int last = t->dim - 2;
    auto clamp = [&](int v) { return v < 0 ? 0 : (v > last ? last : v); };
    int i0 = clamp((int)floorf((x - radius) / t->cell_size)), i1 = clamp((int)ceilf((x + radius) / t->cell_size));
    int k0 = clamp((int)floorf((z - radius) / t->cell_size)), k1 = clamp((int)ceilf((z + radius) / t->cell_size));
    terrain_reshade(t, i0, k0, i1, k1);
    // Each entry is a neighbour's offset and a mask of its corners touching the painted tile. Bit
    // 0 is the corner at high x and high z, bit 1 low x and high z, bit 2 high x and low z, bit 3
    // low x and low z. The neighbour at (-1, 0) touches with both its high x corners, bits 0 and
    // 2, so its mask is 5.
    static const int neighbours[8][3] = {
        {-1, -1, 1}, {0, -1, 3}, {1, -1, 2}, {-1, 0, 5},
        {1, 0, 10},  {-1, 1, 4}, {0, 1, 12}, {1, 1, 8},
    };
    int material = editor.tile_material;
    // A tile covers two terrain cells a side, so its centre is at an odd index: i 5 is the middle
    // of tile 2, which spans 4 to 6. The | 1 moves an even start up to the first centre.
    for (int k = k0 | 1; k < k1; k += 2)
        for (int i = i0 | 1; i < i1; i += 2) {
            if (ground_distance((float)i * t->cell_size, (float)k * t->cell_size, x, z) > radius)
                continue;
            int a = i / 2, b = k / 2;
            int type = tile_variant(t, material);
            // A map cell is one byte, so types from 256 up can't be stored.
            if (inside_map(t, a, b) && !t->locked && type >= 0 && type < 256) {
                t->modified = 1;
                t->tilemap[a + b * tiles_per_side(t)] = (uint8_t)type;
            }
            // The painted tile is whole, so the blending is left to the eight around it.
            for (const auto &n : neighbours)
                editor_tile_set_corners(a + n[0], b + n[1], material, n[2]);
        }
}

static int tile_is_plain(const Terrain *t, int type)
{
    int code = t->tile_codes[type];
    // Equal materials make all four corners the same whatever the mask, so this tile is not a
    // transition.
    return code >= 0 && ((code >> 16) & 0xff) == ((code >> 8) & 0xff);
}

void editor_tile_next_material(void)
{
    const Terrain *t = editor.terrain;
    if (!t || t->tile_count <= 0)
        return;
    int m = editor.tile_material;
    // One full round at most, ending on the current tile. If no plain tile exists the choice stays
    // unchanged.
    for (int tries = 0; tries < t->tile_count; tries++) {
        m = (m + 1) % t->tile_count;
        if (m < 0)
            m = 0;
        if (tile_is_plain(t, m)) {
            editor.tile_material = m;
            return;
        }
    }
}

// ---- decals

static Decal *decal_at(int i)
{
    // Reads editor.terrain unchecked, so has_decals must be tested first. The pointer may go stale
    // once a decal is appended.
    return (Decal *)grow_array_at(&editor.terrain->decals, i);
}

static int has_decals(void)
{
    return editor.terrain && editor.terrain->has_decals;
}

void editor_decal_pick(void)
{
    if (!has_decals())
        return;
    int i = 0;
    editor.drag_kind = pick_turnable(editor.terrain->decals.count, decal_at, &i);
    if (editor.drag_kind)
        editor.selected_decal = i;
    else
        editor_decal_add_next(0);
}

void editor_decal_drag(void)
{
    if (!has_decals())
        return;
    Terrain *t = editor.terrain;
    Decal *d = decal_at(editor.selected_decal);
    if (!d)
        return;
    float cx, cz;
    cursor(&cx, &cz);
    if (editor.drag_kind == 1) {
        // A still cursor is ignored, which saves taking the decal out of the grid and putting it
        // back for nothing.
        if (fabsf(d->x - cx) < 0.001f && fabsf(d->z - cz) < 0.001f)
            return;
        // Removal comes before the new position is written, while the decal still matches where
        // the grid has it.
        groundtex_decal_remove(t, editor.selected_decal);
        d->x = cx;
        d->z = cz;
        groundtex_decal_grid_add(t, editor.selected_decal);
        note_change();
    } else if (editor.drag_kind == 2) {
        float a = atan2f(d->x - cx, d->z - cz);
        if (fabsf(a - d->angle) < 0.001f)
            return;
        groundtex_decal_remove(t, editor.selected_decal);
        d->angle = a;
        // The stored sine and cosine must follow the angle, as the spacing code reads them instead
        // of computing them.
        d->sin_angle = sinf(a);
        d->cos_angle = cosf(a);
        groundtex_decal_grid_add(t, editor.selected_decal);
        note_change();
    } else {
        float D = editor.decal_spacing * d->size_a;
        float gap = ground_distance(d->x, d->z, cx, cz);
        if (editor.decal_orientation == DECAL_FLOW2) {
            // This style joins decals end to end, so the distance is also measured from the joint
            // half a step behind, and the nearer of the two counts.
            float bx = d->x - d->sin_angle * D * 0.5f, bz = d->z - d->cos_angle * D * 0.5f;
            gap = fminf(gap, ground_distance(bx, bz, cx, cz));
        }
        // The added decal becomes the selected one, so the next gap is measured from it. With
        // decal_spacing 1 and size_a 2, another follows once the cursor is more than 2 away.
        if (gap > D)
            editor_decal_add_next(0);
    }
}

void editor_decal_add_next(int toward)
{
    if (!has_decals())
        return;
    Terrain *t = editor.terrain;
    const Decal *s = decal_at(editor.selected_decal);
    if (!s)
        return;
    // Works on a local copy, since the append may move the array that s points into.
    Decal d = *s;
    float cx, cz;
    cursor(&cx, &cz);
    float step = editor.decal_spacing * s->size_a;
    // With toward set the decal lands exactly one step from the selected one in the cursor's
    // direction; otherwise it lands on the cursor.
    if (toward) {
        float len = ground_distance(cx, cz, s->x, s->z);
        float ux = len > 0 ? (cx - s->x) / len : 0, uz = len > 0 ? (cz - s->z) / len : 0;
        d.x = s->x + ux * step;
        d.z = s->z + uz * step;
    } else {
        d.x = cx;
        d.z = cz;
    }
    switch (editor.decal_orientation) {
    case DECAL_COPY: break;
    case DECAL_RANDOM: d.angle = random_angle(); break;
    // The angle points from the cursor back to the previous decal, so the new one's turning handle
    // lies on the side away from it.
    case DECAL_FLOW: d.angle = atan2f(-(cx - s->x), -(cz - s->z)); break;
    case DECAL_FLOW2: {
        // p is the joint, half a step behind the selected decal, and h is half a step along the
        // new angle. With the selected decal at (0, 0), angle 0, step 2 and the cursor at (0, -5),
        // p is (0, -1) and h is (0, 1). Toward centres the decal at z -2, its front on the joint;
        // otherwise it is at z -4, its back end on the cursor.
        float px = s->x - s->sin_angle * step * 0.5f, pz = s->z - s->cos_angle * step * 0.5f;
        d.angle = atan2f(-(cx - px), -(cz - pz));
        float hx = sinf(d.angle) * s->size_a * editor.decal_spacing * 0.5f;
        float hz = cosf(d.angle) * s->size_a * editor.decal_spacing * 0.5f;
        if (toward) {
            d.x = px - hx;
            d.z = pz - hz;
        } else {
            d.x = cx + hx;
            d.z = cz + hz;
        }
        break;
    }
    // Other styles follow the slope at the new position, which is why x and z are settled before
    // the switch. A normal too short to give a direction falls back to a random angle.
    default: {
        float n[3];
        ground_normal(t, d.x, d.z, n);
        // + 0 turns a negative zero into zero: flat ground points along angle 0
        if (n[0] * n[0] + n[1] * n[1] + n[2] * n[2] >= 1.0f / 1024)
            d.angle = atan2f(n[0] + 0.0f, n[2] + 0.0f);
        else
            d.angle = random_angle();
        break;
    }
    }
    d.sin_angle = sinf(d.angle);
    d.cos_angle = cosf(d.angle);
    // If the append fails, the selection and the grid stay as they were.
    if (!grow_array_append(&t->decals, &d))
        return;
    editor.selected_decal = t->decals.count - 1;
    groundtex_decal_grid_add(t, editor.selected_decal);
    note_change();
}

void editor_decal_delete_near(float radius)
{
    if (!has_decals())
        return;
    Terrain *t = editor.terrain;
    // Zero means the same 0.5 reach that picking uses.
    if (radius == 0)
        radius = 0.5f;
    float cx, cz;
    cursor(&cx, &cz);
    int i = 0;
    while (i < t->decals.count) {
        const Decal *d = decal_at(i);
        if (ground_distance(d->x, d->z, cx, cz) >= radius) {
            i++;
            continue;
        }
        // Taken out of the grid while i still names this decal. After the memmove the next one
        // sits at i, so i isn't advanced and neighbouring hits aren't skipped.
        groundtex_decal_remove(t, i);
        Decal *data = (Decal *)t->decals.data;
        memmove(&data[i], &data[i + 1], sizeof(Decal) * (size_t)(t->decals.count - i - 1));
        t->decals.count--;
        note_change();
    }
    // Deleting shifts the indices of all later decals, so the grid is built anew once, after the
    // last removal.
    groundtex_decal_grid_rebuild(t);
}
