// editor_view.cpp — what the editor does with keys, buttons and menu clicks,
// the text of its menu column, and saving the track.
//
// editor_key sees every key and button event first while the editor view is
// shown and says whether it took it. The menu column is laid out in units of
// 1/32 of the window height, row 0 at the top; a click's row is the text row
// it lands on. Everything here is pure state work; editor_draw draws it.

#include "editor/editor.h"
#include "resources/vfs.h"

#include <math.h>
#include <stdio.h>
#include <string.h>

#include "terrain/ground.h"
#include "terrain/track.h"
#include "terrain/track_objects.h"
#include "terrain/track_timing.h"

// Indexed by editor.sub_mode, which a click on row 16 steps through 0, 1, 2 and back to 0, so the
// order here is the order the clicks follow.
static const char *const sub_mode_names[3] = {"Assign", "Raise Only", "Lower Only"};
static const char *const orientation_names[DECAL_ORIENTATIONS] = {"Copy", "Random", "Flow", "Flow2",
                                                                  "Uphill"};

// Keeps the view scale finite: world_size / zoom is divided by again and again.
static const float ZOOM_MIN = 1.0f / 1024, ZOOM_MAX = 4096;

static float clampf(float v, float lo, float hi)
{
    return v < lo ? lo : (v > hi ? hi : v);
}

// Both the menu row and the '=' and '-' keys change the zoom through here, so repeated presses
// stop at the bounds instead of running towards 0 or infinity.
static void set_zoom(float zoom)
{
    editor.zoom = clampf(zoom, ZOOM_MIN, ZOOM_MAX);
}

// The upper limit is the width of the world; with no terrain the limit is 0 and the strength
// becomes 0. Scaling cannot lift a strength of 0 again, since every change is a multiplication.
static void scale_strength(float factor)
{
    float limit = editor.terrain ? editor.terrain->world_size : 0;
    editor.strength = clampf(editor.strength * factor, 0, limit);
}

// ---- saving

int editor_save(void)
{
    if (!editor.terrain)
        return 0;
    // Comes before the writers for the same reason editor_commit calls it before copying: the
    // heights are read once the brush has finished with them.
    editor_brush_finish();
    // Every file is written to its temporary before any replaces the old
    // one, so the track on disk is either all old or all new; only a kill
    // in the moment of the renames can leave a mix (and temporaries, which
    // the next save clears). Every writer runs even when one failed, so
    // the message names every file that could not be written.
    vfs_replace_batch_begin();
    // Four entries are enough: each of the four writers adds at most one, and "track" is added
    // only when none of them did.
    const char *failed[4];
    int failures = 0;
    if (!track_save_billboards())
        failed[failures++] = "billboards";
    if (!track_save_timing_gates())
        failed[failures++] = "timing_gates";
    if (!terrain_save(editor.terrain))
        failed[failures++] = "terrain";
    if (!track_save_statues())
        failed[failures++] = "statues";
    // The call stands first in the condition because the batch must be ended after a failed writer
    // too; with the operands swapped, a failure would leave it open. "track" therefore means that
    // every writer succeeded but ending the batch did not.
    if (!vfs_replace_batch_end(failures == 0) && failures == 0)
        failed[failures++] = "track";
    if (failures == 0) {
        editor_set_message("Saved!");
        return 1;
    }
    char text[EDITOR_MESSAGE_SIZE];
    int n = snprintf(text, sizeof text, "Not saved:");
    // snprintf returns the length it wanted to write, so n can pass the buffer size. The test on n
    // stops the loop before the size left would wrap round to a huge value. With billboards and
    // timing_gates failed, n goes 10, 21, 34.
    for (int i = 0; i < failures && n > 0 && n < (int)sizeof text; i++)
        n += snprintf(text + n, sizeof text - (size_t)n, " %s", failed[i]);
    editor_set_message(text);
    return 0;
}

// ---- menu column

static float menu_aspect(void)
{
    // A positive aspect overrides the shape of the window; otherwise 640 by 480 gives 1.333, and a
    // window without height counts as square.
    if (editor_input.aspect > 0)
        return editor_input.aspect;
    if (editor_input.window_height <= 0)
        return 1;
    return (float)editor_input.window_width / (float)editor_input.window_height;
}

// Counts the row even when there is no room to store it, so callers can keep adding without
// checks; editor_menu_rows cuts the total back to max_rows at the end. Text too long for a row is
// truncated.
static int add_row(char rows[][EDITOR_MENU_TEXT], int count, int max_rows, const char *text)
{
    if (count < max_rows)
        snprintf(rows[count], EDITOR_MENU_TEXT, "%s", text);
    return count + 1;
}

// The format must consume exactly one double.
static int add_rowf(char rows[][EDITOR_MENU_TEXT], int count, int max_rows, const char *format,
                    double value)
{
    char text[EDITOR_MENU_TEXT];
    snprintf(text, sizeof text, format, value);
    return add_row(rows, count, max_rows, text);
}

// The first row added here is row 22 of the column, and mode_row_click tests for 22 and 23 by
// number. A row added or moved here, or above the call in editor_menu_rows, needs the same change
// there.
static int mode_rows(char rows[][EDITOR_MENU_TEXT], int n, int max)
{
    switch (editor.mode) {
    case EDITOR_BILLBOARDS: {
        n = add_rowf(rows, n, max, "Spacing - %5.2f", editor.billboard_spacing);
        const Billboard *b = track_billboard(editor.selected_billboard);
        if (b) {
            n = add_rowf(rows, n, max, "Height - %5.2f", b->y_offset);
            const char *name = b->texture ? texture_name(b->texture) : nullptr;
            n = add_row(rows, n, max, name ? name : "[none]");
        } else {
            n = add_row(rows, n, max, "[none]");
        }
        break;
    }
    case EDITOR_GRADIENT_EDIT: {
        const GradientProfile *p = &editor.profile;
        int s = p->selected_point;
        // No selection is a negative index (the default is -2), and an index can also lie past the
        // last point, so both ends are checked before the arrays are read. Without a valid point
        // the type row still appears, as Line, which keeps row 22 in place.
        int valid = s >= 0 && s < p->point_count;
        int curve = valid && p->segment_types[s] == 1;
        n = add_row(rows, n, max, curve ? "Segment type: Curve" : "Segment type: Line");
        if (valid) {
            n = add_rowf(rows, n, max, "Slope: %.3f", editor_profile_slope(p, curve ? s : s + 1));
            n = add_rowf(rows, n, max, "Height: %.2f", p->points[s].height);
        }
        break;
    }
    case EDITOR_TILEMAP_EDIT:
        n = add_row(rows, n, max, "");   // the material swatch is drawn here
        break;
    case EDITOR_DECALS:
        n = add_rowf(rows, n, max, "Spacing: %3.3f", editor.decal_spacing);
        // Reserves the row first and then overwrites it in place, because add_rowf can format only
        // a number. The test on n - 1 is needed since add_row counts rows it did not store.
        n = add_row(rows, n, max, "");
        if (n - 1 < max)
            snprintf(rows[n - 1], EDITOR_MENU_TEXT, "Orientation: %s",
                     orientation_names[editor.decal_orientation % DECAL_ORIENTATIONS]);
        break;
    default:
        break;
    }
    return n;
}

// The order is shared with editor_menu_click: the modes fill rows 0 to 15, then come SubMode 16,
// Save 17, Zoom 18, Strength 19, Focus 20 and Radius 21. The cursor position and the message
// follow the mode's own rows, so their row numbers vary with the mode.
int editor_menu_rows(char rows[][EDITOR_MENU_TEXT], int max_rows)
{
    int n = 0;
    for (int m = 0; m < EDITOR_MODE_COUNT; m++)
        n = add_row(rows, n, max_rows, editor_mode_names[m]);
    char text[EDITOR_MENU_TEXT];
    snprintf(text, sizeof text, "SubMode - %s", sub_mode_names[editor.sub_mode % 3]);
    n = add_row(rows, n, max_rows, text);
    n = add_row(rows, n, max_rows, "Save");
    n = add_rowf(rows, n, max_rows, "Zoom - %.2f", editor.zoom);
    n = add_rowf(rows, n, max_rows, "Strength - %.2f", editor.strength);
    n = add_rowf(rows, n, max_rows, "Focus - %.2f", editor.focus);
    n = add_rowf(rows, n, max_rows, "Radius - %.2f", editor_brush_radius());
    n = mode_rows(rows, n, max_rows);
    float cx, cz;
    editor_cursor_position(&cx, &cz);
    float h = editor.terrain ? ground_height(editor.terrain, cx, cz) : 0;
    snprintf(text, sizeof text, "%.2f %.2f %.2f", cx, h, cz);
    n = add_row(rows, n, max_rows, text);
    n = add_row(rows, n, max_rows, editor.message);
    return n < max_rows ? n : max_rows;
}

static void mode_row_click(int row, int left)
{
    switch (editor.mode) {
    case EDITOR_BILLBOARDS:
        if (row == 22)
            editor.billboard_spacing = clampf(editor.billboard_spacing + (left ? -0.25f : 0.25f), 0.25f, 10000);
        else if (row == 23)
            editor_billboard_adjust_height(left ? -0.25f : 0.25f);
        break;
    case EDITOR_GRADIENT_EDIT:
        if (row == 22)
            editor_profile_toggle_segment();
        break;
    case EDITOR_TILEMAP_EDIT:
        if (row == 22)
            editor_tile_next_material();
        break;
    case EDITOR_DECALS:
        // Steps of 1/16 down to a floor of 0.25, which keeps the spacing positive: from the
        // default 0.75, eight left clicks reach it.
        if (row == 22)
            editor.decal_spacing = clampf(editor.decal_spacing + (left ? -0.0625f : 0.0625f), 0.25f, 10000);
        else if (row == 23)
            editor.decal_orientation = (editor.decal_orientation + 1) % DECAL_ORIENTATIONS;
        break;
    default:
        break;
    }
}

// Returns 1 for any click inside the column, even on a row that does nothing, so that tool_press
// never starts a tool underneath the menu. In a 640 by 480 window one unit is 15 pixels: a click
// at (100, 280) is column 6.67, row 18, the right half of Zoom, and multiplies the zoom by 1.5.
int editor_menu_click(void)
{
    float ww = editor_input.window_width > 0 ? (float)editor_input.window_width : 1;
    float wh = editor_input.window_height > 0 ? (float)editor_input.window_height : 1;
    float column = (float)editor_input.mouse_x / ww * 32 * menu_aspect();
    float row_f = (float)editor_input.mouse_y / wh * 32;
    // The signs are tested before the casts because a cast rounds towards zero: -0.5 would
    // otherwise count as row 0.
    if (column < 0 || row_f < 0 || (int)column > 12)
        return 0;
    int row = (int)row_f, left = column < 6;
    if (row < EDITOR_MODE_COUNT) {
        editor_select_mode(row);
    } else if (row == 16) {
        editor.sub_mode = (editor.sub_mode + 1) % 3;
    } else if (row == 17) {
        editor_save();
    } else if (row == 18) {
        set_zoom(editor.zoom * (left ? 2.0f / 3 : 1.5f));
    } else if (row == 19) {
        scale_strength(left ? 0.5f : 2);
    } else if (row == 20) {
        editor.focus = clampf(editor.focus + (left ? -0.125f : 0.125f), 0, 1);
    } else if (row == 21) {
        // The floor of 1 shifts the steps: going down from 64 gives 8 and then 1, and going up
        // again gives 9, 17 and so on to 57 and 64.
        editor.radius_px = clampf(editor.radius_px + (left ? -8.0f : 8.0f), 1, 64);
    } else {
        mode_row_click(row, left);
    }
    return 1;
}

// ---- keys

static void typed_message(int code)
{
    // Only printable ASCII is shown as a character; control codes such as Backspace appear as hex
    // alone.
    if (code >= 0x20 && code < 0x7f)
        snprintf(editor.key_text, sizeof editor.key_text, "Pressed 0x%02x ('%c')", code, code);
    else
        snprintf(editor.key_text, sizeof editor.key_text, "Pressed 0x%02x", code);
    editor_set_message(editor.key_text);
}

static void tool_press(void)
{
    // A press the menu takes leaves tool_active unset, which is how tool_release knows to ignore
    // the matching release.
    if (editor_menu_click())
        return;
    editor.tool_tick = 0;
    editor.tool_active = 1;
    switch (editor.mode) {
    case EDITOR_RAISE:
    case EDITOR_LOWER:
    case EDITOR_SMOOTH:
    case EDITOR_SNAP:
        editor_set_message("OK");
        // Changes still pending from before become an undo level of their own, so undoing the new
        // stroke does not take them along. With nothing pending the commit adds no level.
        editor_commit();
        break;
    case EDITOR_SMUDGE:
        editor_set_message("OK");
        editor_cursor_position(&editor.smudge_point[0], &editor.smudge_point[1]);
        editor_commit();
        break;
    case EDITOR_GRADIENT_PLACEMENT: editor_gradient_press(); break;
    case EDITOR_GRADIENT_EDIT: editor_profile_press(); break;
    case EDITOR_TIMING_GATE: editor_gate_press(); break;
    case EDITOR_BILLBOARDS: editor_billboard_press(); break;
    case EDITOR_STATUES: editor_statue_pick(); break;
    case EDITOR_DECALS: editor_decal_pick(); break;
    default: break;   // gradients and Tilemap Edit act while held
    }
}

static void tool_release(void)
{
    if (!editor.tool_active)
        return;
    editor.tool_active = 0;
    // Relies on the five brush modes, Raise to Snap, coming first in the mode order.
    if (editor.mode <= EDITOR_SNAP) {
        editor_set_message("OK");
        editor_brush_commit_when_done();
    } else if (editor.mode == EDITOR_GRADIENT_PLACEMENT) {
        editor_gradient_release();
    }
}

static int arrow_key(int code)
{
    // A quarter of the ground shown across the window's height: a world of 1024 at zoom 2 shows
    // 512 and moves by 128.
    float step = editor.terrain ? editor.terrain->world_size / editor.zoom / 4 : 0;
    if (code == editor_input.key_left)
        editor.view_centre[0] -= step;
    else if (code == editor_input.key_right)
        editor.view_centre[0] += step;
    else if (code == editor_input.key_up)
        editor.view_centre[1] -= step;
    else if (code == editor_input.key_down)
        editor.view_centre[1] += step;
    else
        return 0;
    return 1;
}

// The number keys '1' to '9' in order.
static const int number_modes[9] = {
    EDITOR_SMOOTH, EDITOR_SNAP, EDITOR_GRADIENT_LINEAR_PAINT, EDITOR_GRADIENT_LINEAR_ADD,
    EDITOR_GRADIENT_RADIAL_PAINT, EDITOR_GRADIENT_RADIAL_ADD, EDITOR_GRADIENT_PLACEMENT,
    EDITOR_GRADIENT_EDIT, EDITOR_TIMING_GATE,
};

// The mode's own keys; 1 when the key is one of them.
static int mode_key(int code)
{
    // The result tells whether the key belongs to the mode, not whether anything was deleted, so
    // the key counts as taken even with nothing selected.
    int del = code == 0x7f || code == 'x';
    switch (editor.mode) {
    case EDITOR_BILLBOARDS:
        if (del)
            editor_billboard_delete();
        return del;
    case EDITOR_STATUES:
        if (del)
            editor_statue_delete();
        else if (code == 'd')
            editor_statue_duplicate();
        return del || code == 'd';
    case EDITOR_DECALS:
        if (del)
            editor_decal_delete_near(0.5f);
        else if (code == 'X')
            editor_decal_delete_near(50);
        else if (code == 'd')
            editor_decal_add_next(1);
        return del || code == 'X' || code == 'd';
    default:
        return 0;
    }
}

// A typed character's action; 1 when it has one.
static int character_key(int code)
{
    // These keys act in every mode and are tried before the mode's own, so a mode key that reuses
    // one of them would never be reached.
    switch (code) {
    case '=': set_zoom(editor.zoom * 1.5f); return 1;
    case '-': set_zoom(editor.zoom * 0.6666667f); return 1;
    case ']': scale_strength(2); return 1;
    case '[': scale_strength(0.5f); return 1;
    case 's': editor_save(); return 1;
    case 'p':
        editor_set_message(editor_export_pov() ? "Pov!" : "Pov not written!");
        return 1;
    case 'u':
        editor_set_message("OK");
        editor_commit();
        return 1;
    case 8: editor_undo(); return 1;
    case 'f': editor_profile_flatten(); return 1;
    default: break;
    }
    // '1' is index 0, Smooth, and '9' is index 8, Timing Gate. '0' is not in the range and goes on
    // to mode_key.
    if (code >= '1' && code <= '9') {
        editor_select_mode(number_modes[code - '1']);
        return 1;
    }
    return mode_key(code);
}

int editor_key(int code, int pressed)
{
    if (!editor.terrain)
        return 0;
    // Runs before the key's action, so that a message set by the action, such as "Saved!",
    // replaces this one.
    if (pressed && code >= 0 && code < 256)
        typed_message(code);
    if (code == editor_input.key_tool) {
        if (pressed)
            tool_press();
        else
            tool_release();
        return 1;
    }
    // Releases of the tool and pan keys must be handled before the test below, which turns away
    // all other releases; otherwise a pan would never end.
    if (code == editor_input.key_pan) {
        editor.pan_active = pressed;
        if (pressed) {
            editor.pan_anchor[0] = editor_input.mouse_x;
            editor.pan_anchor[1] = editor_input.mouse_y;
        }
        return 1;
    }
    if (!pressed)
        return 0;
    if (arrow_key(code))
        return 1;
    if (code >= 0 && code < 256)
        return character_key(code);
    return 0;
}
