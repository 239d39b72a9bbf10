// menu_setup.h — the bike setup screens' seams: what they push into the
// viewed bike, the rules tests check, and the screens further down the
// setup list (graphics/sound, multiplayer).

#pragma once

#include "bike/bike.h"
#include "frontend/menu_items.h"

// Every call the setup screens make on a bike; tests put in their own.
struct MenuBikeOps {
    void (*assist_apply)(Bike *bike);
    void (*set_arcade)(Bike *bike, int on);
    void (*set_front_abs)(Bike *bike, int on);
    void (*set_rear_abs)(Bike *bike, int on);
    void (*set_stop_wheelies)(Bike *bike, int mode);
    void (*set_auto_shift)(Bike *bike, int on);
    void (*set_auto_dab)(Bike *bike, int on);
    void (*stability[12])(Bike *bike, float value);   // the Advanced Stability sliders' order
};
extern const MenuBikeOps MENU_BIKE_OPS;
extern const MenuBikeOps *menu_bike_ops;

// The viewed rider's bike when that rider is local, else null.
Bike *menu_viewed_local_bike(void);
// "Stop Wheelies" index to the bike's mode: No 0, Yes 3, Front Only 2.
int menu_stop_wheelie_mode(int index);
// The physical read-out beside suspension slider k (0..15); 0 when none.
int menu_suspension_readout(int k, char *out, int size);

void menu_key_bike_setup(int code);
void menu_draw_bike_setup(void);
void menu_draw_suspension(void);
void menu_draw_stability(void);
void menu_key_stability(int code);
void menu_draw_controls(void);

// The setup screens' share of menu_key / menu_draw: 1 when the screen was theirs.
int menu_setup_key(int code);
int menu_setup_draw(void);
// Graphics/Sound and Multiplayer (menu_net.cpp).
int menu_setup_key_more(int code);
int menu_setup_draw_more(void);
MenuRect *const *menu_hit_list_more(int screen);
