// menu.h — the immediate-mode menus: screens drawn straight from the
// settings records every frame, one key press at a time through menu_key.
//
// Nothing of a screen lives between frames except the records and a little
// navigation state. Each drawn item stores its window-pixel rectangle in its
// record; the pointer is tested against those rectangles in the next frame.
// The layout arithmetic, hit tests and item editors below are free of GL so
// they can be tested without a window; the draw calls sit in menu_draw.cpp.

#pragma once

#include "frontend/menu_items.h"

extern const float MENU_MARGIN;        // the rim of every box
extern const float MENU_ROW_STEP;      // 1 + 3 margins: row to row
extern const float MENU_BUTTON_WIDTH;  // titles and most buttons
enum { MENU_PAGE_ROWS = 20 };

extern int menu_hover_last_x, menu_hover_last_y;

// The row point of a layout frame: the frame's origin plus every translation
// since, in layout units from the window's top-left; pixels per unit P.
struct MenuFrame {
    float ox, oy;
    float ppu;
};

struct MenuColour {
    float r, g, b, a;
};
struct MenuStyle {
    MenuColour text, box;
};
extern const MenuStyle MENU_STYLE_LABEL, MENU_STYLE_VALUE, MENU_STYLE_SELECTED,
    MENU_STYLE_START, MENU_STYLE_START_SELECTED, MENU_STYLE_ROW_ODD, MENU_STYLE_ROW_EVEN;

// ---- pure layout and editing

// The rectangle of a row of width w drawn at the frame's row point.
MenuRect menu_row_rect(const MenuFrame *frame, float width);
// Strictly inside on all four sides.
int menu_rect_hit(const MenuRect *rect, int x, int y);
// Enter, keypad enter, space, or cursor-left with the pointer inside rect.
int menu_activates(int code, const MenuRect *rect);
// down/up moves the item, then it is clamped to 0..last.
int menu_move_item(int code, int item, int last);
// The list screens' move: skips the empty rows of a short page. first_row is
// the item of the page's first row; next_page the item after the 20 rows.
int menu_list_move(int code, int item, int entries_on_page, int first_row, int next_page);
// The page after a step of delta, kept to 0..pages-1.
int menu_page_step(int page, int delta, int count);

void menu_choice_key(MenuChoice *choice, int code);
void menu_slider_key(MenuSlider *slider, int code);
void menu_text_key(MenuTextField *field, int code);
// Sets *item to the index of the first rect of the null-terminated list
// that holds the pointer; unchanged when none does.
void menu_hit_pick(MenuRect *const *list, int x, int y, int *item);

// The hit list of a screen (null-terminated), or null when it has none.
MenuRect *const *menu_hit_list(int screen);
MenuRect *const *menu_hit_list_race(int screen);
MenuRect *const *menu_hit_list_series(int screen);
MenuRect *const *menu_hit_list_setup(int screen);

// ---- entry points (the frame loop's hooks)

void menu_draw(void);
void menu_key(int code);
void menu_hover_pick(void);
// Starts capturing a key or axis for a binding.
void menu_capture_start(ControlBinding *binding);

// Hooks every menu entry point into the front end (one call from the wiring).
void menu_wire(void);
// The points series' load and record hooks (menu_series.cpp).
void menu_wire_series(void);

// ---- drawing (GL; in the current layout frame at the frame's row point)

void menu_frame_begin(MenuFrame *frame, float layout_height, float x0, float y0);
void menu_frame_move(MenuFrame *frame, float dx, float dy);
void menu_frame_end(void);
void menu_draw_backdrop(void);
void menu_draw_label_box(const char *text, const MenuStyle *style, float width, float align);
void menu_draw_button(MenuButton *button, const MenuFrame *frame, int selected, float width);
void menu_draw_button_styled(MenuButton *button, const MenuFrame *frame, const MenuStyle *style,
                             float width);
void menu_draw_choice(MenuChoice *choice, int selected, const MenuFrame *frame, float width,
                      float split);
void menu_draw_slider(MenuSlider *slider, int selected, const MenuFrame *frame, float width,
                      float align, float split);
void menu_draw_text_field(MenuTextField *field, int selected, const MenuFrame *frame, float width,
                          float align, float split);
void menu_draw_text_cursor(const MenuTextField *field, float r, float g, float b, int position);
void menu_draw_binding(ControlBinding *binding, int selected, const MenuFrame *frame, float width,
                       float align, float split);
// The binding row's text: capture prompt, key, axis with direction, or "None".
void menu_binding_text(const ControlBinding *binding, char *out, int size);
void menu_draw_title(const char *title);
// Text drawn at (x, y) of the frame, shadowed, centred in [x0, x1).
void menu_draw_text_centred(float x0, float x1, float y, const MenuColour *colour,
                            const char *text);

// ---- screens

void menu_draw_main(void);
void menu_key_main(int code);
void menu_draw_chat(void);
void menu_draw_quit(void);
void menu_key_chat(int code);
extern MenuButton menu_main_buttons[9];
extern MenuTextField menu_chat_field;
// Part of the chat slice: nonzero when the line was taken. Null: never taken.
extern int (*menu_chat_submit)(const char *text);
// The disclaimer's alpha at a game-clock time.
float menu_disclaimer_alpha(double clock);

void menu_draw_new_race(void);
void menu_key_new_race(int code);
void menu_draw_list_chooser(void);
void menu_key_list_chooser(int code);
void menu_draw_playback(void);
void menu_key_playback(int code);
void menu_draw_time_trial(void);
void menu_key_time_trial(int code);
void menu_open_list_chooser(const char *title, MenuChoice *choice);
// A lineup rotated r gates along (any r, negatives too); a permutation.
void menu_rotate_lineup(int *lineup, int count, int r);
// "Minutes" in ticks of the race step.
int menu_minutes_ticks(double minutes);
// Starts a session through the front end's hook; a failed track load
// leaves the menu closed and its message on screen.
void menu_session_start(const int *lineup, int play_demo, int record_demo, int time_limit_ticks,
                        int laps, int lines_skill);
extern MenuChoice *chooser_choice;
extern int chooser_page, chooser_opener;
extern MenuButton chooser_rows[MENU_PAGE_ROWS];
extern MenuButton playback_rows[MENU_PAGE_ROWS];
extern MenuButton menu_start_button;

void menu_draw_series_list(void);
void menu_key_series_list(int code);
void menu_draw_series_event(void);
void menu_key_series_event(int code);
int menu_series_event_start(void);
// The series list's rows from the loaded series (after a load).
void menu_series_rows_fill(void);
extern int series_page, series_chosen;
extern MenuButton series_rows[MENU_PAGE_ROWS];
