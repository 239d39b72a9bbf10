// robot_lines.h — the robots' racing lines: the line table and its files,
// recording and learning from riders, crediting and charging the lines robots
// ride, and the planner that chains lines into laps.
//
// The line table (terrain/track.h) has one row of TRACK_LINE_SLOTS slots per
// timed segment: the F first-lap segments, then the N segments of a normal
// lap that every later lap reuses ("folded" segment numbers).

#pragma once

#include "bike/bike.h"
#include "resources/stream.h"
#include "terrain/track.h"

enum {
    LINE_MAX_POINTS = 65536,        // a stored line longer than this is skipped
    LINE_STAT_LIMIT = 100000000,    // sums of ticks are kept below this
    LINE_COUNT_LIMIT = 65535,       // tested and failures
    LINE_FILE_SLOTS_MAX = 4096,     // a segment claiming more lines ends the file's reading
    LINE_IMPOSSIBLE = 100000000,    // planner cost of a chain that cannot be ridden
    LINE_NONE = TRACK_LINE_SLOTS,   // planner back pointer: no line
    ROBOT_PLAN_SEGMENTS = 8,        // how far ahead a robot weighs its choice
};

// Bounds of a stored point: coordinates and height in ft, speed in ft/s, lean in radians.
static const float LINE_WORLD_LIMIT = 1.0e6f;
static const float LINE_SPEED_LIMIT = 1.0e4f;
static const float LINE_LEAN_LIMIT = 100.0f;

// Timed segments of the loaded track (F + N), 0 without a line table.
int lines_segment_count(void);
// The table row of an unfolded segment number.
int lines_fold(int segment);
// Slot i of table row seg.
LineSlot *lines_slot(int seg, int i);
// The slot of row seg with that line id, or null.
LineSlot *lines_find_id(int seg, int line_id);

// Frees the points and resets the statistics (last_picked_tick is kept).
void lines_empty_slot(LineSlot *slot);
void lines_empty_table(void);
// Every slot's last_picked_tick back to "long ago".
void lines_forget_picks(void);

// Reads the named file of the track folder into the emptied table: the first
// search folder whose copy holds a line; a missing, foreign or damaged file
// leaves it empty or partly filled.
void lines_load(const char *file_name);
// Reads a "ct03" file from a stream into the emptied table; the lines kept.
int lines_read(Stream *stream);
// Thins the first-lap segments that are nearly full.
void lines_prune(void);
// Writes the table to the named file of the track folder (atomic replace);
// only with learning enabled, a loaded track and a line table with a line.
void lines_save(const char *file_name);
// One stored line into slot, or skipped when slot is null; 0 when its numbers
// or one of its points do not read (the stream is then out of step).
int lines_read_slot(Stream *stream, LineSlot *slot);

// 1 when b1 and b2 lie on different sides of the line through a1 and a2 (x, z).
int lines_segments_cross(const LinePoint *a1, const LinePoint *a2, const LinePoint *b1,
                         const LinePoint *b2);
// Expected two-segment time of a slot in ticks.
int lines_expected_time(const LineSlot *slot);
// The slot of a full row to overwrite, or -1.
int robot_slot_to_replace(LineSlot *slots);

// ---- called from the gate bookkeeping of every bike

// Appends a line point to the recording of the segment being ridden.
void lines_record_point(Bike *bike);
// A crossing accepted while in trouble voids the current segment's recording.
void lines_cancel_recording(Bike *bike);
// A non-robot rider's accepted crossing of a timed gate; search_step is how
// many gates the search skipped (0 = the expected gate).
void lines_learn(Bike *bike, int crossing, int search_step);
// A robot's accepted crossing of a timed gate.
void lines_credit(Bike *bike, int crossing);
// A robot's trouble turning from 1 to 2.
void lines_charge_trouble(Bike *bike);
void lines_discard_recordings(Bike *bike);
// Where the fastest recorded lines say a rider should head; 0 when they have
// nothing (the bike code then heads for the next gate).
int lines_target_point(const Bike *bike, float out[3], int segments_ahead);

// ---- the planner

// Centre of the circle through a, b and c in the x-z plane; y from a.
void robot_circle_centre(float out[3], const LinePoint *a, const LinePoint *b,
                         const LinePoint *c);
// 1 when line b may follow line a of the previous segment.
int robot_lines_join(const LineSlot *a, const LineSlot *b);
// Cost of a slot in ticks for a skill (0..2) or mode 3 (exploring).
int robot_slot_cost(const LineSlot *slot, int mode);
// The dynamic programme over segments start .. start + count - 1; back (may
// be null) holds (count - 1) x 45 x 45 bytes.
void robot_plan_segments(unsigned char *back, int cost[TRACK_LINE_SLOTS][TRACK_LINE_SLOTS],
                         int start, int count, int mode);
// Fills one row of line_plan for a skill.
void robot_plan_laps(int *row, int skill);
void robot_plan_all(void);

// Position along the robot's line (the driver's measure); 0 without a line.
float robot_line_progress(const Bike *bike);
