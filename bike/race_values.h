// race_values.h — the race values that the bike code reads: the race clock,
// the rider slots and the standings.
//
// The race session owns and writes them; they are declared here, below the
// race layer, so that the bike code can read them without reaching up.

#pragma once

#include "bike/bike.h"

enum {
    MAX_RIDERS = 40,
    RACE_NO_SLOT = 40,
    RACE_NO_TICK = 1000000,    // no tick or lap number yet
};

// All in ticks of 1/128 s unless said.
struct RaceClock {
    int tick;                  // steps since the session start
    int flagger_start_tick;
    int gate_drop_tick;
    int time_limit_ticks;      // 0: a race by laps
    int laps;
    int halfway_lap;           // lap numbers; RACE_NO_TICK while unset
    int last_lap;
};

struct StandingsEntry {
    int slot;
    int gates_passed;
    int last_gate_tick;        // 0 when none
};

extern RaceClock race_clock;
extern Bike *bike_slots[MAX_RIDERS];
extern StandingsEntry standings[MAX_RIDERS];
extern int standings_count;

// Where the racing lines say a bike should head, segments_ahead timed
// segments on: 1 and the point, or 0 when the lines have nothing (then the
// next gate is used). Set by the robot slice; null until then.
extern int (*bike_line_target)(const Bike *bike, float out[3], int segments_ahead);
