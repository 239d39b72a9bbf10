// editor_profile.cpp — the gradient line and its height profile: evaluation
// with straight and Hermite segments, sampling from the working copy,
// simplification, placing the line's ends and editing the profile's points.
//
// A profile always has at least two points once it has any, its distances
// strictly increase from 0, and every division below is by a distance that
// those rules keep above zero.

#include "editor/editor.h"

#include <math.h>
#include <string.h>

// Keeps editor.profile, a list of points by distance along the gradient line, in step with what
// the user drags. In placement, press picks an end, drag moves it and release samples the ground
// anew; in editing, press picks or inserts a point and drag moves or removes it. The two are
// linked by selected_point: -2 marks a profile as sampled or flattened and free to be replaced,
// any other value one that has been edited and whose length must be kept. drag_kind carries the
// choice made at the press to the later calls.
static const float PROFILE_TOLERANCE = 0.125f;   // ft

// The slope of the segment from point a to a + 1; the caller makes sure that both exist.
static float chord(const GradientProfile *p, int a)
{
    float dd = p->points[a + 1].distance - p->points[a].distance;
    if (dd <= 0)
        return 0;
    return (p->points[a + 1].height - p->points[a].height) / dd;
}

// The tangent at a point, chosen so that curves join their neighbours smoothly. Between two curves
// it is the mean of both chords, so 1 and 3 give 2; next to a straight segment it is that
// segment's slope, so the curve runs into the line without a kink. The two ends use their only
// chord.
float editor_profile_slope(const GradientProfile *p, int point)
{
    if (p->point_count < 2)
        return 0;
    if (point <= 0)
        return chord(p, 0);
    if (point >= p->point_count - 1)
        return chord(p, p->point_count - 2);
    int before_curve = p->segment_types[point - 1] == 1;
    int after_curve = p->segment_types[point] == 1;
    if (before_curve && after_curve)
        return (chord(p, point - 1) + chord(p, point)) / 2;
    if (before_curve)
        return chord(p, point);
    return chord(p, point - 1);
}

float editor_profile_eval(const GradientProfile *p, float t)
{
    int n = p->point_count;
    if (n <= 0)
        return 0;
    // Outside its range the profile continues level at the height of its nearest end.
    if (!(t >= p->points[0].distance))   // NaN too
        return p->points[0].height;
    if (t >= p->points[n - 1].distance)
        return p->points[n - 1].height;
    // The two returns above guarantee at least two points here. A t exactly on an inner point
    // belongs to the segment after it.
    int lo = 0, hi = n - 1;   // points[lo].distance <= t < points[hi].distance
    while (hi - lo > 1) {
        int mid = (lo + hi) / 2;
        if (p->points[mid].distance <= t)
            lo = mid;
        else
            hi = mid;
    }
    float d0 = p->points[lo].distance, delta = p->points[lo + 1].distance - d0;
    float h0 = p->points[lo].height, h1 = p->points[lo + 1].height;
    if (delta <= 0)
        return h1;
    float f = (t - d0) / delta;
    if (p->segment_types[lo] != 1)
        return h0 + (h1 - h0) * f;
    // Slopes are per foot while f runs from 0 to 1, so they are multiplied by the segment's
    // length: a slope of 0.5 over 8 ft becomes 4. The cubic gives h0 at f = 0 and h1 at f = 1.
    float m0 = editor_profile_slope(p, lo) * delta, m1 = editor_profile_slope(p, lo + 1) * delta;
    return h0 + m0 * f + (3 * (h1 - h0) - 2 * m0 - m1) * f * f + (m0 + m1 + 2 * (h0 - h1)) * f * f * f;
}

float editor_polyline_deviation(const ProfilePoint *points, int first, int last)
{
    float dx = points[last].distance - points[first].distance;
    float dy = points[last].height - points[first].height;
    float len = sqrtf(dx * dx + dy * dy);
    float worst = 0;
    for (int i = first + 1; i < last; i++) {
        float vx = points[i].distance - points[first].distance;
        float vy = points[i].height - points[first].height;
        // The cross product over the chord's length is the distance from the chord's line. For a
        // chord from (0, 0) to (4, 3) and the point (2, 0) that is |2*3 - 0*4| / 5 = 1.2. If the
        // ends coincide there is no line, and the distance to the first point is used.
        float d = len > 0 ? fabsf(vx * dy - vy * dx) / len : sqrtf(vx * vx + vy * vy);
        if (d > worst)
            worst = d;
    }
    return worst;
}

// Closes the gap in both arrays, which must stay parallel. The point before the gap keeps its
// type, which then applies to the longer segment that follows it.
static void remove_points(GradientProfile *p, int at, int count)
{
    int tail = p->point_count - at - count;
    memmove(&p->points[at], &p->points[at + count], sizeof(ProfilePoint) * (size_t)tail);
    memmove(&p->segment_types[at], &p->segment_types[at + count], (size_t)tail);
    p->point_count -= count;
}

// Thins the points from first on, count of them, and returns how many are left; points after the
// range move down with it. From each kept point it looks for the longest run that stays within
// tolerance of its chord and removes the run's interior.
int editor_profile_simplify(GradientProfile *p, int first, int count)
{
    int end = first + count;   // one past the last point of the range
    for (int a = first; a < end - 1; a++) {
        int m = end - a;
        if (m < 4)
            continue;
        int failed = m;
        // k is the number of points in the run being tried. If 5 is the first to fail, the run of
        // 4 was good: its two inner points go, and its last point becomes the next anchor. The
        // range's last point is never part of a run, so six points in a line become three: the
        // first and the last two.
        for (int k = 3; k <= m - 1; k++)
            if (editor_polyline_deviation(p->points, a, a + k - 1) > PROFILE_TOLERANCE) {
                failed = k;
                break;
            }
        int drop = failed - 3;
        if (drop > 0) {
            remove_points(p, a + 1, drop);
            // The range shrinks with the array; otherwise later runs would reach past its end.
            end -= drop;
        }
    }
    return end - first;
}

static void append_point(GradientProfile *p, float distance, float height)
{
    if (p->point_count >= EDITOR_PROFILE_MAX)
        return;
    p->points[p->point_count].distance = distance;
    p->points[p->point_count].height = height;
    p->segment_types[p->point_count] = 0;
    p->point_count++;
}

void editor_profile_sample(void)
{
    GradientProfile *p = &editor.profile;
    const Terrain *t = editor.terrain;
    if (!t)
        return;
    float dx = editor.grad_end[0] - editor.grad_start[0], dz = editor.grad_end[1] - editor.grad_start[1];
    float L = sqrtf(dx * dx + dz * dz);
    p->point_count = 0;
    // A NaN or infinite length also takes the other branch; with an infinite one the loop below
    // would have no end to reach.
    if (L > 0 && isfinite(L)) {
        float ux = dx / L, uz = dz / L;
        for (int s = 0; (float)s * t->cell_size < L; s++) {
            // Multiplied anew each time rather than summed, so rounding errors don't build up. A
            // length of 10 with cells of 4 samples 0, 4 and 8, and the end is added after the loop
            // at exactly 10.
            float d = (float)s * t->cell_size;
            append_point(p, d, editor_copy_height_at(editor.grad_start[0] + ux * d,
                                                     editor.grad_start[1] + uz * d, 0));
            if (p->point_count > EDITOR_PROFILE_MAX - 2) {
                p->point_count = editor_profile_simplify(p, 0, p->point_count);
                // When thinning frees nothing, the count is held at one below the maximum, giving
                // up the newest sample if need be, so that the line's end still finds a slot.
                if (p->point_count > EDITOR_PROFILE_MAX - 2)
                    p->point_count = EDITOR_PROFILE_MAX - 1;
            }
        }
        append_point(p, L, editor_copy_height_at(editor.grad_end[0], editor.grad_end[1], 0));
    } else {
        // ends together: a flat profile of the start's height, still two points
        float h = editor_copy_height_at(editor.grad_start[0], editor.grad_start[1], 0);
        append_point(p, 0, h);
        append_point(p, 1, h);
    }
    p->point_count = editor_profile_simplify(p, 0, p->point_count);
    memset(p->segment_types, 0, sizeof p->segment_types);
    p->selected_point = -2;
}

void editor_profile_flatten(void)
{
    GradientProfile *p = &editor.profile;
    if (p->point_count < 2)
        return;
    // Read before the points are discarded: the flat profile keeps the old length, but lies at
    // height 0.
    float last = p->points[p->point_count - 1].distance;
    p->point_count = 0;
    append_point(p, 0, 0);
    append_point(p, last, 0);
    p->selected_point = -2;
}

// ---- Gradient Placement

static float distance_to(const float a[2], float x, float z)
{
    float dx = a[0] - x, dz = a[1] - z;
    return sqrtf(dx * dx + dz * dz);
}

void editor_gradient_press(void)
{
    float cx, cz;
    editor_cursor_position(&cx, &cz);
    if (distance_to(editor.grad_start, cx, cz) < 5) {
        editor.drag_kind = 1;
        // Moving the start gives up any edits: -2 makes the release sample the new line. Taking
        // the end leaves the mark alone, so an edited profile survives. The start is tested first
        // and wins where both are in reach.
        editor.profile.selected_point = -2;
    } else if (distance_to(editor.grad_end, cx, cz) < 5) {
        editor.drag_kind = 2;
    } else {
        editor.drag_kind = 0;
    }
}

void editor_gradient_drag(void)
{
    float cx, cz;
    editor_cursor_position(&cx, &cz);
    if (editor.drag_kind == 1) {
        editor.grad_start[0] = cx;
        editor.grad_start[1] = cz;
    } else if (editor.drag_kind == 2) {
        const GradientProfile *p = &editor.profile;
        if (p->selected_point == -2 || p->point_count < 1) {
            editor.grad_end[0] = cx;
            editor.grad_end[1] = cz;
            return;
        }
        // an edited profile keeps its length and only turns
        float dx = cx - editor.grad_start[0], dz = cz - editor.grad_start[1];
        float len = sqrtf(dx * dx + dz * dz);
        if (len <= 0)
            return;   // on the start itself: no direction to turn to
        // With the start at (0, 0), a length of 100 and the cursor at (30, 40), len is 50 and the
        // end goes to (60, 80): the cursor gives only the direction.
        float keep = p->points[p->point_count - 1].distance;
        editor.grad_end[0] = editor.grad_start[0] + dx / len * keep;
        editor.grad_end[1] = editor.grad_start[1] + dz / len * keep;
    }
}

void editor_gradient_release(void)
{
    // An edited profile is not sampled again, as that would overwrite the edits.
    if (editor.drag_kind != 0 && editor.profile.selected_point == -2)
        editor_profile_sample();
}

// ---- Gradient Edit: the profile as a graph on the ground at grad_start

static void graph_position(const ProfilePoint *pt, float *x, float *z)
{
    *x = editor.grad_start[0] + pt->distance;
    *z = editor.grad_start[1] - pt->height;
}

void editor_profile_press(void)
{
    GradientProfile *p = &editor.profile;
    const Terrain *t = editor.terrain;
    float cx, cz;
    editor_cursor_position(&cx, &cz);
    float pick = 0.5f * (t ? t->cell_size : 1);
    for (int i = 0; i < p->point_count; i++) {
        float gx, gz;
        graph_position(&p->points[i], &gx, &gz);
        float dx = gx - cx, dz = gz - cz;
        if (sqrtf(dx * dx + dz * dz) < pick) {
            p->selected_point = i;
            editor.drag_kind = 1;
            return;
        }
    }
    if (p->point_count >= 2 && p->point_count < EDITOR_PROFILE_MAX) {
        float d = cx - editor.grad_start[0];
        // Inserts a point where the cursor's distance lies strictly between two neighbours, which
        // keeps the distances increasing. Beyond the ends, or exactly at a point's distance,
        // nothing is inserted.
        for (int i = 1; i < p->point_count; i++)
            if (d > p->points[i - 1].distance && d < p->points[i].distance) {
                int tail = p->point_count - i;
                // Both arrays are moved up by one from i; the check for a free slot above makes
                // room for the last element.
                memmove(&p->points[i + 1], &p->points[i], sizeof(ProfilePoint) * (size_t)tail);
                memmove(&p->segment_types[i + 1], &p->segment_types[i], (size_t)tail);
                p->points[i].distance = d;
                p->points[i].height = editor.grad_start[1] - cz;
                // Both halves of the split segment keep its type, straight or curved.
                p->segment_types[i] = p->segment_types[i - 1];
                p->point_count++;
                p->selected_point = i;
                editor.drag_kind = 1;
                return;
            }
    }
    editor.drag_kind = 0;
}

void editor_profile_drag(void)
{
    GradientProfile *p = &editor.profile;
    int s = p->selected_point;
    if (editor.drag_kind != 1 || s < 0 || s >= p->point_count)
        return;
    float cx, cz;
    editor_cursor_position(&cx, &cz);
    float d = cx - editor.grad_start[0], h = editor.grad_start[1] - cz;
    // The end points move only up and down, so the profile still starts at the same distance and
    // keeps its length.
    if (s == 0 || s == p->point_count - 1) {
        p->points[s].height = h;
        return;
    }
    // Dragging a point up to or past a neighbour deletes it, since the distances must keep
    // increasing. The drag ends with it, or the next move would act on another point; the
    // selection becomes -1 and not -2, so the profile still counts as edited.
    if (d <= p->points[s - 1].distance || d >= p->points[s + 1].distance) {
        remove_points(p, s, 1);
        editor.drag_kind = 0;
        p->selected_point = -1;
        return;
    }
    p->points[s].distance = d;
    p->points[s].height = h;
}

// Switches the segment that follows the selected point between straight and curved. The last point
// has no segment after it, so its type changes nothing in the evaluation.
void editor_profile_toggle_segment(void)
{
    GradientProfile *p = &editor.profile;
    int s = p->selected_point;
    if (s >= 0 && s < p->point_count)
        p->segment_types[s] = p->segment_types[s] == 1 ? 0 : 1;
}
