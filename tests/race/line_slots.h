// line_slots.h — a robot line slot filled by hand, its record times at 1000
// and a fresh line id.

#pragma once

#include <stdlib.h>
#include <string.h>

#include <vector>

#include "race/robot_lines.h"
#include "terrain/track.h"

inline void put_line(LineSlot *slot, const std::vector<LinePoint> &points, int tested = 0,
                     int sum = 0, int failures = 0)
{
    lines_empty_slot(slot);
    slot->points = (LinePoint *)malloc(sizeof(LinePoint) * points.size());
    memcpy(slot->points, points.data(), sizeof(LinePoint) * points.size());
    slot->point_count = (int)points.size();
    slot->rec_time = slot->rec_time2 = 1000;
    slot->tested = tested;
    slot->sum_time = slot->sum_time2 = sum;
    slot->failures = failures;
    slot->line_id = ++line_id_counter;
}
