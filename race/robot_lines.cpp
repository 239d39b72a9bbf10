// robot_lines.cpp — the line table, its "ct03" files, recording and learning.
//
// Every non-robot rider's path is recorded every 32 steps into one of two
// recordings (even and odd segments). When the rider cleanly finishes the
// segment after a recorded one, the recording becomes a candidate line for
// its segment, judged by the rider's time over that segment and the next.
// Robots credit the lines they finish on and are charged for the ones they
// fall, stall or stray from. Statistics persist per track and skill in the
// track folder's line files, which are only written while learning is on.

#include "race/robot_lines.h"

#include <math.h>
#include <stdio.h>
#include <string.h>

#include "bike/bike_gates.h"
#include "bike/race_values.h"
#include "platform/vekl.h"
#include "resources/switches.h"
#include "resources/vfs.h"
#include "resources/util.h"
#include "terrain/terrain.h"

// Length of one race tick in seconds. Gate times, recorded times and the statistics built from
// them are integer counts of these ticks, so 128 of them make a second.
static const float STEP_SECONDS = 1.0f / 128.0f;

// Sizes each walk over the table. A null table gives 0, so the loops bounded by this count never
// touch it before it exists.
int lines_segment_count(void)
{
    if (!line_table)
        return 0;
    int n = first_lap_timed_gates + normal_lap_timed_gates;
    return n > 0 ? n : 0;
}

// Maps an unfolded segment, which keeps counting up lap after lap, to its row in the table.
// First-lap segments have rows of their own and later laps share one set. With 5 first-lap and 4
// normal gates, segment 10 becomes 5 + (10 - 5) % 4 = 6. Negative segments come back unchanged, so
// callers still check the range.
int lines_fold(int segment)
{
    int first = first_lap_timed_gates, normal = normal_lap_timed_gates;
    if (segment < first || normal <= 0)
        return segment;
    return first + (segment - first) % normal;
}

// Rows lie one after another, so lines_slot(seg, 0) can also be used as an array of
// TRACK_LINE_SLOTS slots. Nothing is checked here: seg must already be folded and in range.
LineSlot *lines_slot(int seg, int i)
{
    return &line_table[(size_t)seg * TRACK_LINE_SLOTS + i];
}

// Riders remember lines by id and not by pointer, so a line that has since been evicted is simply
// not found, even when its slot holds another line.
LineSlot *lines_find_id(int seg, int line_id)
{
    // Emptied slots carry id 0. Without this test, "no line followed" would match the first of
    // them.
    if (line_id == 0 || seg < 0 || seg >= lines_segment_count())
        return nullptr;
    for (int i = 0; i < TRACK_LINE_SLOTS; i++)
        if (lines_slot(seg, i)->line_id == line_id)
            return lines_slot(seg, i);
    return nullptr;
}

// Frees the points the slot owns and makes it reusable. The times go to TRACK_NO_TIME and not 0,
// so that the first real time wins the "less than" tests in lines_credit. The pick tick outlives
// the line because it belongs to the slot.
void lines_empty_slot(LineSlot *slot)
{
    free(slot->points);
    int picked = slot->last_picked_tick;
    memset(slot, 0, sizeof *slot);
    slot->rec_time = slot->rec_time2 = TRACK_NO_TIME;
    slot->best_time = slot->best_time2 = TRACK_NO_TIME;
    slot->last_picked_tick = picked;
}

void lines_empty_table(void)
{
    int n = lines_segment_count();
    for (int i = 0; i < n * TRACK_LINE_SLOTS; i++)
        lines_empty_slot(&line_table[i]);
}

// A large negative tick makes each slot look as if it was last picked long ago.
void lines_forget_picks(void)
{
    int n = lines_segment_count();
    for (int i = 0; i < n * TRACK_LINE_SLOTS; i++)
        line_table[i].last_picked_tick = -TRACK_NO_TIME;
}

// ---- files

// "@track/file", or 0 when it does not fit.
static int line_file_path(char *out, size_t size, const char *file_name)
{
    if (!track_name || !file_name)
        return 0;
    int n = snprintf(out, size, "@%s/%s", track_name, file_name);
    return n > 0 && (size_t)n < size;
}

static int clamp_int(int v, int lo, int hi) { return v < lo ? lo : v > hi ? hi : v; }

// Halves runaway statistics the way a long history deserves, then clamps;
// negative values from a damaged file count as 0 so no division can fail.
static void keep_statistics_in_range(LineSlot *s)
{
    // The negative values have to go before the halving, which divides by tested.
    if (s->tested < 0) s->tested = 0;
    if (s->failures < 0) s->failures = 0;
    if (s->sum_time < 0) s->sum_time = 0;
    if (s->sum_time2 < 0) s->sum_time2 = 0;
    // The rounds are capped because halving can stall: once tested is 0 or 1 the sums no longer
    // shrink, and only the clamps below bring them into range.
    for (int round = 0; round < 16; round++) {
        if (!(s->sum_time2 > LINE_STAT_LIMIT || s->tested > LINE_COUNT_LIMIT ||
              s->failures > LINE_COUNT_LIMIT))
            break;
        int h = s->tested / 2;
        if (h != 0) {
            // Scaling the mean by the new count keeps the average while the history shrinks. With
            // 101 tests summing to 50500, the mean is 500 and h is 50, so the sum becomes 25000.
            // The mean must be taken before tested changes.
            s->sum_time = h * (s->sum_time / s->tested);
            s->sum_time2 = h * (s->sum_time2 / s->tested);
            s->tested = h;
        }
        s->failures /= 2;
    }
    s->sum_time = clamp_int(s->sum_time, 0, LINE_STAT_LIMIT);
    s->sum_time2 = clamp_int(s->sum_time2, 0, LINE_STAT_LIMIT);
    s->tested = clamp_int(s->tested, 0, LINE_COUNT_LIMIT);
    s->failures = clamp_int(s->failures, 0, LINE_COUNT_LIMIT);
}

// 1 when |v| <= limit (false for NaN).
static int within(float v, float limit) { return v >= -limit && v <= limit; }

// A point a rider could have been at: inside the world square, give or take
// one world size, and at sane heights, speeds and leans (so no robot steering
// towards it computes a tile index or a distance that overflows).
static int point_in_world(const LinePoint *p)
{
    // A missing terrain or an oversized world falls back to LINE_WORLD_LIMIT, so the accepted
    // range stays bounded either way.
    float size = terrain && terrain->world_size > 0 ? terrain->world_size : LINE_WORLD_LIMIT;
    if (size > LINE_WORLD_LIMIT)
        size = LINE_WORLD_LIMIT;
    float mid = terrain && terrain->world_size > 0 ? size / 2 : 0;
    // For a world of size 1000, mid is 500 and x and z may run from -1000 to 2000. NaN fails each
    // of these tests, so it is refused too.
    return within(p->x - mid, 1.5f * size) && within(p->z - mid, 1.5f * size) &&
           within(p->y, LINE_WORLD_LIMIT) && within(p->speed, LINE_SPEED_LIMIT) &&
           within(p->lean, LINE_LEAN_LIMIT);
}

// Fails on a malformed point and on one outside the world alike. The caller treats both as a
// damaged file and stops reading.
static int read_point(Stream *stream, LinePoint *p)
{
    if (vfs_scanf(stream, " [ %f %f %f ] %f %f ", &p->x, &p->y, &p->z, &p->speed, &p->lean) != 5)
        return 0;
    return point_in_world(p);
}

// Reads one line record: nine integers, then the points. The result tells whether the stream is
// still in step, not whether a line was kept, so a skipped line also returns 1. A null slot means
// read and drop.
int lines_read_slot(Stream *stream, LineSlot *slot)
{
    int v[9];
    if (vfs_scanf(stream, " %d %d %d %d %d %d %d %d %d ", &v[0], &v[1], &v[2], &v[3], &v[4], &v[5],
                  &v[6], &v[7], &v[8]) != 9)
        return 0;
    int count = v[0];
    if (count < 1)
        return 1;
    if (count > LINE_MAX_POINTS)
        vekl_log("Skipped a line of %d points\n", count);
    // The points of an unwanted line must still be consumed, or the next header would be read from
    // the middle of them.
    if (!slot || count > LINE_MAX_POINTS) {
        LinePoint dropped;
        for (int i = 0; i < count; i++)
            if (!read_point(stream, &dropped))
                return 0;
        return 1;
    }
    // Points go into a fresh array first, so a failure halfway leaves the slot and its old line
    // untouched.
    LinePoint *points = (LinePoint *)mem_alloc(sizeof(LinePoint) * (size_t)count);
    for (int i = 0; i < count; i++) {
        if (!read_point(stream, &points[i])) {
            free(points);
            return 0;
        }
    }
    // Emptying must come before the new fields are set: it frees the old points and zeroes the
    // rest of the slot.
    lines_empty_slot(slot);
    slot->points = points;
    slot->point_count = count;
    slot->rec_time = v[1];
    slot->rec_time2 = v[2];
    slot->tested = v[3];
    slot->best_time = v[4];
    slot->best_time2 = v[5];
    slot->sum_time = v[6];
    slot->sum_time2 = v[7];
    slot->failures = v[8];
    // Ids are not stored in the file. Each loaded line gets a new one, so ids remembered from
    // before the load do not match it.
    slot->line_id = ++line_id_counter;
    keep_statistics_in_range(slot);
    return 1;
}

// Returns how many lines were kept. Lines read before a damaged spot stay in the table, since each
// slot is filled only once its own record is complete.
int lines_read(Stream *stream)
{
    int segments = lines_segment_count();
    int stored = -1, kept = 0;
    // The stored segment count must match the track's current gates. Otherwise the lines would
    // land in the wrong segments.
    if (segments == 0 || vfs_scanf(stream, "ct03 %d ", &stored) != 1 || stored != segments)
        return 0;
    for (int seg = 0; seg < segments; seg++) {
        int count;
        if (vfs_scanf(stream, " %d ", &count) != 1)
            break;
        if (count > LINE_FILE_SLOTS_MAX) {
            vekl_log("Bad line count %d in segment %d\n", count, seg);
            break;
        }
        int read = 0;
        for (int i = 0; i < count; i++) {
            // A file may hold more lines per segment than the table does. The surplus is read into
            // a null slot, which drops it but keeps the stream in step.
            LineSlot *slot = i < TRACK_LINE_SLOTS ? lines_slot(seg, i) : nullptr;
            if (!lines_read_slot(stream, slot))
                break;   // the rest of the file is out of step
            kept += slot && slot->point_count > 0;
            read++;
        }
        if (read < count)
            break;
        if (verbosity)
            vekl_log("%d: %d\n", seg, count);
    }
    return kept;
}

static int lines_read_path(const char *path)
{
    Stream *stream = vfs_open(path, "rb");
    if (!stream)
        return 0;
    int kept = lines_read(stream);
    vfs_close(stream);
    return kept;
}

// The home folder's copy carries what robots learnt since the track was
// installed, so it comes first; but one that holds no line at all (a track
// whose gates changed, a save from before any line was learnt) must not hide
// the lines shipped with the track, so the next folder is tried then.
void lines_load(const char *file_name)
{
    char path[1024];
    if (lines_segment_count() == 0 || !line_file_path(path, sizeof path, file_name))
        return;
    // Plain folders are tried in search order, and the first file that yields even one line ends
    // the search.
    for (int i = 0; vfs_search_dir(i); i++) {
        int n = snprintf(path, sizeof path, "%s%s/%s", vfs_search_dir(i), track_name, file_name);
        if (n <= 0 || (size_t)n >= sizeof path)
            continue;
        if (lines_read_path(path) > 0)
            return;
        // Each further attempt starts from a table without lines.
        lines_empty_table();
    }
    if (line_file_path(path, sizeof path, file_name))
        lines_read_path(path);   // inside an archive
}

// Writes the format lines_read expects. Without learning, without segments or without a single
// line it returns before the file is opened, so an existing one is not truncated.
void lines_save(const char *file_name)
{
    int segments = lines_segment_count();
    char path[512];
    if (!learning_enabled || segments == 0 || !line_file_path(path, sizeof path, file_name))
        return;
    int used = 0;
    for (int i = 0; i < segments * TRACK_LINE_SLOTS; i++)
        used += line_table[i].point_count > 0;
    if (used == 0)
        return;   // nothing learnt: keep whatever file there is
    Stream *stream = vfs_open(path, "=wb");
    if (!stream) {
        vekl_log("Can't write %.900s\n", path);
        return;
    }
    // Numbers as "C" writes them, whatever the user's locale.
    locale_t previous = uselocale(util_c_locale());
    vfs_printf(stream, "ct03 %d\n", segments);
    for (int seg = 0; seg < segments; seg++) {
        int used = 0;
        for (int i = 0; i < TRACK_LINE_SLOTS; i++)
            used += lines_slot(seg, i)->point_count > 0;
        // The count has to equal the number of records that follow, so it is taken with the same
        // point_count test that skips empty slots below.
        vfs_printf(stream, "%d\n", used);
        for (int i = 0; i < TRACK_LINE_SLOTS; i++) {
            const LineSlot *s = lines_slot(seg, i);
            if (s->point_count <= 0)
                continue;
            vfs_printf(stream, "%d %d %d %d %d %d %d %d %d\n", s->point_count, s->rec_time,
                       s->rec_time2, s->tested, s->best_time, s->best_time2, s->sum_time,
                       s->sum_time2, s->failures);
            for (int k = 0; k < s->point_count; k++) {
                const LinePoint *p = &s->points[k];
                vfs_printf(stream, "[%f %f %f] %f %f\n", p->x, p->y, p->z, p->speed, p->lean);
            }
        }
    }
    // The thread's locale must be put back on the way out, because the change would otherwise
    // reach all later formatting on this thread.
    uselocale(previous);
    if (!vfs_close(stream))
        vekl_log("Can't write %.900s\n", path);
}

// ---- pruning and eviction

int lines_segments_cross(const LinePoint *a1, const LinePoint *a2, const LinePoint *b1,
                         const LinePoint *b2)
{
    // Only half of a crossing test, seen from above in x and z: it tells whether b1 and b2 lie
    // strictly on opposite sides of the endless line through a1 and a2. With a from (0,0) to
    // (10,0), a b running from z -1 to z 1 passes even at x = 50, so callers also ask with the
    // pairs swapped. Touching gives 0 and does not count.
    float dx = a2->x - a1->x, dz = a2->z - a1->z;
    float s1 = dx * (b1->z - a1->z) - dz * (b1->x - a1->x);
    float s2 = dx * (b2->z - a1->z) - dz * (b2->x - a1->x);
    return (s1 < 0 && s2 > 0) || (s1 > 0 && s2 < 0);
}

// Compares each stretch of one line with each of the other, so the cost grows with the product of
// their point counts. It stops at the first crossing.
static int lines_cross(const LineSlot *a, const LineSlot *b)
{
    for (int i = 0; i + 1 < a->point_count; i++)
        for (int k = 0; k + 1 < b->point_count; k++) {
            const LinePoint *a1 = &a->points[i], *a2 = &a->points[i + 1];
            const LinePoint *b1 = &b->points[k], *b2 = &b->points[k + 1];
            if (lines_segments_cross(a1, a2, b1, b2) && lines_segments_cross(b1, b2, a1, a2))
                return 1;
        }
    return 0;
}

// Expected ticks over the line's segment and the next, with falls priced in at 640 ticks, or 5
// seconds. An untested line is assumed to take a quarter longer than its recording. One with 3
// tests summing to 3000 and 1 failure costs 640 / 4 + 1000 = 1160.
int lines_expected_time(const LineSlot *s)
{
    if (s->tested < 1)
        return (s->rec_time2 * 5) / 4 + (s->failures >= 1 ? 640 : 0);
    return (s->failures * 640) / (s->tested + s->failures) + s->sum_time2 / s->tested;
}

static float distance_squared(const LinePoint *a, const LinePoint *b)
{
    float dx = a->x - b->x, dy = a->y - b->y, dz = a->z - b->z;
    return dx * dx + dy * dy + dz * dz;
}

// Picks the line with the highest expected time, or -1 when none may go. It only chooses; the
// caller empties the slot.
int robot_slot_to_replace(LineSlot *slots)
{
    int proven = 0;
    for (int i = 0; i < TRACK_LINE_SLOTS; i++)
        proven += slots[i].failures < slots[i].tested;
    // A line is proven when it has more tests than failures. Empty slots have 0 of both and do not
    // count.
    int chosen = -1;
    long long chosen_e = 0;
    for (int i = 0; i < TRACK_LINE_SLOTS; i++) {
        const LineSlot *s = &slots[i];
        if (s->point_count <= 0)
            continue;
        // Until 23 lines are proven, proven ones are protected and only the others can be
        // replaced.
        if (proven < 23 && s->failures < s->tested)
            continue;
        long long e = lines_expected_time(s);
        int alone = 1;
        for (int k = 0; k < TRACK_LINE_SLOTS && alone; k++)
            if (k != i && slots[k].point_count > 0 &&
                distance_squared(&s->points[0], &slots[k].points[0]) < 4)
                alone = 0;
        // A line whose first point has no other line's start within 2 units is judged a quarter
        // cheaper, which keeps variety in the table. At 1200 it counts as 900 and outlasts a
        // crowded line at 1000.
        if (alone)
            e = (e * 3) / 4;
        if (chosen < 0 || e > chosen_e) {
            chosen = i;
            chosen_e = e;
        }
    }
    return chosen;
}

// A later slot replaces the crossing candidate on equal counts when it has
// the better record.
static int better_candidate(const LineSlot *later, const LineSlot *candidate)
{
    if (later->tested > 0 && candidate->tested <= 0)
        return 1;
    if (later->tested > 0 && candidate->tested > 0)
        return later->sum_time2 / later->tested < candidate->sum_time2 / candidate->tested;
    if (later->tested <= 0 && candidate->tested <= 0)
        return later->rec_time2 < candidate->rec_time2;
    return 0;
}

// Thins a segment to at most 43 counted lines. Each round can remove one line for crossing others
// and one for its expected time, and the crossings are counted anew because a removal changes
// them.
static void prune_segment(int seg)
{
    LineSlot *slots = lines_slot(seg, 0);
    int used = 0;
    for (int i = 0; i < TRACK_LINE_SLOTS; i++)
        used += slots[i].point_count > 0;
    while (used > 43) {
        // Crossing is symmetric (both straddle tests, either way round), so
        // each pair is tested once.
        int crossings_of[TRACK_LINE_SLOTS] = {0};
        for (int a = 0; a < TRACK_LINE_SLOTS; a++) {
            if (slots[a].point_count < 2)
                continue;
            for (int b = a + 1; b < TRACK_LINE_SLOTS; b++)
                if (slots[b].point_count >= 2 && lines_cross(&slots[a], &slots[b])) {
                    crossings_of[a]++;
                    crossings_of[b]++;
                }
        }
        int candidate = -1, most = 0;
        for (int a = 0; a < TRACK_LINE_SLOTS; a++) {
            if (slots[a].point_count < 2)
                continue;
            int crossings = crossings_of[a];
            if (crossings < 1)
                continue;
            // The first line with a crossing always passes the first half, since most starts at 0.
            // The second half therefore never indexes slots with -1.
            if (crossings > most ||
                (crossings == most && better_candidate(&slots[a], &slots[candidate]))) {
                candidate = a;
                most = crossings;
            }
        }
        if (candidate >= 0)
            lines_empty_slot(&slots[candidate]);
        int evict = robot_slot_to_replace(slots);
        if (evict >= 0)
            lines_empty_slot(&slots[evict]);
        // The count drops by two per round whatever was emptied, so the loop always ends. Starting
        // at 46 it runs twice, through 44 to 42.
        used -= 2;
    }
}

void lines_prune(void)
{
    // Only the first-lap rows are pruned; the rows shared by later laps are left as they are.
    int first = lines_segment_count() > 0 ? first_lap_timed_gates : 0;
    for (int seg = 0; seg < first; seg++)
        prune_segment(seg);
}

// ---- recording and learning

static int crossing_is_timed(int c)
{
    // A crossing is timed when passing it moves the rider into a new segment.
    return race_segment_index(c + 1) > race_segment_index(c);
}

// The timed crossing before c, or -1.
static int previous_timed(int c)
{
    for (int k = c - 1; k >= 0; k--)
        if (crossing_is_timed(k))
            return k;
    return -1;
}

// True when no crossing from from to to, both included, lacks a time (-1). A negative from starts
// at crossing 0, and an empty range is true.
static int all_timed(const Bike *bike, int from, int to)
{
    for (int k = from < 0 ? 0 : from; k <= to; k++)
        if (bike_get_gate_time(bike, k) == -1)
            return 0;
    return 1;
}

static int time_of(const Bike *bike, int crossing)
{
    // Crossing -1 stands for the start of the race at tick 0, so the first segment can be timed
    // like the others.
    return crossing < 0 ? 0 : bike_get_gate_time(bike, crossing);
}

static void reset_recording(Bike *bike, int parity)
{
    // Only the count is reset; the array itself is kept for the next recording.
    bike->robot_fields.line_recordings[parity].count = 0;
    bike->robot_fields.recording_cancelled &= ~(1 << parity);
}

void lines_discard_recordings(Bike *bike)
{
    reset_recording(bike, 0);
    reset_recording(bike, 1);
}

void lines_record_point(Bike *bike)
{
    const dReal *p = dBodyGetPosition(bike->frame_body);
    const dReal *v = dBodyGetLinearVel(bike->frame_body);
    LinePoint point;
    point.x = (float)p[0];
    point.y = (float)p[1];
    point.z = (float)p[2];
    point.speed = sqrtf((float)(v[0] * v[0] + v[1] * v[1] + v[2] * v[2]));
    // A negative speed marks a point where neither wheel touched the ground. Code that needs the
    // plain speed has to take the absolute value.
    if (!(bike->front_contact.depth > 0) && !(bike->rear_contact.depth > 0))
        point.speed = -point.speed;
    point.lean = bike_body_lean(bike->frame_body);
    // The parity of the current segment selects the recording, so the previous segment's points
    // survive while this one is ridden.
    int s = race_segment_index(bike_get_gates_passed(bike));
    grow_array_append(&bike->robot_fields.line_recordings[s & 1], &point);
}

// Marks only the recording of the segment being ridden. The mark stays until that recording is
// reset, so lines_learn still sees it one segment later.
void lines_cancel_recording(Bike *bike)
{
    int s = race_segment_index(bike_get_gates_passed(bike));
    bike->robot_fields.recording_cancelled |= 1 << (s & 1);
}

// Equal means the same number of points, each within 1/16 in signed speed and 1/16 in distance
// (0.00390625 is 1/16 squared). Lean is not compared.
static int is_duplicate(const LineSlot *slot, const LinePoint *points, int count)
{
    if (slot->point_count != count)
        return 0;
    for (int i = 0; i < count; i++) {
        if (fabsf(slot->points[i].speed - points[i].speed) > 0.0625f)
            return 0;
        if (distance_squared(&slot->points[i], &points[i]) > 0.00390625f)
            return 0;
    }
    return 1;
}

static float ticks_to_seconds(int ticks) { return ticks * STEP_SECONDS; }

// Stores a copy of the recording in the segment's table row. d1 is the time over its own segment
// and d2 the time over that and the next. Duplicates are refused first, then an empty slot is
// preferred, and only a full row costs another line its place.
static void learn_into(int seg, const GrowArray *recording, int d1, int d2)
{
    const LinePoint *points = (const LinePoint *)recording->data;
    int count = recording->count;
    LineSlot *slots = lines_slot(seg, 0);
    for (int i = 0; i < TRACK_LINE_SLOTS; i++)
        if (is_duplicate(&slots[i], points, count)) {
            if (verbosity)
                vekl_log("auto pilot: %d rejected (duplicate)\n", seg);
            return;
        }
    int target = -1;
    for (int i = 0; i < TRACK_LINE_SLOTS && target < 0; i++)
        if (slots[i].point_count <= 0)
            target = i;
    LineSlot *s;
    if (target < 0) {
        target = robot_slot_to_replace(slots);
        if (target < 0)
            return;
        s = &slots[target];
        // The newcomer is rated as lines_expected_time rates an untested line, at 5/4 of its time.
        // With d2 = 1000 it counts as 1250, so a present line expected at 1160 stays.
        if (lines_expected_time(s) < (d2 * 5) / 4) {
            if (verbosity)
                vekl_log("auto pilot: %d rejected (too slow)\n", seg);
            return;
        }
    }
    s = &slots[target];
    if (verbosity) {
        float mean = s->tested > 0 ? ticks_to_seconds(s->sum_time / s->tested) : 0;
        float mean2 = s->tested > 0 ? ticks_to_seconds(s->sum_time2 / s->tested) : 0;
        vekl_log("auto pilot: evicting %d (times: %.2f %.2f tested (%d %d): %.2f %.2f repl: %f "
                 "%f)\n",
                 seg, ticks_to_seconds(s->rec_time), ticks_to_seconds(s->rec_time2), s->tested,
                 s->failures, mean, mean2, ticks_to_seconds(d1), ticks_to_seconds(d2));
    }
    lines_empty_slot(s);
    s->points = (LinePoint *)mem_alloc(sizeof(LinePoint) * (size_t)count);
    // The points are copied because the rider's recording array is used again for a later segment.
    memcpy(s->points, points, sizeof(LinePoint) * (size_t)count);
    s->point_count = count;
    s->rec_time = d1;
    s->rec_time2 = d2;
    s->line_id = ++line_id_counter;
}

// Called when a rider crosses the timed gate that ends segment s. Only now is the time over two
// segments known for the recording of segment s - 1, so that is the one learnt. A nonzero
// search_step drops both recordings and teaches nothing.
void lines_learn(Bike *bike, int crossing, int search_step)
{
    if (search_step != 0) {
        lines_discard_recordings(bike);
        return;
    }
    int s = race_segment_index(crossing);
    // This is the parity of s - 1. At the end of segment 3 it is 0, the recording that holds
    // segment 2 and will next take segment 4.
    int p = (s + 1) & 1;
    if (s > 0 && lines_segment_count() > 0) {
        // g0 to g1 is the recorded segment and g1 to g2 the one after it. For the very first
        // segment g0 is -1 and its time is 0.
        int g2 = crossing, g1 = previous_timed(g2), g0 = g1 >= 0 ? previous_timed(g1) : -1;
        if (g1 >= 0 && all_timed(bike, g0, g2)) {
            int t0 = time_of(bike, g0), t1 = time_of(bike, g1), t2 = time_of(bike, g2);
            int seg = lines_fold(s - 1);
            const GrowArray *rec = &bike->robot_fields.line_recordings[p];
            int cancelled = (bike->robot_fields.recording_cancelled >> p) & 1;
            if (rec->count == 0 || cancelled) {
                if (verbosity)
                    vekl_log("auto pilot: %d canceled\n", seg);
            } else if (rec->count <= LINE_MAX_POINTS) {
                learn_into(seg, rec, t1 - t0, t2 - t0);
            }
        }
    }
    // Ready for segment s + 1; the recording of segment s stays for the next crossing.
    reset_recording(bike, p);
}

static void point_on_line(const Bike *bike, int i, LinePoint *out)
{
    const GrowArray *line = &bike->robot_fields.robot_line;
    // Clamps to the ends of the line, which must have at least one point.
    if (i < 0) i = 0;
    if (i > line->count - 1) i = line->count - 1;
    *out = ((const LinePoint *)line->data)[i];
}

// On its line: near the stretch the driver measures from, and about as fast
// as the line was ridden.
static int robot_is_on_line(const Bike *bike)
{
    if (bike->robot_fields.robot_line.count <= 0)
        return 0;
    int i = (int)robot_line_progress(bike);
    LinePoint a, b;
    point_on_line(bike, i - 1, &a);
    point_on_line(bike, i, &b);
    const dReal *pos = dBodyGetPosition(bike->frame_body);
    const dReal *vel = dBodyGetLinearVel(bike->frame_body);
    float p[3] = {(float)pos[0], (float)pos[1], (float)pos[2]};
    float d[3] = {b.x - a.x, b.y - a.y, b.z - a.z};
    float w[3] = {p[0] - a.x, p[1] - a.y, p[2] - a.z};
    // Both points are the same at the clamped ends. dd is then 0 and the distance is measured to
    // that point instead of dividing by zero.
    float dd = d[0] * d[0] + d[1] * d[1] + d[2] * d[2];
    float t = dd > 0 ? (w[0] * d[0] + w[1] * d[1] + w[2] * d[2]) / dd : 0;
    float off[3] = {w[0] - t * d[0], w[1] - t * d[1], w[2] - t * d[2]};
    // More than 4 units away from the line through a and b counts as strayed. t is not clamped, so
    // being ahead of or behind the stretch costs nothing.
    if (off[0] * off[0] + off[1] * off[1] + off[2] * off[2] > 16)
        return 0;
    float speed = sqrtf((float)(vel[0] * vel[0] + vel[1] * vel[1] + vel[2] * vel[2]));
    // This is only an upper limit: riding slower than the line passes. Where the faster of the two
    // points was ridden at 30, the robot may do up to 32.
    return 0.9375f * speed <= fabsf(a.speed) || 0.9375f * speed <= fabsf(b.speed);
}

static void clear_followed(Bike *bike)
{
    memset(bike->robot_fields.followed_line_ids, 0, sizeof bike->robot_fields.followed_line_ids);
}

static void charge_followed(Bike *bike, int segment)
{
    if (segment < 0)
        return;
    // The last four segments' ids sit in a ring indexed by the unfolded segment, while the table
    // lookup needs the folded one. Clearing the id afterwards means one ride charges a line at
    // most once.
    int *id = &bike->robot_fields.followed_line_ids[segment & 3];
    LineSlot *slot = lines_find_id(lines_fold(segment), *id);
    if (slot && slot->failures < LINE_COUNT_LIMIT)
        slot->failures++;
    *id = 0;
}

// The robots' counterpart of lines_learn, called at the timed gate ending segment s. It credits
// the line followed in segment s - 1 with the times over one and two segments, the same measures a
// recording gets. Both recordings are dropped on every path.
void lines_credit(Bike *bike, int crossing)
{
    int s = race_segment_index(crossing);
    if (s <= 0 || lines_segment_count() == 0) {
        lines_discard_recordings(bike);
        return;
    }
    int g2 = crossing, g1 = previous_timed(g2), g0 = g1 >= 0 ? previous_timed(g1) : -1;
    int on_line = g1 >= 0 && robot_is_on_line(bike) && all_timed(bike, g0 + 1, g1);
    if (on_line) {
        // A robot on its line but with a gate time missing is neither credited nor charged.
        if (all_timed(bike, g0, g2)) {
            int t0 = time_of(bike, g0), d1 = time_of(bike, g1) - t0, d2 = time_of(bike, g2) - t0;
            int id = bike->robot_fields.followed_line_ids[(s - 1) & 3];
            LineSlot *slot = lines_find_id(lines_fold(s - 1), id);
            if (slot) {
                slot->tested++;
                if (d1 < slot->best_time) slot->best_time = d1;
                if (d2 < slot->best_time2) slot->best_time2 = d2;
                slot->sum_time += d1;
                slot->sum_time2 += d2;
                keep_statistics_in_range(slot);
            }
        }
    } else {
        // A robot that strayed costs the line of segment s a failure and forgets the rest, so its
        // older lines earn no credit at the next gate.
        charge_followed(bike, s);
        clear_followed(bike);
    }
    lines_discard_recordings(bike);
}

void lines_charge_trouble(Bike *bike)
{
    int gates = bike_get_gates_passed(bike);
    int s = race_segment_index(gates);
    charge_followed(bike, s);
    // Trouble within a second of the last gate is blamed on the previous segment's line as well,
    // as it may have led there. With that gate at tick 1000 and the clock at 1100, 100 / 128 =
    // 0.78 s, so both are charged. A missed gate has time -1 and is left out.
    int last = gates > 0 ? bike_get_gate_time(bike, gates - 1) : -1;
    if (last >= 0 && (race_clock.tick - last) * STEP_SECONDS < 1.0f)
        charge_followed(bike, s - 1);
    // With the ids gone, a second call for the same trouble charges nothing.
    clear_followed(bike);
}

// ---- where a stopped rider should head

// The fastest recorded line of an unfolded segment, or null when it has
// too few points.
static const LineSlot *best_line(int segment)
{
    int seg = lines_fold(segment);
    if (seg < 0 || seg >= lines_segment_count())
        return nullptr;
    // Slot 0 is the starting choice even when empty, so a segment without lines returns an empty
    // slot. Callers have to check point_count.
    const LineSlot *best = lines_slot(seg, 0);
    for (int i = 1; i < TRACK_LINE_SLOTS; i++) {
        const LineSlot *s = lines_slot(seg, i);
        if (s->point_count > 0 && (best->point_count <= 0 || s->rec_time < best->rec_time))
            best = s;
    }
    return best;
}

// Aims four points past the nearest point of the fastest line. At one point every 32 steps that is
// about a second of riding. With segments_ahead 0 it moves on to the next segment's line if the
// rider is at the end of this one; with 1 it looks only at the next. When it returns 0, out is
// untouched.
int lines_target_point(const Bike *bike, float out[3], int segments_ahead)
{
    for (int k = segments_ahead; k <= 1; k++) {
        int segment = race_segment_index(bike_get_gates_passed(bike)) + k;
        const LineSlot *line = best_line(segment);
        if (!line || line->point_count < 2)
            return 0;
        const dReal *p = dBodyGetPosition(bike->frame_body);
        LinePoint here{(float)p[0], (float)p[1], (float)p[2], 0, 0};
        int nearest = 0;
        for (int i = 1; i < line->point_count; i++)
            if (distance_squared(&line->points[i], &here) <
                distance_squared(&line->points[nearest], &here))
                nearest = i;
        if (nearest == line->point_count - 1)
            continue;   // at its end: look at the next segment's line
        const LinePoint *target = &line->points[nearest];
        if (nearest + 4 < line->point_count) {
            target = &line->points[nearest + 4];
        } else {
            const LineSlot *next = best_line(segment + 1);
            if (next && next->point_count > 0) {
                // Carries the lookahead into the next line. With 10 points and nearest 8, i is 2,
                // the next line's third point; a shorter line gives its last. Without a next line
                // the target stays at the nearest point.
                int i = nearest + 4 - line->point_count;
                target = &next->points[i < next->point_count ? i : next->point_count - 1];
            }
        }
        out[0] = target->x;
        out[1] = target->y;
        out[2] = target->z;
        return 1;
    }
    return 0;
}
