// bike_gates.h — a bike's gate crossings over the unrolled lap gate list, and
// the laps, lap times, timed segments and finish derived from them.
//
// Position p of the unrolled list is lap_gates[p] while p is below the
// first-lap count FL, else lap_gates[FL + (p - FL) mod NL]. The last position
// of lap k is its lap line, FL - 1 + (k - 1) NL.

#pragma once

#include "bike/bike.h"

enum {
    GATE_POSITION_CAP = 1 << 20,      // no gate list grows beyond this many entries
    GATE_SPARE_LAPS = 4,              // laps' worth of positions allowed beyond the race
    GATE_FREE_POSITIONS = 64,         // allowed whatever the race says
};

int bike_get_gates_passed(const Bike *bike);
// Also shortens the list to at most n entries and clears the trouble state.
void bike_set_gates_passed(Bike *bike, int n);
// The tick of that crossing, -1 when not crossed or outside the list.
int bike_get_gate_time(const Bike *bike, int position);
// Grows the list with -1 entries up to position; a negative position, or
// one beyond what the race can reach, is ignored.
void bike_set_gate_time(Bike *bike, int position, int tick);
// The largest gate position the race can reach, plus a few laps' worth.
int bike_gate_position_limit(void);
int bike_get_laps_done(const Bike *bike);
// Seconds; lap < 0 means the last completed lap. 0 when unknown.
float bike_get_lap_time(const Bike *bike, int lap);
// 1 once the bike has crossed a lap line after the leader finished the race.
int bike_check_finished(Bike *bike);
// The number of timed entries of the unrolled list before position.
int race_segment_index(int position);
