// shader.h — the five GLSL programs and the one way of switching them.
//
// Program 0 is the fixed-function pipeline; 1 to 5 give models per-pixel
// lighting, normal maps, specular maps and environment reflections. Every
// program change in the game goes through shader_use, which skips redundant
// changes and counts the real ones. Whether shaders are on is the flag
// gl_fragment_shader (resources/gl_seam.h), never the programs themselves; a
// program that fails to build clears both shader flags and leaves none.

#pragma once

enum {
    SHADER_FIXED = 0,
    SHADER_LIT = 1,
    SHADER_ENV = 2,
    SHADER_NORM_LIT = 3,
    SHADER_NORM_ENV = 4,
    SHADER_NORM_SPEC_LIT = 5,
    SHADER_COUNT = 6,
};

struct ShaderSource {
    const char *name;
    const char *vertex;
    const char *fragment;
};

// The sources by program index (index 0 has none).
extern ShaderSource shader_sources[SHADER_COUNT];

// Handles by program index; 0 = none.
extern unsigned int shader_programs[SHADER_COUNT];
extern unsigned int shader_vertex_objects[SHADER_COUNT];
extern unsigned int shader_fragment_objects[SHADER_COUNT];
extern int current_shader;
// Real program changes; the world frame zeroes it every 3D frame.
extern int shader_switch_count;

// Builds programs 1 to 5 and sets their samplers; 1 when all linked.
int shader_create_programs(void);
// Builds one program into the given slots. On failure every program of the
// table is deleted, both shader flags are cleared and 0 is returned.
int shader_compile_program(const char *name, const char *vertex_source,
                           const char *fragment_source, unsigned int *program,
                           unsigned int *vertex_object, unsigned int *fragment_object);
void shader_use(int index);
// m: a 3x3 rotation, row by row, turning eye-space directions into world ones.
void shader_set_env_matrix(const float m[9]);
