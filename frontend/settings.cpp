// settings.cpp — the settings catalogue and the settings file "@config".
//
// Every setting is a menu record; the catalogue below lists them in the order
// the file is written, with each key, kind and default. Reading takes one
// "key=value" line at a time: an unknown key, a value that does not parse or
// a name that is not among a choice's names leaves the setting as it was,
// sliders are clamped to their range and texts are cut to their field.
// Numbers are written and read in the "C" locale whatever the user's locale,
// and the file is replaced atomically, so a crash while writing keeps the old
// settings whole.

#include "frontend/settings.h"
#include "resources/util.h"

#include <errno.h>
#include <locale.h>
#include <math.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include "bike/assist.h"
#include "frontend/controls.h"
#include "frontend/options.h"
#include "frontend/startup.h"
#include "resources/stream.h"
#include "resources/vfs.h"

int draw_fps, draw_time, draw_ping = 1, draw_render_stats;
int spy_mode;
// The world frame owns it; this weak copy stands in until that is linked.
__attribute__((weak)) int billboard_optimize_lookahead = 8;

static const char *const NO_YES[] = {"No", "Yes"};
static const char *const SKILLS[] = {"Novice", "Amateur", "Expert"};
static const char *const GATE_KINDS[] = {"Empty", "Human", "Robot", "Robot (2 stroke)",
                                         "Robot (4 stroke)"};
static const char *const BRAKES[] = {"Normal", "Antilock"};
static const char *const WHEELIE_STOPS[] = {"No", "Yes", "Front Only"};
static const char *const TEXTURE_DIMS[] = {"32x32", "64x64", "128x128", "256x256", "512x512",
                                           "1024x1024"};
static const char *const PLAYBACK_MODES[] = {"Playback Only", "Race Against"};
static const char *const NO_NAMES[] = {"default"};

const char *const BIKE_MODEL_NAMES[BIKE_NAMES] = {
    "ta250(2009)", "tb250f(2009)", "tc250(2009)", "td250f(2009)", "ta250(2008)", "tb250f(2008)",
    "tc250(2008)", "td250f(2008)", "ta250(2007)", "tb250f(2007)", "tc250(2007)", "td250f(2007)",
    "td250f_se(2006)", "ta125", "tb125", "tc125", "td125",
};
const char *const BIKE_GRAPHICS_PREFIXES[BIKE_NAMES] = {
    "ta250-", "tb250f-", "tc250-", "td250f-", "ta250-", "tb250f-", "tc250-", "td250f-",
    "ta250-", "tb250f-", "tc250-", "td250f-", "td250f_se-", "ta125-", "tb125-", "tc125-",
    "td125-",
};

// Settings files of older versions name a bike without its year.
static const char *const OLD_BIKE_NAMES[][2] = {
    {"ta250", "ta250(2008)"}, {"tb250f", "tb250f(2008)"},
    {"tc250", "tc250(2008)"}, {"td250f", "td250f(2008)"},
};

#define COUNT(a) ((int)(sizeof(a) / sizeof((a)[0])))
#define CHOICE(name, label, names) \
    MenuChoice name = {label, names, COUNT(names), &name.storage, {0, 0, 0, 0}, 0}
#define SLIDER(name, label, step, lo, hi) \
    MenuSlider name = {label, &name.storage, step, lo, hi, {0, 0, 0, 0}, 0, 0, 0}
#define ASSIST_SLIDER(name, label, field, step, lo, hi) \
    MenuSlider name = {label, &assist_settings.field, step, lo, hi, {0, 0, 0, 0}, 0, 0, 0}
#define ASSIST_CHOICE(name, label, names, field) \
    MenuChoice name = {label, names, COUNT(names), &assist_settings.field, {0, 0, 0, 0}, 0}
#define GATE(n) {"Gate " #n, GATE_KINDS, COUNT(GATE_KINDS), &setting_gates[n - 1].storage, \
                 {0, 0, 0, 0}, 0}

CHOICE(setting_record, "Record Demo", NO_YES);
CHOICE(setting_skill, "Robot Skill", SKILLS);
SLIDER(setting_minutes, "Minutes", 1, 0, 60);
SLIDER(setting_laps, "Laps", 1, 0, 50);
MenuChoice setting_gates[GATE_CHOICES] = {
    GATE(1),
    GATE(2),
    GATE(3),
    GATE(4),
    GATE(5),
    GATE(6),
    GATE(7),
    GATE(8),
    GATE(9),
    GATE(10),
    GATE(11),
    GATE(12),
    GATE(13),
    GATE(14),
    GATE(15),
    GATE(16),
    GATE(17),
    GATE(18),
    GATE(19),
    GATE(20),
    GATE(21),
    GATE(22),
    GATE(23),
    GATE(24),
    GATE(25),
    GATE(26),
    GATE(27),
    GATE(28),
    GATE(29),
    GATE(30),
    GATE(31),
    GATE(32),
    GATE(33),
    GATE(34),
    GATE(35),
    GATE(36),
    GATE(37),
    GATE(38),
    GATE(39),
    GATE(40),
};
SLIDER(setting_ghost_fade_distance, "Ghost Fade Distance", 1, 0, 40);
CHOICE(setting_time_trial_abort, "Backing Up Aborts Attempt", NO_YES);
CHOICE(setting_bike, "Bike", BIKE_MODEL_NAMES);
static char name_buffer[PLAYER_NAME_MAX + 1];
static char number_buffer[PLATE_NUMBER_MAX + 1];
static char server_buffer[SERVER_NAME_MAX + 1];
MenuTextField setting_name = {"Name", PLAYER_NAME_MAX, name_buffer, 0, 1, {0, 0, 0, 0}};
MenuTextField setting_number = {"Number", PLATE_NUMBER_MAX, number_buffer, 0, 0, {0, 0, 0, 0}};
CHOICE(setting_rider_texture, "Riding Gear", NO_NAMES);
CHOICE(setting_head_texture, "Helmet", NO_NAMES);
CHOICE(setting_bike_texture, "Bike Graphics", NO_NAMES);
CHOICE(setting_wheel_texture, "Wheel Graphics", NO_NAMES);
SLIDER(setting_stability, "Stability", 1, 0, 100);
ASSIST_SLIDER(setting_leveling, "Leveling", leveling, 1, 0, 100);
ASSIST_SLIDER(setting_roll_damping, "Roll Damping", roll_damping, 1, 0, 100);
ASSIST_SLIDER(setting_roll_limit_angle, "Roll Limit Angle", roll_limit_angle, 1, 0, 180);
ASSIST_SLIDER(setting_roll_limit_factor, "Roll Limit Factor", roll_limit_factor, 1, 0, 64);
ASSIST_SLIDER(setting_steering_damping, "Steering Damping", steering_damping, 1, 0, 100);
ASSIST_SLIDER(setting_steering_strength, "Steering Strength", steering_strength, 1, 0, 100);
ASSIST_SLIDER(setting_max_steering_force, "Max Steering Force", max_steering_force, 5, 0, 1000);
ASSIST_SLIDER(setting_direct_steering, "Direct Steering", direct_steering, 0.125, 0, 1);
ASSIST_SLIDER(setting_slow_damping_speed, "Slow Damping Speed", slow_damping_speed, 1, 0, 100);
ASSIST_SLIDER(setting_slow_damping_factor, "Slow Damping Factor", slow_damping_factor, 0.25, 1,
              10);
ASSIST_SLIDER(setting_land_damping_falloff, "Landing Damping Falloff", land_damping_falloff,
              0.0625, 0, 0.5);
ASSIST_SLIDER(setting_land_damping_factor, "Landing Damping Factor", land_damping_factor, 0.25, 1,
              3);
ASSIST_CHOICE(setting_arcade, "Arcade Physics", NO_YES, arcade);
ASSIST_CHOICE(setting_front_brake, "Front Brake", BRAKES, front_brake);
ASSIST_CHOICE(setting_rear_brake, "Rear Brake", BRAKES, rear_brake);
ASSIST_CHOICE(setting_stop_wheelies, "Stop Wheelies", WHEELIE_STOPS, stop_wheelies);
ASSIST_CHOICE(setting_auto_shift, "Automatic Shifting", NO_YES, auto_shift);
ASSIST_CHOICE(setting_auto_dab, "Dab When Stopped", NO_YES, auto_dab);
CHOICE(setting_sticky_dab, "Sticky Sit/Dab", NO_YES);
CHOICE(setting_reverse_steering, "Reversed Steering", NO_YES);
CHOICE(setting_lean_indicator, "Lean Indicator", NO_YES);
ASSIST_SLIDER(setting_auto_clutch_rpms, "Auto Clutch RPMs", auto_clutch_rpms, 100, 0, 5000);
ASSIST_SLIDER(setting_brake_torque, "Braking Torque (Front)", brake_torque, 10, 0, 500);
ASSIST_SLIDER(setting_rear_brake_torque, "Braking Torque (Rear)", rear_brake_torque, 10, 0, 500);
ASSIST_SLIDER(setting_max_dab_speed, "Max Dab Speed (MPH)", max_dab_speed_mph, 1, 10, 20);
ASSIST_SLIDER(setting_front_sprocket, "Countershaft Sprocket", front_sprocket_adjustment, 1, -2,
              2);
ASSIST_SLIDER(setting_rear_sprocket, "Rear Sprocket", rear_sprocket_adjustment, 1, -2, 2);
ASSIST_SLIDER(setting_fork_compression, "Fork Compression Damping", fork_compression, 1, 0, 100);
ASSIST_SLIDER(setting_fork_rebound, "Fork Rebound Damping", fork_rebound, 1, 0, 100);
ASSIST_SLIDER(setting_fork_spring_rate, "Fork Spring Rate", fork_spring_rate, 1, 0, 100);
ASSIST_SLIDER(setting_fork_preload, "Fork Preload", fork_preload, 1, 0, 100);
ASSIST_SLIDER(setting_fork_oil_level, "Fork Oil Level", fork_oil_level, 1, 0, 100);
ASSIST_SLIDER(setting_shock_compression, "Shock Compression Damping", shock_compression, 1, 0,
              100);
ASSIST_SLIDER(setting_shock_rebound, "Shock Rebound Damping", shock_rebound, 1, 0, 100);
ASSIST_SLIDER(setting_shock_spring_rate, "Shock Spring Rate", shock_spring_rate, 1, 0, 100);
ASSIST_SLIDER(setting_shock_preload, "Shock Preload", shock_preload, 1, 0, 100);
ASSIST_SLIDER(setting_rider_yspring, "Rider Vertical Spring", rider_yspring, 1, 0, 100);
ASSIST_SLIDER(setting_rider_ydamping, "Rider Vertical Damping", rider_ydamping, 1, 0, 100);
ASSIST_SLIDER(setting_rider_zspring, "Rider Forward Spring", rider_zspring, 1, 0, 100);
ASSIST_SLIDER(setting_rider_zdamping, "Rider Forward Damping", rider_zdamping, 1, 0, 100);
ASSIST_SLIDER(setting_rider_mass_distribution, "Rider Mass Distribution", rider_mass_distribution,
              0.01, 0.33, 0.5);
static const char *const DEFAULT_VIDEO_MODES[] = {"Default Fullscreen", "Windowed"};
CHOICE(setting_video_mode, "Video Mode", DEFAULT_VIDEO_MODES);
MenuTextField setting_server = {"Server", SERVER_NAME_MAX, server_buffer, 0, 1, {0, 0, 0, 0}};
char server_history[SERVER_HISTORY][SERVER_NAME_MAX + 1];
SLIDER(setting_ground_detail, "Ground Geometric Detail", 1, 0, 100);
SLIDER(setting_ground_texture_detail, "Ground Texture Levels", 1, 0, 10);
CHOICE(setting_ground_texture_dim, "Ground Texture Resolution", TEXTURE_DIMS);
CHOICE(setting_ground_mipmaps, "Enable Ground Mipmaps", NO_YES);
CHOICE(setting_use_fbo, "Use Framebuffer Objects", NO_YES);
CHOICE(setting_use_shader, "Use Shader Programs", NO_YES);
SLIDER(setting_roost_density, "Roost Density", 10, 0, 1000);
CHOICE(setting_lens_flare, "Enable Lens Flares", NO_YES);
CHOICE(setting_hide_rider, "Hide 1st Person Rider", NO_YES);
CHOICE(setting_rigid_camera, "Rigid 3rd person camera", NO_YES);
SLIDER(setting_model_detail, "Model Geometric Detail", 1, 0, 100);
SLIDER(setting_model_texture_detail, "Model Texture Detail", 1, 0, 10);
SLIDER(setting_fov, "Field Of View", 1, 10, 170);
SLIDER(setting_first_person_height, "1st Person Height", 0.03125, 0, 1);
SLIDER(setting_first_person_angle, "1st Person Angle", 1, 0, 40);
SLIDER(setting_volume, "Volume", 1, 0, 10);
CHOICE(setting_playback_mode, "Playback Mode", PLAYBACK_MODES);
MenuChoice setting_track = {"Track", nullptr, 0, &setting_track.storage, {0, 0, 0, 0}, 0};

GrowArray gear_texture_names, gear_texture_paths;
GrowArray helmet_texture_names, helmet_texture_paths;
GrowArray bike_texture_names, bike_texture_paths;
GrowArray wheel_texture_names, wheel_texture_paths;

// ---- the catalogue

enum ConfigKind { KIND_INT, KIND_CHOICE, KIND_SLIDER, KIND_TEXT, KIND_GATES, KIND_HISTORY,
                  KIND_BINDING };

struct ConfigKey {
    const char *key;
    ConfigKind kind;
    void *record;
    double def;              // integers, choice indices and sliders
    const char *def_text;    // texts
    int min = 0, max = 0;    // integers read are kept to min..max unless both are 0
};

#define INT_KEY(key, var, def) {key, KIND_INT, &var, def, nullptr}
// A window size: a file's value must still make a window the next time.
#define WINDOW_KEY(key, var, def) \
    {key, KIND_INT, &var, def, nullptr, OPTIONS_WINDOW_MIN, OPTIONS_WINDOW_MAX}
#define CHOICE_KEY(key, rec, def) {key, KIND_CHOICE, &rec, def, nullptr}
#define SLIDER_KEY(key, rec, def) {key, KIND_SLIDER, &rec, def, nullptr}
#define TEXT_KEY(key, rec, def) {key, KIND_TEXT, &rec, 0, def}
#define BINDING_KEY(key, which) {key, KIND_BINDING, &control_bindings[which], which, nullptr}

// Written in this order; the server host is the default for a new player.
static const ConfigKey CATALOGUE[] = {
    WINDOW_KEY("xres", xres, 640),
    WINDOW_KEY("yres", yres, 480),
    INT_KEY("draw_fps", draw_fps, 0),
    INT_KEY("draw_time", draw_time, 0),
    INT_KEY("draw_ping", draw_ping, 1),
    INT_KEY("spy", spy_mode, 0),
    CHOICE_KEY("record", setting_record, 0),
    CHOICE_KEY("skill", setting_skill, 0),
    SLIDER_KEY("minutes", setting_minutes, 0),
    SLIDER_KEY("laps", setting_laps, 5),
    {"slot", KIND_GATES, setting_gates, 0, nullptr},
    SLIDER_KEY("ghost_fade_distance", setting_ghost_fade_distance, 10),
    CHOICE_KEY("time_trial_abort", setting_time_trial_abort, 1),
    CHOICE_KEY("bike", setting_bike, 0),
    TEXT_KEY("name", setting_name, "Joe Motocross"),
    TEXT_KEY("number", setting_number, "999"),
    CHOICE_KEY("rider_texture", setting_rider_texture, 0),
    CHOICE_KEY("head_texture", setting_head_texture, 0),
    CHOICE_KEY("bike_texture", setting_bike_texture, 0),
    CHOICE_KEY("wheel_texture", setting_wheel_texture, 0),
    SLIDER_KEY("stability", setting_stability, 100),
    SLIDER_KEY("leveling", setting_leveling, 20),
    SLIDER_KEY("roll_damping", setting_roll_damping, 60),
    SLIDER_KEY("roll_limit_angle", setting_roll_limit_angle, 45),
    SLIDER_KEY("roll_limit_factor", setting_roll_limit_factor, 10),
    SLIDER_KEY("steering_damping", setting_steering_damping, 45),
    SLIDER_KEY("steering_strength", setting_steering_strength, 75),
    SLIDER_KEY("max_steering_force", setting_max_steering_force, 400),
    SLIDER_KEY("direct_steering", setting_direct_steering, 1),
    SLIDER_KEY("slow_damping_speed", setting_slow_damping_speed, 40),
    SLIDER_KEY("slow_damping_factor", setting_slow_damping_factor, 2),
    SLIDER_KEY("land_damping_falloff", setting_land_damping_falloff, 0.25),
    SLIDER_KEY("land_damping_factor", setting_land_damping_factor, 2),
    CHOICE_KEY("arcade", setting_arcade, 1),
    CHOICE_KEY("front_brake", setting_front_brake, 1),
    CHOICE_KEY("rear_brake", setting_rear_brake, 0),
    CHOICE_KEY("stop_wheelies", setting_stop_wheelies, 0),
    CHOICE_KEY("auto_shift", setting_auto_shift, 1),
    CHOICE_KEY("auto_dab", setting_auto_dab, 1),
    CHOICE_KEY("sticky_dab", setting_sticky_dab, 0),
    CHOICE_KEY("reverse_steering", setting_reverse_steering, 1),
    CHOICE_KEY("lean_indicator", setting_lean_indicator, 1),
    SLIDER_KEY("auto_clutch_rpms", setting_auto_clutch_rpms, 5000),
    SLIDER_KEY("brake_torque", setting_brake_torque, 250),
    SLIDER_KEY("rear_brake_torque", setting_rear_brake_torque, 250),
    SLIDER_KEY("max_dab_speed", setting_max_dab_speed, 20),
    SLIDER_KEY("front_sprocket_adjustment", setting_front_sprocket, 0),
    SLIDER_KEY("rear_sprocket_adjustment", setting_rear_sprocket, 0),
    SLIDER_KEY("fork_compression_adjustment", setting_fork_compression, 50),
    SLIDER_KEY("fork_rebound_adjustment", setting_fork_rebound, 50),
    SLIDER_KEY("fork_spring_rate_adjustment", setting_fork_spring_rate, 50),
    SLIDER_KEY("fork_preload_adjustment", setting_fork_preload, 50),
    SLIDER_KEY("fork_oil_level_adjustment", setting_fork_oil_level, 50),
    SLIDER_KEY("shock_compression_adjustment", setting_shock_compression, 50),
    SLIDER_KEY("shock_rebound_adjustment", setting_shock_rebound, 50),
    SLIDER_KEY("shock_spring_rate_adjustment", setting_shock_spring_rate, 50),
    SLIDER_KEY("shock_preload_adjustment", setting_shock_preload, 50),
    SLIDER_KEY("rider_yspring", setting_rider_yspring, 50),
    SLIDER_KEY("rider_ydamping", setting_rider_ydamping, 50),
    SLIDER_KEY("rider_zspring", setting_rider_zspring, 50),
    SLIDER_KEY("rider_zdamping", setting_rider_zdamping, 50),
    SLIDER_KEY("rider_mass_distribution", setting_rider_mass_distribution, 0.33),
    CHOICE_KEY("video_mode", setting_video_mode, 0),
    TEXT_KEY("server_name", setting_server, "localhost"),
    {"server_name_hist", KIND_HISTORY, server_history, 0, nullptr},
    SLIDER_KEY("ground_detail", setting_ground_detail, 50),
    SLIDER_KEY("ground_texture_detail", setting_ground_texture_detail, 9),
    CHOICE_KEY("ground_texture_dim", setting_ground_texture_dim, 2),
    CHOICE_KEY("ground_mipmaps", setting_ground_mipmaps, 0),
    CHOICE_KEY("use_fbo", setting_use_fbo, 0),
    CHOICE_KEY("use_shader", setting_use_shader, 0),
    SLIDER_KEY("roost_density", setting_roost_density, 250),
    CHOICE_KEY("lens_flare", setting_lens_flare, 1),
    CHOICE_KEY("hide_rider", setting_hide_rider, 0),
    CHOICE_KEY("rigid_camera", setting_rigid_camera, 0),
    SLIDER_KEY("model_detail", setting_model_detail, 50),
    SLIDER_KEY("model_texture_detail", setting_model_texture_detail, 9),
    SLIDER_KEY("fov", setting_fov, 110),
    SLIDER_KEY("first_person_height", setting_first_person_height, 0),
    SLIDER_KEY("first_person_angle", setting_first_person_angle, 0),
    SLIDER_KEY("volume", setting_volume, 10),
    CHOICE_KEY("playback_mode", setting_playback_mode, 0),
    INT_KEY("billboard_optimize_lookahead", billboard_optimize_lookahead, 8),
    BINDING_KEY("throttle_key", BIND_THROTTLE),
    BINDING_KEY("front_brake_key", BIND_FRONT_BRAKE),
    BINDING_KEY("rear_brake_key", BIND_REAR_BRAKE),
    BINDING_KEY("left_key", BIND_LEFT),
    BINDING_KEY("right_key", BIND_RIGHT),
    BINDING_KEY("clutch_key", BIND_CLUTCH),
    BINDING_KEY("upshift_key", BIND_UPSHIFT),
    BINDING_KEY("downshift_key", BIND_DOWNSHIFT),
    BINDING_KEY("dab_key", BIND_DAB),
    BINDING_KEY("back_up_key", BIND_BACK_UP),
    BINDING_KEY("lean_forward_key", BIND_LEAN_FORWARD),
    BINDING_KEY("lean_backward_key", BIND_LEAN_BACKWARD),
    BINDING_KEY("pause_key", BIND_PAUSE),
    BINDING_KEY("step_key", BIND_STEP),
    BINDING_KEY("rewind_key", BIND_REWIND),
    BINDING_KEY("skip_key", BIND_SKIP),
    BINDING_KEY("prev_key", BIND_PREVIOUS_BIKE),
    BINDING_KEY("next_key", BIND_NEXT_BIKE),
    BINDING_KEY("console_key", BIND_CHAT),
    BINDING_KEY("screenshot_key", BIND_SCREENSHOT),
};

// ---- defaults

static int gate_default(int slot)
{
    if (slot == 19)
        return GATE_HUMAN;
    return (slot >= 17 && slot <= 22) ? GATE_ROBOT : GATE_EMPTY;
}

static void text_set(MenuTextField *field, const char *text)
{
    memset(field->buffer, 0, (size_t)field->max_len + 1);
    size_t length = strnlen(text, (size_t)field->max_len);
    memcpy(field->buffer, text, length);
    field->cursor = 0;
}

void settings_reset_defaults(void)
{
    for (const ConfigKey &k : CATALOGUE) {
        switch (k.kind) {
        case KIND_INT: *(int *)k.record = (int)k.def; break;
        case KIND_CHOICE: *((MenuChoice *)k.record)->index = (int)k.def; break;
        case KIND_SLIDER: *((MenuSlider *)k.record)->value = k.def; break;
        case KIND_TEXT: text_set((MenuTextField *)k.record, k.def_text); break;
        case KIND_GATES:
            for (int i = 0; i < GATE_CHOICES; i++)
                *setting_gates[i].index = gate_default(i);
            break;
        case KIND_HISTORY: memset(server_history, 0, sizeof(server_history)); break;
        case KIND_BINDING: {
            ControlBinding *b = (ControlBinding *)k.record;
            *b = CONTROL_BINDING_DEFAULTS[(int)k.def];
            b->key_name = util_intern(b->key_name);
            break;
        }
        }
    }
    draw_render_stats = 0;
    *setting_track.index = 0;
}

// ---- the appearance lists

void menu_texture_list_build(GrowArray *paths, GrowArray *names, const char *prefix,
                             const char *const *known)
{
    if (!paths->element_size)
        grow_array_init(paths, sizeof(const char *));
    if (!names->element_size)
        grow_array_init(names, sizeof(const char *));
    grow_array_free(paths);
    grow_array_free(names);
    const char *none = nullptr, *fallback = util_intern("default");
    if (!grow_array_append(paths, &none) || !grow_array_append(names, &fallback))
        fatal_out_of_memory();
    size_t prefix_length = strlen(prefix);
    for (int i = 0; known && known[i]; i++) {
        const char *name = known[i];
        size_t length = strlen(name);
        if (length < 4 || strcmp(name + length - 4, ".png") != 0)
            continue;
        if ((length >= 9 && strcmp(name + length - 9, "_norm.png") == 0) ||
            (length >= 9 && strcmp(name + length - 9, "_spec.png") == 0))
            continue;
        const char *base = strrchr(name, '/');
        base = base ? base + 1 : name;
        size_t base_length = strlen(base);
        if (strncmp(base, prefix, prefix_length) != 0 || base_length < prefix_length + 4)
            continue;
        char *path = (char *)mem_alloc(length + 2);
        path[0] = '@';
        memcpy(path + 1, name, length + 1);
        const char *pooled_path = util_intern(path);
        free(path);
        char *shown = (char *)mem_alloc(base_length + 1);
        size_t shown_length = base_length - prefix_length - 4;
        memcpy(shown, base + prefix_length, shown_length);
        shown[shown_length] = 0;
        const char *pooled_name = util_intern(shown);
        free(shown);
        if (!grow_array_append(paths, &pooled_path) || !grow_array_append(names, &pooled_name))
            fatal_out_of_memory();
    }
}

static void texture_choice_follow(MenuChoice *choice, const GrowArray *names)
{
    choice->names = (const char *const *)names->data;
    choice->count = names->count;
    if (*choice->index >= choice->count)
        *choice->index = 0;
}

static void bike_texture_list_build(const char *const *known)
{
    int bike = *setting_bike.index;
    menu_texture_list_build(&bike_texture_paths, &bike_texture_names,
                            BIKE_GRAPHICS_PREFIXES[bike >= 0 && bike < BIKE_NAMES ? bike : 0],
                            known);
    texture_choice_follow(&setting_bike_texture, &bike_texture_names);
}

void settings_build_texture_lists(void)
{
    const char *const *known = vfs_list_names();
    menu_texture_list_build(&gear_texture_paths, &gear_texture_names, "rider_body-", known);
    texture_choice_follow(&setting_rider_texture, &gear_texture_names);
    menu_texture_list_build(&helmet_texture_paths, &helmet_texture_names, "rider_head-", known);
    texture_choice_follow(&setting_head_texture, &helmet_texture_names);
    bike_texture_list_build(known);
    menu_texture_list_build(&wheel_texture_paths, &wheel_texture_names, "wheels-", known);
    texture_choice_follow(&setting_wheel_texture, &wheel_texture_names);
}

const char *settings_texture_path(const GrowArray *paths, const MenuChoice *choice)
{
    const char *const *path = (const char *const *)grow_array_at(paths, *choice->index);
    return path ? *path : nullptr;
}

// ---- numbers in the "C" locale

// "%d": the value saturates into an int as the game's reader does.
static int config_read_int(const char *text, int *out)
{
    char *end;
    errno = 0;
    long long value = strtoll(text, &end, 10);
    if (end == text)
        return 0;
    *out = value < -2147483647LL - 1 ? -2147483647 - 1 : value > 2147483647LL ? 2147483647 : (int)value;
    return 1;
}

// "%f"; a value that is not finite does not parse.
static int config_read_double(const char *text, double *out)
{
    char *end;
    double value = strtod_l(text, &end, util_c_locale());
    if (end == text || !isfinite(value))
        return 0;
    *out = value;
    return 1;
}

// ---- reading

int config_binding_parse(ControlBinding *binding, const char *text)
{
    while (*text == ' ' || *text == '\t' || *text == '\n' || *text == '\r' || *text == '\v' ||
           *text == '\f')
        text++;
    binding->key_name = nullptr;
    binding->key_code = 0;
    binding->axis_name = nullptr;
    binding->axis = nullptr;
    binding->lo = 0;
    binding->hi = 1;
    const char *close = strchr(text, ')');
    if (text[0] == '(' && close) {
        char *end;
        double lo = strtod_l(text + 1, &end, util_c_locale());
        if (end != text + 1 && *end == ',') {
            const char *second = end + 1;
            double hi = strtod_l(second, &end, util_c_locale());
            if (end != second && *end == ')' && isfinite(lo) && isfinite(hi)) {
                binding->lo = (float)lo;
                binding->hi = (float)hi;
                binding->axis_name = util_intern(close + 1);
                return 1;
            }
        }
    }
    if (strncmp(text, "(k)", 3) == 0)
        text += 3;
    binding->key_name = util_intern(text);
    return 1;
}

static void config_choice_set(MenuChoice *choice, const char *value)
{
    for (int i = 0; i < choice->count; i++) {
        if (choice->names[i] && strcmp(choice->names[i], value) == 0) {
            *choice->index = i;
            return;
        }
    }
}

static void config_slider_set(MenuSlider *slider, const char *value)
{
    double v;
    if (!config_read_double(value, &v))
        return;
    double lo = (float)slider->min, hi = (float)slider->max;
    *slider->value = v < lo ? lo : v > hi ? hi : v;
}

static void config_bike_set(const char *value)
{
    for (auto &old : OLD_BIKE_NAMES)
        if (strcmp(value, old[0]) == 0)
            value = old[1];
    config_choice_set(&setting_bike, value);
    bike_texture_list_build(vfs_list_names());
    *setting_bike_texture.index = 0;
}

// "slot%02d" and "server_name_hist%02d": the number after the stem, or -1.
static int config_numbered(const char *key, const char *stem, int count)
{
    size_t length = strlen(stem);
    if (strncmp(key, stem, length) != 0)
        return -1;
    const char *digits = key + length;
    if (!(digits[0] >= '0' && digits[0] <= '9' && digits[1] >= '0' && digits[1] <= '9' &&
          digits[2] == 0))
        return -1;
    int n = (digits[0] - '0') * 10 + (digits[1] - '0');
    return n < count ? n : -1;
}

static void config_apply(const ConfigKey *k, const char *key, const char *value)
{
    switch (k->kind) {
    case KIND_INT: {
        if (strcmp(key, k->key) != 0)
            return;
        int *v = (int *)k->record;
        config_read_int(value, v);
        if (k->min != 0 || k->max != 0)
            *v = *v < k->min ? k->min : *v > k->max ? k->max : *v;
        return;
    }
    case KIND_CHOICE:
        if (strcmp(key, k->key) != 0)
            return;
        if (k->record == &setting_bike)
            config_bike_set(value);
        else
            config_choice_set((MenuChoice *)k->record, value);
        return;
    case KIND_SLIDER:
        if (strcmp(key, k->key) != 0)
            return;
        config_slider_set((MenuSlider *)k->record, value);
        if (k->record == &setting_stability)
            assist_preset_from_stability((float)trunc(*setting_stability.value));
        return;
    case KIND_TEXT:
        if (strcmp(key, k->key) == 0)
            text_set((MenuTextField *)k->record, value);
        return;
    case KIND_GATES: {
        int n = config_numbered(key, "slot", GATE_CHOICES);
        if (n >= 0)
            config_choice_set(&setting_gates[n], value);
        return;
    }
    case KIND_HISTORY: {
        int n = config_numbered(key, "server_name_hist", SERVER_HISTORY);
        if (n >= 0 && strlen(value) <= SERVER_NAME_MAX) {
            memset(server_history[n], 0, sizeof(server_history[n]));
            memcpy(server_history[n], value, strlen(value));
        }
        return;
    }
    case KIND_BINDING:
        if (strcmp(key, k->key) == 0)
            config_binding_parse((ControlBinding *)k->record, value);
        return;
    }
}

// The catalogue's named keys in key order (equal keys in catalogue order),
// so a line finds its record in a few compares rather than one per key: a
// settings file of a few hundred lines would otherwise compare every line
// with every key.
static const ConfigKey *named_keys[COUNT(CATALOGUE)];
static int named_key_count;
static const ConfigKey *numbered_keys[2];   // the gates and the server history
static int numbered_key_count;

static int config_key_order(const void *a, const void *b)
{
    const ConfigKey *x = *(const ConfigKey *const *)a, *y = *(const ConfigKey *const *)b;
    int c = strcmp(x->key, y->key);
    return c ? c : (x < y ? -1 : x > y);
}

static void config_index_keys(void)
{
    if (named_key_count)
        return;
    for (const ConfigKey &k : CATALOGUE) {
        if (k.kind != KIND_GATES && k.kind != KIND_HISTORY)
            named_keys[named_key_count++] = &k;
        else if (numbered_key_count < COUNT(numbered_keys))
            numbered_keys[numbered_key_count++] = &k;
    }
    qsort(named_keys, (size_t)named_key_count, sizeof named_keys[0], config_key_order);
}

// Applies value to every record whose key is key, in catalogue order.
static void config_apply_key(const char *key, const char *value)
{
    config_index_keys();
    int lo = 0, hi = named_key_count;
    while (lo < hi) {
        int mid = (lo + hi) / 2;
        if (strcmp(named_keys[mid]->key, key) < 0)
            lo = mid + 1;
        else
            hi = mid;
    }
    for (int i = lo; i < named_key_count && strcmp(named_keys[i]->key, key) == 0; i++)
        config_apply(named_keys[i], key, value);
    for (int i = 0; i < numbered_key_count; i++)
        config_apply(numbered_keys[i], key, value);
}

void config_apply_line(const char *line)
{
    const char *equals = strchr(line, '=');
    if (!equals)
        return;
    char key[CONFIG_LINE_SIZE], value[CONFIG_LINE_SIZE];
    size_t key_length = (size_t)(equals - line);
    if (key_length >= sizeof(key))
        return;
    memcpy(key, line, key_length);
    key[key_length] = 0;
    size_t length = strnlen(equals + 1, sizeof(value) - 1);
    memcpy(value, equals + 1, length);
    value[length] = 0;
    while (length > 0 && (value[length - 1] == '\r' || value[length - 1] == '\n'))
        value[--length] = 0;
    config_apply_key(key, value);
}

void config_read_file(const char *path)
{
    Stream *stream = vfs_open(path, "rb");
    if (!stream)
        return;
    char line[CONFIG_LINE_SIZE];
    while (vfs_gets(stream, line, sizeof(line)))
        config_apply_line(line);
    vfs_close(stream);
}

void config_read(void)
{
    config_read_file("@config");
}

// ---- writing

static void config_write_key(Stream *s, const ConfigKey *k)
{
    switch (k->kind) {
    case KIND_INT: vfs_printf(s, "%s=%d\n", k->key, *(const int *)k->record); return;
    case KIND_CHOICE: {
        const MenuChoice *c = (const MenuChoice *)k->record;
        int i = *c->index;
        const char *name = c->names && i >= 0 && i < c->count ? c->names[i] : "";
        vfs_printf(s, "%s=%s\n", k->key, name);
        return;
    }
    case KIND_SLIDER:
        vfs_printf(s, "%s=%f\n", k->key, *((const MenuSlider *)k->record)->value);
        return;
    case KIND_TEXT: vfs_printf(s, "%s=%s\n", k->key, ((const MenuTextField *)k->record)->buffer); return;
    case KIND_GATES:
        for (int i = 0; i < GATE_CHOICES; i++) {
            int kind = *setting_gates[i].index;
            vfs_printf(s, "slot%02d=%s\n", i, GATE_KINDS[kind >= 0 && kind < COUNT(GATE_KINDS) ? kind : 0]);
        }
        return;
    case KIND_HISTORY:
        for (int i = 0; i < SERVER_HISTORY; i++)
            vfs_printf(s, "server_name_hist%02d=%s\n", i, server_history[i]);
        return;
    case KIND_BINDING: {
        const ControlBinding *b = (const ControlBinding *)k->record;
        if (b->key_name)
            vfs_printf(s, "%s=(k)%s\n", k->key, b->key_name);
        else if (b->axis_name)
            vfs_printf(s, "%s=(%f,%f)%s\n", k->key, b->lo, b->hi, b->axis_name);
        return;
    }
    }
}

int config_write_file(const char *path)
{
    Stream *stream = vfs_open(path, "=wb");
    if (!stream) {
        vekl_log("Can't write the settings to %.900s\n", path);
        return 0;
    }
    locale_t previous = uselocale(util_c_locale());
    for (const ConfigKey &k : CATALOGUE)
        config_write_key(stream, &k);
    uselocale(previous);
    if (!vfs_close(stream)) {
        vekl_log("Writing the settings to %.900s failed; the old file is kept\n", path);
        return 0;
    }
    return 1;
}

void config_write(void)
{
    config_write_file("@config");
}
