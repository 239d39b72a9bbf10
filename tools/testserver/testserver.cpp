// testserver.cpp — the loopback race server behind the client's tests.
//
// Clients are known by their address. Each walks the handshake on its own;
// the server answers every repeat of the client's packet with the packet of
// the phase the client is in, so lost datagrams heal the same way they do
// against a real server. Outgoing datagrams pass one funnel (send_out) where
// the knobs drop, duplicate, reorder or delay them.

#include "tools/testserver/testserver.h"

#include <arpa/inet.h>
#include <math.h>
#include <stdio.h>
#include <string.h>
#include <sys/socket.h>
#include <unistd.h>

#include <deque>
#include <vector>

#include "net/net_wire.h"
#include "net/udp.h"

namespace {

// A datagram that passed the knobs in send_out and waits for its time. It owns a copy of the bytes
// and the address, so callers may build packets in stack buffers and a peer may be freed before
// ts_flush sends it.
struct Outgoing {
    double due;
    std::vector<uint8_t> bytes;
    UdpAddress to;
};

// One message the server must see acknowledged. bytes holds the whole datagram, head included, so
// a resend is byte for byte the same and carries the same sequence.
struct Reliable {
    uint32_t sequence;
    std::vector<uint8_t> bytes;
};

// One client entry, reset as a whole in ts_handle_connect when it is handed out. It counts as
// occupied only while view.used is set; everything else in it is stale once that is cleared.
struct Peer {
    // The part exposed through ts_client. The server also keeps its own handshake state here:
    // phase, nonce, slot and in_seq.
    TsClient view;
    UdpAddress address;
    std::deque<Reliable> reliables;   // own messages, head in flight
    uint32_t out_seq;
    double resend_time;
    uint32_t rider_sent;              // highest RIDER_INFO slot sent, 40 none
};

}  // namespace

// All server state. ts_create allocates it with `new TestServer()`, whose parentheses zero the
// plain fields; started, have_held, log and the counters rely on that.
struct TestServer {
    TsConfig config;
    char track[256];
    char password[256];
    TsKnobs knobs;
    int socket, foreign_socket;
    int port;
    FILE *log;
    Peer peers[TS_MAX_CLIENTS];
    uint32_t next_nonce;
    uint32_t session;
    double start_time;
    int started;
    double now;
    uint32_t tick, last_states_tick;
    // Indexed by a datagram's first byte. received counts before any validation, sent counts each
    // copy that udp_send accepted, so dropped datagrams do not show up in it.
    int received[256], sent[256];
    std::deque<Outgoing> delayed;
    // Set while held contains a datagram waiting for a successor to overtake it.
    int have_held;
    Outgoing held;
};

// Flushes after each line, so the log can be read while the server is still running.
static void ts_log(TestServer *ts, const char *way, int type, int length)
{
    if (ts->log) {
        fprintf(ts->log, "%s %d %d\n", way, type, length);
        fflush(ts->log);
    }
}

// Runs when a datagram is really sent, so second_socket and duplicate act with the values they
// have at that moment, not those at queueing time. With duplicate on, both copies are counted and
// logged.
static void ts_transmit(TestServer *ts, const Outgoing &out)
{
    // The foreign socket has another port, so the client sees a different sender. If that socket
    // could not be opened, the normal one is used.
    int s = ts->knobs.second_socket && ts->foreign_socket >= 0 ? ts->foreign_socket : ts->socket;
    int copies = ts->knobs.duplicate ? 2 : 1;
    for (int i = 0; i < copies; i++) {
        if (udp_send(s, out.bytes.data(), (int)out.bytes.size(), &out.to) >= 0) {
            ts->sent[out.bytes[0]]++;
            ts_log(ts, "out", out.bytes[0], (int)out.bytes.size());
        }
    }
}

// Every outgoing datagram goes through here.
static void send_out(TestServer *ts, const uint8_t *bytes, int length, const UdpAddress *to)
{
    // The length test also protects the reads of bytes[0] below and in ts_transmit. A muted
    // datagram does not use up drop_next.
    if (ts->knobs.mute || length < 1)
        return;
    // Counts datagrams of any type, and comes before the type mask: one that drop_types would have
    // discarded anyway still uses up a count.
    if (ts->knobs.drop_next > 0) {
        ts->knobs.drop_next--;
        return;
    }
    // drop_types is a bit mask by packet type: 1 << 5 drops type 5. Types of 32 and up cannot be
    // masked, and the range test keeps the shift within the word.
    if (bytes[0] < 32 && (ts->knobs.drop_types >> bytes[0] & 1))
        return;
    Outgoing out;
    out.due = ts->now + ts->knobs.delay;
    out.bytes.assign(bytes, bytes + length);
    out.to = *to;
    // Swaps datagrams in pairs: A is held back, B arrives, and the queue gets B then A. A lone A
    // stays in held until another datagram is sent with reorder on.
    if (ts->knobs.reorder) {
        if (!ts->have_held) {
            ts->held = out;
            ts->have_held = 1;
            return;
        }
        ts->delayed.push_back(out);
        ts->delayed.push_back(ts->held);
        ts->have_held = 0;
    } else {
        ts->delayed.push_back(out);
    }
}

// Sends from the front until it meets a datagram that is not due. Queue order wins over due time:
// if delay is lowered while datagrams wait, newer ones still stay behind the older ones.
static void ts_flush(TestServer *ts)
{
    while (!ts->delayed.empty() && ts->delayed.front().due <= ts->now) {
        Outgoing out = ts->delayed.front();
        ts->delayed.pop_front();
        ts_transmit(ts, out);
    }
}

// Session number as put into outgoing packets; wrong_session makes it one too high. Incoming
// packets are compared with ts->session itself, so the knob affects one direction only.
static uint32_t ts_session_field(const TestServer *ts)
{
    return ts->session + (ts->knobs.wrong_session ? 1 : 0);
}

// ---- scripted riders

static void put_le(uint8_t *out, uint32_t value, int bytes)
{
    // Lowest byte first: 0x123456 in 3 bytes becomes 56 34 12.
    for (int i = 0; i < bytes; i++)
        out[i] = (uint8_t)(value >> (8 * i));
}

// Maps 0..1 onto 0..max, clamping first and then cutting off the fraction. unit(0.5, 0xFFFF) is
// 32767, not 32768. The clamp keeps the conversion to an unsigned integer in range.
static uint32_t unit(double t, uint32_t max)
{
    if (t < 0)
        t = 0;
    if (t > 1)
        t = 1;
    return (uint32_t)(t * max);
}

// Depends only on slot and tick, so a test can call it with the values from a received entry and
// compare all 39 bytes. At 128 ticks per second the angle grows by 0.25 radians a second, a full
// circle in about 25 seconds; slots are 0.3 radians apart.
void ts_scripted_state(int slot, uint32_t tick, uint8_t out[39])
{
    // Round a circle in the middle of the ground, upright, heading along it.
    double angle = tick * (1.0 / 128) * 0.25 + slot * 0.3;
    double x = 0.5 + 0.1 * cos(angle), z = 0.5 + 0.1 * sin(angle);
    double heading = -angle;
    double qw = cos(heading / 2), qy = sin(heading / 2);
    memset(out, 0, 39);
    put_le(out + 0, unit(x, 0xFFFFFF), 3);
    put_le(out + 3, unit(0.02, 0xFFFFFF), 3);
    put_le(out + 6, unit(z, 0xFFFFFF), 3);
    // Quaternion for a turn about the y axis alone. Each component is moved from -1..1 to 0..1
    // before packing, so a zero component is stored as 32767. The same four values are written at
    // offsets 9 and 26.
    const double q[4] = {qw, 0, qy, 0};
    for (int i = 0; i < 4; i++) {
        put_le(out + 9 + 2 * i, unit((q[i] + 1) / 2, 0xFFFF), 2);
        put_le(out + 26 + 2 * i, unit((q[i] + 1) / 2, 0xFFFF), 2);
    }
    out[17] = 128;
    out[18] = 128;
    out[19] = 128;
    for (int i = 0; i < 3; i++)
        put_le(out + 20 + 2 * i, unit((i == 1 ? 19.0 : 16.0) / 32, 0xFFFF), 2);
    // The casts keep the low byte, so both values wrap: tick 37 gives 259, stored as 3.
    out[34] = (uint8_t)(tick * 7);
    out[35] = (uint8_t)(tick * 7);
    out[36] = (uint8_t)(2 | 8 << 4);
    put_le(out + 37, unit(6000.0 / 32768, 0xFFFF), 2);
}

static void ts_scripted_info(int slot, char *out, int size)
{
    snprintf(out, (size_t)size, "tc125|default|default|default|default\n%d\nScripted %d", slot,
             slot);
}

// ---- packets

static void ts_send_hello(TestServer *ts, Peer *p)
{
    // Carries the slot and nonce which the client must repeat in its later packets;
    // ts_handle_client_packet ignores those that do not match. hello_version of 0 means the real
    // protocol version.
    uint8_t b[NET_HELLO_SIZE];
    b[0] = PKT_HELLO;
    net_put_u32(b + 1, (uint32_t)p->view.slot);
    net_put_u32(b + 5, p->view.nonce);
    net_put_u32(b + 9, ts->knobs.hello_version ? ts->knobs.hello_version : (uint32_t)NET_PROTOCOL_VERSION);
    send_out(ts, b, sizeof b, &p->address);
}

static void ts_send_track(TestServer *ts, Peer *p)
{
    uint8_t b[NET_PACKET_MAX];
    b[0] = PKT_TRACK;
    net_put_u32(b + 1, ts_session_field(ts));
    net_put_u32(b + 5, (uint32_t)ts->config.time_limit);
    net_put_u32(b + 9, (uint32_t)ts->config.laps);
    net_put_u32(b + 13, (uint32_t)ts->config.gate_drop);
    memcpy(b + 17, ts->config.digest, 20);
    int n = (int)strlen(ts->track);
    // Keeps the datagram within UDP_RECEIVE_MAX. The name goes out without a terminator, so its
    // length follows from the size of the datagram.
    if (n > UDP_RECEIVE_MAX - NET_TRACK_HEAD)
        n = UDP_RECEIVE_MAX - NET_TRACK_HEAD;
    memcpy(b + NET_TRACK_HEAD, ts->track, (size_t)n);
    send_out(ts, b, NET_TRACK_HEAD + n, &p->address);
}

// The info text of any occupied slot other than the client's own; 0 when free.
static int ts_slot_info(TestServer *ts, int slot, char *out, int size)
{
    // Slots 1 to riders belong to scripted riders and are answered first. A connected client
    // counts only once its info text is non-empty, so one still in the early handshake is passed
    // over as if its slot were free.
    if (slot >= 1 && slot <= ts->config.riders) {
        ts_scripted_info(slot, out, size);
        return 1;
    }
    for (Peer &q : ts->peers)
        if (q.view.used && q.view.slot == slot && q.view.info[0]) {
            snprintf(out, (size_t)size, "%s", q.view.info);
            return 1;
        }
    return 0;
}

// Shared layout of RIDER_INFO and JOIN: type, two 32-bit words, then the text without a
// terminator, cut to fit UDP_RECEIVE_MAX.
static void ts_send_text_packet(TestServer *ts, Peer *p, int type, uint32_t a, uint32_t b,
                                const char *text)
{
    uint8_t d[NET_PACKET_MAX];
    d[0] = (uint8_t)type;
    net_put_u32(d + 1, a);
    net_put_u32(d + 5, b);
    int n = (int)strlen(text);
    if (n > UDP_RECEIVE_MAX - 9)
        n = UDP_RECEIVE_MAX - 9;
    memcpy(d + 9, text, (size_t)n);
    send_out(ts, d, 9 + n, &p->address);
}

// The next RIDER_INFO above `after`, or JOIN when there is none.
static void ts_send_next_rider(TestServer *ts, Peer *p, uint32_t after)
{
    char info[1024];
    // 40 is one past the last slot and means "start from the beginning". With two scripted riders
    // and the client in slot 0, 40 sends slot 1, an acknowledgement of 1 sends slot 2, and one of
    // 2 sends JOIN. The position comes from the client's packet, so a repeated acknowledgement
    // gets the same answer again.
    for (int slot = after == 40 ? 0 : (int)after + 1; slot < 40; slot++) {
        if (slot == p->view.slot || !ts_slot_info(ts, slot, info, sizeof info))
            continue;
        p->rider_sent = (uint32_t)slot;
        ts_send_text_packet(ts, p, PKT_RIDER_INFO, ts_session_field(ts), (uint32_t)slot, info);
        return;
    }
    // -1 leaves the knob off, since 0 is a valid slot.
    int race_slot = ts->knobs.join_race_slot >= 0 ? ts->knobs.join_race_slot : p->view.slot;
    p->view.phase = TS_JOINED;
    ts_send_text_packet(ts, p, PKT_JOIN, ts_session_field(ts), (uint32_t)race_slot,
                        ts->knobs.join_text_override ? ts->knobs.join_text : p->view.info);
}

static void ts_send_clock(TestServer *ts, Peer *p)
{
    uint8_t b[NET_CLOCK_SIZE];
    b[0] = PKT_CLOCK;
    net_put_u32(b + 1, ts_session_field(ts));
    net_put_u32(b + 5, ts->tick);
    // Returns the tick of the newest state received from this client, 0 if there is none yet.
    net_put_u32(b + 9, p->view.last_state_tick);
    send_out(ts, b, sizeof b, &p->address);
}

// Every other rider's newest state, split into datagrams of at most
// UDP_RECEIVE_MAX bytes (21 entries each).
static void ts_send_states(TestServer *ts, Peer *p)
{
    struct Entry { uint32_t word, tick; uint8_t state[39]; };
    std::vector<Entry> entries;
    Entry e;
    for (int slot = 1; slot <= ts->config.riders; slot++) {
        ts_scripted_state(slot, ts->tick, e.state);
        // The low 6 bits hold the slot, the rest starts at bit 6: slot 3 gives 3 + 640 = 643.
        e.word = (uint32_t)slot | 10u << 6;
        e.tick = ts->tick;
        entries.push_back(e);
    }
    // A client's state is relayed with the tick the client gave it, not the server's. A
    // last_state_tick of 0 means no state has arrived in this session, so that client is left out.
    for (Peer &q : ts->peers)
        if (&q != p && q.view.used && q.view.last_state_tick) {
            e.word = (uint32_t)q.view.slot | 12u << 6;
            e.tick = q.view.last_state_tick;
            memcpy(e.state, q.view.last_state, 39);
            entries.push_back(e);
        }
    // Adds an entry with a slot number outside 0..39: bad_slot 1 gives 41. The mask keeps 6 bits,
    // so 23 (slot 63) is the highest value that does this; 24 wraps to slot 0.
    if (ts->knobs.bad_slot) {
        ts_scripted_state(1, ts->tick, e.state);
        e.word = (uint32_t)(40 + ts->knobs.bad_slot) & 63;
        e.tick = ts->tick;
        entries.push_back(e);
    }
    const size_t per_datagram = (UDP_RECEIVE_MAX - NET_STATES_HEAD) / NET_STATES_ENTRY;
    size_t first = 0;
    // Tests at the end so that one datagram goes out even with no entries; the client still gets
    // the tick and the echo of its own.
    do {
        // Larger than a normal datagram to leave room for oversize. Sharing one static buffer
        // works because send_out copies the bytes before it returns.
        static uint8_t b[4096];
        size_t count = entries.size() - first < per_datagram ? entries.size() - first : per_datagram;
        b[0] = PKT_STATES;
        net_put_u32(b + 1, ts_session_field(ts));
        net_put_u32(b + 5, ts->tick);
        net_put_u32(b + 9, p->view.last_state_tick);
        // lie_count changes only the announced count; the entries that follow keep their true
        // number.
        net_put_u32(b + 13, (uint32_t)(count + (size_t)ts->knobs.lie_count));
        uint8_t *out = b + NET_STATES_HEAD;
        for (size_t i = first; i < first + count; i++, out += NET_STATES_ENTRY) {
            net_put_u32(out, entries[i].word);
            net_put_u32(out + 4, entries[i].tick);
            memcpy(out + 8, entries[i].state, 39);
        }
        int length = (int)(out - b);
        // Pads one datagram with zeros up to the requested size, then clears the knob so that the
        // next ones are normal again. A size that is not larger than the datagram or exceeds the
        // buffer leaves the knob set.
        if (ts->knobs.oversize > length && ts->knobs.oversize <= (int)sizeof b) {
            memset(out, 0, (size_t)(ts->knobs.oversize - length));
            length = ts->knobs.oversize;
            ts->knobs.oversize = 0;
        }
        send_out(ts, b, length, &p->address);
        first += count;
    } while (first < entries.size());
}

// Only queues; ts_send_due does the sending. Messages go one at a time, the next after the head is
// acknowledged, so the client gets them in sequence order.
static void ts_queue_reliable(TestServer *ts, Peer *p, int subtype, const void *body, int length)
{
    Reliable r;
    r.sequence = p->out_seq++;
    r.bytes.resize((size_t)(NET_SERVER_RELIABLE_HEAD + length));
    r.bytes[0] = PKT_RELIABLE;
    net_put_u32(r.bytes.data() + 1, r.sequence);
    r.bytes[5] = (uint8_t)subtype;
    if (length)
        memcpy(r.bytes.data() + NET_SERVER_RELIABLE_HEAD, body, (size_t)length);
    // An empty queue may have a resend time left in the future. Clearing it lets the new head go
    // out at the next pump.
    if (p->reliables.empty())
        p->resend_time = 0;
    p->reliables.push_back(r);
    (void)ts;
}

// ---- clients

static Peer *ts_find_peer(TestServer *ts, const UdpAddress *from)
{
    for (Peer &p : ts->peers)
        if (p.view.used && udp_same_address(&p.address, from))
            return &p;
    return nullptr;
}

// Scripted riders hold slots 1 to riders, so slot 0 is left for a client even with the maximum of
// 39.
static int ts_slot_taken(TestServer *ts, int slot)
{
    if (slot >= 1 && slot <= ts->config.riders)
        return 1;
    for (Peer &p : ts->peers)
        if (p.view.used && p.view.slot == slot)
            return 1;
    return 0;
}

static void ts_handle_connect(TestServer *ts, const UdpAddress *from)
{
    Peer *p = ts_find_peer(ts, from);
    // A known address skips this and gets its HELLO again with the same slot and nonce, so a
    // repeated CONNECT does not restart anything. The full knob turns away new addresses only.
    if (!p && !ts->knobs.full) {
        for (Peer &q : ts->peers)
            if (!q.view.used) {
                q = Peer();
                q.view.used = 1;
                q.address = *from;
                q.view.nonce = ts->next_nonce;
                // A fixed sequence from a fixed start, so each run hands out the same nonces in
                // the same order.
                ts->next_nonce = ts->next_nonce * 1103515245u + 12345u;
                q.view.phase = TS_HELLO;
                q.rider_sent = 40;
                // The entry is already marked used while its slot is being searched. -1 keeps
                // ts_slot_taken from finding this very entry as the holder of a slot.
                q.view.slot = -1;
                for (int slot = 0; slot < 40; slot++)
                    if (!ts_slot_taken(ts, slot)) {
                        q.view.slot = slot;
                        break;
                    }
                if (q.view.slot < 0)
                    q.view.used = 0;   // every slot taken
                else
                    p = &q;
                break;
            }
    }
    if (!p) {
        uint8_t full = PKT_FULL;
        send_out(ts, &full, 1, from);
        return;
    }
    ts_send_hello(ts, p);
}

static int ts_proof_ok(TestServer *ts, const Peer *p, const uint8_t *proof)
{
    uint8_t want[4];
    // An empty password is passed as null, meaning no password is set.
    net_password_proof(ts->password[0] ? ts->password : nullptr, p->view.nonce, want);
    return memcmp(want, proof, 4) == 0;
}

static void ts_handle_reliable(TestServer *ts, Peer *p, const uint8_t *d, int n)
{
    if (n < NET_RELIABLE_HEAD)
        return;
    uint32_t sequence = net_get_u32(d + 9);
    uint8_t ack[NET_SERVER_ACK_SIZE];
    ack[0] = PKT_ACK;
    net_put_u32(ack + 1, sequence);
    // Sent before the sequence check because the client repeats a message when the acknowledgement
    // was lost. The repeat is acknowledged again but not delivered twice.
    send_out(ts, ack, sizeof ack, &p->address);
    if (sequence != p->view.in_seq)
        return;
    p->view.in_seq++;
    int subtype = d[13];
    const uint8_t *body = d + NET_RELIABLE_HEAD;
    int length = n - NET_RELIABLE_HEAD;
    if (subtype == MSG_CHAT) {
        // Cuts the text to the buffer and leaves room for the terminator, which the datagram does
        // not carry.
        int k = length < (int)sizeof p->view.last_chat - 1 ? length : (int)sizeof p->view.last_chat - 1;
        memcpy(p->view.last_chat, body, (size_t)k);
        p->view.last_chat[k] = 0;
        p->view.chats++;
    } else if (subtype == MSG_GATES && length >= 12) {
        p->view.gate_session = net_get_u32(body);
        p->view.gate_index = net_get_u32(body + 4);
        p->view.gate_tick = net_get_u32(body + 8);
        p->view.gates++;
    } else if (subtype == MSG_INFO) {
        int k = length < (int)sizeof p->view.info_update - 1 ? length
                                                             : (int)sizeof p->view.info_update - 1;
        memcpy(p->view.info_update, body, (size_t)k);
        p->view.info_update[k] = 0;
    }
}

static void ts_handle_client_packet(TestServer *ts, Peer *p, const uint8_t *d, int n)
{
    int type = d[0];
    // Every packet but CONNECT starts with type, slot and nonce, 9 bytes in all. The nonce shuts
    // out packets left over from an earlier connection at the same address.
    if (n < 9 || net_get_u32(d + 1) != (uint32_t)p->view.slot || net_get_u32(d + 5) != p->view.nonce)
        return;
    // The word after the common head is the session in most packets and the sequence in PKT_ACK.
    // The cases that use it check the packet's size first.
    uint32_t word = n >= 13 ? net_get_u32(d + 9) : 0;
    switch (type) {
    case PKT_CLIENT_INFO:
        if (n < NET_CLIENT_INFO_HEAD)
            return;
        p->view.proof_ok = ts_proof_ok(ts, p, d + 9);
        if (!p->view.proof_ok) {
            const char *text = "Wrong password";
            uint8_t b[64];
            b[0] = PKT_TEXT;
            memcpy(b + 1, text, strlen(text));
            send_out(ts, b, 1 + (int)strlen(text), &p->address);
            return;
        }
        {
            int k = n - NET_CLIENT_INFO_HEAD;
            if (k > (int)sizeof p->view.info - 1)
                k = (int)sizeof p->view.info - 1;
            memcpy(p->view.info, d + NET_CLIENT_INFO_HEAD, (size_t)k);
            p->view.info[k] = 0;
        }
        // A late repeat of the info must not pull a client back that is already past the track
        // phase. The comparison relies on the order of the phase constants.
        if (p->view.phase <= TS_TRACK) {
            p->view.phase = TS_TRACK;
            ts_send_track(ts, p);
        }
        break;
    case PKT_TRACK_ACK:
        if (n < NET_TRACK_ACK_SIZE || word != ts->session)
            return;
        if (p->view.phase == TS_TRACK || p->view.phase == TS_RIDERS) {
            // Each TRACK_ACK in these phases starts the rider list from the beginning, which also
            // replaces a lost first RIDER_INFO.
            p->view.phase = TS_RIDERS;
            ts_send_next_rider(ts, p, 40);
        }
        break;
    case PKT_RIDER_ACK:
        if (n < NET_RIDER_ACK_SIZE || word != ts->session)
            return;
        // TS_JOINED is accepted too, so that a repeated last acknowledgement brings a lost JOIN
        // again.
        if (p->view.phase == TS_RIDERS || p->view.phase == TS_JOINED)
            ts_send_next_rider(ts, p, net_get_u32(d + 13));
        break;
    case PKT_READY:
        if (n < NET_READY_SIZE || word != ts->session)
            return;
        if (p->view.phase == TS_JOINED || p->view.phase == TS_RACING) {
            p->view.phase = TS_RACING;
            ts_send_clock(ts, p);
        }
        break;
    case PKT_STATES:
        if (n < NET_STATE_SIZE || word != ts->session)
            return;
        // Datagrams can overtake each other, so only a higher tick replaces the stored state. An
        // older one is still counted in states. The tick is at offset 17, the 39 state bytes
        // follow at 21.
        if (net_get_u32(d + 17) > p->view.last_state_tick) {
            p->view.last_state_tick = net_get_u32(d + 17);
            memcpy(p->view.last_state, d + 21, 39);
        }
        p->view.states++;
        p->view.phase = TS_RACING;
        break;
    case PKT_RESTART:
        p->view.restart_requests++;
        break;
    case PKT_NEW_SESSION:
        if (n < NET_RESTART_ACK_SIZE || word != ts->session)
            return;
        // The client's answer to ts_new_session: it goes through track, riders and join again with
        // its slot and nonce unchanged.
        p->view.phase = TS_TRACK;
        p->rider_sent = 40;
        ts_send_track(ts, p);
        break;
    case PKT_DISCONNECT:
        // The knob withholds only the reply. The entry is released either way, and further packets
        // from that address are ignored until a new CONNECT.
        if (!ts->knobs.ignore_disconnect) {
            uint8_t b = PKT_DISCONNECT;
            send_out(ts, &b, 1, &p->address);
        }
        p->view.used = 0;
        break;
    case PKT_RELIABLE:
        ts_handle_reliable(ts, p, d, n);
        break;
    case PKT_ACK:
        // Only the head is in flight, so an acknowledgement with another sequence is an old
        // duplicate and changes nothing. Zeroing resend_time sends the next message in the same
        // pump, as ts_send_due runs after ts_receive.
        if (n >= NET_ACK_SIZE && !p->reliables.empty() && p->reliables.front().sequence == word) {
            p->reliables.pop_front();
            p->resend_time = 0;
            p->view.acks++;
        }
        break;
    default:
        break;
    }
}

static void ts_receive(TestServer *ts)
{
    uint8_t d[NET_PACKET_MAX];
    // Bounds the work of one pump, so a steady stream of datagrams cannot keep ts_send_due and
    // ts_flush from running.
    for (int i = 0; i < 4096; i++) {
        UdpAddress from;
        int n = udp_receive(ts->socket, d, UDP_RECEIVE_MAX, &from);
        if (n < 0) {
            // This error concerns a single datagram that was too long, so reading goes on. Any
            // other negative result ends the round.
            if (udp_error_name && strcmp(udp_error_name, "WSAEMSGSIZE") == 0)
                continue;
            break;
        }
        if (n < 1)
            continue;
        ts->received[d[0]]++;
        ts_log(ts, "in", d[0], n);
        if (d[0] == PKT_CONNECT) {
            if (n >= NET_CONNECT_SIZE)
                ts_handle_connect(ts, &from);
            continue;
        }
        Peer *p = ts_find_peer(ts, &from);
        if (p)
            ts_handle_client_packet(ts, p, d, n);
    }
}

static void ts_send_due(TestServer *ts)
{
    // States go out at most every 4 ticks, 32 times a second. The mark moves to the current tick,
    // so after a slow pump there is no burst to catch up: sent at 100 and then at 107, the next is
    // due at 111.
    int states_due = ts->tick >= ts->last_states_tick + 4;
    if (states_due)
        ts->last_states_tick = ts->tick;
    for (Peer &p : ts->peers) {
        if (!p.view.used)
            continue;
        if (!p.reliables.empty() && ts->now >= p.resend_time) {
            // The head is repeated every half second until PKT_ACK removes it; there is no limit
            // on the tries.
            p.resend_time = ts->now + 0.5;
            const Reliable &r = p.reliables.front();
            send_out(ts, r.bytes.data(), (int)r.bytes.size(), &p.address);
        }
        if (states_due && p.view.phase == TS_RACING)
            ts_send_states(ts, &p);
    }
}

// ---- interface

TestServer *ts_create(const TsConfig *config)
{
    TestServer *ts = new TestServer();
    ts->config = *config;
    snprintf(ts->track, sizeof ts->track, "%s", config->track ? config->track : "");
    snprintf(ts->password, sizeof ts->password, "%s", config->password ? config->password : "");
    // Points at the server's own copy, so the caller's strings need not outlive this call. The
    // password pointer is cleared for the same reason; only ts->password is used.
    ts->config.track = ts->track;
    ts->config.password = nullptr;
    if (ts->config.riders < 0)
        ts->config.riders = 0;
    if (ts->config.riders > 39)
        ts->config.riders = 39;
    ts->knobs.join_race_slot = -1;
    ts->next_nonce = 0x5EED1234u;
    ts->session = 1;
    // Set before the first failure exit: ts_destroy closes every descriptor that is not negative,
    // and a zeroed field would make it close descriptor 0.
    ts->foreign_socket = -1;
    ts->socket = udp_open();
    UdpAddress here;
    memset(&here, 0, sizeof here);
    here.address.sin_family = AF_INET;
    here.address.sin_port = htons((uint16_t)config->port);
    here.address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof here.address;
    // Port 0 lets the system choose a free port, and getsockname then tells which one. ts_port
    // reports that number.
    if (ts->socket < 0 || bind(ts->socket, (struct sockaddr *)&here.address, length) < 0 ||
        getsockname(ts->socket, (struct sockaddr *)&here.address, &length) < 0) {
        perror("zelvo-testserver: socket");
        ts_destroy(ts);
        return nullptr;
    }
    ts->port = ntohs(here.address.sin_port);
    ts->foreign_socket = udp_open();
    if (config->log_path) {
        // A log that cannot be opened is reported but does not stop the server; ts_log then writes
        // nothing.
        ts->log = fopen(config->log_path, "w");
        if (!ts->log)
            perror("zelvo-testserver: log");
    }
    return ts;
}

// Accepts null and a server that ts_create only half built. Datagrams still queued or held are
// discarded unsent.
void ts_destroy(TestServer *ts)
{
    if (!ts)
        return;
    if (ts->socket >= 0)
        close(ts->socket);
    if (ts->foreign_socket >= 0)
        close(ts->foreign_socket);
    if (ts->log)
        fclose(ts->log);
    memset(ts->password, 0, sizeof ts->password);
    delete ts;
}

int ts_port(const TestServer *ts) { return ts->port; }
TsKnobs *ts_knobs(TestServer *ts) { return &ts->knobs; }
uint32_t ts_tick(const TestServer *ts) { return ts->tick; }
uint32_t ts_session(const TestServer *ts) { return ts->session; }

// The caller drives the server: nothing is received or sent by the normal path between calls. now
// is in seconds from any starting point but must not fall below the first call's value, since the
// difference is converted to an unsigned tick. 1.5 seconds after the first call the tick is
// TS_FIRST_TICK + 192.
void ts_pump(TestServer *ts, double now)
{
    if (!ts->started) {
        ts->start_time = now;
        ts->started = 1;
    }
    ts->now = now;
    ts->tick = TS_FIRST_TICK + (uint32_t)((now - ts->start_time) * 128);
    // Receiving first and flushing last lets an answer with no delay leave in the same pump as the
    // packet that caused it.
    ts_receive(ts);
    ts_send_due(ts);
    ts_flush(ts);
}

// i is an index into the peer array, not a rider slot. The pointer shows live data, and the entry
// may later be given to another client.
const TsClient *ts_client(const TestServer *ts, int i)
{
    if (i < 0 || i >= TS_MAX_CLIENTS || !ts->peers[i].view.used)
        return nullptr;
    return &ts->peers[i].view;
}

int ts_received(const TestServer *ts, int type) { return ts->received[type & 255]; }
int ts_sent(const TestServer *ts, int type) { return ts->sent[type & 255]; }

// Passes through send_out, so the knobs apply and the bytes leave at the next pump at the
// earliest.
void ts_send_raw(TestServer *ts, const void *bytes, int length)
{
    for (Peer &p : ts->peers)
        if (p.view.used)
            send_out(ts, (const uint8_t *)bytes, length, &p.address);
}

// Goes around send_out: sent at once from the other port, untouched by the knobs and not counted
// in ts_sent.
void ts_send_raw_foreign(TestServer *ts, const void *bytes, int length)
{
    for (Peer &p : ts->peers)
        if (p.view.used && udp_send(ts->foreign_socket, bytes, length, &p.address) >= 0)
            ts_log(ts, "out", ((const uint8_t *)bytes)[0], length);
}

void ts_send_text(TestServer *ts, const char *text)
{
    uint8_t b[NET_PACKET_MAX];
    b[0] = PKT_TEXT;
    int n = (int)strlen(text);
    if (n > UDP_RECEIVE_MAX - 1)
        n = UDP_RECEIVE_MAX - 1;
    memcpy(b + 1, text, (size_t)n);
    ts_send_raw(ts, b, n + 1);
}

void ts_send_disconnected(TestServer *ts)
{
    uint8_t b = PKT_DISCONNECT;
    ts_send_raw(ts, &b, 1);
}

void ts_send_chat(TestServer *ts, const char *text)
{
    for (Peer &p : ts->peers)
        if (p.view.used)
            ts_queue_reliable(ts, &p, MSG_CHAT, text, (int)strlen(text));
}

// The session number is fixed when the message is queued. One still waiting when ts_new_session is
// called goes out with the old number.
void ts_send_gates(TestServer *ts, int slot, uint32_t index, uint32_t tick)
{
    uint8_t body[NET_SERVER_GATES_HEAD + NET_SERVER_GATES_ENTRY];
    net_put_u32(body, ts_session_field(ts));
    net_put_u32(body + 4, 1);
    net_put_u32(body + 8, (uint32_t)slot);
    net_put_u32(body + 12, index);
    net_put_u32(body + 16, tick);
    for (Peer &p : ts->peers)
        if (p.view.used)
            ts_queue_reliable(ts, &p, MSG_GATES, body, sizeof body);
}

void ts_new_session(TestServer *ts)
{
    // From here on, client packets with the old session number are ignored. Reliable queues and
    // sequence numbers carry on across the change.
    ts->session++;
    uint8_t b[NET_NEW_SESSION_SIZE];
    b[0] = PKT_NEW_SESSION;
    net_put_u32(b + 1, ts->session);
    for (Peer &p : ts->peers)
        if (p.view.used) {
            p.view.phase = TS_TRACK;
            // Lets the new session's first state pass the "newer than" test even if its tick is
            // lower, and keeps the old state from being relayed.
            p.view.last_state_tick = 0;
            send_out(ts, b, sizeof b, &p.address);
        }
}
