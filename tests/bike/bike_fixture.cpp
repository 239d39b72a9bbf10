// bike_fixture.cpp — the physics world for the whole test program.

#include "tests/bike/bike_fixture.h"

#include <gtest/gtest.h>

#include "bike/physics.h"
#include "resources/util.h"

namespace {

// Opens the physics once before the program's first test and closes it after the last one.
class PhysicsEnvironment : public ::testing::Environment {
public:
    void SetUp() override { physics_open(); }
    void TearDown() override { physics_close(); }
};

::testing::Environment *const physics_environment =
    ::testing::AddGlobalTestEnvironment(new PhysicsEnvironment);

}  // namespace

BikePtr make_bike(const char *model)
{
    return BikePtr(bike_create_physics(bike_info_find(model), 0));
}

std::string newest_message(void)
{
    // The newest line is one slot behind message_next; adding MESSAGE_LINES first makes 0 wrap to
    // the last slot, not to -1.
    int newest = (message_next + MESSAGE_LINES - 1) % MESSAGE_LINES;
    return message_ring[newest];
}
