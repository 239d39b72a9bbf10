// track_timing.h — the "timing_gates" file: starting gates, checkpoints and
// the first-lap and normal-lap gate lists.

#pragma once

#include "terrain/track.h"

// A timing file that did not describe a valid lap, kept as read so that a
// save writes it back unchanged instead of dropping it.
struct TimingDraft {
    Checkpoint *checkpoints;
    int checkpoint_count;
    int *entries;          // first-lap entries, then normal-lap entries, unclamped
    int first_count, normal_count;
};

extern TimingDraft timing_draft;

// Reads the file (absent: no timing, no starting gates); 1 when the lap is valid.
int track_load_timing_gates(const char *path);
int track_save_timing_gates(void);
// Frees the checkpoints, lap lists, line table, line plan and the draft.
void track_timing_free(void);
