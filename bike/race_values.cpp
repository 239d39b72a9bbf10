// race_values.cpp — storage of the race values declared in race_values.h.

#include "bike/race_values.h"

RaceClock race_clock;
Bike *bike_slots[MAX_RIDERS];
StandingsEntry standings[MAX_RIDERS];
int standings_count;
int (*bike_line_target)(const Bike *bike, float out[3], int segments_ahead);
