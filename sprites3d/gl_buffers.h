// The ARB vertex-buffer entry points, fetched at run time and shared by every instance.
#pragma once

#include <windows.h>

#include <GL/gl.h>

#include <cstddef>

constexpr GLenum kArrayBuffer = 0x8892;  // GL_ARRAY_BUFFER_ARB
constexpr GLenum kStaticDraw = 0x88E4;   // GL_STATIC_DRAW_ARB

typedef void(APIENTRY* GenBuffersFn)(GLsizei n, GLuint* buffers);
typedef void(APIENTRY* BindBufferFn)(GLenum target, GLuint buffer);
typedef void(APIENTRY* BufferDataFn)(GLenum target, ptrdiff_t size, const void* data, GLenum usage);
typedef void(APIENTRY* DeleteBuffersFn)(GLsizei n, const GLuint* buffers);

// Null until the first creation in a current context finds them; never reset.
extern GenBuffersFn glGenBuffersARB;
extern BindBufferFn glBindBufferARB;
extern BufferDataFn glBufferDataARB;
extern DeleteBuffersFn glDeleteBuffersARB;

// Paxtrel issues OpenGL calls only into a current context.
inline bool HaveCurrentContext() { return wglGetCurrentContext() != nullptr; }
