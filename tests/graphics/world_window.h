// A 640 x 480 window with an OpenGL context for the world-frame tests, opened
// once per process with the capability probe run, and pixel helpers.

#pragma once

#include <GL/gl.h>
#include <gtest/gtest.h>
#include <stdlib.h>
#include <string.h>

#include <string>
#include <vector>

#include "graphics/glext.h"
#include "graphics/view.h"
#include "platform/vekl_display.h"
#include "resources/image.h"
#include "resources/texture.h"
#include "tests/platform/test_window_env.h"

enum { WORLD_W = 640, WORLD_H = 480 };

inline VeklDisplay *world_window(void)
{
    static VeklDisplay *display;
    static bool tried;
    if (!tried) {
        tried = true;
        if (!test_window_env_ready())
            return nullptr;
        display = vekl_gl_open("Zelvo world tests", WORLD_W, WORLD_H, 24, 8, 24, 0, 0);
        if (display) {
            vekl_gl_begin_frame(display);
            glext_init();
        }
    }
    view_window_width = WORLD_W;
    view_window_height = WORLD_H;
    return display;
}

#define REQUIRE_WORLD_WINDOW()                                                  \
    do {                                                                        \
        if (!world_window())                                                    \
            GTEST_SKIP() << "no test X server (./test starts one)";             \
    } while (0)

struct Rgb {
    int r, g, b;
};

inline Rgb read_rgb(int x, int y)
{
    unsigned char p[4] = {0, 0, 0, 0};
    glPixelStorei(GL_PACK_ALIGNMENT, 1);
    glReadPixels(x, y, 1, 1, GL_RGB, GL_UNSIGNED_BYTE, p);
    return Rgb{p[0], p[1], p[2]};
}

// The back buffer as a PNG (the writer takes rows bottom first, as read back).
inline bool write_frame_png(const std::string &path)
{
    std::vector<unsigned char> pixels((size_t)WORLD_W * WORLD_H * 3);
    glPixelStorei(GL_PACK_ALIGNMENT, 1);
    glReadPixels(0, 0, WORLD_W, WORLD_H, GL_RGB, GL_UNSIGNED_BYTE, pixels.data());
    return image_write_png_rgb(path.c_str(), pixels.data(), WORLD_W, WORLD_H) != 0;
}

// A solid-colour RGBA texture of 16 x 16 texels (not cached; the caller may delete it).
inline TextureId solid_texture(int r, int g, int b, int a = 255)
{
    MipImage *mip = image_alloc_chain(16, 16, 4);
    for (int i = 0; i < 16 * 16; i++) {
        mip[i * 4] = (unsigned char)r;
        mip[i * 4 + 1] = (unsigned char)g;
        mip[i * 4 + 2] = (unsigned char)b;
        mip[i * 4 + 3] = (unsigned char)a;
    }
    image_build_mips(mip, 16, 16, 4);
    TextureId id = texture_create(mip, 16, 16, 4);
    free(mip);
    return id;
}
