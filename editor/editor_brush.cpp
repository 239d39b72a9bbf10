// editor_brush.cpp — the height brushes, Snap, the working copy's surface and
// the per-step tool driver with the view pan.
//
// A brush computes a target per vertex, blends toward it by a smooth falloff
// and writes the vertex only while it has not yet moved that far from the
// working copy, so holding a stroke still keeps the ground where the first
// application put it. Smooth averages the working copy over a disc with a sum
// that slides along each row.

#include "editor/editor.h"

#include <math.h>
#include <string.h>

#include "terrain/ground.h"

static inline int clampi(int v, int lo, int hi)
{
    return v < lo ? lo : (v > hi ? hi : v);
}

static inline float copy_at(int i, int k)
{
    int last = editor.terrain->dim - 1;
    return editor.working_copy[clampi(i, 0, last) + clampi(k, 0, last) * editor.terrain->dim];
}

// Only the cell arithmetic of the ground rule reads inv_cell_size.
static Terrain triangle_probe;

float editor_copy_height_at(float x, float z, int level)
{
    const Terrain *t = editor.terrain;
    if (!t || !editor.working_copy)
        return 0;
    level = clampi(level, 0, 30);
    int step = 1 << level;
    if (step > t->dim - 1)
        step = t->dim - 1;
    int coarse_last = (t->dim - 1) / step;
    triangle_probe.inv_cell_size = 1.0f / (t->cell_size * (float)step);
    GroundTriangle tri;
    ground_triangle(&triangle_probe, x, z, &tri);
    auto corner = [&](int ci, int ck) {
        return editor.working_copy[clampi(ci, 0, coarse_last) * step +
                                   clampi(ck, 0, coarse_last) * step * t->dim];
    };
    float a = corner(tri.ai, tri.ak);
    float b = corner(tri.ai + tri.bx, tri.ak);
    float c = corner(tri.ai, tri.ak + tri.cz);
    return a + (b - a) * tri.du + (c - a) * tri.dw;
}

// Writes b at (i, k) unless the terrain is locked.
static void write_height(int i, int k, float b)
{
    Terrain *t = editor.terrain;
    if (t->locked || !isfinite(b))
        return;
    t->modified = 1;
    if (b > t->height_max)
        t->height_max = b;
    if (b < t->height_min)
        t->height_min = b;
    t->heights[i + k * t->dim] = b;
}

static void after_height_edit(int i0, int k0, int i1, int k1)
{
    editor.pending = 1;
    editor_set_message("Update needed!");
    terrain_reshade(editor.terrain, i0, k0, i1, k1);
    editor.terrain->height_serial++;
}

static float falloff(float d, float R, float r)
{
    if (d < r)
        return 1;
    if (R - r <= 0)   // focus 1: the whole disc at full weight
        return 1;
    float f = (d - r) / (R - r);
    return 2 * f * f * f - 3 * f * f + 1;
}

// The sliding disc sum of Smooth: one row sum per disc row, carried along the row.
struct SmoothDisc {
    int n;
    int w[1024];
    int last_i, last_k;   // the vertex the sum belongs to
    double sum;
    int samples;
};

static void smooth_setup(SmoothDisc *s, float strength)
{
    int n = (int)strength;
    s->n = clampi(n, 1, 1024);
    for (int a = 0; a < s->n; a++)
        s->w[a] = (int)sqrt((double)s->n * s->n - (double)a * a);
    s->last_i = s->last_k = -1000000;
    s->sum = 0;
    s->samples = 1;
}

static float smooth_target(SmoothDisc *s, int i, int k)
{
    int n = s->n;
    if (s->last_k == k && s->last_i == i - 1) {
        for (int a = 1 - n; a <= n - 1; a++) {
            int w = s->w[a < 0 ? -a : a];
            s->sum += (double)copy_at(i + w, k + a) - (double)copy_at(i - w - 1, k + a);
        }
    } else {
        s->sum = 0;
        s->samples = 0;
        for (int a = 1 - n; a <= n - 1; a++) {
            int w = s->w[a < 0 ? -a : a];
            for (int j = i - w; j <= i + w; j++)
                s->sum += copy_at(j, k + a);
            s->samples += 2 * w + 1;
        }
    }
    s->last_i = i;
    s->last_k = k;
    return (float)(s->sum / s->samples);
}

static float smudge_target(int i, int k, const float u[2])
{
    const Terrain *t = editor.terrain;
    float x = (float)i * t->cell_size, z = (float)k * t->cell_size;
    float limit = editor.strength * t->cell_size;
    double sum = 0;
    int count = 0;
    for (int step = 0; 0.5f * t->cell_size * (float)step < limit; step++) {
        float d = 0.5f * t->cell_size * (float)step;
        sum += editor_copy_height_at(x + u[0] * d, z + u[1] * d, 0);
        count++;
    }
    return count ? (float)(sum / count) : copy_at(i, k);
}

// Signed distance of the vertex along the gradient line, and its radial distance.
static void gradient_distances(float x, float z, float *along, float *radial)
{
    float dx = editor.grad_end[0] - editor.grad_start[0];
    float dz = editor.grad_end[1] - editor.grad_start[1];
    float vx = x - editor.grad_start[0], vz = z - editor.grad_start[1];
    float len = sqrtf(dx * dx + dz * dz);
    float dot = vx * dx + vz * dz;
    float from_start = sqrtf(vx * vx + vz * vz);
    if (len <= 0) {
        // ends together: no direction, so every vertex lies at its distance from the start
        *along = 0;
        *radial = from_start;
        return;
    }
    *along = dot / len;
    *radial = dot >= 0 ? from_start : fabsf(vx * dz - vz * dx) / len;
}

static float brush_target(int mode, int i, int k, float h0, SmoothDisc *disc, const float u[2])
{
    const Terrain *t = editor.terrain;
    float x = (float)i * t->cell_size, z = (float)k * t->cell_size;
    float along, radial;
    switch (mode) {
    case EDITOR_RAISE: return h0 + editor.strength;
    case EDITOR_LOWER: return h0 - editor.strength;
    case EDITOR_SMOOTH: return smooth_target(disc, i, k);
    case EDITOR_SMUDGE: return smudge_target(i, k, u);
    default: break;
    }
    gradient_distances(x, z, &along, &radial);
    switch (mode) {
    case EDITOR_GRADIENT_LINEAR_PAINT: return editor_profile_eval(&editor.profile, along);
    case EDITOR_GRADIENT_LINEAR_ADD: return h0 + editor_profile_eval(&editor.profile, along);
    case EDITOR_GRADIENT_RADIAL_PAINT: return editor_profile_eval(&editor.profile, radial);
    default: return h0 + editor_profile_eval(&editor.profile, radial);
    }
}

// One application of a brush, resumable row by row: the widest brushes on the
// largest grid take longer than a step, so the per-step driver runs them in
// slices of BRUSH_STEP_UNITS. Each vertex depends only on the working copy and
// its own live height, so slicing never changes the result.
struct BrushJob {
    int active;
    int mode;
    float cx, cz, u[2];
    float R, r;
    int i0, i1, k0, k1;
    int next_row, next_col;   // the next vertex to do
    int commit_when_done;   // the tool was released while the job ran
    SmoothDisc disc;
};

static BrushJob job;

// About 50 ns of work each, so a step's slice stays near 3 ms.
static const long BRUSH_STEP_UNITS = 60000;

// Work units of one vertex, and of the fresh disc sum Smooth makes at a row start.
static long vertex_units(const BrushJob *j)
{
    if (j->mode == EDITOR_SMOOTH)
        return 1 + (2 * j->disc.n - 1) / 8;
    if (j->mode == EDITOR_SMUDGE)
        return 1 + (long)(editor.strength * 2) / 4;
    return 1;
}

static long row_start_units(const BrushJob *j)
{
    return j->mode == EDITOR_SMOOTH ? (long)j->disc.n * j->disc.n / 3 : 0;
}

// Sets up an application at the cursor; 0 when it does nothing at all.
static int brush_begin(void)
{
    Terrain *t = editor.terrain;
    if (!t || !editor.working_copy)
        return 0;
    BrushJob *j = &job;
    j->mode = editor.mode;
    editor_cursor_position(&j->cx, &j->cz);
    j->u[0] = j->u[1] = 0;
    if (j->mode == EDITOR_SMUDGE) {
        float dx = editor.smudge_point[0] - j->cx, dz = editor.smudge_point[1] - j->cz;
        float d2 = dx * dx + dz * dz;
        if (!(d2 >= 1))
            return 0;
        float d = sqrtf(d2);
        j->u[0] = dx / d;
        j->u[1] = dz / d;
        editor.smudge_point[0] = j->cx + j->u[0];
        editor.smudge_point[1] = j->cz + j->u[1];
    }
    j->R = editor_brush_radius();
    j->r = j->R * editor.focus;
    int last = t->dim - 1;
    j->i0 = clampi((int)floorf((j->cx - j->R) / t->cell_size), 0, last);
    j->i1 = clampi((int)ceilf((j->cx + j->R) / t->cell_size), 0, last);
    j->k0 = clampi((int)floorf((j->cz - j->R) / t->cell_size), 0, last);
    j->k1 = clampi((int)ceilf((j->cz + j->R) / t->cell_size), 0, last);
    if (j->mode == EDITOR_SMOOTH)
        smooth_setup(&j->disc, editor.strength);
    j->next_row = j->k0;
    j->next_col = j->i0;
    j->active = 1;
    return 1;
}

static void brush_span(BrushJob *j, int k, int from, int to)
{
    Terrain *t = editor.terrain;
    int gradient = j->mode >= EDITOR_GRADIENT_LINEAR_PAINT && j->mode <= EDITOR_GRADIENT_RADIAL_ADD;
    float fraction = editor.strength < 0 ? 0 : (editor.strength > 1 ? 1 : editor.strength);
    for (int i = from; i <= to; i++) {
        float dx = (float)i * t->cell_size - j->cx, dz = (float)k * t->cell_size - j->cz;
        float d = sqrtf(dx * dx + dz * dz);
        if (d >= j->R)
            continue;
        float h0 = editor.working_copy[i + k * t->dim];
        float live = t->heights[i + k * t->dim];
        float target = brush_target(j->mode, i, k, h0, &j->disc, j->u);
        float b = h0 + (target - h0) * falloff(d, j->R, j->r);
        if (!(fabsf(live - h0) < fabsf(b - h0)))
            continue;
        if (gradient) {
            float m = fraction * (b - h0);
            b = m >= 0 ? fminf(b, live + m) : fmaxf(b, live + m);
        }
        if (editor.sub_mode == EDITOR_RAISE_ONLY)
            b = fmaxf(b, h0);
        else if (editor.sub_mode == EDITOR_LOWER_ONLY)
            b = fminf(b, h0);
        write_height(i, k, b);
    }
}

// Runs rows until the budget is spent (budget < 0: to the end); 1 when done.
static int brush_run(long budget)
{
    BrushJob *j = &job;
    if (!j->active)
        return 1;
    Terrain *t = editor.terrain;
    int first = j->next_row;
    long per_vertex = vertex_units(j);
    while (j->next_row <= j->k1 && budget != 0) {
        if (j->next_col == j->i0 && budget > 0)
            budget = budget > row_start_units(j) ? budget - row_start_units(j) : 1;
        long room = budget < 0 ? (long)(j->i1 - j->next_col + 1) : budget / per_vertex;
        int count = (int)(room < 1 ? 1 : (room > j->i1 - j->next_col + 1 ? j->i1 - j->next_col + 1 : room));
        brush_span(j, j->next_row, j->next_col, j->next_col + count - 1);
        if (budget > 0)
            budget = budget > count * per_vertex ? budget - count * per_vertex : 0;
        j->next_col += count;
        if (j->next_col > j->i1) {
            j->next_col = j->i0;
            j->next_row++;
        }
    }
    int last = j->next_col == j->i0 ? j->next_row - 1 : j->next_row;
    // shading reads the neighbours: the row before this slice is shaded again
    terrain_reshade(t, j->i0, first > j->k0 ? first - 1 : first, j->i1, last);
    t->height_serial++;
    editor.pending = 1;   // a Backspace now drops the rows written so far
    if (j->next_row <= j->k1)
        return 0;
    j->active = 0;
    editor_set_message("Update needed!");
    if (j->commit_when_done) {
        j->commit_when_done = 0;
        editor_commit();
        editor_set_message("OK");   // as the release would have said
    }
    return 1;
}

void editor_brush(void)
{
    editor_brush_finish();
    if (brush_begin())
        editor_brush_finish();
}

void editor_brush_cancel(void)
{
    job.active = 0;
    job.commit_when_done = 0;
}

void editor_brush_finish(void)
{
    if (job.active) {
        int commit = job.commit_when_done;
        job.commit_when_done = 0;
        brush_run(-1);
        if (commit) {
            editor_commit();
            editor_set_message("OK");
        }
    }
}

int editor_brush_busy(void)
{
    return job.active;
}

void editor_brush_commit_when_done(void)
{
    if (job.active)
        job.commit_when_done = 1;
    else
        editor_commit();
}

int editor_snap_level(void)
{
    const Terrain *t = editor.terrain;
    int k = 0;
    while (k < 30 && t->cell_size * (float)(1 << k) < editor.strength)
        k++;
    return k;
}

void editor_snap(void)
{
    Terrain *t = editor.terrain;
    if (!t || !editor.working_copy)
        return;
    float cx, cz;
    editor_cursor_position(&cx, &cz);
    int level = editor_snap_level();
    int step = 1 << level;
    int last = t->dim - 1;
    auto corner = [&](float c) {
        int v = (int)floorf(c / t->cell_size);
        v = v >= 0 ? v / step * step : -((-v + step - 1) / step) * step;
        return clampi(v, 0, last);
    };
    int i0 = corner(cx), k0 = corner(cz);
    int i1 = clampi(i0 + step, 0, last), k1 = clampi(k0 + step, 0, last);
    for (int k = k0; k <= k1; k++)
        for (int i = i0; i <= i1; i++)
            write_height(i, k, editor_copy_height_at((float)i * t->cell_size,
                                                     (float)k * t->cell_size, level));
    after_height_edit(i0 - 1, k0 - 1, i1 + 1, k1 + 1);
}

// A paced mode acts in the step it reads a multiple of its period.
static int paced(int period)
{
    int tick = editor.tool_tick++;
    return tick % period == 0;
}

static void apply_mode(void)
{
    switch (editor.mode) {
    case EDITOR_SNAP:
        if (paced(16))
            editor_snap();
        break;
    case EDITOR_GRADIENT_PLACEMENT: editor_gradient_drag(); break;
    case EDITOR_GRADIENT_EDIT: editor_profile_drag(); break;
    case EDITOR_TIMING_GATE: editor_gate_drag(); break;
    case EDITOR_BILLBOARDS: editor_billboard_drag(); break;
    case EDITOR_STATUES: editor_statue_drag(); break;
    case EDITOR_DECALS: editor_decal_drag(); break;
    case EDITOR_TILEMAP_EDIT:
        if (paced(32)) {
            float cx, cz;
            editor_cursor_position(&cx, &cz);
            editor_tile_paint(cx, cz, editor_brush_radius());
        }
        break;
    default:
        // an application still running from the last period skips this one
        if (paced(32) && !job.active && brush_begin())
            brush_run(BRUSH_STEP_UNITS);
        break;
    }
}

void editor_apply_tool(void)
{
    if (!editor.terrain)
        return;
    if (job.active)
        brush_run(BRUSH_STEP_UNITS);
    if (editor.tool_active)
        apply_mode();
    if (editor.pan_active) {
        float wpp = editor_world_per_pixel();
        editor.view_centre[0] += (float)(editor.pan_anchor[0] - editor_input.mouse_x) * wpp;
        editor.view_centre[1] += (float)(editor.pan_anchor[1] - editor_input.mouse_y) * wpp;
        editor.pan_anchor[0] = editor_input.mouse_x;
        editor.pan_anchor[1] = editor_input.mouse_y;
    }
}
