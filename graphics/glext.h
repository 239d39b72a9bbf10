// glext.h — what the OpenGL driver offers, found once the context exists.
//
// glext_init reads the driver's four strings, sets the capability flags
// (declared in resources/gl_seam.h so the resource caches can read them) and
// fetches the extension entry points the game calls. A string the driver does
// not give reads "NULL"; an entry point it does not know stays null, and
// nothing calls an entry point of an absent extension.

#pragma once

#include <GL/gl.h>
#include <GL/glext.h>

#include "resources/gl_seam.h"

extern const char *gl_vendor;
extern const char *gl_renderer;
extern const char *gl_version;
extern const char *gl_extensions;

// The entry points of extensions, by their extension names.
struct GlEntryPoints {
    PFNGLACTIVETEXTUREARBPROC ActiveTextureARB;
    PFNGLCLIENTACTIVETEXTUREARBPROC ClientActiveTextureARB;
    PFNGLMULTITEXCOORD3FVARBPROC MultiTexCoord3fvARB;

    PFNGLGENFRAMEBUFFERSEXTPROC GenFramebuffersEXT;
    PFNGLBINDFRAMEBUFFEREXTPROC BindFramebufferEXT;
    PFNGLFRAMEBUFFERTEXTURE2DEXTPROC FramebufferTexture2DEXT;
    PFNGLCHECKFRAMEBUFFERSTATUSEXTPROC CheckFramebufferStatusEXT;
    PFNGLDELETEFRAMEBUFFERSEXTPROC DeleteFramebuffersEXT;
    PFNGLGENERATEMIPMAPEXTPROC GenerateMipmapEXT;

    PFNGLDELETEOBJECTARBPROC DeleteObjectARB;
    PFNGLDETACHOBJECTARBPROC DetachObjectARB;
    PFNGLCREATESHADEROBJECTARBPROC CreateShaderObjectARB;
    PFNGLSHADERSOURCEARBPROC ShaderSourceARB;
    PFNGLCOMPILESHADERARBPROC CompileShaderARB;
    PFNGLCREATEPROGRAMOBJECTARBPROC CreateProgramObjectARB;
    PFNGLATTACHOBJECTARBPROC AttachObjectARB;
    PFNGLLINKPROGRAMARBPROC LinkProgramARB;
    PFNGLUSEPROGRAMOBJECTARBPROC UseProgramObjectARB;
    PFNGLGETOBJECTPARAMETERIVARBPROC GetObjectParameterivARB;
    PFNGLGETINFOLOGARBPROC GetInfoLogARB;
    PFNGLGETUNIFORMLOCATIONARBPROC GetUniformLocationARB;
    PFNGLUNIFORM1IARBPROC Uniform1iARB;
    PFNGLUNIFORMMATRIX3FVARBPROC UniformMatrix3fvARB;
};
extern GlEntryPoints glext;

// 1 when name is a whole token of the blank-separated extension list; a
// name holding a blank never is, and a missing list holds nothing.
int glext_has(const char *extensions, const char *name);
// Sets the five extension flags from the list and, with multitexture, the
// texture unit count (an OpenGL query).
void glext_set_flags(const char *extensions);
// Once, after the first frame has begun.
void glext_init(void);
