// menu_main.cpp — the main menu (the hub esc opens), the chat console and
// the quit confirmation, and every screen's hit list.
//
// The quit screen needs one more key press: the press that opened it marks
// the screen changed, so only a press of a later frame can quit.

#include <GL/gl.h>
#include <stdio.h>
#include <string.h>

#include "frontend/controls.h"
#include "frontend/frame_loop.h"
#include "frontend/menu.h"
#include "frontend/settings.h"
#include "graphics/font.h"
#include "graphics/hud.h"
#include "graphics/view.h"
#include "resources/gl_seam.h"
#include "resources/switches.h"
#include "resources/util.h"

// The main menu and the chat console are each a draw function paired with a key function. Drawing
// places the items through a MenuFrame, and the key function moves menu_item, tests activation
// against the rectangle of the last drawing and then changes menu_screen. In the main menu one
// index, 0..8, ties button, target screen and hit list entry together. The chat console shows
// message_ring and hands typed text to menu_chat_submit.
MenuButton menu_main_buttons[9] = {
    {"New Race", {0, 0, 0, 0}},         {"Playback Race", {0, 0, 0, 0}},
    {"Points Series", {0, 0, 0, 0}},    {"Time Trial", {0, 0, 0, 0}},
    {"Multiplayer", {0, 0, 0, 0}},      {"Bike Setup", {0, 0, 0, 0}},
    {"Graphics/Sound Setup", {0, 0, 0, 0}}, {"Customize Controls", {0, 0, 0, 0}},
    {"Quit", {0, 0, 0, 0}},
};
// Parallel to menu_main_buttons: button 3, "Time Trial", opens entry 3, MENU_TIME_TRIAL. Reorder
// both together.
static const int MAIN_TARGETS[9] = {
    MENU_NEW_RACE, MENU_PLAYBACK, MENU_SERIES_LIST, MENU_TIME_TRIAL, MENU_MULTIPLAYER,
    MENU_BIKE_SETUP, MENU_GRAPHICS, MENU_CONTROLS, MENU_QUIT,
};

static char chat_buffer[120];
MenuTextField menu_chat_field = {"> ", 119, chat_buffer, 0, 1, {0, 0, 0, 0}};
// Null until set. A nonzero return means the text was taken, and only then is the field cleared.
int (*menu_chat_submit)(const char *text);

float menu_disclaimer_alpha(double clock)
{
    // Stays at 1 up to clock 9, then fades out over one unit: 9.25 gives 0.75, and 10 or later
    // gives 0.
    double a = 10 - clock;
    return (float)(a < 0 ? 0 : a > 1 ? 1 : a);
}

void menu_draw_main(void)
{
    menu_draw_backdrop();
    MenuFrame f;
    menu_frame_begin(&f, 32, 0, -4.5f);
    for (int i = 0; i < 9; i++) {
        if (i)
            menu_frame_move(&f, 0, -MENU_ROW_STEP);
        menu_draw_button(&menu_main_buttons[i], &f, menu_item == i, MENU_BUTTON_WIDTH);
    }
    menu_frame_end();
    float alpha = menu_disclaimer_alpha(game_clock);
    if (alpha <= 0 || !gl_available())
        return;
    float x = view_half_extent[0], y = view_half_extent[1], h = 0.05f * y;
    static const char *const LINES[2] = {
        "Although this software depicts real objects and places, it is not",
        "endorsed by or affiliated with any of the subjects depicted.",
    };
    glPushMatrix();
    glLoadIdentity();
    glTranslatef(-x, y - h, -1);
    glScalef(h, h, h);
    glTranslatef(0, -37, 0);
    for (int i = 0; i < 2; i++) {
        glPushMatrix();
        glTranslatef((53.333332f - font_text_width(LINES[i])) / 2, -(float)i, 0);
        font_draw_text_shadowed(1, 1, 1, alpha, LINES[i]);
        glPopMatrix();
    }
    glPopMatrix();
}

void menu_key_main(int code)
{
    menu_item = menu_move_item(code, menu_item, 8);
    if (!menu_activates(code, &menu_main_buttons[menu_item].rect))
        return;
    // Read before menu_item is reset below, since the index means another row on the next screen.
    menu_screen = MAIN_TARGETS[menu_item];
    if (menu_screen == MENU_QUIT)
        menu_screen_changed = 1;
    menu_item = 0;
}

void menu_draw_chat(void)
{
    float x = view_half_extent[0], y = view_half_extent[1];
    if (gl_available()) {
        glPushMatrix();
        glLoadIdentity();
        glTranslatef(0, 0, -1);
        hud_fill_rect(0, 0, 0, 0.75f, -x, -y, x, y);
        glPopMatrix();
    }
    MenuFrame f;
    menu_frame_begin(&f, 53, 0.67f, -1);
    for (int i = 0; i < MESSAGE_LINES; i++) {
        // Goes once round the ring from message_next. An empty line is skipped but keeps its row,
        // because the height comes from i.
        const char *line = message_ring[(message_next + i) % MESSAGE_LINES];
        if (line[0] && gl_available()) {
            glPushMatrix();
            glTranslatef(0, -(float)i, 0);
            font_draw_text_shadowed(0.75f, 0.75f, 0.75f, 1, line);
            glPopMatrix();
        }
    }
    menu_frame_move(&f, -0.67f, -(float)(MESSAGE_LINES - 1) - 3 * MENU_MARGIN - 1);
    menu_draw_text_field(&menu_chat_field, 1, &f, 70.666664f, 1, 0.009481132f);
    menu_frame_end();
}

void menu_key_chat(int code)
{
    if (code == menu_keys.code[MENU_KEY_ENTER] || code == menu_keys.code[MENU_KEY_KEYPAD_ENTER]) {
        // Without a callback, or when it returns 0, the text stays for another try. Enter never
        // reaches the text field.
        if (menu_chat_submit && menu_chat_submit(menu_chat_field.buffer)) {
            menu_chat_field.buffer[0] = 0;
            menu_chat_field.cursor = 0;
        }
        return;
    }
    menu_text_key(&menu_chat_field, code);
}

void menu_draw_quit(void)
{
    menu_draw_backdrop();
    MenuFrame f;
    menu_frame_begin(&f, 25, 16.666666f, -10);
    static const MenuColour WHITE = {1, 1, 1, 1};
    // Each dy is relative to the line before, so the lines stand at 0, -1.5, -2.5 and -4.
    struct { float dy; const char *text; } lines[] = {
        {0, "Zelvo"},
        {-1.5f, "Thanks for riding."},
        {-1, "Your settings are saved when the game ends."},
        {-1.5f, "Press any key to exit or ESC to keep playing"},
    };
    float y = 0;
    for (auto &l : lines) {
        y += l.dy;
        float w = font_text_width(l.text);
        menu_draw_text_centred(-w / 2, w / 2, y, &WHITE, l.text);
    }
    menu_frame_end();
}

// ---- hit lists

MenuRect *const *menu_hit_list(int screen)
{
    // Static, because the caller keeps the pointer after the return. Each list has one entry more
    // than its items, which is never written and so stays null after the last item.
    static MenuRect *main_list[10];
    static MenuRect *chat_list[2];
    switch (screen) {
    case MENU_MAIN:
        for (int i = 0; i < 9; i++)
            main_list[i] = &menu_main_buttons[i].rect;
        return main_list;
    case MENU_CHAT:
        chat_list[0] = &menu_chat_field.rect;
        return chat_list;
    case MENU_QUIT:
        return nullptr;
    default:
        return menu_hit_list_race(screen);
    }
}
