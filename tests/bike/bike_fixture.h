// bike_fixture.h — the physics world every bike test runs in.

#pragma once

#include <memory>
#include <string>

#include "bike/bike.h"

struct BikeDeleter {
    void operator()(Bike *bike) const { bike_destroy(bike); }
};
using BikePtr = std::unique_ptr<Bike, BikeDeleter>;

// A bike of that model made by the physics half only.
BikePtr make_bike(const char *model = "ta250(2009)");

// The newest line of the on-screen message ring, or "" when it is empty.
std::string newest_message(void);
