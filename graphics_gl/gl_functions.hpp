/*
 * Keeps the server's GL calls behind a table of function pointers, so the same code can run on a
 * real context or on substitutes. One macro list describes every entry; the struct expands it into
 * members, and load() and no_op() expand it again to fill them, so the three stay in step. The
 * aliases in the gl namespace give the signatures GL's types without including a GL header.
 * Callers must get a filled table first, since a default-constructed one holds only null pointers.
 * A new entry point needs just one more row in the list, with its argument names in the same order
 * as its parameters.
 */
#pragma once
// Every GL entry point the server calls, as one table of plain function
// pointers: loaded through the GL loader for a real context, or filled by a
// test with recording stand-ins. Nothing of the loader's header leaks here.
#include <cstddef>
#include <cstdint>

// GL's own opaque fence type, as its headers declare it.
struct __GLsync;

namespace quarn_gl {

namespace gl {
using Enum = std::uint32_t;
using Uint = std::uint32_t;
using Int = std::int32_t;
using Sizei = std::int32_t;
using Boolean = std::uint8_t;
using Bitfield = std::uint32_t;
using Float = float;
using Char = char;
using Ubyte = std::uint8_t;
using Sizeiptr = std::ptrdiff_t;
using Intptr = std::ptrdiff_t;
using Uint64 = std::uint64_t;
using Sync = ::__GLsync*;
}  // namespace gl

// X(result, name, (parameters), (arguments)); names drop the "gl" prefix.
#define QUARN_GL_FUNCTIONS(X)                                                                                        \
    X(void, ActiveTexture, (gl::Enum texture), (texture))                                                            \
    X(void, BindTexture, (gl::Enum target, gl::Uint texture), (target, texture))                                     \
    X(void, BindSampler, (gl::Uint unit, gl::Uint sampler), (unit, sampler))                                         \
    X(void, BindBuffer, (gl::Enum target, gl::Uint buffer), (target, buffer))                                        \
    X(void, BindBufferBase, (gl::Enum target, gl::Uint index, gl::Uint buffer), (target, index, buffer))             \
    X(void, BindBufferRange, (gl::Enum target, gl::Uint index, gl::Uint buffer, gl::Intptr offset, gl::Sizeiptr size), \
      (target, index, buffer, offset, size))                                                                         \
    X(void, BindFramebuffer, (gl::Enum target, gl::Uint framebuffer), (target, framebuffer))                         \
    X(void, UseProgram, (gl::Uint program), (program))                                                               \
    X(void, BindVertexArray, (gl::Uint array), (array))                                                              \
    X(void, Viewport, (gl::Int x, gl::Int y, gl::Sizei width, gl::Sizei height), (x, y, width, height))              \
    X(void, Enable, (gl::Enum cap), (cap))                                                                           \
    X(void, Disable, (gl::Enum cap), (cap))                                                                          \
    X(void, BlendFuncSeparate, (gl::Enum sfactor, gl::Enum dfactor, gl::Enum alpha_sfactor, gl::Enum alpha_dfactor), \
      (sfactor, dfactor, alpha_sfactor, alpha_dfactor))                                                              \
    X(void, BlendEquationSeparate, (gl::Enum rgb, gl::Enum alpha), (rgb, alpha))                                     \
    X(void, DepthFunc, (gl::Enum func), (func))                                                                      \
    X(void, DepthMask, (gl::Boolean flag), (flag))                                                                   \
    X(void, ColorMask, (gl::Boolean r, gl::Boolean g, gl::Boolean b, gl::Boolean a), (r, g, b, a))                   \
    X(void, StencilFunc, (gl::Enum func, gl::Int ref, gl::Uint mask), (func, ref, mask))                             \
    X(void, StencilOp, (gl::Enum fail, gl::Enum zfail, gl::Enum zpass), (fail, zfail, zpass))                        \
    X(void, StencilMask, (gl::Uint mask), (mask))                                                                    \
    X(void, CullFace, (gl::Enum mode), (mode))                                                                       \
    X(void, Scissor, (gl::Int x, gl::Int y, gl::Sizei width, gl::Sizei height), (x, y, width, height))               \
    X(void, PolygonMode, (gl::Enum face, gl::Enum mode), (face, mode))                                               \
    X(void, ClearColor, (gl::Float r, gl::Float g, gl::Float b, gl::Float a), (r, g, b, a))                          \
    X(void, ClearDepthf, (gl::Float depth), (depth))                                                                 \
    X(void, ClearStencil, (gl::Int s), (s))                                                                          \
    X(void, Clear, (gl::Bitfield mask), (mask))                                                                      \
    X(const gl::Ubyte*, GetString, (gl::Enum name), (name))                                                          \
    X(const gl::Ubyte*, GetStringi, (gl::Enum name, gl::Uint index), (name, index))                                  \
    X(void, GetIntegerv, (gl::Enum name, gl::Int * data), (name, data))                                              \
    X(void, GetFloatv, (gl::Enum name, gl::Float * data), (name, data))                                              \
    X(void, Flush, (), ())                                                                                           \
    X(void, Finish, (), ())                                                                                          \
    X(void, ObjectLabel, (gl::Enum identifier, gl::Uint name, gl::Sizei length, const gl::Char* label),              \
      (identifier, name, length, label))                                                                             \
    X(void, PushDebugGroup, (gl::Enum source, gl::Uint id, gl::Sizei length, const gl::Char* message),               \
      (source, id, length, message))                                                                                 \
    X(void, PopDebugGroup, (), ())                                                                                   \
    X(void, GenBuffers, (gl::Sizei n, gl::Uint * buffers), (n, buffers))                                             \
    X(void, DeleteBuffers, (gl::Sizei n, const gl::Uint* buffers), (n, buffers))                                     \
    X(void, BufferData, (gl::Enum target, gl::Sizeiptr size, const void* data, gl::Enum usage),                      \
      (target, size, data, usage))                                                                                   \
    X(void, BufferSubData, (gl::Enum target, gl::Intptr offset, gl::Sizeiptr size, const void* data),                \
      (target, offset, size, data))                                                                                  \
    X(void*, MapBufferRange, (gl::Enum target, gl::Intptr offset, gl::Sizeiptr length, gl::Bitfield access),         \
      (target, offset, length, access))                                                                              \
    X(gl::Boolean, UnmapBuffer, (gl::Enum target), (target))                                                         \
    X(void, GenVertexArrays, (gl::Sizei n, gl::Uint * arrays), (n, arrays))                                          \
    X(void, DeleteVertexArrays, (gl::Sizei n, const gl::Uint* arrays), (n, arrays))                                  \
    X(void, VertexAttribPointer,                                                                                     \
      (gl::Uint index, gl::Int size, gl::Enum type, gl::Boolean normalized, gl::Sizei stride, const void* pointer),  \
      (index, size, type, normalized, stride, pointer))                                                              \
    X(void, VertexAttribDivisor, (gl::Uint index, gl::Uint divisor), (index, divisor))                               \
    X(void, EnableVertexAttribArray, (gl::Uint index), (index))                                                      \
    X(void, DrawElements, (gl::Enum mode, gl::Sizei count, gl::Enum type, const void* indices),                      \
      (mode, count, type, indices))                                                                                  \
    X(void, GenQueries, (gl::Sizei n, gl::Uint * ids), (n, ids))                                                     \
    X(void, BeginQuery, (gl::Enum target, gl::Uint id), (target, id))                                                \
    X(void, EndQuery, (gl::Enum target), (target))                                                                   \
    X(void, GetQueryObjectuiv, (gl::Uint id, gl::Enum name, gl::Uint * params), (id, name, params))                  \
    X(void, TexParameteri, (gl::Enum target, gl::Enum name, gl::Int param), (target, name, param))                   \
    X(void, GenerateMipmap, (gl::Enum target), (target))                                                             \
    X(void, DeleteTextures, (gl::Sizei n, const gl::Uint* textures), (n, textures))                                  \
    X(void, DeleteSamplers, (gl::Sizei n, const gl::Uint* samplers), (n, samplers))                                  \
    X(gl::Uint, CreateShader, (gl::Enum type), (type))                                                               \
    X(void, ShaderSource, (gl::Uint shader, gl::Sizei count, const gl::Char* const* text, const gl::Int* length),     \
      (shader, count, text, length))                                                                                 \
    X(void, CompileShader, (gl::Uint shader), (shader))                                                              \
    X(void, GetShaderiv, (gl::Uint shader, gl::Enum name, gl::Int * params), (shader, name, params))                 \
    X(void, GetShaderInfoLog, (gl::Uint shader, gl::Sizei size, gl::Sizei * length, gl::Char * log),                 \
      (shader, size, length, log))                                                                                   \
    X(void, DeleteShader, (gl::Uint shader), (shader))                                                               \
    X(gl::Uint, CreateProgram, (), ())                                                                               \
    X(void, AttachShader, (gl::Uint program, gl::Uint shader), (program, shader))                                    \
    X(void, DetachShader, (gl::Uint program, gl::Uint shader), (program, shader))                                    \
    X(void, LinkProgram, (gl::Uint program), (program))                                                              \
    X(void, GetProgramiv, (gl::Uint program, gl::Enum name, gl::Int * params), (program, name, params))              \
    X(void, GetProgramInfoLog, (gl::Uint program, gl::Sizei size, gl::Sizei * length, gl::Char * log),               \
      (program, size, length, log))                                                                                  \
    X(void, DeleteProgram, (gl::Uint program), (program))                                                            \
    X(gl::Int, GetUniformLocation, (gl::Uint program, const gl::Char* name), (program, name))                        \
    X(void, Uniform1i, (gl::Int location, gl::Int v0), (location, v0))                                               \
    X(gl::Uint, GetUniformBlockIndex, (gl::Uint program, const gl::Char* name), (program, name))                     \
    X(void, UniformBlockBinding, (gl::Uint program, gl::Uint index, gl::Uint binding), (program, index, binding)) \
    X(void, GenTextures, (gl::Sizei n, gl::Uint * textures), (n, textures))                                          \
    X(void, TexParameteriv, (gl::Enum target, gl::Enum name, const gl::Int* params), (target, name, params))         \
    X(void, PixelStorei, (gl::Enum name, gl::Int param), (name, param))                                              \
    X(void, TexImage1D,                                                                                              \
      (gl::Enum target, gl::Int level, gl::Int internal, gl::Sizei width, gl::Int border, gl::Enum format,          \
       gl::Enum type, const void* pixels),                                                                           \
      (target, level, internal, width, border, format, type, pixels))                                                \
    X(void, TexImage2D,                                                                                              \
      (gl::Enum target, gl::Int level, gl::Int internal, gl::Sizei width, gl::Sizei height, gl::Int border,         \
       gl::Enum format, gl::Enum type, const void* pixels),                                                          \
      (target, level, internal, width, height, border, format, type, pixels))                                        \
    X(void, TexImage3D,                                                                                              \
      (gl::Enum target, gl::Int level, gl::Int internal, gl::Sizei width, gl::Sizei height, gl::Sizei depth,        \
       gl::Int border, gl::Enum format, gl::Enum type, const void* pixels),                                          \
      (target, level, internal, width, height, depth, border, format, type, pixels))                                 \
    X(void, CompressedTexImage1D,                                                                                    \
      (gl::Enum target, gl::Int level, gl::Enum internal, gl::Sizei width, gl::Int border, gl::Sizei size,          \
       const void* data),                                                                                            \
      (target, level, internal, width, border, size, data))                                                          \
    X(void, CompressedTexImage2D,                                                                                    \
      (gl::Enum target, gl::Int level, gl::Enum internal, gl::Sizei width, gl::Sizei height, gl::Int border,        \
       gl::Sizei size, const void* data),                                                                            \
      (target, level, internal, width, height, border, size, data))                                                  \
    X(void, CompressedTexImage3D,                                                                                    \
      (gl::Enum target, gl::Int level, gl::Enum internal, gl::Sizei width, gl::Sizei height, gl::Sizei depth,       \
       gl::Int border, gl::Sizei size, const void* data),                                                            \
      (target, level, internal, width, height, depth, border, size, data))                                           \
    X(void, GenSamplers, (gl::Sizei n, gl::Uint * samplers), (n, samplers))                                          \
    X(void, SamplerParameteri, (gl::Uint sampler, gl::Enum name, gl::Int param), (sampler, name, param))             \
    X(void, SamplerParameterf, (gl::Uint sampler, gl::Enum name, gl::Float param), (sampler, name, param))           \
    X(void, GenFramebuffers, (gl::Sizei n, gl::Uint * framebuffers), (n, framebuffers))                              \
    X(void, DeleteFramebuffers, (gl::Sizei n, const gl::Uint* framebuffers), (n, framebuffers))                      \
    X(void, FramebufferTexture, (gl::Enum target, gl::Enum attachment, gl::Uint texture, gl::Int level),             \
      (target, attachment, texture, level))                                                                          \
    X(void, FramebufferTexture2D,                                                                                    \
      (gl::Enum target, gl::Enum attachment, gl::Enum textarget, gl::Uint texture, gl::Int level),                  \
      (target, attachment, textarget, texture, level))                                                               \
    X(void, FramebufferTexture3D,                                                                                    \
      (gl::Enum target, gl::Enum attachment, gl::Enum textarget, gl::Uint texture, gl::Int level, gl::Int layer),   \
      (target, attachment, textarget, texture, level, layer))                                                        \
    X(void, DrawBuffers, (gl::Sizei n, const gl::Enum* buffers), (n, buffers))                                       \
    X(gl::Enum, CheckFramebufferStatus, (gl::Enum target), (target))                                                 \
    X(void, BlitFramebuffer,                                                                                         \
      (gl::Int x0, gl::Int y0, gl::Int x1, gl::Int y1, gl::Int dx0, gl::Int dy0, gl::Int dx1, gl::Int dy1,          \
       gl::Bitfield mask, gl::Enum filter),                                                                          \
      (x0, y0, x1, y1, dx0, dy0, dx1, dy1, mask, filter))                                                            \
    X(void, ClearBufferfi, (gl::Enum buffer, gl::Int drawbuffer, gl::Float depth, gl::Int stencil),                  \
      (buffer, drawbuffer, depth, stencil))                                                                          \
    X(void, ClearBufferfv, (gl::Enum buffer, gl::Int drawbuffer, const gl::Float* value), (buffer, drawbuffer, value)) \
    X(void, ClearBufferiv, (gl::Enum buffer, gl::Int drawbuffer, const gl::Int* value), (buffer, drawbuffer, value)) \
    X(void, ClearBufferuiv, (gl::Enum buffer, gl::Int drawbuffer, const gl::Uint* value), (buffer, drawbuffer, value)) \
    X(void, ReadBuffer, (gl::Enum source), (source))                                                                 \
    X(void, ReadPixels,                                                                                              \
      (gl::Int x, gl::Int y, gl::Sizei width, gl::Sizei height, gl::Enum format, gl::Enum type, void* pixels),      \
      (x, y, width, height, format, type, pixels))                                                                   \
    X(void, DrawElementsInstanced,                                                                                   \
      (gl::Enum mode, gl::Sizei count, gl::Enum type, const void* indices, gl::Sizei instances),                    \
      (mode, count, type, indices, instances))                                                                       \
    X(gl::Sync, FenceSync, (gl::Enum condition, gl::Bitfield flags), (condition, flags))                             \
    X(gl::Enum, ClientWaitSync, (gl::Sync sync, gl::Bitfield flags, gl::Uint64 timeout), (sync, flags, timeout))     \
    X(void, DeleteSync, (gl::Sync sync), (sync))

// A plain value with no ownership: copying it copies the pointers, and a test can take no_op() and
// replace single entries with captureless lambdas. The no-op entries leave output parameters
// untouched, so a caller sees whatever it put there: GlGeometryBuffer::new_ starts its name at 0,
// GenVertexArrays does not change it, and creation reports an error. Results are zero as well, so
// GetString gives null and CheckFramebufferStatus gives 0, which is not GL_FRAMEBUFFER_COMPLETE. A
// test that needs such a step to succeed has to supply its own entry for it.
struct GlFunctions {
// Turns a row into a pointer member: the BindVertexArray row becomes
// void(*BindVertexArray)(gl::Uint array) = nullptr. The parameters sit in their own parentheses so
// that their commas do not split them into several macro arguments, and those parentheses then
// serve as the parameter list of the pointer type. The args column is unused here; load() needs it
// to forward the call, as in return glBindVertexArray(array). The null default makes a call
// through an unfilled table fail at once instead of jumping to an arbitrary address on common
// platforms.
#define QUARN_GL_MEMBER(result, name, params, args) result(*name) params = nullptr;
    // The members are ordinary C++ function pointers, not the loader's own: load() stores a small
    // lambda in each, which also keeps GL's platform calling convention out of these types. Every
    // entry is therefore non-null after load(), even for a function the current context lacks, so
    // testing a member against null does not tell whether it is available. PolygonMode and
    // TexImage1D, for example, are not part of OpenGL ES 3.0, one of the two APIs a context can
    // have; callers have to decide by the API or its extensions.
    QUARN_GL_FUNCTIONS(QUARN_GL_MEMBER)
#undef QUARN_GL_MEMBER

    // The entry points of the context current on this thread.
    static GlFunctions load();
    // Every entry does nothing and answers zero.
    static GlFunctions no_op();
};

}  // namespace quarn_gl
