// settings.h — the settings catalogue: every record the settings file
// "@config" reads and writes, in the order it writes them.

#pragma once

#include "frontend/menu_items.h"
#include "resources/util.h"

enum {
    GATE_CHOICES = 40,
    SERVER_HISTORY = 16,
    SERVER_NAME_MAX = 127,
    PLAYER_NAME_MAX = 63,
    PLATE_NUMBER_MAX = 3,
    BIKE_NAMES = 17,
    CONFIG_LINE_SIZE = 1024,
};

// Choice indices that code tests.
enum { CHOICE_NO = 0, CHOICE_YES = 1 };
enum { GATE_EMPTY, GATE_HUMAN, GATE_ROBOT, GATE_ROBOT_2_STROKE, GATE_ROBOT_4_STROKE };

extern int draw_fps, draw_time, draw_ping, draw_render_stats;
extern int spy_mode;
extern int billboard_optimize_lookahead;

extern MenuChoice setting_record, setting_skill, setting_time_trial_abort, setting_bike;
extern MenuChoice setting_gates[GATE_CHOICES];
extern MenuSlider setting_minutes, setting_laps, setting_ghost_fade_distance;
extern MenuTextField setting_name, setting_number, setting_server;
extern MenuChoice setting_rider_texture, setting_head_texture, setting_bike_texture,
    setting_wheel_texture;
extern MenuSlider setting_stability, setting_leveling, setting_roll_damping,
    setting_roll_limit_angle, setting_roll_limit_factor, setting_steering_damping,
    setting_steering_strength, setting_max_steering_force, setting_direct_steering,
    setting_slow_damping_speed, setting_slow_damping_factor, setting_land_damping_falloff,
    setting_land_damping_factor;
extern MenuChoice setting_arcade, setting_front_brake, setting_rear_brake, setting_stop_wheelies,
    setting_auto_shift, setting_auto_dab, setting_sticky_dab, setting_reverse_steering,
    setting_lean_indicator;
extern MenuSlider setting_auto_clutch_rpms, setting_brake_torque, setting_rear_brake_torque,
    setting_max_dab_speed, setting_front_sprocket, setting_rear_sprocket;
extern MenuSlider setting_fork_compression, setting_fork_rebound, setting_fork_spring_rate,
    setting_fork_preload, setting_fork_oil_level, setting_shock_compression,
    setting_shock_rebound, setting_shock_spring_rate, setting_shock_preload;
extern MenuSlider setting_rider_yspring, setting_rider_ydamping, setting_rider_zspring,
    setting_rider_zdamping, setting_rider_mass_distribution;
extern MenuChoice setting_video_mode;
extern char server_history[SERVER_HISTORY][SERVER_NAME_MAX + 1];
extern MenuSlider setting_ground_detail, setting_ground_texture_detail;
extern MenuChoice setting_ground_texture_dim, setting_ground_mipmaps, setting_use_fbo,
    setting_use_shader;
extern MenuSlider setting_roost_density;
extern MenuChoice setting_lens_flare, setting_hide_rider, setting_rigid_camera;
extern MenuSlider setting_model_detail, setting_model_texture_detail, setting_fov,
    setting_first_person_height, setting_first_person_angle, setting_volume;
extern MenuChoice setting_playback_mode;
// Not written: chosen at start-up from the track list.
extern MenuChoice setting_track;

extern const char *const BIKE_MODEL_NAMES[BIKE_NAMES];
extern const char *const BIKE_GRAPHICS_PREFIXES[BIKE_NAMES];

// The appearance lists: names for the menu, "@" paths (null for "default").
extern GrowArray gear_texture_names, gear_texture_paths;
extern GrowArray helmet_texture_names, helmet_texture_paths;
extern GrowArray bike_texture_names, bike_texture_paths;
extern GrowArray wheel_texture_names, wheel_texture_paths;

// Every record back to its built-in default.
void settings_reset_defaults(void);
// The four appearance lists from the known file names (prefix of the chosen bike).
void settings_build_texture_lists(void);
// Rebuilds one list from names (null-terminated, sorted); choice follows it.
void menu_texture_list_build(GrowArray *paths, GrowArray *names, const char *prefix,
                             const char *const *known_names);
// The chosen path of a list (null for "default").
const char *settings_texture_path(const GrowArray *paths, const MenuChoice *choice);

// One "key=value" line (line feeds may follow); unknown keys are ignored.
void config_apply_line(const char *line);
void config_read_file(const char *path);
// 1 when the file was written whole (it replaces the old one atomically).
int config_write_file(const char *path);
void config_read(void);
void config_write(void);
int config_binding_parse(ControlBinding *binding, const char *text);
