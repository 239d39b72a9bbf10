// shader.cpp — building, switching and feeding the GLSL programs.
//
// Programs are built once, right after the capability flags are final, and
// live until the process ends. A program that does not compile or link takes
// every program with it and clears gl_fragment_shader and gl_vertex_shader,
// so model drawing, statues and bikes take their fixed-function paths and
// the picture stays right. The driver's info log is written whenever it
// gives one, also on success.

#include "graphics/shader.h"

#include <stdlib.h>

#include "graphics/glext.h"
#include "platform/vekl.h"

// Each program is built from its source pair into table slots, and the same index later selects
// it. All failures end in one routine that empties the whole table and turns the shader flags off,
// so a partly built set is never used. Switching goes through a remembered current index, which
// the uniform setters rely on because uniforms are written to the program in use. Building must
// come before any uniform is set.
unsigned int shader_programs[SHADER_COUNT];
unsigned int shader_vertex_objects[SHADER_COUNT];
unsigned int shader_fragment_objects[SHADER_COUNT];
int current_shader;
int shader_switch_count;

// -1 means not looked up yet or not present in the program; shader_load_env_matrix asks again as
// long as it is -1.
static int env_matrix_location_env = -1;       // "envmat" in program 2
static int env_matrix_location_norm_env = -1;  // "envmat" in program 4

static void shader_clear_handles(void)
{
    // This only forgets the handles. Objects still alive must be deleted first, as
    // shader_delete_all does.
    for (int i = 0; i < SHADER_COUNT; i++)
        shader_programs[i] = shader_vertex_objects[i] = shader_fragment_objects[i] = 0;
}

// Writes the object's info log when the driver has one.
static void shader_log_info(unsigned int object, const char *what, const char *name)
{
    GLint length = 0;
    glext.GetObjectParameterivARB(object, GL_OBJECT_INFO_LOG_LENGTH_ARB, &length);
    // The length includes the terminating zero, so anything below 1 means there is no log, and the
    // write to text[length - 1] stays inside the buffer.
    if (length < 1)
        return;
    char *text = (char *)malloc((size_t)length);
    if (!text)
        return;
    GLsizei written = 0;
    glext.GetInfoLogARB(object, length, &written, text);
    text[length - 1] = 0;
    vekl_log("%s for %s:\n%s\n", what, name, text);
    free(text);
}

static int shader_compile_object(unsigned int object, const char *what, const char *name)
{
    glext.CompileShaderARB(object);
    shader_log_info(object, what, name);
    // Starting from 0 makes a query that writes nothing count as a failed compile.
    GLint ok = 0;
    glext.GetObjectParameterivARB(object, GL_OBJECT_COMPILE_STATUS_ARB, &ok);
    return ok != 0;
}

// Deletes every program object of the table; no program is left in use.
static void shader_delete_all(void)
{
    for (int i = 0; i < SHADER_COUNT; i++) {
        // GL keeps a deleted shader object alive while it is attached, so it is detached first.
        // Slots may be 0 when a build stopped halfway, hence the separate checks.
        if (shader_programs[i]) {
            if (shader_vertex_objects[i])
                glext.DetachObjectARB(shader_programs[i], shader_vertex_objects[i]);
            if (shader_fragment_objects[i])
                glext.DetachObjectARB(shader_programs[i], shader_fragment_objects[i]);
        }
        if (shader_vertex_objects[i])
            glext.DeleteObjectARB(shader_vertex_objects[i]);
        if (shader_fragment_objects[i])
            glext.DeleteObjectARB(shader_fragment_objects[i]);
        if (shader_programs[i])
            glext.DeleteObjectARB(shader_programs[i]);
    }
    shader_clear_handles();
    env_matrix_location_env = env_matrix_location_norm_env = -1;
    // A program in use is only marked for deletion until another replaces it, so program 0 is
    // installed here. The direct call keeps this out of shader_switch_count, and the pointer check
    // matters because a missing UseProgramObjectARB is itself one way to get here.
    if (current_shader != SHADER_FIXED) {
        current_shader = SHADER_FIXED;
        if (glext.UseProgramObjectARB)
            glext.UseProgramObjectARB(0);
    }
}

static int shader_fail(const char *name)
{
    // The constant 0 result lets callers clean up and report failure in one return statement.
    vekl_log("Shader program %s failed: using the fixed-function pipeline\n", name);
    shader_delete_all();
    gl_fragment_shader = 0;
    gl_vertex_shader = 0;
    return 0;
}

int shader_compile_program(const char *name, const char *vertex_source,
                           const char *fragment_source, unsigned int *program,
                           unsigned int *vertex_object, unsigned int *fragment_object)
{
    *vertex_object = glext.CreateShaderObjectARB(GL_VERTEX_SHADER_ARB);
    *fragment_object = glext.CreateShaderObjectARB(GL_FRAGMENT_SHADER_ARB);
    // Handles are already in the caller's slots here. When those are table entries, shader_fail
    // finds and deletes even a half-built program.
    if (!*vertex_object || !*fragment_object)
        return shader_fail(name);
    glext.ShaderSourceARB(*vertex_object, 1, &vertex_source, nullptr);
    glext.ShaderSourceARB(*fragment_object, 1, &fragment_source, nullptr);
    // A failed vertex shader skips the fragment compile, so the log then holds nothing about the
    // fragment shader.
    if (!shader_compile_object(*vertex_object, "vertex shader status", name) ||
        !shader_compile_object(*fragment_object, "fragment shader status", name))
        return shader_fail(name);
    *program = glext.CreateProgramObjectARB();
    if (!*program)
        return shader_fail(name);
    glext.AttachObjectARB(*program, *vertex_object);
    glext.AttachObjectARB(*program, *fragment_object);
    glext.LinkProgramARB(*program);
    shader_log_info(*program, "link status", name);
    GLint linked = 0;
    glext.GetObjectParameterivARB(*program, GL_OBJECT_LINK_STATUS_ARB, &linked);
    if (!linked)
        return shader_fail(name);
    return 1;
}

// A sampler to its texture unit, when the program uses it.
static void shader_set_sampler(int index, const char *sampler, int unit)
{
    // Uniform1iARB acts on the program in use, so the program must be selected before its sampler
    // is set.
    shader_use(index);
    GLint location = glext.GetUniformLocationARB(shader_programs[index], sampler);
    if (location != -1)
        glext.Uniform1iARB(location, unit);
    shader_use(SHADER_FIXED);
}

int shader_create_programs(void)
{
    if (!gl_fragment_shader || !gl_vertex_shader)
        return 0;
    if (!glext.CreateShaderObjectARB || !glext.UseProgramObjectARB)
        return shader_fail("lit");
    shader_clear_handles();
    for (int i = SHADER_LIT; i < SHADER_COUNT; i++) {
        const ShaderSource *s = &shader_sources[i];
        // No cleanup is needed here: shader_compile_program has already emptied the table,
        // including programs built in earlier rounds.
        if (!shader_compile_program(s->name, s->vertex, s->fragment, &shader_programs[i],
                                    &shader_vertex_objects[i], &shader_fragment_objects[i]))
            return 0;
    }
    // Sampler values stay with a linked program, so once is enough. "tex" is not set because
    // samplers start at 0, which is its unit.
    shader_set_sampler(SHADER_NORM_LIT, "nmap", 1);
    shader_set_sampler(SHADER_NORM_ENV, "nmap", 1);
    shader_set_sampler(SHADER_NORM_SPEC_LIT, "nmap", 1);
    shader_set_sampler(SHADER_NORM_SPEC_LIT, "smap", 2);
    return 1;
}

void shader_use(int index)
{
    // An index out of range leaves the current program in place. The comparison is valid only
    // while nothing else installs a program behind current_shader.
    if (index < 0 || index >= SHADER_COUNT || index == current_shader)
        return;
    current_shader = index;
    if (glext.UseProgramObjectARB)
        glext.UseProgramObjectARB(shader_programs[index]);
    shader_switch_count++;
}

static void shader_load_env_matrix(int index, int *location, const float *columns)
{
    shader_use(index);
    // A handle of 0 is skipped, so no lookup is made after a failed build.
    if (*location == -1 && shader_programs[index])
        *location = glext.GetUniformLocationARB(shader_programs[index], "envmat");
    if (*location != -1)
        glext.UniformMatrix3fvARB(*location, 1, GL_FALSE, columns);
}

void shader_set_env_matrix(const float m[9])
{
    float columns[9];
    // GL expects columns while m holds rows, so the matrix is transposed: m[1], row 0 and column
    // 1, lands in columns[3].
    for (int j = 0; j < 3; j++)
        for (int i = 0; i < 3; i++)
            columns[j * 3 + i] = m[i * 3 + j];
    shader_load_env_matrix(SHADER_ENV, &env_matrix_location_env, columns);
    shader_load_env_matrix(SHADER_NORM_ENV, &env_matrix_location_norm_env, columns);
    // Callers end up on the fixed pipeline and must select their own program afterwards.
    shader_use(SHADER_FIXED);
}
