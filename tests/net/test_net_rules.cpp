// The client's small rules, one table each: the rider info text at the edge
// of its buffer, which session and rider-info packets are taken, the own
// round-trip time, the simulated lag's timing and the race length shown.

#include "tests/net/net_fixture.h"

#include <string.h>

#include <string>
#include <vector>

#include "race/race.h"
#include "resources/switches.h"
#include "resources/util.h"
#include "tests/bike/bike_fixture.h"

namespace {

// Texts whose lengths add up to total - 6 (the separators): the long form
// needs total to be below the buffer size.
TEST(NetRule, TheLongRiderInfoFormNeedsRoomForItsTerminator)
{
    struct Case {
        int size, total;
        bool long_form;
    } cases[] = {
        {NET_INFO_TEXT, NET_INFO_TEXT - 1, true},
        {NET_INFO_TEXT, NET_INFO_TEXT, false},
        {NET_CLIENT_INFO_TEXT, NET_CLIENT_INFO_TEXT - 1, true},
        {NET_CLIENT_INFO_TEXT, NET_CLIENT_INFO_TEXT, false},
    };
    for (const Case &c : cases) {
        // bike, graphics, wheels, helmet 1 each, number 2, name 2: gear takes the rest
        std::string gear((size_t)(c.total - 6 - 8), 'g');
        NetAppearance look = {"b", gear.c_str(), "x", "w", "h", "12", "Al"};
        std::vector<char> out((size_t)c.size);
        int n = net_format_rider_info(out.data(), c.size, &look);
        std::string want = c.long_form ? "b|" + gear + "|x|w|h\n12\nAl" : "b\n12\nAl";
        EXPECT_EQ(std::string(out.data()), want) << c.size << " " << c.total;
        EXPECT_EQ(n, (int)want.size());
    }
}

class NetRules : public NetWorld {
protected:
    // Races, then silences the server so that only the packets a test sends
    // reach the client.
    void quiet_race()
    {
        start([](TsConfig &c) { c.riders = 1; });
        ASSERT_TRUE(race());
        knobs->mute = 1;
        step(2);
        net_receive();
    }
    void deliver(const std::vector<uint8_t> &packet, bool receive = true)
    {
        knobs->mute = 0;
        ts_send_raw(server, packet.data(), (int)packet.size());
        knobs->mute = 1;
        ts_pump(server, game_clock);
        if (receive)
            net_receive();
    }
};

std::vector<uint8_t> clock_packet(uint32_t session, uint32_t tick, uint32_t echo)
{
    std::vector<uint8_t> b(13, 0);
    b[0] = PKT_CLOCK;
    net_put_u32(&b[1], session);
    net_put_u32(&b[5], tick);
    net_put_u32(&b[9], echo);
    return b;
}

// STATES with entries for slot 63, which no rider holds.
std::vector<uint8_t> states_packet(uint32_t session, uint32_t tick, uint32_t echo, int entries)
{
    std::vector<uint8_t> b(17 + 47 * (size_t)entries, 0);
    b[0] = PKT_STATES;
    net_put_u32(&b[1], session);
    net_put_u32(&b[5], tick);
    net_put_u32(&b[9], echo);
    net_put_u32(&b[13], (uint32_t)entries);
    for (int i = 0; i < entries; i++) {
        net_put_u32(&b[17 + 47 * i], 63);
        net_put_u32(&b[17 + 47 * i + 4], tick);
    }
    return b;
}

// Only a higher session id starts a restart.
TEST_F(NetRules, ANewSessionNeedsAHigherId)
{
    quiet_race();
    struct Case {
        int delta;
        NetState state;
        bool restart;
    } cases[] = {{0, NET_RACING, false}, {-1, NET_RACING, false}, {1, NET_RACING, true},
                 {1, NET_READY, true}, {1, NET_RIDER_ACK, false}};   // only once racing or ready
    for (const Case &c : cases) {
        net_state = c.state;
        uint32_t before = session_id;
        std::vector<uint8_t> b(5, 0);
        b[0] = PKT_NEW_SESSION;
        net_put_u32(&b[1], before + (uint32_t)c.delta);
        deliver(b);
        EXPECT_EQ(net_state, c.restart ? NET_RESTART_ACK : c.state) << c.delta;
        EXPECT_EQ(session_id, c.restart ? before + 1 : before) << c.delta;
        session_id = before;
    }
}

// Rider infos are taken in rising slot order: a repeat or a lower slot is
// ignored.
TEST_F(NetRules, RiderInfoIsTakenOnlyForAHigherSlot)
{
    quiet_race();
    struct Case {
        int last, slot;
        bool taken;
    } cases[] = {{RACE_NO_SLOT, 0, true}, {3, 3, false}, {3, 2, false}, {3, 4, true}};
    for (const Case &c : cases) {
        net_state = NET_RIDER_ACK;
        last_rider_info_slot = c.last;
        net_kinds[c.slot] = 0;
        net_rider_name[c.slot] = "";
        const char text[] = "ta250(2009)\n7\nZed";
        std::vector<uint8_t> b(9 + strlen(text), 0);
        b[0] = PKT_RIDER_INFO;
        net_put_u32(&b[1], session_id);
        net_put_u32(&b[5], (uint32_t)c.slot);
        memcpy(&b[9], text, strlen(text));
        deliver(b);
        EXPECT_EQ(last_rider_info_slot, c.taken ? c.slot : c.last) << c.last << " " << c.slot;
        EXPECT_EQ(net_kinds[c.slot], c.taken ? 5 : 0) << c.last << " " << c.slot;
        EXPECT_STREQ(net_rider_name[c.slot], c.taken ? "Zed" : "") << c.slot;
    }
}

// The own round-trip time is the race tick minus a non-zero echo, from a
// CLOCK and after each STATES entry, used or not.
TEST_F(NetRules, TheOwnRoundTripIsTheTickMinusTheEcho)
{
    quiet_race();
    ASSERT_LT(client_slot, MAX_RIDERS);
    race_clock.tick = 5000;
    struct Case {
        bool states;
        uint32_t echo;
        int entries, ping;
    } cases[] = {
        {false, 4993, 0, 7}, {false, 0, 0, -99},
        {true, 4900, 0, -99},    // no entries, no update
        {true, 4900, 2, 100},    // entries nobody holds still update it
        {true, 0, 2, -99},
    };
    for (const Case &c : cases) {
        rider_ping[client_slot] = -99;
        uint32_t tick = server_tick;
        deliver(c.states ? states_packet(session_id, tick, c.echo, c.entries)
                         : clock_packet(session_id, tick, c.echo));
        EXPECT_EQ(rider_ping[client_slot], c.ping) << c.states << " " << c.echo << " " << c.entries;
    }
}

// With simulated lag a datagram is held until its arrival plus the lag is
// earlier than now.
TEST_F(NetRules, LaggedDatagramsArriveOnlyAfterTheLag)
{
    quiet_race();
    ASSERT_LT(client_slot, MAX_RIDERS);
    race_clock.tick = 5000;
    fake_lag = 0.25;
    game_clock = 200;
    rider_ping[client_slot] = -99;
    deliver(clock_packet(session_id, server_tick, 4990));   // queued at 200
    EXPECT_EQ(rider_ping[client_slot], -99);
    const struct {
        double now;
        int ping;
    } times[] = {{200.125, -99}, {200.25, -99}, {200.2500001, 10}};
    for (const auto &t : times) {
        game_clock = t.now;
        net_receive();
        EXPECT_EQ(rider_ping[client_slot], t.ping) << t.now;
    }
}

// The race length shown when the race starts: whole minutes rounded to the
// nearest, with the laps when there are any.
TEST_F(NetRules, TheRaceLengthIsShownInRoundedMinutes)
{
    quiet_race();
    struct Case {
        int limit, laps;
        const char *shown;
    } cases[] = {
        {19200, 0, "3 minutes\n"},          // 2.5 min
        {19123, 0, "2 minutes\n"},          // 2.49 min
        {11520, 3, "2 minutes + 3 laps\n"}, // 1.5 min
        {7680, 0, "1 minutes\n"},
        {0, 5, "5 laps\n"},
    };
    for (const Case &c : cases) {
        net_state = NET_READY;
        race_clock.time_limit_ticks = c.limit;
        race_clock.laps = c.laps;
        deliver(clock_packet(session_id, server_tick, 0));
        EXPECT_EQ(net_state, NET_RACING);
        EXPECT_EQ(newest_message(), c.shown) << c.limit;
    }
}

// A remote rider's state is taken only when its tick is newer than the last
// one taken; its round-trip time comes with it.
TEST_F(NetRules, AStateIsTakenOnlyWhenNewer)
{
    quiet_race();
    const int slot = 1;
    ASSERT_GT(last_state_tick[slot], 0);
    struct Case {
        int delta;
        bool taken;
    } cases[] = {{0, false}, {-1, false}, {1, true}, {40, true}};
    for (const Case &c : cases) {
        uint32_t last = (uint32_t)last_state_tick[slot];
        uint32_t tick = last + (uint32_t)c.delta;
        std::vector<uint8_t> b = states_packet(session_id, server_tick, 0, 1);
        net_put_u32(&b[17], (uint32_t)slot | (77u << 6));
        net_put_u32(&b[21], tick);
        ts_scripted_state(slot, tick, &b[25]);
        rider_ping[slot] = -1;
        deliver(b);
        EXPECT_EQ((uint32_t)last_state_tick[slot], c.taken ? tick : last) << c.delta;
        EXPECT_EQ(rider_ping[slot], c.taken ? 77 : -1) << c.delta;
    }
}

}  // namespace
