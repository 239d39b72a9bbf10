// lap_lists.h — puts a test's own lap lists in place of a loaded track's.
//
// The lists are the track module's globals, so a fixture installs them in its
// constructor and clears them in its destructor; the entries live in the
// fixture.

#pragma once

#include <vector>

#include "terrain/track.h"

// The first-lap then normal-lap entries, kept in *entries, become the lap
// lists, with their timed gates counted.
inline void test_install_lap_lists(std::vector<int> *entries, const std::vector<int> &first,
                                   const std::vector<int> &normal)
{
    *entries = first;
    entries->insert(entries->end(), normal.begin(), normal.end());
    lap_gates = entries->data();
    first_lap_gate_count = (int)first.size();
    normal_lap_gate_count = (int)normal.size();
    first_lap_timed_gates = normal_lap_timed_gates = 0;
    for (int e : first)
        first_lap_timed_gates += e < TRACK_UNTIMED_GATE;
    for (int e : normal)
        normal_lap_timed_gates += e < TRACK_UNTIMED_GATE;
}

// No lap lists and no checkpoints.
inline void test_clear_lap_lists(void)
{
    lap_gates = nullptr;
    checkpoints = nullptr;
    checkpoint_count = 0;
    first_lap_gate_count = normal_lap_gate_count = 0;
    first_lap_timed_gates = normal_lap_timed_gates = 0;
}
