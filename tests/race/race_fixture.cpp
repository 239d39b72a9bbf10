// race_fixture.cpp — the race test programs' environment and gate course.

#include "tests/race/race_fixture.h"

#include <gtest/gtest.h>
#include <stdlib.h>
#include <string.h>

#include "bike/bike_gates.h"
#include "bike/physics.h"
#include "bike/race_values.h"
#include "race/demo.h"
#include "race/online_values.h"
#include "race/race.h"
#include "race/results.h"
#include "race/session.h"
#include "tests/support/lap_lists.h"
#include "tests/support/test_files.h"

namespace {

// Gives the test program a temporary home folder and an open physics world for its whole run, and
// builds the gate course its tests ride on. The environment sets XDG_DATA_HOME before the first
// test, and at the end frees riders and demo streams before it closes physics. GateCourse points
// the global checkpoints and terrain at its own members, so a course must outlive every use of
// them.
TempDir *home_dir;
std::string home_path;

class RaceEnvironment : public ::testing::Environment {
public:
    void SetUp() override
    {
        home_dir = new TempDir;
        setenv("XDG_DATA_HOME", home_dir->path.c_str(), 1);
        home_path = home_dir->path + "/Zelvo/";
        physics_open();
    }
    void TearDown() override
    {
        session_free_riders();
        demo_close_streams();
        physics_close();
        delete home_dir;
    }
};

::testing::Environment *const race_environment = ::testing::AddGlobalTestEnvironment(new RaceEnvironment);

}  // namespace

const std::string &race_test_home(void)
{
    return home_path;
}

void race_reset_state(void)
{
    for (int s = 0; s < MAX_RIDERS; s++) {
        if (bike_slots[s])
            bike_destroy(bike_slots[s]);
        bike_slots[s] = nullptr;
        rider_kinds[s] = RIDER_REMOTE;
        last_state_tick[s] = 0;
    }
    memset(&race_clock, 0, sizeof race_clock);
    // These follow the memset because their empty value is RACE_NO_TICK.
    race_clock.halfway_lap = race_clock.last_lap = RACE_NO_TICK;
    standings_count = 0;
    race_finished = 0;
    time_trial = 0;
    net_socket = -1;
    client_slot = race_slot = RACE_NO_SLOT;
}

GateCourse::GateCourse(const std::vector<int> &first, const std::vector<int> &normal, int count)
    : previous_terrain_(terrain)
{
    race_reset_state();
    test_install_lap_lists(&entries_, first, normal);
    for (int i = 0; i < count; i++) {
        Checkpoint c = {};
        c.pos[0] = 100.0f * (i + 1);
        c.dir[0] = 1;
        c.width = 20;
        points_.push_back(c);
    }
    // Taken after the loop, since push_back may move the vector's storage.
    checkpoints = points_.data();
    checkpoint_count = count;
    memset(&ground_, 0, sizeof ground_);
    ground_.dim = 17;
    ground_.cell_size = 64;
    ground_.inv_cell_size = 1.0f / 64;
    ground_.world_size = 1024;
    ground_.height_min = -10;
    ground_.height_max = 10;
    // Flat ground: 17 samples a side bound 16 cells of 64, which makes the world size of 1024.
    heights_.assign(17 * 17, 0.0f);
    ground_.heights = heights_.data();
    terrain = &ground_;
    race_clock.laps = 3;
    race_clock.last_lap = 3;
}

GateCourse::~GateCourse()
{
    race_reset_state();
    test_clear_lap_lists();
    terrain = previous_terrain_;
}

Bike *GateCourse::add_bike(int slot, const char *plate)
{
    Bike *bike = bike_create_physics(bike_info_find("tc125"), slot);
    snprintf(bike->plate_text, sizeof bike->plate_text, "%s", plate);
    // The slot now holds the bike, and race_reset_state destroys it from there.
    bike_slots[slot] = bike;
    rider_kinds[slot] = RIDER_LOCAL;
    return bike;
}

void GateCourse::put_at_checkpoint(Bike *bike, int checkpoint, float along, float across)
{
    const Checkpoint &c = points_[checkpoint];
    // The gates face +x, so along adds to x and across to z; only the front wheel body is moved.
    dBodySetPosition(bike->front_wheel_body, c.pos[0] + along, 1, c.pos[2] + across);
}

void GateCourse::put_at_crossing(Bike *bike, int c, bool inside)
{
    int f = first_lap_gate_count, n = normal_lap_gate_count;
    // After the first lap list the normal list repeats. With one first entry and two normal ones,
    // crossing 3 gives 1 + (3 - 1) % 2 = 1, the same entry as crossing 1.
    int entry = c < f ? entries_[c] : entries_[f + (c - f) % n];
    put_at_checkpoint(bike, entry % TRACK_UNTIMED_GATE, 1, inside ? 0 : 30);
}

void GateCourse::set_crossings(Bike *bike, const std::vector<int> &ticks)
{
    bike_set_gates_passed(bike, 0);
    for (size_t i = 0; i < ticks.size(); i++)
        bike_set_gate_time(bike, (int)i, ticks[i]);
    // A tick of -1 still counts as a gate passed: {500, -1, 900} gives 3.
    bike->gates_passed = (int)ticks.size();
}
