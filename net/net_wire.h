// net_wire.h — the datagrams between the client and a race server, byte for byte.
//
// Byte 0 is the packet type; every multi-byte number is a 32-bit little-endian
// value; a text runs to the end of the datagram with no NUL on the wire. The
// writers build client packets; the readers take server packets apart and
// fail on a datagram too short for its fixed fields, so nothing is read past
// the received bytes. Server texts are only ever names: a rider info maps its
// appearance names to local files through the game's own lists.

#pragma once

#include <stdint.h>

#include "bike/bike_state.h"

enum {
    NET_DEFAULT_PORT = 19800,
    NET_PROTOCOL_VERSION = 4,
    UDP_RECEIVE_MAX = 1023,          // longer datagrams are dropped
    NET_PACKET_MAX = 1024,           // a buffer holding any datagram plus a NUL

    NET_CONNECT_SIZE = 13,
    NET_CLIENT_INFO_HEAD = 41,
    NET_CLIENT_INFO_TEXT = 982,      // buffer size of its rider info text
    NET_TRACK_ACK_SIZE = 13,
    NET_RIDER_ACK_SIZE = 17,
    NET_READY_SIZE = 13,
    NET_STATE_SIZE = 60,
    NET_RESTART_REQUEST_SIZE = 13,
    NET_RESTART_ACK_SIZE = 13,
    NET_DISCONNECT_SIZE = 9,
    NET_ACK_SIZE = 13,
    NET_RELIABLE_HEAD = 14,
    NET_RELIABLE_MAX = 484,          // the largest client RELIABLE
    NET_GATES_SIZE = 26,
    NET_INFO_TEXT = 465,             // buffer size of an MSG_INFO text
    NET_CHAT_MAX = 466,

    NET_HELLO_SIZE = 13,
    NET_TRACK_HEAD = 37,
    NET_RIDER_INFO_HEAD = 9,
    NET_JOIN_HEAD = 9,
    NET_CLOCK_SIZE = 13,
    NET_STATES_HEAD = 17,
    NET_STATES_ENTRY = 47,
    NET_NEW_SESSION_SIZE = 5,
    NET_SERVER_RELIABLE_HEAD = 6,
    NET_SERVER_GATES_HEAD = 8,       // session and count, after the reliable head
    NET_SERVER_GATES_ENTRY = 12,
    NET_SERVER_ACK_SIZE = 5,
};

enum NetPacketType {
    PKT_CONNECT = 0,
    PKT_FULL = 1,
    PKT_HELLO = 2,
    PKT_CLIENT_INFO = 3,
    PKT_TRACK = 4,
    PKT_TRACK_ACK = 5,
    PKT_RIDER_INFO = 6,
    PKT_RIDER_ACK = 7,
    PKT_JOIN = 8,
    PKT_READY = 9,
    PKT_CLOCK = 10,
    PKT_STATES = 11,
    PKT_RESTART = 13,
    PKT_NEW_SESSION = 14,
    PKT_DISCONNECT = 15,
    PKT_TEXT = 16,
    PKT_RELIABLE = 17,
    PKT_ACK = 18,
};

enum NetMessageType {
    MSG_INFO = 3,
    MSG_CHAT = 19,
    MSG_GATES = 21,
};

void net_put_u32(uint8_t *out, uint32_t value);
uint32_t net_get_u32(const uint8_t *in);

// ---- client packets; each returns its length

int net_write_connect(uint8_t out[NET_CONNECT_SIZE], int has_password);
// out holds NET_CLIENT_INFO_HEAD + NET_CLIENT_INFO_TEXT bytes; text is cut to 981.
int net_write_client_info(uint8_t *out, uint32_t slot, uint32_t nonce, const uint8_t proof[4],
                          const char *text);
int net_write_track_ack(uint8_t out[NET_TRACK_ACK_SIZE], uint32_t slot, uint32_t nonce,
                        uint32_t session);
int net_write_rider_ack(uint8_t out[NET_RIDER_ACK_SIZE], uint32_t slot, uint32_t nonce,
                        uint32_t session, uint32_t highest_slot);
int net_write_ready(uint8_t out[NET_READY_SIZE], uint32_t slot, uint32_t nonce, uint32_t session);
int net_write_state(uint8_t out[NET_STATE_SIZE], uint32_t slot, uint32_t nonce, uint32_t session,
                    uint32_t server_tick, uint32_t tick, const uint8_t state[PACKED_STATE_SIZE]);
int net_write_restart_request(uint8_t out[NET_RESTART_REQUEST_SIZE], uint32_t slot, uint32_t nonce);
int net_write_restart_ack(uint8_t out[NET_RESTART_ACK_SIZE], uint32_t slot, uint32_t nonce,
                          uint32_t session);
int net_write_disconnect(uint8_t out[NET_DISCONNECT_SIZE], uint32_t slot, uint32_t nonce);
int net_write_ack(uint8_t out[NET_ACK_SIZE], uint32_t slot, uint32_t nonce, uint32_t sequence);
// out holds NET_RELIABLE_MAX bytes; a body that does not fit is cut.
int net_write_reliable(uint8_t *out, uint32_t slot, uint32_t nonce, uint32_t sequence,
                       int subtype, const void *body, int body_length);
// The 12-byte body of MSG_GATES.
void net_write_gates_body(uint8_t out[12], uint32_t session, uint32_t index, uint32_t tick);

// RIPEMD-160 over the password and the nonce (little-endian); the first four
// digest bytes in reverse order. Zeros without a password (null or empty).
void net_password_proof(const char *password, uint32_t nonce, uint8_t out[4]);

// ---- rider info text

// The player's look as names from the appearance lists (never paths).
struct NetAppearance {
    const char *bike, *gear, *bike_graphics, *wheel_graphics, *helmet;
    const char *number;              // up to 3 characters are used
    const char *name;                // up to 63 characters are used
};

// "bike|gear|bike graphics|wheels|helmet\nnumber\nname", or the short form
// "bike\nnumber\nname" when the long one does not fit size. Returns the length.
int net_format_rider_info(char *out, int size, const NetAppearance *look);

// A rider info text split in place. A field absent from the text is null.
struct NetRiderInfoFields {
    const char *field[5];            // bike, gear, bike graphics, wheels, helmet
    const char *number;
    const char *name;
};
void net_split_rider_info(char *text, NetRiderInfoFields *out);

// Removes control characters (below 32 and 127) in place; returns the length.
int net_strip_controls(char *text);

// ---- server packets; each reader returns 1 when the datagram holds the
// type's fixed fields, 0 when it is too short. Texts point into the packet,
// which the caller has ended with a NUL after its length.

struct NetHello { uint32_t slot, nonce, version; };
struct NetTrack {
    uint32_t session, time_limit, laps, gate_drop;
    const uint8_t *digest;           // 20 bytes
    const char *name;
};
struct NetRiderInfoPacket { uint32_t session, slot; const char *text; };
struct NetJoin { uint32_t session, race_slot; const char *text; };
struct NetClock { uint32_t session, server_tick, echo; };
struct NetStatesHead { uint32_t session, server_tick, echo, count; };
struct NetStateEntry { uint32_t slot, ping, tick; const uint8_t *state; };
struct NetReliable { uint32_t sequence; int subtype; const uint8_t *body; int body_length; };
struct NetGatesHead { uint32_t session, count; };
struct NetGateEntry { uint32_t slot, index, tick; };

// The type byte, read as signed; -1 for an empty datagram.
int net_packet_type(const uint8_t *packet, int length);
int net_read_hello(const uint8_t *packet, int length, NetHello *out);
int net_read_track(const uint8_t *packet, int length, NetTrack *out);
int net_read_rider_info(const uint8_t *packet, int length, NetRiderInfoPacket *out);
int net_read_join(const uint8_t *packet, int length, NetJoin *out);
int net_read_clock(const uint8_t *packet, int length, NetClock *out);
int net_read_states_head(const uint8_t *packet, int length, NetStatesHead *out);
// Entry i when it lies wholly inside the datagram, whatever the count says.
int net_read_state_entry(const uint8_t *packet, int length, int i, NetStateEntry *out);
int net_read_new_session(const uint8_t *packet, int length, uint32_t *session);
int net_read_reliable(const uint8_t *packet, int length, NetReliable *out);
int net_read_gates_head(const NetReliable *message, NetGatesHead *out);
// Entry i of a MSG_GATES body when it lies wholly inside it.
int net_read_gate_entry(const NetReliable *message, int i, NetGateEntry *out);
int net_read_ack(const uint8_t *packet, int length, uint32_t *sequence);
