// terrain_gl.h — the terrain's OpenGL side: its textures, its framebuffer and
// the fog. Behind the same seam as the texture cache: while no OpenGL context
// is current nothing here calls OpenGL, the makers return 0 and the rest does
// nothing, so a track loads and simulates headless.

#pragma once

#include <stdint.h>

#include "resources/texture.h"

struct Terrain;

// 1 while an OpenGL context is current.
int terrain_gl_live(void);
int terrain_gl_fbo_available(void);

unsigned int terrain_gl_create_framebuffer(void);
void terrain_gl_delete_framebuffer(unsigned int framebuffer);
// A square RGB render texture from a full mip chain, with the filter rules
// that fit the way the ground textures are composed. With framebuffer objects
// the driver rebuilds the levels below the first from it, unless levels_exact
// says the chain already holds what that rebuild makes (all black).
TextureId terrain_gl_render_texture(Terrain *t, const uint8_t *chain, int size, int levels_exact);
// 1 when terrain_gl_render_texture has the driver rebuild the lower levels.
int terrain_gl_render_mips_rebuilt(const Terrain *t);
// An RGB texture from a full mip chain (low-detail shading).
TextureId terrain_gl_lowdetail_texture(uint8_t *chain, int width, int height);
// Replaces every level of an existing RGB texture.
void terrain_gl_replace_texture(TextureId id, const uint8_t *chain, int width, int height);
// Deletes the textures and sets their ids to 0.
void terrain_gl_delete_textures(TextureId *ids, int count);
// Exponential fog of that density and colour.
void terrain_gl_fog(float density, const float color[4]);
