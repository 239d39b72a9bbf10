// terrain_gl.cpp — the terrain's OpenGL calls, all behind one seam.
//
// The terrain owns textures (low-detail shading, the near and block render
// textures) and a framebuffer object, and the lighting file sets the fog. All
// of it is OpenGL state, so every call here first asks whether a context is
// current, the same question the texture cache asks: without one the makers
// return 0, the rest does nothing, and the simulation runs headless. The
// framebuffer entry points are fetched from the platform on first use.

#include "terrain/terrain_gl.h"

#include <GL/gl.h>
#include <GL/glext.h>

#include "platform/vekl_display.h"
#include "resources/gl_seam.h"
#include "resources/image.h"
#include "terrain/terrain.h"

static PFNGLGENFRAMEBUFFERSEXTPROC gen_framebuffers;
static PFNGLDELETEFRAMEBUFFERSEXTPROC delete_framebuffers;
static PFNGLBINDFRAMEBUFFEREXTPROC bind_framebuffer;
static PFNGLGENERATEMIPMAPEXTPROC generate_mipmap;

int terrain_gl_live(void)
{
    return gl_available();
}

static int fetch_fbo_procs(void)
{
    if (!gen_framebuffers) {
        gen_framebuffers = (PFNGLGENFRAMEBUFFERSEXTPROC)vekl_gl_proc("glGenFramebuffersEXT");
        delete_framebuffers = (PFNGLDELETEFRAMEBUFFERSEXTPROC)vekl_gl_proc("glDeleteFramebuffersEXT");
        bind_framebuffer = (PFNGLBINDFRAMEBUFFEREXTPROC)vekl_gl_proc("glBindFramebufferEXT");
        generate_mipmap = (PFNGLGENERATEMIPMAPEXTPROC)vekl_gl_proc("glGenerateMipmapEXT");
    }
    return gen_framebuffers && delete_framebuffers && bind_framebuffer && generate_mipmap;
}

int terrain_gl_fbo_available(void)
{
    return gl_fbo_available && terrain_gl_live() && fetch_fbo_procs();
}

unsigned int terrain_gl_create_framebuffer(void)
{
    if (!terrain_gl_fbo_available())
        return 0;
    GLuint framebuffer = 0;
    gen_framebuffers(1, &framebuffer);
    return framebuffer;
}

void terrain_gl_delete_framebuffer(unsigned int framebuffer)
{
    if (!framebuffer || !terrain_gl_live() || !fetch_fbo_procs())
        return;
    GLuint id = framebuffer;
    delete_framebuffers(1, &id);
}

int terrain_gl_render_mips_rebuilt(const Terrain *t)
{
    return t->framebuffer && terrain_gl_live() && fetch_fbo_procs();
}

TextureId terrain_gl_render_texture(Terrain *t, const uint8_t *chain, int size, int levels_exact)
{
    if (!terrain_gl_live())
        return 0;
    TextureId id = texture_create((MipImage *)chain, size, size, 3);
    if (!id)
        return 0;
    glBindTexture(GL_TEXTURE_2D, id);
    if (t->framebuffer && fetch_fbo_procs()) {
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR_MIPMAP_NEAREST);
        if (!levels_exact)
            generate_mipmap(GL_TEXTURE_2D);
    } else if (gl_mipmap_available) {
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR_MIPMAP_NEAREST);
        glTexParameteri(GL_TEXTURE_2D, GL_GENERATE_MIPMAP_SGIS, GL_TRUE);
    } else {
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_NEAREST);
    }
    glBindTexture(GL_TEXTURE_2D, 0);
    return id;
}

TextureId terrain_gl_lowdetail_texture(uint8_t *chain, int width, int height)
{
    if (!terrain_gl_live())
        return 0;
    return texture_create((MipImage *)chain, width, height, 3);
}

void terrain_gl_replace_texture(TextureId id, const uint8_t *chain, int width, int height)
{
    if (id)
        gl_texture_replace(id, chain, width, height, 3);
}

void terrain_gl_delete_textures(TextureId *ids, int count)
{
    for (int i = 0; i < count; i++) {
        if (ids[i])
            texture_delete(ids[i]);
        ids[i] = 0;
    }
}

void terrain_gl_fog(float density, const float color[4])
{
    if (!terrain_gl_live())
        return;
    glFogi(GL_FOG_MODE, GL_EXP);
    glFogf(GL_FOG_DENSITY, density);
    glFogfv(GL_FOG_COLOR, color);
}
