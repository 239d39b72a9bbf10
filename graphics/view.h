// view.h — the one perspective projection, the layout frame of the menus and
// overlays, and the two cameras a 3D frame is drawn from.
//
// Every overlay is laid out on the plane one foot in front of the camera
// (z = -1 in eye space); view_half_extent is the visible half size of that
// plane. The camera globals hold the camera of the last drawn 3D frame.

#pragma once

#include <ode/ode.h>

// Half width and height of the view on the plane z = -1; written by view_set_3d.
extern float view_half_extent[2];
// World position, rotation (row by row; columns are the right, up and
// backward axes) and velocity (ft/s) of the last drawn camera.
extern float camera_pos[3];
extern float camera_rot[9];
extern float camera_vel[3];

// The drawable area in pixels, written by the frame loop before it draws.
extern int view_window_width, view_window_height;

// The settings the cameras read: "Field Of View" (degrees, horizontal over a
// 4:3 area), "1st Person Height" (0..1) and "1st Person Angle" (degrees down).
extern float view_field_of_view;
extern float view_first_person_height;
extern float view_first_person_angle;

enum { VIEW_LAYOUT_HEIGHT = 32 };

#define VIEW_NEAR_PLANE 0.25f   // ft
#define VIEW_FAR_PLANE 5000.0f  // ft

// Half extents of the plane z = -1 for a window and field of view (degrees).
void view_extents(float width, float height, float field_of_view, float out[2]);
// Viewport, projection and view_half_extent; leaves an identity model-view matrix.
void view_set_3d(float width, float height);

// Where the layout frame lands: the model-view translation and scale that
// view_begin_2d applies, and the pointer mapping it hands out.
struct ViewLayout {
    float translate[3];
    float scale;
    float origin[2];           // layout units from the window's top-left corner
    float pixels_per_unit[2];  // y negative: window rows grow downward
};
void view_layout(const float half_extent[2], float window_width, float window_height,
                 float layout_height, float x0, float y0, ViewLayout *out);
// Pushes the model-view matrix and sets up a centred 4:3 layout of
// layout_height units, origin at its top-left, y up, translated by (x0, y0);
// the caller pops. A pointer at pixel (px, py) lies at layout point
// (px / pixels_per_unit[0] - origin[0], py / pixels_per_unit[1] - origin[1]).
void view_begin_2d(float layout_height, float x0, float y0, float origin[2],
                   float pixels_per_unit[2]);

// The look-at rotation: the horizon stays level. An eye straight above or
// below its target gets the right axis (1, 0, 0); an eye on its target looks
// north. Never a NaN.
void view_lookat_rotation(const float eye[3], const float target[3], float rot[9]);
// The first-person eye point in rider body coordinates for a height of 0..1.
void view_rider_eye_offset(float height, float out[3]);
// Tilts a rotation's view downward by angle (rad) about its right axis.
void view_pitch_rotation(float rot[9], float angle);

// Draws the world from eye looking at target; camera_vel becomes 0.
void render_lookat(const float eye[3], const float target[3]);
// Draws the world from the first-person eye on the rider body of viewed_slot.
void render_rider_view(dBodyID rider_body, int viewed_slot);

// The stand-in camera until the views arrive: behind and above the viewed
// rider, else behind the first starting gate, else over the terrain's centre.
void view_course_camera(float eye[3], float target[3]);
// render_lookat from view_course_camera; nothing when no track is loaded.
void render_course_view(void);
