// bikedraw.h — drawing a bike and its rider from the bike's physics bodies.
//
// The bike's parts are rigid models on their bodies. The rider is one skinned
// model driven by nine bones: elbows and knees by two-bone inverse kinematics
// between the shoulders and grips and the hips and feet, the spine from the
// hips to the shoulders, the head turned level and into the wind. Near the
// bars the rider is drawn leaning back about his hip; that pose lives only in
// the drawing's own floats, so drawing never changes the simulation.

#pragma once

#include "bike/bike.h"
#include "bike/rider_skeleton.h"

enum BikeDrawMode {
    BIKEDRAW_ALL = 0,            // every bike but the one seen from its rider's eyes
    BIKEDRAW_FIRST_HIDDEN = 1,   // first person, rider hidden
    BIKEDRAW_FIRST_SHOWN = 2,    // first person, rider shown
};

// What the drawing-recording hook is told about, one call per model drawn.
enum BikeDrawPart {
    BIKEDRAW_FRAME,
    BIKEDRAW_UPPER_FORK,
    BIKEDRAW_LOWER_FORK,
    BIKEDRAW_SWINGARM,
    BIKEDRAW_FRONT_WHEEL,
    BIKEDRAW_REAR_WHEEL,
    BIKEDRAW_RIDER_BODY,
    BIKEDRAW_RIDER_BODY_FP,
    BIKEDRAW_HEAD,
    BIKEDRAW_FRONT_PLATE,
    BIKEDRAW_SIDE_PLATES,
    BIKEDRAW_RIDER_PLATE,
    BIKEDRAW_PARTS
};

// The rider body's pose as drawn: the physics pose, leaned back near the bars.
// rot is row by row (world = rot x body); its columns are the body's axes.
struct RiderDrawPose {
    float pos[3];
    float rot[9];
    float lean_weight;           // 0 untouched .. 1 fully leaned back
};

// Told of every model drawn (pass 0 lit, 1 environment); tests set it.
extern void (*bikedraw_hook)(const Bike *bike, int part, int pass);
// Non-zero (the default): a bike and rider wholly outside the view are not
// drawn at all; tests turn it off to compare the frames. 2: only by the
// spheres of the parts as drawn, the one sphere about the frame not tried
// first (the benchmark's before and after).
extern int bikedraw_view_culling;
// Non-zero (the default): an opaque bike's models whose texture has no alpha
// are drawn with blending off, which leaves every pixel as blending would;
// tests turn it off to compare the frames.
extern int bikedraw_opaque_unblended;

void bikedraw_draw_bike(const Bike *bike, int mode, const float camera_pos[3]);
// The two tests that leave a bike out, under the current matrices: the one
// sphere about the frame from the bodies and the rider's build, tried first,
// and the spheres of the parts as drawn. The first holds only when the
// second does.
bool bikedraw_bound_outside_view(const Bike *bike, int mode);
bool bikedraw_parts_outside_view(const Bike *bike, int mode);
// The world frame's bike painter (render_draw_bike): the slot's bike from the
// frame's camera.
void bikedraw_render_slot(int slot, int mode);
// Pushes the model-view matrix and applies the body's pose; the caller pops.
void bikedraw_push_body(dBodyID body, float position[3], float rotation[9]);
// The joint of a two-bone limb from root to target bending toward pole. Too
// far: the limb stays bent at 0.95 of its reach; too near: the limb folds
// as far as the bones allow (never the root of a negative number).
void bikedraw_two_bone_ik(float joint[3], const float root[3], float a, const float target[3],
                          float b, const float pole[3]);
void bikedraw_rider_pose(const Bike *bike, RiderDrawPose *pose);
// Head position and rotation (row by row; columns X, Y, Z, looking along -Z).
void bikedraw_head_pose(const Bike *bike, const RiderDrawPose *pose, float position[3],
                        float rotation[9]);
// Bones 0-3 (arms) and 4-7 (legs): joints 3 floats and rotations 9 floats each,
// in RiderBone order; bikedraw_spine fills bone 8.
void bikedraw_arms(const Bike *bike, const RiderDrawPose *pose, float joints[][3],
                   float bones[][9]);
void bikedraw_legs(const Bike *bike, const RiderDrawPose *pose, float joints[][3],
                   float bones[][9]);
void bikedraw_spine(const Bike *bike, const RiderDrawPose *pose, float joints[][3],
                    float bones[][9]);
void bikedraw_bind_textures(unsigned int texture, unsigned int normal_map,
                            unsigned int spec_map);
void bikedraw_bind_env_map(unsigned int normal_map);
