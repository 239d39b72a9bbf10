// The first frame's OpenGL set-up in a real context: the probe's findings are
// kept as what the driver offers, and the Graphics switches turn features off.

#include <gtest/gtest.h>
#include <string.h>

#include "frontend/settings.h"
#include "frontend/startup.h"
#include "graphics/glext.h"
#include "graphics/shader.h"
#include "resources/gl_seam.h"
#include "tests/graphics/world_window.h"

TEST(StartupFirstFrame, GraphicsSwitchesTurnOffWhatTheDriverOffers)
{
    REQUIRE_WORLD_WINDOW();
    glext_init();
    if (!gl_mipmap_available || !gl_fbo_available || !gl_fragment_shader || !gl_vertex_shader)
        GTEST_SKIP() << "the test driver lacks mipmaps, framebuffer objects or shaders";
    struct Case {
        int mipmaps, fbo, shaders;      // the three settings
        int want_mipmap, want_fbo, want_shader, want_programs;
    } cases[] = {
        {CHOICE_YES, CHOICE_YES, CHOICE_YES, 1, 1, 1, 1},
        {CHOICE_NO, CHOICE_YES, CHOICE_YES, 0, 1, 1, 1},
        {CHOICE_YES, CHOICE_NO, CHOICE_YES, 1, 0, 1, 1},
        {CHOICE_YES, CHOICE_YES, CHOICE_NO, 1, 1, 0, 0},
        {CHOICE_NO, CHOICE_NO, CHOICE_NO, 0, 0, 0, 0},
    };
    for (const Case &c : cases) {
        settings_reset_defaults();
        *setting_ground_mipmaps.index = c.mipmaps;
        *setting_use_fbo.index = c.fbo;
        *setting_use_shader.index = c.shaders;
        memset(shader_programs, 0, sizeof shader_programs);
        fbo_supported = shaders_supported = -1;
        startup_platform.first_frame_gl();
        SCOPED_TRACE(testing::Message() << "settings " << c.mipmaps << c.fbo << c.shaders);
        EXPECT_EQ(gl_mipmap_available, c.want_mipmap);
        EXPECT_EQ(gl_fbo_available, c.want_fbo);
        EXPECT_EQ(gl_fragment_shader, c.want_shader);
        EXPECT_EQ(gl_vertex_shader, c.want_shader);
        EXPECT_EQ(shader_programs[1] != 0, c.want_programs == 1);
        // what the driver offers, whatever the switches say (the Graphics
        // screen shows its rows from these)
        EXPECT_EQ(fbo_supported, 1);
        EXPECT_EQ(shaders_supported, 1);
    }
    settings_reset_defaults();
    glext_init();
    glDisable(GL_CULL_FACE);   // the first frame's state, left for the menu pictures
}
