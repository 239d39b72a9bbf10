// menu_race.cpp — the screens that start races: New Race, Time Trial,
// Playback Race, and the paged list chooser that picks one entry of a long
// choice (tracks, riding gear, helmets, graphics).
//
// Every start closes the menu, leaves an online server first and goes to the
// session start. The gate choices survive from race to race and are turned
// along by --rotate-lineup after each New Race start.

#include <limits.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include "frontend/controls.h"
#include "frontend/frame_loop.h"
#include "frontend/hooks.h"
#include "frontend/menu.h"
#include "frontend/settings.h"
#include "frontend/startup.h"
#include "race/demo.h"
#include "race/race.h"
#include "race/session.h"
#include "resources/util.h"
#include "terrain/track.h"

// Turns menu settings into race starts: the key functions edit settings in place, and the start
// functions gather them into a lineup and limits and pass them through menu_session_start. Long
// lists appear a page at a time: rows_fill points the row buttons at the names, draw_list draws
// them, and the key functions turn the page and refill. The chooser is a detour that remembers the
// opening screen, writes the picked index through the choice's pointer and goes back. Item numbers
// must agree between a screen's draw function, key function and hit list.
enum { GATE_ITEMS_FIRST = 7, NEW_RACE_LAST = 46, CHOOSER_NEXT = 22, PLAYBACK_NEXT = 23 };
static const float LIST_WIDTH = 41.99667f;

static MenuButton new_race_back = {"Back to Main Menu", {0, 0, 0, 0}};
static MenuButton time_trial_back = {"Back to Main Menu", {0, 0, 0, 0}};
static MenuButton playback_back = {"Back to Main Menu", {0, 0, 0, 0}};
// Shared by New Race and Time Trial, where it is item 1 on both. Its rectangle belongs to
// whichever of them was drawn last.
MenuButton menu_start_button = {"Start", {0, 0, 0, 0}};
static MenuButton chooser_cancel = {"Cancel", {0, 0, 0, 0}};
static MenuButton chooser_prev = {"Prev Page", {0, 0, 0, 0}};
static MenuButton chooser_next = {"Next Page", {0, 0, 0, 0}};
static MenuButton playback_prev = {"Prev Page", {0, 0, 0, 0}};
static MenuButton playback_next = {"Next Page", {0, 0, 0, 0}};

// Null until a chooser is first opened, which the draw and key functions test for. It stays set
// after the chooser closes.
MenuChoice *chooser_choice;
// chooser_opener is the menu_screen value to restore on "Cancel" or after a pick.
int chooser_page, chooser_opener;
static const char *chooser_title;
// The labels point at the strings of the name list and are not copies, so that list must stay in
// place while the rows are in use.
MenuButton chooser_rows[MENU_PAGE_ROWS];
MenuButton playback_rows[MENU_PAGE_ROWS];

static int key_is(int code, int which)
{
    return code == menu_keys.code[which];
}

int menu_minutes_ticks(double minutes)
{
    // If a step lasted 0.01 s, 5 minutes would give 5 * 60 / 0.01 = 30000 ticks.
    double ticks = minutes * 60 / RACE_STEP_DT;
    if (!(ticks > 0))
        return 0;   // also NaN: no time limit
    // Compared as a double before the cast, because converting a value too large for int is
    // undefined. Infinity also ends up as INT_MAX.
    return ticks < INT_MAX ? (int)ticks : INT_MAX;
}

void menu_rotate_lineup(int *lineup, int count, int r)
{
    if (count <= 0)
        return;
    // Kept to 0..count-1 first, so a negative turn is a turn the other way.
    r = ((r % count) + count) % count;
    int turned[64];
    // A lineup longer than the scratch array is left unturned.
    if (count > 64)
        return;
    // Entry i moves to place (i + r) % count: with r = 1, {a, b, c, d} becomes {d, a, b, c}; with
    // r = -1, taken as 3, it becomes {b, c, d, a}. The scratch array is needed because writing in
    // place would overwrite entries not yet read.
    for (int i = 0; i < count; i++)
        turned[(r + i) % count] = lineup[i];
    memcpy(lineup, turned, sizeof(int) * (size_t)count);
}

void menu_session_start(const int *lineup, int play_demo, int record_demo, int time_limit_ticks,
                        int laps, int lines_skill)
{
    FrontendHooks *h = &frontend_hooks;
    // Both hooks may be null. The disconnect comes first and happens even if no session start is
    // set.
    if (h->net_disconnect)
        h->net_disconnect();
    if (!h->session_start)
        return;
    // A track that fails to load leaves the menu closed; the loader has put
    // its reason in the message ring, where the title scene shows it.
    h->session_start(lineup, play_demo, record_demo, time_limit_ticks, laps, lines_skill);
}

// ---- the list rows

static void rows_fill(MenuButton *rows, const char *const *names, int count, int page)
{
    for (int k = 0; k < MENU_PAGE_ROWS; k++) {
        // Row k of a page is entry MENU_PAGE_ROWS * page + k. With 20 rows and 45 names, page 2
        // shows entries 40..44 in rows 0..4, and the other rows get a null label, which marks them
        // as empty.
        int i = MENU_PAGE_ROWS * page + k;
        rows[k].label = i < count ? names[i] : nullptr;
    }
}

// "Prev Page", the 20 rows and "Next Page", from the frame at "Prev Page".
static void draw_list(MenuFrame *f, MenuButton *prev, MenuButton *rows, MenuButton *next,
                      int first_item, int alternate, int show_prev, int show_next)
{
    // "Prev Page" is the item just before the first row, and "Next Page" the one just after the
    // last. A button that is not drawn gets the empty rectangle, so a click cannot hit the place
    // where it stood earlier.
    if (show_prev)
        menu_draw_button(prev, f, menu_item == first_item - 1, LIST_WIDTH);
    else
        prev->rect = MenuRect{-1, -1, -1, -1};
    menu_frame_move(f, 0, -MENU_ROW_STEP);
    for (int k = 0; k < MENU_PAGE_ROWS; k++) {
        // The step comes before the label test, so empty rows take up their space and "Next Page"
        // stays at the same height on a short last page.
        if (k)
            menu_frame_move(f, 0, -(1 + 2 * MENU_MARGIN));
        if (!rows[k].label) {
            rows[k].rect = MenuRect{-1, -1, -1, -1};
            continue;
        }
        int selected = menu_item == first_item + k;
        // Selection wins over the other styles. With alternate set the rows change style by turns,
        // and the first row, k = 0, takes the odd style.
        const MenuStyle *style = selected ? &MENU_STYLE_SELECTED
                                 : !alternate ? &MENU_STYLE_VALUE
                                 : k % 2 ? &MENU_STYLE_ROW_EVEN : &MENU_STYLE_ROW_ODD;
        menu_draw_button_styled(&rows[k], f, style, LIST_WIDTH);
    }
    menu_frame_move(f, 0, -MENU_ROW_STEP);
    if (show_next)
        menu_draw_button(next, f, menu_item == first_item + MENU_PAGE_ROWS, LIST_WIDTH);
    else
        next->rect = MenuRect{-1, -1, -1, -1};
}

static void draw_start(MenuFrame *f)
{
    menu_draw_button_styled(&menu_start_button, f,
                            menu_item == 1 ? &MENU_STYLE_START_SELECTED : &MENU_STYLE_START,
                            MENU_BUTTON_WIDTH);
}

// ---- New Race

void menu_draw_new_race(void)
{
    menu_draw_backdrop();
    MenuFrame f;
    menu_frame_begin(&f, 32, 0, -(1 + MENU_MARGIN));
    menu_draw_title("New Race");
    menu_frame_move(&f, 0, -2);
    menu_draw_button(&new_race_back, &f, menu_item == 0, MENU_BUTTON_WIDTH);
    menu_frame_move(&f, 0, -MENU_ROW_STEP);
    draw_start(&f);
    // Right to the second column and up one row, so the Track choice stands level with "Back to
    // Main Menu".
    menu_frame_move(&f, 15.5f, MENU_ROW_STEP);
    const float w = 27.166666f, split = 0.375f;
    menu_draw_choice(&setting_track, menu_item == 2, &f, w, split);
    menu_frame_move(&f, 0, -MENU_ROW_STEP);
    menu_draw_choice(&setting_record, menu_item == 3, &f, w, split);
    menu_frame_move(&f, 0, -MENU_ROW_STEP);
    menu_draw_choice(&setting_skill, menu_item == 4, &f, w, split);
    menu_frame_move(&f, 0, -MENU_ROW_STEP);
    menu_draw_slider(&setting_minutes, menu_item == 5, &f, w, 0, split);
    menu_frame_move(&f, 0, -MENU_ROW_STEP);
    menu_draw_slider(&setting_laps, menu_item == 6, &f, w, 0, split);
    menu_frame_end();

    // The gates get a frame of their own. Twenty rows of 1.375 are 27.5 high, so starting at -13.5
    // makes the block end at -41.
    menu_frame_begin(&f, 42, 4.6666665f, 20 * 1.375f - 41);
    for (int col = 0; col < 2; col++) {
        for (int g = 0; g < 20; g++) {
            int i = col * 20 + g;
            // Each cell is placed from the grid's start on a copy of the frame, and the opposite
            // move after drawing takes the step back. Gate 23 is column 1, row 3: 28 to the right,
            // 3 steps down, menu item 30.
            MenuFrame row = f;
            menu_frame_move(&row, col * 28.0f, -MENU_ROW_STEP * g);
            menu_draw_choice(&setting_gates[i], menu_item == GATE_ITEMS_FIRST + i, &row,
                             18.666666f, 0.33f);
            menu_frame_move(&row, -col * 28.0f, MENU_ROW_STEP * g);
        }
    }
    menu_frame_end();
}

static void new_race_start(void)
{
    menu_screen = MENU_CLOSED;
    // The choices are copied into race_lineup because the session start takes one plain array,
    // while each choice holds its index behind a pointer.
    for (int i = 0; i < GATE_CHOICES; i++)
        race_lineup[i] = *setting_gates[i].index;
    menu_session_start(race_lineup, 0, *setting_record.index,
                       menu_minutes_ticks(*setting_minutes.value), (int)*setting_laps.value,
                       *setting_skill.index);
    // Turned only after the session start has been given the lineup, so the new order applies to
    // the next race.
    menu_rotate_lineup(race_lineup, GATE_CHOICES, rotate_lineup);
    // Written back so that the menu shows the turned gates and the next start, which reads the
    // choices again, continues from them.
    for (int i = 0; i < GATE_CHOICES; i++)
        *setting_gates[i].index = race_lineup[i];
}

// The Track row: activation (a click anywhere) opens the chooser.
static void track_key(int code)
{
    if (key_is(code, MENU_KEY_ENTER) || key_is(code, MENU_KEY_KEYPAD_ENTER) || code == 32 ||
        key_is(code, MENU_KEY_CURSOR_LEFT)) {
        menu_open_list_chooser("Choose Track", &setting_track);
        return;
    }
    // Only these two keys change the track in place; other keys are ignored here and do not reach
    // menu_choice_key.
    if (key_is(code, MENU_KEY_LEFT) || key_is(code, MENU_KEY_RIGHT))
        menu_choice_key(&setting_track, code);
}

void menu_key_new_race(int code)
{
    // The move is made first, so the switch acts on the row the key has led to. The last item is
    // 46: 7 rows, then 40 gates as items 7..46, which the default case maps to gates 0..39.
    menu_item = menu_move_item(code, menu_item, NEW_RACE_LAST);
    switch (menu_item) {
    case 0:
        if (menu_activates(code, &new_race_back.rect)) {
            menu_screen = MENU_MAIN;
            menu_item = 0;
        }
        break;
    case 1:
        if (menu_activates(code, &menu_start_button.rect))
            new_race_start();
        break;
    case 2: track_key(code); break;
    case 3: menu_choice_key(&setting_record, code); break;
    case 4: menu_choice_key(&setting_skill, code); break;
    case 5: menu_slider_key(&setting_minutes, code); break;
    case 6: menu_slider_key(&setting_laps, code); break;
    default: menu_choice_key(&setting_gates[menu_item - GATE_ITEMS_FIRST], code); break;
    }
}

// ---- list chooser

void menu_open_list_chooser(const char *title, MenuChoice *choice)
{
    // Saved before menu_screen is overwritten below; otherwise the way back would lead to the
    // chooser itself.
    chooser_opener = menu_screen;
    chooser_title = title;
    chooser_choice = choice;
    menu_item = 0;
    menu_screen = MENU_LIST_CHOOSER;
    // Opens on the first page with "Cancel" selected, whatever the current index is.
    chooser_page = 0;
    rows_fill(chooser_rows, choice->names, choice->count, 0);
}

void menu_draw_list_chooser(void)
{
    if (!chooser_choice)
        return;
    menu_draw_backdrop();
    MenuFrame f;
    menu_frame_begin(&f, 32, 0, -(1 + MENU_MARGIN));
    menu_draw_title(chooser_title);
    menu_frame_move(&f, 0, -2);
    menu_draw_button(&chooser_cancel, &f, menu_item == 0, MENU_BUTTON_WIDTH);
    menu_frame_move(&f, 0.33f, -2);
    // The rows start at item 2, after "Cancel" and "Prev Page", so with 20 rows they are items
    // 2..21 and "Next Page" is 22, which is CHOOSER_NEXT.
    draw_list(&f, &chooser_prev, chooser_rows, &chooser_next, 2, 1, 1, 1);
    menu_frame_end();
}

void menu_key_list_chooser(int code)
{
    if (!chooser_choice)
        return;
    int count = chooser_choice->count;
    // Passes the number of entries from this page's first row onwards: 45 entries on page 2 leave
    // 5.
    menu_item = menu_list_move(code, menu_item, count - MENU_PAGE_ROWS * chooser_page, 2,
                               CHOOSER_NEXT);
    if (menu_item == 0) {
        if (menu_activates(code, &chooser_cancel.rect)) {
            // Leaves without writing the index, so the setting keeps its earlier value.
            menu_screen = chooser_opener;
            menu_item = 0;
        }
    } else if (menu_item == 1 || menu_item == CHOOSER_NEXT) {
        MenuButton *b = menu_item == 1 ? &chooser_prev : &chooser_next;
        if (menu_activates(code, &b->rect)) {
            chooser_page = menu_page_step(chooser_page, menu_item == 1 ? -1 : 1, count);
            // The labels must follow the page at once: a pick is worked out from chooser_page, and
            // old labels would show a different entry from the one stored.
            rows_fill(chooser_rows, chooser_choice->names, count, chooser_page);
        }
    } else {
        int k = menu_item - 2;
        // An empty row cannot be picked, which keeps the stored index below count. On page 2, item
        // 6 is row 4 and stores 44.
        if (chooser_rows[k].label && menu_activates(code, &chooser_rows[k].rect)) {
            *chooser_choice->index = MENU_PAGE_ROWS * chooser_page + k;
            menu_screen = chooser_opener;
            menu_item = 0;
        }
    }
}

// ---- Time Trial

void menu_draw_time_trial(void)
{
    menu_draw_backdrop();
    MenuFrame f;
    menu_frame_begin(&f, 32, 0, -(1 + MENU_MARGIN));
    menu_draw_title("Time Trial");
    menu_frame_move(&f, 0, -2);
    menu_draw_button(&time_trial_back, &f, menu_item == 0, MENU_BUTTON_WIDTH);
    menu_frame_move(&f, 0, -MENU_ROW_STEP);
    draw_start(&f);
    menu_frame_move(&f, 0.33f, -(1 + MENU_ROW_STEP));
    menu_draw_choice(&setting_track, menu_item == 2, &f, LIST_WIDTH, 0.4f);
    menu_frame_move(&f, 0, -MENU_ROW_STEP);
    menu_draw_slider(&setting_ghost_fade_distance, menu_item == 3, &f, LIST_WIDTH, 0, 0.4f);
    menu_frame_move(&f, 0, -MENU_ROW_STEP);
    menu_draw_choice(&setting_time_trial_abort, menu_item == 4, &f, LIST_WIDTH, 0.4f);
    menu_frame_end();
}

void menu_key_time_trial(int code)
{
    menu_item = menu_move_item(code, menu_item, 4);
    switch (menu_item) {
    case 0:
        if (menu_activates(code, &time_trial_back.rect)) {
            menu_screen = MENU_MAIN;
            menu_item = 0;
        }
        break;
    case 1:
        if (menu_activates(code, &menu_start_button.rect)) {
            menu_screen = MENU_CLOSED;
            // No lineup, demo, recording or time limit, and 1000 laps. The gate choices are
            // neither read nor turned.
            menu_session_start(nullptr, 0, 0, 0, 1000, *setting_skill.index);
        }
        break;
    case 2: track_key(code); break;
    case 3: menu_slider_key(&setting_ghost_fade_distance, code); break;
    default: menu_choice_key(&setting_time_trial_abort, code); break;
    }
}

// ---- Playback Race

void menu_draw_playback(void)
{
    menu_draw_backdrop();
    // Filled again at each drawing, so a change to the demo list or the page shows in the next
    // frame.
    rows_fill(playback_rows, demo_names, demo_count, demo_page);
    MenuFrame f;
    menu_frame_begin(&f, 32, 0, -(1 + MENU_MARGIN));
    menu_draw_title("Playback Race");
    menu_frame_move(&f, 0, -2);
    menu_draw_button(&playback_back, &f, menu_item == 0, MENU_BUTTON_WIDTH);
    menu_frame_move(&f, 21.993334f, 0);
    menu_draw_choice(&setting_playback_mode, menu_item == 1, &f, 20.333334f, 0.5f);
    menu_frame_move(&f, 0.33f - 21.993334f, -2);
    // The playback mode choice takes item 1, so "Prev Page" is item 2 and the rows start at 3, one
    // later than in the chooser.
    draw_list(&f, &playback_prev, playback_rows, &playback_next, 3, 1, 1, 1);
    menu_frame_end();
}

static void playback_play(int d)
{
    // d must be a valid demo index, which the caller checks. All 40 places start at 0, and only
    // the playback mode with index 1 changes one.
    int lineup[40] = {0};
    int record = 0;
    // Two extra bytes: one for the leading "@" and one for the terminating zero.
    size_t size = strlen(demo_paths[d]) + 2;
    char *path = (char *)mem_alloc(size);
    snprintf(path, size, "@%s", demo_paths[d]);
    if (*setting_playback_mode.index == 1) {
        // The human takes the first gate set to GATE_HUMAN, or gate 0 when no gate is. Recording
        // is considered only in this mode.
        int g = 0;
        while (g < GATE_CHOICES && *setting_gates[g].index != GATE_HUMAN)
            g++;
        lineup[g < GATE_CHOICES ? g : 0] = LINEUP_HUMAN;
        record = *setting_record.index;
        // path already carries the "@", so the name it is compared with has one too. Only this
        // playback turns recording off; setting_record itself is not changed.
        if (record && !strcmp(path, "@demos/default.zvdemo")) {
            msg_print("Can't record and play from same file - recording disabled");
            record = 0;
        }
    }
    // Lent for the length of the call: the pointer is cleared before the memory is freed, so the
    // session start must not keep it after returning.
    demo_play_file = path;
    menu_screen = MENU_CLOSED;
    menu_session_start(lineup, 1, record, 0, 10, *setting_skill.index);
    demo_play_file = nullptr;
    free(path);
}

void menu_key_playback(int code)
{
    menu_item = menu_list_move(code, menu_item, demo_count - MENU_PAGE_ROWS * demo_page, 3,
                               PLAYBACK_NEXT);
    if (menu_item == 0) {
        if (menu_activates(code, &playback_back.rect)) {
            menu_screen = MENU_MAIN;
            menu_item = 0;
        }
    } else if (menu_item == 1) {
        menu_choice_key(&setting_playback_mode, code);
    } else if (menu_item == 2 || menu_item == PLAYBACK_NEXT) {
        MenuButton *b = menu_item == 2 ? &playback_prev : &playback_next;
        if (menu_activates(code, &b->rect)) {
            // The new page is stored before the rows are refilled, because rows_fill works from
            // demo_page.
            demo_page = menu_page_step(demo_page, menu_item == 2 ? -1 : 1, demo_count);
            rows_fill(playback_rows, demo_names, demo_count, demo_page);
        }
    } else {
        int k = menu_item - 3, d = MENU_PAGE_ROWS * demo_page + k;
        // Refilled before the press is tested, so the labels match the page and list from which d
        // was worked out. The check against demo_count then rejects the empty rows of a short last
        // page.
        rows_fill(playback_rows, demo_names, demo_count, demo_page);
        if (d < demo_count && menu_activates(code, &playback_rows[k].rect))
            playback_play(d);
    }
}

// ---- hit lists

MenuRect *const *menu_hit_list_race(int screen)
{
    // Each list has one place more than its screen has items: 47, 23, 24 and 5. That place is
    // never written, so a null follows the last item.
    static MenuRect *new_race[NEW_RACE_LAST + 2], *chooser[24], *playback[25], *trial[6];
    switch (screen) {
    case MENU_NEW_RACE: {
        MenuRect *head[] = {&new_race_back.rect, &menu_start_button.rect, &setting_track.rect,
                            &setting_record.rect, &setting_skill.rect, &setting_minutes.rect,
                            &setting_laps.rect};
        for (int i = 0; i < 7; i++)
            new_race[i] = head[i];
        for (int i = 0; i < GATE_CHOICES; i++)
            new_race[GATE_ITEMS_FIRST + i] = &setting_gates[i].rect;
        return new_race;
    }
    case MENU_LIST_CHOOSER:
        chooser[0] = &chooser_cancel.rect;
        chooser[1] = &chooser_prev.rect;
        // Empty rows are listed too, so that positions keep matching item numbers; their
        // rectangles are the empty one set by draw_list.
        for (int k = 0; k < MENU_PAGE_ROWS; k++)
            chooser[2 + k] = &chooser_rows[k].rect;
        chooser[CHOOSER_NEXT] = &chooser_next.rect;
        return chooser;
    case MENU_PLAYBACK:
        playback[0] = &playback_back.rect;
        playback[1] = &setting_playback_mode.rect;
        playback[2] = &playback_prev.rect;
        for (int k = 0; k < MENU_PAGE_ROWS; k++)
            playback[3 + k] = &playback_rows[k].rect;
        playback[PLAYBACK_NEXT] = &playback_next.rect;
        return playback;
    case MENU_TIME_TRIAL: {
        MenuRect *items[] = {&time_trial_back.rect, &menu_start_button.rect, &setting_track.rect,
                             &setting_ghost_fade_distance.rect, &setting_time_trial_abort.rect};
        for (int i = 0; i < 5; i++)
            trial[i] = items[i];
        return trial;
    }
    default:
        // Screens not handled here are passed on to the series menus.
        return menu_hit_list_series(screen);
    }
}
