// test_net_wire.cpp — the datagrams byte for byte: golden client packets,
// every server packet at its exact size and one byte short (each in a heap
// block of exactly that size, so a read past it is caught under ASan), the
// password proof and the rider info forms.

#include <gtest/gtest.h>

#include <string.h>

#include <string>
#include <vector>

#include "net/net_wire.h"

using Bytes = std::vector<uint8_t>;

// The writers return the packet length, so passing a writer call as n checks the length along with
// the content: the packet is written before the copy is made.
static Bytes bytes_of(const uint8_t *p, int n)
{
    return Bytes(p, p + n);
}

TEST(WireClientPackets, MatchTheirGoldenBytes)
{
    uint8_t b[1100];
    // The argument fills the first 32-bit word after the type byte; the other two words are 0 and
    // 1 either way.
    EXPECT_EQ(bytes_of(b, net_write_connect(b, 1)),
              (Bytes{0, 1, 0, 0, 0, 0, 0, 0, 0, 1, 0, 0, 0}));
    EXPECT_EQ(bytes_of(b, net_write_connect(b, 0)),
              (Bytes{0, 0, 0, 0, 0, 0, 0, 0, 0, 1, 0, 0, 0}));
    // Each byte of these values differs, so a swapped byte order would show: 0x04030201 goes out
    // as 1, 2, 3, 4.
    EXPECT_EQ(bytes_of(b, net_write_track_ack(b, 3, 0x04030201, 0x0A0B0C0D)),
              (Bytes{5, 3, 0, 0, 0, 1, 2, 3, 4, 0x0D, 0x0C, 0x0B, 0x0A}));
    EXPECT_EQ(bytes_of(b, net_write_rider_ack(b, 3, 0x04030201, 7, 40)),
              (Bytes{7, 3, 0, 0, 0, 1, 2, 3, 4, 7, 0, 0, 0, 40, 0, 0, 0}));
    EXPECT_EQ(bytes_of(b, net_write_ready(b, 39, 0xFFFFFFFF, 2)),
              (Bytes{9, 39, 0, 0, 0, 255, 255, 255, 255, 2, 0, 0, 0}));
    // The caller gives two values, yet a third word, 1, is written after them.
    EXPECT_EQ(bytes_of(b, net_write_restart_request(b, 1, 2)),
              (Bytes{13, 1, 0, 0, 0, 2, 0, 0, 0, 1, 0, 0, 0}));
    EXPECT_EQ(bytes_of(b, net_write_restart_ack(b, 1, 2, 9)),
              (Bytes{14, 1, 0, 0, 0, 2, 0, 0, 0, 9, 0, 0, 0}));
    EXPECT_EQ(bytes_of(b, net_write_disconnect(b, 1, 0x100)),
              (Bytes{15, 1, 0, 0, 0, 0, 1, 0, 0}));
    EXPECT_EQ(bytes_of(b, net_write_ack(b, 1, 2, 0x12345678)),
              (Bytes{18, 1, 0, 0, 0, 2, 0, 0, 0, 0x78, 0x56, 0x34, 0x12}));

    // Rising values from 100 make a state copied to the wrong offset visible.
    uint8_t state[PACKED_STATE_SIZE];
    for (int i = 0; i < PACKED_STATE_SIZE; i++)
        state[i] = (uint8_t)(100 + i);
    // One type byte and five 32-bit words make 21 bytes; the 39 bytes of packed state bring the
    // packet to 60.
    ASSERT_EQ(net_write_state(b, 2, 3, 4, 0x01020304, 0x0500, state), 60);
    EXPECT_EQ(bytes_of(b, 21), (Bytes{11, 2, 0, 0, 0, 3, 0, 0, 0, 4, 0, 0, 0, 4, 3, 2, 1, 0, 5,
                                      0, 0}));
    EXPECT_EQ(bytes_of(b + 21, 39), bytes_of(state, 39));

    uint8_t gates[12];
    net_write_gates_body(gates, 4, 6, 0x300);
    // The reliable header takes 14 bytes: the type, three words and the message byte, here 21. The
    // 12-byte body of three words follows, 26 in all.
    ASSERT_EQ(net_write_reliable(b, 2, 3, 5, MSG_GATES, gates, 12), NET_GATES_SIZE);
    EXPECT_EQ(bytes_of(b, 26), (Bytes{17, 2, 0, 0, 0, 3, 0, 0, 0, 5, 0, 0, 0, 21, 4, 0, 0, 0, 6,
                                      0, 0, 0, 0, 3, 0, 0}));

    const uint8_t proof[4] = {9, 8, 7, 6};
    // The length counts the 10 characters of text without a terminator. Bytes 13 to 40 of the
    // header must be zero, and the writer has to clear them itself: b still holds bytes of the
    // state packet from offset 26 on.
    ASSERT_EQ(net_write_client_info(b, 2, 3, proof, "bike\n7\nAnn"), 41 + 10);
    Bytes head = bytes_of(b, 41);
    Bytes want(41, 0);
    want[0] = 3, want[1] = 2, want[5] = 3, want[9] = 9, want[10] = 8, want[11] = 7, want[12] = 6;
    EXPECT_EQ(head, want);
    EXPECT_EQ(std::string((char *)b + 41, 10), "bike\n7\nAnn");
}

TEST(WireClientPackets, CutLongTextsToTheirRoom)
{
    std::string chat(500, 'c'), info(2000, 'i');
    uint8_t b[1100];
    // The largest chat text makes 480 bytes with its header. A body of 500 would make 514, so it
    // is cut to keep the packet at NET_RELIABLE_MAX.
    EXPECT_EQ(net_write_reliable(b, 0, 0, 0, MSG_CHAT, chat.data(), NET_CHAT_MAX), 14 + 466);
    EXPECT_EQ(net_write_reliable(b, 0, 0, 0, MSG_CHAT, chat.data(), 500), NET_RELIABLE_MAX);
    const uint8_t proof[4] = {};
    // At most 981 bytes of text follow the 41-byte header, which keeps the packet at 1022 bytes.
    EXPECT_EQ(net_write_client_info(b, 0, 0, proof, info.c_str()), 41 + 981);
}

TEST(WireProof, IsTheReversedHeadOfTheDigest)
{
    // RIPEMD-160("message digest") = 5d0689ef 49d2fae5...: "message di"
    // followed by the nonce bytes "gest".
    uint32_t nonce = 'g' | 'e' << 8 | 's' << 16 | (uint32_t)'t' << 24;
    uint8_t proof[4], other[4];
    net_password_proof("message di", nonce, proof);
    // The digest starts 5d 06 89 ef, and the proof holds these four bytes last to first.
    EXPECT_EQ(bytes_of(proof, 4), (Bytes{0xef, 0x89, 0x06, 0x5d}));
    net_password_proof("message di", nonce + 1, other);
    EXPECT_NE(bytes_of(proof, 4), bytes_of(other, 4));
    // A null password gives an all-zero proof whatever the nonce, and it must overwrite the bytes
    // left from the first call.
    net_password_proof(nullptr, nonce, proof);
    EXPECT_EQ(bytes_of(proof, 4), (Bytes{0, 0, 0, 0}));
}

TEST(WireRiderInfo, FormatsLongAndShortForms)
{
    NetAppearance look = {"tc125", "red", "blue", "spoke", "white", "1234", "Ann"};
    char text[NET_CLIENT_INFO_TEXT];
    net_format_rider_info(text, sizeof text, &look);
    // The number is cut to three characters, so "1234" is sent as "123".
    EXPECT_STREQ(text, "tc125|red|blue|spoke|white\n123\nAnn");
    std::string long_name(400, 'g');
    look.gear = long_name.c_str();
    char small[NET_INFO_TEXT];
    net_format_rider_info(small, sizeof small, &look);
    EXPECT_EQ(std::string(small), "tc125|" + long_name + "|blue|spoke|white\n123\nAnn");
    // With one 400-character name the long form takes 431 characters and fits. A second one makes
    // it 827, so only bike, number and name are kept.
    look.bike_graphics = long_name.c_str();
    net_format_rider_info(small, sizeof small, &look);
    EXPECT_STREQ(small, "tc125\n123\nAnn");
    // Null members are written as empty texts, which leaves just the separators of the long form.
    NetAppearance empty = {};
    net_format_rider_info(small, sizeof small, &empty);
    EXPECT_STREQ(small, "||||\n\n");
}

TEST(WireRiderInfo, SplitsFieldsNumberAndName)
{
    // Fields after the fifth and lines after the third are dropped, and a missing number or name
    // comes back null. Splitting does not shorten the number: "5678" stays whole, though the
    // formatter would cut it to three characters.
    struct Case {
        const char *text;
        int fields;
        const char *last_field, *number, *name;
    } cases[] = {
        {"tc125|a|b|c|d\n12\nAnn", 5, "d", "12", "Ann"},
        {"tc125\n7\nBob", 1, "tc125", "7", "Bob"},
        {"a|b|c|d|e|f|g\n1\nC\nextra", 5, "e", "1", "C"},
        {"onlybike", 1, "onlybike", nullptr, nullptr},
        {"x|y\n5678", 2, "y", "5678", nullptr},
    };
    for (auto c : cases) {
        char text[128];
        snprintf(text, sizeof text, "%s", c.text);
        // Left uninitialized, so the splitter must set the unused fields to null itself; the count
        // below stops at the first null.
        NetRiderInfoFields f;
        net_split_rider_info(text, &f);
        int present = 0;
        while (present < 5 && f.field[present])
            present++;
        EXPECT_EQ(present, c.fields) << c.text;
        EXPECT_STREQ(f.field[present - 1], c.last_field) << c.text;
        EXPECT_STREQ(f.number, c.number) << c.text;
        EXPECT_STREQ(f.name, c.name) << c.text;
    }
}

TEST(WireText, StripsControlCharacters)
{
    // The literal is split after \x7f because the d would otherwise be read as another hex digit.
    // Only the escape byte of "\x1b[2J" goes, its printable rest stays: 11 characters less 4
    // leaves 7.
    char text[] = "a\x1b[2Jb\nc\x7f" "d\t";
    EXPECT_EQ(net_strip_controls(text), 7);
    EXPECT_STREQ(text, "a[2Jbcd");
}

// Calls read on a heap copy of exactly n bytes (plus the NUL the receiver adds).
template <class F> static int read_exact(const Bytes &packet, int n, F read)
{
    // Only the first n bytes are copied, so in the short run the last byte is really absent. The
    // added NUL ends any text at the packet's tail inside the block.
    std::vector<uint8_t> copy(packet.begin(), packet.begin() + n);
    copy.push_back(0);
    uint8_t *block = new uint8_t[n + 1];
    memcpy(block, copy.data(), (size_t)n + 1);
    int ok = read(block, n);
    delete[] block;
    return ok;
}

TEST(WireServerPackets, ReadAtExactSizeAndFailOneByteShort)
{
    // Each size is the smallest the reader accepts. TRACK is 1 + 4 * 4 + 20 digest bytes with an
    // empty name; a STATES entry is two words and 39 state bytes, 47 in all, after the 17-byte
    // head.
    struct Case { const char *name; int size; int (*read)(const uint8_t *, int); } cases[] = {
        {"HELLO", 13, [](const uint8_t *p, int n) { NetHello h; return net_read_hello(p, n, &h); }},
        {"TRACK", 37, [](const uint8_t *p, int n) { NetTrack t; return net_read_track(p, n, &t); }},
        {"RIDER_INFO", 9,
         [](const uint8_t *p, int n) { NetRiderInfoPacket r; return net_read_rider_info(p, n, &r); }},
        {"JOIN", 9, [](const uint8_t *p, int n) { NetJoin j; return net_read_join(p, n, &j); }},
        {"CLOCK", 13, [](const uint8_t *p, int n) { NetClock c; return net_read_clock(p, n, &c); }},
        {"STATES", 17,
         [](const uint8_t *p, int n) { NetStatesHead s; return net_read_states_head(p, n, &s); }},
        {"STATES entry", 17 + 47,
         [](const uint8_t *p, int n) { NetStateEntry e; return net_read_state_entry(p, n, 0, &e); }},
        {"NEW_SESSION", 5,
         [](const uint8_t *p, int n) { uint32_t s; return net_read_new_session(p, n, &s); }},
        {"RELIABLE", 6,
         [](const uint8_t *p, int n) { NetReliable r; return net_read_reliable(p, n, &r); }},
        {"GATES", 6 + 8,
         [](const uint8_t *p, int n) {
             NetReliable r;
             NetGatesHead g;
             // The gates reader works on what net_read_reliable filled in, so && must keep it from
             // running when that fails.
             return (int)(net_read_reliable(p, n, &r) && net_read_gates_head(&r, &g));
         }},
        {"GATES entry", 6 + 8 + 12,
         [](const uint8_t *p, int n) {
             NetReliable r;
             NetGateEntry e;
             return (int)(net_read_reliable(p, n, &r) && net_read_gate_entry(&r, 0, &e));
         }},
        {"ACK", 5, [](const uint8_t *p, int n) { uint32_t s; return net_read_ack(p, n, &s); }},
    };
    for (auto c : cases) {
        // Every packet starts with 0x5A and is still read, so the readers judge the length and not
        // the type byte. Callers have to pick the reader by net_packet_type first.
        Bytes packet((size_t)c.size, 0x5A);
        EXPECT_EQ(read_exact(packet, c.size, c.read), 1) << c.name;
        EXPECT_EQ(read_exact(packet, c.size - 1, c.read), 0) << c.name;
    }
    EXPECT_EQ(net_packet_type(nullptr, 0), -1);
    // The type byte is taken as signed, so 0x90 comes out below zero, as an empty packet does.
    const uint8_t negative = 0x90;
    EXPECT_LT(net_packet_type(&negative, 1), 0);
}

TEST(WireServerPackets, FieldsAreLittleEndian)
{
    Bytes track(37, 0);
    track[0] = PKT_TRACK;
    track[1] = 7, track[5] = 0x00, track[6] = 0x3C, track[9] = 3, track[13] = 0x80, track[14] = 6;
    track[17] = 0xAB, track[36] = 0xCD;
    const char *name = "rabbithill";
    track.insert(track.end(), name, name + strlen(name));
    track.push_back(0);
    NetTrack t;
    // The length passed leaves out the final NUL, which stands for the one the receiver adds.
    ASSERT_EQ(net_read_track(track.data(), (int)track.size() - 1, &t), 1);
    EXPECT_EQ(t.session, 7u);
    EXPECT_EQ(t.time_limit, 0x3C00u);
    EXPECT_EQ(t.laps, 3u);
    EXPECT_EQ(t.gate_drop, 0x680u);
    EXPECT_EQ(t.digest[0], 0xAB);
    EXPECT_EQ(t.digest[19], 0xCD);
    EXPECT_STREQ(t.name, "rabbithill");

    Bytes states(17 + 47, 0);
    states[0] = PKT_STATES;
    states[13] = 3;                              // three claimed, one held
    // The slot takes the low 6 bits and the ping the bits above: 5 + 9 * 64 = 581 = 0x245, stored
    // as 0x45, 0x02.
    states[17] = 5 | (9 << 6 & 0xFF), states[18] = 9 >> 2;
    states[21] = 0x10, states[22] = 0x27;
    NetStatesHead h;
    NetStateEntry e;
    // The head reader passes on the claimed count without comparing it with the length, so each
    // entry read has to check the room.
    ASSERT_EQ(net_read_states_head(states.data(), 64, &h), 1);
    EXPECT_EQ(h.count, 3u);
    ASSERT_EQ(net_read_state_entry(states.data(), 64, 0, &e), 1);
    EXPECT_EQ(e.slot, 5u);
    EXPECT_EQ(e.ping, 9u);
    EXPECT_EQ(e.tick, 10000u);
    EXPECT_EQ(net_read_state_entry(states.data(), 64, 1, &e), 0);
    // 47 times this index does not fit in 32 bits; the reader must still refuse it and not wrap
    // round to an offset inside the packet.
    EXPECT_EQ(net_read_state_entry(states.data(), 64, 0x7FFFFFFF, &e), 0);
}
