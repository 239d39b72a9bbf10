// editor.h — the in-game track editor: its one state record, the entry points
// the track loader and the front end call, and the operations its tools share.
//
// The editor works on the loaded terrain and the track globals directly. Height
// tools measure every change against the working copy taken at the last commit,
// so a stroke never feeds on itself; the undo ring keeps the last eight commits
// of heights and shading. Objects, decals and the tile map are not undone.

#pragma once

#include <stdint.h>

#include "platform/vekl_display.h"
#include "terrain/terrain.h"

struct Stream;

enum {
    EDITOR_UNDO_LEVELS = 8,
    EDITOR_PROFILE_MAX = 4096,
    EDITOR_MESSAGE_SIZE = 64,
    EDITOR_MENU_ROWS = 32,
    EDITOR_MENU_TEXT = 128,
};

enum EditorMode {
    EDITOR_RAISE,
    EDITOR_LOWER,
    EDITOR_SMOOTH,
    EDITOR_SMUDGE,
    EDITOR_SNAP,
    EDITOR_GRADIENT_LINEAR_PAINT,
    EDITOR_GRADIENT_LINEAR_ADD,
    EDITOR_GRADIENT_RADIAL_PAINT,
    EDITOR_GRADIENT_RADIAL_ADD,
    EDITOR_GRADIENT_PLACEMENT,
    EDITOR_GRADIENT_EDIT,
    EDITOR_TIMING_GATE,
    EDITOR_BILLBOARDS,
    EDITOR_STATUES,
    EDITOR_TILEMAP_EDIT,
    EDITOR_DECALS,
    EDITOR_MODE_COUNT,
};

enum EditorSubMode { EDITOR_ASSIGN, EDITOR_RAISE_ONLY, EDITOR_LOWER_ONLY };
enum EditorDecalOrientation { DECAL_COPY, DECAL_RANDOM, DECAL_FLOW, DECAL_FLOW2, DECAL_UPHILL, DECAL_ORIENTATIONS };

extern const char *const editor_mode_names[EDITOR_MODE_COUNT];

struct ProfilePoint {
    float distance;    // ft along the gradient line
    float height;      // ft
};

// A height curve along the gradient line; distances strictly increase from 0.
struct GradientProfile {
    ProfilePoint points[EDITOR_PROFILE_MAX];
    uint8_t segment_types[EDITOR_PROFILE_MAX];   // 0 line, 1 curve, to the next point
    int point_count;
    int selected_point;                          // -1 none, -2 follows the ground
};

struct EditorUndoLevel {
    uint8_t *shading;   // dim x dim x 3
    float *heights;     // dim x dim
};

struct EditorState {
    VeklDisplay *display;
    Terrain *terrain;
    float *working_copy;       // heights at the last commit
    int pending;

    float view_centre[2];      // x, z ft
    float zoom;                // the window height shows world_size / zoom ft
    int tool_active, tool_tick;
    int pan_active;
    int pan_anchor[2];         // pixels

    int mode, sub_mode;
    float radius_px, focus, strength;
    int drag_kind;             // 0 nothing, 1 a position, 2 a direction handle

    int selected_gate;
    float smudge_point[2];
    float grad_start[2], grad_end[2];
    GradientProfile profile;

    int selected_billboard, last_billboard;
    float billboard_spacing;
    int selected_statue;
    int tile_material;
    int selected_decal, decal_orientation;
    float decal_spacing;

    EditorUndoLevel undo_ring[EDITOR_UNDO_LEVELS];
    int undo_pos, undo_count;

    char message[EDITOR_MESSAGE_SIZE];
    char key_text[EDITOR_MESSAGE_SIZE];
};

extern EditorState editor;

// What the editor reads from the front end; the front end writes it every
// frame (pointer and window) and once at start-up (the key codes).
struct EditorInput {
    int mouse_x, mouse_y;          // window pixels, y down
    int window_width, window_height;
    float aspect;                  // view half width / half height; 0: from the window
    int key_tool, key_pan;         // cursor-left and cursor-right of the menu keys
    int key_up, key_down, key_left, key_right;
};
extern EditorInput editor_input;

// What the editor view draws through the graphics library; the front end
// fills these once the graphics side is up. Any may stay null: the ground
// then falls back to flat shaded cells and no text is drawn.
struct EditorDrawHooks {
    void (*draw_ground)(Terrain *t, int block_textures_only);   // after the view is set
    void (*draw_statues)(void);                                  // models at their places
    void (*update_ground_textures)(Terrain *t);
    // text in the menu frame (units of 1/32 window height, y up), white with a shadow
    void (*draw_text)(float x, float y, float height, float alpha, const char *text);
    // flat text on the ground plane at (x, z) ft, height in ft
    void (*draw_ground_text)(float x, float z, float height, const char *text);
    const float *view_half_extent;   // hx, hy of the projection; null: from the window
};
extern EditorDrawHooks editor_draw_hooks;

// ---- entry points

// Sets the defaults, allocates the working copy and undo levels, commits once.
void editor_init(VeklDisplay *display, Terrain *t);
void editor_shutdown(void);
// One fixed step: the current mode while the tool is held, then the pan.
void editor_apply_tool(void);
// 1 when the editor consumed the event.
int editor_key(int code, int pressed);
void editor_draw(void);
// With "--editor": remembers the display the track hooks below hand on.
void editor_enable(VeklDisplay *display);
// For the track loader's hooks: editor_init on the loaded terrain, editor_shutdown.
void editor_track_setup(void);
void editor_track_release(void);

// ---- shared operations

void editor_cursor_position(float *x, float *z);
float editor_world_per_pixel(void);
float editor_brush_radius(void);   // ft
void editor_commit(void);
void editor_undo(void);
void editor_set_message(const char *text);
// A mode change from a number key or a menu row: commits when it changes.
void editor_select_mode(int mode);

// ---- height tools and profiles

float editor_copy_height_at(float x, float z, int level);
int editor_snap_level(void);
// One whole application of the current brush at the cursor.
void editor_brush(void);
// The per-step driver runs an application in slices; these finish it at once,
// drop it, tell whether one is running, or commit once it is done.
void editor_brush_finish(void);
void editor_brush_cancel(void);
int editor_brush_busy(void);
void editor_brush_commit_when_done(void);
void editor_snap(void);
float editor_profile_eval(const GradientProfile *p, float t);
float editor_profile_slope(const GradientProfile *p, int point);
void editor_profile_sample(void);
// Drops points of first..first+count-1 within 0.125 ft of a chord; returns the new count.
int editor_profile_simplify(GradientProfile *p, int first, int count);
float editor_polyline_deviation(const ProfilePoint *points, int first, int last);
void editor_profile_flatten(void);
void editor_gradient_press(void);
void editor_gradient_drag(void);
void editor_gradient_release(void);
void editor_profile_press(void);
void editor_profile_drag(void);
void editor_profile_toggle_segment(void);

// ---- object, decal and tile tools

void editor_gate_press(void);
void editor_gate_drag(void);
void editor_billboard_press(void);
void editor_billboard_drag(void);
void editor_billboard_delete(void);
void editor_billboard_adjust_height(float delta);
void editor_statue_pick(void);
void editor_statue_drag(void);
void editor_statue_delete(void);
void editor_statue_duplicate(void);
void editor_tile_paint(float x, float z, float radius);
void editor_tile_set_corners(int a, int b, int material, int mask);
void editor_tile_next_material(void);
void editor_decal_pick(void);
void editor_decal_drag(void);
void editor_decal_add_next(int toward);
void editor_decal_delete_near(float radius);
// The random source of tile variants and random decal angles.
void editor_seed_random(uint32_t seed);

// ---- view, menu and keys

// Saves every editable file; "Saved!" only when all of them were written.
int editor_save(void);
int editor_menu_click(void);
// The menu column's text rows for the current state (row 0 at the top); returns the count.
int editor_menu_rows(char rows[][EDITOR_MENU_TEXT], int max_rows);

// ---- scene export

// Writes "track.pov" into the track folder; 1 when the whole file was written.
int editor_export_pov(void);
// Writes to stream the scene for the loaded track.
void editor_write_pov(Stream *s);
void editor_pov_name(Stream *s, const char *name);
// 1 when name may stand inside a quoted scene string.
int editor_pov_name_is_safe(const char *name);
