// Where a stopped rider heads: four points on along the fastest recorded
// line of his segment, on into the next segment's line past its end, and
// the next gate's checkpoint when the lines have nothing.

#include <gtest/gtest.h>
#include <stdlib.h>
#include <string.h>

#include <vector>

#include "bike/bike_steering.h"
#include "bike/race_values.h"
#include "race/robot_lines.h"
#include "tests/bike/bike_fixture.h"
#include "tests/bike/track_fixture.h"

namespace {

// One first-lap gate and two normal-lap gates, all timed: segments 0 (first
// lap), 1 and 2 (every later lap), with a line table and the race's line
// target while it lives.
class CourseTrack {
public:
    CourseTrack() : laps_({0}, {0, 1})
    {
        slots_.assign(3 * TRACK_LINE_SLOTS, LineSlot{});
        line_table = slots_.data();
        for (LineSlot &s : slots_)
            s.rec_time = s.rec_time2 = s.best_time = s.best_time2 = TRACK_NO_TIME;
        const float gate0[3] = {7, 8, 9}, gate1[3] = {1, 2, 3};
        memcpy(checkpoints[0].pos, gate0, sizeof gate0);
        memcpy(checkpoints[1].pos, gate1, sizeof gate1);
        bike_line_target = lines_target_point;
    }
    ~CourseTrack()
    {
        bike_line_target = nullptr;
        lines_empty_table();
        line_table = nullptr;
    }
    // Points (10 i + x, y, z) for i below count into slot i of segment seg.
    void line(int seg, int slot, int count, float x, float y, float z, int time)
    {
        LineSlot *s = lines_slot(seg, slot);
        lines_empty_slot(s);
        s->points = (LinePoint *)calloc((size_t)count, sizeof(LinePoint));
        for (int i = 0; i < count; i++)
            s->points[i] = LinePoint{10.0f * i + x, y, z, 20, 0};
        s->point_count = count;
        s->rec_time = time;
    }

private:
    TestLaps laps_;
    std::vector<LineSlot> slots_;
};

TEST(CourseTarget, FourPointsOnAlongTheFastestLine)
{
    enum Setup { PLAIN, FASTER, FIRST_EMPTY, NEXT_EMPTY, NEXT_SHORT, NEXT_AHEAD, ONE_POINT };
    struct Case {
        Setup setup;
        float at[3], out[3];
    } cases[] = {
        {PLAIN, {22, 0, 1}, {60, 0, 0}},          // nearest 2, target 6
        {FASTER, {22, 0, 99}, {60, 0, 100}},      // the faster slot 5
        {FIRST_EMPTY, {22, 0, 199}, {60, 0, 200}},// slot 0 empty: the slower slot 3
        {PLAIN, {81, 0, 1}, {20, 50, 0}},         // past the end: index 2 of the next line
        {NEXT_EMPTY, {81, 0, 1}, {80, 0, 0}},     // no next line: the nearest point
        {NEXT_SHORT, {81, 0, 1}, {10, 50, 0}},    // the next line's last point
        {PLAIN, {95, 0, 1}, {7, 8, 9}},           // at both lines' ends: the gate
        {NEXT_AHEAD, {95, 0, 1}, {140, 50, 0}},   // at the end: the next line's own target
        {ONE_POINT, {22, 0, 1}, {7, 8, 9}},       // too short a line: the gate
    };
    for (const Case &c : cases) {
        CourseTrack track;
        track.line(1, 0, c.setup == ONE_POINT ? 1 : 10, 0, 0, 0, 1000);
        if (c.setup == FASTER) {
            track.line(1, 5, 10, 0, 0, 100, 500);
            lines_slot(1, 6)->rec_time = 50;            // a time left without points
            track.line(1, 7, 10, 0, 0, 100.5f, 2000);   // slower still
        }
        if (c.setup == FIRST_EMPTY) {
            lines_empty_slot(lines_slot(1, 0));
            lines_slot(1, 0)->rec_time = 100;   // a time left without points
            track.line(1, 3, 10, 0, 0, 200, 2000);
        }
        if (c.setup == NEXT_SHORT)
            track.line(2, 0, 2, 0, 50, 0, 1000);
        else if (c.setup == NEXT_AHEAD)
            track.line(2, 0, 10, 100, 50, 0, 1000);
        else if (c.setup != NEXT_EMPTY)
            track.line(2, 0, 10, 0, 50, 0, 1000);
        BikePtr bike = make_bike();
        Bike *b = bike.get();
        b->gates_passed = 1;
        dBodySetPosition(b->frame_body, c.at[0], c.at[1], c.at[2]);
        float out[3] = {-1, -1, -1};
        bike_next_target_point(b, out, 0);
        for (int i = 0; i < 3; i++)
            EXPECT_FLOAT_EQ(out[i], c.out[i]) << c.setup << " " << c.at[0] << " " << i;
    }
}

// The segments wrap into the normal lap: from the last normal segment the
// next line is the first normal segment's.
TEST(CourseTarget, TheNextSegmentWrapsIntoTheNormalLap)
{
    CourseTrack track;
    track.line(2, 0, 10, 0, 0, 0, 1000);
    track.line(1, 0, 10, 0, 70, 0, 1000);
    track.line(0, 0, 10, 0, 30, 0, 1000);   // the first lap's: never next
    BikePtr bike = make_bike();
    Bike *b = bike.get();
    b->gates_passed = 2;   // into segment 2
    dBodySetPosition(b->frame_body, 81, 0, 1);
    float out[3];
    bike_next_target_point(b, out, 0);
    EXPECT_FLOAT_EQ(out[0], 20);
    EXPECT_FLOAT_EQ(out[1], 70);
}

}  // namespace
