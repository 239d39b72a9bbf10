// robot_plan.cpp — chaining stored lines into plans.
//
// Two lines of consecutive segments chain when the second starts on the
// curve the first ends on. Each line costs ticks by its statistics and the
// skill; a dynamic programme over a run of segments finds the cheapest chain
// from every line of the first segment to every line after the run. At each
// session start every skill gets its best closed normal lap and the best first
// lap into it (line_plan); a robot runs the same programme over the next few
// segments at every choice.

#include "race/robot_lines.h"

#include <math.h>
#include <string.h>

#include "platform/vekl.h"
#include "resources/switches.h"
#include "resources/util.h"

typedef int CostTable[TRACK_LINE_SLOTS][TRACK_LINE_SLOTS];
typedef unsigned char JoinMatrix[TRACK_LINE_SLOTS][TRACK_LINE_SLOTS];

static const float PENALTY_TICKS = 5.0f * 128.0f;   // a failure's price

void robot_circle_centre(float out[3], const LinePoint *a, const LinePoint *b, const LinePoint *c)
{
    float dx = b->x - a->x, dz = b->z - a->z;
    float mx = a->x + dx / 2, mz = a->z + dz / 2;
    float hx = (c->x - b->x) / 2, hz = (c->z - b->z) / 2;
    float den = -dx * hz + dz * hx;
    if (fabsf(den) > 1e-6f) {
        float t = (((b->x + hx) * hx + (b->z + hz) * hz) - (hx * mx + hz * mz)) / den;
        out[0] = mx + dz * t;
        out[2] = mz - dx * t;
    } else {
        out[0] = mx + 1000000.0f * dz;
        out[2] = mz - 1000000.0f * dx;
    }
    out[1] = a->y;
}

static float horizontal_distance(const float c[3], const LinePoint *p)
{
    float dx = p->x - c[0], dz = p->z - c[2];
    return sqrtf(dx * dx + dz * dz);
}

int robot_lines_join(const LineSlot *a, const LineSlot *b)
{
    if (a->point_count < 3 || b->point_count < 2)
        return 0;
    const LinePoint *end = &a->points[a->point_count - 1];
    float centre[3];
    robot_circle_centre(centre, &a->points[a->point_count - 3], &a->points[a->point_count - 2], end);
    float r = horizontal_distance(centre, end);
    float v = fabsf(end->speed);
    float d0 = horizontal_distance(centre, &b->points[0]);
    float d1 = horizontal_distance(centre, &b->points[1]);
    float lo = r - 2.5f > 0 ? r - 2.5f : 0, hi = r + 2.5f;
    return v <= fabsf(b->points[0].speed) + 15 && lo * lo <= d0 * d0 && d0 * d0 <= hi * hi &&
           fabsf(d1 - d0) <= 2.0f;
}

static int binary_digits(int v)
{
    int digits = 0;
    for (; v > 0; v >>= 1)
        digits++;
    return digits;
}

int robot_slot_cost(const LineSlot *s, int mode)
{
    if (mode == 3) {
        long long runs = (long long)s->tested + 4LL * s->failures;
        if (s->tested + s->failures <= 5 || s->failures <= 4LL * s->tested)
            return runs == 0 ? 0 : 1000 * (binary_digits((int)runs) + 4);
        return 100000;
    }
    int minimum = mode == 2 ? 0 : 4;
    if (s->tested <= minimum)
        return 1000000;
    long double mean = (long double)s->sum_time / s->tested;
    long double f = (long double)s->failures / ((long double)s->tested + s->failures);
    if (mode == 1)
        f *= 1.1428572L;
    else if (mode == 2)
        f *= 4;
    if (f < 0) f = 0;
    if (f > 1) f = 1;
    return (int)(mean + PENALTY_TICKS * f);
}

// The slots of a table row that hold a line; only they can join anything.
static int used_slots(int seg, int out[TRACK_LINE_SLOTS])
{
    const LineSlot *row = lines_slot(seg, 0);
    int n = 0;
    for (int i = 0; i < TRACK_LINE_SLOTS; i++)
        if (row[i].point_count > 0)
            out[n++] = i;
    return n;
}

static void build_join(JoinMatrix join, int seg, const int *from, int from_count, int next,
                       const int *to, int to_count)
{
    memset(join, 0, sizeof(JoinMatrix));
    const LineSlot *row = lines_slot(seg, 0), *next_row = lines_slot(next, 0);
    for (int i = 0; i < from_count; i++)
        for (int k = 0; k < to_count; k++)
            if (robot_lines_join(&row[from[i]], &next_row[to[k]]))
                join[from[i]][to[k]] = 0xff;
}

// Empty slots never join, so the programme walks only the used ones; every
// other entry stays impossible (and its back pointer none), as a walk over
// all 45 would leave it. Only the rows of the first segment's used lines ever
// hold a chain, so each step rewrites just those rows.
void robot_plan_segments(unsigned char *back, CostTable cost, int start, int count, int mode)
{
    JoinMatrix join;
    int k[TRACK_LINE_SLOTS];
    int first[TRACK_LINE_SLOTS], here[TRACK_LINE_SLOTS], after[TRACK_LINE_SLOTS];
    int first_count = used_slots(lines_fold(start), first);
    for (int s = start; s < start + count; s++) {
        int seg = lines_fold(s), next_seg = lines_fold(s + 1);
        int here_count = used_slots(seg, here), after_count = used_slots(next_seg, after);
        build_join(join, seg, here, here_count, next_seg, after, after_count);
        const LineSlot *row = lines_slot(seg, 0);
        for (int i = 0; i < here_count; i++)
            k[here[i]] = robot_slot_cost(&row[here[i]], mode);
        if (s == start) {
            for (int r = 0; r < TRACK_LINE_SLOTS; r++)
                for (int c = 0; c < TRACK_LINE_SLOTS; c++)
                    cost[r][c] = join[r][c] ? k[r] : LINE_IMPOSSIBLE;
            continue;
        }
        unsigned char *step_back =
            back ? back + (size_t)(s - start - 1) * TRACK_LINE_SLOTS * TRACK_LINE_SLOTS : nullptr;
        if (step_back)
            memset(step_back, LINE_NONE, (size_t)TRACK_LINE_SLOTS * TRACK_LINE_SLOTS);
        for (int i = 0; i < first_count; i++) {
            int r = first[i];
            int next[TRACK_LINE_SLOTS];
            for (int c = 0; c < TRACK_LINE_SLOTS; c++)
                next[c] = LINE_IMPOSSIBLE;
            for (int j = 0; j < after_count; j++) {
                int c = after[j];
                int best = LINE_IMPOSSIBLE, via = LINE_NONE;
                for (int m = 0; m < here_count; m++) {
                    int a = here[m];
                    if (!join[a][c] || cost[r][a] >= LINE_IMPOSSIBLE)
                        continue;
                    int v = cost[r][a] + k[a];
                    if (v < best) {
                        best = v;
                        via = a;
                    }
                }
                next[c] = best;
                if (step_back)
                    step_back[r * TRACK_LINE_SLOTS + c] = (unsigned char)via;
            }
            memcpy(cost[r], next, sizeof next);
        }
    }
}

static int planned_id(int seg, int line)
{
    const LineSlot *s = lines_slot(seg, line);
    return s->tested > 4 ? s->line_id : 0;
}

// Fills row[start + k] for k = count - 1 .. 1 by walking the back pointers of
// the chain from line first to line last (of the segment after the run).
static void walk_back(int *row, const unsigned char *back, int start, int count, int first,
                      int last)
{
    int c = last;
    for (int k = count - 1; k >= 1; k--) {
        c = back[((size_t)(k - 1) * TRACK_LINE_SLOTS + first) * TRACK_LINE_SLOTS + c];
        if (c == LINE_NONE) {
            for (int j = k; j >= 1; j--)
                row[start + j] = 0;
            return;
        }
        row[start + k] = planned_id(lines_fold(start + k), c);
    }
}

void robot_plan_laps(int *row, int skill)
{
    int first = first_lap_timed_gates, normal = normal_lap_timed_gates;
    if (normal <= 0)
        return;   // nothing repeats: no lap to close
    int span = first > normal ? first : normal;
    unsigned char *back =
        (unsigned char *)mem_alloc((size_t)span * TRACK_LINE_SLOTS * TRACK_LINE_SLOTS);
    CostTable cost;

    robot_plan_segments(back, cost, first, normal, skill);
    int closing = 0;
    for (int r = 1; r < TRACK_LINE_SLOTS; r++)
        if (cost[r][r] < cost[closing][closing])
            closing = r;
    int normal_cost = cost[closing][closing];
    walk_back(row, back, first, normal, closing, closing);
    row[first] = planned_id(first, closing);

    int first_cost = 0;
    if (first > 0) {
        robot_plan_segments(back, cost, 0, first, skill);
        int lead = 0;
        for (int r = 1; r < TRACK_LINE_SLOTS; r++)
            if (cost[r][closing] < cost[lead][closing])
                lead = r;
        first_cost = cost[lead][closing];
        walk_back(row, back, 0, first, lead, closing);
        row[0] = planned_id(0, lead);
    }
    free(back);
    if (verbosity) {
        vekl_log("First lap: %f\n", first_cost / 128.0);
        vekl_log("Normal lap: %f\n", normal_cost / 128.0);
    }
}

void robot_plan_all(void)
{
    int segments = lines_segment_count();
    if (segments == 0)
        return;
    for (int skill = 0; skill < TRACK_ROBOT_SKILLS; skill++)
        robot_plan_laps(&line_plan[(size_t)skill * segments], skill);
}
