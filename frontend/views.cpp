// views.cpp — what the frame shows and how the player's cameras move.
//
// The rider view rides on the viewed rider's body; the chase camera hangs
// behind the viewed bike (turned by the player when the rider is not the
// player's own); the free camera flies where it is steered, or follows the
// viewed bike while sit/dab is held. Both cameras keep clear of a smoothed
// ground, so bumps do not shake them. The title view is the picture shown
// whenever no track is loaded.

#include "frontend/views.h"

#include <GL/gl.h>
#include <math.h>
#include <string.h>

#include "bike/bike_contacts.h"
#include "bike/bike_controls.h"
#include "bike/bike_state.h"
#include "bike/physics.h"
#include "frontend/captures.h"
#include "frontend/chat.h"
#include "frontend/hooks.h"
#include "frontend/menu.h"
#include "frontend/settings.h"
#include "frontend/startup.h"
#include "graphics/font.h"
#include "graphics/hud.h"
#include "graphics/view.h"
#include "race/online_values.h"
#include "race/race.h"
#include "race/race_hooks.h"
#include "terrain/ground.h"
#include "terrain/terrain.h"
#include "terrain/track.h"

// Moves two cameras and draws from them through hooks that views_wire_hooks hands to the front
// end. Control steps enter at views_camera_drive, which changes the angles, distances and speeds
// in MainLoopState and the position in free_camera_pos. Drawing enters at view_draw, which picks a
// view by state->view_mode and derives the eye from those values and the viewed bike's body. Both
// paths find the bike through viewed_slot, which the rider switch changes along the standings.
// Drawing the local chase view also updates chase_last_direction, so it is not a pure read.
float free_camera_pos[3];

static const float PI = 3.14159265358979f;
static const float T = (float)STEP_DT;
static const float FREE_PITCH_LIMIT = 1.4137167f;   // 0.45 pi
static const float CHASE_LOCAL_DISTANCE = 10, CHASE_LOCAL_HEIGHT = 5;   // ft
static const float CHASE_CLEARANCE = 5, FREE_CLEARANCE = 2;            // ft
static const float CAMERA_GROUND_RADIUS = 10;                          // ft
enum { LIFT_STEPS_MAX = 4096 };   // 1024 ft of lifting

// Last eye direction of the local chase camera, used again when neither heading nor velocity gives
// one. It is a unit vector from the start, so the very first frame has a usable value.
static float chase_last_direction[2] = {0, 1};

static float clampf(float x, float lo, float hi)
{
    return x < lo ? lo : x > hi ? hi : x;
}

// ---- ground clearance

static float grid_height(const Terrain *t, int j, int i)
{
    int n = t->dim;
    j = j < 0 ? 0 : j > n - 1 ? n - 1 : j;
    i = i < 0 ? 0 : i > n - 1 ? n - 1 : i;
    // x runs fastest in the array: j counts cells along x, i along z. Clamping both extends the
    // edge heights outward without end.
    return t->heights[j + n * i];
}

// A grid index for a coordinate, kept in a range that cannot overflow.
static int grid_index(double v)
{
    // Converting an out-of-range double to int is undefined, so the limit comes before the cast.
    // NaN would pass both comparisons; the caller's isfinite tests keep it out.
    return (int)(v < -1e6 ? -1e6 : v > 1e6 ? 1e6 : v);
}

float main_camera_ground_height(const Terrain *t, float x, float z, float radius)
{
    // Written as !(cell_size > 0) so that a NaN cell size is refused as well as zero or a negative
    // one.
    if (!t || !t->heights || t->dim < 1 || !(t->cell_size > 0) || !isfinite(x) || !isfinite(z))
        return 0;
    float c = t->cell_size;
    int j0 = grid_index(floor((x - radius) / c)), j1 = grid_index(ceil((x + radius) / c));
    int i0 = grid_index(floor((z - radius) / c)), i1 = grid_index(ceil((z + radius) / c));
    double sum = 0, weights = 0;
    for (int i = i0; i <= i1; i++) {
        for (int j = j0; j <= j1; j++) {
            float dx = j * c - x, dz = i * c - z;
            float d = sqrtf(dx * dx + dz * dz);
            // Full weight inside the radius, then a linear fade over one cell, so grid points
            // enter and leave the mean without a jump. With radius 10 and cells of 4, a point 12
            // away weighs (14 - 12) / 4 = 0.5.
            float w = d <= radius ? 1 : d < radius + c ? (radius + c - d) / c : 0;
            if (w <= 0)
                continue;
            sum += w * grid_height(t, j, i);
            weights += w;
        }
    }
    // The weights sum to zero when the indices were cut at a million and the points lie far from
    // x; the nearest edge height then stands in, avoiding 0 / 0.
    float mean = weights > 0 ? (float)(sum / weights) : grid_height(t, j0, i0);
    // The mean dips below a hilltop or the rim of a slope at the grid's edge.
    float under = ground_height(t, x, z);
    return mean > under ? mean : under;
}

// ---- the chase camera

void chase_eye_direction(const float forward[3], const float velocity[3], int rigid,
                         const float fallback[2], float out[2])
{
    float fx = forward[0], fz = forward[2];
    float vx = velocity[0], vz = velocity[2];
    float s = sqrtf(vx * vx + vz * vz);
    float dx = fx, dz = fz;
    // Velocity can go in unscaled because the result is normalised below. At exactly 30 the blend
    // in the other branch would also reach k = 1, so the direction does not jump there.
    if (!rigid && s >= 30) {
        dx = vx;
        dz = vz;
    } else if (!rigid) {
        // Below 10 ft/s the heading alone counts, since the direction of a slow drift is erratic.
        // At 20 ft/s k is 0.5: half travel direction, half heading.
        float k = clampf((s - 10) * 0.05f, 0, 1);
        if (k > 0) {   // s >= 10 here
            dx = k * vx / s + (1 - k) * fx;
            dz = k * vz / s + (1 - k) * fz;
        }
    }
    float len = sqrtf(dx * dx + dz * dz);
    // A level bike rolling backwards at 20 ft/s gets here too, as the two halves of the blend
    // cancel. The fallback is copied without a sign change because it already points towards the
    // eye.
    if (!(len > 1e-4f)) {   // heading straight up or down, and no way to go
        out[0] = fallback[0];
        out[1] = fallback[1];
        return;
    }
    out[0] = -dx / len;
    out[1] = -dz / len;
}

void chase_camera(MainLoopState *state, const float centre[3], const float forward[3],
                  const float velocity[3], int local, float eye[3])
{
    float dir[2], d, h;
    if (local) {
        int rigid = *setting_rigid_camera.index == CHOICE_YES;
        chase_eye_direction(forward, velocity, rigid, chase_last_direction, dir);
        // Stored after the call, so a fallback result is simply kept for the next frame.
        chase_last_direction[0] = dir[0];
        chase_last_direction[1] = dir[1];
        d = CHASE_LOCAL_DISTANCE;
        h = CHASE_LOCAL_HEIGHT;
    } else {
        // Yaw 0 puts the eye on the +z side of the centre. The sine and cosine pair is a unit
        // vector, so d is the true horizontal distance.
        dir[0] = sinf(state->chase_yaw);
        dir[1] = cosf(state->chase_yaw);
        d = state->chase_distance;
        h = state->chase_height;
    }
    eye[0] = centre[0] + d * dir[0];
    eye[2] = centre[2] + d * dir[1];
    // Ground is sampled under the eye, not under the bike, because a slope behind the bike is what
    // could swallow the camera. Without a terrain the height is 0, and the eye stays at 5 ft or
    // more.
    float g = main_camera_ground_height(terrain, eye[0], eye[2], CAMERA_GROUND_RADIUS);
    eye[1] = fmaxf(centre[1] + h, g + CHASE_CLEARANCE);
}

// Jumps to the opposite edge and drops the overshoot, unlike angle_wrap, which keeps it. That
// suits small steps: 3.15 becomes -PI, not -3.133.
static float yaw_wrap_edge(float yaw)
{
    if (yaw > PI)
        return -PI;
    if (yaw < -PI)
        return PI;
    return yaw;
}

void chase_camera_controls(MainLoopState *state, const ControlVector *vector)
{
    const float *v = vector->v;
    // A steer value of 1 turns PI / 512 a step, so a full circle takes 1024 steps.
    state->chase_yaw = yaw_wrap_edge(state->chase_yaw + v[CV_STEER] * PI / 512);
    // The lower limit keeps the eye from reaching the centre and crossing to its other side.
    // Moving out has no limit.
    if (v[CV_THROTTLE] > 0.5f)
        state->chase_distance = fmaxf(state->chase_distance - 1.0f / 64, 0.25f);
    if (v[CV_FRONT_BRAKE] > 0.5f)
        state->chase_distance += 1.0f / 64;
    // Height is unlimited in both directions here; chase_camera applies the ground clearance when
    // it places the eye.
    state->chase_height += T * v[CV_SHIFT];
}

// ---- the free camera

static float angle_wrap(float a)
{
    // One turn is added or removed at most, which is enough for the difference of two angles that
    // each lie within -PI to PI.
    if (a > PI)
        return a - 2 * PI;
    if (a < -PI)
        return a + 2 * PI;
    return a;
}

// Moves value by at most step and stops exactly on target, so repeated calls settle instead of
// swinging around it. step must not be negative.
static float toward(float value, float target, float step)
{
    if (value < target)
        return fminf(value + step, target);
    return fmaxf(value - step, target);
}

// Yaw and pitch from the camera to a point.
static void free_aim(const float *cam, const float *p, float *yaw, float *pitch)
{
    // Yaw is measured from +z towards +x, the same convention free_camera_step uses when it turns
    // yaw into motion.
    float dx = p[0] - cam[0], dy = p[1] - cam[1], dz = p[2] - cam[2];
    *yaw = atan2f(dx, dz);
    *pitch = atan2f(dy, sqrtf(dx * dx + dz * dz));
}

// Yields turning rates, not angles: the rate at which the bike's bearing changes plus a correction
// for the remaining error. The rate term lets the camera keep up with a passing bike instead of
// trailing it.
static void free_follow_commands(const MainLoopState *state, const float *p, const float *v,
                                 float *yaw_command, float *pitch_command)
{
    float ahead[3] = {p[0] + v[0] * T, p[1] + v[1] * T, p[2] + v[2] * T};
    float a0, b0, a1, b1;
    free_aim(free_camera_pos, p, &a0, &b0);
    free_aim(free_camera_pos, ahead, &a1, &b1);
    // The wrap matters when the bike crosses the line behind yaw 0: bearings 3.14 and -3.14 differ
    // by 0.003, not by a full turn. While paused the bike keeps its velocity but does not move, so
    // its rate counts as zero.
    float r = state->paused ? 0 : clampf(angle_wrap(a1 - a0) / T, -2 * PI, 2 * PI);
    float e = angle_wrap(a0 - state->free_yaw);
    // Opposite signs mean the bike is already moving towards the middle of the view; adding its
    // rate would turn the camera away from it.
    if (r * e < 0)
        r = 0;
    *yaw_command = r + clampf(e, -PI / 2, PI / 2);
    // Pitch from atan2f with a non-negative second argument stays within a quarter turn either
    // way, so these differences need no wrap.
    float q = state->paused ? 0 : clampf((b1 - b0) / T, -2 * PI, 2 * PI);
    float f = b0 - state->free_pitch;
    if (q * f < 0)
        q = 0;
    *pitch_command = f * PI / 4 + q;
}

static void free_camera_speed(MainLoopState *state, const float *v)
{
    float s = state->free_speed;
    if (v[CV_THROTTLE] > 0.5f)
        s = fminf(s + 80 * T, 100);
    if (v[CV_FRONT_BRAKE] > 0.5f)
        s = fmaxf(s - 80 * T, -100);
    // The drag acts while a control is held too: throttle gains 80 - 60 = 20 ft/s each second, and
    // about five seconds lead from rest to nearly 100. On release the camera coasts to a stop.
    state->free_speed = toward(s, 0, 60 * T);
}

void free_camera_step(MainLoopState *state, const ControlVector *vector, const float *bike_pos,
                      const float *bike_vel, const Terrain *t)
{
    const float *v = vector->v;
    float yaw_command, pitch_command;
    // Following needs both the held control and a bike; without a bike the stick keeps steering.
    if (v[CV_DAB] > 0.125f && bike_pos && bike_vel) {
        free_follow_commands(state, bike_pos, bike_vel, &yaw_command, &pitch_command);
    } else {
        yaw_command = v[CV_STEER] * 3 * PI / 8;
        pitch_command = v[CV_SHIFT] * PI / 4;
    }
    // Commands are approached at PI rad/s per second, so steering and following both start and
    // stop softly. Full steer, 3 PI / 8, is reached from rest in 0.375 s.
    state->free_yaw_rate = toward(state->free_yaw_rate, yaw_command, PI * T);
    state->free_pitch_rate = toward(state->free_pitch_rate, pitch_command, PI * T);
    state->free_yaw = yaw_wrap_edge(state->free_yaw + T * state->free_yaw_rate);
    // Stopping at 81 degrees keeps the view off the vertical, where yaw would lose its meaning.
    state->free_pitch =
        clampf(state->free_pitch + T * state->free_pitch_rate, -FREE_PITCH_LIMIT, FREE_PITCH_LIMIT);
    free_camera_speed(state, v);
    // A resting camera can still turn, but its position is left alone, the ground clearance
    // included.
    if (fabsf(state->free_speed) <= 0.0001f)
        return;
    // The cosine shortens the horizontal part as the view tilts, so the speed along the view
    // direction is the same at any pitch.
    float cp = cosf(state->free_pitch), step = state->free_speed * T;
    free_camera_pos[0] += step * sinf(state->free_yaw) * cp;
    free_camera_pos[1] += step * sinf(state->free_pitch);
    free_camera_pos[2] += step * cosf(state->free_yaw) * cp;
    float g = main_camera_ground_height(t, free_camera_pos[0], free_camera_pos[2],
                                        CAMERA_GROUND_RADIUS);
    free_camera_pos[1] = fmaxf(free_camera_pos[1], g + FREE_CLEARANCE);
}

// ---- the view cycle

int view_cycle(int view_mode, int editor)
{
    switch (view_mode) {
    // The editor takes a place in the cycle only while it is enabled. Modes without a case of
    // their own are returned unchanged.
    case VIEW_RIDER: return editor ? VIEW_EDITOR : VIEW_CHASE;
    case VIEW_EDITOR: return VIEW_CHASE;
    case VIEW_CHASE: return VIEW_FREE;
    case VIEW_FREE: return VIEW_RIDER;
    default: return view_mode;
    }
}

void views_lift_bike(Bike *bike)
{
    // The lift before the first test is taken back at the end, so a bike that was clear ends where
    // it began. One that touches at 0.125 and 0.375 but not at 0.625 ends 0.5 ft higher.
    bike_translate(bike, 0, 0.125f, 0);
    for (int n = 0; n < LIFT_STEPS_MAX && collide_bike_terrain(bike); n++) {
        // Contacts from this test belong to the old position and must not gather in contact_group
        // or reach the physics.
        dJointGroupEmpty(contact_group);
        bike_translate(bike, 0, 0.25f, 0);
    }
    // The last test may have left contacts as well, so the group is emptied once more after the
    // loop.
    dJointGroupEmpty(contact_group);
    bike_translate(bike, 0, -0.125f, 0);
}

// After editing, no bike may be left inside the ground.
static void views_lift_bikes(void)
{
    // The refresh comes first because the lifts collide the bikes with this terrain.
    if (terrain)
        terrain_refresh(terrain);
    for (int s = 0; s < MAX_RIDERS; s++)
        if (bike_slots[s])
            views_lift_bike(bike_slots[s]);
}

void view_next(MainLoopState *state)
{
    int next = view_cycle(state->view_mode, editor_enabled);
    if (state->view_mode == VIEW_EDITOR)
        views_lift_bikes();
    state->view_mode = next;
}

// ---- rider switching

int rider_switch_slot(int viewed, int delta)
{
    int count = standings_count;
    if (count < 1 || count > MAX_RIDERS)
        return viewed;
    // A viewed slot missing from the standings counts as just past the end, so either direction
    // leads to the last rider.
    int p = count;
    for (int i = 0; i < count; i++)
        if (standings[i].slot == viewed)
            p = i;
    p += delta;
    // Switching stops at both ends and does not wrap: from the last of five riders, index 4, a
    // further +1 gives 5 and is cut back to 4.
    p = p < 0 ? 0 : p > count - 1 ? count - 1 : p;
    int slot = standings[p].slot;
    return slot >= 0 && slot < MAX_RIDERS ? slot : viewed;
}

static int views_viewed_local(void)
{
    return viewed_slot >= 0 && viewed_slot < MAX_RIDERS && bike_slots[viewed_slot] &&
           rider_kinds[viewed_slot] == RIDER_LOCAL;
}

static void views_switch(int delta)
{
    // A local rider stays in view, except online without a race slot or in spy mode.
    if (views_viewed_local() && !(race_online() && race_slot == RACE_NO_SLOT) && !spy_mode)
        return;
    viewed_slot = rider_switch_slot(viewed_slot, delta);
}

void views_rider_previous(MainLoopState *state)
{
    (void)state;
    views_switch(-1);
}

void views_rider_next(MainLoopState *state)
{
    (void)state;
    views_switch(+1);
}

// ---- camera controls and drawing

static Bike *views_viewed_bike(void)
{
    return viewed_slot >= 0 && viewed_slot < MAX_RIDERS ? bike_slots[viewed_slot] : nullptr;
}

void views_camera_drive(MainLoopState *state, const ControlVector *vector)
{
    Bike *bike = views_viewed_bike();
    // With a local rider in view neither camera takes the controls, in the free view as well.
    if (views_viewed_local())
        return;
    if (state->view_mode == VIEW_CHASE) {
        chase_camera_controls(state, vector);
    } else if (state->view_mode == VIEW_FREE) {
        // Filled only when there is a bike; the call below passes null under the same condition,
        // so the unset arrays are never read.
        float p[3], v[3];
        if (bike) {
            dBodyID body = bike_get_frame_body(bike);
            const dReal *bp = dBodyGetPosition(body), *bv = dBodyGetLinearVel(body);
            for (int i = 0; i < 3; i++) {
                p[i] = (float)bp[i];
                v[i] = (float)bv[i];
            }
        }
        free_camera_step(state, vector, bike ? p : nullptr, bike ? v : nullptr, terrain);
    }
}

static void views_draw_chase(MainLoopState *state, Bike *bike)
{
    dBodyID body = bike_get_frame_body(bike);
    dVector3 c, f;
    // chase_center is an offset in the frame's own axes, so the point looked at leans and pitches
    // with the bike.
    dBodyGetRelPointPos(body, state->chase_center[0], state->chase_center[1],
                        state->chase_center[2], c);
    dBodyVectorToWorld(body, 0, 0, -1, f);
    const dReal *bv = dBodyGetLinearVel(body);
    float centre[3], forward[3], velocity[3], eye[3];
    for (int i = 0; i < 3; i++) {
        centre[i] = (float)c[i];
        forward[i] = (float)f[i];
        velocity[i] = (float)bv[i];
    }
    chase_camera(state, centre, forward, velocity, views_viewed_local(), eye);
    render_lookat(eye, centre);
    for (int i = 0; i < 3; i++)
        camera_vel[i] = velocity[i];
}

static void views_draw_free(MainLoopState *state)
{
    float cp = cosf(state->free_pitch);
    // A point one unit along the view direction; only its direction from the camera matters.
    float target[3] = {free_camera_pos[0] + sinf(state->free_yaw) * cp,
                       free_camera_pos[1] + sinf(state->free_pitch),
                       free_camera_pos[2] + cosf(state->free_yaw) * cp};
    render_lookat(free_camera_pos, target);
}

void view_draw(MainLoopState *state)
{
    view_window_width = window_width;   // the world frame sets its projection from these
    view_window_height = window_height;
    Bike *bike = views_viewed_bike();
    int mode = state->view_mode;
    // Only the local copy changes, so the chosen view returns by itself once the slot has a bike
    // again.
    if ((mode == VIEW_RIDER || mode == VIEW_CHASE) && !bike)
        mode = VIEW_FREE;
    switch (mode) {
    case VIEW_RIDER: render_rider_view(bike_get_rider_body(bike), viewed_slot); break;
    case VIEW_CHASE: views_draw_chase(state, bike); break;
    case VIEW_FREE: views_draw_free(state); break;
    case VIEW_EDITOR:
        if (frontend_hooks.editor_draw)
            frontend_hooks.editor_draw();
        else
            glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
        break;
    default: render_progress_screen(""); break;
    }
}

// ---- status texts

// One line of the 30-line text grid, centred, in opaque white.
static void views_status_line(const char *text, int line)
{
    float hw = view_half_extent[0], hh = view_half_extent[1];
    if (!(hh > 0))
        return;
    // s is one text line in view units. After the scale below, one unit is one line: half extents
    // of 4/3 and 1 give a grid 40 wide, and a text 6 wide starts at 17.
    float s = 2 * hh / 30;
    float width = hw * 30 / hh;
    glPushMatrix();
    glLoadIdentity();
    glTranslatef(-hw, hh - s, -1);
    glScalef(s, s, s);
    glTranslatef((width - font_text_width(text)) / 2, (float)-line, 0);
    font_draw_text_shadowed(1, 1, 1, 1, text);
    glPopMatrix();
}

void views_paused_texts_draw(MainLoopState *state)
{
    if (state->paused && state->show_paused)
        views_status_line("Paused", 1);
    if (views_viewed_local() && race_online() && race_slot == RACE_NO_SLOT)
        views_status_line("Warmup mode - collisions disabled", 28);
}

// ---- wiring

static void views_free_camera_at(const float position[3])
{
    // sizeof must name the global array; position is a pointer here and would give the pointer's
    // size.
    memcpy(free_camera_pos, position, sizeof(free_camera_pos));
}

void views_wire_hooks(void)
{
    // What the program set first stays, as for every other part.
    FrontendHooks *h = &frontend_hooks;
    wire(&h->view_draw, view_draw);
    wire(&h->view_next, view_next);
    wire(&h->camera_drive, views_camera_drive);
    wire(&h->rider_previous, views_rider_previous);
    wire(&h->rider_next, views_rider_next);
    wire(&h->paused_texts_draw, views_paused_texts_draw);
    wire(&h->replay_rewind, replay_rewind);
    wire(&h->replay_skip, replay_skip);
    wire(&h->screenshot_save, main_screenshot_save);
    wire(&h->video_frame_write, video_frame_write);
    wire(&h->frame_drawn, captures_frame_drawn);
    // Set in race_hooks directly, because frontend_wire_hooks calls race_set_hooks before it gets
    // here.
    wire(&race_hooks.free_camera_at, views_free_camera_at);
    wire(&menu_chat_submit, chat_submit);
}
