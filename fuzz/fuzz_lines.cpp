// fuzz_lines.cpp — the robot line file reader against any bytes.
//
// The input is a "ct03" file for a track of 5 first-lap and 5 normal-lap
// timed segments (the starter track's). Whatever it holds, every stored line
// must have a sane point count and points inside the world, and no statistic
// may be negative; then the lines are pruned and planned as a session start does.

#include <math.h>
#include <stdint.h>
#include <stdlib.h>
#include <string.h>

#include "fuzz/fuzz_input.h"
#include "race/robot_lines.h"

enum { FIRST = 5, NORMAL = 5, SEGMENTS = FIRST + NORMAL };

static LineSlot slots[SEGMENTS * TRACK_LINE_SLOTS];
static int plan[SEGMENTS * TRACK_ROBOT_SKILLS];

static void check_slot(const LineSlot *s)
{
    if (s->point_count < 0 || s->point_count > LINE_MAX_POINTS || (s->point_count > 0) != !!s->points)
        abort();
    if (s->tested < 0 || s->failures < 0 || s->sum_time < 0 || s->sum_time2 < 0)
        abort();
    // no farther out than a robot's arithmetic on them can take
    for (int i = 0; i < s->point_count; i++)
        if (!(fabsf(s->points[i].x) <= 2 * LINE_WORLD_LIMIT) ||
            !(fabsf(s->points[i].z) <= 2 * LINE_WORLD_LIMIT) ||
            !(fabsf(s->points[i].y) <= LINE_WORLD_LIMIT) ||
            !(fabsf(s->points[i].speed) <= LINE_SPEED_LIMIT))
            abort();
}

// A slot no line was read into must be as emptying leaves it: the run then
// only has to empty the slots that hold a line.
static void check_unused(const LineSlot *s)
{
    if (s->points || s->point_count || s->rec_time != TRACK_NO_TIME ||
        s->rec_time2 != TRACK_NO_TIME || s->tested || s->best_time != TRACK_NO_TIME ||
        s->best_time2 != TRACK_NO_TIME || s->sum_time || s->sum_time2 || s->failures ||
        s->line_id)
        abort();
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    if (size > (1 << 20))
        return 0;
    line_table = slots;
    line_plan = plan;
    first_lap_timed_gates = FIRST;
    normal_lap_timed_gates = NORMAL;
    static bool emptied;   // afterwards every run leaves the table empty
    if (!emptied)
        lines_empty_table();
    emptied = true;
    // Read-only: the stream never writes to the input.
    FILE *file = fuzz_memory_file(data, size);
    int kept = 0;
    if (file) {
        Stream stream;
        fuzz_stream_over(&stream, file, (int32_t)size);
        kept = lines_read(&stream);
        fclose(file);
    }
    for (const LineSlot &s : slots)
        check_slot(&s);
    lines_prune();
    robot_plan_all();
    // Emptying the whole table, as a session start does, costs more than
    // reading a short file: only inputs too short to hold a line do it, which
    // keeps it reached.
    if (kept == 0 && size < 64) {
        lines_empty_table();
        return 0;
    }
    for (LineSlot &s : slots) {
        if (s.point_count > 0)
            lines_empty_slot(&s);
        else
            check_unused(&s);
    }
    return 0;
}
