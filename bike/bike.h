// bike.h — the bike model table and the bike record.
//
// Every rider rides a Bike: seven rigid bodies and six joints in the physics
// world, built from one row of the built-in model table, with its collision
// shapes, models and textures, its control inputs and tuning, its gate list
// and its crash state. A Bike never moves in memory once created, because the
// physics world holds pointers into it (the joint feedback records).
//
// Bike coordinates are those of the model's rest pose: x along the axles, y up,
// forward is -z. Units are feet, slugs, seconds and radians.

#pragma once

#include <stdint.h>

#include <ode/ode.h>

#include "resources/model.h"
#include "resources/shape.h"
#include "resources/texture.h"
#include "resources/util.h"

enum {
    BIKE_MODEL_COUNT = 18,
    BIKE_TORQUE_POINTS = 50,      // 0, 500, ..., 24500 rpm
    BIKE_GEARS = 6,
    BIKE_BODIES = 7,
    BIKE_JOINTS = 6,
    BIKE_PLATE_CHARS = 7,
    BIKE_PLATE_TEXTURE_SIDE = 128,
    BIKE_ROBOT_RECORD_BYTES = 20,
    BIKE_NO_CONTACT_TICK = -1,
};

// The bike's option_bits.
enum BikeOptionBits {
    BIKE_OPT_AIR_STEER = 1 << 0,
    BIKE_OPT_WHEELIE_GUARD = 1 << 1,
    BIKE_OPT_STOPPIE_GUARD = 1 << 2,
    BIKE_OPT_FRONT_ABS = 1 << 3,
    BIKE_OPT_REAR_ABS = 1 << 4,
    BIKE_OPT_AUTO_SHIFT = 1 << 5,
    BIKE_OPT_AUTO_DAB = 1 << 6,
    BIKE_OPT_ARCADE = 1 << 7,
};

struct WheelParams {
    float position[3];     // axle, bike coordinates
    float ring_radius;     // axle to the tyre's centre line
    float tube_radius;
    float tyre_mass;
    float hub_radius;
    float hub_mass;
};

// One row of the model table. The 23 file names are the row's defaults.
struct BikeInfo {
    const char *name;
    WheelParams front_wheel, rear_wheel;
    float frame_origin[3];
    float frame_mass;                  // without the rider
    float frame_size[3];               // mass box; x is also the swingarm arms' spacing
    float upper_fork_origin[3];        // top of the steering axis
    float swingarm_origin[3];
    float swingarm_pivot[3];
    float lower_fork_origin[3];        // bottom of the steering axis
    float fork_spacing, fork_length, fork_mass;
    float fork_spring_range[2];        // lbf/ft at setting 0 and 1
    float fork_preload_range[2];       // ft
    float fork_oil_range[2];           // ft of air column
    float fork_compression_base, fork_rebound_base;   // lbf per ft/s
    float fork_travel;                 // ft
    float swingarm_mass;               // each of the two arms
    float shock_spring_range[2];
    float shock_preload_range[2];
    float shock_compression_base, shock_rebound_base;
    float shock_travel;                // rad
    float shock_ratio_start, shock_ratio_end;
    float primary_ratio;
    float front_sprocket, rear_sprocket;   // teeth
    float gear_ratios[BIKE_GEARS];     // <= 0: no such gear
    float engine_inertia;              // slug ft^2
    float torque_closed[BIKE_TORQUE_POINTS];   // lbf ft
    float torque_open[BIKE_TORQUE_POINTS];
    float downshift_rpm, upshift_rpm;
    float rev_limit;                   // rpm
    int two_stroke;
    float rider_slide_axis[3];         // frame coordinates; old packed states slide the rider along it
    float seat_point[3];
    float rider_slide_min, rider_slide_max;   // ft, for state byte 0 and 255
    float rider_mass;

    const char *frame_model_file;
    const char *frame_shape_file;
    const char *bike_texture_file;
    const char *upper_fork_model_file;
    const char *upper_fork_shape_file;
    const char *lower_fork_model_file;
    const char *lower_fork_shape_file;
    const char *swingarm_model_file;
    const char *swingarm_shape_file;
    const char *front_wheel_model_file;
    const char *front_wheel_shape_file;
    const char *rear_wheel_model_file;
    const char *rear_wheel_shape_file;
    const char *wheels_texture_file;
    const char *head_model_file;
    const char *head_texture_file;
    const char *body_model_file;
    const char *body_fp_model_file;
    const char *rider_shape_file;
    const char *body_texture_file;
    const char *side_plates_model_file;
    const char *front_plate_model_file;
    const char *rider_plate_model_file;

    float head_point[3];               // rider-body coordinates
    float shoulder_points[2][3];       // rider-body coordinates, -x then +x
    float hip_points[2][3];            // rider-body coordinates
    float grip_points[2][3];           // upper-fork coordinates
    float peg_points[2][3];            // frame coordinates
    float upper_arm_length, forearm_length, thigh_length, shin_length;
    const void *draw_table;            // the rider drawing's description, set by the drawing
};

// One wheel's torus and the last contact pass's result.
struct WheelContact {
    dBodyID body;
    float axle[3];                     // body coordinates
    float ring_radius, tube_radius;
    float point[3];                    // world
    float point_velocity[3];
    float normal[3];
    float depth;                       // > 0 touching
    dJointFeedback feedback;
    int last_deepest[3];               // cell i, k and triangle of the last deepest hit
    int has_last_deepest;
};

// A body's pose as the state reader placed it: position, and the rotation
// settled as the physics keeps it (quaternion and row-padded matrix).
struct KeptPose {
    dVector3 p;
    dReal q[4], R[12];
};

// What reading states has worked out for one bike and keeps: the last two
// orientations by their packed bytes, the joint turns and part offsets of
// its geometry (shared by every bike of the same geometry), and the last
// state read with what it was placed by; once it came twice in a row, the
// poses it gave, in bike_bodies order.
struct PartTables;
struct StateReadMemo {
    uint8_t quat_bytes[2][8];       // frame, rider
    bool quat_known[2];
    double quat[2][4];
    PartTables *tables;             // null: not looked up yet
    int last_version;               // 0: no state read yet
    bool posed;                     // pose holds what the last state gave
    uint8_t last_state[39];
    const PartTables *last_tables;
    double last_world, last_low;    // the terrain extent the frame was placed in
    KeptPose pose[7];
};

struct CrashFoot {
    float position[3];
    float velocity[3];
};

// The robot driver's and line recorder's state. The three arrays hold
// 20-byte line points: the followed line and the two recordings.
struct RobotFields {
    GrowArray robot_line;
    GrowArray line_recordings[2];      // even and odd segments
    int personality;                   // 0: not a robot
    int robot_point;
    int robot_segment;
    int robot_advance_tick;
    int robot_counter;
    int followed_line_ids[4];
    int recording_cancelled;
    float launch_time;
    float smoothed_throttle;
    int grip_limit_tick;
    int back_off_until_tick;           // walking back from a bike it is pressed against
    float back_off_steer;              // turning away from it while walking
    int back_off_wedged;               // pressed again right after backing off: carries the bike
    int pull_tick;                     // when the stuck pull began; 0 = not pulling
    int hooked_since_tick;             // recovering slowly in touch with a bike since; 0 = not
    int unhook_until_tick;             // lifting its bike clear of a bike it is hooked to
    float unhook_dir[2];               // horizontal x, z away from that bike
    float unhook_top;                  // frame height it is lifted to
};

struct Bike {
    BikeInfo info;

    dBodyID frame_body, front_wheel_body, rear_wheel_body, upper_fork_body, lower_fork_body,
        swingarm_body, rider_body;
    dJointID front_axle_joint, rear_axle_joint, steering_joint, fork_joint, swingarm_joint,
        rider_joint;
    dJointFeedback joint_feedback[BIKE_JOINTS];

    WheelContact front_contact, rear_contact;

    // control inputs
    float throttle;        // 0..1
    float clutch;          // 0..1, 1 = engaged
    float front_brake, rear_brake;
    float steer;           // -1..1, +1 toward the bike's right
    float sit_dab;         // 0..1
    float dab;             // 0..1, how far the foot is down
    float back_up;         // 0..1
    float lean;            // -1..1, +1 backward
    int gear;              // 0 = first
    int shift_command;     // the last shift command

    // drivetrain
    float clutch_angle;    // rad
    float engine_speed;    // rad/s
    float engine_inertia;
    float final_ratio;

    // suspension and rider springs
    float fork_compression_damping, fork_rebound_damping;
    float fork_spring_rate, fork_preload, fork_oil_level;
    float shock_compression_damping, shock_rebound_damping;
    float shock_spring_rate, shock_preload;
    float rider_yspring, rider_ydamping, rider_zspring, rider_zdamping;

    // gates
    int gates_passed;
    GrowArray gate_times;  // int ticks, -1 = not crossed

    RobotFields robot_fields;

    float total_mass;      // slugs, the seven bodies

    // assists and tuning
    float roll_damping, leveling, roll_limit_factor, roll_limit_angle;
    float steering_damping, steering_strength, max_steering_force, direct_steering;
    float slow_damping_speed, slow_damping_factor;
    float land_damping_falloff, land_damping_factor;
    float auto_clutch_rpms, brake_torque, rear_brake_torque;
    float max_dab_speed;   // ft/s

    // drawing and collision
    Model *frame_model;
    Shape *frame_shape;
    TextureId bike_texture, bike_normal_map, bike_spec_map;
    Model *upper_fork_model;
    Shape *fork_shape;
    Model *lower_fork_model;
    Shape *lower_fork_shape;
    Model *swingarm_model;
    Shape *swingarm_shape;
    Model *front_wheel_model;
    Shape *front_wheel_shape;
    Model *rear_wheel_model;
    Shape *rear_wheel_shape;
    TextureId wheels_texture, wheels_normal_map, wheels_spec_map;
    Model *rider_head_model;
    Model *rider_body_model;
    Model *rider_body_fp_model;
    Shape *rider_shape;
    TextureId head_texture, head_normal_map, head_spec_map;
    TextureId body_texture, body_normal_map, body_spec_map;
    Model *side_plates_model;
    Model *front_plate_model;
    Model *rider_plate_model;
    TextureId plate_texture;
    char plate_text[BIKE_PLATE_CHARS + 1];
    int slot;

    // race and crash state
    int last_bike_contact_tick;   // -1 none
    // the bike's bounding sphere round the frame body, kept for one tick
    // of the pair tests (all before the world step moves anything)
    float reach;
    int reach_tick;               // -1 none
    float reach_at[3];            // the frame position it was taken at
    int trouble;
    float landing_multiplier;
    int crash_timer;              // ticks; 0 riding
    CrashFoot crash_feet[2];      // -x foot, then +x foot
    int finished;
    float prev_positions[BIKE_BODIES][3];   // body order as above
    StateReadMemo state_memo;

    uint8_t option_bits;

    size_t plate_memory;   // what the plate texture added to texture_memory
    // the names the four textures in use were loaded under (pooled), or null
    const char *body_texture_name, *head_texture_name, *bike_texture_name, *wheels_texture_name;
};

extern const BikeInfo bike_infos[BIKE_MODEL_COUNT];

// The row with exactly that name, or null.
const BikeInfo *bike_info_find(const char *name);
// The row bike_create uses for a name: the exact one, else the first "125"
// row for a name with "125", else the first "250f" row, else the first row.
// A fall-back shows "bike info for '...' not found using '...' instead".
const BikeInfo *bike_info_choose(const char *name);

// Any texture name may be null (the model's default). Never fails short of
// running out of memory. Needs physics_world.
Bike *bike_create(const char *model_name, int slot, const char *plate_text,
                  const char *body_texture, const char *head_texture,
                  const char *bike_texture, const char *wheels_texture);
// The physics half: record, bodies, masses, joints, defaults and rest pose,
// without shapes, models or textures (all handles empty).
Bike *bike_create_physics(const BikeInfo *info, int slot);
// The resources half: collision shapes, textures, models and the plate.
void bike_load_resources(Bike *bike, const char *plate_text, const char *body_texture,
                         const char *head_texture, const char *bike_texture,
                         const char *wheels_texture);
void bike_release_resources(Bike *bike);
void bike_destroy(Bike *bike);

void bike_set_defaults(Bike *bike);
// Sets a wheel body's mass: the hub sphere and sixteen tyre spheres.
void bike_wheel_mass(dBodyID body, const WheelParams *wheel);
// Sets a body's mass after moving its centre to the body origin; a mass that
// is not positive and finite is refused with a log line.
void bike_set_body_mass(dBodyID body, dMass *mass);
// Attaches the rider joint with the rider in its rest relation to the frame.
void bike_attach_rider(Bike *bike);

// The four looks a bike's textures choose.
enum BikeLook { LOOK_BIKE, LOOK_WHEELS, LOOK_BODY, LOOK_HEAD, LOOKS };

// The model file with the texture's variant part ("@ta250_frame.vm" with
// "@ta250-red-2.png" gives "@ta250_frame-red" + extension), a new string, or
// null when either name does not have the form.
char *bike_variant_file_name(const char *model_file, const char *texture_file,
                             const char *extension);
// The model, or the variant that texture_file asks for (no fall-back to the
// plain model then); warn shows what could not be loaded.
Model *bike_load_model(const char *model_file, const char *texture_file, int warn);
// The first "_norm" (or "_spec") image beside name, else beside second; 0 when none.
TextureId bike_load_normal_map(const char *name, const char *second);
TextureId bike_load_specular_map(const char *name, const char *second);
// 1 when name is the look's default or an installed '@' appearance texture of it.
int bike_texture_name_allowed(const BikeInfo *info, int look, const char *name);
// text with its final suffix replaced, a new string, or null when text does
// not end with suffix.
char *util_replace_suffix(const char *text, const char *suffix, const char *replacement);

// The seven bodies in record order.
void bike_bodies(const Bike *bike, dBodyID out[BIKE_BODIES]);
// Rest position of body i (record order) in bike coordinates.
void bike_rest_position(const BikeInfo *info, int body, float out[3]);

// Lean of a body whose forward axis is -z: 0 upright, negative when its top
// leans toward its +x side.
float bike_body_lean(dBodyID body);
