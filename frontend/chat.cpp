// chat.cpp — what the chat line does with a line the player entered.
//
// A line starting with '/' or '\' is a local command, matched exactly and
// with letter case; anything else is chat for the race server, at most one
// line every 2 s of game clock. The track information file names the loaded
// track only when it is an installed track folder, so a track name can never
// steer the file elsewhere, and it is replaced whole or not at all.

#include "frontend/chat.h"

#include <stdio.h>
#include <string.h>

#include "frontend/settings.h"
#include "frontend/startup.h"
#include "graphics/hud.h"
#include "resources/stream.h"
#include "resources/switches.h"
#include "resources/util.h"
#include "resources/vfs.h"
#include "terrain/track.h"

enum { TRACK_NAME_MAX = 200 };

static const double CHAT_INTERVAL = 2;   // s of game clock

double last_chat_time;
void (*chat_send)(const char *text);

// The long name of an installed track folder, or null when it is not one.
static const char *chat_installed_long_name(const char *folder)
{
    for (int i = 0; i < track_count; i++)
        if (track_folders && track_folders[i] && !strcmp(track_folders[i], folder))
            return track_long_names && track_long_names[i] ? track_long_names[i] : folder;
    return nullptr;
}

int chat_save_track_info(void)
{
    if (!track_name || strlen(track_name) > TRACK_NAME_MAX || !vfs_name_is_safe(track_name))
        return 0;
    const char *long_name = chat_installed_long_name(track_name);
    if (!long_name) {
        vekl_log("Not an installed track: %.200s\n", track_name);
        return 0;
    }
    char path[TRACK_NAME_MAX + 16];
    snprintf(path, sizeof(path), "@%s.trackinfo", track_name);
    Stream *s = vfs_open(path, "=wb");
    if (!s)
        return 0;
    vfs_printf(s, "dir=%s\n", track_name);
    vfs_printf(s, "longname=%s\n", long_name);
    vfs_printf(s, "firstlap=%d\n", first_lap_gate_count);
    vfs_printf(s, "normallap=%d\n", normal_lap_gate_count);
    vfs_puts(s, "hash=");
    for (int i = 0; i < 20; i++)
        vfs_printf(s, "%02x", track_digest[i]);
    vfs_puts(s, "\n");
    if (!vfs_close(s))
        return 0;
    char text[TRACK_NAME_MAX + 40];
    snprintf(text, sizeof(text), "Track info saved to %s.trackinfo", track_name);
    msg_print(text);
    return 1;
}

static void chat_post_number(const char *format, int value)
{
    char text[80];
    snprintf(text, sizeof(text), format, value);
    msg_print(text);
}

// 1 when the command was known.
static int chat_command(const char *command)
{
    if (!strcmp(command, "savetrackinfo")) {
        chat_save_track_info();
        return 1;
    }
    if (!strcmp(command, "renderstats")) {
        draw_render_stats = 1;
        hud_inputs.draw_render_stats = 1;
        memset(hud_render_stat_max, 0, sizeof(hud_render_stat_max));
        return 1;
    }
    if (!strcmp(command, "togglespy")) {
        spy_mode = !spy_mode;
        msg_print(spy_mode ? "Spy mode ON" : "Spy mode OFF");
        return 1;
    }
    if (!strncmp(command, "bbopt", 5)) {
        int n;
        if (sscanf(command + 5, "%d", &n) == 1)
            billboard_optimize_lookahead =
                n < 0 ? 0 : n > BILLBOARD_LOOKAHEAD_MAX ? BILLBOARD_LOOKAHEAD_MAX : n;
        chat_post_number("Billboard optimization window is now %d", billboard_optimize_lookahead);
        return 1;
    }
    return 0;
}

int chat_submit(const char *text)
{
    if (!text)
        return 0;
    if (text[0] == '/' || text[0] == '\\')
        return chat_command(text + 1);
    if (game_clock <= last_chat_time + CHAT_INTERVAL) {
        msg_print("No one likes a spammer");
        return 0;
    }
    last_chat_time = game_clock;
    char line[CHAT_BYTES_MAX + 1];
    snprintf(line, sizeof(line), "%s", text);
    if (chat_send)
        chat_send(line);
    else
        msg_print("Not connected to server");
    return 1;
}
