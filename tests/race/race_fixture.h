// race_fixture.h — a home folder of its own for each test program, the
// physics world, and a straight row of timing gates with bikes on it.

#pragma once

#include <string>
#include <vector>

#include "bike/bike.h"
#include "terrain/terrain.h"
#include "terrain/track.h"

// The test program's own home folder ("/"-terminated), made before the file layer looks.
const std::string &race_test_home(void);

// Clears the race clock, the slots, the standings and the race flags.
void race_reset_state(void);

// Checkpoint i stands at x = 100 (i + 1), z = 0, facing +x, 20 ft wide; the
// lap gate list is first, then normal. Bikes made with add_bike are freed
// with the fixture, and the race state is cleared on both ends.
class GateCourse {
public:
    GateCourse(const std::vector<int> &first, const std::vector<int> &normal, int checkpoints = 5);
    ~GateCourse();
    Bike *add_bike(int slot, const char *plate = "7");
    // The front wheel just past the gate of crossing c (or beside it, outside its width).
    void put_at_crossing(Bike *bike, int c, bool inside = true);
    void put_at_checkpoint(Bike *bike, int checkpoint, float along = 1, float across = 0);
    // Gates passed n with the given ticks for crossings 0..n-1 (-1 = none).
    void set_crossings(Bike *bike, const std::vector<int> &ticks);

private:
    std::vector<int> entries_;
    std::vector<Checkpoint> points_;
    Terrain ground_;
    std::vector<float> heights_;
    Terrain *previous_terrain_;
};
