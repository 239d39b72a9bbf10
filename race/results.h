// results.h — gate progress, standings, cutting penalties and "@results.txt".
//
// Every step each counted bike is tested against the gates around its place
// in the lap; an accepted crossing records the tick and rebuilds the
// standings, which decide the lap signals of a timed race and the race end.
// At the race end the final standings are frozen once, with a penalty for
// every stretch a rider cut shorter than the field's typical time.

#pragma once

#include "bike/race_values.h"

extern StandingsEntry final_standings[MAX_RIDERS];

void race_gate_progress(Bike *bike);
void results_update_standings(void);
// More gates first, then the earlier last gate, then the lower slot.
int results_compare_standings(const void *a, const void *b);
// Typical ticks from crossing start (-1: the race start) to crossing end.
int race_expected_time(int start, int end);
// Best lap number of a bike (0 with at most one lap done).
int results_best_lap(const Bike *bike);
// The cutting penalty in ticks of one bike's crossings.
int results_cut_penalty(const Bike *bike);
// Charges a penalty to a final entry: whole best laps off its gates while the
// penalty exceeds one, the rest added to its tick.
void results_charge_penalty(StandingsEntry *entry, const Bike *bike, int penalty);
// Writes the results file of the final standings; 1 when it was written.
int results_write(const char *path);
