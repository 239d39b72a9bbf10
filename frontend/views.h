// views.h — the five views of the race, the chase and free cameras that the
// front end drives itself, rider switching and the status texts.

#pragma once

#include "frontend/controls.h"
#include "frontend/frame_loop.h"

struct Bike;
struct Terrain;

// Where the free camera is; the session start puts it behind the grid.
extern float free_camera_pos[3];
// Smoothed ground height for camera clearance: the weighted mean of the grid
// heights within radius (+ one cell, fading), never below the ground at
// (x, z) itself. Outside the grid the nearest edge heights count.
float main_camera_ground_height(const Terrain *t, float x, float z, float radius);

// The horizontal direction from the chase centre to the eye of a local
// rider's chase camera, a unit vector (x, z). forward is the frame body's
// -z axis, velocity its linear velocity (ft/s). When neither gives a
// direction (a bike standing vertical at rest) fallback is used.
void chase_eye_direction(const float forward[3], const float velocity[3], int rigid,
                         const float fallback[2], float out[2]);
// Eye and centre of the chase camera of the viewed bike.
void chase_camera(MainLoopState *state, const float centre[3], const float forward[3],
                  const float velocity[3], int local, float eye[3]);

// One step of the chase camera's controls (viewed rider not local).
void chase_camera_controls(MainLoopState *state, const ControlVector *vector);
// One step of the free camera: with a bike (position and velocity, may be
// null) and sit/dab held the camera follows it; ground clearance from t.
void free_camera_step(MainLoopState *state, const ControlVector *vector, const float *bike_pos,
                      const float *bike_vel, const Terrain *t);

// Lifts a bike by 1/4 ft steps until it no longer touches the ground, then
// lowers it by 1/8 ft (leaving the editor, whose tools may have buried it).
void views_lift_bike(Bike *bike);
// The view after Tab.
int view_cycle(int view_mode, int editor);
// The slot shown after Previous (-1) or Next (+1) Bike, from the standings;
// the viewed slot itself when nothing moves.
int rider_switch_slot(int viewed, int delta);

// The hooks of the front end.
void view_next(MainLoopState *state);
void view_draw(MainLoopState *state);
void views_camera_drive(MainLoopState *state, const ControlVector *vector);
void views_rider_previous(MainLoopState *state);
void views_rider_next(MainLoopState *state);
void views_paused_texts_draw(MainLoopState *state);

// Points the front end's view, capture and replay hooks at this slice.
void views_wire_hooks(void);
