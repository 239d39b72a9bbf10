// track_fixture.cpp — the ground and lap fixtures.

#include "tests/bike/track_fixture.h"

#include <string.h>

#include "tests/support/lap_lists.h"

// Puts a flat 17 x 17 height grid or a lap gate list in place of the program's globals while a
// test runs. A ground puts back the terrain it replaced, so overlapping grounds must end in
// reverse order.
TestGround::TestGround(float world_size, float height, float low) : previous_(terrain)
{
    memset(&ground_, 0, sizeof ground_);
    ground_.dim = 17;
    // 17 vertices span 16 cells: a 1600 ft world gets 100 ft cells.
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
    test_install_lap_lists(&entries_, first, normal);
    points_.assign(8, Checkpoint{});
    checkpoints = points_.data();
    checkpoint_count = (int)points_.size();
}

TestLaps::~TestLaps()
{
    test_clear_lap_lists();
}
