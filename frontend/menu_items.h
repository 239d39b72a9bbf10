// menu_items.h — the records the menus show and edit, which are the settings.
//
// Every setting of the game is one of these records: the settings file fills
// them at start-up and writes them at shutdown, the command line overrides a
// few, and the menus draw them and change them in place. Each keeps the
// window-pixel rectangle where it was last drawn, so a click in the next
// frame can be tested against it. A slider's value and a choice's index are
// reached through a pointer, so that a record can stand for a field the
// lower layers read (the bike-setup sliders are the fields of
// assist_settings).

#pragma once

struct VeklAxis;

struct MenuRect {
    int x0, y0, x1, y1;   // window pixels; (-1, -1, -1, -1) when drawn empty
};

struct MenuChoice {
    const char *label;
    const char *const *names;
    int count;
    int *index;           // the setting: 0..count-1
    MenuRect rect;
    int storage;          // where index points when no other layer holds the setting
};

struct MenuSlider {
    const char *label;
    double *value;        // the setting: min..max
    double step, min, max;
    MenuRect rect;
    int bar_x0, bar_x1;   // window-pixel x range of the bar, when drawn
    double storage;       // where value points when no other layer holds the setting
};

struct MenuTextField {
    const char *label;
    int max_len;
    char *buffer;         // max_len + 1 bytes; byte max_len is always 0
    int cursor;           // 0..length
    int insert_mode;      // 1 insert, 0 overwrite
    MenuRect rect;
};

struct MenuButton {
    const char *label;    // null: an empty row
    MenuRect rect;
};

// A key or an analogue axis that drives one control; neither name set means
// unbound. The axis range lo..hi maps to 0..1.
struct ControlBinding {
    const char *label;
    const char *key_name;    // interned control name, or null
    int key_code;            // resolved from key_name at start-up
    const char *axis_name;   // interned axis name, or null
    VeklAxis *axis;          // open axis, or null
    float lo, hi;
    MenuRect rect;
};

// The menu's navigation state, shared by the event chain and the screens.
enum MenuScreen {
    MENU_CLOSED = -1,
    MENU_MAIN = 0,
    MENU_NEW_RACE = 1,
    MENU_LIST_CHOOSER = 2,
    MENU_PLAYBACK = 3,
    MENU_SERIES_LIST = 4,
    MENU_SERIES_EVENT = 5,
    MENU_TIME_TRIAL = 6,
    MENU_BIKE_SETUP = 7,
    MENU_SUSPENSION = 8,
    MENU_STABILITY = 9,
    MENU_CONTROLS = 10,
    MENU_GRAPHICS = 11,
    MENU_MULTIPLAYER = 12,
    MENU_CHAT = 15,
    MENU_QUIT = 17,
};

// The pseudo key a pointer drag sends to the menus, so sliders follow it.
enum { MENU_DRAG_KEY = 16 };
extern int menu_screen;
extern int menu_item;
extern int quit_requested;
