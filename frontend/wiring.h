// wiring.h — what the program hands the front end's wiring before
// zelvo_main runs: the hooks of the race and the track loader that parts
// above the front end fill in, and the front end's own functions those parts
// call back.

#pragma once

#include "race/race_hooks.h"
#include "terrain/track.h"

// Copied into the race and the track loader by frontend_wire_hooks; a field
// the program set first is kept, the front end fills the rest.
extern RaceHooks frontend_race_hooks;
extern TrackHooks frontend_track_hooks;

// The player's menu choices into race_player, as a session start reads them.
void frontend_fill_race_player(void);
// One frame of the progress screen with text, when the window gives a frame.
void frontend_progress(const char *text);
