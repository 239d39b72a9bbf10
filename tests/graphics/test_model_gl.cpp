// Model drawing under a real OpenGL context.

#include <GL/gl.h>
#include <math.h>
#include <stdlib.h>
#include <string.h>

#include <string>

#include "resources/gl_seam.h"
#include "resources/model.h"
#include "resources/switches.h"
#include "tests/graphics/gl_context.h"
#include "tests/support/test_files.h"

namespace {

// A flat square part of two triangles covering x0..x1 (clip space, z = 0).
std::string square_part(float shininess, float x0, float x1)
{
    // The format string plus five short %g numbers stays far below 512 bytes, and snprintf would
    // cut the text rather than overrun the buffer.
    char text[512];
    // The first line ends in the counts, 4 vertices and 2 triangles. Each vertex line holds
    // position, normal and texture coordinates, and the last two lines index the vertices. The x
    // arguments go x0, x1, x1, x0, so the corners run counter-clockwise from the bottom left. A
    // shininess of -1 makes the environment-mapped part of the tests below.
    snprintf(text, sizeof text,
             "%g 1 1 1 1 4 2\n"
             "%g -1 0 0 0 1 0 0\n%g -1 0 0 0 1 1 0\n%g 1 0 0 0 1 1 1\n%g 1 0 0 0 1 0 1\n"
             "0 1 2\n0 2 3\n",
             shininess, x0, x1, x1, x0);
    return text;
}

struct ModelGlTest : DisplayTest {
    TempDir dir;
    // Initialised while the fixture is constructed, before SetUp clears the switch, so it holds
    // the value TearDown has to put back.
    int saved_shader = gl_fragment_shader;
    void SetUp() override
    {
        DisplayTest::SetUp();
        gl_fragment_shader = 0;
    }
    void TearDown() override
    {
        gl_fragment_shader = saved_shader;
        no_vertex_arrays = 0;
    }
    // Each call overwrites the same m.vm and reads it anew, so two calls with one text give two
    // separate models. The caller checks for null and releases the result with model_free.
    Model *read(const std::string &text)
    {
        std::string path = dir.file("m.vm");
        write_file(path, text);
        return model_read(path.c_str());
    }
};

// Draws with plain white, no lighting and no texture, into a cleared target.
void begin_plain_frame()
{
    // With both matrices at identity, vertex coordinates are clip coordinates: x from -1 to 1
    // spans the whole target.
    glMatrixMode(GL_PROJECTION);
    glLoadIdentity();
    glMatrixMode(GL_MODELVIEW);
    glLoadIdentity();
    glDisable(GL_LIGHTING);
    glDisable(GL_TEXTURE_2D);
    glDisable(GL_DEPTH_TEST);
    glDisable(GL_CULL_FACE);
    glClearColor(0, 0, 0, 0);
    glClear(GL_COLOR_BUFFER_BIT);
    // White on a cleared black target makes coverage readable from the red byte alone: 255 where a
    // part was drawn, 0 elsewhere.
    glColor4f(1, 1, 1, 1);
}

const float CAMERA[3] = {0, 0, 0}, PLACE[3] = {0, 0, 0};
const float IDENTITY[9] = {1, 0, 0, 0, 1, 0, 0, 0, 1};

TEST_F(ModelGlTest, DisplayListsFollowTheRules)
{
    Model *m = read("VM1\n" + square_part(8, -1, 0) + square_part(-1, 0, 1));
    ASSERT_NE(m, nullptr);
    EXPECT_NE(m->display_list, 0u) << "rigid lit part";
    EXPECT_EQ(m->next_part->display_list, 0u) << "environment-mapped without shaders";
    // The list's name is copied out first because m may not be read once model_free has run.
    GLuint list = m->display_list;
    model_free(m);
    EXPECT_FALSE(glIsList(list));

    // The switch has to be set before reading, because the list already exists when model_read
    // returns.
    gl_fragment_shader = 1;
    m = read("VM1\n" + square_part(-1, 0, 1));
    ASSERT_NE(m, nullptr);
    EXPECT_NE(m->display_list, 0u) << "environment-mapped with shaders";
    model_free(m);

    // One vertex and no triangles are enough here. A VM2 vertex carries one more number per bone
    // after the eight of a rigid vertex.
    m = read("VM2 1 bone\n8 1 1 1 1 1 0\n0 0 0 0 0 1 0 0 1\n");
    ASSERT_NE(m, nullptr);
    EXPECT_EQ(m->display_list, 0u) << "skinned parts are drawn from their arrays";
    model_free(m);
}

TEST_F(ModelGlTest, LitPartsAfterAnEnvironmentPartAreDrawn)
{
    // lit left third, environment-mapped middle, lit right third
    Model *m = read("VM1\n" + square_part(8, -1, -0.34f) + square_part(-1, -0.33f, 0.33f) +
                    square_part(8, 0.34f, 1));
    ASSERT_NE(m, nullptr);
    // On 30 pixels, x maps to (x + 1) * 15: the parts cover about 0 to 9.9, 10.05 to 19.95 and
    // 20.1 to 30. Columns 3, 15 and 27 therefore each lie well inside one part.
    OffscreenTarget target(30);
    begin_plain_frame();
    render_stat_vertices = render_stat_triangles = 0;
    model_draw_lit(m, CAMERA, PLACE, IDENTITY);
    // Two lit parts of 4 vertices and 2 triangles each; counting the environment part too would
    // give 12 and 6.
    EXPECT_EQ(render_stat_vertices, 8);
    EXPECT_EQ(render_stat_triangles, 4);
    unsigned char left[4], middle[4], right[4];
    target.pixel(3, 15, left);
    target.pixel(15, 15, middle);
    target.pixel(27, 15, right);
    EXPECT_EQ(left[0], 255);
    EXPECT_EQ(middle[0], 0) << "the lit pass skips the environment part";
    EXPECT_EQ(right[0], 255) << "the lit part after it is drawn";

    // Without a new clear, the left third would still be white from the lit pass.
    begin_plain_frame();
    render_stat_vertices = 0;
    model_draw_env(m, CAMERA, PLACE, IDENTITY);
    EXPECT_EQ(render_stat_vertices, 4);
    target.pixel(3, 15, left);
    target.pixel(15, 15, middle);
    EXPECT_EQ(left[0], 0);
    EXPECT_EQ(middle[0], 255);
    model_free(m);
}

TEST_F(ModelGlTest, ShininessIsClampedToWhatOpenGLAccepts)
{
    // OpenGL takes 0 to 128 and answers anything else with GL_INVALID_VALUE, leaving the material
    // as it was. Zero is expected to rise to 0.125 as well, and -0.5, though negative, still goes
    // through the lit pass.
    struct Case { float shininess, want; } cases[] = {{500, 128}, {-0.5f, 0.125f}, {0, 0.125f},
                                                      {40, 40}};
    for (auto c : cases) {
        Model *m = read("VM1\n" + square_part(c.shininess, -1, 1));
        ASSERT_NE(m, nullptr);
        OffscreenTarget target(4);
        // Error flags stay set until read, so older ones are drained here; otherwise they would be
        // blamed on the draw.
        while (glGetError() != GL_NO_ERROR) {
        }
        model_draw_lit(m, CAMERA, PLACE, IDENTITY);
        EXPECT_EQ(glGetError(), (GLenum)GL_NO_ERROR) << c.shininess;
        float got = -1;
        glGetMaterialfv(GL_FRONT, GL_SHININESS, &got);
        EXPECT_FLOAT_EQ(got, c.want) << c.shininess;
        model_free(m);
    }
}

TEST_F(ModelGlTest, ArraysAndImmediateDrawTheSame)
{
    // On 16 pixels the square runs from x = 4 to 13.6, leaving uncovered columns on both sides, so
    // a shifted or missing square changes the bytes compared.
    Model *m = read("VM1\n" + square_part(8, -0.5f, 0.7f));
    ASSERT_NE(m, nullptr);
    OffscreenTarget target(16);
    unsigned char a[16 * 16 * 4], b[16 * 16 * 4];
    begin_plain_frame();
    model_draw_arrays(m);
    glReadPixels(0, 0, 16, 16, GL_RGBA, GL_UNSIGNED_BYTE, a);
    begin_plain_frame();
    model_draw_immediate(m);
    glReadPixels(0, 0, 16, 16, GL_RGBA, GL_UNSIGNED_BYTE, b);
    EXPECT_EQ(memcmp(a, b, sizeof a), 0);
    // arrays leave no client state behind
    EXPECT_FALSE(glIsEnabled(GL_VERTEX_ARRAY));
    EXPECT_FALSE(glIsEnabled(GL_NORMAL_ARRAY));
    EXPECT_FALSE(glIsEnabled(GL_TEXTURE_COORD_ARRAY));
    // with no vertex arrays the pass draws vertex by vertex (parts with lists aside)
    no_vertex_arrays = 1;
    begin_plain_frame();
    // A part with a list would be drawn from it and bypass the switch, so the list is hidden for
    // this draw. It is put back before model_free, which deletes it.
    GLuint list = m->display_list;
    m->display_list = 0;
    model_draw_lit(m, CAMERA, PLACE, IDENTITY);
    m->display_list = list;
    glReadPixels(0, 0, 16, 16, GL_RGBA, GL_UNSIGNED_BYTE, b);
    EXPECT_EQ(memcmp(a, b, sizeof a), 0);
    model_free(m);
}

TEST_F(ModelGlTest, TangentsGoToUnitOneOnlyWithShaders)
{
    if (texture_unit_count < 2)
        GTEST_SKIP() << "one texture unit";
    Model *m = read("VM1\n" + square_part(8, -1, 1));
    ASSERT_NE(m, nullptr);
    OffscreenTarget target(4);
    // No component of a unit tangent can be 7, so a surviving marker proves that nothing was sent
    // to unit 1.
    const float marker[4] = {7, 7, 7, 1};
    glActiveTexture(GL_TEXTURE1);
    glMultiTexCoord4fv(GL_TEXTURE1, marker);
    glActiveTexture(GL_TEXTURE0);
    model_draw_immediate(m);
    float got[4];
    glActiveTexture(GL_TEXTURE1);
    glGetFloatv(GL_CURRENT_TEXTURE_COORDS, got);
    glActiveTexture(GL_TEXTURE0);
    EXPECT_EQ(got[0], 7) << "no shaders: unit 1 untouched";
    gl_fragment_shader = 1;
    model_draw_immediate(m);
    glActiveTexture(GL_TEXTURE1);
    glGetFloatv(GL_CURRENT_TEXTURE_COORDS, got);
    glActiveTexture(GL_TEXTURE0);
    // The current texture coordinate keeps the last value sent. Index 5 is the last corner of the
    // second triangle, 0 2 3, so this is vertex 3, whose tangent starts at float 9.
    const float *last = m->tangents + m->faces[5] * 3;
    EXPECT_FLOAT_EQ(got[0], last[0]);
    EXPECT_FLOAT_EQ(got[1], last[1]);
    model_draw_arrays(m);
    GLint active = 0, client = 0;
    glGetIntegerv(GL_ACTIVE_TEXTURE, &active);
    glGetIntegerv(GL_CLIENT_ACTIVE_TEXTURE, &client);
    EXPECT_EQ(active, GL_TEXTURE0);
    EXPECT_EQ(client, GL_TEXTURE0);
    // GL_TEXTURE_COORD_ARRAY is reported for the client-active unit, so unit 1 must be selected to
    // query it and unit 0 selected again afterwards.
    glClientActiveTexture(GL_TEXTURE1);
    EXPECT_FALSE(glIsEnabled(GL_TEXTURE_COORD_ARRAY));
    glClientActiveTexture(GL_TEXTURE0);
    model_free(m);
}

TEST_F(ModelGlTest, PurgeDeletesDisplayLists)
{
    std::string path = dir.file("purged.vm");
    write_file(path, "VM1\n" + square_part(8, -1, 1));
    int saved = model_generation;
    model_generation = 21;
    Model *m = model_load(path.c_str());
    ASSERT_NE(m, nullptr);
    GLuint list = m->display_list;
    ASSERT_TRUE(glIsList(list));
    // The model was loaded under generation 21 and not loaded again under 22, so the purge drops
    // it along with its list. It releases the model itself, hence no model_free here.
    model_generation = 22;
    model_purge();
    EXPECT_FALSE(glIsList(list));
    model_generation = saved;
}

TEST_F(ModelGlTest, WireframeDrawsTheFirstPart)
{
    Model *m = read("VM1\n" + square_part(8, -1, 1) + square_part(8, -1, 1));
    ASSERT_NE(m, nullptr);
    OffscreenTarget target(8);
    begin_plain_frame();
    model_draw_wireframe(m);
    EXPECT_EQ(glGetError(), (GLenum)GL_NO_ERROR);
    unsigned char corner[4];
    // The square fills the target, so its outline runs along the border and through pixel (0, 0).
    target.pixel(0, 0, corner);
    EXPECT_EQ(corner[0], 255) << "the outline passes the corner";
    model_free(m);
}

}  // namespace

// Drawing a skinned part deforms it exactly as model_skin does, bit for bit,
// with or without the shader path; its tangents too whenever the drawing
// sends them (shader programs and a second texture unit).
TEST_F(ModelGlTest, DrawingSkinsAsModelSkinDoes)
{
    // The context itself is asked, because texture_unit_count is about to be forced to 2 and the
    // shader path really uses the second unit.
    GLint units = 1;
    glGetIntegerv(GL_MAX_TEXTURE_UNITS, &units);
    if (units < 2)
        GTEST_SKIP() << "one texture unit";
    int saved_units = texture_unit_count;
    texture_unit_count = 2;
    const std::string text = "VM2 2 pair\n32 1 1 1 1 3 1\n"
                             "1 0 0 0 1 0 0 0 1 1\n0 2 0 1 0 0 1 0 3 1\n0 0 1 0 0 1 0 1 0 1\n"
                             "0 1 2\n";
    const float origins[6] = {0, 0, 0, 1, 0, 0};
    const float positions[6] = {0, 2, 0, 0, 0, 4};
    const float s = sqrtf(0.5f);
    // Nine floats per bone: the first bone is unrotated, the second turned 45 degrees about z, s
    // being both the sine and the cosine.
    const float rotations[18] = {1, 0, 0, 0, 1, 0, 0, 0, 1, s, s, 0, -s, s, 0, 0, 0, 1};
    OffscreenTarget target(4);
    for (int shaders : {0, 1}) {
        SCOPED_TRACE(shaders);
        // Skinning writes its result into the model's own arrays, so drawing and reference each
        // need their own copy.
        Model *drawn = read(text), *reference = read(text);
        ASSERT_NE(drawn, nullptr);
        ASSERT_NE(reference, nullptr);
        gl_fragment_shader = shaders;
        begin_plain_frame();
        model_draw_lit_bones(drawn, CAMERA, PLACE, IDENTITY, origins, positions, rotations, 2);
        model_skin(reference, origins, positions, rotations, 2);
        size_t bytes = sizeof(float) * 3 * (size_t)drawn->vertex_count;
        EXPECT_EQ(memcmp(drawn->positions, reference->positions, bytes), 0);
        EXPECT_EQ(memcmp(drawn->normals, reference->normals, bytes), 0);
        if (shaders) {
            EXPECT_EQ(memcmp(drawn->tangents, reference->tangents, bytes), 0);
            for (int i = 0; i < drawn->vertex_count; i++) {
                const float *t = drawn->tangents + 3 * i;
                // The comparison above would also pass if both models held the same badly scaled
                // tangents, so the length is checked separately.
                EXPECT_NEAR(t[0] * t[0] + t[1] * t[1] + t[2] * t[2], 1, 1e-5) << "unit tangent " << i;
            }
        }
        model_free(drawn);
        model_free(reference);
    }
    texture_unit_count = saved_units;
}
