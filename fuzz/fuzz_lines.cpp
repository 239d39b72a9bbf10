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
    unsigned char *copy = fuzz_padded_copy(data, size);
    FILE *file = fuzz_memory_file(copy, size);
    if (file) {
        Stream stream;
        fuzz_stream_over(&stream, file, (int32_t)size);
        lines_read(&stream);
        fclose(file);
    }
    free(copy);
    for (const LineSlot &s : slots)
        check_slot(&s);
    lines_prune();
    robot_plan_all();
    lines_empty_table();
    return 0;
}
