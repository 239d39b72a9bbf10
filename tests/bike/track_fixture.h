// track_fixture.h — a small ground to stand bikes on and a track's lap gate
// list, installed as the one terrain and track while a fixture lives.

#pragma once

#include <vector>

#include "terrain/terrain.h"
#include "terrain/track.h"

// A flat square terrain of world_size feet at height, lowest height low,
// installed as the one terrain while the object lives.
class TestGround {
public:
    TestGround(float world_size, float height, float low);
    ~TestGround();
    void set_height(float height);

private:
    Terrain ground_;
    std::vector<float> heights_;
    Terrain *previous_;
};

// Installs a lap gate list (first-lap entries, then normal-lap entries) and
// one checkpoint per distinct gate while the object lives.
class TestLaps {
public:
    TestLaps(const std::vector<int> &first, const std::vector<int> &normal);
    ~TestLaps();

private:
    std::vector<int> entries_;
    std::vector<Checkpoint> points_;
};
