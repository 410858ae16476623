/*
 * Keeps the OpenGL entry points in one macro list that is expanded once to declare a pointer for
 * each and once, in `load`, to fill it. A device loads its own table while its context is current,
 * and callers then reach OpenGL through those pointers instead of linking to the functions. Adding
 * a function takes one new line in the list, with its pointer type and its name without the "gl"
 * prefix. Whatever is added becomes mandatory, because one absent name makes `load` fail and no
 * device is made, so a function that only one of the two OpenGL flavours has does not belong here.
 */
#pragma once

#include <GL/glcorearb.h>

namespace brindle::display3D {

// Every OpenGL entry point the GPU layer calls, loaded once through the context's own lookup
// (eglGetProcAddress or SDL_GL_GetProcAddress), so the same code runs on desktop OpenGL 3.3
// core and on OpenGL ES 3.0. Calls read `gl.Clear(...)`.
#define BRINDLE_GL_FUNCTIONS(X)                                        \
  X(PFNGLGETERRORPROC, GetError)                                       \
  X(PFNGLGETSTRINGPROC, GetString)                                     \
  X(PFNGLGETINTEGERVPROC, GetIntegerv)                                 \
  X(PFNGLENABLEPROC, Enable)                                           \
  X(PFNGLDISABLEPROC, Disable)                                         \
  X(PFNGLVIEWPORTPROC, Viewport)                                       \
  X(PFNGLSCISSORPROC, Scissor)                                         \
  X(PFNGLCLEARCOLORPROC, ClearColor)                                   \
  X(PFNGLCLEARDEPTHFPROC, ClearDepthf)                                 \
  X(PFNGLCLEARSTENCILPROC, ClearStencil)                               \
  X(PFNGLCLEARPROC, Clear)                                             \
  X(PFNGLCOLORMASKPROC, ColorMask)                                     \
  X(PFNGLDEPTHMASKPROC, DepthMask)                                     \
  X(PFNGLDEPTHFUNCPROC, DepthFunc)                                     \
  X(PFNGLSTENCILMASKPROC, StencilMask)                                 \
  X(PFNGLSTENCILFUNCSEPARATEPROC, StencilFuncSeparate)                 \
  X(PFNGLSTENCILOPSEPARATEPROC, StencilOpSeparate)                     \
  X(PFNGLBLENDFUNCPROC, BlendFunc)                                     \
  X(PFNGLCULLFACEPROC, CullFace)                                       \
  X(PFNGLFRONTFACEPROC, FrontFace)                                     \
  X(PFNGLPIXELSTOREIPROC, PixelStorei)                                 \
  X(PFNGLREADPIXELSPROC, ReadPixels)                                   \
  X(PFNGLFINISHPROC, Finish)                                           \
  X(PFNGLFLUSHPROC, Flush)                                             \
  X(PFNGLGENBUFFERSPROC, GenBuffers)                                   \
  X(PFNGLDELETEBUFFERSPROC, DeleteBuffers)                             \
  X(PFNGLBINDBUFFERPROC, BindBuffer)                                   \
  X(PFNGLBUFFERDATAPROC, BufferData)                                   \
  X(PFNGLBUFFERSUBDATAPROC, BufferSubData)                             \
  X(PFNGLGENVERTEXARRAYSPROC, GenVertexArrays)                         \
  X(PFNGLDELETEVERTEXARRAYSPROC, DeleteVertexArrays)                   \
  X(PFNGLBINDVERTEXARRAYPROC, BindVertexArray)                         \
  X(PFNGLENABLEVERTEXATTRIBARRAYPROC, EnableVertexAttribArray)         \
  X(PFNGLDISABLEVERTEXATTRIBARRAYPROC, DisableVertexAttribArray)       \
  X(PFNGLVERTEXATTRIBPOINTERPROC, VertexAttribPointer)                 \
  X(PFNGLVERTEXATTRIB4FPROC, VertexAttrib4f)                           \
  X(PFNGLDRAWELEMENTSPROC, DrawElements)                               \
  X(PFNGLDRAWARRAYSPROC, DrawArrays)                                   \
  X(PFNGLGENTEXTURESPROC, GenTextures)                                 \
  X(PFNGLDELETETEXTURESPROC, DeleteTextures)                           \
  X(PFNGLBINDTEXTUREPROC, BindTexture)                                 \
  X(PFNGLACTIVETEXTUREPROC, ActiveTexture)                             \
  X(PFNGLTEXIMAGE2DPROC, TexImage2D)                                   \
  X(PFNGLTEXSUBIMAGE2DPROC, TexSubImage2D)                             \
  X(PFNGLTEXPARAMETERIPROC, TexParameteri)                             \
  X(PFNGLGENERATEMIPMAPPROC, GenerateMipmap)                           \
  X(PFNGLGENSAMPLERSPROC, GenSamplers)                                 \
  X(PFNGLDELETESAMPLERSPROC, DeleteSamplers)                           \
  X(PFNGLBINDSAMPLERPROC, BindSampler)                                 \
  X(PFNGLSAMPLERPARAMETERIPROC, SamplerParameteri)                     \
  X(PFNGLSAMPLERPARAMETERFPROC, SamplerParameterf)                     \
  X(PFNGLGENFRAMEBUFFERSPROC, GenFramebuffers)                         \
  X(PFNGLDELETEFRAMEBUFFERSPROC, DeleteFramebuffers)                   \
  X(PFNGLBINDFRAMEBUFFERPROC, BindFramebuffer)                         \
  X(PFNGLFRAMEBUFFERTEXTURE2DPROC, FramebufferTexture2D)               \
  X(PFNGLFRAMEBUFFERRENDERBUFFERPROC, FramebufferRenderbuffer)         \
  X(PFNGLCHECKFRAMEBUFFERSTATUSPROC, CheckFramebufferStatus)           \
  X(PFNGLGENRENDERBUFFERSPROC, GenRenderbuffers)                       \
  X(PFNGLDELETERENDERBUFFERSPROC, DeleteRenderbuffers)                 \
  X(PFNGLBINDRENDERBUFFERPROC, BindRenderbuffer)                       \
  X(PFNGLRENDERBUFFERSTORAGEPROC, RenderbufferStorage)                 \
  X(PFNGLRENDERBUFFERSTORAGEMULTISAMPLEPROC, RenderbufferStorageMultisample) \
  X(PFNGLBLITFRAMEBUFFERPROC, BlitFramebuffer)                         \
  X(PFNGLCREATESHADERPROC, CreateShader)                               \
  X(PFNGLSHADERSOURCEPROC, ShaderSource)                               \
  X(PFNGLCOMPILESHADERPROC, CompileShader)                             \
  X(PFNGLGETSHADERIVPROC, GetShaderiv)                                 \
  X(PFNGLGETSHADERINFOLOGPROC, GetShaderInfoLog)                       \
  X(PFNGLDELETESHADERPROC, DeleteShader)                               \
  X(PFNGLCREATEPROGRAMPROC, CreateProgram)                             \
  X(PFNGLATTACHSHADERPROC, AttachShader)                               \
  X(PFNGLLINKPROGRAMPROC, LinkProgram)                                 \
  X(PFNGLGETPROGRAMIVPROC, GetProgramiv)                               \
  X(PFNGLGETPROGRAMINFOLOGPROC, GetProgramInfoLog)                     \
  X(PFNGLDELETEPROGRAMPROC, DeleteProgram)                             \
  X(PFNGLUSEPROGRAMPROC, UseProgram)                                   \
  X(PFNGLBINDATTRIBLOCATIONPROC, BindAttribLocation)                   \
  X(PFNGLGETUNIFORMLOCATIONPROC, GetUniformLocation)                   \
  X(PFNGLGETATTRIBLOCATIONPROC, GetAttribLocation)                     \
  X(PFNGLGETACTIVEUNIFORMPROC, GetActiveUniform)                       \
  X(PFNGLGETACTIVEATTRIBPROC, GetActiveAttrib)                         \
  X(PFNGLUNIFORM1IPROC, Uniform1i)                                     \
  X(PFNGLUNIFORM1FPROC, Uniform1f)                                     \
  X(PFNGLUNIFORM1FVPROC, Uniform1fv)                                   \
  X(PFNGLUNIFORM2FVPROC, Uniform2fv)                                   \
  X(PFNGLUNIFORM3FVPROC, Uniform3fv)                                   \
  X(PFNGLUNIFORM4FVPROC, Uniform4fv)                                   \
  X(PFNGLUNIFORMMATRIX4FVPROC, UniformMatrix4fv)

// A table of plain function pointers, null until `load` has run. It must not be used after a
// failed `load`: the pointers before the missing name are filled and those from it onwards are
// not, so with `Clear` absent `GetError` is callable while `Clear` and `ColorMask` are null. There
// is no check at the call, and calling through a null pointer is undefined behaviour. The table
// holds no context and owns nothing, so copying it or letting it go has no effect on OpenGL; the
// pointers are meant for the context that was current when they were looked up.
struct GLFunctions {
// Turns one list entry into one member: X(PFNGLCLEARPROC, Clear) becomes `PFNGLCLEARPROC Clear =
// nullptr;`. The loader's macro takes the same two arguments and puts "gl" before the name, giving
// a lookup of "glClear". A misspelt name therefore still compiles as long as its type exists, and
// only shows when the lookup fails at run time.
#define BRINDLE_GL_FIELD(type, name) type name = nullptr;
  // The list stays defined after this header, because GLFunctions.cpp expands it again; only the
  // helper macro is undefined. Every line of the list but the last ends in a backslash, so an
  // entry added at the end needs one put on the line before it. The order of entries sets the
  // order of the members and of the lookups, and so which name is reported when several are
  // absent.
  BRINDLE_GL_FUNCTIONS(BRINDLE_GL_FIELD)
#undef BRINDLE_GL_FIELD

  // Fills every pointer through `lookup`; false (with the missing name in `missing`) when one
  // is absent.
  bool load(void* (*lookup)(const char*), const char** missing);
};

}  // namespace brindle::display3D
