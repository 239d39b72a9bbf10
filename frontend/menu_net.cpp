// menu_net.cpp — the Graphics/Sound and Multiplayer screens.
//
// The network client sits above the front end, so the Multiplayer screen
// reaches it through menu_net_ops, which the program fills in when the
// client is linked; with none the buttons say that nothing is connected.
// Server names are the user's text: drawn and logged as text, never as a
// format, and no public server is named by default.

#include <GL/gl.h>
#include <stdio.h>
#include <string.h>

#include "frontend/controls.h"
#include "frontend/menu.h"
#include "frontend/menu_net.h"
#include "frontend/menu_setup.h"
#include "frontend/settings.h"
#include "frontend/startup.h"
#include "graphics/font.h"
#include "graphics/glext.h"
#include "graphics/hud.h"
#include "platform/vekl_display.h"
#include "race/online_values.h"
#include "resources/gl_seam.h"
#include "resources/switches.h"
#include "resources/util.h"

// Draws the two screens and turns keys into changed settings, a new window mode or calls to the
// client. The Graphics screen runs on GRAPHICS_ROWS, whose order fixes the drawn rows, the item a
// key acts on and the hit list alike. On the Multiplayer screen the "Server" field and the history
// work together: a connection attempt pushes the field's text, and browsing copies entries back
// into it. The dispatch functions at the end act only on these two screens and answer 0 or null
// for others.
MenuNetOps menu_net_ops;
int server_history_cursor = -1;

static MenuButton graphics_back = {"Back to Main Menu", {0, 0, 0, 0}};
static MenuButton graphics_switch = {"Switch To Selected Mode Now", {0, 0, 0, 0}};
static MenuButton net_back = {"Back to Main Menu", {0, 0, 0, 0}};
static MenuButton net_connect = {"Connect", {0, 0, 0, 0}};
static MenuButton net_restart = {"Request Restart", {0, 0, 0, 0}};

static const char NOT_CONNECTED[] = "Not connected: this build has no network client\n";

// The rows from "Ground Geometric Detail" on, in item order 3..18: a slider
// or a choice each.
struct GraphicsRow {
    // Exactly one of the two is set in each row. The users test slider first and follow choice
    // otherwise, so a row with neither would dereference null.
    MenuSlider *slider;
    MenuChoice *choice;
};
// Row k is menu item 3 + k. The drawing code also knows rows 4 and 5 by number, as the ones with a
// detection box, so moving setting_use_fbo or setting_use_shader means changing it too.
static const GraphicsRow GRAPHICS_ROWS[16] = {
    {&setting_ground_detail, nullptr},  {&setting_ground_texture_detail, nullptr},
    {nullptr, &setting_ground_texture_dim}, {nullptr, &setting_ground_mipmaps},
    {nullptr, &setting_use_fbo},        {nullptr, &setting_use_shader},
    {&setting_model_detail, nullptr},   {&setting_model_texture_detail, nullptr},
    {&setting_roost_density, nullptr},  {nullptr, &setting_lens_flare},
    {nullptr, &setting_hide_rider},     {nullptr, &setting_rigid_camera},
    {&setting_fov, nullptr},            {&setting_first_person_height, nullptr},
    {&setting_first_person_angle, nullptr}, {&setting_volume, nullptr},
};

// ---- Graphics/Sound Setup

static void draw_status(int detected)
{
    static const MenuStyle YES = {{0.9f, 0.9f, 0.9f, 1}, {0, 1, 0, 0.5f}};
    static const MenuStyle NO = {{0, 0, 0, 1}, {1, 0, 0, 0.5f}};
    float m = MENU_MARGIN;
    if (gl_available()) {
        glPushMatrix();
        // The box fills the space left by the shortened choice: 31.67 + 3m plus a width of
        // 10.996668 - 3m - 0.67 ends at about 41.997, the right edge of the full-width rows. The
        // push and pop keep this shift from reaching the next row.
        glTranslatef(31.67f + 3 * m, 0, 0);
    }
    menu_draw_label_box(detected ? "Detected" : "Not Detected", detected ? &YES : &NO,
                        10.996668f - 3 * m - 0.67f, 0.5f);
    if (gl_available())
        glPopMatrix();
}

void menu_draw_graphics(void)
{
    menu_draw_backdrop();
    MenuFrame f;
    menu_frame_begin(&f, 32, 0, -(1 + MENU_MARGIN));
    menu_draw_title("Graphics/Sound Setup");
    menu_frame_move(&f, 0, -2);
    menu_draw_button(&graphics_back, &f, menu_item == 0, MENU_BUTTON_WIDTH);
    menu_frame_move(&f, 21.993334f, 2 - 1.125f);
    menu_draw_choice(&setting_video_mode, menu_item == 1, &f, 20.333334f, 0.5f);
    menu_frame_move(&f, 0, -1.375f);
    menu_draw_button(&graphics_switch, &f, menu_item == 2, 20.333334f);
    // The vertical move is target minus current: after -2, +0.875 and -1.375 the frame stands at
    // -2.5, and the first row belongs at -4.375. The horizontal one undoes the right-hand column
    // and leaves an indent of 0.33.
    menu_frame_move(&f, 0.33f - 21.993334f, -4.375f + 2.5f);
    for (int k = 0; k < 16; k++) {
        if (k)
            menu_frame_move(&f, 0, -MENU_ROW_STEP);
        const GraphicsRow *row = &GRAPHICS_ROWS[k];
        int selected = menu_item == 3 + k;
        if (row->slider) {
            menu_draw_slider(row->slider, selected, &f, 41.99667f, 0, 0.5f);
        } else if (k == 4 || k == 5) {
            // The split is given as a share of the narrower width, so the divider still falls at
            // 20.998, half of 41.99667, in line with the rows above and below.
            menu_draw_choice(row->choice, selected, &f, 31.67f, 20.998333f / 31.67f);
            draw_status(k == 4 ? fbo_supported : shaders_supported);
        } else {
            menu_draw_choice(row->choice, selected, &f, 41.99667f, 0.5f);
        }
    }
    static const MenuColour RED = {1, 0, 0, 1}, WHITE = {1, 1, 1, 1};
    menu_frame_move(&f, -0.33f, -1.5f);
    menu_draw_text_centred(0, 42.666668f, 0, &RED,
                           "Some settings will not take effect until next restart");
    if (gl_available()) {
        glPushMatrix();
        glTranslatef(21.333334f, -1, 0);
        // Scaling after the translation keeps the lines centred on x 21.33, half the width used
        // for the red notice, and sets them 0.75 apart.
        glScalef(0.75f, 0.75f, 0.75f);
        // A driver string that is null becomes an empty text, so the width and draw calls below
        // get a real string.
        const char *lines[4] = {"Driver info:", gl_vendor ? gl_vendor : "",
                                gl_renderer ? gl_renderer : "", gl_version ? gl_version : ""};
        for (int i = 0; i < 4; i++) {
            float w = font_text_width(lines[i]);
            menu_draw_text_centred(-w / 2, w / 2, -(float)i, &WHITE, lines[i]);
        }
        glPopMatrix();
    }
    menu_frame_end();
}

static void graphics_switch_mode(void)
{
    // Choice 1 is tested first and takes its size from xres and yres, not from the mode table.
    // Other choices index video_modes, so they are checked against its count and against a missing
    // table before use.
    int i = *setting_video_mode.index;
    if (i == 1)
        vekl_window_set_mode(main_window, xres, yres, 0);
    else if (i >= 0 && i < video_mode_count && video_modes)
        vekl_window_set_mode(main_window, video_modes[i].width, video_modes[i].height, 0x200);
    // Reached on every path, also when the index matched no mode and the window was left as it
    // was.
    startup_video_mode = i;
}

void menu_key_graphics(int code)
{
    // 18 is the last item: 3 fixed ones and 16 rows, numbered from 0. This bound keeps menu_item -
    // 3 within 0..15 for the table lookup below.
    menu_item = menu_move_item(code, menu_item, 18);
    if (menu_item == 0) {
        if (menu_activates(code, &graphics_back.rect)) {
            menu_screen = MENU_MAIN;
            menu_item = 0;
        }
    } else if (menu_item == 1) {
        menu_choice_key(&setting_video_mode, code);
    } else if (menu_item == 2) {
        // Without a window there is nothing to switch, and the press does nothing.
        if (menu_activates(code, &graphics_switch.rect) && main_window)
            graphics_switch_mode();
    } else {
        const GraphicsRow *row = &GRAPHICS_ROWS[menu_item - 3];
        if (row->slider)
            menu_slider_key(row->slider, code);
        else
            menu_choice_key(row->choice, code);
        // roost_density is a separate whole-number copy of the slider's value, so it is refreshed
        // after the key has acted; 2.9 becomes 2. On choice rows slider is null and the test
        // fails.
        if (row->slider == &setting_roost_density)
            roost_density = (int)*setting_roost_density.value;
    }
}

// ---- Multiplayer

static int online(void)
{
    // With no client this answers 0, so callers can treat "no client" and "offline" alike.
    return menu_net_ops.online ? menu_net_ops.online() : 0;
}

void menu_server_history_push(const char *text)
{
    // Only the newest entry is compared, so an older name can appear twice: pushing A, B, A leaves
    // A, B, A. Returning here leaves the browsing position unchanged.
    if (!text[0] || !strcmp(text, server_history[0]))
        return;
    // Moves entries 0..SERVER_HISTORY-2 down by one and overwrites the oldest. The ranges overlap,
    // hence memmove. text must not point into server_history, as this move would change it before
    // it is copied.
    memmove(server_history[1], server_history[0], sizeof(server_history[0]) * (SERVER_HISTORY - 1));
    snprintf(server_history[0], sizeof server_history[0], "%s", text);
    // The entries have shifted, so an old position would now name another server.
    server_history_cursor = -1;
}

static void field_take(const char *text)
{
    // Cuts the text to max_len characters and keeps the terminating zero inside the buffer.
    snprintf(setting_server.buffer, (size_t)setting_server.max_len + 1, "%s", text);
    int len = (int)strlen(setting_server.buffer);
    // Keeps the cursor within 0..length: at 20, a 12-character name pulls it back to 12, while a
    // longer name leaves it in place.
    if (setting_server.cursor > len)
        setting_server.cursor = len;
}

void menu_server_history_key(int code)
{
    int &c = server_history_cursor;
    if (code == menu_keys.code[MENU_KEY_PAGE_UP]) {
        // Page up steps towards older entries and stops at the last slot.
        c = c + 1 > SERVER_HISTORY - 1 ? SERVER_HISTORY - 1 : c + 1;
        // If the field already shows the newest entry, taking it would change nothing visible, so
        // the first press goes straight to the one before it.
        if (c == 0 && server_history[0][0] && !strcmp(server_history[0], setting_server.buffer))
            c = 1;
        // An empty entry marks the end of the history, and the step is taken back. With no history
        // at all, -1 goes to 0 and returns to -1.
        if (server_history[c][0])
            field_take(server_history[c]);
        else
            c--;
    } else if (code == menu_keys.code[MENU_KEY_PAGE_DOWN]) {
        // Stepping down from the newest entry only ends the browsing; the field keeps its text. At
        // -1 the key does nothing.
        if (c == 0)
            c = -1;
        else if (c > 0)
            field_take(server_history[--c]);
    } else {
        menu_text_key(&setting_server, code);
    }
}

void menu_draw_multiplayer(void)
{
    // One button serves both actions. Its label is renewed at each drawing from the same online()
    // test that the key function uses to choose between them.
    net_connect.label = online() ? "Disconnect" : "Connect";
    menu_draw_backdrop();
    MenuFrame f;
    menu_frame_begin(&f, 32, 0, -(1 + MENU_MARGIN));
    menu_draw_title("Multiplayer");
    MenuButton *buttons[3] = {&net_back, &net_connect, &net_restart};
    for (int i = 0; i < 3; i++) {
        menu_frame_move(&f, 0, i ? -MENU_ROW_STEP : -2);
        menu_draw_button(buttons[i], &f, menu_item == i, MENU_BUTTON_WIDTH);
    }
    menu_frame_move(&f, 5.3333335f, -7.625f + 4.75f);
    menu_draw_text_field(&setting_server, menu_item == 3, &f, 32, 0, 0.1875f);
    static MenuPlayerRow rows[MAX_RIDERS];
    // A missing function counts as -1, which leaves the table out. A count of 0 still draws the
    // headings.
    int count = menu_net_ops.players ? menu_net_ops.players(rows) : -1;
    if (count >= 0) {
        menu_frame_move(&f, 1.3333334f - 5.3333335f, -10 + 7.625f);
        // This limit covers only the reading of rows; players must itself keep within the array
        // when it fills it.
        menu_draw_player_table(rows, count > MAX_RIDERS ? MAX_RIDERS : count);
    }
    menu_frame_end();
}

void menu_draw_player_table(const MenuPlayerRow *rows, int count)
{
    static const MenuColour WHITE = {1, 1, 1, 1};
    static const struct {
        const char *heading;
        float x0, x1;
    } COLUMNS[5] = {{"Slot", 0.5f, 4}, {"Ping", 4, 8}, {"No.", 8, 12}, {"Bike", 12, 20},
                    {"Name", 20, 39.5f}};
    hud_fill_rect(0, 0, 0, 0.25f, 0.5f, 0, 39.5f, 1);
    for (const auto &c : COLUMNS)
        menu_draw_text_centred(c.x0, c.x1, 0, &WHITE, c.heading);
    for (int i = 0; i < count; i++) {
        const MenuPlayerRow *r = &rows[i];
        float y = -(float)(i + 1);
        if (i % 2 == 1)
            hud_fill_rect(1, 1, 1, 0.25f, 0.5f, y, 39.5f, y + 1);
        char slot[16], ping[16];
        snprintf(slot, sizeof slot, "%d", r->slot);
        snprintf(ping, sizeof ping, "%d", r->ping_ms);
        // Missing texts are drawn as empty ones, so a rider with only a slot and a ping still gets
        // a full row.
        const char *centred[4] = {slot, ping, r->number ? r->number : "", r->bike ? r->bike : ""};
        for (int k = 0; k < 4; k++)
            menu_draw_text_centred(COLUMNS[k].x0, COLUMNS[k].x1, y, &WHITE, centred[k]);
        if (gl_available()) {
            glPushMatrix();
            // Names start at the column's left edge, unlike the centred columns. This goes
            // straight to the font and GL calls, hence the test for GL here.
            glTranslatef(20, y, 0);
            font_draw_text_shadowed(1, 1, 1, 1, r->name ? r->name : "");
            glPopMatrix();
        }
    }
}

void menu_key_multiplayer(int code)
{
    menu_item = menu_move_item(code, menu_item, 3);
    // The "Server" field is not a button: all keys go to history browsing or text editing,
    // including ones that would activate a button.
    if (menu_item == 3) {
        menu_server_history_key(code);
        return;
    }
    MenuButton *b = menu_item == 0 ? &net_back : menu_item == 1 ? &net_connect : &net_restart;
    if (!menu_activates(code, &b->rect))
        return;
    if (menu_item == 0) {
        menu_screen = MENU_MAIN;
        menu_item = 0;
    } else if (menu_item == 1) {
        // Disconnecting leaves the menu open, and the button reads "Connect" again once online()
        // answers 0.
        if (online()) {
            if (menu_net_ops.disconnect)
                menu_net_ops.disconnect();
            return;
        }
        // Done before the client is looked for, so the name is remembered even when there is
        // nothing to connect with.
        menu_server_history_push(setting_server.buffer);
        if (!menu_net_ops.connect) {
            msg_print(NOT_CONNECTED);
            return;
        }
        menu_net_ops.connect(setting_server.buffer);
        menu_screen = MENU_CLOSED;
        menu_item = 0;
    } else {
        // The request is sent only while online, but the menu closes either way.
        if (online() && menu_net_ops.request_restart)
            menu_net_ops.request_restart();
        menu_screen = MENU_CLOSED;
        menu_item = 0;
    }
}

// ---- dispatch

int menu_setup_key_more(int code)
{
    // The screen is tested once, before the handler runs. A handler may change menu_screen, as
    // "Back to Main Menu" does, and the else chain keeps that same key from reaching a second
    // screen. Returns 1 when a handler took the key.
    if (menu_screen == MENU_GRAPHICS)
        menu_key_graphics(code);
    else if (menu_screen == MENU_MULTIPLAYER)
        menu_key_multiplayer(code);
    else
        return 0;
    return 1;
}

int menu_setup_draw_more(void)
{
    if (menu_screen == MENU_GRAPHICS)
        menu_draw_graphics();
    else if (menu_screen == MENU_MULTIPLAYER)
        menu_draw_multiplayer();
    else
        return 0;
    return 1;
}

MenuRect *const *menu_hit_list_more(int screen)
{
    // Each list is one longer than its items, 19 and 4, so a null entry follows the last. The
    // order must match the item numbers in the key functions.
    static MenuRect *graphics[20], *net[5];
    if (screen == MENU_GRAPHICS) {
        graphics[0] = &graphics_back.rect;
        graphics[1] = &setting_video_mode.rect;
        graphics[2] = &graphics_switch.rect;
        for (int k = 0; k < 16; k++)
            graphics[3 + k] = GRAPHICS_ROWS[k].slider ? &GRAPHICS_ROWS[k].slider->rect
                                                      : &GRAPHICS_ROWS[k].choice->rect;
        return graphics;
    }
    if (screen == MENU_MULTIPLAYER) {
        // This array ends with the call, so its pointers are copied into the static list that is
        // returned.
        MenuRect *items[] = {&net_back.rect, &net_connect.rect, &net_restart.rect,
                             &setting_server.rect};
        for (int i = 0; i < 4; i++)
            net[i] = items[i];
        return net;
    }
    return nullptr;
}
