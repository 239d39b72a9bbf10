// race_state.cpp — storage of the race state and of the online values.

#include "race/online_values.h"
#include "race/race.h"

RiderKind rider_kinds[MAX_RIDERS];
int viewed_slot = RACE_NO_SLOT;
int time_trial;
int race_finished;
int best_lap_ticks;
int last_lap_ticks;

int net_socket = -1;
int connect_server;
int client_slot = RACE_NO_SLOT;
int race_slot = RACE_NO_SLOT;
int server_tick_estimate;
int last_state_tick[MAX_RIDERS];
int rider_info_dirty;
NetRiderInfo net_riders[MAX_RIDERS];
const char *server_track_name;
int server_gate_drop_tick;
