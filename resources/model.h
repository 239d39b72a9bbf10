// model.h — ".vm" triangle meshes: reading, the model cache and drawing.
//
// A Model is the first ModelPart of a chain of parts, each one heap block
// with its material, vertex arrays and optional skinning weights. Beside a
// model file may lie lower-detail variants ("x_lod0.vm" .. "x_lod9.vm"),
// chained through next_lod. The cache keys models by name (ignoring letter
// case) with generations, so a track change frees what the new track no
// longer uses. Without an OpenGL context models load the same way but get
// no display lists.

#pragma once

#include <stdint.h>

#include "resources/stream.h"

enum {
    MODEL_MAX_VERTICES = 1 << 18,   // per part
    MODEL_MAX_FACES = 1 << 19,
    MODEL_MAX_WEIGHTS = 32,         // bone weights per vertex
    MODEL_LOD_VARIANTS = 10,
};

// Front-material shininess OpenGL accepts.
#define MODEL_SHININESS_MIN 0.125f
#define MODEL_SHININESS_MAX 128.0f

struct ModelPart {
    const char *name;          // the file it was read from
    ModelPart *next_part;
    int generation;            // first part of a cached model: last request
    int has_env_parts;         // a part: it is environment-mapped; first part: any is
    unsigned int display_list; // 0: drawn from the arrays
    int32_t vertex_count;
    int32_t face_count;
    int32_t weights_per_vertex; // 0: rigid
    float colour[4];           // red, green, blue, brightness
    float shininess;           // exactly -1: environment-mapped
    float *positions;          // 3 per vertex; weighted parts keep a rest copy behind
    float *normals;            // likewise
    float *tangents;           // likewise
    float *uvs;                // 2 per vertex, v already flipped
    float *weights;            // weights_per_vertex per vertex, summing to 1
    int32_t *faces;            // 3 vertex indices per triangle
    int lod_index;             // digit of a variant; 0 on the base model
    ModelPart *next_lod;
};
typedef ModelPart Model;

extern int model_generation;
// Frame counters of drawn parts; the world frame clears them.
extern int render_stat_vertices;
extern int render_stat_triangles;

// ---- files and cache

// The cached model with its variants, or null.
Model *model_load(const char *name);
// A new uncached model, or null; free it with model_free.
Model *model_read(const char *name);
void model_free(Model *model);
const char *model_name(const Model *model);
// Frees models whose generation is neither 0 nor the current one.
void model_purge(void);
// Cache contents, for tools and tests.
int model_cache_count(void);
Model *model_cache_at(int i);
// The name of variant digit of name ("_lod" and the digit before the last
// '.') into out; 0 when name has no '.' or out is too small.
int model_lod_name(const char *name, int digit, char *out, int size);

// ---- drawing (model_draw.cpp; needs a current OpenGL context)

int model_part_is_env(const ModelPart *part);
int model_has_env_parts(const Model *model);
// The variant drawn at that squared distance (feet squared).
const Model *model_choose_lod(const Model *model, float distance_squared);

// Lit pass: every lit part with its specular material. Bones: per bone a
// rest origin (3 floats), a position (3) and a rotation (9); count 0 = none.
void model_draw_lit_bones(const Model *model, const float camera_pos[3], const float model_pos[3],
                          const float model_rot[9], const float *bone_origins,
                          const float *bone_positions, const float *bone_rotations,
                          int bone_count);
// Environment pass: only the environment-mapped parts.
void model_draw_env_bones(const Model *model, const float camera_pos[3], const float model_pos[3],
                          const float model_rot[9], const float *bone_origins,
                          const float *bone_positions, const float *bone_rotations,
                          int bone_count);
void model_draw_lit(const Model *model, const float camera_pos[3], const float model_pos[3],
                    const float model_rot[9]);
void model_draw_env(const Model *model, const float camera_pos[3], const float model_pos[3],
                    const float model_rot[9]);
void model_draw_arrays(const ModelPart *part);
void model_draw_immediate(const ModelPart *part);
void model_draw_wireframe(const Model *model);

// ---- geometry (no OpenGL)

// Deforms a weighted part from its rest copies; nothing unless bone_count
// equals its weights per vertex.
void model_skin(ModelPart *part, const float *bone_origins, const float *bone_positions,
                const float *bone_rotations, int bone_count);
void model_compute_tangents(ModelPart *part);
// Reflection texture coordinates of an environment-mapped part for a polar
// environment map around the world's up axis.
void model_env_texcoords(ModelPart *part, const float camera_pos[3], const float model_pos[3],
                         const float model_rot[9]);
// The first part as a POV-Ray "mesh2" block.
void model_export_mesh2(const Model *model, Stream *stream);
