// The extension matcher: whole blank-separated tokens only.

#include <gtest/gtest.h>

#include "graphics/glext.h"

namespace {

TEST(GlextHas, WholeTokensOnly)
{
    struct Case {
        const char *extensions;
        const char *name;
        int want;
    } cases[] = {
        {"GL_ARB_multitexture", "GL_ARB_multitexture", 1},
        {"GL_A GL_ARB_multitexture GL_B", "GL_ARB_multitexture", 1},
        {"GL_A GL_ARB_multitexture", "GL_ARB_multitexture", 1},
        {"GL_ARB_multitexture ", "GL_ARB_multitexture", 1},
        // first as the start of a longer name, then whole
        {"GL_ARB_multitexture_ext GL_ARB_multitexture", "GL_ARB_multitexture", 1},
        // only glued to a preceding letter, or only as a longer name
        {"XGL_ARB_multitexture", "GL_ARB_multitexture", 0},
        {"GL_A XGL_ARB_multitexture GL_B", "GL_ARB_multitexture", 0},
        {"GL_ARB_multitexture2", "GL_ARB_multitexture", 0},
        {"GL_ARB_multitextureGL_ARB_multitexture", "GL_ARB_multitexture", 0},
        {"", "GL_ARB_multitexture", 0},
        {nullptr, "GL_ARB_multitexture", 0},
        // a name holding a blank is never present
        {"GL_ARB multi", "GL_ARB multi", 0},
        {"GL_A", "", 0},
    };
    for (auto &c : cases)
        EXPECT_EQ(glext_has(c.extensions, c.name), c.want)
            << (c.extensions ? c.extensions : "(none)") << " / " << c.name;
}

TEST(GlextFlags, AbsentListClearsEveryFlag)
{
    gl_fragment_shader = gl_vertex_shader = gl_fbo_available = gl_mipmap_available = 1;
    gl_multitexture = 1;
    texture_unit_count = 1;
    glext_set_flags(nullptr);
    EXPECT_EQ(gl_fragment_shader + gl_vertex_shader + gl_fbo_available + gl_mipmap_available +
                  gl_multitexture,
              0);
    EXPECT_EQ(texture_unit_count, 1);
}

TEST(GlextFlags, EachNameSetsItsFlag)
{
    glext_set_flags("GL_SGIS_generate_mipmap GL_EXT_framebuffer_object "
                    "GL_ARB_fragment_shader GL_ARB_vertex_shader");
    EXPECT_EQ(gl_mipmap_available, 1);
    EXPECT_EQ(gl_fbo_available, 1);
    EXPECT_EQ(gl_fragment_shader, 1);
    EXPECT_EQ(gl_vertex_shader, 1);
    // without multitexture no OpenGL query is made and the count stays 1
    EXPECT_EQ(gl_multitexture, 0);
    EXPECT_EQ(texture_unit_count, 1);
}

}  // namespace
