#pragma once
// GlFunctions: the OpenGL entry points the renderer uses, loaded once a
// context is current through the window's loader (SDL_GL_GetProcAddress on
// the desktop, WebGL's GLES2 functions in the browser build). Loading by
// pointer (not linking libGL's symbols) works the same for GLX, EGL (SDL's
// offscreen driver) and GLES contexts; the renderer uses nothing beyond
// GLES2.
//
// The table is process-wide: one GL context at a time. `gl().contextAlive`
// is false before loading and after the context is destroyed; handle
// releases check it, so textures freed at process end never call into a
// dead context. Main thread only.

#ifdef __EMSCRIPTEN__
#include <GLES2/gl2.h>
// GLES2 (WebGL 1) has no framebuffer blit: the entry point below stays null
// there, and these names only let the renderer's copy compile.
using PFNGLBLITFRAMEBUFFERPROC = void (*)(GLint, GLint, GLint, GLint, GLint, GLint, GLint, GLint,
                                          GLbitfield, GLenum);
#ifndef GL_READ_FRAMEBUFFER
#define GL_READ_FRAMEBUFFER 0x8CA8
#endif
#ifndef GL_DRAW_FRAMEBUFFER
#define GL_DRAW_FRAMEBUFFER 0x8CA9
#endif
#else
#include <GL/gl.h>
#include <GL/glext.h>
#endif

namespace engine::gl {

/// The window system's lookup of a GL entry point by name ("glClear").
using GlProcLoader = void* (*)(const char* name);

// X(type, name): `name` is the GL function without its "gl" prefix.
#define MIVO_GL_FUNCTIONS(X)                                     \
    X(decltype(&::glGetString), GetString)                       \
    X(decltype(&::glGetError), GetError)                         \
    X(decltype(&::glGetIntegerv), GetIntegerv)                   \
    X(decltype(&::glViewport), Viewport)                         \
    X(decltype(&::glClearColor), ClearColor)                     \
    X(decltype(&::glClearStencil), ClearStencil)                 \
    X(decltype(&::glClear), Clear)                               \
    X(decltype(&::glEnable), Enable)                             \
    X(decltype(&::glDisable), Disable)                           \
    X(decltype(&::glBlendFunc), BlendFunc)                       \
    X(decltype(&::glColorMask), ColorMask)                       \
    X(decltype(&::glStencilFunc), StencilFunc)                   \
    X(decltype(&::glStencilOp), StencilOp)                       \
    X(decltype(&::glStencilMask), StencilMask)                   \
    X(decltype(&::glGenTextures), GenTextures)                   \
    X(decltype(&::glDeleteTextures), DeleteTextures)             \
    X(decltype(&::glBindTexture), BindTexture)                   \
    X(decltype(&::glTexImage2D), TexImage2D)                     \
    X(decltype(&::glTexParameteri), TexParameteri)               \
    X(decltype(&::glPixelStorei), PixelStorei)                   \
    X(decltype(&::glDrawArrays), DrawArrays)                     \
    X(decltype(&::glReadPixels), ReadPixels)                     \
    X(decltype(&::glFinish), Finish)                             \
    X(decltype(&::glScissor), Scissor)                           \
    X(PFNGLACTIVETEXTUREPROC, ActiveTexture)                     \
    X(PFNGLCREATESHADERPROC, CreateShader)                       \
    X(PFNGLSHADERSOURCEPROC, ShaderSource)                       \
    X(PFNGLCOMPILESHADERPROC, CompileShader)                     \
    X(PFNGLGETSHADERIVPROC, GetShaderiv)                         \
    X(PFNGLGETSHADERINFOLOGPROC, GetShaderInfoLog)               \
    X(PFNGLDELETESHADERPROC, DeleteShader)                       \
    X(PFNGLCREATEPROGRAMPROC, CreateProgram)                     \
    X(PFNGLATTACHSHADERPROC, AttachShader)                       \
    X(PFNGLBINDATTRIBLOCATIONPROC, BindAttribLocation)           \
    X(PFNGLLINKPROGRAMPROC, LinkProgram)                         \
    X(PFNGLGETPROGRAMIVPROC, GetProgramiv)                       \
    X(PFNGLGETPROGRAMINFOLOGPROC, GetProgramInfoLog)             \
    X(PFNGLDELETEPROGRAMPROC, DeleteProgram)                     \
    X(PFNGLUSEPROGRAMPROC, UseProgram)                           \
    X(PFNGLGETUNIFORMLOCATIONPROC, GetUniformLocation)           \
    X(PFNGLUNIFORM1IPROC, Uniform1i)                             \
    X(PFNGLUNIFORM1FPROC, Uniform1f)                             \
    X(PFNGLUNIFORMMATRIX4FVPROC, UniformMatrix4fv)               \
    X(PFNGLGENBUFFERSPROC, GenBuffers)                           \
    X(PFNGLDELETEBUFFERSPROC, DeleteBuffers)                     \
    X(PFNGLBINDBUFFERPROC, BindBuffer)                           \
    X(PFNGLBUFFERDATAPROC, BufferData)                           \
    X(PFNGLENABLEVERTEXATTRIBARRAYPROC, EnableVertexAttribArray) \
    X(PFNGLVERTEXATTRIBPOINTERPROC, VertexAttribPointer)         \
    X(PFNGLGENFRAMEBUFFERSPROC, GenFramebuffers)                 \
    X(PFNGLDELETEFRAMEBUFFERSPROC, DeleteFramebuffers)           \
    X(PFNGLBINDFRAMEBUFFERPROC, BindFramebuffer)                 \
    X(PFNGLFRAMEBUFFERTEXTURE2DPROC, FramebufferTexture2D)       \
    X(PFNGLGENRENDERBUFFERSPROC, GenRenderbuffers)               \
    X(PFNGLDELETERENDERBUFFERSPROC, DeleteRenderbuffers)         \
    X(PFNGLBINDRENDERBUFFERPROC, BindRenderbuffer)               \
    X(PFNGLRENDERBUFFERSTORAGEPROC, RenderbufferStorage)         \
    X(PFNGLFRAMEBUFFERRENDERBUFFERPROC, FramebufferRenderbuffer) \
    X(PFNGLCHECKFRAMEBUFFERSTATUSPROC, CheckFramebufferStatus)

struct GlFunctions {
#define MIVO_GL_MEMBER(type, name) type name = nullptr;
    MIVO_GL_FUNCTIONS(MIVO_GL_MEMBER)
#undef MIVO_GL_MEMBER
    /// Optional (null where the context has none, as WebGL 1): the kept
    /// frame's copy to the window; without it every frame is drawn whole.
    PFNGLBLITFRAMEBUFFERPROC BlitFramebuffer = nullptr;

    /// True between a successful load() and contextLost().
    bool contextAlive = false;
    /// Counts contexts; backend handles carry it, so a handle made in an
    /// earlier context is recognised as stale.
    unsigned generation = 0;

    /// With the new context current. False (logged, naming the missing
    /// function) when an entry point is absent.
    bool load(GlProcLoader loader);
    /// Before the context is destroyed.
    void contextLost() {
        contextAlive = false;
    }
};

GlFunctions& gl();

}  // namespace engine::gl
