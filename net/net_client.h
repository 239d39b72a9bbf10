// net_client.h — the multiplayer client: joins one race server, follows its
// session and trades bike states, gate crossings, chat and rider infos.
//
// net_step runs once per fixed step before the race step and does nothing
// while no server is wanted. The globals the race reads (net_socket,
// connect_server, client_slot, race_slot, server_tick_estimate,
// last_state_tick, rider_info_dirty) are declared in race/online_values.h;
// this module writes them. What the client needs from the layers above it
// (the track list, the appearance lists, the session start, the menus) it
// reaches through NetHooks, installed by the front end at start-up.

#pragma once

#include <stdint.h>

#include "bike/bike_state.h"
#include "net/net_wire.h"
#include "net/udp.h"
#include "race/online_values.h"

enum NetState {
    NET_CONTACTING = 0,
    NET_SEND_INFO = 3,
    NET_TRACK_ACK = 5,
    NET_RIDER_ACK = 7,
    NET_READY = 9,
    NET_RACING = 11,
    NET_RESTART_ACK = 14,
    NET_DISCONNECTING = 15,
};

enum {
    STATE_SEND_PERIOD = 4,             // ticks
    NET_RING_LENGTH = 128,
    NET_RECEIVE_PER_STEP = 256,        // datagrams handled by one step at most
    NET_LAG_QUEUE = 1024,
    NET_DISCONNECT_TRIES = 3,          // goodbyes sent before giving up on the server
    NET_NUMBER_SIZE = 4,
};

static const double NET_SEND_INTERVAL = 1.0;            // s
static const double RELIABLE_RESEND_INTERVAL = 0.5;     // s
static const double NET_SERVER_TIMEOUT = 10.0;          // s without a datagram

// The appearance lists a rider info name is looked up in.
enum NetAppearanceList {
    NET_LIST_GEAR = 0,
    NET_LIST_BIKE_GRAPHICS = 1,
    NET_LIST_WHEEL_GRAPHICS = 2,
    NET_LIST_HELMET = 3,
};

struct NetHooks {
    // 1 when name is an installed track folder (exact comparison).
    int (*track_installed)(const char *name);
    // The local texture path of the entry called name in one appearance list
    // (bike graphics lists depend on the bike model); null for the default.
    const char *(*appearance_path)(int list, const char *bike, const char *name);
    // The player's own look, as names.
    void (*own_appearance)(NetAppearance *out);
    // Starts the server's session (by default the race's online session_start
    // with robot skill 0): lineup per slot (LineupKind), the track's folder
    // name, time limit (ticks), laps and the gate drop tick.
    void (*session_start)(const int *kinds, const char *track, int time_limit, int laps,
                          int gate_drop);
    // The "Record Demo" choice of the New Race menu.
    int (*record_demo)(void);
    // 1 while a menu is shown that edits the look (the list chooser, Bike Setup).
    int (*look_menu_shown)(void);
};

// For an appearance_path hook: the path of the entry called name (exact
// comparison) in a list of count parallel names and paths; null when the
// list has no such entry or the entry's path is none (the default).
const char *net_list_path(const char *const *names, const char *const *paths, int count,
                          const char *name);

// Hooks left null get the built-in ones: the installed-track test of the
// track layer, no appearance lists (every look the default), an empty own
// look, the race's session start without demo recording, no menus shown.
void net_set_hooks(const NetHooks *hooks);

struct ReliableMessage {
    double resend_time;                // 0: at the next step
    ReliableMessage *next;
    uint32_t sequence;
    int length;
    uint8_t bytes[NET_RELIABLE_MAX];
};

// Client state (see net_reset for the values between connections).
extern NetState net_state;
extern UdpAddress server_address;
extern uint32_t client_nonce;
extern uint32_t session_id;
extern int session_time_limit, session_laps, session_gate_drop;
extern uint8_t server_track_digest[20];
extern uint32_t server_tick;
extern double last_send_time;
extern ReliableMessage *reliable_head;
extern uint32_t reliable_out_seq, reliable_in_seq;
extern int last_gates_reported;
extern int last_rider_info_slot;

// Per slot.
extern int net_kinds[MAX_RIDERS];
extern const char *net_rider_bike[MAX_RIDERS];            // a known model name, or ""
extern const char *net_rider_gear[MAX_RIDERS];            // local texture paths, "" default
extern const char *net_rider_bike_graphics[MAX_RIDERS];
extern const char *net_rider_wheel_graphics[MAX_RIDERS];
extern const char *net_rider_helmet[MAX_RIDERS];
extern char net_rider_number[MAX_RIDERS][NET_NUMBER_SIZE];
extern const char *net_rider_name[MAX_RIDERS];
// The race's net_riders (race/online_values.h) are filled from these.
extern int rider_ping[MAX_RIDERS];                        // ticks

// Simulated network trouble, from the command line.
extern double fake_lag;    // s
extern int fake_loss;      // percent
// Datagrams one step handles at most (NET_RECEIVE_PER_STEP; tests lower it).
extern int net_receive_cap;
// The random draw for simulated loss, 0..32767 (rand by default).
void net_set_loss_draw(int (*draw)(void));

// The server text "host[:port]" and the password; both are copied. The
// password stays in memory only: it is never logged, shown or saved.
void net_set_server(const char *server);
const char *net_server_text(void);
void net_set_password(const char *password);
// Takes the password from the environment variable "ZELVO_PASSWORD" when it
// is set; 1 when it was.
int net_password_from_environment(void);
int net_has_password(void);

// Steps between two states of a remote rider: the tick difference (modulo
// 2^32) clamped to 1..128.
int net_state_steps(uint32_t tick, uint32_t previous);

void net_step(void);
// The step's advance of server_tick_estimate once the server's clock is known.
void net_advance_clock(void);
void net_receive(void);
// Acts on one datagram from the server: length bytes, then a NUL.
void net_handle_datagram(const uint8_t *packet, int length);
void net_send_client_info(void);
void net_send_state(void);
// Queues one acknowledged message; the body is cut to fit.
void net_queue_reliable(int subtype, const void *body, int length);
// A chat line as MSG_CHAT, cut to 466 characters.
void net_send_chat(const char *text);
void net_reset(void);
void net_disconnect(void);
void net_request_restart(void);
void net_request_disconnect(void);
// At program exit: disconnect, release the lag queue, forget the password,
// release the socket layer.
void net_shutdown(void);
