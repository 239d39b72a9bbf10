// editor_overlay.cpp — the overlay of each editor mode as line strips on the
// ground: the brush circles, the snap square, the gradient line and profile
// graph, gate half-discs, billboard and statue markers and decal markers.

#include "editor/editor_overlay.h"

#include <math.h>
#include <stdio.h>
#include <string.h>

#include "editor/editor.h"
#include "terrain/groundtex_grid.h"
#include "terrain/track.h"
#include "terrain/track_objects.h"

// Turns the editor's current state into coloured strips and labels in an EditorOverlay. Each call
// to editor_overlay_build stores its output in ov, empties it and picks a builder by editor.mode;
// the builders go through segment, circle and marker down to begin_strip and point, which append
// to the shared arrays. A strip must be begun before its points are added, as point extends
// whichever strip was opened last. When an array is full, further strips, points or labels are
// dropped silently, so the builders need no checks of their own.
static const float PI = 3.14159265358979f;
static const float WHITE[3] = {1, 1, 1}, BLACK[3] = {0, 0, 0}, BLUE[3] = {0.2f, 0.4f, 1};

static EditorOverlay *ov;
// Index of the strip that point extends, or -1 when there is none; after a refused begin_strip the
// -1 keeps its points from being added to the strip before.
static int strip_open = -1;

static void begin_strip(const float rgb[3], float alpha, int closed)
{
    if (ov->strip_count >= OVERLAY_MAX_STRIPS) {
        strip_open = -1;
        return;
    }
    strip_open = ov->strip_count++;
    OverlayStrip *s = &ov->strips[strip_open];
    s->rgba[0] = rgb[0];
    s->rgba[1] = rgb[1];
    s->rgba[2] = rgb[2];
    s->rgba[3] = alpha;
    // A strip's points are the run first to first + count - 1. The run has no gaps because only
    // the newest strip ever grows.
    s->first = ov->point_count;
    s->count = 0;
    s->closed = closed;
}

static void point(float x, float z)
{
    if (strip_open < 0 || ov->point_count >= OVERLAY_MAX_POINTS)
        return;
    ov->points[ov->point_count][0] = x;
    ov->points[ov->point_count][1] = z;
    ov->point_count++;
    ov->strips[strip_open].count++;
}

static void segment(const float rgb[3], float alpha, float x0, float z0, float x1, float z1)
{
    begin_strip(rgb, alpha, 0);
    point(x0, z0);
    point(x1, z1);
}

// The first point is not repeated at the end; the closed flag stands for the last edge. With 64
// segments, i = 16 gives an angle of PI / 2 and so the point (x, z + r).
static void circle(const float rgb[3], float alpha, float x, float z, float r)
{
    begin_strip(rgb, alpha, 1);
    for (int i = 0; i < OVERLAY_CIRCLE_SEGMENTS; i++) {
        float a = (float)i * 2 * PI / OVERLAY_CIRCLE_SEGMENTS;
        point(x + r * cosf(a), z + r * sinf(a));
    }
}

static void label(float x, float z, int number)
{
    if (ov->label_count >= OVERLAY_MAX_LABELS)
        return;
    OverlayLabel *l = &ov->labels[ov->label_count++];
    l->x = x;
    l->z = z;
    // The 16 bytes hold any 32-bit int: the longest, -2147483648, takes 11 characters and the
    // terminator.
    snprintf(l->text, sizeof l->text, "%d", number);
}

static void gradient_line(float alpha)
{
    const float *s = editor.grad_start, *e = editor.grad_end;
    segment(WHITE, alpha, s[0], s[1], e[0], e[1]);
    // A cross of 20 ft marks the start, so the two ends can be told apart. The 5 ft circles below
    // match the distance within which editor_gradient_press grabs an end.
    segment(WHITE, alpha, s[0] - 10, s[1], s[0] + 10, s[1]);
    segment(WHITE, alpha, s[0], s[1] - 10, s[0], s[1] + 10);
    circle(WHITE, alpha, s[0], s[1], 5);
    circle(WHITE, alpha, e[0], e[1], 5);
    const GradientProfile *p = &editor.profile;
    float r = hypotf(e[0] - s[0], e[1] - s[1]);
    // The faint circle normally passes through the line's end; while a profile point is selected
    // it shows that point's distance from the start instead. The range check also rejects the
    // negative values that mean no selection.
    if (editor.mode == EDITOR_GRADIENT_EDIT && p->selected_point >= 0 && p->selected_point < p->point_count)
        r = p->points[p->selected_point].distance;
    circle(WHITE, 0.25f, s[0], s[1], r);
}

// Draws the profile flat on the ground with grad_start as origin: distance runs along +x and
// height along -z. A point at distance 30 and height 8 lies at (ox + 30, oz - 8), the same mapping
// that graph_position uses for picking.
static void profile_graph(void)
{
    const GradientProfile *p = &editor.profile;
    if (p->point_count <= 0)
        return;
    float ox = editor.grad_start[0], oz = editor.grad_start[1];
    float first = p->points[0].distance, last = p->points[p->point_count - 1].distance;
    // One closed outline: up from the base line at the first distance, along the profile, and back
    // down to the base line at the last.
    begin_strip(BLACK, 1, 1);
    point(ox + first, oz);
    for (int i = 0; i < p->point_count; i++) {
        point(ox + p->points[i].distance, oz - p->points[i].height);
        // A type of 1 makes the segment after point i a curve, so it is traced in steps of 0.25
        // ft; a straight one needs only its two ends.
        if (i + 1 < p->point_count && p->segment_types[i] == 1)
            for (float t = p->points[i].distance + 0.25f; t < p->points[i + 1].distance; t += 0.25f)
                point(ox + t, oz - editor_profile_eval(p, t));
    }
    point(ox + last, oz);
    // The grid grows with the profile's length, so it stops 64 strips short of the limit. That
    // leaves room for the 41 height lines (0 to 100 by 2.5) and for some of the point circles.
    for (float d = 0; d <= last && ov->strip_count < OVERLAY_MAX_STRIPS - 64; d += 2.5f) {
        // Steps of 2.5 are exact in a float, so the comparison with 0 is reliable: 0, 10 and 20
        // get the stronger line, 2.5 and 7.5 the fainter.
        float alpha = fmodf(d, 10) == 0 ? 0.25f : 0.0625f;
        segment(WHITE, alpha, ox + d, oz, ox + d, oz - 100);
    }
    for (float h = 0; h <= 100; h += 2.5f) {
        float alpha = fmodf(h, 10) == 0 ? 0.25f : 0.0625f;
        segment(WHITE, alpha, ox, oz - h, ox + last, oz - h);
    }
    const Terrain *t = editor.terrain;
    // Half a cell is also the pick distance in editor_profile_press, so the circle shows where a
    // press takes hold of the point.
    float r = 0.5f * (t ? t->cell_size : 1);
    for (int i = 0; i < p->point_count; i++)
        circle(i == p->selected_point ? WHITE : BLUE, 1, ox + p->points[i].distance,
               oz - p->points[i].height, r);
}

static void gates(void)
{
    for (int g = 0; g < checkpoint_count; g++) {
        const Checkpoint *c = &checkpoints[g];
        const float *rgb = g == editor.selected_gate ? WHITE : BLUE;
        // The angle is measured from +z toward +x, which is why x goes with sinf and z with cosf
        // below. A dir of (0, 0, 1) gives 0, and the arc runs from -x through +z to +x.
        float a = atan2f(c->dir[0], c->dir[2]);
        begin_strip(rgb, 1, 1);
        point(c->pos[0], c->pos[2]);
        for (int s = 0; s <= 32; s++) {
            float ang = a - PI / 2 + (float)s * PI / 32;
            point(c->pos[0] + c->width * sinf(ang), c->pos[2] + c->width * cosf(ang));
        }
        float len = sqrtf(c->dir[0] * c->dir[0] + c->dir[1] * c->dir[1] + c->dir[2] * c->dir[2]);
        // The length includes the vertical part, so a sloping dir draws the outer circle inside
        // the arc: (0, 3, 4) has length 5 and puts it at 0.8 of the width. A zero dir leaves both
        // circles on the centre.
        float ux = len > 0 ? c->dir[0] / len : 0, uz = len > 0 ? c->dir[2] / len : 0;
        circle(rgb, 1, c->pos[0], c->pos[2], 5);
        circle(rgb, 1, c->pos[0] + ux * c->width, c->pos[2] + uz * c->width, 5);
        label(c->pos[0], c->pos[2], g);
    }
}

static void billboards(void)
{
    // Scaled by the size of a pixel in the world, so this second circle keeps its size on screen
    // at any zoom.
    float pick = 5 * editor_world_per_pixel();
    for (int i = first_track_billboard; i < track_billboards.count; i++) {
        const Billboard *b = track_billboard(i);
        const float *rgb = i == editor.selected_billboard ? WHITE : BLACK;
        // Half the billboard's width: height 20 and aspect 0.5 give a radius of 5.
        circle(rgb, 1, b->x, b->z, b->height * b->aspect / 2);
        circle(rgb, 1, b->x, b->z, pick);
    }
}

// A heading marker: circles at the thing and its handle, an arrow between.
static void marker(const float rgb[3], float x, float z, float angle)
{
    float fx = -sinf(angle), fz = -cosf(angle);   // ahead, toward the handle
    float sx = fz, sz = -fx;                      // sideways
    circle(rgb, 1, x, z, 0.5f);
    circle(rgb, 1, x + 4 * fx, z + 4 * fz, 0.5f);
    // The shaft runs from 0.5 to 3.5 so that it touches the rims of the two circles, whose centres
    // are 4 apart. The two strokes after it form the head, each going one unit back and one to a
    // side.
    segment(rgb, 1, x + 0.5f * fx, z + 0.5f * fz, x + 3.5f * fx, z + 3.5f * fz);
    segment(rgb, 1, x + 3.5f * fx, z + 3.5f * fz, x + 2.5f * fx + sx, z + 2.5f * fz + sz);
    segment(rgb, 1, x + 3.5f * fx, z + 3.5f * fz, x + 2.5f * fx - sx, z + 2.5f * fz - sz);
}

static void statues(void)
{
    for (int i = 0; i < track_statues.count; i++) {
        const Statue *s = track_statue(i);
        marker(i == editor.selected_statue ? WHITE : BLACK, s->x, s->z, s->angle);
    }
}

static void decals(float cx, float cz)
{
    Terrain *t = editor.terrain;
    if (!t || !t->has_decals)
        return;
    // The query yields indices into t->decals, not decals, and its square reaches about 141 ft at
    // the corners; the distance test below trims it to a circle of 100 ft around the cursor.
    const GrowArray *near = groundtex_decals_in_rect(t, cx - 100, cz - 100, cx + 100, cz + 100);
    for (int n = 0; n < near->count; n++) {
        int i = ((const int *)near->data)[n];
        const Decal *d = (const Decal *)grow_array_at(&t->decals, i);
        if (d && hypotf(d->x - cx, d->z - cz) < 100)
            marker(i == editor.selected_decal ? WHITE : BLACK, d->x, d->z, d->angle);
    }
}

void editor_overlay_build(EditorOverlay *out)
{
    ov = out;
    // The counts are reset before the terrain check, so without a terrain the result is an empty
    // overlay and not the last one. The arrays themselves keep their old contents.
    out->point_count = out->strip_count = out->label_count = 0;
    strip_open = -1;
    if (!editor.terrain)
        return;
    float cx, cz;
    editor_cursor_position(&cx, &cz);
    switch (editor.mode) {
    case EDITOR_SNAP: {
        // The square's side doubles with each snap level: a cell size of 2 at level 3 gives 16.
        // floorf rather than a cast keeps negative positions in the right square: x = -3 with g =
        // 16 starts at -16.
        float g = editor.terrain->cell_size * (float)(1 << editor_snap_level());
        float x0 = floorf(cx / g) * g, z0 = floorf(cz / g) * g;
        begin_strip(WHITE, 1, 1);
        point(x0, z0);
        point(x0 + g, z0);
        point(x0 + g, z0 + g);
        point(x0, z0 + g);
        break;
    }
    case EDITOR_GRADIENT_PLACEMENT: gradient_line(1); break;
    case EDITOR_GRADIENT_EDIT:
        gradient_line(0.25f);
        profile_graph();
        break;
    case EDITOR_TIMING_GATE: gates(); break;
    case EDITOR_BILLBOARDS: billboards(); break;
    case EDITOR_STATUES: statues(); break;
    case EDITOR_DECALS: decals(cx, cz); break;
    default: {
        // This is a range test, so it relies on the gradient painting modes being consecutive in
        // the mode enum.
        if (editor.mode >= EDITOR_GRADIENT_LINEAR_PAINT && editor.mode <= EDITOR_GRADIENT_RADIAL_ADD)
            gradient_line(0.25f);
        float R = editor_brush_radius();
        // The inner circle lies at the focus fraction of the radius; at focus 0 it would shrink to
        // a point and is left out.
        if (editor.focus > 0)
            circle(WHITE, 1, cx, cz, R * editor.focus);
        circle(WHITE, 1, cx, cz, R);
        break;
    }
    }
}
