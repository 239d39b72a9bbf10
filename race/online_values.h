// online_values.h — the network client's globals that the race reads.
//
// The multiplayer client owns and writes them; they are declared below the
// race layer so that the race step and the standings can read them. An open
// socket means online everywhere.

#pragma once

#include "bike/race_values.h"

extern int net_socket;                      // -1 offline
extern int connect_server;                  // 1 while a server is wanted
extern int client_slot;                     // RACE_NO_SLOT when none
extern int race_slot;                       // RACE_NO_SLOT when none
extern int server_tick_estimate;
extern int last_state_tick[MAX_RIDERS];     // tick of each slot's newest state
extern int rider_info_dirty;

// 1 while the socket is open.
static inline int race_online(void) { return net_socket >= 0; }
