// menu.cpp — the menus' navigation: key dispatch, hover, the item editors
// and the layout arithmetic every screen shares.
//
// A screen handler gets one key at a time: it moves the selection, clamps
// it to its items, then edits the selected record or acts. Keys that arrive
// after a screen change in the same frame are dropped (menu_screen_changed),
// so one press never acts on two screens. Pointer tests use the rectangles
// stored by the previous frame's drawing.

#include "frontend/menu.h"
#include "frontend/menu_setup.h"

#include <math.h>
#include <stdlib.h>
#include <string.h>

#include "frontend/controls.h"
#include "frontend/frame_loop.h"
#include "frontend/hooks.h"
#include "frontend/startup.h"
#include "platform/vekl_display.h"
#include "platform/vekl.h"
#include "resources/switches.h"
#include "resources/util.h"

// Routes a key, a redraw or a pointer move to the screen that menu_screen names, and supplies the
// layout arithmetic and record editors for those screens. menu_wire puts menu_draw, menu_key and
// menu_hover_pick into frontend_hooks, where the frame loop finds them. Hit tests combine the
// rectangles left by drawing with the shared mouse_x and mouse_y, so an item has to be drawn
// before the pointer can act on it. The editors write through the pointers held in the records, so
// a change needs no separate commit.
const float MENU_MARGIN = 0.125f;
// A box is 1 high with a rim above and below; the third margin is the gap between two boxes,
// giving 1.375 per row.
const float MENU_ROW_STEP = 1 + 3 * 0.125f;
const float MENU_BUTTON_WIDTH = 15;

// Far outside any window, so the first hover check counts as a pointer move.
int menu_hover_last_x = -1000000, menu_hover_last_y = -1000000;

// ---- layout and hit tests

MenuRect menu_row_rect(const MenuFrame *f, float width)
{
    float p = f->ppu;
    MenuRect r;
    r.x0 = (int)(f->ox * p);
    r.y0 = (int)((f->oy + 1) * -p);
    r.x1 = (int)((f->ox + width) * p);
    r.y1 = (int)(f->oy * -p);
    return r;
}

// A record still holding an all-zero rectangle can never be hit, because the comparisons are
// strict.
int menu_rect_hit(const MenuRect *r, int x, int y)
{
    return r->x0 < x && x < r->x1 && r->y0 < y && y < r->y1;
}

static int key_is(int code, int which)
{
    return code == menu_keys.code[which];
}

int menu_activates(int code, const MenuRect *rect)
{
    if (key_is(code, MENU_KEY_ENTER) || key_is(code, MENU_KEY_KEYPAD_ENTER) || code == 32)
        return 1;
    return key_is(code, MENU_KEY_CURSOR_LEFT) && menu_rect_hit(rect, mouse_x, mouse_y);
}

int menu_move_item(int code, int item, int last)
{
    if (key_is(code, MENU_KEY_DOWN))
        item++;
    else if (key_is(code, MENU_KEY_UP))
        item--;
    // The clamp runs for unrelated keys too, so a selection left too high by a longer list is
    // pulled back. The zero test comes last so that an empty list (last = -1) gives 0.
    if (item > last)
        item = last;
    if (item < 0)
        item = 0;
    return item;
}

int menu_list_move(int code, int item, int n, int first_row, int next_page)
{
    int dir = 1;
    if (key_is(code, MENU_KEY_DOWN)) {
        item++;
    } else if (key_is(code, MENU_KEY_UP)) {
        item--;
        dir = -1;
    }
    // Keeps going in the direction of the move until it leaves the empty rows. With 3 entries,
    // first_row 2 and next_page 22, down from 4 lands on 22, and up from 22 lands on 4.
    if (n <= MENU_PAGE_ROWS)
        while (n + first_row <= item && item < next_page)
            item += dir;
    if (item > next_page)
        item = next_page;
    if (item < 0)
        item = 0;
    return item;
}

int menu_page_step(int page, int delta, int count)
{
    // Rounds up, so 41 entries make 3 pages; an empty list still has page 0.
    int pages = (count + MENU_PAGE_ROWS - 1) / MENU_PAGE_ROWS;
    if (pages < 1)
        pages = 1;
    page += delta;
    if (page > pages - 1)
        page = pages - 1;
    if (page < 0)
        page = 0;
    return page;
}

// The position in the list becomes the item number, so a screen's hit list must follow its item
// order.
void menu_hit_pick(MenuRect *const *list, int x, int y, int *item)
{
    for (int i = 0; list && list[i]; i++) {
        if (menu_rect_hit(list[i], x, y)) {
            *item = i;
            return;
        }
    }
}

// ---- item editors

void menu_choice_key(MenuChoice *c, int code)
{
    int i = *c->index;
    if (key_is(code, MENU_KEY_ENTER) || key_is(code, MENU_KEY_KEYPAD_ENTER) || code == 32 ||
        key_is(code, MENU_KEY_RIGHT) ||
        (key_is(code, MENU_KEY_CURSOR_LEFT) && menu_rect_hit(&c->rect, mouse_x, mouse_y)))
        i++;
    else if (key_is(code, MENU_KEY_LEFT))
        i--;
    // Wraps at both ends: with 3 names, left from 0 gives 2 and right from 2 gives 0.
    if (i < 0)
        i = c->count - 1;
    if (i >= c->count)
        i = 0;
    *c->index = i;
}

void menu_slider_key(MenuSlider *s, int code)
{
    double v;
    if (key_is(code, MENU_KEY_LEFT)) {
        v = *s->value - s->step;
    } else if (key_is(code, MENU_KEY_RIGHT)) {
        v = *s->value + s->step;
    } else {
        if (!key_is(code, MENU_KEY_CURSOR_LEFT) && code != MENU_DRAG_KEY)
            return;
        if (!menu_rect_hit(&s->rect, mouse_x, mouse_y))
            return;
        // The rectangle spans the label as well, so this keeps a press there from changing the
        // value. A little slack left of the bar makes the minimum easy to reach through the clamp
        // below.
        if (mouse_x < s->bar_x0 - 15 || mouse_x > s->bar_x1 + 15)
            return;
        // A window so small that the bar has no width: nothing to point at.
        int bar = s->bar_x1 - s->bar_x0;
        if (bar <= 0 || s->step <= 0)
            return;
        // Rounds to the nearest step counted from min. On a bar from 100 to 300 with range 0 to 10
        // and step 0.5, pointer 153 is 5.3 steps, which gives 2.5. The arrow keys add a step
        // without snapping to this grid.
        v = floor((double)(mouse_x - s->bar_x0) / bar * (s->max - s->min) / s->step + 0.5) *
                s->step + s->min;
    }
    float fv = (float)v, lo = (float)s->min, hi = (float)s->max;
    *s->value = fv < lo ? lo : fv > hi ? hi : fv;
}

// Removes the character at i; the rest moves left, terminator included.
static void text_remove(MenuTextField *f, int i)
{
    int len = (int)strlen(f->buffer);
    if (i < 0 || i >= len)
        return;
    memmove(f->buffer + i, f->buffer + i + 1, (size_t)(len - i));
}

void menu_text_key(MenuTextField *f, int code)
{
    int len = (int)strlen(f->buffer);
    if (key_is(code, MENU_KEY_LEFT) || key_is(code, MENU_KEY_RIGHT)) {
        f->cursor += key_is(code, MENU_KEY_LEFT) ? -1 : 1;
        f->cursor = f->cursor < 0 ? 0 : f->cursor > len ? len : f->cursor;
        return;
    }
    // Brings the cursor back inside the text before it is used as an index.
    if (f->cursor > len)
        f->cursor = len;
    if (f->cursor < 0)
        f->cursor = 0;
    if (code == 8) {
        if (f->cursor > 0) {
            f->cursor--;
            text_remove(f, f->cursor);
        }
        return;
    }
    if (code == 127) {
        text_remove(f, f->cursor);
        return;
    }
    if (code < 32 || code > 126 || f->cursor >= f->max_len)
        return;
    // Inserting into a full field drops its last character: with max_len 5, typing x at cursor 1
    // turns "abcde" into "axbcd". The buffer must hold max_len + 1 bytes for the terminator.
    if (f->insert_mode) {
        if (f->max_len >= 2)
            memmove(f->buffer + f->cursor + 1, f->buffer + f->cursor,
                    (size_t)(f->max_len - 1 - f->cursor));
        f->buffer[f->max_len] = 0;
        f->buffer[f->cursor] = (char)code;
    } else {
        f->buffer[f->cursor] = (char)code;
        // Overtyping at the end overwrites the terminator, so a new one goes after it.
        if (f->cursor == len)
            f->buffer[f->cursor + 1] = 0;
    }
    f->buffer[f->max_len] = 0;
    f->cursor++;
}

// ---- capture

void menu_capture_start(ControlBinding *binding)
{
    capture_binding = binding;
    if (verbosity)
        vekl_log("Watching pots\n");
    const char *const *names = vekl_axis_names(main_window);
    int count = 0;
    while (names && names[count])
        count++;
    capture_axis_names = nullptr;
    capture_axes = nullptr;
    // With no axes both arrays stay null, but capture_binding is already set.
    if (count == 0)
        return;
    capture_axis_names = (const char **)mem_alloc(sizeof(char *) * (size_t)(count + 1));
    capture_axes = (VeklAxis **)mem_alloc(sizeof(VeklAxis *) * (size_t)count);
    for (int i = 0; i < count; i++) {
        capture_axis_names[i] = names[i];
        VeklAxis *axis = vekl_axis_open(main_window, names[i]);
        // An axis already far from its centre would look like the user's choice, so it is closed.
        // Its slot stays as null to keep both arrays on the same index.
        if (axis && abs(vekl_axis_read(axis)) > 16384) {
            if (verbosity)
                vekl_log("\t%s Ignored (not centered)\n", names[i]);
            vekl_axis_close(axis);
            axis = nullptr;
        } else if (verbosity) {
            vekl_log("\t%s %s\n", names[i], axis ? "Ok" : "Failed");
        }
        capture_axes[i] = axis;
    }
    capture_axis_names[count] = nullptr;
}

// ---- dispatch

void menu_key(int code)
{
    if (menu_screen_changed)
        return;
    switch (menu_screen) {
    case MENU_MAIN: menu_key_main(code); break;
    case MENU_NEW_RACE: menu_key_new_race(code); break;
    case MENU_LIST_CHOOSER: menu_key_list_chooser(code); break;
    case MENU_PLAYBACK: menu_key_playback(code); break;
    case MENU_SERIES_LIST: menu_key_series_list(code); break;
    case MENU_SERIES_EVENT: menu_key_series_event(code); break;
    case MENU_TIME_TRIAL: menu_key_time_trial(code); break;
    case MENU_CHAT: menu_key_chat(code); break;
    case MENU_QUIT: quit_requested = 1; break;
    default: menu_setup_key(code); break;
    }
}

void menu_draw(void)
{
    switch (menu_screen) {
    case MENU_MAIN: menu_draw_main(); break;
    case MENU_NEW_RACE: menu_draw_new_race(); break;
    case MENU_LIST_CHOOSER: menu_draw_list_chooser(); break;
    case MENU_PLAYBACK: menu_draw_playback(); break;
    case MENU_SERIES_LIST: menu_draw_series_list(); break;
    case MENU_SERIES_EVENT: menu_draw_series_event(); break;
    case MENU_TIME_TRIAL: menu_draw_time_trial(); break;
    case MENU_CHAT: menu_draw_chat(); break;
    case MENU_QUIT: menu_draw_quit(); break;
    default: menu_setup_draw(); break;
    }
}

// Reacts to movement alone, so a resting pointer does not take the selection back from the arrow
// keys.
void menu_hover_pick(void)
{
    if (capture_binding)
        return;
    if (mouse_x == menu_hover_last_x && mouse_y == menu_hover_last_y)
        return;
    menu_hover_last_x = mouse_x;
    menu_hover_last_y = mouse_y;
    if (menu_screen == MENU_QUIT)
        return;
    menu_hit_pick(menu_hit_list(menu_screen), mouse_x, mouse_y, &menu_item);
}

void menu_wire(void)
{
    // Assigned directly instead of through wire(), so these replace hooks set earlier.
    FrontendHooks *h = &frontend_hooks;
    h->menu_draw = menu_draw;
    h->menu_key = menu_key;
    h->menu_hover_pick = menu_hover_pick;
    menu_wire_series();
}
