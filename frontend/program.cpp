// program.cpp — the program's own wiring: the network client and the track
// editor sit above the front end, so the front end cannot call them; the
// program points the front end's, the track loader's and the client's hooks
// at them before zelvo_main runs. Linked into the game only, so the front
// end's own tests run without either part.

#include "frontend/program.h"

#include <GL/gl.h>
#include <string.h>

#include "editor/editor.h"
#include "frontend/chat.h"
#include "frontend/controls.h"
#include "frontend/frame_loop.h"
#include "frontend/hooks.h"
#include "frontend/menu.h"
#include "frontend/menu_net.h"
#include "frontend/settings.h"
#include "frontend/startup.h"
#include "frontend/wiring.h"
#include "graphics/font.h"
#include "graphics/ground_lod.h"
#include "graphics/ground_tex.h"
#include "graphics/hud.h"
#include "graphics/scene.h"
#include "graphics/shader.h"
#include "graphics/view.h"
#include "net/net_client.h"
#include "race/race.h"
#include "race/session.h"
#include "resources/gl_seam.h"
#include "resources/switches.h"
#include "resources/util.h"
#include "resources/vfs.h"

enum {
    EDITOR_BLOCK_TEXTURE_REDUCTION = 6,   // block textures only, no near levels
    EDITOR_CAMERA_HEIGHT = 1000,          // ft, where the statues are seen from
};

// ---- the network client's view of the front end

static int program_track_installed(const char *name)
{
    for (int i = 0; name && i < track_count; i++)
        if (strcmp(track_folders[i], name) == 0)
            return 1;
    return 0;
}

static const char *const *program_strings(const GrowArray *array)
{
    return (const char *const *)array->data;
}

static int program_bike_index(const char *bike)
{
    for (int i = 0; bike && i < BIKE_NAMES; i++)
        if (strcmp(BIKE_MODEL_NAMES[i], bike) == 0)
            return i;
    return -1;
}

// The bike graphics of another model than the player's own: its list is built
// apart, so the menus' list stays as it is. The paths are interned, so they
// outlive the next rebuild.
static const char *program_bike_graphics_path(const char *bike, const char *name)
{
    int model = program_bike_index(bike);
    if (model < 0)
        return nullptr;
    if (model == *setting_bike.index)
        return net_list_path(program_strings(&bike_texture_names),
                             program_strings(&bike_texture_paths), bike_texture_names.count, name);
    static GrowArray names, paths;
    menu_texture_list_build(&paths, &names, BIKE_GRAPHICS_PREFIXES[model], vfs_list_names());
    return net_list_path(program_strings(&names), program_strings(&paths), names.count, name);
}

static const char *program_appearance_path(int list, const char *bike, const char *name)
{
    const GrowArray *names = nullptr, *paths = nullptr;
    switch (list) {
    case NET_LIST_GEAR: names = &gear_texture_names; paths = &gear_texture_paths; break;
    case NET_LIST_HELMET: names = &helmet_texture_names; paths = &helmet_texture_paths; break;
    case NET_LIST_WHEEL_GRAPHICS: names = &wheel_texture_names; paths = &wheel_texture_paths; break;
    case NET_LIST_BIKE_GRAPHICS: return program_bike_graphics_path(bike, name);
    default: return nullptr;
    }
    return net_list_path(program_strings(names), program_strings(paths), names->count, name);
}

// The name of a list's chosen entry; "" when the index is outside the list.
static const char *program_chosen_name(const GrowArray *names, const MenuChoice *choice)
{
    const char *const *entry = (const char *const *)grow_array_at(names, *choice->index);
    return entry && *entry ? *entry : "";
}

static void program_own_appearance(NetAppearance *out)
{
    int bike = *setting_bike.index;
    out->bike = bike >= 0 && bike < BIKE_NAMES ? BIKE_MODEL_NAMES[bike] : "";
    out->gear = program_chosen_name(&gear_texture_names, &setting_rider_texture);
    out->bike_graphics = program_chosen_name(&bike_texture_names, &setting_bike_texture);
    out->wheel_graphics = program_chosen_name(&wheel_texture_names, &setting_wheel_texture);
    out->helmet = program_chosen_name(&helmet_texture_names, &setting_head_texture);
    out->number = setting_number.buffer;
    out->name = setting_name.buffer;
}

// The server's session, ridden with the player's own choices.
static void program_net_session_start(const int *kinds, const char *track, int time_limit,
                                      int laps, int gate_drop)
{
    (void)track;       // the session start reads the server's track itself
    (void)gate_drop;   // ... and its gate drop tick
    frontend_fill_race_player();
    session_start(kinds, 0, *setting_record.index, time_limit, laps, 0, 1);
}

static int program_record_demo(void)
{
    return *setting_record.index;
}

// While the look is being chosen, the changes wait for the screen to close.
static int program_look_menu_shown(void)
{
    return menu_screen == MENU_LIST_CHOOSER || menu_screen == MENU_BIKE_SETUP;
}

// ---- the Multiplayer screen's view of the client

static int program_online(void)
{
    return net_socket >= 0;
}

static int program_players(MenuPlayerRow *rows)
{
    if (net_socket < 0 || net_state != NET_RACING)
        return -1;
    int count = 0;
    for (int s = 0; s < MAX_RIDERS; s++) {
        if (net_kinds[s] != LINEUP_HUMAN && net_kinds[s] != LINEUP_NETWORK)
            continue;
        rows[count++] = MenuPlayerRow{s, (int)(rider_ping[s] * RACE_STEP_DT * 1000), net_rider_number[s],
                                      net_rider_bike[s], net_rider_name[s]};
    }
    return count;
}

// ---- the editor's view of the front end

static void program_editor_input(void)
{
    editor_input.mouse_x = mouse_x;
    editor_input.mouse_y = mouse_y;
    editor_input.window_width = window_width;
    editor_input.window_height = window_height;
    editor_input.aspect =
        view_half_extent[1] > 0 ? view_half_extent[0] / view_half_extent[1] : 0;
}

static int program_editor_key(int code, int down)
{
    program_editor_input();
    return editor_key(code, down);
}

static void program_editor_apply_tool(void)
{
    program_editor_input();
    editor_apply_tool();
}

static void program_editor_draw(void)
{
    program_editor_input();
    // The world frame leaves its camera's turn in the reflections; the
    // editor's view from straight above has none of it.
    static const float IDENTITY[9] = {1, 0, 0, 0, 1, 0, 0, 0, 1};
    if (gl_fragment_shader)
        shader_set_env_matrix(IDENTITY);
    editor_draw();
}

// Outside the decal mode the editor shows the block textures only.
static int program_editor_texture_reduction(void)
{
    return editor.mode == EDITOR_DECALS ? ground_texture_reduction
                                        : EDITOR_BLOCK_TEXTURE_REDUCTION;
}

static void program_editor_update_ground_textures(Terrain *t)
{
    int saved = ground_texture_reduction;
    ground_texture_reduction = program_editor_texture_reduction();
    groundtex_update(t);
    ground_texture_reduction = saved;
}

static void program_editor_draw_ground(Terrain *t, int block_textures_only)
{
    int saved = ground_texture_reduction;
    if (block_textures_only)
        ground_texture_reduction = EDITOR_BLOCK_TEXTURE_REDUCTION;
    groundlod_draw(t);
    ground_texture_reduction = saved;
}

static void program_editor_draw_statues(void)
{
    float camera[3] = {0, EDITOR_CAMERA_HEIGHT, 0};
    scene_draw_statues(camera);
}

static void program_editor_draw_text(float x, float y, float height, float alpha,
                                     const char *text)
{
    glPushMatrix();
    glTranslatef(x, y, 0);
    glScalef(height, height, 1);
    font_draw_text_shadowed(1, 1, 1, alpha, text);
    glPopMatrix();
}

// Text lying on the ground, its up along -z (the top of the editor view).
static void program_editor_draw_ground_text(float x, float z, float height, const char *text)
{
    float m[16] = {height, 0, 0, 0, 0, 0, -height, 0, 0, 1, 0, 0, x, 0, z, 1};
    glPushMatrix();
    glMultMatrixf(m);
    font_draw_text_white_shadowed(text);
    glPopMatrix();
}

// ---- once the window is up

static void program_ready(void)
{
    if (connect_host)
        net_set_server(connect_host);
    if (server_password)
        net_set_password(server_password);
    else
        net_password_from_environment();
    hud_inputs.rider_ping = rider_ping;
    if (editor_enabled) {
        editor_enable(main_window);
        editor_input.key_tool = menu_keys.code[MENU_KEY_CURSOR_LEFT];
        editor_input.key_pan = menu_keys.code[MENU_KEY_CURSOR_RIGHT];
        editor_input.key_up = menu_keys.code[MENU_KEY_UP];
        editor_input.key_down = menu_keys.code[MENU_KEY_DOWN];
        editor_input.key_left = menu_keys.code[MENU_KEY_LEFT];
        editor_input.key_right = menu_keys.code[MENU_KEY_RIGHT];
    }
}

void program_wire_hooks(void)
{
    FrontendHooks *h = &frontend_hooks;
    h->program_ready = program_ready;
    h->net_step = net_step;
    h->net_disconnect = net_disconnect;
    h->udp_cleanup = net_shutdown;   // the client's last release, the socket layer's with it
    h->editor_key = program_editor_key;
    h->editor_apply_tool = program_editor_apply_tool;
    h->editor_draw = program_editor_draw;
    chat_send = net_send_chat;
    frontend_track_hooks.editor_setup = editor_track_setup;
    frontend_track_hooks.editor_release = editor_track_release;

    NetHooks net = {};
    net.track_installed = program_track_installed;
    net.appearance_path = program_appearance_path;
    net.own_appearance = program_own_appearance;
    net.session_start = program_net_session_start;
    net.record_demo = program_record_demo;
    net.look_menu_shown = program_look_menu_shown;
    net_set_hooks(&net);

    MenuNetOps *m = &menu_net_ops;
    m->online = program_online;
    m->connect = net_set_server;
    m->disconnect = net_request_disconnect;
    m->request_restart = net_request_restart;
    m->players = program_players;

    EditorDrawHooks *d = &editor_draw_hooks;
    d->draw_ground = program_editor_draw_ground;
    d->update_ground_textures = program_editor_update_ground_textures;
    d->draw_statues = program_editor_draw_statues;
    d->draw_text = program_editor_draw_text;
    d->draw_ground_text = program_editor_draw_ground_text;
    d->view_half_extent = view_half_extent;
}
