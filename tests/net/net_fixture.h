// net_fixture.h — a client and the loopback test server, pumped step by step.
//
// Each step advances the game clock by one tick, runs the network step, runs
// the race tick once the server clock is known, then pumps the server. The
// session start is a stand-in that creates the lineup's bikes; the "loaded"
// track digest is whatever the test says.

#pragma once

#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "net/net_client.h"
#include "tools/testserver/testserver.h"

extern const char *const NET_TEST_TRACK;          // the one installed track
extern const uint8_t NET_TEST_DIGEST[20];

struct NetHookLog {
    int session_starts;
    int look_menu_shown;
    char started_track[64];
    int started_laps, started_time_limit, started_gate_drop;
};
extern NetHookLog net_hook_log;
extern uint8_t net_test_loaded_digest[20];        // copied to track_digest by the session start
extern NetAppearance net_test_look;

class NetWorld : public ::testing::Test {
protected:
    void SetUp() override;
    void TearDown() override;
    // Opens the server (its config tweaked by the test) and points the client at it.
    void start(std::function<void(TsConfig &)> tweak = nullptr);
    void step(int count = 1);
    // Steps until done() or max steps; true when done.
    bool run_until(std::function<bool()> done, int max_steps = 1024);
    bool race(void) { return run_until([] { return net_state == NET_RACING; }); }
    // True when some line of the message ring holds text.
    bool shown(const std::string &text) const;
    int shown_count(const std::string &text) const;

    TestServer *server = nullptr;
    TsKnobs *knobs = nullptr;
};
