// editor_state.cpp — the editor state record, its defaults, the mouse-to-ground
// mapping, the status message and the undo ring.
//
// A commit copies the live heights into the working copy and into the ring's
// next level, with the live shading; the newest level is always the state at
// the last commit. Backspace with nothing pending steps back one level; with
// changes pending it only drops them, back to the newest level, so one key
// never loses two edits.

#include "editor/editor.h"

#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include "terrain/ground.h"
#include "terrain/track.h"

EditorState editor;
EditorInput editor_input = {0, 0, 640, 480, 0, VEKL_MOUSE_LEFT, VEKL_MOUSE_RIGHT,
                            VEKL_KEY_BASE + 0x148, VEKL_KEY_BASE + 0x150,
                            VEKL_KEY_BASE + 0x14B, VEKL_KEY_BASE + 0x14D};

const char *const editor_mode_names[EDITOR_MODE_COUNT] = {
    "Raise", "Lower", "Smooth", "Smudge", "Snap",
    "Gradient Linear Paint", "Gradient Linear Add", "Gradient Radial Paint",
    "Gradient Radial Add", "Gradient Placement", "Gradient Edit", "Timing Gate",
    "Billboards", "Statues", "Tilemap Edit", "Decals",
};

static VeklDisplay *enabled_display;
static int enabled;

void editor_set_message(const char *text)
{
    snprintf(editor.message, sizeof editor.message, "%s", text);
}

static void free_buffers(void)
{
    free(editor.working_copy);
    editor.working_copy = nullptr;
    for (int l = 0; l < EDITOR_UNDO_LEVELS; l++) {
        free(editor.undo_ring[l].heights);
        free(editor.undo_ring[l].shading);
        editor.undo_ring[l].heights = nullptr;
        editor.undo_ring[l].shading = nullptr;
    }
}

// Every field with a default; drag_kind, pan_anchor and smudge_point are set
// by the press that uses them.
static void set_defaults(VeklDisplay *display, Terrain *t)
{
    int drag_kind = editor.drag_kind;
    memset(&editor, 0, sizeof editor);
    editor.drag_kind = drag_kind;
    editor.display = display;
    editor.terrain = t;
    float w = t->world_size;
    editor.view_centre[0] = editor.view_centre[1] = w / 2;
    editor.zoom = 1;
    editor.radius_px = 64;
    editor.focus = 0.125f;
    editor.strength = 8;
    editor.selected_gate = -1;
    editor.grad_start[0] = 0.5f * w;
    editor.grad_start[1] = 0.5f * w;
    editor.grad_end[0] = 0.6f * w;
    editor.grad_end[1] = 0.5f * w;
    editor.profile.selected_point = -2;
    editor.last_billboard = -1;
    editor.billboard_spacing = 1.0f;
    editor.decal_orientation = DECAL_FLOW;
    editor.decal_spacing = 0.75f;
}

void editor_init(VeklDisplay *display, Terrain *t)
{
    free_buffers();
    set_defaults(display, t);
    size_t count = (size_t)t->dim * t->dim;
    editor.working_copy = (float *)mem_alloc(count * sizeof(float));
    for (int l = 0; l < EDITOR_UNDO_LEVELS; l++) {
        editor.undo_ring[l].heights = (float *)mem_alloc(count * sizeof(float));
        editor.undo_ring[l].shading = (uint8_t *)mem_alloc(count * 3);
    }
    editor_set_message("OK");
    editor.pending = 1;
    editor_commit();
}

void editor_shutdown(void)
{
    editor_brush_cancel();
    free_buffers();
    editor.terrain = nullptr;
    editor.undo_count = 0;
}

void editor_enable(VeklDisplay *display)
{
    enabled_display = display;
    enabled = 1;
}

void editor_track_setup(void)
{
    if (enabled && terrain && terrain->heights)
        editor_init(enabled_display, terrain);
}

void editor_track_release(void)
{
    if (enabled)
        editor_shutdown();
}

// ---- mouse and view

static int window_height(void)
{
    return editor_input.window_height > 0 ? editor_input.window_height : 1;
}

void editor_cursor_position(float *x, float *z)
{
    float across = editor.terrain ? editor.terrain->world_size / editor.zoom : 0;
    float h = (float)window_height();
    *x = (float)(editor_input.mouse_x - editor_input.window_width / 2) / h * across +
         editor.view_centre[0];
    *z = (float)(editor_input.mouse_y - editor_input.window_height / 2) / h * across +
         editor.view_centre[1];
}

float editor_world_per_pixel(void)
{
    if (!editor.terrain)
        return 0;
    return editor.terrain->world_size / ((float)window_height() * editor.zoom);
}

float editor_brush_radius(void)
{
    return editor.radius_px * editor_world_per_pixel();
}

// ---- commit and undo

void editor_commit(void)
{
    editor_brush_finish();
    Terrain *t = editor.terrain;
    if (!editor.pending || !t || !editor.working_copy)
        return;
    editor.pending = 0;
    size_t count = (size_t)t->dim * t->dim;
    memcpy(editor.working_copy, t->heights, count * sizeof(float));
    EditorUndoLevel *level = &editor.undo_ring[editor.undo_pos];
    memcpy(level->heights, t->heights, count * sizeof(float));
    memcpy(level->shading, t->shading, count * 3);
    editor.undo_pos = (editor.undo_pos + 1) % EDITOR_UNDO_LEVELS;
    if (editor.undo_count < EDITOR_UNDO_LEVELS)
        editor.undo_count++;
}

static void restore_level(const EditorUndoLevel *level)
{
    Terrain *t = editor.terrain;
    size_t count = (size_t)t->dim * t->dim;
    memcpy(editor.working_copy, level->heights, count * sizeof(float));
    memcpy(t->heights, level->heights, count * sizeof(float));
    memcpy(t->shading, level->shading, count * 3);
    editor.pending = 0;
    t->height_serial++;
    terrain_mark_lowdetail_dirty(t, 0, 0, t->dim, t->dim);
    editor_set_message("Undo!");
}

void editor_undo(void)
{
    if (!editor.terrain || !editor.working_copy)
        return;
    editor_brush_cancel();   // its changes are pending, and pending changes are dropped
    int newest = (editor.undo_pos + EDITOR_UNDO_LEVELS - 1) % EDITOR_UNDO_LEVELS;
    if (editor.pending && editor.undo_count >= 1) {
        // drop only the uncommitted changes
        restore_level(&editor.undo_ring[newest]);
        return;
    }
    if (editor.undo_count < 2) {
        editor_set_message("No more undo levels!");
        return;
    }
    editor.undo_pos = newest;
    editor.undo_count--;
    restore_level(&editor.undo_ring[(editor.undo_pos + EDITOR_UNDO_LEVELS - 1) % EDITOR_UNDO_LEVELS]);
}

void editor_select_mode(int mode)
{
    if (mode < 0 || mode >= EDITOR_MODE_COUNT || mode == editor.mode)
        return;
    editor_commit();
    editor_set_message("OK");
    editor.mode = mode;
}
