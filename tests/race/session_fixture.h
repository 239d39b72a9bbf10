// session_fixture.h — a lineup to start a session from on "rabbithill"; the
// riders and the demo streams are freed after each test, and no demo file
// or ground test is left over on either end.

#pragma once

#include <gtest/gtest.h>

#include "bike/race_values.h"
#include "race/demo.h"
#include "race/race_hooks.h"
#include "race/session.h"

struct SessionTest : ::testing::Test {
    int lineup[MAX_RIDERS] = {};
    void SetUp() override
    {
        race_player.menu_track = "rabbithill";
        demo_play_file = nullptr;
        session_set_ground_test(nullptr);
    }
    void TearDown() override
    {
        demo_close_streams();
        session_free_riders();
        session_set_ground_test(nullptr);
        demo_play_file = nullptr;
    }
};
