// The context of the GL back end (gl_device.cpp) and the few calls in which its two APIs differ.
// Natively (gl_context.cpp) an OpenGL 4.5 core context: off screen through EGL (Mesa's surfaceless
// platform, else the device platform; a GPU where there is one, llvmpipe otherwise), or the one
// the window makes on itself (window/present.h), which also shows and paces. In the browser build
// (gl_context_web.cpp) a WebGL 2 context on the page's canvas. Everything else the back end does
// is OpenGL ES 3.0, which both have. Not here: drawing.
#pragma once

#include "platform/d3d/d3d9.h"
#include "platform/d3d/gl_api.h"
#include "platform/d3d/gl_states.h"

class GlContext {
public:
    GlContext() = default;
    ~GlContext();
    GlContext(const GlContext&) = delete;
    GlContext& operator=(const GlContext&) = delete;

    // The API's name in messages ("OpenGL", "WebGL") and what is said to fail ("the OpenGL
    // driver", "WebGL").
    static const char* const kApi;
    static const char* const kDriver;

    // A null or headless window gives an off-screen context; in the browser, the window's canvas,
    // sized width x height. False with D3DSetLastErrorText.
    bool Create(HWND window, UINT width = 0, UINT height = 0);
    // With the context current: checks the version, says which renderer (--verbose) and sets what
    // the API needs for Direct3D's depth range. False with D3DSetLastErrorText.
    bool SetUp();
    void MakeCurrent();
    bool Valid() const;
    // Shows the picture, width x height in colour-only framebuffer `picture` with row 0 its top
    // row, where this context shows (fitted into the window, or on the canvas), held to the
    // window's pace; off screen it only flushes. Leaves the framebuffer bindings changed.
    void Show(GLuint picture, int width, int height);

private:
    bool CreateOffscreen();

    void* m_eglContext = nullptr;
    HWND m_window = nullptr;
    void* m_windowContext = nullptr;
    int m_webglContext = 0;
};

// The calls WebGL 2 lacks, each made the way its API can.
// A new colour texture to black (WebGL zeroes every new texture itself).
void GlClearNewTexture(GLuint texture);
// The copy of one colour target into another of its size: glCopyImageSubData, or in WebGL a
// nearest same-size blit between their colour-only framebuffers (bit-exact). Leaves the
// framebuffer bindings changed.
void GlCopyPicture(GLuint fromTexture, GLuint fromFramebuffer, GLuint toTexture, GLuint toFramebuffer, int width,
                   int height);
// The sampler's border colour (WebGL: the pixel stage applies it, gl_shaders.cpp).
void GlSetBorderColour(GLuint sampler, const float rgba[4]);
// D3DRS_FILLMODE: solid, wireframe or points, when it differs from the one applied (WebGL fills
// only; the show fills).
void GlApplyFillMode(AppliedState& applied, DWORD fillMode);
