// testserver.h — a small race server on 127.0.0.1 for the client's tests.
//
// It speaks the client's wire protocol byte for byte: per-client handshake
// (HELLO, TRACK, each RIDER_INFO acknowledged, JOIN), then CLOCK and STATES
// with scripted remote riders, its own reliable messages resent until
// acknowledged, and knobs that make it misbehave the ways a real network or
// a hostile server can. It owns no thread: the caller pumps it. A test tool,
// never part of the game.

#pragma once

#include <stdint.h>

enum {
    TS_MAX_CLIENTS = 8,
    TS_FIRST_TICK = 1000,
};

struct TsConfig {
    int port;                    // 0: any free port
    const char *track;           // folder name sent in TRACK
    uint8_t digest[20];          // sent in TRACK
    int riders;                  // scripted remote riders, slots 1..riders (39 at most)
    const char *password;        // null: none checked
    const char *log_path;        // null: no log
    int time_limit;              // ticks, 0: by laps
    int laps;
    int gate_drop;               // tick
};

// Ways to misbehave; all 0 is a well-behaved server.
struct TsKnobs {
    int drop_next;               // the next N outgoing datagrams are lost
    uint32_t drop_types;         // outgoing types (bit per type) always lost
    int duplicate;               // every datagram goes out twice
    int reorder;                 // each datagram goes out after the one after it
    double delay;                // s before a datagram leaves
    int oversize;                // next STATES padded to this many bytes (0 none)
    int lie_count;               // STATES claim this many entries more than they hold
    int bad_slot;                // STATES carry an extra entry for slot 40 + bad_slot
    int second_socket;           // send from another socket (another port)
    int full;                    // CONNECT is answered with FULL
    uint32_t hello_version;      // 0: the right one
    int wrong_session;           // session fields off by one
    int mute;                    // send nothing at all
    int ignore_disconnect;       // a leaving client gets no DISCONNECTED
    int join_race_slot;          // >= 0: sent as the race slot instead of the client's
    int join_text_override;      // 1: JOIN carries join_text instead of the client's info
    char join_text[512];
};

// What the server knows of one client.
struct TsClient {
    int used;
    int slot;
    uint32_t nonce;
    int phase;                   // TsPhase
    int proof_ok;
    char info[1024];             // the CLIENT_INFO text
    char info_update[1024];      // the newest MSG_INFO text
    uint32_t last_state_tick;    // the newest STATE's race tick, 0 none
    uint8_t last_state[39];
    int states;                  // STATE packets taken
    char last_chat[512];
    int chats;                   // chat lines acted on
    int gates;                   // gate reports acted on
    uint32_t gate_session, gate_index, gate_tick;
    int acks;                    // ACKs of the server's own messages
    uint32_t in_seq;             // next client RELIABLE expected
    int restart_requests;
};

enum TsPhase {
    TS_HELLO = 1,
    TS_TRACK = 2,
    TS_RIDERS = 3,
    TS_JOINED = 4,
    TS_RACING = 5,
};

struct TestServer;

// Null when the socket cannot be opened (the reason is logged).
TestServer *ts_create(const TsConfig *config);
void ts_destroy(TestServer *server);
int ts_port(const TestServer *server);
TsKnobs *ts_knobs(TestServer *server);
// Handles every pending datagram and sends what is due at now (seconds).
void ts_pump(TestServer *server, double now);
uint32_t ts_tick(const TestServer *server);
uint32_t ts_session(const TestServer *server);

const TsClient *ts_client(const TestServer *server, int i);
// Datagrams of that type received, counted per type (0..255).
int ts_received(const TestServer *server, int type);
int ts_sent(const TestServer *server, int type);

// To every known client.
void ts_send_text(TestServer *server, const char *text);
void ts_send_disconnected(TestServer *server);
void ts_send_chat(TestServer *server, const char *text);
void ts_send_gates(TestServer *server, int slot, uint32_t index, uint32_t tick);
void ts_send_raw(TestServer *server, const void *bytes, int length);
// The same bytes from a socket other than the server's.
void ts_send_raw_foreign(TestServer *server, const void *bytes, int length);
// NEW_SESSION to everyone; each client gets the new TRACK on its RESTART_ACK.
void ts_new_session(TestServer *server);
// The scripted state of rider slot at tick (39 bytes).
void ts_scripted_state(int slot, uint32_t tick, uint8_t out[39]);
