// track_fixture.cpp — the ground and lap fixtures.

#include "tests/bike/track_fixture.h"

#include <string.h>

TestGround::TestGround(float world_size, float height, float low) : previous_(terrain)
{
    memset(&ground_, 0, sizeof ground_);
    ground_.dim = 17;
    ground_.cell_size = world_size / 16;
    ground_.inv_cell_size = 1 / ground_.cell_size;
    ground_.world_size = world_size;
    ground_.height_min = low;
    ground_.height_max = low + world_size;
    heights_.assign(17 * 17, height);
    ground_.heights = heights_.data();
    terrain = &ground_;
}

TestGround::~TestGround()
{
    terrain = previous_;
}

void TestGround::set_height(float height)
{
    for (float &h : heights_)
        h = height;
}

TestLaps::TestLaps(const std::vector<int> &first, const std::vector<int> &normal)
{
    entries_ = first;
    entries_.insert(entries_.end(), normal.begin(), normal.end());
    points_.assign(8, Checkpoint{});
    lap_gates = entries_.data();
    first_lap_gate_count = (int)first.size();
    normal_lap_gate_count = (int)normal.size();
    first_lap_timed_gates = normal_lap_timed_gates = 0;
    for (int e : first)
        first_lap_timed_gates += e < TRACK_UNTIMED_GATE;
    for (int e : normal)
        normal_lap_timed_gates += e < TRACK_UNTIMED_GATE;
    checkpoints = points_.data();
    checkpoint_count = (int)points_.size();
}

TestLaps::~TestLaps()
{
    lap_gates = nullptr;
    checkpoints = nullptr;
    checkpoint_count = 0;
    first_lap_gate_count = normal_lap_gate_count = 0;
    first_lap_timed_gates = normal_lap_timed_gates = 0;
}
