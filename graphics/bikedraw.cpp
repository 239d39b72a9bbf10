// bikedraw.cpp — bikes and riders from their bodies' poses.
//
// Rigid parts are pushed onto their bodies' poses and drawn lit, then again in
// an additive environment pass for their reflective parts. The rider's nine
// bones come out in world coordinates, so the skinned rider is drawn in the
// world frame. The rider body's drawn pose (leaned back near the bars) is
// computed here and never written back: the physics bodies are only read.

#include "graphics/bikedraw.h"

#include <math.h>
#include <stdint.h>
#include <string.h>

#include <GL/gl.h>
#include <GL/glext.h>

#include "bike/bike_feet.h"
#include "graphics/glext.h"
#include "graphics/render_world.h"
#include "graphics/view.h"
#include "bike/race_values.h"
#include "graphics/shader.h"
#include "resources/gl_seam.h"
#include "terrain/track.h"

void (*bikedraw_hook)(const Bike *bike, int part, int pass);
int bikedraw_view_culling = 1;
int bikedraw_opaque_unblended = 1;

// ---- small vector helpers

static void sub3(float o[3], const float a[3], const float b[3])
{
    for (int i = 0; i < 3; i++)
        o[i] = a[i] - b[i];
}

static float dot3(const float a[3], const float b[3])
{
    return a[0] * b[0] + a[1] * b[1] + a[2] * b[2];
}

static void cross3(float o[3], const float a[3], const float b[3])
{
    float t[3] = {a[1] * b[2] - a[2] * b[1], a[2] * b[0] - a[0] * b[2], a[0] * b[1] - a[1] * b[0]};
    memcpy(o, t, sizeof t);
}

static float len3(const float a[3])
{
    return sqrtf(dot3(a, a));
}

// Unit vector along a; a stays as it is when it has no length.
static void normalize3(float o[3], const float a[3])
{
    float l = len3(a);
    for (int i = 0; i < 3; i++)
        o[i] = l > 0 ? a[i] / l : a[i];
}

static void madd3(float o[3], const float a[3], float s, const float b[3])
{
    for (int i = 0; i < 3; i++)
        o[i] = a[i] + s * b[i];
}

// Some unit vector square to the unit vector u.
static void perpendicular3(float o[3], const float u[3])
{
    const float x[3] = {1, 0, 0}, y[3] = {0, 1, 0};
    cross3(o, fabsf(u[0]) < 0.9f ? x : y, u);
    normalize3(o, o);
}

static void pose_point(const RiderDrawPose *pose, const float p[3], float out[3])
{
    const float *r = pose->rot;
    for (int i = 0; i < 3; i++)
        out[i] = pose->pos[i] + r[i * 3] * p[0] + r[i * 3 + 1] * p[1] + r[i * 3 + 2] * p[2];
}

static void pose_vector(const RiderDrawPose *pose, const float v[3], float out[3])
{
    const float *r = pose->rot;
    for (int i = 0; i < 3; i++)
        out[i] = r[i * 3] * v[0] + r[i * 3 + 1] * v[1] + r[i * 3 + 2] * v[2];
}

static void pose_axis(const RiderDrawPose *pose, int axis, float out[3])
{
    for (int i = 0; i < 3; i++)
        out[i] = pose->rot[i * 3 + axis];
}

static void body_point(dBodyID body, const float p[3], float out[3])
{
    dVector3 w;
    dBodyGetRelPointPos(body, p[0], p[1], p[2], w);
    for (int i = 0; i < 3; i++)
        out[i] = (float)w[i];
}

static void body_pose(dBodyID body, float pos[3], float rot[9])
{
    const dReal *p = dBodyGetPosition(body);
    const dReal *r = dBodyGetRotation(body);
    for (int i = 0; i < 3; i++) {
        pos[i] = (float)p[i];
        for (int j = 0; j < 3; j++)
            rot[i * 3 + j] = (float)r[i * 4 + j];
    }
}

// ---- inverse kinematics

void bikedraw_two_bone_ik(float joint[3], const float root[3], float a, const float target[3],
                          float b, const float pole[3])
{
    float to_target[3], u[3], p[3], to_pole[3];
    sub3(to_target, target, root);
    sub3(to_pole, pole, root);
    float d = len3(to_target);
    if (d > 1e-6f) {
        for (int i = 0; i < 3; i++)
            u[i] = to_target[i] / d;
    } else {
        // The target sits on the root: bend in any plane square to the pole.
        float pole_dir[3] = {0, 1, 0};
        if (len3(to_pole) > 0)
            normalize3(pole_dir, to_pole);
        perpendicular3(u, pole_dir);
    }
    float reach = 0.95f * (a + b);
    if (d >= reach)
        d = reach;
    // Nearer than the bones can fold: as folded as they go.
    float fold = fabsf(a - b) + 1e-4f * (a + b);
    if (d < fold)
        d = fold;
    float g = (a * a + d * d - b * b) / (2 * d);
    float k2 = a * a - g * g;
    float k = k2 > 0 ? sqrtf(k2) : 0;
    madd3(p, to_pole, -dot3(to_pole, u), u);
    if (len3(p) > 1e-6f)
        normalize3(p, p);
    else
        perpendicular3(p, u);   // pole on the limb's line: any side
    for (int i = 0; i < 3; i++)
        joint[i] = root[i] + g * u[i] + k * p[i];
}

// ---- the rider's drawn pose

// Fully leaned back, the body's y axis turns toward its z axis by this slope.
static const float RIDER_LEAN_BACK = 0.375f;

void bikedraw_rider_pose(const Bike *bike, RiderDrawPose *pose)
{
    const BikeInfo *info = &bike->info;
    body_pose(bike->rider_body, pose->pos, pose->rot);
    pose->lean_weight = 0;
    float a_local[3] = {0, info->shoulder_points[0][1], info->shoulder_points[0][2]};
    float b_local[3] = {0, info->grip_points[0][1], info->grip_points[0][2]};
    float a[3], b[3], d[3];
    pose_point(pose, a_local, a);
    body_point(bike->upper_fork_body, b_local, b);
    sub3(d, a, b);
    float w = 1.25f - len3(d);
    w = w < 0 ? 0 : w > 1 ? 1 : w;
    if (!(w > 0))
        return;
    float xb[3], yb[3], zb[3], y1[3], z1[3], y2[3];
    pose_axis(pose, 0, xb);
    pose_axis(pose, 1, yb);
    pose_axis(pose, 2, zb);
    madd3(y1, yb, RIDER_LEAN_BACK * w, zb);
    normalize3(y1, y1);
    cross3(z1, xb, y1);
    cross3(y2, z1, xb);
    float hip_before[3], hip_after[3];
    pose_point(pose, info->hip_points[0], hip_before);
    for (int i = 0; i < 3; i++) {
        pose->rot[i * 3] = xb[i];
        pose->rot[i * 3 + 1] = y2[i];
        pose->rot[i * 3 + 2] = z1[i];
    }
    pose_point(pose, info->hip_points[0], hip_after);
    for (int i = 0; i < 3; i++)
        pose->pos[i] += hip_before[i] - hip_after[i];
    pose->lean_weight = w;
}

// ---- head

static void head_rest_frame(const float xb[3], const float h0[3], float rotation[9])
{
    float z[3], y[3];
    normalize3(z, h0);
    cross3(y, z, xb);
    normalize3(y, y);
    for (int i = 0; i < 3; i++) {
        rotation[i * 3] = xb[i];
        rotation[i * 3 + 1] = y[i];
        rotation[i * 3 + 2] = z[i];
    }
}

void bikedraw_head_pose(const Bike *bike, const RiderDrawPose *pose, float position[3],
                        float rotation[9])
{
    pose_point(pose, bike->info.head_point, position);
    float xb[3], yb[3], zb[3];
    pose_axis(pose, 0, xb);
    pose_axis(pose, 1, yb);
    pose_axis(pose, 2, zb);
    const dReal *vel = dBodyGetLinearVel(bike->rider_body);
    float v[3] = {(float)vel[0], (float)vel[1], (float)vel[2]};
    float back = dot3(v, zb);
    if (back >= 0)
        madd3(v, v, -back, zb);
    float w[3];
    sub3(w, zb, v);
    float wl = len3(w);
    if (wl < 32)
        madd3(w, zb, -(wl / 32), v);
    float q = sqrtf(w[0] * w[0] + w[2] * w[2]);
    float lift = q * (60 - q) * 0.005833333333333333f;
    float n[3] = {w[0], (lift > 0 ? lift : 0) + 0.25f * q, w[2]};

    const float up[3] = {0, 1, 0};
    float t0[3], h0[3];
    for (int i = 0; i < 3; i++) {
        t0[i] = (1.5f * yb[i] - zb[i]) * 0.5547002f;
        h0[i] = (1.5f * yb[i] + zb[i]) * 0.5547002f;
    }
    if (!(len3(n) > 1e-6f)) {   // no horizontal wind at all (the body's z straight up)
        head_rest_frame(xb, h0, rotation);
        return;
    }
    normalize3(n, n);
    float u[3], to_up[3];
    sub3(to_up, up, t0);
    float tl = len3(to_up);
    if (tl <= 0.5f)
        memcpy(u, up, sizeof u);
    else
        madd3(u, t0, 0.5f / tl, to_up);
    float s = dot3(t0, n);
    float h1[3], dh[3];
    madd3(h1, n, 2 * s, t0);
    sub3(dh, h1, h0);
    float dl = len3(dh);
    if (dl > 0.75f)
        madd3(h1, h0, 0.75f / dl, dh);
    float c = dot3(t0, h1);
    float h2[3];
    madd3(h2, h1, -c + 0.33333334f * c, t0);
    float x[3], y[3], z[3];
    cross3(x, u, h2);
    if (!(len3(x) > 1e-6f)) {
        head_rest_frame(xb, h0, rotation);
        return;
    }
    cross3(y, h2, x);
    normalize3(x, x);
    normalize3(y, y);
    normalize3(z, h2);
    for (int i = 0; i < 3; i++) {
        rotation[i * 3] = x[i];
        rotation[i * 3 + 1] = y[i];
        rotation[i * 3 + 2] = z[i];
    }
}

// ---- bones

static void set_bone(float bone[9], const float r0[3], const float r1[3], const float r2[3])
{
    memcpy(bone, r0, 3 * sizeof(float));
    memcpy(bone + 3, r1, 3 * sizeof(float));
    memcpy(bone + 6, r2, 3 * sizeof(float));
}

// A bone whose axis `axis` lies along `along`; the next axis is square to
// side and along, the last square to both.
static void bone_along(float bone[9], int axis, const float along[3], const float side[3])
{
    float r[3][3];
    int next = (axis + 1) % 3, last = (axis + 2) % 3;
    normalize3(r[axis], along);
    cross3(r[next], side, r[axis]);
    normalize3(r[next], r[next]);
    cross3(r[last], r[axis], r[next]);
    set_bone(bone, r[0], r[1], r[2]);
}

// An upper arm along `along`, its third axis square to the arm and the
// shoulder-to-hip line down.
static void upper_arm_bone(float bone[9], const float along[3], const float down[3])
{
    float r0[3], r1[3], r2[3];
    normalize3(r0, along);
    cross3(r2, r0, down);
    normalize3(r2, r2);
    cross3(r1, r2, r0);
    set_bone(bone, r0, r1, r2);
}

void bikedraw_arms(const Bike *bike, const RiderDrawPose *pose, float joints[][3],
                   float bones[][9])
{
    const BikeInfo *info = &bike->info;
    const float *sa_l = info->shoulder_points[0], *sb_l = info->shoulder_points[1];
    float sa[3], sb[3], ga[3], gb[3], bar[3];
    pose_point(pose, sa_l, sa);
    pose_point(pose, sb_l, sb);
    body_point(bike->upper_fork_body, info->grip_points[0], ga);
    body_point(bike->upper_fork_body, info->grip_points[1], gb);
    sub3(bar, gb, ga);
    float m = sb[1] - sa[1];
    float pa_l[3] = {sa_l[0] - 0.5f, sa_l[1] - ((m > 0 ? m : 0) * 1.5f + 1), sa_l[2] + 2};
    float pb_l[3] = {sb_l[0] + 0.5f,
                     sb_l[1] - ((-m > 0 ? -m : 0) * 1.5f + bike->throttle * 0.125f + 0.9f),
                     sb_l[2] + 2};
    float pa[3], pb[3], ea[3], eb[3];
    pose_point(pose, pa_l, pa);
    pose_point(pose, pb_l, pb);
    madd3(pa, pa, -1, bar);
    madd3(pb, pb, 1, bar);
    bikedraw_two_bone_ik(ea, sa, info->upper_arm_length, ga, info->forearm_length, pa);
    bikedraw_two_bone_ik(eb, sb, info->upper_arm_length, gb, info->forearm_length, pb);

    float dl[3] = {0, sa_l[1] - info->hip_points[0][1], sa_l[2] - info->hip_points[0][2]}, D[3];
    pose_vector(pose, dl, D);
    float t[3], s[3];
    // forearms, their second axis square to the line between the grips
    sub3(t, ea, ga);
    sub3(s, ga, gb);
    bone_along(bones[RIDER_BONE_FOREARM_A], 0, t, s);
    sub3(t, gb, eb);
    sub3(s, gb, ga);
    bone_along(bones[RIDER_BONE_FOREARM_B], 0, t, s);
    sub3(t, sa, ea);
    upper_arm_bone(bones[RIDER_BONE_UPPER_ARM_A], t, D);
    sub3(t, eb, sb);
    upper_arm_bone(bones[RIDER_BONE_UPPER_ARM_B], t, D);
    memcpy(joints[RIDER_BONE_FOREARM_A], ea, sizeof ea);
    memcpy(joints[RIDER_BONE_FOREARM_B], eb, sizeof eb);
    memcpy(joints[RIDER_BONE_UPPER_ARM_A], sa, sizeof sa);
    memcpy(joints[RIDER_BONE_UPPER_ARM_B], sb, sizeof sb);
}

// The shin's side axis: square to the leg's plane when the foot is planted,
// square to the hips when lifted.
static void shin_side(const float hip[3], const float knee[3], const float foot[3],
                      const float h[3], float plant, float out[3])
{
    float a[3], b[3], n[3];
    sub3(a, hip, knee);
    sub3(b, foot, knee);
    cross3(n, a, b);
    if (dot3(n, n) < 0.001f) {
        memcpy(out, h, 3 * sizeof(float));
        return;
    }
    for (int i = 0; i < 3; i++)
        out[i] = h[i] + plant * (n[i] - h[i]);
}

static void leg_bones(const float hip[3], const float knee[3], const float foot[3],
                      const float h[3], float plant, float shin[9], float thigh[9])
{
    float t[3], side[3];
    shin_side(hip, knee, foot, h, plant, side);
    sub3(t, knee, foot);
    bone_along(shin, 1, t, side);
    sub3(t, hip, knee);
    bone_along(thigh, 1, t, h);
}

void bikedraw_legs(const Bike *bike, const RiderDrawPose *pose, float joints[][3],
                   float bones[][9])
{
    const BikeInfo *info = &bike->info;
    const float *ha_l = info->hip_points[0], *hb_l = info->hip_points[1];
    float ha[3], hb[3], fa[3], fb[3], wa = 0, wb = 0;
    pose_point(pose, ha_l, ha);
    pose_point(pose, hb_l, hb);
    bikedraw_foot_points(bike, fa, &wa, fb, &wb);
    float pa_l[3] = {ha_l[0] - 0.5f, ha_l[1], ha_l[2] - 2};
    float pb_l[3] = {hb_l[0] + 0.5f, hb_l[1], hb_l[2] - 2};
    float pa[3], pb[3], ka[3], kb[3], h[3];
    pose_point(pose, pa_l, pa);
    pose_point(pose, pb_l, pb);
    bikedraw_two_bone_ik(ka, ha, info->thigh_length, fa, info->shin_length, pa);
    bikedraw_two_bone_ik(kb, hb, info->thigh_length, fb, info->shin_length, pb);
    sub3(h, hb, ha);
    leg_bones(ha, ka, fa, h, wa, bones[RIDER_BONE_SHIN_A], bones[RIDER_BONE_THIGH_A]);
    leg_bones(hb, kb, fb, h, wb, bones[RIDER_BONE_SHIN_B], bones[RIDER_BONE_THIGH_B]);
    memcpy(joints[RIDER_BONE_SHIN_A], ka, sizeof ka);
    memcpy(joints[RIDER_BONE_SHIN_B], kb, sizeof kb);
    memcpy(joints[RIDER_BONE_THIGH_A], ha, sizeof ha);
    memcpy(joints[RIDER_BONE_THIGH_B], hb, sizeof hb);
}

void bikedraw_spine(const Bike *bike, const RiderDrawPose *pose, float joints[][3],
                    float bones[][9])
{
    const BikeInfo *info = &bike->info;
    float hc_l[3] = {0, info->hip_points[0][1], info->hip_points[0][2]};
    float sc_l[3] = {0, info->shoulder_points[0][1], info->shoulder_points[0][2]};
    float hc[3], sc[3], r0[3], r1[3], r2[3], t[3];
    pose_point(pose, hc_l, hc);
    pose_point(pose, sc_l, sc);
    pose_axis(pose, 0, r0);
    sub3(t, sc, hc);
    normalize3(r1, t);
    cross3(r2, r0, r1);
    set_bone(bones[RIDER_BONE_SPINE], r0, r1, r2);
    memcpy(joints[RIDER_BONE_SPINE], hc, sizeof hc);
}

// ---- OpenGL side

static void active_unit(int unit)
{
    if (glext.ActiveTextureARB)
        glext.ActiveTextureARB(GL_TEXTURE0_ARB + unit);
}

static void unit_texture(int unit, unsigned int texture)
{
    active_unit(unit);
    if (texture) {
        glBindTexture(GL_TEXTURE_2D, texture);
        glEnable(GL_TEXTURE_2D);
    } else {
        glBindTexture(GL_TEXTURE_2D, 0);
        glDisable(GL_TEXTURE_2D);
    }
}

void bikedraw_bind_textures(unsigned int texture, unsigned int normal_map, unsigned int spec_map)
{
    if (!gl_available())
        return;
    if (gl_fragment_shader && glext.ActiveTextureARB) {
        bool both = normal_map && spec_map;
        unit_texture(2, both ? spec_map : 0);
        unit_texture(1, normal_map);
        active_unit(0);
        shader_use(both ? SHADER_NORM_SPEC_LIT : normal_map ? SHADER_NORM_LIT : SHADER_LIT);
    }
    glBindTexture(GL_TEXTURE_2D, texture);
}

void bikedraw_bind_env_map(unsigned int normal_map)
{
    if (!gl_available() || !gl_fragment_shader || !glext.ActiveTextureARB)
        return;
    unit_texture(1, normal_map);
    active_unit(0);
    shader_use(normal_map ? SHADER_NORM_ENV : SHADER_ENV);
}

void bikedraw_push_body(dBodyID body, float position[3], float rotation[9])
{
    body_pose(body, position, rotation);
    if (!gl_available())
        return;
    const float *r = rotation;
    GLfloat m[16] = {r[0], r[3], r[6], 0, r[1], r[4], r[7], 0,
                     r[2], r[5], r[8], 0, 0,    0,    0,    1};
    glPushMatrix();
    glTranslatef(position[0], position[1], position[2]);
    glMultMatrixf(m);
}

// What one drawing call needs besides its model.
struct DrawContext {
    const Bike *bike;
    const float *camera;
    bool gl;
    int pass;   // 0 lit, 1 environment
    bool culled;   // outside the view: no model is drawn
    bool opaque;   // every fragment's alpha is that of the texture
};

static void note_part(const DrawContext *c, int part)
{
    if (bikedraw_hook)
        bikedraw_hook(c->bike, part, c->pass);
}

static void draw_rigid(const DrawContext *c, int part, const Model *model, dBodyID body)
{
    if (c->culled)
        return;
    note_part(c, part);
    float pos[3], rot[9];
    bikedraw_push_body(body, pos, rot);
    if (!c->gl)
        return;
    if (c->pass == 0)
        model_draw_lit(model, c->camera, pos, rot);
    else
        model_draw_env(model, c->camera, pos, rot);
    glPopMatrix();
}

// The rider's nine bones, world coordinates.
struct RiderBones {
    float joints[RIDER_BONES][3];
    float rotations[RIDER_BONES][9];
};

static void draw_skinned(const DrawContext *c, int part, const Model *model,
                         const RiderDrawPose *pose, const RiderBones *bones)
{
    if (c->culled)
        return;
    note_part(c, part);
    if (!c->gl)
        return;
    const float *origins = (const float *)(c->bike->info.draw_table ? c->bike->info.draw_table
                                                                    : RIDER_REST_JOINTS);
    if (c->pass == 0)
        model_draw_lit_bones(model, c->camera, pose->pos, pose->rot, origins, &bones->joints[0][0],
                             &bones->rotations[0][0], RIDER_BONES);
    else
        model_draw_env_bones(model, c->camera, pose->pos, pose->rot, origins, &bones->joints[0][0],
                             &bones->rotations[0][0], RIDER_BONES);
}

static void draw_head(const DrawContext *c, const Model *model, const float pos[3],
                      const float rot[9])
{
    if (c->culled)
        return;
    note_part(c, BIKEDRAW_HEAD);
    if (!c->gl)
        return;
    GLfloat m[16] = {rot[0], rot[3], rot[6], 0, rot[1], rot[4], rot[7], 0,
                     rot[2], rot[5], rot[8], 0, 0,      0,      0,      1};
    glPushMatrix();
    glTranslatef(pos[0], pos[1], pos[2]);
    glMultMatrixf(m);
    if (c->pass == 0)
        model_draw_lit(model, c->camera, pos, rot);
    else
        model_draw_env(model, c->camera, pos, rot);
    glPopMatrix();
}

// Which models this drawing shows.
struct Visible {
    bool running_gear;   // lower fork, swingarm, wheels
    bool rider;
    const Model *body;   // the rider body model drawn (first-person one in mode 2)
    int body_part;
    bool head;
    bool rider_plate;
};

static Visible visible_parts(const Bike *bike, int mode)
{
    Visible v;
    bool first_person = mode == BIKEDRAW_FIRST_HIDDEN || mode == BIKEDRAW_FIRST_SHOWN;
    v.running_gear = !first_person || bike->crash_timer != 0;
    v.rider = (mode == BIKEDRAW_ALL || mode == BIKEDRAW_FIRST_SHOWN) && bike->rider_body_model;
    v.body = bike->rider_body_model;
    v.body_part = BIKEDRAW_RIDER_BODY;
    if (mode == BIKEDRAW_FIRST_SHOWN && bike->rider_body_fp_model) {
        v.body = bike->rider_body_fp_model;
        v.body_part = BIKEDRAW_RIDER_BODY_FP;
    }
    v.head = mode == BIKEDRAW_ALL && bike->rider_head_model;
    v.rider_plate = mode == BIKEDRAW_ALL && bike->rider_plate_model;
    return v;
}

// Blending a fragment whose alpha is exactly 1 writes its own colour, but
// costs the driver a read of every covered pixel. Without shader programs
// an opaque bike's fragment alpha is the texture's: a texture bound on unit 0
// without an alpha channel draws with blending off.
static void blend_for_texture(const DrawContext *c, unsigned int texture)
{
    if (!c->gl)
        return;
    GLint alpha_bits = 1;
    if (c->opaque && texture)
        glGetTexLevelParameteriv(GL_TEXTURE_2D, 0, GL_TEXTURE_ALPHA_SIZE, &alpha_bits);
    if (alpha_bits == 0)
        glDisable(GL_BLEND);
    else
        glEnable(GL_BLEND);
}

// Binds a group's textures and sets the blending they need.
static void bind_group(const DrawContext *c, unsigned int texture, unsigned int normal_map,
                       unsigned int spec_map)
{
    bikedraw_bind_textures(texture, normal_map, spec_map);
    blend_for_texture(c, texture);
}

static void lit_pass(const DrawContext *c, const Visible &v, const RiderDrawPose *pose,
                     const RiderBones *bones, const float head_pos[3], const float head_rot[9])
{
    const Bike *b = c->bike;
    bind_group(c, b->bike_texture, b->bike_normal_map, b->bike_spec_map);
    if (b->frame_model)
        draw_rigid(c, BIKEDRAW_FRAME, b->frame_model, b->frame_body);
    if (b->upper_fork_model)
        draw_rigid(c, BIKEDRAW_UPPER_FORK, b->upper_fork_model, b->upper_fork_body);
    if (v.running_gear && b->lower_fork_model)
        draw_rigid(c, BIKEDRAW_LOWER_FORK, b->lower_fork_model, b->lower_fork_body);
    if (v.running_gear && b->swingarm_model)
        draw_rigid(c, BIKEDRAW_SWINGARM, b->swingarm_model, b->swingarm_body);
    bind_group(c, b->wheels_texture, b->wheels_normal_map, b->wheels_spec_map);
    if (v.running_gear && b->front_wheel_model)
        draw_rigid(c, BIKEDRAW_FRONT_WHEEL, b->front_wheel_model, b->front_wheel_body);
    if (v.running_gear && b->rear_wheel_model)
        draw_rigid(c, BIKEDRAW_REAR_WHEEL, b->rear_wheel_model, b->rear_wheel_body);
    if (v.rider) {
        bind_group(c, b->body_texture, b->body_normal_map, b->body_spec_map);
        draw_skinned(c, v.body_part, v.body, pose, bones);
    }
    if (v.head) {
        bind_group(c, b->head_texture, b->head_normal_map, b->head_spec_map);
        draw_head(c, b->rider_head_model, head_pos, head_rot);
    }
    bind_group(c, b->plate_texture, 0, 0);
    if (b->front_plate_model)
        draw_rigid(c, BIKEDRAW_FRONT_PLATE, b->front_plate_model, b->upper_fork_body);
    if (b->side_plates_model)
        draw_rigid(c, BIKEDRAW_SIDE_PLATES, b->side_plates_model, b->frame_body);
    if (v.rider_plate && v.rider)
        draw_skinned(c, BIKEDRAW_RIDER_PLATE, b->rider_plate_model, pose, bones);
}

static bool has_env(const Model *m)
{
    return m && model_has_env_parts(m);
}

static void env_pass(const DrawContext *c, const Visible &v, const RiderDrawPose *pose,
                     const RiderBones *bones, const float head_pos[3], const float head_rot[9])
{
    const Bike *b = c->bike;
    if (c->gl) {
        glDisable(GL_LIGHTING);
        glEnable(GL_BLEND);
        glBlendFunc(GL_ONE, GL_ONE);
        if (gl_fragment_shader && glext.ActiveTextureARB) {
            unit_texture(2, 0);
            active_unit(0);
        }
        glBindTexture(GL_TEXTURE_2D, sky_env_texture);
    }
    struct Rigid {
        int part;
        const Model *model;
        dBodyID body;
        bool shown;
    };
    const Rigid bike_group[] = {
        {BIKEDRAW_FRAME, b->frame_model, b->frame_body, true},
        {BIKEDRAW_UPPER_FORK, b->upper_fork_model, b->upper_fork_body, true},
        {BIKEDRAW_LOWER_FORK, b->lower_fork_model, b->lower_fork_body, v.running_gear},
        {BIKEDRAW_SWINGARM, b->swingarm_model, b->swingarm_body, v.running_gear},
    };
    const Rigid wheel_group[] = {
        {BIKEDRAW_FRONT_WHEEL, b->front_wheel_model, b->front_wheel_body, v.running_gear},
        {BIKEDRAW_REAR_WHEEL, b->rear_wheel_model, b->rear_wheel_body, v.running_gear},
    };
    struct Group {
        const Rigid *members;
        int count;
        unsigned int normal_map;
    };
    const Group groups[] = {{bike_group, 4, b->bike_normal_map}, {wheel_group, 2, b->wheels_normal_map}};
    for (const Group &g : groups) {
        bool bound = false;
        for (int i = 0; i < g.count; i++) {
            const Rigid &r = g.members[i];
            if (!r.shown || !has_env(r.model))
                continue;
            if (!bound)
                bikedraw_bind_env_map(g.normal_map);
            bound = true;
            draw_rigid(c, r.part, r.model, r.body);
        }
    }
    if (v.rider && has_env(v.body)) {
        bikedraw_bind_env_map(b->body_normal_map);
        draw_skinned(c, v.body_part, v.body, pose, bones);
    }
    if (v.head && has_env(b->rider_head_model)) {
        bikedraw_bind_env_map(b->head_normal_map);
        draw_head(c, b->rider_head_model, head_pos, head_rot);
    }
    bool plates_bound = false;
    auto plate_map = [&]() {
        if (!plates_bound)
            bikedraw_bind_env_map(0);
        plates_bound = true;
    };
    if (has_env(b->front_plate_model)) {
        plate_map();
        draw_rigid(c, BIKEDRAW_FRONT_PLATE, b->front_plate_model, b->upper_fork_body);
    }
    if (has_env(b->side_plates_model)) {
        plate_map();
        draw_rigid(c, BIKEDRAW_SIDE_PLATES, b->side_plates_model, b->frame_body);
    }
    if (v.rider_plate && v.rider && has_env(b->rider_plate_model)) {
        plate_map();
        draw_skinned(c, BIKEDRAW_RIDER_PLATE, b->rider_plate_model, pose, bones);
    }
}

// ---- view culling

// The farthest vertex of a model from its origin over every part and level of
// detail; skinned parts by their rest copy. rigid: a part with bone weights
// is drawn from whatever the last skinning left, so it has no bound.
static float model_reach_uncached(const Model *model, bool rigid)
{
    float reach = 0;
    for (const Model *variant = model; variant; variant = variant->next_lod)
        for (const ModelPart *part = variant; part; part = part->next_part) {
            if (part->vertex_count <= 0 || !part->positions)
                continue;
            if (part->weights_per_vertex > 0 && (rigid || part->weights_per_vertex != RIDER_BONES))
                return INFINITY;
            const float *p = part->positions;
            if (part->weights_per_vertex > 0)
                p += (size_t)part->vertex_count * 3;
            for (int i = 0; i < part->vertex_count; i++, p += 3) {
                float d = p[0] * p[0] + p[1] * p[1] + p[2] * p[2];
                if (d > reach)
                    reach = d;
            }
        }
    return isfinite(reach) ? sqrtf(reach) : INFINITY;
}

// Models never change once loaded; the few the riders use are remembered.
// A model freed at a track change may leave its address to another, so the
// key also holds its counts, links and first and last vertices.
struct ModelKey {
    const Model *model;
    const ModelPart *next_part, *next_lod;
    int vertices, faces, weights;
    float first[3], last[3];
    bool rigid;
};

static ModelKey model_key(const Model *model, bool rigid)
{
    ModelKey k;
    memset(&k, 0, sizeof k);
    k.model = model;
    k.next_part = model->next_part;
    k.next_lod = model->next_lod;
    k.vertices = model->vertex_count;
    k.faces = model->face_count;
    k.weights = model->weights_per_vertex;
    k.rigid = rigid;
    if (model->positions && model->vertex_count > 0) {
        const float *p = model->positions;
        if (model->weights_per_vertex > 0)
            p += (size_t)model->vertex_count * 3;   // the rest copy: skinning leaves it
        memcpy(k.first, p, sizeof k.first);
        memcpy(k.last, p + (size_t)(model->vertex_count - 1) * 3, sizeof k.last);
    }
    return k;
}

// Looked up by the model's address: each drawn bike asks about a dozen.
static float model_reach(const Model *model, bool rigid)
{
    struct Seen {
        ModelKey key;
        float reach;
        bool used;
    };
    enum { SEEN = 256, PROBES = 8 };
    static Seen seen[SEEN];
    ModelKey key = model_key(model, rigid);
    uint64_t h = ((uint64_t)(uintptr_t)model * 2 + rigid) * 0x9E3779B97F4A7C15ull;
    int home = (int)(h >> 56);
    Seen *slot = &seen[home];
    for (int i = 0; i < PROBES; i++) {
        Seen &s = seen[(home + i) % SEEN];
        if (!s.used) {
            slot = &s;
            break;
        }
        if (!memcmp(&s.key, &key, sizeof key))
            return s.reach;
    }
    // a model not seen, or one freed and another at its address: (re)placed
    memcpy(&slot->key, &key, sizeof key);
    slot->used = true;
    slot->reach = model_reach_uncached(model, rigid);
    return slot->reach;
}

// The six planes of the current projection and model-view, inside positive.
struct ViewPlanes {
    float plane[6][4];
};

static bool view_planes(ViewPlanes *v)
{
    GLfloat projection[16], modelview[16], m[16];
    glGetFloatv(GL_PROJECTION_MATRIX, projection);
    glGetFloatv(GL_MODELVIEW_MATRIX, modelview);
    for (int c = 0; c < 4; c++)
        for (int r = 0; r < 4; r++) {
            float sum = 0;
            for (int k = 0; k < 4; k++)
                sum += projection[k * 4 + r] * modelview[c * 4 + k];
            m[c * 4 + r] = sum;
        }
    for (int i = 0; i < 6; i++) {
        int axis = i / 2;
        float sign = i % 2 ? -1.0f : 1.0f;
        float *p = v->plane[i];
        for (int c = 0; c < 4; c++)
            p[c] = m[c * 4 + 3] + sign * m[c * 4 + axis];
        float length = sqrtf(p[0] * p[0] + p[1] * p[1] + p[2] * p[2]);
        if (!(length > 0) || !isfinite(length))
            return false;
        for (float &x : *(float(*)[4])p)
            x /= length;
    }
    return true;
}

// A sphere wholly beyond one plane has no fragment to draw; a small margin
// covers the rounding of the plane and of the vertex transform.
static bool sphere_outside(const ViewPlanes *v, const float c[3], float radius)
{
    float r = radius * 1.0009765625f + 0.0625f;
    for (const auto &p : v->plane)
        if (p[0] * c[0] + p[1] * c[1] + p[2] * c[2] + p[3] < -r)
            return true;
    return false;
}

static bool body_outside(const ViewPlanes *v, dBodyID body, const Model *model)
{
    if (!model)
        return true;
    const dReal *p = dBodyGetPosition(body);
    const float c[3] = {(float)p[0], (float)p[1], (float)p[2]};
    return sphere_outside(v, c, model_reach(model, true));
}

// The skinned rider: each vertex is a blend of bone positions plus rotated
// rest offsets from the bone origins, so it lies within the farthest bone
// plus the farthest offset (rows of a bone rotation are unit vectors, which
// stretch a vector by at most sqrt 3).
static bool skinned_outside(const ViewPlanes *v, const Bike *bike, const Model *model,
                            const RiderDrawPose *pose, const float joints[][3])
{
    const float *origins = (const float *)(bike->info.draw_table ? bike->info.draw_table
                                                                 : RIDER_REST_JOINTS);
    float bone_reach = 0, origin_reach = 0;
    for (int b = 0; b < RIDER_BONES; b++) {
        float d[3];
        sub3(d, joints[b], pose->pos);
        bone_reach = fmaxf(bone_reach, len3(d));
        origin_reach = fmaxf(origin_reach, len3(origins + 3 * b));
    }
    float radius = bone_reach + 1.7320508f * (model_reach(model, false) + origin_reach);
    return sphere_outside(v, pose->pos, radius);
}

// True when no part the drawing would draw can reach the view.
static bool bike_outside_view(const ViewPlanes &v, const Bike *b, const Visible &vis,
                              const RiderDrawPose *pose, const float joints[][3],
                              const float head_pos[3])
{
    if (!body_outside(&v, b->frame_body, b->frame_model) ||
        !body_outside(&v, b->upper_fork_body, b->upper_fork_model) ||
        !body_outside(&v, b->upper_fork_body, b->front_plate_model) ||
        !body_outside(&v, b->frame_body, b->side_plates_model))
        return false;
    if (vis.running_gear &&
        (!body_outside(&v, b->lower_fork_body, b->lower_fork_model) ||
         !body_outside(&v, b->swingarm_body, b->swingarm_model) ||
         !body_outside(&v, b->front_wheel_body, b->front_wheel_model) ||
         !body_outside(&v, b->rear_wheel_body, b->rear_wheel_model)))
        return false;
    if (vis.rider) {
        if (!skinned_outside(&v, b, vis.body, pose, joints))
            return false;
        if (vis.rider_plate && b->rider_plate_model &&
            !skinned_outside(&v, b, b->rider_plate_model, pose, joints))
            return false;
    }
    if (vis.head && !sphere_outside(&v, head_pos, model_reach(b->rider_head_model, true)))
        return false;
    return true;
}

// How far a two-bone limb's joint can sit from its root: one bone length,
// as long as the reach the joint is clamped to lies between the bones' fold
// and their full length; else no bound is known.
static float limb_joint_reach(float a, float b)
{
    if (!(a > 0 && b > 0 && fabsf(a - b) + 1e-4f * (a + b) <= 0.95f * (a + b)))
        return INFINITY;
    return a;
}

static float distance_to(dBodyID body, const float c[3])
{
    const dReal *p = dBodyGetPosition(body);
    float d[3] = {(float)p[0] - c[0], (float)p[1] - c[1], (float)p[2] - c[2]};
    return len3(d);
}

// A sphere about the frame body holding every sphere bike_outside_view
// tests, from the bodies' positions and the rider's build alone: before the
// drawn pose, the limbs and the head are worked out. The drawn pose turns the
// rider body about its hip through at most atan(RIDER_LEAN_BACK), which moves
// it by at most the chord of that turn at the hip's distance; its joints are
// shoulders and hips, the elbows and knees within one bone of them.
static float bike_bound(const Bike *b, const Visible &vis, float centre[3])
{
    const dReal *f = dBodyGetPosition(b->frame_body);
    for (int i = 0; i < 3; i++)
        centre[i] = (float)f[i];
    float radius = 0;
    auto rigid = [&](dBodyID body, const Model *model) {
        if (model)
            radius = fmaxf(radius, distance_to(body, centre) + model_reach(model, true));
    };
    rigid(b->frame_body, b->frame_model);
    rigid(b->upper_fork_body, b->upper_fork_model);
    rigid(b->upper_fork_body, b->front_plate_model);
    rigid(b->frame_body, b->side_plates_model);
    if (vis.running_gear) {
        rigid(b->lower_fork_body, b->lower_fork_model);
        rigid(b->swingarm_body, b->swingarm_model);
        rigid(b->front_wheel_body, b->front_wheel_model);
        rigid(b->rear_wheel_body, b->rear_wheel_model);
    }
    if (!vis.rider && !vis.head)
        return radius;
    const BikeInfo *info = &b->info;
    const float *hip = info->hip_points[0];
    static const float lean_chord = 2 * sinf(0.5f * atanf(RIDER_LEAN_BACK));
    float rider = distance_to(b->rider_body, centre) + lean_chord * len3(hip);
    if (vis.rider) {
        const float *origins = (const float *)(info->draw_table ? info->draw_table
                                                                : RIDER_REST_JOINTS);
        float arm = limb_joint_reach(info->upper_arm_length, info->forearm_length);
        float leg = limb_joint_reach(info->thigh_length, info->shin_length);
        const float spine[3] = {0, hip[1], hip[2]};
        float bone_reach = len3(spine), origin_reach = 0;
        for (int s = 0; s < 2; s++) {
            bone_reach = fmaxf(bone_reach, len3(info->shoulder_points[s]) + arm);
            bone_reach = fmaxf(bone_reach, len3(info->hip_points[s]) + leg);
        }
        for (int k = 0; k < RIDER_BONES; k++)
            origin_reach = fmaxf(origin_reach, len3(origins + 3 * k));
        float model = model_reach(vis.body, false);
        if (vis.rider_plate && b->rider_plate_model)
            model = fmaxf(model, model_reach(b->rider_plate_model, false));
        radius = fmaxf(radius, rider + bone_reach + 1.7320508f * (model + origin_reach));
    }
    if (vis.head)
        radius = fmaxf(radius, rider + len3(info->head_point) +
                                   model_reach(b->rider_head_model, true));
    // the joints and poses come out of float sums: room for their rounding
    return radius * 1.001f + 0.01f;
}

static bool bike_bound_outside(const ViewPlanes &v, const Bike *b, const Visible &vis)
{
    float centre[3];
    float radius = bike_bound(b, vis, centre);
    return isfinite(radius) && sphere_outside(&v, centre, radius);
}

// The OpenGL state the lit and environment passes leave, set at once for a
// bike they would draw nothing of.
static void leave_pass_state(void)
{
    glDisable(GL_LIGHTING);
    glEnable(GL_BLEND);
    glBlendFunc(GL_ONE, GL_ONE);
    if (gl_fragment_shader && glext.ActiveTextureARB) {
        unit_texture(2, 0);
        unit_texture(1, 0);
        active_unit(0);
        shader_use(0);
    }
    glBindTexture(GL_TEXTURE_2D, sky_env_texture);
}

static void flat_square(float x, float y, float z, float half)
{
    glVertex3f(x - half, y, z - half);
    glVertex3f(x - half, y, z + half);
    glVertex3f(x + half, y, z + half);
    glVertex3f(x + half, y, z - half);
}

// Debug level 2: the bike's racing line, one marker per point: a black 3 ft
// square at its height between two 2 ft squares, green where the point's
// first value after its position is positive, red where not; the current
// point's squares stand further off.
static void draw_racing_line(const Bike *bike)
{
    const GrowArray &line = bike->robot_fields.robot_line;
    if (line.count <= 0 || !line.data || line.element_size < (int)(4 * sizeof(float)))
        return;
    glDisable(GL_TEXTURE_2D);
    glDisable(GL_BLEND);
    glDisable(GL_LIGHTING);
    glBegin(GL_QUADS);
    for (int i = 0; i < line.count; i++) {
        float v[4];
        memcpy(v, (const char *)line.data + (size_t)i * (size_t)line.element_size, sizeof v);
        float off = i == bike->robot_fields.robot_point ? 0.25f : 0.125f;
        glColor3f(0, 0, 0);
        flat_square(v[0], v[1], v[2], 1.5f);
        if (v[3] > 0)
            glColor3f(0, 1, 0);
        else
            glColor3f(1, 0, 0);
        flat_square(v[0], v[1] + off, v[2], 1);
        flat_square(v[0], v[1] - off, v[2], 1);
    }
    glEnd();
}

// The rider's pose, limbs and head as the passes draw them.
static void pose_bike(const Bike *bike, const Visible &v, RiderDrawPose *pose, RiderBones *bones,
                      float head_pos[3], float head_rot[9])
{
    bikedraw_rider_pose(bike, pose);
    if (v.rider) {
        bikedraw_arms(bike, pose, bones->joints, bones->rotations);
        bikedraw_legs(bike, pose, bones->joints, bones->rotations);
        bikedraw_spine(bike, pose, bones->joints, bones->rotations);
    }
    if (v.head)
        bikedraw_head_pose(bike, pose, head_pos, head_rot);
}

void bikedraw_draw_bike(const Bike *bike, int mode, const float camera_pos[3])
{
    if (!bike)
        return;
    DrawContext c = {bike, camera_pos, gl_available() != 0, 0, false, false};
    Visible v = visible_parts(bike, mode);
    c.opaque = bikedraw_opaque_unblended && !gl_fragment_shader && bike_draw_alpha >= 1;
    ViewPlanes planes;
    bool test_view = c.gl && bikedraw_view_culling && view_planes(&planes);
    if (c.gl) {
        const GLfloat material[4] = {1, 1, 1, bike_draw_alpha};
        glEnable(GL_LIGHTING);
        glMaterialfv(GL_FRONT, GL_AMBIENT_AND_DIFFUSE, material);
        glEnable(GL_BLEND);
        glBlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
        glEnable(GL_TEXTURE_2D);
        glTexEnvi(GL_TEXTURE_ENV, GL_TEXTURE_ENV_MODE, GL_MODULATE);
    }
    // a bike wholly outside the view draws nothing (its racing line still may);
    // the cheap bound first, then the parts' own
    c.culled = test_view && bikedraw_view_culling != 2 && bike_bound_outside(planes, bike, v);
    RiderDrawPose pose;
    RiderBones bones;
    float head_pos[3] = {0, 0, 0}, head_rot[9] = {1, 0, 0, 0, 1, 0, 0, 0, 1};
    if (!c.culled) {
        pose_bike(bike, v, &pose, &bones, head_pos, head_rot);
        c.culled = test_view && bike_outside_view(planes, bike, v, &pose, bones.joints, head_pos);
    }
    if (c.culled) {
        leave_pass_state();
    } else {
        lit_pass(&c, v, &pose, &bones, head_pos, head_rot);
        c.pass = 1;
        env_pass(&c, v, &pose, &bones, head_pos, head_rot);
        if (c.gl && gl_fragment_shader && glext.ActiveTextureARB) {
            unit_texture(1, 0);
            active_unit(0);
            shader_use(0);
        }
    }
    if (c.gl && render_debug_level >= 2)
        draw_racing_line(bike);
}

bool bikedraw_bound_outside_view(const Bike *bike, int mode)
{
    ViewPlanes planes;
    return bike && gl_available() && view_planes(&planes) &&
           bike_bound_outside(planes, bike, visible_parts(bike, mode));
}

bool bikedraw_parts_outside_view(const Bike *bike, int mode)
{
    ViewPlanes planes;
    if (!bike || !gl_available() || !view_planes(&planes))
        return false;
    Visible v = visible_parts(bike, mode);
    RiderDrawPose pose;
    RiderBones bones;
    float head_pos[3] = {0, 0, 0}, head_rot[9];
    pose_bike(bike, v, &pose, &bones, head_pos, head_rot);
    return bike_outside_view(planes, bike, v, &pose, bones.joints, head_pos);
}

void bikedraw_render_slot(int slot, int mode)
{
    if (slot >= 0 && slot < MAX_RIDERS && bike_slots[slot])
        bikedraw_draw_bike(bike_slots[slot], mode, camera_pos);
}
