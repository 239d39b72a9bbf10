// terrain.h — the one terrain record: heights, shading, shadows, tile map,
// tile surfaces, decals, the ground level-of-detail metric and the ground
// renderer's textures, all sized from the grid and made and freed together.
//
// Grid vertex (i, k) stands at x = i * cell_size, z = k * cell_size (feet,
// y up); arrays are indexed i + k * dim, x fastest.

#pragma once

#include <math.h>
#include <stdint.h>

#include "resources/stream.h"
#include "resources/texture.h"
#include "resources/util.h"

enum {
    TERRAIN_MAX_TILES = 256,
    TILE_CURVE_POINTS = 8,
    TILE_ROOST_TYPES = 4,
    TERRAIN_MIN_GRID_SHIFT = 6,    // the ground renderer's block arithmetic needs 64 tiles
    TERRAIN_MAX_GRID_SHIFT = 10,
    TERRAIN_NEAR_LEVELS = 6,
    TERRAIN_LOWDETAIL_SPAN = 448,  // vertices per low-detail texture side, before its border
    TERRAIN_DECAL_GRID = 8,
    TERRAIN_SCRATCH_BYTES = 1 << 20,
    TERRAIN_NO_CAMERA = -1000000,
};

// Sane bounds beyond which the shading and normal arithmetic would overflow.
#define TERRAIN_MIN_CELL_SIZE 1e-3f
#define TERRAIN_MAX_CELL_SIZE 1e6f
#define TERRAIN_MAX_ABS_HEIGHT 1e9f

// How a tile throws dirt; key names are those of the tileinfo "roost" line.
struct RoostParams {
    int kind;                  // 0 none, 1 roost, 2 splash
    TextureId texture;
    float count;
    float dig;
    float slip_threshold;      // ft/s
    float slow_angle;          // rad
    float fast_angle;          // rad
    float slow_speed;          // rad/s of wheel spin
    float fast_speed;          // rad/s
    float size;                // ft
    float grow;                // ft/s
    float drag;                // 1/s
    float vscale;
    float randomize;           // ft/s
    uint8_t r, g, b, a;
    int8_t fade_r, fade_g, fade_b, fade_a;   // change per step
};

// A curve ends at its first point of speed 0; given points have speed >= 2^-20.
struct TileSurface {
    TextureId texture;
    int code;
    float friction_value[TILE_CURVE_POINTS];
    float friction_speed[TILE_CURVE_POINTS];   // contact speed, ft/s
    float roll_a[TILE_CURVE_POINTS];
    float roll_b[TILE_CURVE_POINTS];
    float roll_speed[TILE_CURVE_POINTS];       // ground speed, ft/s
    RoostParams roost_types[TILE_ROOST_TYPES];
};

struct Decal {
    TextureId texture;
    float x, z;            // ft
    float angle;           // rad
    float size_a;          // width, ft
    float size_b;          // length-to-width ratio
    float sin_angle, cos_angle;
    const char *name;      // texture name as read, kept when the texture did not load
};

// Where a suspended error-metric rebuild resumes.
struct MetricState {
    int level;
    int node_x, node_z;
    int triangle;          // 0 or 1
    int row;
    float deviation;       // largest so far in the node
};

struct Terrain {
    // grid
    int grid_shift;        // N: 2^(N+1) cells per side, 2^N tiles
    int dim;               // vertices per side
    float cell_size;       // ft
    float inv_cell_size;
    float tile_size;       // ft
    float world_size;      // ft
    float height_min, height_max;
    float *heights;

    // per-vertex colour
    uint8_t *shading;      // RGB at half brightness
    uint8_t *shadows;      // 0 lit .. 255 full shadow

    // tiles
    uint8_t *tilemap;      // 2^N x 2^N
    int tile_count;
    TextureId tile_textures[TERRAIN_MAX_TILES];
    int tile_codes[TERRAIN_MAX_TILES];
    TileSurface surfaces[TERRAIN_MAX_TILES];

    // decals; the array exists only when the track has a "decals" file
    int has_decals;
    GrowArray decals;                  // of Decal
    GrowArray decal_grid[TERRAIN_DECAL_GRID * TERRAIN_DECAL_GRID];   // of int
    GrowArray decal_query[2];          // of int
    int ground_decals;

    // ground level of detail
    float *error_metric[2];            // current, in progress
    int metric_count;
    float error_scale;
    MetricState metric_state;
    int height_serial;
    int metric_serial;                 // < 0 while that serial is being built

    // ground renderer
    TextureId *lowdetail_textures;     // lowdetail_count^2
    int lowdetail_count;
    uint8_t *lowdetail_dirty;
    float lowdetail_texel_scale;
    int lowdetail_cursor;
    TextureId near_textures[TERRAIN_NEAR_LEVELS][4][4];
    int near_ready[TERRAIN_NEAR_LEVELS][4][4];
    int near_dirty[TERRAIN_NEAR_LEVELS][4][4];
    int ground_frame_stamp;
    int render_texture_size;           // texels per side
    unsigned int framebuffer;
    TextureId *block_textures;         // block_count^2
    int block_count;
    uint8_t *block_dirty;
    int camera_cell[2];
    float view_pos[3], view_dir[3];
    int view_octant;
    int ground_polygons;
    uint8_t *lod_subdivided;           // the renderer's own buffer, freed here
    uint8_t *scratch_pixels;           // TERRAIN_SCRATCH_BYTES, made on first use

    int modified;
    int locked;
};

// The one terrain record.
extern Terrain *terrain;

int terrain_load(Terrain *t, const char *folder);
// Work the load gives the first error-metric rebuild (the frames finish the
// rest); unlimited in the game, small in fuzz targets, where the rebuild would
// cost far more than the readers they are after.
extern int terrain_load_metric_budget;
// Writes the editable terrain files into "@" + track_name.
int terrain_save(Terrain *t);
void terrain_free(Terrain *t);
// Opens folder + "/" + name; with complain set a failure shows "Can't open".
Stream *terrain_open_file(const char *folder, const char *name, const char *mode, int complain);
TextureId terrain_make_render_texture(Terrain *t, int period, int brightness);
// msg_print of the formatted text (at most 1099 bytes).
void terrain_show(const char *format, ...) VEKL_PRINTF(1, 2);

// The height of a 16-bit sample on a terrain whose samples span lo..hi.
static inline float terrain_sample_height(float lo, float hi, int sample)
{
    return lo + (float)sample * (hi - lo) / 65535.0f;
}

// 1 when none of the n values read from a track file is infinite or not a number.
static inline int terrain_all_finite(const float *v, int n)
{
    for (int i = 0; i < n; i++)
        if (!isfinite(v[i]))
            return 0;
    return 1;
}

static inline int terrain_index(const Terrain *t, int i, int k) { return i + k * t->dim; }
