// The OpenGL API of the GL back ends: OpenGL 4.5 core natively, OpenGL ES 3.0 (WebGL 2) in the
// browser build, where TUNDRA_GLES is 1.
#pragma once

#ifdef __EMSCRIPTEN__
#include <GLES3/gl3.h>
#define TUNDRA_GLES 1
#else
#define GL_GLEXT_PROTOTYPES 1
#include <GL/glcorearb.h>
#define TUNDRA_GLES 0
#endif
