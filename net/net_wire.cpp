// net_wire.cpp — writing client datagrams and reading server ones.
//
// Numbers are split into and assembled from their bytes explicitly, so the
// layout is the same on any host. Every reader checks the length first.

#include "net/net_wire.h"

#include <stdio.h>
#include <string.h>

#include "resources/digest.h"

// Turns values into client datagrams at fixed byte offsets and takes server datagrams apart the
// same way, with no state kept between calls. Most writers lay down a shared head of type, slot
// and nonce, then add their own words, and return the length to send. Readers copy numbers out but
// hand back texts, digests and states as pointers into the packet, so the buffer must outlive the
// results. Lists are read in two stages: a head reader gives the count, then an entry reader
// bounds each index by the bytes received. The rider info text has its own formatter and in-place
// splitter.
void net_put_u32(uint8_t *out, uint32_t value)
{
    // The lowest byte goes first: 0x11223344 is stored as 44 33 22 11.
    out[0] = (uint8_t)value;
    out[1] = (uint8_t)(value >> 8);
    out[2] = (uint8_t)(value >> 16);
    out[3] = (uint8_t)(value >> 24);
}

uint32_t net_get_u32(const uint8_t *in)
{
    // Each byte is widened to unsigned before its shift; a plain byte would promote to int, and a
    // top byte of 128 or more shifted by 24 would run into the sign bit.
    return (uint32_t)in[0] | (uint32_t)in[1] << 8 | (uint32_t)in[2] << 16 | (uint32_t)in[3] << 24;
}

// Type, slot and nonce: the head of every client packet after CONNECT.
static void net_write_head(uint8_t *out, int type, uint32_t slot, uint32_t nonce)
{
    out[0] = (uint8_t)type;
    net_put_u32(out + 1, slot);
    net_put_u32(out + 5, nonce);
}

int net_write_connect(uint8_t out[NET_CONNECT_SIZE], int has_password)
{
    // Bytes 5 to 8, where later packets carry the nonce, stay zero from this fill.
    memset(out, 0, NET_CONNECT_SIZE);
    out[0] = PKT_CONNECT;
    net_put_u32(out + 1, has_password ? 1 : 0);
    net_put_u32(out + 9, 1);
    return NET_CONNECT_SIZE;
}

int net_write_client_info(uint8_t *out, uint32_t slot, uint32_t nonce, const uint8_t proof[4],
                          const char *text)
{
    // The proof ends at byte 12, so this fill is what defines bytes 13 to 40. It has to come
    // before the head is written.
    memset(out, 0, NET_CLIENT_INFO_HEAD);
    net_write_head(out, PKT_CLIENT_INFO, slot, nonce);
    memcpy(out + 9, proof, 4);
    size_t length = text ? strlen(text) : 0;
    // At most 981 characters are copied, and without a NUL, so the largest packet is 41 + 981 =
    // 1022 bytes.
    if (length > NET_CLIENT_INFO_TEXT - 1)
        length = NET_CLIENT_INFO_TEXT - 1;
    if (length)
        memcpy(out + NET_CLIENT_INFO_HEAD, text, length);
    return NET_CLIENT_INFO_HEAD + (int)length;
}

// The packets made of the head and one session word.
static int net_write_session_packet(uint8_t *out, int type, uint32_t slot, uint32_t nonce,
                                    uint32_t session)
{
    net_write_head(out, type, slot, nonce);
    net_put_u32(out + 9, session);
    return 13;
}

int net_write_track_ack(uint8_t out[NET_TRACK_ACK_SIZE], uint32_t slot, uint32_t nonce,
                        uint32_t session)
{
    return net_write_session_packet(out, PKT_TRACK_ACK, slot, nonce, session);
}

int net_write_rider_ack(uint8_t out[NET_RIDER_ACK_SIZE], uint32_t slot, uint32_t nonce,
                        uint32_t session, uint32_t highest_slot)
{
    // The session packet ends at byte 13, which is where the extra word goes.
    net_write_session_packet(out, PKT_RIDER_ACK, slot, nonce, session);
    net_put_u32(out + 13, highest_slot);
    return NET_RIDER_ACK_SIZE;
}

int net_write_ready(uint8_t out[NET_READY_SIZE], uint32_t slot, uint32_t nonce, uint32_t session)
{
    return net_write_session_packet(out, PKT_READY, slot, nonce, session);
}

int net_write_state(uint8_t out[NET_STATE_SIZE], uint32_t slot, uint32_t nonce, uint32_t session,
                    uint32_t server_tick, uint32_t tick, const uint8_t state[PACKED_STATE_SIZE])
{
    // The head and three words take 21 bytes; the fixed size of 60 leaves 39 for the packed state,
    // the same 39 that follow the 8 leading bytes of a 47-byte server entry. A change to the
    // packed size must change both constants.
    net_write_session_packet(out, PKT_STATES, slot, nonce, session);
    net_put_u32(out + 13, server_tick);
    net_put_u32(out + 17, tick);
    memcpy(out + 21, state, PACKED_STATE_SIZE);
    return NET_STATE_SIZE;
}

int net_write_restart_request(uint8_t out[NET_RESTART_REQUEST_SIZE], uint32_t slot, uint32_t nonce)
{
    // The word that holds the session in the other packets is a constant 1 here.
    return net_write_session_packet(out, PKT_RESTART, slot, nonce, 1);
}

int net_write_restart_ack(uint8_t out[NET_RESTART_ACK_SIZE], uint32_t slot, uint32_t nonce,
                          uint32_t session)
{
    return net_write_session_packet(out, PKT_NEW_SESSION, slot, nonce, session);
}

int net_write_disconnect(uint8_t out[NET_DISCONNECT_SIZE], uint32_t slot, uint32_t nonce)
{
    net_write_head(out, PKT_DISCONNECT, slot, nonce);
    return NET_DISCONNECT_SIZE;
}

int net_write_ack(uint8_t out[NET_ACK_SIZE], uint32_t slot, uint32_t nonce, uint32_t sequence)
{
    // The sequence being acknowledged travels in the session position.
    return net_write_session_packet(out, PKT_ACK, slot, nonce, sequence);
}

int net_write_reliable(uint8_t *out, uint32_t slot, uint32_t nonce, uint32_t sequence,
                       int subtype, const void *body, int body_length)
{
    net_write_head(out, PKT_RELIABLE, slot, nonce);
    net_put_u32(out + 9, sequence);
    out[13] = (uint8_t)subtype;
    // The body may hold 484 - 14 = 470 bytes. The comparison is signed, so a negative length
    // passes here and is turned into zero below, before any cast to size_t.
    if (body_length > NET_RELIABLE_MAX - NET_RELIABLE_HEAD)
        body_length = NET_RELIABLE_MAX - NET_RELIABLE_HEAD;
    if (body_length > 0)
        memcpy(out + NET_RELIABLE_HEAD, body, (size_t)body_length);
    else
        body_length = 0;
    return NET_RELIABLE_HEAD + body_length;
}

void net_write_gates_body(uint8_t out[12], uint32_t session, uint32_t index, uint32_t tick)
{
    net_put_u32(out, session);
    net_put_u32(out + 4, index);
    net_put_u32(out + 8, tick);
}

void net_password_proof(const char *password, uint32_t nonce, uint8_t out[4])
{
    // Zeroing first makes the early return deliver the no-password proof.
    memset(out, 0, 4);
    if (!password || !*password)
        return;
    uint8_t nonce_bytes[4];
    net_put_u32(nonce_bytes, nonce);
    Ripemd160 ctx;
    ripemd160_init(&ctx);
    // The order is part of the protocol: password without its NUL first, then the four nonce
    // bytes.
    ripemd160_update(&ctx, password, strlen(password));
    ripemd160_update(&ctx, nonce_bytes, 4);
    ripemd160_final(&ctx);
    // A digest starting 01 02 03 04 gives the proof 04 03 02 01.
    for (int i = 0; i < 4; i++)
        out[i] = ctx.digest[3 - i];
    memset(&ctx, 0, sizeof ctx);
}

// ---- rider info text

static const char *net_or_empty(const char *text)
{
    return text ? text : "";
}

int net_format_rider_info(char *out, int size, const NetAppearance *look)
{
    if (size <= 0)
        return 0;
    char number[4], name[64];
    // Number and name are cut before the lengths are added up, so the total matches what is really
    // printed.
    snprintf(number, sizeof number, "%s", net_or_empty(look->number));
    snprintf(name, sizeof name, "%s", net_or_empty(look->name));
    const char *bike = net_or_empty(look->bike), *gear = net_or_empty(look->gear);
    const char *graphics = net_or_empty(look->bike_graphics);
    const char *wheels = net_or_empty(look->wheel_graphics), *helmet = net_or_empty(look->helmet);
    // The 6 counts the separators, four bars and two newlines. The total excludes the NUL, hence
    // the strict comparison: a 465-byte buffer takes a long form of up to 464 characters.
    size_t total = strlen(bike) + strlen(gear) + strlen(graphics) + strlen(wheels) +
                   strlen(helmet) + strlen(number) + strlen(name) + 6;
    int written;
    if (total < (size_t)size)
        written = snprintf(out, (size_t)size, "%s|%s|%s|%s|%s\n%s\n%s", bike, gear, graphics,
                           wheels, helmet, number, name);
    else
        written = snprintf(out, (size_t)size, "%s\n%s\n%s", bike, number, name);
    if (written < 0)
        written = 0;
    // snprintf returns the length it wanted, not what it stored, so a short form that was cut
    // reports size - 1.
    return written < size ? written : size - 1;
}

void net_split_rider_info(char *text, NetRiderInfoFields *out)
{
    // Clearing first leaves absent fields null, while a present but empty one points to an empty
    // string.
    memset(out, 0, sizeof *out);
    // Lines are separated before bars, so a bar in the number or name is left alone. "a|b\n7\nAnn"
    // gives fields "a" and "b", number "7", name "Ann" and three null fields.
    char *rest = strchr(text, '\n');
    if (rest) {
        *rest++ = 0;
        char *name = strchr(rest, '\n');
        if (name) {
            *name++ = 0;
            // Anything after a third newline is dropped.
            char *end = strchr(name, '\n');
            if (end)
                *end = 0;
            out->name = name;
        }
        out->number = rest;
    }
    char *field = text;
    // An empty first line still sets field 0 to an empty string. A sixth and later field is
    // ignored, as the bar after the fifth has already been ended.
    for (int i = 0; i < 5 && field; i++) {
        char *bar = strchr(field, '|');
        if (bar)
            *bar++ = 0;
        out->field[i] = field;
        field = bar;
    }
}

int net_strip_controls(char *text)
{
    int kept = 0;
    for (int i = 0; text[i]; i++) {
        // Without the unsigned cast, bytes from 128 up could be negative where char is signed and
        // would be removed as controls.
        unsigned char c = (unsigned char)text[i];
        // The write position never passes the read position, so compacting in place loses nothing
        // unread.
        if (c >= 32 && c != 127)
            text[kept++] = (char)c;
    }
    text[kept] = 0;
    return kept;
}

// ---- server packets

int net_packet_type(const uint8_t *packet, int length)
{
    if (length < 1)
        return -1;
    // A type byte of 0xFF also yields -1, the same as an empty datagram.
    return (int)(int8_t)packet[0];
}

int net_read_hello(const uint8_t *packet, int length, NetHello *out)
{
    if (length < NET_HELLO_SIZE)
        return 0;
    out->slot = net_get_u32(packet + 1);
    out->nonce = net_get_u32(packet + 5);
    out->version = net_get_u32(packet + 9);
    return 1;
}

int net_read_track(const uint8_t *packet, int length, NetTrack *out)
{
    if (length < NET_TRACK_HEAD)
        return 0;
    out->session = net_get_u32(packet + 1);
    out->time_limit = net_get_u32(packet + 5);
    out->laps = net_get_u32(packet + 9);
    out->gate_drop = net_get_u32(packet + 13);
    out->digest = packet + 17;
    // A packet of exactly 37 bytes gives an empty name, because this then points at the caller's
    // NUL.
    out->name = (const char *)packet + NET_TRACK_HEAD;
    return 1;
}

int net_read_rider_info(const uint8_t *packet, int length, NetRiderInfoPacket *out)
{
    if (length < NET_RIDER_INFO_HEAD)
        return 0;
    out->session = net_get_u32(packet + 1);
    out->slot = net_get_u32(packet + 5);
    out->text = (const char *)packet + NET_RIDER_INFO_HEAD;
    return 1;
}

int net_read_join(const uint8_t *packet, int length, NetJoin *out)
{
    if (length < NET_JOIN_HEAD)
        return 0;
    out->session = net_get_u32(packet + 1);
    out->race_slot = net_get_u32(packet + 5);
    out->text = (const char *)packet + NET_JOIN_HEAD;
    return 1;
}

int net_read_clock(const uint8_t *packet, int length, NetClock *out)
{
    if (length < NET_CLOCK_SIZE)
        return 0;
    out->session = net_get_u32(packet + 1);
    out->server_tick = net_get_u32(packet + 5);
    out->echo = net_get_u32(packet + 9);
    return 1;
}

int net_read_states_head(const uint8_t *packet, int length, NetStatesHead *out)
{
    if (length < NET_STATES_HEAD)
        return 0;
    out->session = net_get_u32(packet + 1);
    out->server_tick = net_get_u32(packet + 5);
    out->echo = net_get_u32(packet + 9);
    // The count is passed on as sent; it is not checked against the length here.
    out->count = net_get_u32(packet + 13);
    return 1;
}

int net_read_state_entry(const uint8_t *packet, int length, int i, NetStateEntry *out)
{
    // This coarse bound keeps the offset small but lets one index too many through. With 111
    // bytes, (111 - 17) / 47 = 2, so index 2 passes here and the exact test below rejects it,
    // since 111 + 47 exceeds 111.
    if (i < 0 || i > (length - NET_STATES_HEAD) / NET_STATES_ENTRY)
        return 0;
    long offset = NET_STATES_HEAD + (long)i * NET_STATES_ENTRY;
    if (offset + NET_STATES_ENTRY > length)
        return 0;
    const uint8_t *entry = packet + offset;
    uint32_t word = net_get_u32(entry);
    // Slot and ping share a word: the low six bits are the slot, 0 to 63, the rest the ping. 323 =
    // 5 * 64 + 3 means slot 3, ping 5.
    out->slot = word & 63;
    out->ping = word >> 6;
    out->tick = net_get_u32(entry + 4);
    out->state = entry + 8;
    return 1;
}

int net_read_new_session(const uint8_t *packet, int length, uint32_t *session)
{
    if (length < NET_NEW_SESSION_SIZE)
        return 0;
    *session = net_get_u32(packet + 1);
    return 1;
}

int net_read_reliable(const uint8_t *packet, int length, NetReliable *out)
{
    if (length < NET_SERVER_RELIABLE_HEAD)
        return 0;
    out->sequence = net_get_u32(packet + 1);
    // Unlike the packet type, the subtype is read unsigned, 0 to 255.
    out->subtype = packet[5];
    out->body = packet + NET_SERVER_RELIABLE_HEAD;
    out->body_length = length - NET_SERVER_RELIABLE_HEAD;
    return 1;
}

int net_read_gates_head(const NetReliable *message, NetGatesHead *out)
{
    // The limit is the body length set by net_read_reliable, which already excludes the reliable
    // head.
    if (message->body_length < NET_SERVER_GATES_HEAD)
        return 0;
    out->session = net_get_u32(message->body);
    out->count = net_get_u32(message->body + 4);
    return 1;
}

int net_read_gate_entry(const NetReliable *message, int i, NetGateEntry *out)
{
    int room = message->body_length - NET_SERVER_GATES_HEAD;
    // Only whole entries count: 30 bytes of room hold two, so indexes 0 and 1 are accepted and the
    // last 6 bytes ignored.
    if (i < 0 || room < 0 || i >= room / NET_SERVER_GATES_ENTRY)
        return 0;
    const uint8_t *entry = message->body + NET_SERVER_GATES_HEAD + i * NET_SERVER_GATES_ENTRY;
    out->slot = net_get_u32(entry);
    out->index = net_get_u32(entry + 4);
    out->tick = net_get_u32(entry + 8);
    return 1;
}

int net_read_ack(const uint8_t *packet, int length, uint32_t *sequence)
{
    // On a short datagram the caller's sequence is left unchanged, so the result must be tested
    // first.
    if (length < NET_SERVER_ACK_SIZE)
        return 0;
    *sequence = net_get_u32(packet + 1);
    return 1;
}
