// render_world.h — one 3D frame of the track from a given camera.
//
// The frame is drawn in a fixed order: sky box, fogged ground, light, bikes
// (ghosts faded with distance), statues, sorted billboards, faded bikes, lens
// flares. It leaves the fixed-function program, depth function GL_ALWAYS and
// an identity model-view matrix for the HUD.

#pragma once

#include "terrain/track.h"

// Per-frame statistics, zeroed at the start of every world frame and shown by
// the HUD (model polygons and vertices: render_stat_triangles and
// render_stat_vertices of resources/model.h).
extern int render_stat_billboards;
extern int render_stat_texture_changes;

// Material alpha for the bike and statue drawing: 1 except while a fading
// rider is drawn.
extern float bike_draw_alpha;

// The settings the world frame reads.
extern float ghost_fade_distance;       // "Ghost Fade Distance", ft
extern int hide_first_person_rider;     // "Hide 1st Person Rider"
extern int lens_flares_enabled;         // "Enable Lens Flares"
extern int model_geometric_detail;      // "Model Geometric Detail", 0..100
extern int billboard_optimize_lookahead;
extern int render_debug_level;          // "--debug" 1, "--super-debug" 2

// Draws the bike of a rider slot: mode 0 a rider seen from outside, 1 and 2
// the viewed rider (1 with the rider hidden), with bike_draw_alpha as its
// material alpha. The bike drawing sets it at start-up; while it is null no
// bike is drawn.
typedef void (*RenderBikeFunc)(int slot, int draw_mode);
extern RenderBikeFunc render_draw_bike;

// Draws one frame; camera rotation row by row, viewed slot or -1.
void render_world(const float camera_position[3], const float camera_rotation[9],
                  int viewed_slot);

// Ghost fade of a rider d ft from the player with fade distance R: 0 up to
// R/2, 1 from R on. R <= 0 means no fade (1).
float render_ghost_fade(float distance, float fade_distance);
// Every slot's fade this frame (0 for empty slots): demo riders and ghosts
// fade near the player's bike offline, stale remote riders vanish online.
void render_bike_fades(float fade[40]);

// Flagger pictures for the race clock and the standings.
void render_animate_flaggers(void);

// The depth-buffer value of the 0.25 to 5000 ft projection as a linear depth:
// 0 at the near plane, 1 at the far plane.
float render_linear_depth(float depth);

// Reads back one pixel (x, y from the bottom-left): colour bytes or depth.
struct PixelReader {
    void *context;
    void (*colour)(void *context, int x, int y, unsigned char rgb[3]);
    float (*depth)(void *context, int x, int y);
};
// Sets every flare's screen point and intensity for the camera.
void render_lens_flares_evaluate(LensFlare *flares, int count, const float camera[3],
                                 const float rotation[9], const float half_extent[2], int width,
                                 int height, const PixelReader *reader);
void render_lens_flares(const float camera[3], const float rotation[9]);
