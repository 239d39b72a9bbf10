// menu_setup.cpp — the bike setup screens: Bike Setup, Suspension and
// Gearing, Advanced Stability Setup and Customize Controls.
//
// The records edited are the settings; every session start applies them to
// the player's bike. Each change is also pushed at once into the viewed bike,
// but only while the viewed rider is local: a robot or a replay rider keeps
// its own setup. The bike calls go through menu_bike_ops so tests can watch.

#include <GL/gl.h>
#include <math.h>
#include <stdio.h>

#include "bike/assist.h"
#include "bike/bike_controls.h"
#include "bike/race_values.h"
#include "frontend/controls.h"
#include "frontend/frame_loop.h"
#include "frontend/menu.h"
#include "frontend/menu_setup.h"
#include "frontend/settings.h"
#include "graphics/font.h"
#include "race/online_values.h"
#include "race/race.h"
#include "resources/gl_seam.h"
#include "resources/vfs.h"

// Edits the rider and bike settings in place through four menu screens and passes changes on to
// the viewed bike. Fixed tables list the settings of each screen in menu order, and drawing, key
// handling and hit lists all index them, so a row's place in its table decides its menu item
// everywhere. A key goes through menu_setup_key to the handler of the current menu_screen, which
// moves menu_item first, then edits the setting under it and last updates the bike. Screens other
// than these four are passed on to a further set of handlers.
static void set_leveling(Bike *b, float v) { bike_set_leveling(b, v); }
// The setting is in degrees and the bike takes radians: 90 becomes about 1.571.
static void set_roll_limit_angle(Bike *b, float v) { bike_set_roll_limit_angle(b, v * (float)M_PI / 180); }

// Filled by position, so the order must follow the fields of MenuBikeOps. The twelve stability
// setters must also match STABILITY_SLIDERS entry by entry, as one index picks both.
const MenuBikeOps MENU_BIKE_OPS = {
    assist_apply,
    bike_set_arcade, bike_set_front_abs, bike_set_rear_abs, bike_set_stop_wheelies,
    bike_set_auto_shift, bike_set_auto_dab,
    {set_leveling, bike_set_roll_damping, set_roll_limit_angle, bike_set_roll_limit_factor,
     bike_set_steering_damping, bike_set_steering_strength, bike_set_max_steering_force,
     bike_set_direct_steering, bike_set_slow_damping_speed, bike_set_slow_damping_factor,
     bike_set_land_damping_falloff, bike_set_land_damping_factor},
};
const MenuBikeOps *menu_bike_ops = &MENU_BIKE_OPS;

static MenuButton setup_back = {"Back to Main Menu", {0, 0, 0, 0}};
static MenuButton setup_suspension = {"Suspension and Gearing", {0, 0, 0, 0}};
static MenuButton setup_stability = {"Advanced Stability Setup", {0, 0, 0, 0}};
static MenuButton suspension_back = {"Back to Bike Setup Menu", {0, 0, 0, 0}};
static MenuButton stability_back = {"Back to Bike Setup Menu", {0, 0, 0, 0}};
static MenuButton controls_back = {"Back to Main Menu", {0, 0, 0, 0}};

static MenuSlider *const STABILITY_SLIDERS[12] = {
    &setting_leveling, &setting_roll_damping, &setting_roll_limit_angle,
    &setting_roll_limit_factor, &setting_steering_damping, &setting_steering_strength,
    &setting_max_steering_force, &setting_direct_steering, &setting_slow_damping_speed,
    &setting_slow_damping_factor, &setting_land_damping_falloff, &setting_land_damping_factor,
};
// The order is relied on by number elsewhere: menu_suspension_readout picks units by index, and
// the drawing code splits the list into sections at fixed indices. Moving an entry means changing
// both.
static MenuSlider *const SUSPENSION_SLIDERS[16] = {
    &setting_fork_compression, &setting_fork_rebound, &setting_fork_spring_rate,
    &setting_fork_preload, &setting_fork_oil_level, &setting_shock_compression,
    &setting_shock_rebound, &setting_shock_spring_rate, &setting_shock_preload,
    &setting_front_sprocket, &setting_rear_sprocket, &setting_rider_yspring,
    &setting_rider_ydamping, &setting_rider_zspring, &setting_rider_zdamping,
    &setting_rider_mass_distribution,
};
// The first six match the cases in setup_option_key. The last three have no bike setter and take
// effect through the setting alone.
static MenuChoice *const OPTION_CHOICES[9] = {
    &setting_arcade, &setting_front_brake, &setting_rear_brake, &setting_stop_wheelies,
    &setting_auto_shift, &setting_auto_dab, &setting_sticky_dab, &setting_reverse_steering,
    &setting_lean_indicator,
};
// Menu items 10 to 14. The first one, stability, has its own branch in the key handler because
// other values are derived from it.
static MenuSlider *const SETUP_SLIDERS[5] = {
    &setting_stability, &setting_auto_clutch_rpms, &setting_brake_torque,
    &setting_rear_brake_torque, &setting_max_dab_speed,
};
static MenuChoice *const APPEARANCES[4] = {
    &setting_rider_texture, &setting_head_texture, &setting_bike_texture, &setting_wheel_texture,
};
// Paired by index with APPEARANCES.
static const char *const APPEARANCE_TITLES[4] = {
    "Choose Riding Gear", "Choose Helmet", "Choose Bike Graphics", "Choose Wheel Graphics",
};
// Turns the position in the choice list into the mode the bike expects; the two differ, as choice
// 1 is mode 3.
static const int STOP_WHEELIE_MODES[3] = {0, 3, 2};

Bike *menu_viewed_local_bike(void)
{
    // The range test must come first, as viewed_slot indexes both arrays. Callers take null to
    // mean that only the setting changes.
    if (viewed_slot < 0 || viewed_slot >= MAX_RIDERS || rider_kinds[viewed_slot] != RIDER_LOCAL)
        return nullptr;
    return bike_slots[viewed_slot];
}

int menu_stop_wheelie_mode(int index)
{
    // An index outside the list falls back to mode 0, the same as the first choice.
    return index >= 0 && index < 3 ? STOP_WHEELIE_MODES[index] : 0;
}

static int key_is(int code, int which)
{
    return code == menu_keys.code[which];
}

static void back_to(int code, const MenuButton *b, int screen)
{
    // Serves for going deeper as well as back. The selection returns to item 0, since the old item
    // number means something else on the new screen.
    if (menu_activates(code, &b->rect)) {
        menu_screen = screen;
        menu_item = 0;
    }
}

static void push_assist(void)
{
    // The bike is the only argument, so the setting must already hold its new value when this is
    // called.
    Bike *bike = menu_viewed_local_bike();
    if (bike)
        menu_bike_ops->assist_apply(bike);
}

// ---- Bike Setup

static void setup_bike_key(int code)
{
    // The graphics list belongs to one bike model, so it is rebuilt only when the choice really
    // changes; otherwise each key on this row would reset the chosen graphics.
    int before = *setting_bike.index;
    menu_choice_key(&setting_bike, code);
    if (*setting_bike.index == before)
        return;
    int bike = *setting_bike.index;
    // An index without a prefix uses the first one, which keeps the lookup inside the table.
    menu_texture_list_build(&bike_texture_paths, &bike_texture_names,
                            BIKE_GRAPHICS_PREFIXES[bike >= 0 && bike < BIKE_NAMES ? bike : 0],
                            vfs_list_names());
    // The choice holds its own pointer and count, so both must be renewed after the rebuild. The
    // index goes back to 0 because the old one counted into the previous bike's list and might lie
    // past the end of this one.
    setting_bike_texture.names = (const char *const *)bike_texture_names.data;
    setting_bike_texture.count = bike_texture_names.count;
    *setting_bike_texture.index = 0;
    rider_info_dirty = 1;
}

static void setup_look_key(int k, int code)
{
    MenuChoice *c = APPEARANCES[k];
    // Raised for each key that reaches these rows, even one that leaves the choice as it was.
    rider_info_dirty = 1;
    // Enter, the space bar (32) and the cursor-left code open the full list, while Left and Right
    // step through the choices in place.
    if (key_is(code, MENU_KEY_ENTER) || key_is(code, MENU_KEY_KEYPAD_ENTER) || code == 32 ||
        key_is(code, MENU_KEY_CURSOR_LEFT)) {
        menu_open_list_chooser(APPEARANCE_TITLES[k], c);
        return;
    }
    if (key_is(code, MENU_KEY_LEFT) || key_is(code, MENU_KEY_RIGHT))
        menu_choice_key(c, code);
}

static void setup_option_key(int k, int code)
{
    MenuChoice *c = OPTION_CHOICES[k];
    // The setting is changed first and holds even when there is no local bike to update; the bike
    // then gets the new index.
    menu_choice_key(c, code);
    Bike *bike = menu_viewed_local_bike();
    if (!bike || k > 5)
        return;
    const MenuBikeOps *ops = menu_bike_ops;
    int i = *c->index;
    switch (k) {
    case 0: ops->set_arcade(bike, i); break;
    case 1: ops->set_front_abs(bike, i); break;
    case 2: ops->set_rear_abs(bike, i); break;
    // The one option here whose list index is not passed on directly.
    case 3: ops->set_stop_wheelies(bike, menu_stop_wheelie_mode(i)); break;
    case 4: ops->set_auto_shift(bike, i); break;
    default: ops->set_auto_dab(bike, i); break;
    }
}

void menu_key_bike_setup(int code)
{
    // Items are 0 to 2 buttons, 3 the bike, 4 and 5 texts, 6 to 9 appearance, 10 to 14 sliders and
    // 15 to 23 options. The subtractions below, menu_draw_bike_setup and the hit list all depend
    // on these bounds.
    menu_item = menu_move_item(code, menu_item, 23);
    int item = menu_item;
    if (item == 0) {
        back_to(code, &setup_back, MENU_MAIN);
    } else if (item == 1) {
        back_to(code, &setup_suspension, MENU_SUSPENSION);
    } else if (item == 2) {
        back_to(code, &setup_stability, MENU_STABILITY);
    } else if (item == 3) {
        setup_bike_key(code);
    } else if (item == 4 || item == 5) {
        menu_text_key(item == 4 ? &setting_name : &setting_number, code);
        rider_info_dirty = 1;
    } else if (item <= 9) {
        setup_look_key(item - 6, code);
    } else if (item == 10) {
        // On the stability slider an asterisk is a shortcut to the advanced screen and never
        // reaches the slider.
        if (code == '*') {
            menu_screen = MENU_STABILITY;
            menu_item = 0;
            return;
        }
        // The preset is derived anew only when the whole-number part changes. A key that merely
        // moves the selection onto this slider therefore does not replace values set by hand on
        // the advanced screen.
        int before = (int)*setting_stability.value;
        menu_slider_key(&setting_stability, code);
        if ((int)*setting_stability.value != before)
            assist_preset_from_stability((float)(int)*setting_stability.value);
        // Comes after the preset so that the bike is updated from the final values.
        push_assist();
    } else if (item <= 14) {
        menu_slider_key(SETUP_SLIDERS[item - 10], code);
        push_assist();
    } else {
        setup_option_key(item - 15, code);
    }
}

// Places the frame at (x, y) of the title row's coordinates.
static void place(MenuFrame *f, float *at, float x, float y)
{
    // Frame moves are relative, so at keeps the absolute position reached so far. From (0, -2) to
    // (0, -3.5) the frame moves by -1.5. A direct menu_frame_move in between would put all later
    // rows out of place.
    menu_frame_move(f, x - at[0], y - at[1]);
    at[0] = x;
    at[1] = y;
}

static void begin(MenuFrame *f, float *at, const char *title)
{
    menu_draw_backdrop();
    menu_frame_begin(f, 32, 0, -(1 + MENU_MARGIN));
    menu_draw_title(title);
    // The title row is the origin that place() measures from, so each screen calls this before
    // placing anything.
    at[0] = at[1] = 0;
}

void menu_draw_bike_setup(void)
{
    MenuFrame f;
    float at[2];
    begin(&f, at, "Bike Setup");
    MenuButton *buttons[3] = {&setup_back, &setup_suspension, &setup_stability};
    for (int i = 0; i < 3; i++) {
        place(&f, at, 0, -2 - MENU_ROW_STEP * i);
        menu_draw_button(buttons[i], &f, menu_item == i, MENU_BUTTON_WIDTH);
    }
    // The widths line up: 0.33 + 41.99667 and 21.993334 + 20.333334 both end at about 42.327, so
    // wide rows and the right column share one edge.
    const float right = 21.993334f, narrow = 20.333334f, wide = 41.99667f;
    place(&f, at, right, -3.875f);
    menu_draw_choice(&setting_bike, menu_item == 3, &f, narrow, 0.33f);
    place(&f, at, right, -5.25f);
    menu_draw_text_field(&setting_name, menu_item == 4, &f, narrow, 0, 0.33f);
    place(&f, at, right, -6.625f);
    menu_draw_text_field(&setting_number, menu_item == 5, &f, narrow, 0, 0.33f);
    for (int k = 0; k < 4; k++) {
        place(&f, at, 0.33f, -8.5f - MENU_ROW_STEP * k);
        menu_draw_choice(APPEARANCES[k], menu_item == 6 + k, &f, wide, 0.33f);
    }
    for (int k = 0; k < 5; k++) {
        place(&f, at, 0.33f, -14.5f - MENU_ROW_STEP * k);
        menu_draw_slider(SETUP_SLIDERS[k], menu_item == 10 + k, &f, wide, 0, 0.5f);
    }
    for (int k = 0; k < 9; k++) {
        // Nine options fill two columns, five on the left and four on the right; k = 6 lands on
        // the right in row 1.
        int col = k < 5 ? 0 : 1, row = k < 5 ? k : k - 5;
        place(&f, at, col ? right : 0.33f, -21.875f - MENU_ROW_STEP * row);
        menu_draw_choice(OPTION_CHOICES[k], menu_item == 15 + k, &f, narrow, 0.67f);
    }
    menu_frame_end();
}

// ---- Suspension and Gearing

// The read-out beside slider k, or 0 when it has none.
int menu_suspension_readout(int k, char *out, int size)
{
    int bike = *setting_bike.index;
    // The figures depend on the bike model, found by name. An index out of range or a name without
    // data gives no read-out, and out is then left untouched.
    const BikeInfo *info =
        bike >= 0 && bike < setting_bike.count ? bike_info_find(setting_bike.names[bike]) : nullptr;
    if (!info)
        return 0;
    // The display functions take the slider as a fraction, so 50 becomes 0.5. The sprockets use
    // the plain value as an offset in teeth: a bike with 13 and a slider at 1 shows "14.00 teeth".
    float t = (float)(*SUSPENSION_SLIDERS[k]->value * 0.01);
    float v = (float)*SUSPENSION_SLIDERS[k]->value;
    switch (k) {
    case 2: snprintf(out, (size_t)size, "%.3f kg/mm", bike_info_fork_spring_display(info, t)); break;
    case 3: snprintf(out, (size_t)size, "%.2f mm", bike_info_fork_preload_display(info, t)); break;
    case 4: snprintf(out, (size_t)size, "%.2f mm", bike_info_fork_oil_display(info, t)); break;
    case 7: snprintf(out, (size_t)size, "%.2f kg/mm", bike_info_shock_spring_display(info, t)); break;
    case 8: snprintf(out, (size_t)size, "%.2f mm", bike_info_shock_preload_display(info, t)); break;
    case 9: snprintf(out, (size_t)size, "%.2f teeth", bike_info_front_sprocket(info) + v); break;
    case 10: snprintf(out, (size_t)size, "%.2f teeth", bike_info_rear_sprocket(info) + v); break;
    default: return 0;
    }
    return 1;
}

void menu_draw_suspension(void)
{
    MenuFrame f;
    float at[2];
    begin(&f, at, "Suspension and Gearing");
    place(&f, at, 0, -2);
    menu_draw_button(&suspension_back, &f, menu_item == 0, MENU_BUTTON_WIDTH);
    static const float SECTION_TOP[5] = {-4.875f, -12.25f, -18.25f, -21.5f, -24.75f};
    // First slider index of each section, with 15 closing the fifth. Slider 6 falls in section 1
    // and sits one row below -12.25; slider 15 runs past all five and gets the fixed height -28.
    // The s < 5 test keeps the lookup within the table.
    static const int SECTION_FIRST[6] = {0, 5, 9, 11, 13, 15};
    const float wide = 41.99667f;
    for (int k = 0; k < 16; k++) {
        int s = 0;
        while (s < 5 && k >= SECTION_FIRST[s + 1])
            s++;
        float y = s < 5 ? SECTION_TOP[s] - MENU_ROW_STEP * (k - SECTION_FIRST[s]) : -28;
        place(&f, at, 0, y);
        menu_draw_slider(SUSPENSION_SLIDERS[k], menu_item == 1 + k, &f, wide, 0, 0.5f);
        char text[64];
        if (menu_suspension_readout(k, text, sizeof text) && gl_available()) {
            float w = font_text_width(text);
            glPushMatrix();
            // Centres the text in the right half of the row, which begins at 20.998335. A text 5
            // units wide starts at about 29.0. The matrix is restored afterwards so the next move
            // is not shifted.
            glTranslatef(20.998335f + (wide - 20.998335f - w) / 2, 0, 0);
            font_draw_text(0.5f, 0.5f, 0.5f, 0.8f, text);
            glPopMatrix();
        }
    }
    menu_frame_end();
}

static void key_suspension(int code)
{
    menu_item = menu_move_item(code, menu_item, 16);
    if (menu_item == 0) {
        back_to(code, &suspension_back, MENU_BIKE_SETUP);
        return;
    }
    // Item 0 is the back button, so slider indices are one lower than menu items.
    menu_slider_key(SUSPENSION_SLIDERS[menu_item - 1], code);
    push_assist();
}

// ---- Advanced Stability Setup

void menu_draw_stability(void)
{
    MenuFrame f;
    float at[2];
    begin(&f, at, "Advanced Stability Setup");
    place(&f, at, 0, -2);
    menu_draw_button(&stability_back, &f, menu_item == 0, MENU_BUTTON_WIDTH);
    for (int k = 0; k < 12; k++) {
        place(&f, at, 0, -4.875f - MENU_ROW_STEP * k);
        menu_draw_slider(STABILITY_SLIDERS[k], menu_item == 1 + k, &f, 41.99667f, 0, 0.5f);
    }
    menu_frame_end();
}

void menu_key_stability(int code)
{
    menu_item = menu_move_item(code, menu_item, 12);
    if (menu_item == 0) {
        back_to(code, &stability_back, MENU_BIKE_SETUP);
        return;
    }
    int k = menu_item - 1;
    menu_slider_key(STABILITY_SLIDERS[k], code);
    Bike *bike = menu_viewed_local_bike();
    // Only the slider just handled is sent, through the setter with the same index. The others
    // were sent when they were changed and need no repeat.
    if (bike)
        menu_bike_ops->stability[k](bike, (float)*STABILITY_SLIDERS[k]->value);
}

// ---- Customize Controls

// The binding rows in their menu order (not the binding table's).
static const int CONTROL_ROWS[20] = {
    BIND_THROTTLE, BIND_FRONT_BRAKE, BIND_REAR_BRAKE, BIND_LEFT, BIND_RIGHT, BIND_CLUTCH,
    BIND_UPSHIFT, BIND_DOWNSHIFT, BIND_DAB, BIND_BACK_UP, BIND_LEAN_FORWARD, BIND_LEAN_BACKWARD,
    BIND_PAUSE, BIND_STEP, BIND_REWIND, BIND_SKIP, BIND_PREVIOUS_BIKE, BIND_NEXT_BIKE, BIND_CHAT,
    BIND_SCREENSHOT,
};

void menu_draw_controls(void)
{
    MenuFrame f;
    float at[2];
    begin(&f, at, "Customize Controls");
    place(&f, at, 0, -2);
    menu_draw_button(&controls_back, &f, menu_item == 0, MENU_BUTTON_WIDTH);
    for (int k = 0; k < 20; k++) {
        place(&f, at, 0, -3.875f - MENU_ROW_STEP * k);
        menu_draw_binding(&control_bindings[CONTROL_ROWS[k]], menu_item == 1 + k, &f, 41.99667f,
                          0, 0.25f);
    }
    menu_frame_end();
}

static void key_controls(int code)
{
    menu_item = menu_move_item(code, menu_item, 20);
    if (menu_item == 0) {
        back_to(code, &controls_back, MENU_MAIN);
        return;
    }
    // Rows go through CONTROL_ROWS here, in the drawing and in the hit list alike, so the row
    // selected is the binding that is captured.
    ControlBinding *b = &control_bindings[CONTROL_ROWS[menu_item - 1]];
    // Enter works on the selected row wherever the mouse is, but a click must fall inside that
    // row's rectangle, or a click elsewhere would start a capture.
    if (key_is(code, MENU_KEY_ENTER) || key_is(code, MENU_KEY_KEYPAD_ENTER) ||
        (key_is(code, MENU_KEY_CURSOR_LEFT) && menu_rect_hit(&b->rect, mouse_x, mouse_y)))
        menu_capture_start(b);
}

// ---- dispatch and hit lists

int menu_setup_key(int code)
{
    // Returns 1 when one of these screens took the key; for any other screen the answer comes from
    // menu_setup_key_more. Drawing follows the same pattern.
    switch (menu_screen) {
    case MENU_BIKE_SETUP: menu_key_bike_setup(code); return 1;
    case MENU_SUSPENSION: key_suspension(code); return 1;
    case MENU_STABILITY: menu_key_stability(code); return 1;
    case MENU_CONTROLS: key_controls(code); return 1;
    default: return menu_setup_key_more(code);
    }
}

int menu_setup_draw(void)
{
    switch (menu_screen) {
    case MENU_BIKE_SETUP: menu_draw_bike_setup(); return 1;
    case MENU_SUSPENSION: menu_draw_suspension(); return 1;
    case MENU_STABILITY: menu_draw_stability(); return 1;
    case MENU_CONTROLS: menu_draw_controls(); return 1;
    default: return menu_setup_draw_more();
    }
}

MenuRect *const *menu_hit_list_setup(int screen)
{
    // Sized one above the number of items, 24, 17, 13 and 21, so the last entry stays null as
    // static storage. The caller gets pointers to the rectangles themselves, not copies.
    static MenuRect *bike[25], *suspension[18], *stability[14], *controls[22];
    switch (screen) {
    case MENU_BIKE_SETUP: {
        // The first six items have no table of their own, so their order is spelled out here and
        // must follow the item numbers in menu_key_bike_setup.
        MenuRect *head[] = {&setup_back.rect, &setup_suspension.rect, &setup_stability.rect,
                            &setting_bike.rect, &setting_name.rect, &setting_number.rect};
        for (int i = 0; i < 6; i++)
            bike[i] = head[i];
        for (int k = 0; k < 4; k++)
            bike[6 + k] = &APPEARANCES[k]->rect;
        for (int k = 0; k < 5; k++)
            bike[10 + k] = &SETUP_SLIDERS[k]->rect;
        for (int k = 0; k < 9; k++)
            bike[15 + k] = &OPTION_CHOICES[k]->rect;
        return bike;
    }
    case MENU_SUSPENSION:
        suspension[0] = &suspension_back.rect;
        for (int k = 0; k < 16; k++)
            suspension[1 + k] = &SUSPENSION_SLIDERS[k]->rect;
        return suspension;
    case MENU_STABILITY:
        stability[0] = &stability_back.rect;
        for (int k = 0; k < 12; k++)
            stability[1 + k] = &STABILITY_SLIDERS[k]->rect;
        return stability;
    case MENU_CONTROLS:
        controls[0] = &controls_back.rect;
        for (int k = 0; k < 20; k++)
            controls[1 + k] = &control_bindings[CONTROL_ROWS[k]].rect;
        return controls;
    default:
        return menu_hit_list_more(screen);
    }
}
