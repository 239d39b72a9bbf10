// view.cpp — projection, layout frame and cameras.
//
// The field of view is the horizontal angle of a 4:3 area: a wider window keeps
// that area's height and sees more to the sides, a narrower one keeps its width.
// The look-at camera keeps the horizon level; its one undefined case, an eye
// straight above its target, gets a fixed right axis.

#include "graphics/view.h"

#include <GL/gl.h>
#include <math.h>

#include "bike/bike_controls.h"
#include "graphics/render_world.h"
#include "race/race.h"
#include "terrain/ground.h"
#include "terrain/terrain.h"
#include "terrain/track.h"
#include "terrain/track_objects.h"

// Window size and field of view become the half extents of the plane one foot ahead, which set
// both the perspective frustum and the 2D layout, so the 3D setup must run before a layout is
// begun. The cameras each reduce to an eye point and a row-by-row rotation, set the camera
// velocity and pass the pair on to the world renderer. The course camera picks its subject first
// and then goes through the look-at path.
float view_half_extent[2] = {1, 0.75f};
float camera_pos[3];
float camera_rot[9] = {1, 0, 0, 0, 1, 0, 0, 0, 1};
float camera_vel[3];
int view_window_width = 640, view_window_height = 480;
float view_field_of_view = 110;
float view_first_person_height = 0;
float view_first_person_angle = 0;

void view_extents(float width, float height, float field_of_view, float out[2])
{
    // The constant is pi / 360, giving half the angle in radians.
    double half = field_of_view * 0.008726646259971648;
    double x, y;
    // At 90 degrees tan(half) is 1: a 1920x1080 window gets y 0.75 and x 1.333, while 600x800
    // takes the other branch with x 1 and y 1.333.
    if (height > 0 && width / height > 4.0f / 3.0f) {
        y = 0.75 * tan(half);
        x = y * width / height;
    } else {
        x = tan(half);
        y = width > 0 ? x * height / width : 0.75 * x;
    }
    out[0] = (float)x;
    out[1] = (float)y;
}

void view_set_3d(float width, float height)
{
    glViewport(0, 0, (GLsizei)width, (GLsizei)height);
    glMatrixMode(GL_PROJECTION);
    glLoadIdentity();
    view_extents(width, height, view_field_of_view, view_half_extent);
    float x = view_half_extent[0], y = view_half_extent[1];
    // glFrustum wants extents on the near plane, so those for z = -1 are scaled by the near
    // distance.
    glFrustum(-x * VIEW_NEAR_PLANE, x * VIEW_NEAR_PLANE, -y * VIEW_NEAR_PLANE, y * VIEW_NEAR_PLANE,
              VIEW_NEAR_PLANE, VIEW_FAR_PLANE);
    glMatrixMode(GL_MODELVIEW);
    glLoadIdentity();
}

void view_layout(const float half_extent[2], float window_width, float window_height,
                 float layout_height, float x0, float y0, ViewLayout *out)
{
    float x = half_extent[0], y = half_extent[1];
    // The spare width is split evenly. For 1920x1080 with half extents 1.333 and 0.75 and a layout
    // height of 32, a unit is 33.75 pixels and origin[0] is x0 + 7.11, which is the 240 pixels
    // left of the 1440 wide area.
    if (x > y * (4.0f / 3.0f)) {
        out->translate[0] = -4.0f / 3.0f * y;
        out->translate[1] = y;
        out->scale = 2 * y / layout_height;
        float p = window_height / layout_height;
        out->pixels_per_unit[0] = p;
        out->pixels_per_unit[1] = -p;
        out->origin[0] = x0 + (x - 4.0f / 3.0f * y) * layout_height / (2 * y);
        out->origin[1] = y0;
    } else {
        out->translate[0] = -x;
        out->translate[1] = 0.75f * x;
        out->scale = 1.5f * x / layout_height;
        float p = 0.75f * window_width / layout_height;
        out->pixels_per_unit[0] = p;
        out->pixels_per_unit[1] = -p;
        out->origin[0] = x0;
        // Negative because layout y runs upward while the spare rows lie above the area.
        out->origin[1] = y0 - (y - 0.75f * x) * (4.0f / 3.0f * layout_height) / (2 * x);
    }
    out->translate[2] = -1;
}

void view_begin_2d(float layout_height, float x0, float y0, float origin[2],
                   float pixels_per_unit[2])
{
    ViewLayout layout;
    view_layout(view_half_extent, (float)view_window_width, (float)view_window_height,
                layout_height, x0, y0, &layout);
    glPushMatrix();
    glLoadIdentity();
    glTranslatef(layout.translate[0], layout.translate[1], layout.translate[2]);
    glScalef(layout.scale, layout.scale, layout.scale);
    // Applied after the scale, so x0 and y0 count in layout units.
    glTranslatef(x0, y0, 0);
    origin[0] = layout.origin[0];
    origin[1] = layout.origin[1];
    pixels_per_unit[0] = layout.pixels_per_unit[0];
    pixels_per_unit[1] = layout.pixels_per_unit[1];
}

static void normalise3(double v[3])
{
    double len = sqrt(v[0] * v[0] + v[1] * v[1] + v[2] * v[2]);
    // A zero vector is left as it is instead of becoming NaN.
    if (len > 0)
        for (int i = 0; i < 3; i++)
            v[i] /= len;
}

void view_lookat_rotation(const float eye[3], const float target[3], float rot[9])
{
    double d[3] = {(double)eye[0] - target[0], (double)eye[1] - target[1],
                   (double)eye[2] - target[2]};
    // flat is the squared horizontal distance. Below 1e-12 of the full square, a millionth of the
    // distance, the heading is too small to give a right axis.
    double flat = d[0] * d[0] + d[2] * d[2];
    double len2 = flat + d[1] * d[1];
    double right[3], up[3], back[3] = {d[0], d[1], d[2]};
    // The negated test also catches NaN, and isfinite catches an overflow to infinity.
    if (!(len2 > 0) || !isfinite(len2)) {
        // the eye on its target (or no eye at all): look north, level
        back[0] = 0, back[1] = 0, back[2] = 1;
        right[0] = 1, right[1] = 0, right[2] = 0;
        up[0] = 0, up[1] = 1, up[2] = 0;
    } else if (flat <= len2 * 1e-12) {
        // straight above or below: the right axis is east, up follows from it
        right[0] = 1, right[1] = 0, right[2] = 0;
        up[0] = 0, up[1] = 0, up[2] = -d[1];
        normalise3(back);
    } else {
        // right is world up crossed with d, so its y is 0 and the horizon stays level. up is d
        // crossed with right; its y is flat, which is positive here, so the view is never upside
        // down. An eye at (0, 0, 10) looking at the origin gives the identity.
        right[0] = d[2], right[1] = 0, right[2] = -d[0];
        up[0] = -d[0] * d[1], up[1] = flat, up[2] = -d[1] * d[2];
        normalise3(back);
    }
    normalise3(right);
    normalise3(up);
    for (int r = 0; r < 3; r++) {
        rot[r * 3 + 0] = (float)right[r];
        rot[r * 3 + 1] = (float)up[r];
        rot[r * 3 + 2] = (float)back[r];
    }
}

void view_rider_eye_offset(float height, float out[3])
{
    out[0] = 0;
    // Blends linearly between two eye points: height 0 gives y 0.5 and z -0.4, height 1 gives y
    // 1.058 and z -1.193, further up and forward.
    out[1] = 0.5f + height * (1.058383f - 0.5f);
    out[2] = -0.4f + height * (-1.1933695f + 0.4f);
}

void view_pitch_rotation(float rot[9], float angle)
{
    float c = cosf(angle), s = sinf(angle);
    for (int r = 0; r < 3; r++) {
        // Both old columns are saved because each new one mixes the two. From the identity, 90
        // degrees turns the backward axis into the old up axis, so the view points straight down.
        float c1 = rot[r * 3 + 1], c2 = rot[r * 3 + 2];
        rot[r * 3 + 1] = c1 * c - c2 * s;
        rot[r * 3 + 2] = c1 * s + c2 * c;
    }
}

void render_lookat(const float eye[3], const float target[3])
{
    float rot[9];
    view_lookat_rotation(eye, target, rot);
    camera_vel[0] = camera_vel[1] = camera_vel[2] = 0;
    render_world(eye, rot, -1);
}

void render_rider_view(dBodyID rider_body, int viewed_slot)
{
    float offset[3];
    view_rider_eye_offset(view_first_person_height, offset);
    dVector3 eye_world;
    dBodyGetRelPointPos(rider_body, offset[0], offset[1], offset[2], eye_world);
    const dReal *r = dBodyGetRotation(rider_body);   // 3 rows of 4
    float rot[9];
    for (int row = 0; row < 3; row++)
        for (int col = 0; col < 3; col++)
            rot[row * 3 + col] = (float)r[row * 4 + col];
    view_pitch_rotation(rot, view_first_person_angle * (float)M_PI / 180.0f);
    // This is the velocity of the body's centre; the eye's extra motion from the body's turning is
    // not included.
    const dReal *v = dBodyGetLinearVel(rider_body);
    float eye[3];
    for (int i = 0; i < 3; i++) {
        camera_vel[i] = (float)v[i];
        eye[i] = (float)eye_world[i];
    }
    render_world(eye, rot, viewed_slot);
}

// A point dist ft behind `from` along the horizontal heading fwd, raised.
static void camera_behind(const float from[3], float fx, float fz, float eye[3], float target[3])
{
    float len = sqrtf(fx * fx + fz * fz);
    // No usable heading, for instance a bike pointing straight up, falls back to north; NaN lands
    // here too.
    if (!(len > 1e-6f))
        fx = 0, fz = -1, len = 1;
    fx /= len;
    fz /= len;
    eye[0] = from[0] - 24 * fx;
    eye[1] = from[1] + 10;
    eye[2] = from[2] - 24 * fz;
    target[0] = from[0] + 20 * fx;
    target[1] = from[1];
    target[2] = from[2] + 20 * fz;
    float ground = ground_height(terrain, eye[0], eye[2]);
    // Only the eye is lifted, so on a rising slope the view tilts further down towards the target.
    if (eye[1] < ground + 3)
        eye[1] = ground + 3;
}

void view_course_camera(float eye[3], float target[3])
{
    if (viewed_slot >= 0 && viewed_slot < MAX_RIDERS && bike_slots[viewed_slot]) {
        dBodyID body = bike_get_frame_body(bike_slots[viewed_slot]);
        const dReal *p = dBodyGetPosition(body);
        const dReal *r = dBodyGetRotation(body);
        float from[3] = {(float)p[0], (float)p[1], (float)p[2]};
        camera_behind(from, (float)-r[2], (float)-r[10], eye, target);   // forward is -z
        return;
    }
    if (start_gate_count > 0) {
        const float *g = start_gates.position[0];
        // The gate's y is taken as a height above the ground, and 3 ft is added.
        float from[3] = {g[0], ground_height(terrain, g[0], g[2]) + g[1] + 3, g[2]};
        float fx = 0, fz = -1;
        const Statue *gate = track_statue(start_gates.statue[0]);
        // The view heads from the gate position towards its statue, or north when there is none.
        if (gate) {
            fx = gate->x - g[0];
            fz = gate->z - g[2];
        }
        camera_behind(from, fx, fz, eye, target);
        return;
    }
    float c = terrain->world_size * 0.5f;
    float centre[3] = {c, ground_height(terrain, c, c), c};
    camera_behind(centre, 0, -1, eye, target);
    // Added after the ground check, so the eye ends at least 63 ft above the ground below it,
    // while the target stays at ground height in the centre.
    eye[1] += 60;
}

void render_course_view(void)
{
    if (!track_name || !terrain->heights)
        return;
    float eye[3], target[3];
    view_course_camera(eye, target);
    render_lookat(eye, target);
}
