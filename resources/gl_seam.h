// gl_seam.h — the one place where the resource caches meet OpenGL.
//
// The texture and model caches load, name, cache and purge their entries the
// same way with or without a window; only the calls below touch OpenGL, and
// each of them does nothing (and hands out 0) while no OpenGL context is
// current, so the race can run headless. Model drawing itself is called only
// by the world drawing, which has a context.
//
// The capability flags live here, at the bottom of the layers, so that the
// caches and model drawing can read them; the graphics library fills them
// in once its probe has run (glext_init) and clears them on its own rules.

#pragma once

#include "resources/image.h"

// 1 present, 0 absent; all 0 until the graphics probe runs.
extern int gl_mipmap_available;
extern int gl_fbo_available;
extern int gl_multitexture;
// Shaders are on while gl_fragment_shader is set.
extern int gl_fragment_shader;
extern int gl_vertex_shader;
// Texture units; 1 until the multitexture query replaces it.
extern int texture_unit_count;

// 1 when an OpenGL context is current on this thread.
int gl_available(void);

// A new texture with every level of the chain, or 0 headless. border is the
// colour seen where edge clamping is missing.
unsigned int gl_texture_upload(const MipImage *pixels, int width, int height, int channels,
                               int repeat_s, int repeat_t, const float border[4]);
// Replaces every level of a texture made from a chain of the same size.
void gl_texture_replace(unsigned int id, const MipImage *pixels, int width, int height,
                        int channels);
void gl_texture_delete(unsigned int id);

// A display list holding what draw(data) sends, or 0 headless.
typedef void (*GlDrawFunc)(const void *data);
unsigned int gl_list_compile(GlDrawFunc draw, const void *data);
void gl_list_delete(unsigned int list);
