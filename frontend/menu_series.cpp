// menu_series.cpp — the points series screens: the list of series, and the
// event page with its start buttons and the standings table by round.
//
// Starting an event builds the grid from the series riders and the previous
// event's results, worst first into the front slots of the grid sequence;
// the race's result is recorded by the series itself when the race ends.

#include <stdio.h>
#include <string.h>

#include <GL/gl.h>

#include "frontend/controls.h"
#include "frontend/frame_loop.h"
#include "frontend/hooks.h"
#include "frontend/menu.h"
#include "frontend/menu_series.h"
#include "frontend/settings.h"
#include "frontend/startup.h"
#include "graphics/hud.h"
#include "resources/gl_seam.h"
#include "race/race_hooks.h"
#include "race/series.h"
#include "race/session.h"
#include "resources/util.h"

// Lets the player page through the points series, start or practise the next event of one, and
// read its standings. The list key handler stores the pick in series_chosen, and the event page
// reads that series from series_table on each draw, so standings are worked out afresh and not
// cached. Drawing, key handling and the hit list share one item numbering, and the key handlers
// test the button rectangles, so a change of layout has to be made in all three. Loading and
// result recording reach this code through the hooks that menu_wire_series installs.
int series_page, series_chosen;
MenuButton series_rows[MENU_PAGE_ROWS];
static MenuButton list_back = {"Back to Main Menu", {0, 0, 0, 0}};
static MenuButton list_prev = {"Prev Page", {0, 0, 0, 0}};
static MenuButton list_next = {"Next Page", {0, 0, 0, 0}};
static MenuButton event_buttons[4] = {
    {"Back to Points Series List", {0, 0, 0, 0}},
    {"Enter Next Event", {0, 0, 0, 0}},
    {"Practice Next Event", {0, 0, 0, 0}},
    {"Reset Points", {0, 0, 0, 0}},
};
static MenuButton event_title = {nullptr, {0, 0, 0, 0}};

// Lineup slots for a field of fewer than 15 series riders, in the order they are handed out. With
// the player that is at most 15 entries, so the table cannot run short.
static const int GRID_SMALL[15] = {6, 8, 10, 12, 14, 16, 18, 20, 22, 24, 26, 28, 30, 32, 34};
// Slots for 15 or more series riders, handed out from the middle outwards and then on to the back.
// The 40 values are distinct and cover the whole lineup, so no two entries share a slot.
static const int GRID_LARGE[40] = {10, 9,  11, 8,  12, 7,  13, 6,  14, 5,  15, 4,  16, 3,
                                   17, 2,  18, 1,  19, 0,  20, 21, 22, 23, 24, 25, 26, 27,
                                   28, 29, 30, 31, 32, 33, 34, 35, 36, 37, 38, 39};

void menu_series_rows_fill(void)
{
    // A null label marks a row past the end of the table. Drawing and key handling both test for
    // it, so the rows must be refilled whenever series_page changes.
    for (int k = 0; k < MENU_PAGE_ROWS; k++) {
        int i = MENU_PAGE_ROWS * series_page + k;
        series_rows[k].label = i < series_count ? series_table[i].title : nullptr;
    }
}

// ---- pure rules

void menu_series_lineup(const Series *s, int *lineup)
{
    // Slots that nobody takes stay 0. The player is an extra entry after the n series riders, so n
    // may be at most 39.
    memset(lineup, 0, sizeof(int) * 40);
    int n = s->rider_count;
    // Before the first event there are no results to sort by, so the riders take slots 0 to n-1 in
    // table order and the player follows in slot n.
    if (s->events_done == 0) {
        for (int k = 0; k < n; k++)
            lineup[k] = LINEUP_ROBOT_NUMBER + s->rider_numbers[k];
        lineup[n] = LINEUP_HUMAN;
        return;
    }
    const int *grid = n >= 15 ? GRID_LARGE : GRID_SMALL;
    int grid_size = n >= 15 ? 40 : 15;
    const SeriesEvent *p = &s->events[s->events_done - 1];
    int j = 0;
    // Walks the finishing places from last to first, so the worst result takes the first slot of
    // the grid table. With n = 3 and results {1, 0, 3} plus 2 for the player, rider 2 gets slot 6,
    // the player 8, rider 0 slot 10 and the winner, rider 1, slot 12.
    for (int pos = n; pos >= 0; pos--) {
        for (int k = 0; k <= n; k++) {
            // Results beyond n are treated as n, so several entries can share the last place; the
            // inner loop then seats them in table order with the player after the others.
            int r = p->result[k] < n ? p->result[k] : n;
            if (r != pos || j >= grid_size)
                continue;
            lineup[grid[j++]] = k < n ? LINEUP_ROBOT_NUMBER + s->rider_numbers[k] : LINEUP_HUMAN;
        }
    }
}

int menu_series_rank_compare(const void *a, const void *b)
{
    // The rider index is not compared, so two rows equal in both total and rank return 0 and their
    // order is left to the sort.
    const SeriesRow *x = (const SeriesRow *)a, *y = (const SeriesRow *)b;
    if (x->total != y->total)
        return x->total > y->total ? -1 : 1;
    return x->last_rank < y->last_rank ? -1 : x->last_rank > y->last_rank ? 1 : 0;
}

// The first event of the round that event e closes (or is in).
static int round_first(const Series *s, int e)
{
    // An event whose points for first place are 0 closes no round. If events 0 and 1 score nothing
    // and event 2 does, events 0 to 2 form one round and the result for 2 is 0.
    int first = e;
    while (first > 0 && s->events[first - 1].round_points[0] == 0)
        first--;
    return first;
}

void menu_series_cell(const Series *s, int close, int rider, char *out, int size)
{
    // j counts the events of the round before the closing one, which picks the form of the cell:
    // 25 points for first place in a single event gives "25 (1)", and 22 points from a third and a
    // first gives "22 (3-1)".
    const SeriesEvent *c = &s->events[close];
    int first = round_first(s, close), j = close - first;
    if (close < s->events_done) {
        int rank = c->round_rank[rider];
        // Only the index into the points table is held to 0..39; the printed place is the stored
        // rank plus one, since ranks count from 0.
        int pts = c->round_points[rank < 0 ? 0 : rank > 39 ? 39 : rank];
        if (j == 0)
            snprintf(out, (size_t)size, "%d (%d)", pts, rank + 1);
        else if (j == 1)
            snprintf(out, (size_t)size, "%d (%d-%d)", pts, s->events[first].result[rider] + 1,
                     c->result[rider] + 1);
        else
            snprintf(out, (size_t)size, "%d (%d-%d-%d)", pts, s->events[first].result[rider] + 1,
                     s->events[first + 1].result[rider] + 1, c->result[rider] + 1);
        return;
    }
    // In a two-event round with only the first event run, the known place is shown already: a
    // third place reads "- (3-)".
    if (j == 1 && first < s->events_done)
        snprintf(out, (size_t)size, "- (%d-)", s->events[first].result[rider] + 1);
    else
        snprintf(out, (size_t)size, "-");
}

int menu_series_block(const Series *s, int block, SeriesRow *rows, int *closes, int *last)
{
    // rows needs room for n + 1 entries and closes for eight. Rows start in rider order with index
    // n for the player, and keep that index through the sort so cells can still be looked up.
    int n = s->rider_count;
    for (int i = 0; i <= n; i++)
        rows[i] = SeriesRow{i, 0, 0};
    int rounds = 0, shown = 0;
    *last = 1;
    for (int e = 0; e < s->event_count; e++) {
        const SeriesEvent *ev = &s->events[e];
        if (ev->round_points[0] == 0)
            continue;
        rounds++;
        // Earlier rounds still count towards the totals but get no column. For block 1, rounds 1
        // to 8 are only added up, and rounds 9 to 16 fill closes[0] to closes[7].
        if (rounds > 8 * block)
            closes[shown++] = e;
        if (e < s->events_done) {
            for (int i = 0; i <= n; i++) {
                int rank = ev->round_rank[i];
                rows[i].total += ev->round_points[rank < 0 ? 0 : rank > 39 ? 39 : rank];
                // Overwritten by each finished round in turn, so the tie-break ends up with the
                // latest one inside this block.
                rows[i].last_rank = rank;
            }
        }
        // Stopping here keeps later rounds out of this block's totals. The look ahead matters when
        // the count divides evenly: a series of exactly eight rounds sets last, so no empty second
        // block is drawn.
        if (rounds == 8 * block + 8) {
            // The last block when no round follows.
            int later = 0;
            for (int f = e + 1; f < s->event_count; f++)
                later |= s->events[f].round_points[0] != 0;
            *last = !later;
            break;
        }
    }
    util_heap_sort(rows, n + 1, sizeof *rows, menu_series_rank_compare);
    return shown;
}

// ---- starting an event

int menu_series_event_start(void)
{
    // Returns 1 only once a session has been started. No valid choice or a finished series gives
    // 0, which also keeps events[events_done] inside the series.
    if (series_chosen < 0 || series_chosen >= series_count)
        return 0;
    Series *s = &series_table[series_chosen];
    if (s->events_done >= s->event_count)
        return 0;
    const SeriesEvent *e = &s->events[s->events_done];
    int lineup[40];
    menu_series_lineup(s, lineup);
    // A track number outside the track setting leaves the current track selected.
    if (e->track >= 0 && e->track < setting_track.count)
        *setting_track.index = e->track;
    menu_session_start(lineup, 0, *setting_record.index, menu_minutes_ticks(e->minutes), e->laps,
                       s->skill);
    return 1;
}

// ---- the list

static int list_last_page(void)
{
    // The last index is divided, not the count, so a full page does not open an empty one after
    // it: with 20 rows a page, 20 series end on page 0 and 21 on page 1. No series gives page 0.
    return series_count > 0 ? (series_count - 1) / MENU_PAGE_ROWS : 0;
}

void menu_draw_series_list(void)
{
    menu_draw_backdrop();
    menu_series_rows_fill();
    MenuFrame f;
    menu_frame_begin(&f, 32, 0, -(1 + MENU_MARGIN));
    menu_draw_title("Points Series");
    menu_frame_move(&f, 0, -2);
    menu_draw_button(&list_back, &f, menu_item == 0, MENU_BUTTON_WIDTH);
    menu_frame_move(&f, 0.33f, -2);
    const float w = 41.99667f;
    if (series_page > 0)
        menu_draw_button(&list_prev, &f, menu_item == 1, w);
    else
        list_prev.rect = MenuRect{-1, -1, -1, -1};
    // Buttons and rows that are not shown get a rectangle of all -1, so no earlier position is
    // left for the key handler or the hit list.
    menu_frame_move(&f, 0, -MENU_ROW_STEP);
    for (int k = 0; k < MENU_PAGE_ROWS; k++) {
        if (k)
            menu_frame_move(&f, 0, -(1 + 2 * MENU_MARGIN));
        if (series_rows[k].label)
            menu_draw_button(&series_rows[k], &f, menu_item == 2 + k, w);
        else
            series_rows[k].rect = MenuRect{-1, -1, -1, -1};
    }
    menu_frame_move(&f, 0, -MENU_ROW_STEP);
    if (series_page != list_last_page())
        menu_draw_button(&list_next, &f, menu_item == 22, w);
    else
        list_next.rect = MenuRect{-1, -1, -1, -1};
    menu_frame_end();
}

static int list_skipped(int item, int n)
{
    // Item 1 is Prev, 2 to 21 the rows and 22 Next, so these numbers rely on 20 rows a page. n is
    // the count of series from this page onwards; with n = 3 the rows are items 2 to 4, and 5 to
    // 21 are skipped.
    if (item == 1 && series_page == 0)
        return 1;
    if (n <= MENU_PAGE_ROWS && item >= n + 2 && item <= 21)
        return 1;
    return item == 22 && series_page == list_last_page();
}

void menu_key_series_list(int code)
{
    int item = menu_item, dir = 1;
    if (code == menu_keys.code[MENU_KEY_DOWN]) {
        item++;
    } else if (code == menu_keys.code[MENU_KEY_UP]) {
        item--;
        dir = -1;
    }
    int n = series_count - MENU_PAGE_ROWS * series_page;
    // Steps over hidden items in the direction of travel and turns back at a hidden Next. With
    // three series, Down from item 4 runs to 22, reverses and settles on 4 again after 35 steps,
    // within the guard of 64. Keys that do not move use direction 1, which carries the selection
    // off a Prev button that has just vanished.
    for (int guard = 0; guard < 64 && item >= 0 && list_skipped(item, n); guard++) {
        if (item >= 22)
            dir = -1;
        item += dir;
    }
    menu_item = item < 0 ? 0 : item > 22 ? 22 : item;
    menu_series_rows_fill();
    if (menu_item == 0) {
        if (menu_activates(code, &list_back.rect)) {
            menu_screen = MENU_MAIN;
            menu_item = 0;
        }
    } else if (menu_item == 1 || menu_item == 22) {
        MenuButton *b = menu_item == 1 ? &list_prev : &list_next;
        if (menu_activates(code, &b->rect)) {
            series_page = menu_page_step(series_page, menu_item == 1 ? -1 : 1, series_count);
            menu_series_rows_fill();
        }
    } else {
        int k = menu_item - 2;
        if (series_rows[k].label && menu_activates(code, &series_rows[k].rect)) {
            series_chosen = MENU_PAGE_ROWS * series_page + k;
            menu_screen = MENU_SERIES_EVENT;
            menu_item = 0;
        }
    }
}

// ---- the event page

static void draw_band(float x0, float x1, float r, float g, float b, float a, float y)
{
    hud_fill_rect(r, g, b, a, x0, y, x1, y + 1);
}

void menu_series_draw_standings(const Series *s)
{
    static const MenuColour WHITE = {1, 1, 1, 1}, PLAYER = {0.75f, 0.75f, 1, 1};
    if (!gl_available())
        return;
    // At two thirds scale the 57 units of the table span 38 outside, the width of the heading band
    // above it. Eight round columns of 6 units follow the 6 used by number and total.
    glPushMatrix();
    glTranslatef(0, -1, 0);
    glScalef(2.0f / 3, 2.0f / 3, 2.0f / 3);
    float y = 0;
    for (int block = 0; block < 200; block++) {
        SeriesRow rows[SERIES_TABLE];
        int closes[8], last;
        int shown = menu_series_block(s, block, rows, closes, &last);
        draw_band(0, 57, 0, 0, 0, 0.5f, y);
        menu_draw_text_centred(0, 3, y, &WHITE, "No.");
        menu_draw_text_centred(3, 6, y, &WHITE, "Total");
        char text[64];
        for (int r = 0; r < shown; r++) {
            snprintf(text, sizeof text, "Rd %d", 8 * block + r + 1);
            menu_draw_text_centred(6 + 6.0f * r, 12 + 6.0f * r, y, &WHITE, text);
        }
        for (int i = 0; i <= s->rider_count; i++) {
            y -= 1;
            if (i % 2)
                draw_band(0, 57, 1, 1, 1, 0.25f, y);
            int rider = rows[i].rider;
            // The player has no entry in rider_numbers; the number comes from the settings text
            // instead.
            if (rider == s->rider_count) {
                menu_draw_text_centred(0, 3, y, &PLAYER, setting_number.buffer);
            } else {
                snprintf(text, sizeof text, "%d", s->rider_numbers[rider]);
                menu_draw_text_centred(0, 3, y, &WHITE, text);
            }
            for (int r = 0; r < shown; r++) {
                menu_series_cell(s, closes[r], rider, text, sizeof text);
                menu_draw_text_centred(6 + 6.0f * r, 12 + 6.0f * r, y, &WHITE, text);
            }
            snprintf(text, sizeof text, "%d", rows[i].total);
            menu_draw_text_centred(3, 6, y, &WHITE, text);
        }
        if (last)
            break;
        // A header band is one unit high, so this leaves half a unit between two blocks.
        y -= 1.5f;
    }
    glPopMatrix();
}

void menu_draw_series_event(void)
{
    if (series_chosen < 0 || series_chosen >= series_count)
        return;
    const Series *s = &series_table[series_chosen];
    menu_draw_backdrop();
    MenuFrame f;
    menu_frame_begin(&f, 32, 0, -(1 + MENU_MARGIN));
    event_title.label = s->title;
    menu_draw_title(s->title);
    float y = 0;
    for (int i = 0; i < 4; i++) {
        // The frame moves by offsets, so y remembers the last row and only the difference is
        // passed.
        float to = -2 - MENU_ROW_STEP * i;
        menu_frame_move(&f, 0, to - y);
        y = to;
        const MenuStyle *style = i == 1 ? (menu_item == 1 ? &MENU_STYLE_START_SELECTED
                                                          : &MENU_STYLE_START)
                                        : menu_item == i ? &MENU_STYLE_SELECTED
                                                         : &MENU_STYLE_VALUE;
        menu_draw_button_styled(&event_buttons[i], &f, style, MENU_BUTTON_WIDTH);
    }
    menu_frame_move(&f, 2.333334f, -8.125f - y);
    char text[1024];
    // A finished series has no event at events_done, so the name is read only while one is left.
    // The 900 character limit leaves room for the fixed words in the buffer.
    if (s->events_done < s->event_count)
        snprintf(text, sizeof text, "Next Event: %.900s", s->events[s->events_done].name);
    else
        snprintf(text, sizeof text, "%.900s Final Standings", s->title);
    static const MenuColour WHITE = {1, 1, 1, 1};
    draw_band(0, 38, 0, 0, 0, 0.5f, 0);
    menu_draw_text_centred(0, 38, 0, &WHITE, text);
    menu_series_draw_standings(s);
    menu_frame_end();
}

void menu_key_series_event(int code)
{
    menu_item = menu_move_item(code, menu_item, 3);
    if (!menu_activates(code, &event_buttons[menu_item].rect))
        return;
    switch (menu_item) {
    case 0:
        menu_screen = MENU_SERIES_LIST;
        menu_item = 0;
        break;
    case 1:
        // If this series is already being played, the button does nothing and the menu stays open,
        // so the running event is not started over.
        if (series_chosen == series_playing)
            break;
        menu_screen = MENU_CLOSED;
        if (menu_series_event_start()) {
            Series *s = &series_table[series_chosen];
            series_playing = series_chosen;
            series_playing_event = s->events_done;
            hud_inputs.series_event_name = s->events[s->events_done].name;
        }
        break;
    // Practice uses the same lineup and event settings but leaves series_playing, its event and
    // the HUD name as they were.
    case 2:
        menu_screen = MENU_CLOSED;
        menu_series_event_start();
        break;
    default:
        if (series_chosen >= 0 && series_chosen < series_count)
            series_reset(&series_table[series_chosen]);
        break;
    }
}

// ---- hooks

MenuRect *const *menu_hit_list_series(int screen)
{
    // Each array has one entry more than is filled. Being static, that last one stays null, and
    // the array outlives the call. The index of a rectangle equals its menu item.
    static MenuRect *list[24], *event[5];
    if (screen == MENU_SERIES_LIST) {
        list[0] = &list_back.rect;
        list[1] = &list_prev.rect;
        for (int k = 0; k < MENU_PAGE_ROWS; k++)
            list[2 + k] = &series_rows[k].rect;
        list[22] = &list_next.rect;
        return list;
    }
    if (screen == MENU_SERIES_EVENT) {
        for (int i = 0; i < 4; i++)
            event[i] = &event_buttons[i].rect;
        return event;
    }
    return menu_hit_list_setup(screen);
}

static void wired_series_load_all(void)
{
    // The track folders are handed over before loading, so they are in place when the series are
    // read. The selection and page then start again from 0.
    series_set_tracks((const char *const *)track_folders, track_count);
    series_load_all();
    series_chosen = 0;
    series_page = 0;
    menu_series_rows_fill();
}

// Once recorded, the HUD no longer names the event.
static void wired_series_record_result(void)
{
    series_record_result();
    // Tested after the recording, because series_playing may change there; while it still names a
    // series, the HUD text stays.
    if (series_playing < 0)
        hud_inputs.series_event_name = nullptr;
}

void menu_wire_series(void)
{
    // The frontend and the race get the same recording wrapper, so the HUD name is handled alike
    // whichever of them calls it.
    frontend_hooks.series_load_all = wired_series_load_all;
    frontend_hooks.series_record_result = wired_series_record_result;
    race_hooks.series_record_result = wired_series_record_result;
}
