// track.h — the loaded track: its folder name and digest, timing gates and lap
// lists, starting gates, flaggers, lighting with lens flares and fog, the map
// and the robot line table's storage. Valid from a successful track_load to
// the next track_free.

#pragma once

#include <stdint.h>

#include "resources/digest.h"
#include "resources/stream.h"
#include "resources/texture.h"
#include "resources/util.h"

enum {
    TRACK_MAX_START_GATES = 40,
    TRACK_MAX_CHECKPOINTS = 256,
    TRACK_MAX_LAP_ENTRIES = 256,
    TRACK_UNTIMED_GATE = 100000,    // added to a lap entry whose gate is not timed
    TRACK_LINE_SLOTS = 45,          // robot lines per timed segment
    TRACK_ROBOT_SKILLS = 3,
    TRACK_NO_TIME = 1000000,
    FLARE_MAX_ELEMENTS = 8,
};

struct Checkpoint {
    float pos[3];      // centre of the gate
    float dir[3];      // as written in the file
    float width;       // ft
    int flagged;       // written by the scene drawing every frame
};

struct StartGates {
    float position[TRACK_MAX_START_GATES][3];   // y as read: height above the ground
    float angle[TRACK_MAX_START_GATES];
    float state[TRACK_MAX_START_GATES];
    int statue[TRACK_MAX_START_GATES];
};

struct LinePoint {
    float x, y, z;     // frame body position, ft
    float speed;       // ft/s, negated while neither wheel touches the ground
    float lean;        // rad
};

struct LineSlot {
    LinePoint *points;
    int point_count;   // 0 = empty
    int rec_time, rec_time2;
    int tested;
    int best_time, best_time2;
    int sum_time, sum_time2;
    int failures;
    int last_picked_tick;
    int line_id;       // 0 = none
};

struct StartFlagger {
    int billboard;     // -1 none
    TextureId textures[5];
    float walk_start[3], walk_end[3];
    float walk_time;   // s
};

struct FinishFlagger {
    int billboard;     // -1 none
    TextureId textures[4];
};

struct Lighting {
    float sun_vector[3];
    float sun_color[3];
    float ambient[3];
    float global_ambient[3];
};

struct LensFlare {
    float position[3];         // a point, or a direction when is_vector
    float screen_x, screen_y;  // runtime
    float offset[FLARE_MAX_ELEMENTS][2];
    float color[FLARE_MAX_ELEMENTS][3];
    float size[FLARE_MAX_ELEMENTS];
    TextureId texture[FLARE_MAX_ELEMENTS];
    int element_count;
    int is_vector;
    float intensity;           // runtime
};

enum { SKY_NORTH, SKY_EAST, SKY_SOUTH, SKY_WEST, SKY_UP, SKY_TEXTURES };

// The folder below the search folders; points at text its setter keeps alive.
extern const char *track_name;
extern unsigned char track_digest[20];

extern Checkpoint *checkpoints;
extern int checkpoint_count;
extern int *lap_gates;                 // first-lap entries, then normal-lap entries
extern int first_lap_gate_count, normal_lap_gate_count;
extern int first_lap_timed_gates, normal_lap_timed_gates;
extern LineSlot *line_table;           // (F + N) x TRACK_LINE_SLOTS
extern int *line_plan;                 // TRACK_ROBOT_SKILLS x (F + N)
extern int line_id_counter;

extern StartGates start_gates;
extern int start_gate_count;

extern GrowArray track_billboards;     // of Billboard
extern GrowArray billboard_order;      // of int, two per billboard
extern GrowArray track_statues;        // of Statue
extern GrowArray track_flaggers;       // of Flagger
extern int first_track_billboard, first_track_statue;
extern StartFlagger start_flagger;
extern FinishFlagger finish_flagger;

extern Lighting track_lighting;
extern TextureId sky_textures[SKY_TEXTURES];
extern TextureId sky_env_texture;
extern GrowArray lens_flares;          // of LensFlare
extern float fog_color[4];
extern float fog_density;              // 0 = no fog

extern TextureId map_texture;

// What the layers above do during a load and a free; each may stay null.
struct TrackHooks {
    void (*progress)(const char *text);   // draws the progress screen when a frame can be had
    void (*editor_setup)(void);
    void (*editor_release)(void);
};
void track_set_hooks(const TrackHooks *hooks);

// Loads the track named track_name; 1 on success, 0 (track_name null) on failure.
int track_load(void);
void track_free(void);
// The part of track_load after the terrain, over the terrain loaded: timing
// gates, clods, flaggers, billboards, statues, lighting, map and object grid,
// adding their files to the digest; on empty lists (track_lists_init). None
// of it can fail. track_objects_free drops what it made and keeps the
// terrain (fuzz targets that load many object files over one terrain).
void track_load_objects(Ripemd160 *ctx);
void track_objects_free(void);
// Empty object lists (billboards, statues, flaggers, lens flares, object
// grid), made by the load and released by the free; also for tools and tests.
void track_lists_init(void);
void track_lists_free(void);
// 1 when name is a track folder at the top level of the search folders.
int track_is_installed(const char *name);

// Makes v unit length (in double precision); a vector too short stays as it is.
void track_normalise_sun(float v[3]);
void track_load_flaggers(const char *path);
void track_load_lighting(const char *path);
void track_digest_shapes(Ripemd160 *ctx);
// Adds the raw bytes of a file (through the file layer), at most limit of
// them, to a running digest.
void track_digest_file(Ripemd160 *ctx, const char *path, long long limit);
// The most bytes of a shape file its reader can use (spheres of long lines).
static const long long TRACK_SHAPE_DIGEST_MAX = 4LL << 20;
// "@" + track_name + "/" + file, a new string the caller frees.
char *track_path(const char *file);
// The name to open for a file name read from one of the track's files
// (vfs_data_name with the track's folder), a new string, or null when refused.
char *track_data_name(const char *name);
// During a track load: 0 when the track's folder (listed as the load began)
// holds no file of that plain name, nor its ".gz" twin, in any search folder
// or the index; else, and outside a load, 1. track_open_file opens a path for
// reading as vfs_open does, but gives null at once for such a file of the
// track's folder ("@" + track_name + "/" + file).
int track_file_may_exist(const char *file);
Stream *track_open_file(const char *path);
// The texture a track file names; 0 when refused or missing.
TextureId track_texture(const char *name);
