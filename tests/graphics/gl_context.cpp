// The display tests' OpenGL context and offscreen target.

#include "tests/graphics/gl_context.h"

#include <stdlib.h>

#include "graphics/glext.h"
#include "tests/platform/test_window_env.h"

static VeklDisplay *test_display;

VeklDisplay *gl_test_context(void)
{
    static bool tried;
    if (tried)
        return test_display;
    tried = true;
    // ./test names its X server in ZV_TEST_DISPLAY; by hand, DISPLAY will do
    if (!test_window_env_ready()) {
        const char *x_display = getenv("DISPLAY");
        if (!x_display || !*x_display)
            return nullptr;
        setenv("SDL_VIDEODRIVER", "x11", 1);
    }
    test_display = vekl_gl_open("Zelvo display tests", 64, 64, 32, 8, 24, 0, 0);
    if (!test_display)
        return nullptr;
    // Left open at exit: closing unloads the driver before the leak check,
    // which then cannot tell the driver's own blocks from ours.
    glext_init();
    return test_display;
}

OffscreenTarget::OffscreenTarget(int side_) : side(side_)
{
    glGenTextures(1, &colour);
    glBindTexture(GL_TEXTURE_2D, colour);
    glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA, side, side, 0, GL_RGBA, GL_UNSIGNED_BYTE, nullptr);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_NEAREST);
    glBindTexture(GL_TEXTURE_2D, 0);
    glext.GenFramebuffersEXT(1, &framebuffer);
    glext.BindFramebufferEXT(GL_FRAMEBUFFER_EXT, framebuffer);
    glext.FramebufferTexture2DEXT(GL_FRAMEBUFFER_EXT, GL_COLOR_ATTACHMENT0_EXT, GL_TEXTURE_2D,
                                  colour, 0);
    glViewport(0, 0, side, side);
}

OffscreenTarget::~OffscreenTarget()
{
    glext.BindFramebufferEXT(GL_FRAMEBUFFER_EXT, 0);
    glext.DeleteFramebuffersEXT(1, &framebuffer);
    glDeleteTextures(1, &colour);
}

void OffscreenTarget::pixel(int x, int y, unsigned char out[4]) const
{
    glReadPixels(x, y, 1, 1, GL_RGBA, GL_UNSIGNED_BYTE, out);
}
