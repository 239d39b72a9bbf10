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

// What the server told about each slot's rider, and about the session.
struct NetRiderInfo {
    char number[8];
    const char *model;                       // null: the default model
    const char *body_texture, *head_texture, *bike_texture, *wheels_texture;
};
extern NetRiderInfo net_riders[MAX_RIDERS];
extern const char *server_track_name;       // the session's track, null none
extern int server_gate_drop_tick;
