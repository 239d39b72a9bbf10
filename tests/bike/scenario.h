// scenario.h — a small world to ride bikes in: an in-memory terrain, bikes
// from the physics half of creation with shapes from files in a scratch
// folder, the race step's order of contacts, roost, world step and control
// step, a recorder of the contact joints made, and a finiteness check of
// every body after every step.

#pragma once

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "bike/bike.h"
#include "terrain/terrain.h"
#include "tests/bike/bike_fixture.h"
#include "tests/support/test_files.h"

enum GroundKind {
    GROUND_FLAT,        // height 0 everywhere
    GROUND_SLOPE,       // rising by param ft per ft along +x
    GROUND_RAMP,        // a ramp rising towards -z from z = param to a 3 ft lip 12 ft on
};

// One contact joint as the bike made it.
struct RecordedContact {
    int mode;
    float mu;
    float fdir1[3];
    float depth;
    dBodyID b1, b2;
};

// A 512 ft square of dirt (the starter track's dirt values), installed as
// the one terrain while it lives.
class ScenarioGround {
public:
    explicit ScenarioGround(GroundKind kind, float param = 0);
    ~ScenarioGround();
    Terrain *terrain_record() { return &ground_; }

private:
    Terrain ground_;
    std::vector<float> heights_;
    std::vector<uint8_t> tilemap_;
    Terrain *previous_;
};

class Scenario {
public:
    explicit Scenario(GroundKind kind = GROUND_FLAT, float param = 0);
    // Rides on the terrain already loaded (a track).
    struct OnLoadedTrack {};
    explicit Scenario(OnLoadedTrack);
    ~Scenario();
    // A bike standing at (x, z), its wheels just on the ground, facing
    // heading (rad about +y from -z); shapes loaded unless told not to.
    Bike *add_bike(float x, float z, float heading = 0, bool shapes = true,
                   const char *model = "ta250(2009)");
    // Every body of the bike moving at speed along its forward axis, the
    // wheels rolling.
    void set_speed(Bike *bike, float speed);
    // One race step; false once any body state is not finite.
    bool step();
    // Steps for seconds; false when a step failed.
    bool run(float seconds);
    // The contacts of the last step.
    const std::vector<RecordedContact> &contacts() const;
    bool finite() const { return finite_; }
    std::vector<Bike *> bikes;
    // Runs between the world step and the control steps (to throw a rider).
    std::function<void()> after_world_step;

private:
    std::unique_ptr<ScenarioGround> ground_;
    TempDir files_;
    std::vector<BikePtr> owned_;
    bool finite_ = true;
};

float bike_speed(const Bike *bike);
// Position of the frame body.
void frame_position(const Bike *bike, float out[3]);
// 1 when every body's position, rotation and velocities are finite.
bool bike_is_finite(const Bike *bike);
