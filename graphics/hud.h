// hud.h — the in-race instruments, the text overlay and the progress screen.
//
// Everything is laid out on the plane z = -1 of the 3D projection and sized
// from view_half_extent, so it scales with the window height and keeps to the
// corners of wide windows. The values the HUD shows that belong to layers
// above it (the final standings, pings, frame times, the series event, the
// settings) reach it through hud_inputs, which those layers fill.

#pragma once

#include "bike/race_values.h"
#include "resources/texture.h"

#include <stddef.h>

enum { HUD_MS_LIMIT = 999999999 };   // the widest figure the ping line shows

// Written by the race, the network client and the front end; all optional.
struct HudInputs {
    const StandingsEntry *final_standings;   // with penalties; null: the live standings
    const int *rider_ping;                   // ticks per slot; null: no ping line
    double *frame_time_min, *frame_time_max; // s, the frame loop's; null: no FPS
    const char *series_event_name;           // the points-series event being raced, or null
    int draw_fps, draw_time, draw_ping, draw_render_stats;
    int lean_indicator;                      // "Lean Indicator" Yes
};
extern HudInputs hud_inputs;

// The frame's render statistics as the overlay shows them.
struct HudRenderStats {
    int ground_polygons, model_polygons, billboards, decals, texture_changes, shader_changes,
        vertices;
};

extern TextureId tach_texture, shifter_texture, pitboard_texture, title_texture;
// The four HUD images, at start-up once the context exists.
void hud_load_textures(void);

void hud_draw_instruments(int viewed);
void hud_draw_overlay(int viewed);
void hud_fill_rect(float r, float g, float b, float a, float x0, float y0, float x1, float y1);
void hud_lean_arc(float a0, float a1, float r_in, float r_out, const float inner[4],
                  const float outer[4]);
void render_progress_screen(const char *message);

// The rules the boards follow, for the overlay and the tests.
// Best lap number of a bike (0 while it has at most one lap).
int hud_best_lap(Bike *bike);
// Gap of standings row i in ticks (0 for a row outside the standings).
int hud_gap_ticks(const StandingsEntry *rows, int count, int i);
// Laps completed at a number of gates passed.
int hud_laps_at(int gates);
// The tachometer needle's turn in degrees, clockwise from straight up.
float hud_needle_degrees(float rpm);
// The ping line: round trip and clock offset in ticks, shown in milliseconds
// (beyond HUD_MS_LIMIT as the limit).
void hud_ping_line(char *text, size_t size, int ping_ticks, double offset_ticks);
// The lean band's angle: the ground normal's lean in the frame body's frame.
float hud_lean_angle(const Bike *bike);
void hud_read_render_stats(HudRenderStats *out);
extern int hud_render_stat_max[7];   // the running maxima, in HudRenderStats order
