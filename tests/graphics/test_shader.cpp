// Under a real OpenGL context: the capability probe and the five programs.

#include <GL/gl.h>
#include <string.h>

#include <vector>

#include "graphics/glext.h"
#include "graphics/shader.h"
#include "tests/graphics/gl_context.h"

namespace {

// Brings up the GL context through the base fixture, sets the extension flags from the driver's
// own list and builds the programs, so each test body starts with a finished build. The flags have
// to be set before shader_create_programs, because the check for GLSL support reads them.
struct ShaderTest : DisplayTest {
    void SetUp() override
    {
        DisplayTest::SetUp();
        // A skip raised in the base SetUp returns only from that function, so without this check
        // the rest would go on to make GL calls after the skip.
        if (IsSkipped())
            return;
        glext_set_flags(gl_extensions);
        if (!gl_fragment_shader || !gl_vertex_shader)
            GTEST_SKIP() << "the driver has no GLSL";
        ASSERT_EQ(shader_create_programs(), 1);
    }
    // The selected program outlives a test body, so fixed function is put back here even when an
    // assertion has ended the body early.
    void TearDown() override { shader_use(SHADER_FIXED); }
};

TEST_F(DisplayTest, ProbeReadsTheDriver)
{
    EXPECT_STRNE(gl_vendor, "NULL");
    EXPECT_STRNE(gl_renderer, "NULL");
    EXPECT_STRNE(gl_version, "NULL");
    EXPECT_STRNE(gl_extensions, "NULL");
    glext_set_flags(gl_extensions);
    EXPECT_EQ(gl_multitexture, glext_has(gl_extensions, "GL_ARB_multitexture"));
    EXPECT_EQ(gl_fbo_available, glext_has(gl_extensions, "GL_EXT_framebuffer_object"));
    // The unit count and the entry point are checked only when the extension is reported, so a
    // driver without multitexture still passes.
    if (gl_multitexture) {
        GLint units = 0;
        glGetIntegerv(GL_MAX_TEXTURE_UNITS_ARB, &units);
        EXPECT_EQ(texture_unit_count, units);
        EXPECT_GT(texture_unit_count, 1);
        EXPECT_NE(glext.ActiveTextureARB, nullptr);
    }
    if (gl_fragment_shader) {
        EXPECT_NE(glext.CreateShaderObjectARB, nullptr);
    }
}

TEST_F(DisplayTest, NoMultitextureLeavesOneUnit)
{
    // The extension list passed next lacks GL_ARB_multitexture, so the count must still be the 1
    // stored here and not a number asked of the driver.
    texture_unit_count = 1;
    glext_set_flags("GL_ARB_fragment_shader GL_ARB_vertex_shader");
    EXPECT_EQ(texture_unit_count, 1);
    // The flags are globals, so the driver's real list is applied again before another test reads
    // them.
    glext_set_flags(gl_extensions);
}

TEST_F(ShaderTest, AllFiveProgramsLink)
{
    // Slot SHADER_FIXED holds 0, the name GL uses for no program, which lets the same array serve
    // fixed function.
    EXPECT_EQ(shader_programs[SHADER_FIXED], 0u);
    for (int i = SHADER_LIT; i < SHADER_COUNT; i++) {
        EXPECT_NE(shader_programs[i], 0u) << shader_sources[i].name;
        EXPECT_NE(shader_vertex_objects[i], 0u);
        EXPECT_NE(shader_fragment_objects[i], 0u);
    }
    EXPECT_EQ(current_shader, SHADER_FIXED);
    EXPECT_EQ(gl_fragment_shader, 1);
    EXPECT_EQ(glGetError(), (GLenum)GL_NO_ERROR);
}

TEST_F(ShaderTest, UseSwitchesOnlyOnChange)
{
    // Each case starts from fixed function. In {1, 2, 2, 0} the changes are 0 to 1, 1 to 2 and 2
    // to 0, which makes 3, while the repeated 2 costs nothing. The indices 6 and -1 fall outside
    // the table and count as fixed function, already current, hence no switch.
    struct Case { std::vector<int> uses; int switches; int current; } cases[] = {
        {{3, 3}, 1, 3},
        {{6}, 0, 0},
        {{-1}, 0, 0},
        {{0}, 0, 0},
        {{1, 2, 2, 0}, 3, 0},
    };
    for (auto &c : cases) {
        shader_use(SHADER_FIXED);
        // Zeroed after the reset to fixed function, since that reset may itself count as a switch.
        shader_switch_count = 0;
        for (int u : c.uses)
            shader_use(u);
        EXPECT_EQ(shader_switch_count, c.switches);
        EXPECT_EQ(current_shader, c.current);
        // Starts at -1, which is no program name, so a query that writes nothing can't match the
        // expected 0.
        GLint program = -1;
        glGetIntegerv(GL_CURRENT_PROGRAM, &program);
        EXPECT_EQ((unsigned)program, shader_programs[c.current]);
    }
}

TEST_F(ShaderTest, EnvMatrixIsLoadedColumnByColumn)
{
    typedef void (*GetUniform)(GLhandleARB, GLint, GLfloat *);
    // The read-back function is looked up by name at run time, and the test stops if the driver
    // doesn't supply it.
    GetUniform get_uniform = (GetUniform)vekl_gl_proc("glGetUniformfvARB");
    ASSERT_NE(get_uniform, nullptr);
    const float m[9] = {1, 2, 3, 4, 5, 6, 7, 8, 9};
    shader_use(SHADER_FIXED);
    shader_switch_count = 0;
    shader_set_env_matrix(m);
    // Setting a uniform needs its program to be current, so the call goes to one environment
    // program, then the other, then back to fixed function: 3 switches.
    EXPECT_EQ(shader_switch_count, 3);
    EXPECT_EQ(current_shader, SHADER_FIXED);
    for (int index : {SHADER_ENV, SHADER_NORM_ENV}) {
        GLint location = glext.GetUniformLocationARB(shader_programs[index], "envmat");
        // A location of -1 means the linked program has no active uniform of that name, and
        // reading it back would tell nothing.
        ASSERT_NE(location, -1);
        float got[9];
        get_uniform(shader_programs[index], location, got);
        // column-major: element [j*3+i] is m[i][j]
        const float want[9] = {1, 4, 7, 2, 5, 8, 3, 6, 9};
        // For k = 1, column j is 0 and row i is 1, so the value must be m[3] = 4. A matrix loaded
        // without transposing would give 2 there.
        for (int k = 0; k < 9; k++)
            EXPECT_EQ(got[k], want[k]) << shader_sources[index].name << " element " << k;
    }
    shader_use(SHADER_ENV);
    shader_switch_count = 0;
    shader_set_env_matrix(m);
    // One of the two programs is already current this time, which leaves one switch to the other
    // and one back.
    EXPECT_EQ(shader_switch_count, 2);
}

// Handles the driver hands out while the broken build runs.
std::vector<GLhandleARB> made_objects;
// The driver's real entry points, through which the two recorders make their objects. Both must be
// filled in before the recorders go into glext, or the first creation would call a null pointer.
PFNGLCREATESHADEROBJECTARBPROC real_create_shader;
PFNGLCREATEPROGRAMOBJECTARBPROC real_create_program;

// Stands in for the driver's function in the glext table, so its signature and APIENTRY calling
// convention must match the pointer type there. The handle is passed on unchanged and the build
// behaves as usual.
GLhandleARB APIENTRY record_shader(GLenum kind)
{
    GLhandleARB h = real_create_shader(kind);
    made_objects.push_back(h);
    return h;
}

GLhandleARB APIENTRY record_program(void)
{
    GLhandleARB h = real_create_program();
    made_objects.push_back(h);
    return h;
}

// Spoils the fragment source of one program, runs the build again with recorders in place of the
// two creation functions, and then checks the result, the flags, the tables and every recorded
// handle.
TEST_F(ShaderTest, BrokenProgramLeavesNoneAndClearsBothFlags)
{
    const char *kept = shader_sources[SHADER_NORM_ENV].fragment;
    shader_sources[SHADER_NORM_ENV].fragment = "void main() { this is not GLSL }\n";
    made_objects.clear();
    real_create_shader = glext.CreateShaderObjectARB;
    real_create_program = glext.CreateProgramObjectARB;
    glext.CreateShaderObjectARB = record_shader;
    glext.CreateProgramObjectARB = record_program;
    int result = shader_create_programs();
    // The entry points and the source text are global, so they're restored before the first check;
    // a failing ASSERT further down returns at once and would leave them replaced.
    glext.CreateShaderObjectARB = real_create_shader;
    glext.CreateProgramObjectARB = real_create_program;
    shader_sources[SHADER_NORM_ENV].fragment = kept;

    EXPECT_EQ(result, 0);
    EXPECT_EQ(gl_fragment_shader, 0);
    EXPECT_EQ(gl_vertex_shader, 0);
    for (int i = 0; i < SHADER_COUNT; i++) {
        EXPECT_EQ(shader_programs[i], 0u);
        EXPECT_EQ(shader_vertex_objects[i], 0u);
        EXPECT_EQ(shader_fragment_objects[i], 0u);
    }
    // programs 1 to 3 linked before the failure and were deleted with it
    typedef GLboolean (*IsObject)(GLuint);
    IsObject is_program = (IsObject)vekl_gl_proc("glIsProgram");
    IsObject is_shader = (IsObject)vekl_gl_proc("glIsShader");
    // Three finished programs give a vertex shader, a fragment shader and a program object each, 9
    // in all, and the failing one adds at least its 2 shaders, so 11 is the minimum. Without it,
    // an empty list would pass the loop below.
    ASSERT_GE(made_objects.size(), 3u * 3 + 2);
    // The list doesn't record the kind of a handle, so both queries are asked. A deleted shader
    // remains an object while attached to a living program, so this also catches a program that
    // was kept.
    for (GLhandleARB h : made_objects)
        EXPECT_FALSE(is_program(h) || is_shader(h)) << "object " << h << " left behind";
    // every later use selects the fixed-function pipeline
    shader_use(SHADER_LIT);
    GLint program = -1;
    glGetIntegerv(GL_CURRENT_PROGRAM, &program);
    EXPECT_EQ(program, 0);
    shader_use(SHADER_FIXED);
    // The failed build cleared the shader flags, so they're set again from the driver's list.
    glext_set_flags(gl_extensions);
}

TEST_F(ShaderTest, LitProgramShadesByItsFormula)
{
    OffscreenTarget target(8);
    unsigned char white[4] = {255, 255, 255, 255};
    GLuint tex;
    glGenTextures(1, &tex);
    glBindTexture(GL_TEXTURE_2D, tex);
    // A single white texel makes the texture factor 1 at any coordinate, leaving only the lighting
    // in the result.
    glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA, 1, 1, 0, GL_RGBA, GL_UNSIGNED_BYTE, white);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_NEAREST);
    glMatrixMode(GL_PROJECTION);
    glLoadIdentity();
    // GL transforms a light position by the modelview matrix in force when glLightfv is called, so
    // the identity has to be loaded before the light is set.
    glMatrixMode(GL_MODELVIEW);
    glLoadIdentity();
    // The fourth component 0 makes this a directional light along +z, parallel to the quad's
    // normal, so n . L is 1 over the whole quad.
    const float light_pos[4] = {0, 0, 1, 0}, light_diffuse[4] = {1, 1, 1, 1};
    const float light_ambient[4] = {0.5f, 0.5f, 0.5f, 1}, black[4] = {0, 0, 0, 1};
    const float model_ambient[4] = {0.2f, 0.2f, 0.2f, 1};
    const float mat_diffuse[4] = {0.5f, 0.25f, 0.75f, 1}, mat_ambient[4] = {0.2f, 0.2f, 0.2f, 1};
    glLightfv(GL_LIGHT0, GL_POSITION, light_pos);
    glLightfv(GL_LIGHT0, GL_DIFFUSE, light_diffuse);
    glLightfv(GL_LIGHT0, GL_AMBIENT, light_ambient);
    glLightfv(GL_LIGHT0, GL_SPECULAR, black);
    glLightModelfv(GL_LIGHT_MODEL_AMBIENT, model_ambient);
    glMaterialfv(GL_FRONT, GL_DIFFUSE, mat_diffuse);
    glMaterialfv(GL_FRONT, GL_AMBIENT, mat_ambient);
    glMaterialfv(GL_FRONT, GL_SPECULAR, black);
    glMaterialf(GL_FRONT, GL_SHININESS, 8);
    // Black specular colours and zero fog density take both terms out of the sum, leaving ambient
    // plus diffuse.
    glFogf(GL_FOG_DENSITY, 0);
    glClearColor(0, 0, 0, 0);
    glClear(GL_COLOR_BUFFER_BIT);
    shader_use(SHADER_LIT);
    glBegin(GL_QUADS);
    // The normal and texture coordinate are current state, so setting them once covers all four
    // vertices.
    glNormal3f(0, 0, 1);
    glTexCoord2f(0, 0);
    glVertex3f(-1, -1, 0);
    glVertex3f(1, -1, 0);
    glVertex3f(1, 1, 0);
    glVertex3f(-1, 1, 0);
    glEnd();
    shader_use(SHADER_FIXED);
    unsigned char p[4];
    target.pixel(4, 4, p);
    glDeleteTextures(1, &tex);
    // ambient 0.2 x 0.5 + 0.2 x 0.2 = 0.14, plus diffuse x (n . L = 1)
    EXPECT_NEAR(p[0], (0.14 + 0.5) * 255, 2);
    // The expected bytes are about 163, 99 and 227. The three diffuse values differ so that
    // swapped channels show, and the tolerance of 2 allows for rounding.
    EXPECT_NEAR(p[1], (0.14 + 0.25) * 255, 2);
    EXPECT_NEAR(p[2], (0.14 + 0.75) * 255, 2);
    EXPECT_EQ(p[3], 255);   // ambient alpha, limited to 1, times the texture's
}

}  // namespace
