// gl_seam.cpp — the OpenGL calls of the resource caches, behind one test.
//
// Every function here starts by asking whether a context is current; without
// one it returns at once, so texture ids stay 0 and no display list exists.
// Uploads send every level of a mip chain with tightly packed rows (RGB rows
// of small levels are not 4-byte aligned; the caller's alignment is restored).

#include "resources/gl_seam.h"

#include <GL/gl.h>
#include <SDL.h>

#ifndef GL_CLAMP_TO_EDGE
#define GL_CLAMP_TO_EDGE 0x812F
#endif

int gl_mipmap_available;
int gl_fbo_available;
int gl_multitexture;
int gl_fragment_shader;
int gl_vertex_shader;
int texture_unit_count = 1;

int gl_available(void)
{
    return SDL_GL_GetCurrentContext() != nullptr;
}

static void gl_clear_errors(void)
{
    for (int i = 0; i < 64 && glGetError() != GL_NO_ERROR; i++) {
    }
}

// Wrap modes and filters. Edge clamping is tried on every clamped axis; an
// OpenGL without it raises an error, and then the cheaper filter is used.
static void gl_texture_set_wrap(int repeat_s, int repeat_t)
{
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, repeat_s ? GL_REPEAT : GL_CLAMP);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, repeat_t ? GL_REPEAT : GL_CLAMP);
    gl_clear_errors();
    if (!repeat_s)
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
    if (!repeat_t)
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);
    int no_edge_clamp = glGetError() != GL_NO_ERROR;
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER,
                    no_edge_clamp ? GL_NEAREST_MIPMAP_NEAREST : GL_LINEAR_MIPMAP_NEAREST);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
}

// Calls send(level, width, height, pixels) for every level of the chain.
template <typename Send>
static void gl_walk_levels(const MipImage *pixels, int width, int height, int channels, Send send)
{
    GLint alignment = 4;
    glGetIntegerv(GL_UNPACK_ALIGNMENT, &alignment);
    glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
    for (int level = 0;; level++) {
        send(level, width, height, pixels);
        if (width == 1 && height == 1)
            break;
        pixels += (size_t)width * (size_t)height * (size_t)channels;
        width = image_next_side(width);
        height = image_next_side(height);
    }
    glPixelStorei(GL_UNPACK_ALIGNMENT, alignment);
}

unsigned int gl_texture_upload(const MipImage *pixels, int width, int height, int channels,
                               int repeat_s, int repeat_t, const float border[4])
{
    if (!gl_available())
        return 0;
    GLuint id = 0;
    glGenTextures(1, &id);
    glBindTexture(GL_TEXTURE_2D, id);
    gl_texture_set_wrap(repeat_s, repeat_t);
    glTexParameterfv(GL_TEXTURE_2D, GL_TEXTURE_BORDER_COLOR, border);
    GLenum format = channels == 4 ? GL_RGBA : GL_RGB;
    gl_walk_levels(pixels, width, height, channels,
                   [&](int level, int w, int h, const MipImage *p) {
                       glTexImage2D(GL_TEXTURE_2D, level, channels, w, h, 0, format,
                                    GL_UNSIGNED_BYTE, p);
                   });
    glBindTexture(GL_TEXTURE_2D, 0);
    return id;
}

void gl_texture_replace(unsigned int id, const MipImage *pixels, int width, int height, int channels)
{
    if (!gl_available() || !id)
        return;
    glBindTexture(GL_TEXTURE_2D, id);
    GLenum format = channels == 4 ? GL_RGBA : GL_RGB;
    gl_walk_levels(pixels, width, height, channels,
                   [&](int level, int w, int h, const MipImage *p) {
                       glTexSubImage2D(GL_TEXTURE_2D, level, 0, 0, w, h, format, GL_UNSIGNED_BYTE,
                                       p);
                   });
    glBindTexture(GL_TEXTURE_2D, 0);
}

void gl_texture_delete(unsigned int id)
{
    if (!gl_available() || !id)
        return;
    GLuint name = id;
    glDeleteTextures(1, &name);
}

unsigned int gl_list_compile(GlDrawFunc draw, const void *data)
{
    if (!gl_available())
        return 0;
    GLuint list = glGenLists(1);
    if (!list)
        return 0;
    glNewList(list, GL_COMPILE);
    draw(data);
    glEndList();
    return list;
}

void gl_list_delete(unsigned int list)
{
    if (!gl_available() || !list)
        return;
    glDeleteLists(list, 1);
}
