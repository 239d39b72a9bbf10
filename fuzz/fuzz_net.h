// fuzz_net.h — the client's handling of one server datagram against any bytes.
//
// The client is put in the state that accepts the packet type (slot 0, its
// session 1, remote riders with bikes in slots 1 to 3; the session start is
// a stand-in), byte 0 is forced to
// the type, and the datagram goes through the same handler as a received one.
// Afterwards every remote bike must still be finite and the lists intact.

#pragma once

#include <math.h>
#include <stdint.h>
#include <stdlib.h>
#include <string.h>

#include "bike/bike.h"
#include "bike/bike_gates.h"
#include "bike/physics.h"
#include "fuzz/fuzz_ground.h"
#include "net/net_client.h"
#include "race/race.h"
#include "terrain/terrain.h"

// The session start would load a track and replace the riders; a datagram
// only needs to reach it. Names beginning with 'r' count as installed.
static void fuzz_net_session_start(const int *, const char *, int, int, int) {}
static int fuzz_net_track_installed(const char *name)
{
    return name[0] == 'r';
}

static void fuzz_net_setup(void)
{
    physics_open();
    fuzz_flat_ground();
    for (int s = 0; s < 4; s++) {
        bike_slots[s] = bike_create_physics(&bike_infos[s % BIKE_MODEL_COUNT], s);
        rider_kinds[s] = s == 0 ? RIDER_LOCAL : RIDER_REMOTE;
    }
    race_clock.laps = 3;
    NetHooks hooks;
    memset(&hooks, 0, sizeof hooks);
    hooks.session_start = fuzz_net_session_start;
    hooks.track_installed = fuzz_net_track_installed;
    net_set_hooks(&hooks);
}

static void fuzz_net_check(void)
{
    for (int s = 0; s < 4; s++) {
        const dReal *p = dBodyGetPosition(bike_slots[s]->frame_body);
        for (int i = 0; i < 3; i++)
            if (!isfinite(p[i]))
                abort();
        if (bike_get_gates_passed(bike_slots[s]) > bike_gate_position_limit())
            abort();
    }
    for (int s = 0; s < MAX_RIDERS; s++)
        if (net_rider_name[s] && strlen(net_rider_name[s]) > 1023)
            abort();
}

static int fuzz_net_run(int type, NetState state, const uint8_t *data, size_t size)
{
    static uint8_t packet[NET_PACKET_MAX];
    static int ready;
    if (!ready) {
        fuzz_net_setup();
        ready = 1;
    }
    if (size > UDP_RECEIVE_MAX)
        size = UDP_RECEIVE_MAX;
    net_reset();
    net_state = state;
    client_slot = state == NET_CONTACTING ? RACE_NO_SLOT : 0;
    race_slot = 0;
    session_id = 1;
    last_rider_info_slot = RACE_NO_SLOT;
    for (int s = 0; s < MAX_RIDERS; s++)
        last_state_tick[s] = 0;
    race_clock.tick = 1000;
    packet[0] = (uint8_t)type;
    if (size > 1)
        memcpy(packet + 1, data + 1, size - 1);
    int length = size ? (int)size : 1;
    packet[length] = 0;
    net_handle_datagram(packet, length);
    net_advance_clock();   // as the next step does, whatever clock the datagram set
    fuzz_net_check();
    return 0;
}
