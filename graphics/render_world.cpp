// render_world.cpp — the world frame.
//
// The depth buffer is cleared first: the sky box has no bottom, so a view past
// the edge of the terrain would otherwise keep the last frame's pixels. The
// ground is drawn without a depth test, back to front, then the depth test
// decides for bikes, statues and billboards. Lens flares are tested against
// the finished picture: a flare shows only where the pixel is bright sky and
// nothing nearer stands in front of it.

#include "graphics/render_world.h"

#include <GL/gl.h>
#include <math.h>
#include <string.h>

#include "bike/bike_controls.h"
#include "graphics/billboards.h"
#include "graphics/ground_lod.h"
#include "graphics/ground_tex.h"
#include "graphics/scene.h"
#include "graphics/shader.h"
#include "graphics/view.h"
#include "race/online_values.h"
#include "race/race.h"
#include "resources/gl_seam.h"
#include "resources/model.h"
#include "resources/switches.h"
#include "terrain/ground.h"
#include "terrain/terrain.h"
#include "terrain/track_objects.h"

// Builds one picture of the track from a camera, with render_world as the entry point. start_frame
// zeroes the counters, moves the flaggers and hands the camera to the terrain; then sky, ground,
// models, billboards and flares follow in an order that each stage's depth and blend state depends
// on. Rider fades are worked out once per frame and split the bikes into an opaque pass and a
// later blended one. Flares come last because they read colour and depth back from the picture
// drawn so far. The stages share OpenGL state, so moving one means checking what the earlier ones
// left set.
int render_stat_billboards;
int render_stat_texture_changes;
float bike_draw_alpha = 1;
float ghost_fade_distance = 10;
int hide_first_person_rider;
int lens_flares_enabled = 1;
int model_geometric_detail = 50;
int billboard_optimize_lookahead = 8;
int render_debug_level;
RenderBikeFunc render_draw_bike;

// Half the edge of the sky cube. A corner lies 2886 * sqrt(3), about 4998.7 ft, from the camera,
// just inside the 5000 ft far plane, so a larger value would let the corners be clipped.
#define SKY_SCALE 2886.0f

// With a fade distance of 10, a rider 7.5 ft away gets (7.5 - 5) / 5 = 0.5. Both tests are written
// as !(x > 0) so that a NaN takes the early return too.
float render_ghost_fade(float distance, float fade_distance)
{
    float r = fade_distance;
    if (!(r > 0))
        return 1;   // no fade distance: no fade (and no 0/0)
    float f = (distance - r * 0.5f) / (r * 0.5f);
    if (!(f > 0))
        return 0;
    return f < 1 ? f : 1;
}

// Inverts the perspective depth: 1250 / (5000 - 4999.75 * depth) is the distance in feet along the
// view axis, and 0.00020001 is 1 / 4999.75. The buffer is far from linear: a stored 0.5 is only
// about 0.5 ft away and gives roughly 0.00005.
float render_linear_depth(float depth)
{
    return (float)((1250.0 / (5000.0 - 4999.75 * depth) - 0.25) * 0.00020001);
}

// ---- flaggers

static void set_billboard_texture(int index, TextureId texture, int restart)
{
    // The same texture returns early, so calling this each frame does not keep restarting its
    // animation. The animation calls take a texture and not a billboard, so a restart reaches
    // whatever else shows that texture; the track flaggers pass 0 for restart.
    Billboard *bb = track_billboard(index);
    if (!bb || bb->texture == texture)
        return;
    if (restart) {
        texture_anim_stop(bb->texture);
        texture_anim_start(texture, race_clock.tick);
    }
    bb->texture = texture;
}

static void animate_start_flagger(void)
{
    const StartFlagger *f = &start_flagger;
    Billboard *bb = track_billboard(f->billboard);
    if (!bb)
        return;
    // Times are in seconds at 128 ticks each, and the start is rounded down to a whole second. A
    // start tick of 300 gives s = 2: the walk begins at t = 3, and with a walk time of 2 the
    // flagger is half way (w = 0.5) at tick 512.
    float t = (float)race_clock.tick / 128.0f;
    float s = floorf((float)race_clock.flagger_start_tick / 128.0f);
    float walk = f->walk_time;
    // A walk time of zero or less would divide by zero, so the flagger then jumps from start to
    // end at s + 1.
    float w = walk > 0 ? (t - (s + 1)) / walk : (t >= s + 1 ? 1.0f : 0.0f);
    w = w < 0 ? 0 : (w > 1 ? 1 : w);
    bb->x = f->walk_start[0] + w * (f->walk_end[0] - f->walk_start[0]);
    bb->z = f->walk_start[2] + w * (f->walk_end[2] - f->walk_start[2]);
    // x and z must be set first, because the ground is sampled under the new position. The y
    // values of the walk's ends are heights above the ground, not world heights.
    bb->y = ground_height(terrain, bb->x, bb->z) + f->walk_start[1] +
            w * (f->walk_end[1] - f->walk_start[1]);
    // Pictures 0 to 2 play within the second before the walk, 3 during it and 4 once it is over.
    int picture = t < s + 0.1f ? 0 : t < s + 0.4f ? 1 : t < s + 1 ? 2 : t < s + 1 + walk ? 3 : 4;
    set_billboard_texture(f->billboard, f->textures[picture], 1);
}

// Pictures of the finish flagger: default, half way, last lap, finished.
static void animate_finish_flagger(void)
{
    if (!track_billboard(finish_flagger.billboard))
        return;
    int g = standings_count > 0 ? standings[0].gates_passed : 0;
    // This also guards the division below, which needs a positive normal lap count.
    if (g + 1 >= first_lap_gate_count && normal_lap_gate_count <= 0)
        return;   // past the first lap of a track that has no other
    // Counts the leader's laps, one gate early because of the + 1. With 10 gates in the first lap
    // and 8 in the others, 8 gates passed give 0 laps, 9 give 1 and 17 give 2.
    int laps = g + 1 < first_lap_gate_count
                   ? 0
                   : (g + 1 - first_lap_gate_count) / normal_lap_gate_count + 1;
    // The tests run from the finish backwards, so the later stage wins when two match: with
    // last_lap 2 and halfway_lap 1, one completed lap shows the last-lap picture.
    int picture = laps >= race_clock.last_lap          ? 3
                  : laps == race_clock.last_lap - 1    ? 2
                  : laps == race_clock.halfway_lap     ? 1
                                                       : 0;
    set_billboard_texture(finish_flagger.billboard, finish_flagger.textures[picture], 1);
}

// Works in two passes through the checkpoints' flagged marks: riders who are down mark the
// checkpoint at their place in the lap, then a flagger waves if one of its checkpoints is marked.
// The marks are cleared first, so a flag drops once the rider is up or has moved on.
static void animate_track_flaggers(void)
{
    for (int c = 0; c < checkpoint_count; c++)
        checkpoints[c].flagged = 0;
    for (int r = 0; r < standings_count; r++) {
        int slot = standings[r].slot;
        if (slot < 0 || slot >= MAX_RIDERS || !bike_slots[slot] || !bike_is_down(bike_slots[slot]))
            continue;
        int i = standings[r].gates_passed;
        if (i < 0)
            i = 0;
        if (i >= first_lap_gate_count) {
            if (normal_lap_gate_count <= 0)
                continue;   // no gate ahead after the first lap
            // lap_gates holds the first lap followed by one normal lap, so later laps wrap into
            // the second part. With 10 and 8 gates, 20 passed gives 10 + 10 % 8 = 12.
            i = first_lap_gate_count + (i - first_lap_gate_count) % normal_lap_gate_count;
        }
        int c = lap_gates[i];
        // Untimed gates are stored with TRACK_UNTIMED_GATE added; taking it off leaves the
        // checkpoint index.
        if (c >= TRACK_UNTIMED_GATE)
            c -= TRACK_UNTIMED_GATE;
        if (c >= 0 && c < checkpoint_count)
            checkpoints[c].flagged = 1;
    }
    for (int i = 0; i < track_flaggers.count; i++) {
        const Flagger *f = (const Flagger *)grow_array_at(&track_flaggers, i);
        int flagged = 0;
        for (int c : f->checkpoint)
            if (c >= 0 && c < checkpoint_count && checkpoints[c].flagged)
                flagged = 1;
        set_billboard_texture(f->billboard, flagged ? f->flag_texture : f->idle_texture, 0);
    }
}

void render_animate_flaggers(void)
{
    // Without gates there is no entry of lap_gates to index, so the flaggers keep their pictures
    // and places.
    if (first_lap_gate_count + normal_lap_gate_count <= 0)
        return;
    animate_start_flagger();
    animate_finish_flagger();
    animate_track_flaggers();
}

// ---- bikes

static float frame_distance(const Bike *a, const Bike *b)
{
    const dReal *pa = dBodyGetPosition(bike_get_frame_body(a));
    const dReal *pb = dBodyGetPosition(bike_get_frame_body(b));
    double dx = pa[0] - pb[0], dy = pa[1] - pb[1], dz = pa[2] - pb[2];
    return (float)sqrt(dx * dx + dy * dy + dz * dz);
}

// Distances are measured from the first local rider only, even if there are several. Offline
// without a local rider, as there is nobody to be near, all bikes are solid.
void render_bike_fades(float fade[MAX_RIDERS])
{
    int first_local = -1;
    for (int j = 0; j < MAX_RIDERS; j++)
        if (bike_slots[j] && rider_kinds[j] == RIDER_LOCAL) {
            first_local = j;
            break;
        }
    for (int j = 0; j < MAX_RIDERS; j++) {
        fade[j] = 0;
        if (!bike_slots[j])
            continue;
        if (race_online()) {
            // A remote rider not heard from for 128 ticks, one second, is hidden at once. Online
            // fades are thus 0 or 1, and the blended pass draws nothing.
            int stale = rider_kinds[j] == RIDER_REMOTE && j != client_slot &&
                        race_clock.tick - last_state_tick[j] >= 128;
            fade[j] = stale ? 0.0f : 1.0f;
        } else if (first_local < 0 || rider_kinds[j] != RIDER_REMOTE) {
            fade[j] = 1;
        } else {
            fade[j] = render_ghost_fade(frame_distance(bike_slots[first_local], bike_slots[j]),
                                        ghost_fade_distance);
        }
    }
}

static int bike_draw_mode(int slot, int viewed_slot)
{
    if (slot != viewed_slot)
        return 0;
    return hide_first_person_rider ? 1 : 2;
}

// Takes exactly the bikes with a fade of 1 or more, and draw_bikes_faded takes those between 0 and
// 1, so no bike is drawn twice. The two tests must be changed together.
static void draw_bikes_opaque(const float fade[MAX_RIDERS], int viewed_slot)
{
    if (!render_draw_bike)
        return;   // the bike drawing is wired in by the layer that owns it
    for (int j = 0; j < MAX_RIDERS; j++)
        if (bike_slots[j] && fade[j] >= 1)
            render_draw_bike(j, bike_draw_mode(j, viewed_slot));
}

static void draw_bikes_faded(const float fade[MAX_RIDERS], int viewed_slot)
{
    if (!render_draw_bike)
        return;
    for (int j = 0; j < MAX_RIDERS; j++) {
        // a bike faded to nothing is not drawn at all: it would still write depth
        if (!bike_slots[j] || fade[j] >= 1 || !(fade[j] > 0))
            continue;
        bike_draw_alpha = fade[j];
        render_draw_bike(j, bike_draw_mode(j, viewed_slot));
        // Put back at once, since the next frame's solid bikes and statues use the same value.
        bike_draw_alpha = 1;
    }
}

// ---- robot lines (super-debug)

static float line_alpha(const LinePoint *p, const float camera[3])
{
    float dx = p->x - camera[0], dy = p->y - camera[1], dz = p->z - camera[2];
    // Opacity falls with the square of the distance: 0.9 at 10 ft, 0.6 at 20 ft, and the floor of
    // 0.0625 from about 30.6 ft, so distant lines stay faintly visible.
    float a = 1 - 0.001f * (dx * dx + dy * dy + dz * dz);
    return a < 0.0625f ? 0.0625f : (a > 1 ? 1 : a);
}

static void draw_robot_lines(const float camera[3])
{
    if (!line_table)
        return;
    glDisable(GL_TEXTURE_2D);
    glEnable(GL_BLEND);
    glBlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
    // The lines are tested against depth but do not write it, so they cannot hide each other or
    // alter the depth the lens flares read later.
    glDepthMask(GL_FALSE);
    // One row of slots per timed segment.
    int slots = (first_lap_timed_gates + normal_lap_timed_gates) * TRACK_LINE_SLOTS;
    for (int i = 0; i < slots; i++) {
        const LineSlot *line = &line_table[i];
        if (!line->points || line->point_count <= 0)
            continue;
        glBegin(GL_LINE_STRIP);
        for (int k = 0; k < line->point_count; k++) {
            const LinePoint *p = &line->points[k];
            glColor4f(1, 1, 1, line_alpha(p, camera));
            glVertex3f(p->x, p->y, p->z);
        }
        glEnd();
    }
    glDepthMask(GL_TRUE);
    glDisable(GL_BLEND);
    glEnable(GL_TEXTURE_2D);
}

// ---- sky, light

struct SkyFace {
    // An index into sky_textures, looked up when the face is drawn.
    int texture;
    float corners[4][3];
};
// Corners run top left, bottom left, bottom right, top right as seen from inside the cube. That is
// counter-clockwise, which back-face culling needs, and it must match the order of SKY_TEXCOORDS.
static const SkyFace SKY_FACES[5] = {
    {SKY_NORTH, {{-1, 1, -1}, {-1, -1, -1}, {1, -1, -1}, {1, 1, -1}}},
    {SKY_EAST, {{1, 1, -1}, {1, -1, -1}, {1, -1, 1}, {1, 1, 1}}},
    {SKY_SOUTH, {{1, 1, 1}, {1, -1, 1}, {-1, -1, 1}, {-1, 1, 1}}},
    {SKY_WEST, {{-1, 1, 1}, {-1, -1, 1}, {-1, -1, -1}, {-1, 1, -1}}},
    {SKY_UP, {{-1, 1, 1}, {-1, 1, -1}, {1, 1, -1}, {1, 1, 1}}},
};
// Inset by 1/128 at each edge, so that filtering at the seams between faces stays off the
// texture's border.
static const float SKY_TEXCOORDS[4][2] = {
    {1 / 128.0f, 1 / 128.0f}, {1 / 128.0f, 127 / 128.0f}, {127 / 128.0f, 127 / 128.0f}, {127 / 128.0f, 1 / 128.0f},
};

// Must run while the model-view matrix holds only the camera's rotation: the cube is then centred
// on the camera and the sky does not shift as the camera moves.
static void draw_sky(void)
{
    glDisable(GL_BLEND);
    glTexEnvi(GL_TEXTURE_ENV, GL_TEXTURE_ENV_MODE, GL_DECAL);
    glColor4f(1, 1, 1, 1);
    glPushMatrix();
    glScalef(SKY_SCALE, SKY_SCALE, SKY_SCALE);
    for (const SkyFace &face : SKY_FACES) {
        TextureId tex = sky_textures[face.texture];
        if (tex) {
            glEnable(GL_TEXTURE_2D);
            glBindTexture(GL_TEXTURE_2D, tex);
        } else {
            glDisable(GL_TEXTURE_2D);   // a face whose texture failed: untextured
        }
        glBegin(GL_QUADS);
        for (int c = 0; c < 4; c++) {
            glTexCoord2fv(SKY_TEXCOORDS[c]);
            glVertex3fv(face.corners[c]);
        }
        glEnd();
    }
    glPopMatrix();
    glEnable(GL_TEXTURE_2D);
}

static void set_light(void)
{
    const Lighting *l = &track_lighting;
    float global[4] = {l->global_ambient[0], l->global_ambient[1], l->global_ambient[2], 1};
    // The fourth component 0 makes this a direction, not a place. OpenGL transforms it by the
    // model-view matrix current at the glLightfv call, so set_light has to come after
    // load_view_rotation.
    float pos[4] = {l->sun_vector[0], l->sun_vector[1], l->sun_vector[2], 0};
    float ambient[4] = {l->ambient[0], l->ambient[1], l->ambient[2], 1};
    float sun[4] = {l->sun_color[0], l->sun_color[1], l->sun_color[2], 1};
    glEnable(GL_LIGHT0);
    glLightModeli(GL_LIGHT_MODEL_LOCAL_VIEWER, 1);
    glLightModelfv(GL_LIGHT_MODEL_AMBIENT, global);
    glLightfv(GL_LIGHT0, GL_POSITION, pos);
    glLightfv(GL_LIGHT0, GL_AMBIENT, ambient);
    glLightfv(GL_LIGHT0, GL_DIFFUSE, sun);
    glLightfv(GL_LIGHT0, GL_SPECULAR, sun);
}

// A rotation's transpose is its inverse, so this turns world directions into camera ones. The
// camera's position is left out; render_world applies it after the sky.
static void load_view_rotation(const float r[9])
{
    // the transpose of the camera rotation, column-major
    float m[16] = {r[0], r[1], r[2], 0, r[3], r[4], r[5], 0, r[6], r[7], r[8], 0, 0, 0, 0, 1};
    glLoadIdentity();
    glMultMatrixf(m);
}

static void start_frame(const float camera_position[3], const float camera_rotation[9])
{
    render_stat_triangles = render_stat_vertices = 0;
    render_stat_billboards = render_stat_texture_changes = 0;
    shader_switch_count = 0;
    // Flaggers come before texture_animate, so an animation started this frame is already known
    // when the textures are advanced to the same tick.
    render_animate_flaggers();
    texture_animate(race_clock.tick);
    memcpy(camera_pos, camera_position, sizeof camera_pos);
    memcpy(camera_rot, camera_rotation, sizeof camera_rot);
    if (terrain->heights) {
        memcpy(terrain->view_pos, camera_position, sizeof terrain->view_pos);
        // The camera looks down its own negative z axis, so the view direction is the third column
        // of the rotation, negated; an unrotated camera gives (0, 0, -1).
        terrain->view_dir[0] = -camera_rotation[2];
        terrain->view_dir[1] = -camera_rotation[5];
        terrain->view_dir[2] = -camera_rotation[8];
        // the projection view_set_3d sets next: only the blocks it shows wait
        float half_extent[2];
        view_extents((float)view_window_width, (float)view_window_height, view_field_of_view, half_extent);
        GroundTexView view;
        groundtex_view_frustum(&view, camera_position, camera_rotation, half_extent, VIEW_FAR_PLANE);
        groundtex_update_view(terrain, &view);
    }
}

void render_world(const float camera_position[3], const float camera_rotation[9],
                  int viewed_slot)
{
    start_frame(camera_position, camera_rotation);
    view_set_3d((float)view_window_width, (float)view_window_height);
    load_view_rotation(camera_rotation);
    if (gl_fragment_shader)
        shader_set_env_matrix(camera_rotation);
    // The test stays enabled with GL_ALWAYS instead of being switched off, because OpenGL writes
    // no depth while it is disabled. The ground thus overwrites in drawing order yet leaves the
    // depth that bikes and billboards are tested against.
    glEnable(GL_DEPTH_TEST);
    glDepthFunc(GL_ALWAYS);
    // glClear obeys the depth mask too, so it must be on before the clear below.
    glDepthMask(GL_TRUE);
    glDisable(GL_LIGHTING);
    glDisable(GL_ALPHA_TEST);
    glEnable(GL_CULL_FACE);
    // the sky has no bottom: nothing of the last frame may show below it
    if (fog_density > 0)
        glClearColor(fog_color[0], fog_color[1], fog_color[2], 1);
    else
        glClearColor(0.196078f, 0.6f, 0.8f, 1);
    glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
    if (!fugly)
        draw_sky();
    // Switched on after the sky, which would otherwise vanish in the fog at its distance.
    if (fog_density > 0)
        glEnable(GL_FOG);
    glTranslatef(-camera_position[0], -camera_position[1], -camera_position[2]);
    if (terrain->heights)
        groundlod_draw(terrain);
    set_light();
    glDepthFunc(GL_LEQUAL);
    glEnable(GL_ALPHA_TEST);
    glAlphaFunc(GL_GEQUAL, 0.75f);
    float fade[MAX_RIDERS];
    render_bike_fades(fade);
    draw_bikes_opaque(fade, viewed_slot);
    scene_draw_statues(camera_position);
    // The alpha test drops fragments below 0.75, so it has to be off before the faded bikes, most
    // of whose range lies under that.
    glDisable(GL_ALPHA_TEST);
    glDisable(GL_LIGHTING);
    billboards_draw(camera_position, camera_rotation);
    // Drawn after the ground, solid bikes, statues and billboards, because blending needs what
    // lies behind to be in the picture already.
    draw_bikes_faded(fade, viewed_slot);
    if (gl_fragment_shader)
        shader_use(SHADER_FIXED);
    if (render_debug_level >= 2)
        draw_robot_lines(camera_position);
    if (fog_density > 0)
        glDisable(GL_FOG);
    // Flares are placed directly in camera space on the plane z = -1, so the view matrix is
    // dropped and nearer scenery must not reject them.
    glLoadIdentity();
    glDepthFunc(GL_ALWAYS);
    render_lens_flares(camera_position, camera_rotation);
}

// ---- lens flares

static float edge_fade(float s, float x, float margin)
{
    // Dims a flare as it nears the window's edge, so it does not pop out. With x = 0.6 and margin
    // = 0.01875, s = 0.59 gives 0.01 / 0.01875, about 0.53.
    float f = 1;
    if (s < margin - x)
        f = (s + x) / margin;
    else if (s > x - margin)
        f = (x - s) / margin;
    return f < 0 ? 0 : (f > 1 ? 1 : f);
}

static void evaluate_flare(LensFlare *f, const float camera[3], const float r[9],
                           const float half_extent[2], int width, int height,
                           const PixelReader *reader)
{
    // Zero first: each early return below then leaves the flare undrawn, whatever its old screen
    // point.
    f->intensity = 0;
    float v[3];
    // A vector flare is a direction, so the camera's position does not affect it; a placed one is
    // taken relative to the camera.
    for (int i = 0; i < 3; i++)
        v[i] = f->is_vector ? f->position[i] : f->position[i] - camera[i];
    float e[3];
    for (int c = 0; c < 3; c++)
        e[c] = v[0] * r[c] + v[1] * r[3 + c] + v[2] * r[6 + c];
    float X = half_extent[0], Y = half_extent[1];
    // e is in camera space, where points ahead have negative z. This keeps points within the
    // view's sides and in front, so the division by e[2] below cannot be by zero.
    if (!(fabsf(e[0]) <= -e[2] * X && fabsf(e[1]) <= -e[2] * Y) || !(e[2] < 0))
        return;
    float sx = -e[0] / e[2], sy = -e[1] / e[2];
    f->screen_x = sx;
    f->screen_y = sy;
    float cx = (sx + X) / (2 * X), cy = (sy + Y) / (2 * Y);
    cx = cx < 0 ? 0 : (cx > 1 ? 1 : cx);
    cy = cy < 0 ? 0 : (cy > 1 ? 1 : cy);
    int px = (int)(cx * (float)width), py = (int)(cy * (float)height);
    // A point exactly on the right or top edge gives cx or cy = 1 and so a pixel one past the
    // last, which is rejected here.
    if (px < 0 || px >= width || py < 0 || py >= height)
        return;
    unsigned char rgb[3];
    reader->colour(reader->context, px, py, rgb);
    if (rgb[0] <= 223 || rgb[1] <= 223 || rgb[2] <= 223)
        return;   // the sun shows only against bright sky
    float depth = render_linear_depth(reader->depth(reader->context, px, py));
    // For a direction, 0.4 on the linear scale is about 2000 ft: nearer things block it, while a
    // sky face straight ahead, at 2886 ft, gives about 0.58.
    float threshold = 0.4f;
    if (!f->is_vector) {
        // The flare's own distance on the scale of render_linear_depth; at 100 ft it is 99.75 *
        // 0.00020001, about 0.02. The pixel must be at least that far away.
        threshold = (-e[2] - 0.25f) * 0.00020001f;
        threshold = threshold < 0 ? 0 : (threshold > 1 ? 1 : threshold);
    }
    if (!(threshold <= depth))
        return;
    float margin = (X < Y ? X : Y) / 32;
    float fx = edge_fade(sx, X, margin), fy = edge_fade(sy, Y, margin);
    f->intensity = fx < fy ? fx : fy;
}

void render_lens_flares_evaluate(LensFlare *flares, int count, const float camera[3],
                                 const float rotation[9], const float half_extent[2], int width,
                                 int height, const PixelReader *reader)
{
    for (int i = 0; i < count; i++)
        evaluate_flare(&flares[i], camera, rotation, half_extent, width, height, reader);
}

static void gl_read_colour(void *context, int x, int y, unsigned char rgb[3])
{
    (void)context;
    glPixelStorei(GL_PACK_ALIGNMENT, 1);
    // Reading back makes the processor wait for the drawing to finish. Colour is read before
    // depth, so a flare over a dark pixel costs one read, not two.
    glReadPixels(x, y, 1, 1, GL_RGB, GL_UNSIGNED_BYTE, rgb);
}

static float gl_read_depth(void *context, int x, int y)
{
    (void)context;
    float depth = 0;
    glReadPixels(x, y, 1, 1, GL_DEPTH_COMPONENT, GL_FLOAT, &depth);
    return depth;
}

static void draw_flare(const LensFlare *f)
{
    for (int k = 0; k < f->element_count && k < FLARE_MAX_ELEMENTS; k++) {
        glBindTexture(GL_TEXTURE_2D, f->texture[k]);
        float u = f->offset[k][0], v = f->offset[k][1];
        // Places each element relative to the line from the screen's centre to the light: v moves
        // it along that line and u at right angles. With the light at (0.4, 0.2), u = 0 and v =
        // -0.5 give (-0.2, -0.1), across the centre.
        float cx = v * f->screen_x + u * f->screen_y, cy = v * f->screen_y - u * f->screen_x;
        float s = f->size[k];
        glColor4f(f->intensity * f->color[k][0], f->intensity * f->color[k][1],
                  f->intensity * f->color[k][2], 1);
        glBegin(GL_QUADS);
        glTexCoord2f(0, 1);
        glVertex3f(cx - s, cy + s, -1);
        glTexCoord2f(0, 0);
        glVertex3f(cx - s, cy - s, -1);
        glTexCoord2f(1, 0);
        glVertex3f(cx + s, cy - s, -1);
        glTexCoord2f(1, 1);
        glVertex3f(cx + s, cy + s, -1);
        glEnd();
    }
}

void render_lens_flares(const float camera[3], const float rotation[9])
{
    if (lens_flares.count == 0 || !lens_flares_enabled)
        return;
    LensFlare *flares = (LensFlare *)lens_flares.data;
    PixelReader reader = {nullptr, gl_read_colour, gl_read_depth};
    // All flares are evaluated before the first is drawn; otherwise the light one adds could
    // brighten the pixel another is tested on.
    render_lens_flares_evaluate(flares, lens_flares.count, camera, rotation, view_half_extent,
                                view_window_width, view_window_height, &reader);
    glEnable(GL_BLEND);
    glBlendFunc(GL_SRC_ALPHA, GL_ONE);
    glEnable(GL_TEXTURE_2D);
    // The sky sets GL_DECAL, which does not multiply the texture by the colour; the flare's
    // intensity is carried in that colour and needs GL_MODULATE.
    glTexEnvi(GL_TEXTURE_ENV, GL_TEXTURE_ENV_MODE, GL_MODULATE);
    glDisable(GL_CULL_FACE);
    for (int i = 0; i < lens_flares.count; i++)
        if (flares[i].intensity != 0)
            draw_flare(&flares[i]);
    glEnable(GL_CULL_FACE);
}
