// race_hooks.h — what the race asks of the layers above it.
//
// The race runs headless: the progress screen, the engine voices, the points
// series and the free camera belong to slices above this library, which hand
// their functions down at start-up. A hook left null does nothing, so a race
// without them is simply not drawn or heard. The menus' settings that a
// session start reads live here too, written by the front end.

#pragma once

#include "bike/bike.h"

struct RaceHooks {
    void (*progress)(const char *text);            // draws the progress screen when a frame can be had
    void (*engine_init)(int slot, Bike *bike);     // starts the slot's engine voice
    void (*engine_free)(int slot);                 // frees the slot's engine voice
    void (*engine_gain)(int slot, float gain);     // demo playback: 1 while states arrive, else 0
    void (*series_record_result)(void);            // scores the running series event, once
    void (*free_camera_at)(const float position[3]);
};

// Copies the hooks (null clears them all).
void race_set_hooks(const RaceHooks *hooks);
extern RaceHooks race_hooks;

// The player's choices from the menus; the names may be null (model default).
struct RacePlayerSettings {
    char number[8];
    const char *model;
    const char *body_texture, *head_texture, *bike_texture, *wheels_texture;
    const char *menu_track;        // the track selected in the menus
};
extern RacePlayerSettings race_player;
