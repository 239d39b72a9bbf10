// test_net_client.cpp — the client against the loopback test server: the
// handshake to racing, reliability, the guards against a lying or foreign
// server, simulated lag and loss, and the ways of leaving.

#include "tests/net/net_fixture.h"

#include <arpa/inet.h>
#include <limits.h>
#include <netinet/in.h>
#include <stdlib.h>
#include <string.h>
#include <sys/socket.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "bike/bike_gates.h"
#include "race/race.h"
#include "race/state_ring.h"
#include "resources/switches.h"
#include "resources/util.h"

// Plays the client against the scripted loopback server and checks what each side ends up holding.
// A typical test calls start and race, changes a server knob or sends a handmade packet, steps on,
// and then reads the client's globals, the server's counters and the message ring. Where one exact
// packet matters, the server is muted and ts_pump and net_receive are called directly, so regular
// traffic can't blur the result. Near the end, a plain socket and a forked server program take the
// place of the in-process server. This first helper counts a slot's used ring entries, a negative
// tick marking an unused one.
static int ring_count(int slot)
{
    int count = 0;
    for (int i = 0; i < STATE_RING_SIZE; i++)
        if (state_ring.ticks[slot][i] >= 0)
            count++;
    return count;
}

// Reads the entry at the slot's head, so the result means something only after a state has been
// stored there.
static int ring_newest(int slot)
{
    return state_ring.ticks[slot][state_ring.head[slot]];
}

TEST_F(NetWorld, HandshakeReachesRacingWithRemoteRiders)
{
    start();
    ASSERT_TRUE(race());
    EXPECT_TRUE(shown("Contacting server"));
    EXPECT_TRUE(shown("Sending client info"));
    EXPECT_TRUE(shown("Sending track acknowledgment"));
    EXPECT_TRUE(shown("Sending bike acknowledgment 3"));
    EXPECT_TRUE(shown("3 laps"));
    EXPECT_EQ(client_slot, 0);
    EXPECT_EQ(race_slot, 0);
    EXPECT_EQ(net_hook_log.session_starts, 1);
    EXPECT_STREQ(net_hook_log.started_track, NET_TEST_TRACK);
    EXPECT_EQ(net_hook_log.started_gate_drop, 1700);
    // Kind 1 marks the client's own slot and kind 5 the three scripted riders, the same values the
    // session hook turns into local and remote bikes.
    EXPECT_EQ(net_kinds[0], 1);
    for (int s = 1; s <= 3; s++) {
        EXPECT_EQ(net_kinds[s], 5) << s;
        EXPECT_STREQ(net_rider_bike[s], "tc125");
        EXPECT_EQ(std::string(net_rider_name[s]), "Scripted " + std::to_string(s));
    }
    // The server holds the client's own info text as sent.
    const TsClient *c = ts_client(server, 0);
    ASSERT_NE(c, nullptr);
    EXPECT_STREQ(c->info, "tc125|red|default|default|gold\n7\nTester");
    // The names sent in the info text come back as paths from the appearance hook, while "default"
    // ends as an empty string here and as a null pointer in net_riders.
    EXPECT_STREQ(net_rider_gear[0], "@rider_body-red.png");
    EXPECT_STREQ(net_rider_helmet[0], "@rider_head-gold.png");
    EXPECT_STREQ(net_rider_bike_graphics[0], "");
    // What the session start reads: known names only, defaults as null.
    EXPECT_STREQ(net_riders[0].number, "7");
    EXPECT_STREQ(net_riders[0].model, "tc125");
    EXPECT_STREQ(net_riders[0].body_texture, "@rider_body-red.png");
    EXPECT_EQ(net_riders[0].bike_texture, nullptr);
    EXPECT_STREQ(net_riders[2].number, "2");

    step(128);
    EXPECT_GT(server_tick_estimate, TS_FIRST_TICK);
    EXPECT_GE(c->states, 30);
    // States go out only on ticks that are multiples of the send period, so the last one received
    // must divide evenly.
    EXPECT_EQ(c->last_state_tick % STATE_SEND_PERIOD, 0u);
    for (int s = 1; s <= 3; s++) {
        EXPECT_GT(last_state_tick[s], TS_FIRST_TICK) << s;
        EXPECT_GT(ring_count(s), 20) << s;
        EXPECT_EQ(rider_ping[s], 10);
    }
    EXPECT_EQ(ring_newest(0), race_clock.tick - 1);   // ringed before the tick advanced
    EXPECT_GE(rider_ping[0], 0);
    EXPECT_LT(rider_ping[0], 16);
}

// Each case needs a fresh world, so the loop calls TearDown and SetUp itself. The knob is set
// after start but before the first step, which puts the whole handshake under the disturbance.
TEST_F(NetWorld, HandshakeSurvivesAnUnrulyNetwork)
{
    struct Case { const char *what; std::function<void(TsKnobs &)> set; } cases[] = {
        {"lost", [](TsKnobs &k) { k.drop_next = 5; }},
        {"duplicated", [](TsKnobs &k) { k.duplicate = 1; }},
        {"reordered", [](TsKnobs &k) { k.reorder = 1; }},
        {"delayed", [](TsKnobs &k) { k.delay = 0.3; }},
    };
    for (auto &c : cases) {
        SCOPED_TRACE(c.what);
        TearDown();
        SetUp();
        start();
        c.set(*knobs);
        ASSERT_TRUE(race());
        step(64);
        EXPECT_GT(last_state_tick[1], 0);
        // Repeated or late handshake packets must not start the session a second time.
        EXPECT_EQ(net_hook_log.session_starts, 1);
    }
}

TEST_F(NetWorld, RiderInfoNamesNeverBecomePaths)
{
    start();
    // The server now announces this text for the client's slot instead of the one the client sent.
    // Its first line is bike, gear, bike graphics, wheel graphics and helmet, with a sixth field
    // to be ignored; number and name follow on their own lines.
    knobs->join_text_override = 1;
    snprintf(knobs->join_text, sizeof knobs->join_text, "%s",
             "nosuchbike|../../etc/passwd|red|/tmp/x|gold|extra\n12345\nNa\x01me\x1b");
    ASSERT_TRUE(race());
    EXPECT_STREQ(net_rider_bike[0], "");
    EXPECT_STREQ(net_rider_gear[0], "");
    EXPECT_STREQ(net_rider_bike_graphics[0], "");     // "red" is no bike graphics entry
    EXPECT_STREQ(net_rider_wheel_graphics[0], "");
    EXPECT_STREQ(net_rider_helmet[0], "@rider_head-gold.png");
    // The number is cut to three characters, and the control characters inside and after the name
    // are dropped.
    EXPECT_STREQ(net_rider_number[0], "123");
    EXPECT_STREQ(net_rider_name[0], "Name");
    // A name is kept to the 63 characters the game itself sends.
    std::string long_name(300, 'n');
    // The header is nine bytes: type, session at 1 and slot at 5, low byte first, so the 9 here
    // addresses slot 9. The text starts at byte 9.
    uint8_t info[400] = {PKT_RIDER_INFO, 0, 0, 0, 0, 9};
    snprintf((char *)info + 9, sizeof info - 9, "tc125\n1\n%s", long_name.c_str());
    net_put_u32(info + 1, session_id);
    // Puts the client back into the rider phase by hand, with 5 as the last slot taken, so the
    // entry for slot 9 counts as a new one.
    net_state = NET_RIDER_ACK;
    last_rider_info_slot = 5;
    // The length covers the header and the text but not the terminator: 9 + 8 + 300 = 317 bytes.
    net_handle_datagram(info, 9 + (int)strlen((char *)info + 9));
    EXPECT_EQ(strlen(net_rider_name[9]), 63u);
    EXPECT_EQ(net_riders[0].model, nullptr);
    EXPECT_EQ(net_riders[0].body_texture, nullptr);
}

TEST_F(NetWorld, ShortServerPacketsAreIgnored)
{
    start();
    ASSERT_TRUE(race());
    struct Case { int type, fixed; } cases[] = {
        {PKT_HELLO, 13}, {PKT_TRACK, 37}, {PKT_RIDER_INFO, 9}, {PKT_JOIN, 9}, {PKT_CLOCK, 13},
        {PKT_STATES, 17}, {PKT_NEW_SESSION, 5}, {PKT_RELIABLE, 6}, {PKT_ACK, 5},
    };
    for (auto c : cases) {
        // One byte below the fixed part of each packet type is the longest length that must still
        // be refused, for example 12 for a HELLO of 13.
        int length = c.fixed - 1;
        // A heap block of just this size lets a memory checker notice reads beyond the datagram;
        // the one extra byte holds a zero terminator.
        uint8_t *block = new uint8_t[length + 1];
        memset(block, 0x7F, (size_t)length);
        block[0] = (uint8_t)c.type;
        block[length] = 0;
        // The sequence number and the server tick are saved because a reliable or clock packet
        // taken by mistake would change them even if the state stayed at racing.
        uint32_t seq = reliable_in_seq, tick = server_tick;
        net_handle_datagram(block, length);
        delete[] block;
        EXPECT_EQ(net_state, NET_RACING) << c.type;
        EXPECT_EQ(reliable_in_seq, seq) << c.type;
        EXPECT_EQ(server_tick, tick) << c.type;
    }
}

TEST_F(NetWorld, WithoutARaceSlotStatesAreRingedNotApplied)
{
    start();
    knobs->join_race_slot = 63;   // outside 0..39: no race slot
    ASSERT_TRUE(race());
    EXPECT_EQ(race_slot, RACE_NO_SLOT);
    // ODE returns a pointer to the body's own position, so p follows later moves. The starting
    // values are therefore copied into before.
    const dReal *p = dBodyGetPosition(bike_slots[1]->frame_body);
    double before[3] = {p[0], p[1], p[2]};
    step(64);
    EXPECT_GT(last_state_tick[1], 0);
    // Remote states still reach the ring, but the unchanged position shows they were not applied
    // to the bike, and the client neither stores nor sends a state of its own.
    EXPECT_GT(ring_count(1), 10);
    EXPECT_EQ(ring_count(0), 0);
    EXPECT_EQ(ts_client(server, 0)->states, 0);
    EXPECT_EQ(p[0], before[0]);
    EXPECT_EQ(p[2], before[2]);
}

TEST_F(NetWorld, OwnStateIsRingedOncePerTick)
{
    start();
    ASSERT_TRUE(race());
    step(4);
    // step raises the race tick after its net_step, so the current tick has no entry yet. This
    // call adds it, and the next two run at the same tick and must add nothing.
    net_step();
    int before = ring_count(0);
    net_step();
    net_step();
    EXPECT_EQ(ring_count(0), before);
    race_clock.tick++;
    net_step();
    EXPECT_EQ(ring_count(0), before + 1);
}

TEST_F(NetWorld, PasswordProofIsCheckedAndNeverShown)
{
    start([](TsConfig &c) { c.password = "s3cret-word"; });
    setenv("ZELVO_PASSWORD", "s3cret-word", 1);
    ASSERT_TRUE(net_password_from_environment());
    // The variable is removed again so that later tests in the same process don't see it.
    unsetenv("ZELVO_PASSWORD");
    ASSERT_TRUE(race());
    EXPECT_EQ(ts_client(server, 0)->proof_ok, 1);
    // Looking for just the start of the password also catches a message that shows it cut short.
    EXPECT_FALSE(shown("s3cret"));
}

TEST_F(NetWorld, WrongPasswordEndsWithTheServersText)
{
    start([](TsConfig &c) { c.password = "right"; });
    net_set_password("wrong");
    // The condition below can already hold before the client has opened its socket, and run_until
    // tests it before stepping. One step first makes it mean that the connection has ended.
    step(1);
    ASSERT_TRUE(run_until([] { return net_socket < 0 && net_state == NET_CONTACTING; }, 512));
    EXPECT_TRUE(shown("Wrong password"));
    EXPECT_FALSE(shown("wrong\n"));
}

TEST_F(NetWorld, ReliableMessagesResendUntilAcknowledged)
{
    start();
    ASSERT_TRUE(race());
    // drop_types is a bit mask indexed by packet type; losing the acknowledgments leaves the
    // client's message in its queue to be sent again.
    knobs->drop_types = 1u << PKT_ACK;
    net_send_chat("hello there");
    int before = ts_received(server, PKT_RELIABLE);
    step(128 * 2);   // 2 s: sent at once, then every 0.5 s
    int resends = ts_received(server, PKT_RELIABLE) - before;
    // Sends at 0, 0.5, 1.0 and 1.5 s make four; the one due at 2.0 s may fall just inside or
    // outside the window.
    EXPECT_GE(resends, 4);
    EXPECT_LE(resends, 5);
    // The server counts one chat although several copies arrived, since they carry the same
    // sequence number.
    EXPECT_EQ(ts_client(server, 0)->chats, 1);
    knobs->drop_types = 0;
    step(128);
    // Once an acknowledgment gets through, the message leaves the queue and the head is null
    // again.
    EXPECT_EQ(reliable_head, nullptr);

    // The next message goes at the next step; a long line is cut to 466.
    std::string line(500, 'x');
    net_send_chat(line.c_str());
    step(4);
    EXPECT_EQ(strlen(ts_client(server, 0)->last_chat), 466u);
}

TEST_F(NetWorld, RepeatedServerChatIsShownOnce)
{
    start();
    ASSERT_TRUE(race());
    knobs->duplicate = 1;
    knobs->drop_next = 0;
    ts_send_chat(server, "Rider\x1b[31m joined\n");
    step(128 * 2);
    EXPECT_EQ(shown_count("Rider[31m joined"), 1);
    // The copy must not raise the expected sequence number a second time, or the next real message
    // would be out of order.
    EXPECT_EQ(reliable_in_seq, 1u);
    EXPECT_GE(ts_client(server, 0)->acks, 1);
}

TEST_F(NetWorld, GateCrossingsGoBothWays)
{
    start();
    ASSERT_TRUE(race());
    Bike *own = bike_slots[client_slot];
    // Gate indexes start at 0 while gates passed is a count, so a time for gate 0 goes with a
    // count of 1.
    bike_set_gate_time(own, 0, 2000);
    bike_set_gates_passed(own, 1);
    step(16);
    const TsClient *c = ts_client(server, 0);
    EXPECT_EQ(c->gates, 1);
    EXPECT_EQ(c->gate_index, 0u);
    EXPECT_EQ(c->gate_tick, 2000u);
    EXPECT_EQ(c->gate_session, ts_session(server));

    ts_send_gates(server, 2, 4, 3000);
    ts_send_gates(server, 3, 0x7FFFFFFF, 3100);   // beyond what the race can reach
    ts_send_gates(server, 0, 9, 3200);            // the client's own slot
    step(64);
    // Index 4 gives five gates passed. The huge index leaves rider 3 at 0, and the message for
    // slot 0 doesn't overrule the client's own count of 1.
    EXPECT_EQ(bike_get_gates_passed(bike_slots[2]), 5);
    EXPECT_EQ(bike_get_gate_time(bike_slots[2], 4), 3000);
    EXPECT_EQ(bike_get_gates_passed(bike_slots[3]), 0);
    EXPECT_EQ(bike_get_gates_passed(own), 1);
}

TEST_F(NetWorld, InfoUpdateWaitsForTheLookMenus)
{
    start();
    // The dirty flag outlasts the time the menu is shown, so the new name goes out once the menu
    // is closed, not lost.
    ASSERT_TRUE(race());
    net_test_look.name = "Renamed";
    net_hook_log.look_menu_shown = 1;
    rider_info_dirty = 1;
    step(16);
    EXPECT_STREQ(ts_client(server, 0)->info_update, "");
    net_hook_log.look_menu_shown = 0;
    step(16);
    EXPECT_STREQ(ts_client(server, 0)->info_update, "tc125|red|default|default|gold\n7\nRenamed");
    EXPECT_EQ(rider_info_dirty, 0);
}

// ---- guards

static std::vector<uint8_t> states_packet(uint32_t session, uint32_t tick, int slot, int claimed,
                                          int held)
{
    // The header takes 17 bytes: type, session at 1, server tick at 5 and entry count at 13, with
    // bytes 9 to 12 left zero. Each 47-byte entry is slot, tick and 39 bytes of state. The length
    // follows held while the count field says claimed, so a packet can promise more than it
    // carries.
    std::vector<uint8_t> b(17 + 47 * held, 0);
    b[0] = PKT_STATES;
    net_put_u32(&b[1], session);
    net_put_u32(&b[5], tick);
    net_put_u32(&b[13], (uint32_t)claimed);
    for (int i = 0; i < held; i++) {
        net_put_u32(&b[17 + 47 * i], (uint32_t)slot);
        net_put_u32(&b[17 + 47 * i + 4], tick + (uint32_t)i);
        ts_scripted_state(slot, tick, &b[17 + 47 * i + 8]);
    }
    return b;
}

TEST_F(NetWorld, StatesClaimingMoreThanTheyHoldStopAtTheEnd)
{
    start([](TsConfig &c) { c.riders = 1; });
    ASSERT_TRUE(race());
    // Two muted steps let the client take in what was already under way, so the handmade packet is
    // the next one to matter.
    knobs->mute = 1;
    step(2);
    knobs->mute = 0;
    uint32_t tick = (uint32_t)last_state_tick[1] + 500;
    uint32_t old_server_tick = server_tick;
    // Claims three entries but holds one, 17 + 47 = 64 bytes, and its header tick lies far ahead
    // to show whether the clock was taken from it.
    auto packet = states_packet(ts_session(server), server_tick + 100000, 1, 3, 1);
    ASSERT_EQ(packet.size(), 64u);
    // Byte 21 is the tick of the first entry (17 + 4). It gets a value only 500 past the last
    // known one, apart from the extreme header tick.
    net_put_u32(&packet[21], tick);
    knobs->mute = 0;
    ts_send_raw(server, packet.data(), (int)packet.size());
    knobs->mute = 1;
    ts_pump(server, game_clock);
    net_receive();
    // The complete first entry is used; reading stops where the second would begin.
    EXPECT_EQ((uint32_t)last_state_tick[1], tick);
    EXPECT_TRUE(shown("State packet too small"));
    EXPECT_EQ(server_tick, old_server_tick);   // its clock fields were dropped
}

TEST_F(NetWorld, AClockAtTheTopOfItsRangeStaysThere)
{
    start([](TsConfig &c) { c.riders = 1; });
    ASSERT_TRUE(race());
    knobs->mute = 1;
    step(2);
    // A clock packet holds the session at 1, the server tick at 5 and an echo of the client's tick
    // at 9.
    uint8_t clock[13] = {PKT_CLOCK};
    net_put_u32(&clock[1], ts_session(server));
    net_put_u32(&clock[5], 0x7fffffffu);
    net_put_u32(&clock[9], (uint32_t)race_clock.tick + 0x80000000u);   // an echo 2^31 away
    knobs->mute = 0;
    ts_send_raw(server, clock, sizeof clock);
    knobs->mute = 1;
    ts_pump(server, game_clock);
    net_receive();
    ASSERT_EQ(server_tick_estimate, INT_MAX);
    // The estimate is already 2147483647, the largest int, so one more tick would overflow; both
    // steps must leave it there.
    net_step();
    net_step();
    EXPECT_EQ(server_tick_estimate, INT_MAX);
}

TEST_F(NetWorld, LyingAndForeignPacketsChangeNothing)
{
    start([](TsConfig &c) { c.riders = 1; });
    ASSERT_TRUE(race());
    knobs->bad_slot = 5;                   // an entry for slot 45 in every STATES
    knobs->lie_count = 0;
    step(64);
    // An entry with an impossible slot doesn't spoil the rest: rider 1's valid states keep
    // arriving.
    EXPECT_GT(last_state_tick[1], 0);
    knobs->bad_slot = 0;
    knobs->mute = 1;
    step(1);
    knobs->mute = 0;

    int before = last_state_tick[1];
    uint32_t session = ts_session(server);
    // Every case carries a tick 50 ahead of the server's, so none can be turned down merely for
    // being old; only the session, the sending port or the slot is wrong.
    struct Case { const char *what; std::vector<uint8_t> packet; bool foreign; } cases[] = {
        {"wrong session", states_packet(session + 7, server_tick + 50, 1, 1, 1), false},
        {"foreign port", states_packet(session, server_tick + 50, 1, 1, 1), true},
        {"slot 40", states_packet(session, server_tick + 50, 40, 1, 1), false},
        {"slot 63", states_packet(session, server_tick + 50, 63, 1, 1), false},
    };
    for (auto &c : cases) {
        if (c.foreign)
            ts_send_raw_foreign(server, c.packet.data(), (int)c.packet.size());
        else
            ts_send_raw(server, c.packet.data(), (int)c.packet.size());
        ts_pump(server, game_clock);
        knobs->mute = 1;
        net_receive();
        knobs->mute = 0;
        EXPECT_EQ(last_state_tick[1], before) << c.what;
        EXPECT_EQ(net_state, NET_RACING) << c.what;
    }
    // A HELLO for slot 40 or a late one is ignored.
    uint8_t hello[13] = {PKT_HELLO, 40, 0, 0, 0, 1, 0, 0, 0, 4, 0, 0, 0};
    ts_send_raw(server, hello, sizeof hello);
    ts_pump(server, game_clock);
    net_receive();
    EXPECT_EQ(client_slot, 0);
}

// The server answers from a second socket, so its replies come from a port the client never
// contacted. The client keeps asking about once a second, which gives at least three CONNECTs in 3
// s.
TEST_F(NetWorld, ServerFromAnotherPortIsNeverHeard)
{
    start();
    knobs->second_socket = 1;
    step(128 * 3);
    EXPECT_EQ(net_state, NET_CONTACTING);
    EXPECT_EQ(client_slot, RACE_NO_SLOT);
    EXPECT_GE(ts_received(server, PKT_CONNECT), 3);
}

TEST_F(NetWorld, HandshakeRefusalsLeaveTheServer)
{
    // Each case breaks one point of the handshake through the config or through a knob; the unused
    // function is null, which start and the loop both check. The path case contains the name of
    // the installed track, but the whole string has to match.
    struct Case {
        const char *what, *message;
        std::function<void(TsConfig &)> config;
        std::function<void(TsKnobs &)> knobs;
    } cases[] = {
        {"version", "Server version does not match client version", nullptr,
         [](TsKnobs &k) { k.hello_version = 5; }},
        {"unknown track", "Can't find track 'nosuchtrack'",
         [](TsConfig &c) { c.track = "nosuchtrack"; }, nullptr},
        {"path as track", "Can't find track '../testtrack'",
         [](TsConfig &c) { c.track = "../testtrack"; }, nullptr},
        {"digest", "Client track modified - does not match server's track (testtrack)",
         [](TsConfig &c) { c.digest[0] ^= 1; }, nullptr},
    };
    for (auto &c : cases) {
        SCOPED_TRACE(c.what);
        TearDown();
        SetUp();
        start(c.config);
        if (c.knobs)
            c.knobs(*knobs);
        // The client first tells the server goodbye and goes offline later, so the refusal and the
        // closed socket are awaited separately.
        ASSERT_TRUE(run_until([] { return net_state == NET_DISCONNECTING; }, 512));
        EXPECT_TRUE(shown(c.message));
        // The server answers the goodbye and the client goes offline.
        ASSERT_TRUE(run_until([] { return net_socket < 0; }, 512));
        EXPECT_GE(ts_received(server, PKT_DISCONNECT), 1);
    }
}

TEST_F(NetWorld, FullServerIsAskedAgainEverySecond)
{
    start();
    knobs->full = 1;
    // Requests at 0, 1, 2 and 3 s make four; the eight extra steps, 0.0625 s, leave room for the
    // last one.
    step(128 * 3 + 8);
    EXPECT_TRUE(shown("Server is full"));
    EXPECT_EQ(ts_received(server, PKT_CONNECT), 4);
    knobs->full = 0;
    EXPECT_TRUE(race());
}

TEST_F(NetWorld, NewSessionRestartsTheHandshake)
{
    start();
    ASSERT_TRUE(race());
    net_request_restart();
    EXPECT_TRUE(shown("Requesting restart"));
    // One step is enough, because the client sends in net_step and the server is pumped after it.
    step(1);
    EXPECT_EQ(ts_client(server, 0)->restart_requests, 1);
    uint32_t old = session_id;
    ts_new_session(server);
    // race() would succeed at once while the state is still racing from the old session, so the
    // test first waits for the restart phase.
    ASSERT_TRUE(run_until([] { return net_state == NET_RESTART_ACK; }, 64));
    EXPECT_EQ(session_id, old + 1);
    ASSERT_TRUE(race());
    EXPECT_EQ(net_hook_log.session_starts, 2);
    EXPECT_TRUE(shown("Sending restart"));
}

TEST_F(NetWorld, ReceiveLoopIsCappedPerStep)
{
    start();
    ASSERT_TRUE(race());
    knobs->mute = 1;
    step(1);
    knobs->mute = 0;
    // This is the sequence number expected next, so the 40 chats continue the stream without a gap
    // and each one taken raises it by one.
    uint32_t first = reliable_in_seq;
    net_receive_cap = 16;
    for (uint32_t i = 0; i < 40; i++) {
        uint8_t chat[8] = {PKT_RELIABLE, 0, 0, 0, 0, MSG_CHAT, 'h', 'i'};
        net_put_u32(chat + 1, first + i);
        ts_send_raw(server, chat, sizeof chat);
    }
    ts_pump(server, game_clock);
    net_receive();
    // Three calls take 16, 16 and 8 messages; what is over the cap waits in the socket and isn't
    // lost.
    EXPECT_EQ(reliable_in_seq - first, 16u);
    net_receive();
    net_receive();
    EXPECT_EQ(reliable_in_seq - first, 40u);
    net_receive_cap = NET_RECEIVE_PER_STEP;
}

// Matching is exact and respects case. "default" is listed but has a null path, so it gives the
// same result as an unknown name. With a count of 2 the third entry, "blue", is out of reach.
TEST(NetLook, NamesMapOnlyToListedPaths)
{
    const char *names[] = {"default", "red", "blue"};
    const char *paths[] = {nullptr, "@rider_body-red.png", "@rider_body-blue.png"};
    EXPECT_STREQ(net_list_path(names, paths, 3, "red"), "@rider_body-red.png");
    EXPECT_EQ(net_list_path(names, paths, 3, "default"), nullptr);
    EXPECT_EQ(net_list_path(names, paths, 3, "../../etc/passwd"), nullptr);
    EXPECT_EQ(net_list_path(names, paths, 3, "RED"), nullptr);
    EXPECT_EQ(net_list_path(names, paths, 2, "blue"), nullptr);
}

// An equal tick still gives one step and a gap of 5000 gives 128. The difference is taken in 32
// bits, so going from 0xFFFFFFFE to 3 across the wrap gives 5.
TEST(NetSteps, TickDeltaIsClampedTo1Through128)
{
    EXPECT_EQ(net_state_steps(100, 96), 4);
    EXPECT_EQ(net_state_steps(100, 100), 1);
    EXPECT_EQ(net_state_steps(5000, 0), 128);
    EXPECT_EQ(net_state_steps(3, 0xFFFFFFFE), 5);
}

// ---- lag, loss and oversize

static int draw_value = 0;
// Takes the place of the random draw, so the loss threshold can be tested to the exact value.
static int fixed_draw(void)
{
    return draw_value;
}

TEST_F(NetWorld, LossDropsBelowTheThresholdOnly)
{
    start();
    fake_loss = 100;
    net_set_loss_draw(fixed_draw);
    // At 100 % a draw below 32700 loses the datagram: 32699 blocks the handshake for 3 s, and
    // 32700 lets everything through.
    draw_value = 32699;
    step(128 * 3);
    EXPECT_EQ(client_slot, RACE_NO_SLOT);
    draw_value = 32700;
    EXPECT_TRUE(race());
}

// The built-in draw: 15 bits, so at 50 % about half of 100 datagrams are
// lost. Each FULL that gets through shows one line.
TEST_F(NetWorld, LossAtHalfWithTheBuiltInDrawDropsAboutHalf)
{
    // A bare socket stands in for the server, so the test knows exactly how many datagrams it
    // sends. Binding to port 0 lets the system pick a free port, which getsockname then reads
    // back.
    int s = socket(AF_INET, SOCK_DGRAM, 0);
    ASSERT_GE(s, 0);
    sockaddr_in at = {};
    at.sin_family = AF_INET;
    at.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t size = sizeof at;
    ASSERT_EQ(bind(s, (sockaddr *)&at, sizeof at), 0);
    ASSERT_EQ(getsockname(s, (sockaddr *)&at, &size), 0);
    // Without a timeout, a CONNECT that never came would block the test for good.
    timeval wait = {5, 0};
    setsockopt(s, SOL_SOCKET, SO_RCVTIMEO, &wait, sizeof wait);
    std::string text = "127.0.0.1:" + std::to_string(ntohs(at.sin_port));
    net_set_server(text.c_str());
    fake_loss = 50;
    srand(1);
    net_step();   // opens the socket and says CONNECT
    uint8_t connect[1024];
    sockaddr_in client = {};
    size = sizeof client;
    // Besides waiting for the CONNECT, this records the client's address, where the FULL packets
    // are sent.
    ASSERT_GT(recvfrom(s, connect, sizeof connect, 0, (sockaddr *)&client, &size), 0);
    int passed = 0;
    for (int batch = 0; batch < 4; batch++) {   // 25 at a time: the ring holds 50 lines
        // The ring is emptied before each batch, so shown_count adds only this batch's lines to
        // passed.
        memset(message_ring, 0, sizeof message_ring);
        uint8_t full[4] = {PKT_FULL, 0, 0, 0};
        for (int i = 0; i < 25; i++)
            ASSERT_EQ(sendto(s, full, sizeof full, 0, (sockaddr *)&client, size), 4);
        usleep(20000);
        net_receive();         // queued, stamped now
        game_clock += 0.01;
        net_receive();         // now due
        passed += shown_count("Server is full");
    }
    close(s);
    EXPECT_GE(100 - passed, 40);
    EXPECT_LE(100 - passed, 60);
}

TEST_F(NetWorld, LagHoldsDatagramsBack)
{
    start();
    fake_lag = 0.5;
    ASSERT_TRUE(race());
    step(64);
    // With no new packets being sent, any tick that still moves must come from datagrams held in
    // the lag queue.
    knobs->mute = 1;
    int before = last_state_tick[1];
    step(48);                      // 0.375 s: what was sent before is still arriving
    EXPECT_GT(last_state_tick[1], before);
    step(32);                      // 0.625 s: all of it has arrived
    int after = last_state_tick[1];
    step(48);
    EXPECT_EQ(last_state_tick[1], after);
    knobs->mute = 0;
}

TEST_F(NetWorld, OversizeDatagramsAreDroppedWithAndWithoutLag)
{
    // The receive path is tried both with and without the delay queue.
    for (double lag : {0.0, 0.1}) {
        SCOPED_TRACE(lag);
        TearDown();
        SetUp();
        start([](TsConfig &c) { c.riders = 1; });
        fake_lag = lag;
        ASSERT_TRUE(race());
        step(32);
        knobs->mute = 1;
        // 32 steps are 0.25 s, longer than the 0.1 s lag, so nothing delayed is left to change the
        // tick read next.
        step(32);
        knobs->mute = 0;
        int before = last_state_tick[1];
        knobs->oversize = 1024;
        knobs->drop_types = 1u << PKT_CLOCK;
        // The knob returning to 0 tells that the oversize datagram has gone out. Muting right
        // after it keeps ordinary states from raising the tick.
        ASSERT_TRUE(run_until([&] { return knobs->oversize == 0; }, 16));
        knobs->mute = 1;
        step(32);
        EXPECT_EQ(last_state_tick[1], before);
        EXPECT_TRUE(shown("WSAEMSGSIZE"));
        knobs->mute = 0;
    }
}

// ---- leaving

TEST_F(NetWorld, ServerTextAndDisconnectedEndTheConnection)
{
    start();
    ASSERT_TRUE(race());
    ts_send_text(server, "Kicked\x07 by admin\r");
    step(2);
    EXPECT_TRUE(shown("Kicked by admin"));
    // The server may already have confirmed the goodbye within these two steps, so either stage is
    // accepted.
    EXPECT_TRUE(net_state == NET_DISCONNECTING || net_socket < 0);
    ASSERT_TRUE(run_until([] { return net_socket < 0; }, 256));
    EXPECT_TRUE(shown("Disconnected"));
    EXPECT_EQ(connect_server, 0);
    EXPECT_EQ(race_slot, RACE_NO_SLOT);
}

TEST_F(NetWorld, DisconnectPaths)
{
    // Disconnect while still contacting leaves at once.
    start();
    knobs->mute = 1;
    // One step opens the socket, so the disconnect has something to close.
    step(1);
    net_request_disconnect();
    EXPECT_EQ(net_socket, -1);
    EXPECT_TRUE(shown("Disconnected"));
    TearDown();
    SetUp();

    // While racing, the client says goodbye until the server confirms.
    start();
    ASSERT_TRUE(race());
    net_request_disconnect();
    ASSERT_TRUE(run_until([] { return net_socket < 0; }, 256));
    // The server has dropped the client as well, so its slot gives null.
    EXPECT_EQ(ts_client(server, 0), nullptr);
    TearDown();
    SetUp();

    // A server that never confirms is given up after a few goodbyes.
    start();
    ASSERT_TRUE(race());
    knobs->ignore_disconnect = 1;
    // The server neither confirms nor sends anything else, so only the limit on goodbyes can end
    // the wait, and the count must match it exactly.
    knobs->mute = 1;
    net_request_disconnect();
    ASSERT_TRUE(run_until([] { return net_socket < 0; }, 128 * 5));
    EXPECT_EQ(ts_received(server, PKT_DISCONNECT), NET_DISCONNECT_TRIES);
    TearDown();
    SetUp();

    // net_disconnect sends one goodbye and is offline at once.
    start();
    ASSERT_TRUE(race());
    net_disconnect();
    EXPECT_EQ(net_socket, -1);
    // The client's socket is closed by now, but the goodbye it sent still waits at the server and
    // is read by this pump.
    ts_pump(server, game_clock);
    EXPECT_EQ(ts_received(server, PKT_DISCONNECT), 1);
    net_queue_reliable(MSG_CHAT, "x", 1);
    EXPECT_TRUE(shown("Not connected to server"));
}

TEST_F(NetWorld, SilentServerIsLeftWithAMessage)
{
    start();
    ASSERT_TRUE(race());
    knobs->mute = 1;
    // The wait allows 12 s of game time, within which the client has to give up by itself.
    ASSERT_TRUE(run_until([] { return net_socket < 0; }, 128 * 12));
    EXPECT_TRUE(shown("Server not responding"));
}

TEST_F(NetWorld, UnresolvableServerIsForgotten)
{
    // An empty text (the Multiplayer screen's empty "Server") is tried too.
    for (const char *text : {"127.0.0.1:notaport", ""}) {
        SCOPED_TRACE(text);
        message_clear();
        net_set_server(text);
        EXPECT_EQ(connect_server, 1);
        net_step();
        EXPECT_TRUE(shown("Can't resolve address"));
        // A failed lookup clears the request, so the client doesn't try the same text again on
        // every step.
        EXPECT_EQ(connect_server, 0);
        EXPECT_EQ(net_socket, -1);
    }
}

// ---- the test server as a command-line program

#include <signal.h>
#include <stdio.h>
#include <sys/wait.h>
#include <unistd.h>

#include <fstream>
#include <sstream>

// Runs the program on a free port; the port it printed, or -1.
static int spawn_testserver(const std::string &log, pid_t *pid, FILE **out)
{
    const char *bin = getenv("ZV_BIN_DIR");
    std::string program = std::string(bin ? bin : ".") + "/zelvo-testserver";
    int fds[2];
    if (pipe(fds) != 0)
        return -1;
    *pid = fork();
    if (*pid == 0) {
        // The child runs from here until exec: it sets the digest to announce and sends its
        // standard output into the pipe. If exec fails, _exit ends it without running the test
        // program's own exit handlers.
        setenv("ZELVO_TESTSERVER_DIGEST", "0000000000000000000000000000000000000000", 1);
        dup2(fds[1], 1);
        close(fds[0]);
        execl(program.c_str(), "zelvo-testserver", "--port", "0", "--track", NET_TEST_TRACK,
              "--riders", "2", "--password", "pw", "--log", log.c_str(), (char *)nullptr);
        _exit(127);
    }
    // The parent must give up its write end; otherwise a child that died early would leave the
    // read below waiting instead of reaching end of file.
    close(fds[1]);
    *out = fdopen(fds[0], "r");
    int port = -1;
    // Port 0 asks for a free port, so the real one is read from the program's first line. The read
    // also waits until the server has printed it.
    if (!*out || fscanf(*out, "zelvo-testserver on 127.0.0.1:%d", &port) != 1)
        return -1;
    return port;
}

TEST_F(NetWorld, CommandLineServerServesARaceUntilSigterm)
{
    std::string log = testing::TempDir() + "zelvo_testserver_" + std::to_string(getpid()) + ".log";
    pid_t pid;
    FILE *out = nullptr;
    int port = spawn_testserver(log, &pid, &out);
    ASSERT_GT(port, 0);
    memset(net_test_loaded_digest, 0, 20);   // the digest the program is told to announce
    net_set_password("pw");
    char text[64];
    snprintf(text, sizeof text, "127.0.0.1:%d", port);
    net_set_server(text);
    // Real time passes for the server; bounded to about 4 s.
    for (int i = 0; i < 4000 && !(net_state == NET_RACING && last_state_tick[2] > 0); i++) {
        // The client's clock gains 1/128 s for each sleep of about 1 ms, so it runs up to nearly
        // eight times as fast as the server's.
        game_clock += 1.0 / 128;
        net_step();
        if (server_tick_estimate > 0)
            race_clock.tick++;
        usleep(1000);
    }
    EXPECT_EQ(net_state, NET_RACING);
    EXPECT_GT(last_state_tick[2], 0);
    net_disconnect();
    // Give the server a moment to take the goodbye (at most 1 s).
    for (int i = 0; i < 500; i++) {
        // Another process writes the log, so each pass opens it afresh and reads it whole. The
        // newline in the search text keeps a longer number that starts with 9 from matching.
        std::ifstream so_far(log);
        std::stringstream text_so_far;
        text_so_far << so_far.rdbuf();
        if (text_so_far.str().find("in 15 9\n") != std::string::npos)
            break;
        usleep(2000);
    }

    kill(pid, SIGTERM);
    int status = 0;
    ASSERT_EQ(waitpid(pid, &status, 0), pid);
    // A normal exit with status 0 shows that the program handled SIGTERM and shut down by itself;
    // the signal's default action would have made WIFEXITED false.
    EXPECT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0);
    // The pipe is closed only after the program has ended, since writing to a pipe without a
    // reader would raise SIGPIPE in it.
    if (out)
        fclose(out);
    std::ifstream file(log);
    std::stringstream lines;
    lines << file.rdbuf();
    EXPECT_NE(lines.str().find("in 0 13\n"), std::string::npos);
    EXPECT_NE(lines.str().find("out 2 13\n"), std::string::npos);
    EXPECT_NE(lines.str().find("in 15 9\n"), std::string::npos);
    // The password given on the command line must not turn up anywhere in the log.
    EXPECT_EQ(lines.str().find("pw"), std::string::npos);
    unlink(log.c_str());
}
