// model_draw.cpp — drawing models, skinning, tangents and "mesh2" export.
//
// Drawing is fixed-function OpenGL and runs only inside the world frame,
// which owns the context; the caller sets the model-view matrix, textures and
// lights. Two passes: the lit pass draws every lit part with its specular
// material, the environment pass every environment-mapped part with its
// colour and, when no shader does it, reflection texture coordinates made on
// the CPU. The variant drawn is picked by the distance to the camera.
//
// Multitexture calls use their OpenGL 1.3 names, which every libGL exports.
//
// Skinning, tangents and the export are plain geometry and need no context.

#include "resources/model.h"

#include <GL/gl.h>
#include <math.h>
#include <string.h>

#include "resources/gl_seam.h"
#include "resources/switches.h"

// A draw call picks one detail variant by distance, walks its parts, keeps those that belong to
// the pass, deforms weighted ones and then sends each from its display list or its arrays.
// Skinning and CPU reflection coordinates are written into the part's own arrays, so drawing
// changes a model that callers pass as const, and the arrays keep the last pose. Weighted parts
// can still be drawn in many poses one after another, because skinning starts from the rest
// copies. Tangents must therefore be computed while the live arrays still hold the rest pose.
#define TANGENT_EPSILON 9.5367431640625e-7f   // 2^-20
#define TWO_PI 6.283185307179586f

int render_stat_vertices;
int render_stat_triangles;

// The exact comparison works because -1 has an exact float representation, so a file value of "-1"
// matches and -1.001 does not.
int model_part_is_env(const ModelPart *part)
{
    return part->shininess == -1.0f;
}

// Ask this of the first part, whose flag covers its whole chain; on a later part it answers for
// that part alone. Detail variants are not included.
int model_has_env_parts(const Model *model)
{
    return model->has_env_parts;
}

// ---- small vector helpers ----

static inline float dot3(const float *a, const float *b)
{
    return a[0] * b[0] + a[1] * b[1] + a[2] * b[2];
}

static void normalise3(float *v)
{
    float length = sqrtf(dot3(v, v));
    // A zero vector is left as it is instead of being divided into NaNs.
    if (length > 0) {
        v[0] /= length;
        v[1] /= length;
        v[2] /= length;
    }
}

static void cross3(const float *a, const float *b, float *out)
{
    out[0] = a[1] * b[2] - a[2] * b[1];
    out[1] = a[2] * b[0] - a[0] * b[2];
    out[2] = a[0] * b[1] - a[1] * b[0];
}

// A bone rotation R applied to d: (R0 dx + R3 dy + R6 dz, ...).
static inline void bone_rotate(const float *r, const float *d, float *out)
{
    // Here r[0..2] is the image of the x axis, so the matrix is stored by columns, whereas
    // model_rotate reads its matrix by rows. Passing one kind to the other routine would apply the
    // inverse rotation.
    for (int i = 0; i < 3; i++)
        out[i] = r[i] * d[0] + r[3 + i] * d[1] + r[6 + i] * d[2];
}

// ---- geometry ----

// tangents 0: the tangents are left as they are (nothing drawn uses them).
static void skin(ModelPart *part, const float *bone_origins, const float *bone_positions,
                 const float *bone_rotations, int bone_count, int tangents)
{
    int w = part->weights_per_vertex;
    // Rigid parts must not get past this point, since they have no weights and no rest copies to
    // read. Requiring equal counts also bounds the loops by the weights limit checked at load.
    if (bone_count <= 0 || bone_count != w)
        return;
    // R (rest - origin) + position = R rest + (position - R origin)
    float shift[MODEL_MAX_WEIGHTS * 3];
    // The constant part of each bone's transform is worked out once, outside the vertex loop. With
    // no rotation, origin (1,0,0) and position (5,0,0) the shift is (4,0,0), so a rest vertex at
    // (2,0,0) lands on (6,0,0), still one unit from its bone.
    for (int b = 0; b < w; b++) {
        float q[3];
        bone_rotate(bone_rotations + b * 9, bone_origins + b * 3, q);
        for (int k = 0; k < 3; k++)
            shift[b * 3 + k] = bone_positions[b * 3 + k] - q[k];
    }
    int n = part->vertex_count;
    // Sources are the rest copies and results go to the front halves; reading the front halves
    // would pile each pose on top of the last.
    const float *rest_positions = part->positions + (size_t)n * 3;
    const float *rest_normals = part->normals + (size_t)n * 3;
    const float *rest_tangents = part->tangents + (size_t)n * 3;
    for (int i = 0; i < n; i++) {
        float p[3] = {0, 0, 0}, nn[3] = {0, 0, 0}, t[3] = {0, 0, 0};
        const float *weights = part->weights + (size_t)i * w;
        for (int b = 0; b < w; b++) {
            float weight = weights[b];
            // Bones with zero or negative weight contribute nothing and cost no matrix work.
            if (!(weight > 0))
                continue;
            const float *r = bone_rotations + b * 9;
            float q[3];
            bone_rotate(r, rest_positions + i * 3, q);
            for (int k = 0; k < 3; k++)
                p[k] += weight * (q[k] + shift[b * 3 + k]);
            // Normals are directions, so they are rotated but not shifted.
            bone_rotate(r, rest_normals + i * 3, q);
            for (int k = 0; k < 3; k++)
                nn[k] += weight * q[k];
            if (!tangents)
                continue;
            bone_rotate(r, rest_tangents + i * 3, q);
            for (int k = 0; k < 3; k++)
                t[k] += weight * q[k];
        }
        // Blending shortens directions: two unit normals at right angles, weighted 0.5 each, add
        // up to a length of about 0.71.
        normalise3(nn);
        memcpy(part->positions + i * 3, p, sizeof p);
        memcpy(part->normals + i * 3, nn, sizeof nn);
        if (tangents) {
            normalise3(t);
            memcpy(part->tangents + i * 3, t, sizeof t);
        }
    }
}

void model_skin(ModelPart *part, const float *bone_origins, const float *bone_positions,
                const float *bone_rotations, int bone_count)
{
    skin(part, bone_origins, bone_positions, bone_rotations, bone_count, 1);
}

// The tangent of a face whose texture coordinates span no area: tiny, along
// its longer edge, so it only counts where nothing else does.
static void degenerate_tangent(const float *e1, const float *e2, float *t)
{
    float l1 = dot3(e1, e1), l2 = dot3(e2, e2);
    const float *edge = l1 > l2 ? e1 : e2;
    float length = sqrtf(l1 > l2 ? l1 : l2);
    // All three corners coincide, so no edge gives a direction. The x axis stands in, which keeps
    // the vertex sum from being zero when nothing else adds to it.
    if (length == 0) {
        t[0] = TANGENT_EPSILON;
        t[1] = t[2] = 0;
        return;
    }
    for (int k = 0; k < 3; k++)
        t[k] = edge[k] / length * TANGENT_EPSILON;
}

static void face_tangent(const ModelPart *part, const int32_t *face, float *t)
{
    const float *pa = part->positions + face[0] * 3, *pb = part->positions + face[1] * 3,
                *pc = part->positions + face[2] * 3;
    const float *ta = part->uvs + face[0] * 2, *tb = part->uvs + face[1] * 2,
                *tc = part->uvs + face[2] * 2;
    float e1[3], e2[3];
    for (int k = 0; k < 3; k++) {
        e1[k] = pb[k] - pa[k];
        e2[k] = pc[k] - pa[k];
    }
    // Each edge is the tangent times its change in u plus the bitangent times its change in v. The
    // two edges give two equations, which are solved below with this determinant.
    float du1 = tb[0] - ta[0], dv1 = tb[1] - ta[1];
    float du2 = tc[0] - ta[0], dv2 = tc[1] - ta[1];
    float det = du1 * dv2 - du2 * dv1;
    // Written as a negated comparison so that a NaN determinant also takes the degenerate path
    // instead of reaching the divisions.
    if (!(fabsf(det) >= TANGENT_EPSILON)) {
        degenerate_tangent(e1, e2, t);
        return;
    }
    float b[3], tb_cross[3], normal[3];
    for (int k = 0; k < 3; k++) {
        // With e1 = (2,0,0) along u and e2 = (0,2,0) along v, each spanning one texture unit, det
        // is 1, t is (2,0,0) and b is (0,2,0).
        t[k] = (e1[k] * dv2 - e2[k] * dv1) / det;
        b[k] = (e2[k] * du1 - e1[k] * du2) / det;
    }
    cross3(t, b, tb_cross);
    cross3(e1, e2, normal);
    // Mirrored texture coordinates turn the frame against the face normal. If u runs backwards in
    // the example above, t comes out as (-2,0,0) and t x b points along -z while the normal is +z,
    // so t is flipped to (2,0,0). Mirrored and unmirrored faces sharing a vertex then do not
    // cancel out.
    if (dot3(tb_cross, normal) <= 0)
        for (int k = 0; k < 3; k++)
            t[k] = -t[k];
}

// Sums the face tangents at each vertex and normalises the result. For a weighted part it also
// replaces the rest tangents, so calling it after skinning would bake the current pose into them.
void model_compute_tangents(ModelPart *part)
{
    int n = part->vertex_count;
    memset(part->tangents, 0, sizeof(float) * 3 * (size_t)n);
    for (int f = 0; f < part->face_count; f++) {
        const int32_t *face = part->faces + f * 3;
        float t[3];
        face_tangent(part, face, t);
        // The tangent is added at its full length, so faces whose texture is stretched over more
        // space count for more.
        for (int corner = 0; corner < 3; corner++)
            for (int k = 0; k < 3; k++)
                part->tangents[face[corner] * 3 + k] += t[k];
    }
    // A vertex that no face uses keeps a zero tangent.
    for (int i = 0; i < n; i++)
        normalise3(part->tangents + i * 3);
    if (part->weights_per_vertex)
        memcpy(part->tangents + (size_t)n * 3, part->tangents, sizeof(float) * 3 * (size_t)n);
}

// A model rotation M maps r to (M0 rx + M1 ry + M2 rz, ...); its transpose
// maps world offsets into the model frame.
static void model_rotate(const float *m, const float *r, float *out)
{
    // Rows of m are dotted with r. The transposed version below undoes this only as long as m is a
    // pure rotation without scale.
    for (int i = 0; i < 3; i++)
        out[i] = m[i * 3] * r[0] + m[i * 3 + 1] * r[1] + m[i * 3 + 2] * r[2];
}

static void model_rotate_back(const float *m, const float *r, float *out)
{
    for (int i = 0; i < 3; i++)
        out[i] = m[i] * r[0] + m[3 + i] * r[1] + m[6 + i] * r[2];
}

// Straight up maps to the centre, straight down to the rim on the +u side.
static void polar_texcoord(const float *w, float *uv)
{
    // Rounding can push a unit vector's y slightly past 1, where acosf returns NaN, hence the
    // clamp. The result runs from 0 straight up through 0.25 at the horizon to 0.5 straight down,
    // so w = (1,0,0) gives u v (0.75, 0.5).
    float a = acosf(w[1] < -1 ? -1 : w[1] > 1 ? 1 : w[1]) / TWO_PI;
    float x = w[0], z = w[2];
    float h = x * x + z * z;
    // Straight up and straight down have no compass direction, so +x is chosen to avoid dividing
    // by zero.
    if (h == 0) {
        x = 1;
        z = 0;
        h = 1;
    }
    float s = 1 / sqrtf(h);
    uv[0] = a * x * s + 0.5f;
    uv[1] = a * z * s + 0.5f;
}

void model_env_texcoords(ModelPart *part, const float camera_pos[3], const float model_pos[3],
                         const float model_rot[9])
{
    // The camera-to-model offset is turned into the model frame once. Adding a vertex position
    // then gives the view vector to that vertex, and only the reflected ray has to be rotated per
    // vertex.
    float offset[3] = {model_pos[0] - camera_pos[0], model_pos[1] - camera_pos[1],
                       model_pos[2] - camera_pos[2]};
    float e[3];
    model_rotate_back(model_rot, offset, e);
    for (int i = 0; i < part->vertex_count; i++) {
        const float *p = part->positions + i * 3, *n = part->normals + i * 3;
        float v[3] = {e[0] + p[0], e[1] + p[1], e[2] + p[2]};
        // Mirrors the view vector about the normal, which must have unit length. For v = (1,-1,0)
        // and n = (0,1,0), vn is -2 and r becomes (1,1,0).
        float vn = 2 * dot3(v, n);
        float r[3] = {v[0] - vn * n[0], v[1] - vn * n[1], v[2] - vn * n[2]};
        float w[3];
        model_rotate(model_rot, r, w);
        // A vertex exactly at the camera has no view direction and takes the centre of the map.
        if (dot3(w, w) == 0) {
            part->uvs[i * 2] = part->uvs[i * 2 + 1] = 0.5f;
            continue;
        }
        normalise3(w);
        // This overwrites the coordinates read from the file, and no copy of them is kept.
        polar_texcoord(w, part->uvs + i * 2);
    }
}

// ---- level of detail ----

const Model *model_choose_lod(const Model *model, float distance_squared)
{
    // Both sides of the comparison are squared, so no square root is needed; the scale is squared
    // to match.
    float q = distance_squared * model_lod_scale * model_lod_scale;
    const Model *chosen = model;
    for (const Model *variant = model->next_lod; variant; variant = variant->next_lod) {
        // Variant d takes over at distance 2^d less the bias. With scale 1, bias 0 and variants 0
        // to 3, a distance of 5 gives q = 25, which passes 1, 4 and 16 but not 64, so variant 2 is
        // drawn; below distance 1 the base model is. A threshold of zero or less is passed at any
        // distance.
        float t = ldexpf(1, variant->lod_index) - model_lod_bias;
        if (t > 0 && q < t * t)
            break;
        chosen = variant;
    }
    return chosen;
}

static float distance_squared(const float *a, const float *b)
{
    float d[3] = {a[0] - b[0], a[1] - b[1], a[2] - b[2]};
    return dot3(d, d);
}

// ---- OpenGL drawing ----

static int tangents_wanted(void)
{
    // Tangents travel as the texture coordinates of the second unit, so there must be one.
    return gl_fragment_shader && texture_unit_count > 1;
}

// Also run while a display list is compiled, when OpenGL reads the arrays at once and stores their
// contents. The list therefore keeps the tangent choice made at that moment.
void model_draw_arrays(const ModelPart *part)
{
    int tangents = tangents_wanted();
    glEnableClientState(GL_VERTEX_ARRAY);
    glVertexPointer(3, GL_FLOAT, 0, part->positions);
    glEnableClientState(GL_TEXTURE_COORD_ARRAY);
    glTexCoordPointer(2, GL_FLOAT, 0, part->uvs);
    glEnableClientState(GL_NORMAL_ARRAY);
    glNormalPointer(GL_FLOAT, 0, part->normals);
    if (tangents) {
        glActiveTexture(GL_TEXTURE1);
        // Texture coordinate pointers and enables belong to the client-active unit. The tangent
        // array has to be switched off while unit 1 is still selected, and unit 0 selected again
        // before its own array is disabled below.
        glClientActiveTexture(GL_TEXTURE1);
        glEnableClientState(GL_TEXTURE_COORD_ARRAY);
        glTexCoordPointer(3, GL_FLOAT, 0, part->tangents);
    }
    glDrawElements(GL_TRIANGLES, part->face_count * 3, GL_UNSIGNED_INT, part->faces);
    if (tangents) {
        glDisableClientState(GL_TEXTURE_COORD_ARRAY);
        glActiveTexture(GL_TEXTURE0);
        glClientActiveTexture(GL_TEXTURE0);
    }
    glDisableClientState(GL_VERTEX_ARRAY);
    glDisableClientState(GL_TEXTURE_COORD_ARRAY);
    glDisableClientState(GL_NORMAL_ARRAY);
}

void model_draw_immediate(const ModelPart *part)
{
    int tangents = tangents_wanted();
    glBegin(GL_TRIANGLES);
    for (int f = 0; f < part->face_count * 3; f++) {
        int v = part->faces[f];
        if (tangents)
            glMultiTexCoord3fv(GL_TEXTURE1, part->tangents + v * 3);
        glNormal3fv(part->normals + v * 3);
        glTexCoord2fv(part->uvs + v * 2);
        // The position goes last because glVertex emits the vertex with whatever attributes are
        // current.
        glVertex3fv(part->positions + v * 3);
    }
    glEnd();
}

// Borrowed pointers that live for one draw call; with a count of 0 they are not read.
struct Bones {
    const float *origins, *positions, *rotations;
    int count;
};

static const Bones NO_BONES = {nullptr, nullptr, nullptr, 0};

// use_list 0: the arrays changed since the list was made.
// A skinned part's tangents are skinned only when the drawing sends them.
static void skin_for_drawing(ModelPart *part, const Bones *bones)
{
    skin(part, bones->origins, bones->positions, bones->rotations, bones->count,
         tangents_wanted());
}

static void draw_part(ModelPart *part, const Bones *bones, int use_list)
{
    // Rigid parts pass through skinning unchanged. A weighted part whose weight count differs from
    // the bone count is also left alone, and is drawn in whatever pose its arrays last held.
    if (bones->count > 0)
        skin_for_drawing(part, bones);
    render_stat_vertices += part->vertex_count;
    render_stat_triangles += part->face_count;
    if (part->display_list && use_list)
        glCallList(part->display_list);
    else if (no_vertex_arrays)
        model_draw_immediate(part);
    else
        model_draw_arrays(part);
}

// OpenGL rejects a shininess above 128, so 200 is sent as 128, while zero and negative values
// become 0.125.
static float clamp_shininess(float shininess)
{
    if (!(shininess > MODEL_SHININESS_MIN))
        return MODEL_SHININESS_MIN;
    return shininess < MODEL_SHININESS_MAX ? shininess : MODEL_SHININESS_MAX;
}

// Environment-mapped parts are skipped, not a stop: lit parts listed after
// them are still drawn.
static void draw_lit(const Model *model, const float camera_pos[3], const float model_pos[3],
                     const Bones *bones)
{
    // One variant is chosen for the whole model from the distance to its origin, so its parts
    // share a level of detail. The cast drops const because skinning writes into the parts.
    const Model *chosen = model_choose_lod(model, distance_squared(model_pos, camera_pos));
    for (ModelPart *part = (ModelPart *)chosen; part; part = part->next_part) {
        if (model_part_is_env(part))
            continue;
        glMaterialfv(GL_FRONT, GL_SPECULAR, part->colour);
        glMaterialf(GL_FRONT, GL_SHININESS, clamp_shininess(part->shininess));
        draw_part(part, bones, 1);
    }
}

static void draw_env(const Model *model, const float camera_pos[3], const float model_pos[3],
                     const float model_rot[9], const Bones *bones)
{
    const Model *chosen = model_choose_lod(model, distance_squared(model_pos, camera_pos));
    for (ModelPart *part = (ModelPart *)chosen; part; part = part->next_part) {
        if (!model_part_is_env(part))
            continue;
        const float *c = part->colour;
        // Brightness scales the colour, not the alpha: colour (1, 0.5, 0) with brightness 0.5 is
        // sent as (0.5, 0.25, 0, 1).
        glColor4f(c[3] * c[0], c[3] * c[1], c[3] * c[2], 1);
        if (gl_fragment_shader) {
            draw_part(part, bones, 1);
            continue;
        }
        // Skinned first, so the reflections follow this frame's pose.
        if (bones->count > 0)
            skin_for_drawing(part, bones);
        model_env_texcoords(part, camera_pos, model_pos, model_rot);
        // The part is already posed, so empty bones prevent a second skinning. The list is refused
        // because the coordinates have just changed.
        draw_part(part, &NO_BONES, 0);
    }
}

void model_draw_lit_bones(const Model *model, const float camera_pos[3], const float model_pos[3],
                          const float model_rot[9], const float *bone_origins,
                          const float *bone_positions, const float *bone_rotations, int bone_count)
{
    (void)model_rot;
    Bones bones = {bone_origins, bone_positions, bone_rotations, bone_count};
    draw_lit(model, camera_pos, model_pos, &bones);
}

void model_draw_env_bones(const Model *model, const float camera_pos[3], const float model_pos[3],
                          const float model_rot[9], const float *bone_origins,
                          const float *bone_positions, const float *bone_rotations, int bone_count)
{
    Bones bones = {bone_origins, bone_positions, bone_rotations, bone_count};
    draw_env(model, camera_pos, model_pos, model_rot, &bones);
}

void model_draw_lit(const Model *model, const float camera_pos[3], const float model_pos[3],
                    const float model_rot[9])
{
    model_draw_lit_bones(model, camera_pos, model_pos, model_rot, nullptr, nullptr, nullptr, 0);
}

void model_draw_env(const Model *model, const float camera_pos[3], const float model_pos[3],
                    const float model_rot[9])
{
    model_draw_env_bones(model, camera_pos, model_pos, model_rot, nullptr, nullptr, nullptr, 0);
}

// Draws the first part of the base model alone, with neither variants nor a display list. A
// weighted part shows the pose it was last skinned to.
void model_draw_wireframe(const Model *model)
{
    const ModelPart *part = model;
    for (int f = 0; f < part->face_count; f++) {
        glBegin(GL_LINE_LOOP);
        for (int corner = 0; corner < 3; corner++)
            glVertex3fv(part->positions + part->faces[f * 3 + corner] * 3);
        glEnd();
    }
}

// ---- "mesh2" export ----

static void export_vectors(Stream *stream, const char *block, const float *values, int count,
                           int size)
{
    vfs_printf(stream, "\t%s {\n", block);
    vfs_printf(stream, "\t\t%d\n", count);
    for (int i = 0; i < count; i++) {
        const float *v = values + i * size;
        // Entries are separated by commas, so the last one gets none; a count of 0 leaves a block
        // holding just the number.
        const char *comma = i + 1 < count ? "," : "";
        if (size == 3)
            vfs_printf(stream, "\t\t<%f,%f,%f>%s\n", v[0], v[1], v[2], comma);
        else
            vfs_printf(stream, "\t\t<%f,%f>%s\n", v[0], v[1], comma);
    }
    vfs_printf(stream, "\t}\n");
}

void model_export_mesh2(const Model *model, Stream *stream)
{
    // Positions and normals are exported as the live arrays hold them, so a skinned part comes out
    // in its latest pose, and v is written in its flipped form.
    const ModelPart *part = model;
    vfs_printf(stream, "mesh2 {\n");
    export_vectors(stream, "vertex_vectors", part->positions, part->vertex_count, 3);
    export_vectors(stream, "normal_vectors", part->normals, part->vertex_count, 3);
    export_vectors(stream, "uv_vectors", part->uvs, part->vertex_count, 2);
    vfs_printf(stream, "\tface_indices {\n");
    vfs_printf(stream, "\t\t%d\n", part->face_count);
    for (int f = 0; f < part->face_count; f++) {
        const int32_t *face = part->faces + f * 3;
        vfs_printf(stream, "\t\t<%d,%d,%d>%s\n", face[0], face[1], face[2],
                   f + 1 < part->face_count ? "," : "");
    }
    vfs_printf(stream, "\t}\n");
    vfs_printf(stream, "}\n");
}
