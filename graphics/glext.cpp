// glext.cpp — the driver's strings, extension flags and entry points.
//
// The extension string is searched for each name as a whole blank-separated
// token: an occurrence counts only at the start or after a blank, and only
// when a blank or the end follows; otherwise the search goes on after it.
// Entry points come through the platform library (SDL's lookup), all of them
// whatever the flags say; only those of present extensions are ever called.

#include "graphics/glext.h"

#include <string.h>

#include "platform/vekl.h"
#include "platform/vekl_display.h"

const char *gl_vendor = "NULL";
const char *gl_renderer = "NULL";
const char *gl_version = "NULL";
const char *gl_extensions = "NULL";
GlEntryPoints glext;

int glext_has(const char *extensions, const char *name)
{
    if (!extensions || !name || !*name || strchr(name, ' '))
        return 0;
    size_t length = strlen(name);
    const char *at = extensions;
    while ((at = strstr(at, name)) != nullptr) {
        const char *end = at + length;
        if ((at == extensions || at[-1] == ' ') && (*end == ' ' || *end == 0))
            return 1;
        at = end;
    }
    return 0;
}

void glext_set_flags(const char *extensions)
{
    gl_mipmap_available = glext_has(extensions, "GL_SGIS_generate_mipmap");
    gl_fbo_available = glext_has(extensions, "GL_EXT_framebuffer_object");
    gl_multitexture = glext_has(extensions, "GL_ARB_multitexture");
    gl_fragment_shader = glext_has(extensions, "GL_ARB_fragment_shader");
    gl_vertex_shader = glext_has(extensions, "GL_ARB_vertex_shader");
    if (gl_multitexture) {
        GLint units = 1;
        glGetIntegerv(GL_MAX_TEXTURE_UNITS_ARB, &units);
        vekl_log("%d texture units\n", units);
        texture_unit_count = units;
    }
}

static const char *glext_string(GLenum which)
{
    const char *text = (const char *)glGetString(which);
    return text ? text : "NULL";
}

template <typename Pointer>
static void glext_fetch(Pointer *slot, const char *name)
{
    *slot = (Pointer)vekl_gl_proc(name);
}

static void glext_fetch_entry_points(void)
{
    glext_fetch(&glext.ActiveTextureARB, "glActiveTextureARB");
    glext_fetch(&glext.ClientActiveTextureARB, "glClientActiveTextureARB");
    glext_fetch(&glext.MultiTexCoord3fvARB, "glMultiTexCoord3fvARB");
    glext_fetch(&glext.GenFramebuffersEXT, "glGenFramebuffersEXT");
    glext_fetch(&glext.BindFramebufferEXT, "glBindFramebufferEXT");
    glext_fetch(&glext.FramebufferTexture2DEXT, "glFramebufferTexture2DEXT");
    glext_fetch(&glext.CheckFramebufferStatusEXT, "glCheckFramebufferStatusEXT");
    glext_fetch(&glext.DeleteFramebuffersEXT, "glDeleteFramebuffersEXT");
    glext_fetch(&glext.GenerateMipmapEXT, "glGenerateMipmapEXT");
    glext_fetch(&glext.DeleteObjectARB, "glDeleteObjectARB");
    glext_fetch(&glext.DetachObjectARB, "glDetachObjectARB");
    glext_fetch(&glext.CreateShaderObjectARB, "glCreateShaderObjectARB");
    glext_fetch(&glext.ShaderSourceARB, "glShaderSourceARB");
    glext_fetch(&glext.CompileShaderARB, "glCompileShaderARB");
    glext_fetch(&glext.CreateProgramObjectARB, "glCreateProgramObjectARB");
    glext_fetch(&glext.AttachObjectARB, "glAttachObjectARB");
    glext_fetch(&glext.LinkProgramARB, "glLinkProgramARB");
    glext_fetch(&glext.UseProgramObjectARB, "glUseProgramObjectARB");
    glext_fetch(&glext.GetObjectParameterivARB, "glGetObjectParameterivARB");
    glext_fetch(&glext.GetInfoLogARB, "glGetInfoLogARB");
    glext_fetch(&glext.GetUniformLocationARB, "glGetUniformLocationARB");
    glext_fetch(&glext.Uniform1iARB, "glUniform1iARB");
    glext_fetch(&glext.UniformMatrix3fvARB, "glUniformMatrix3fvARB");
}

void glext_init(void)
{
    gl_vendor = glext_string(GL_VENDOR);
    gl_renderer = glext_string(GL_RENDERER);
    gl_version = glext_string(GL_VERSION);
    const char *extensions = (const char *)glGetString(GL_EXTENSIONS);
    gl_extensions = extensions ? extensions : "NULL";
    glext_set_flags(extensions);
    glext_fetch_entry_points();
}
