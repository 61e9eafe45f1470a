// The WebGL 2 context of the GL back end in the browser build, on the canvas behind the device's
// window (window/web_page.h), and the WebGL side of the calls it lacks beside OpenGL 4.5:
// - glClipControl (depth 0..w): the shader wrapper maps clip z to 2z - w (same clip planes and
//   depth; gl_shaders.cpp);
// - border colours (D3DTADDRESS_BORDER): the sampler clamps and the pixel stage fetches and filters
//   the texels itself, returning the border colour outside (SampleS0 in gl_shaders.cpp);
// - glCopyImageSubData (the presented copy): a same-size glBlitFramebuffer, nearest, bit-exact;
// - glClearTexImage (new targets start black): WebGL hands out every new texture zeroed;
// - glPolygonMode: wireframe and point fill are drawn solid (the show fills only);
// - GLSL `precise`, `layout(binding)`, default float precision: see gl_shaders.cpp.
// The canvas is the back buffer's size; the page scales it to the window with its aspect kept.
#include "platform/d3d/auto_backend.h"
#include "platform/d3d/gl_context.h"
#include "platform/window/web_page.h"

#include <emscripten/html5.h>

#include <cstdio>

const char* const GlContext::kApi = "WebGL";
const char* const GlContext::kDriver = "WebGL";

GlContext::~GlContext() {
    if (m_webglContext > 0) emscripten_webgl_destroy_context(m_webglContext);
}

bool GlContext::Create(HWND window, UINT width, UINT height) {
    const char* canvas = CanvasOfWindow(window);
    if (!canvas) canvas = "#canvas";
    EmscriptenWebGLContextAttributes attributes;
    emscripten_webgl_init_context_attributes(&attributes);
    attributes.majorVersion = 2;
    attributes.minorVersion = 0;
    attributes.alpha = EM_FALSE;
    attributes.depth = EM_FALSE;
    attributes.stencil = EM_FALSE;
    attributes.antialias = EM_FALSE;
    attributes.premultipliedAlpha = EM_FALSE;
    attributes.preserveDrawingBuffer = EM_TRUE;  // the canvas keeps the picture between presents
    attributes.powerPreference = EM_WEBGL_POWER_PREFERENCE_HIGH_PERFORMANCE;
    m_webglContext = emscripten_webgl_create_context(canvas, &attributes);
    if (m_webglContext <= 0) {
        D3DSetLastErrorText("this browser offers no WebGL 2");
        return false;
    }
    MakeCurrent();
    emscripten_set_canvas_element_size(canvas, static_cast<int>(width), static_cast<int>(height));
    return true;
}

bool GlContext::SetUp() {
    if (D3DGetLayerOptions().verbose)
        std::printf("tundra: WebGL renderer: %s, %s\n", glGetString(GL_RENDERER), glGetString(GL_VERSION));
    return true;
}

bool GlContext::Valid() const { return m_webglContext > 0; }

void GlContext::MakeCurrent() { emscripten_webgl_make_context_current(m_webglContext); }

// The canvas's rows run bottom-up: the blit turns the picture over.
void GlContext::Show(GLuint picture, int width, int height) {
    glBindFramebuffer(GL_READ_FRAMEBUFFER, picture);
    glBindFramebuffer(GL_DRAW_FRAMEBUFFER, 0);
    glBlitFramebuffer(0, 0, width, height, 0, height, width, 0, GL_COLOR_BUFFER_BIT, GL_NEAREST);
}

void GlClearNewTexture(GLuint) {}

void GlCopyPicture(GLuint, GLuint fromFramebuffer, GLuint, GLuint toFramebuffer, int width, int height) {
    glBindFramebuffer(GL_READ_FRAMEBUFFER, fromFramebuffer);
    glBindFramebuffer(GL_DRAW_FRAMEBUFFER, toFramebuffer);
    glBlitFramebuffer(0, 0, width, height, 0, 0, width, height, GL_COLOR_BUFFER_BIT, GL_NEAREST);
}

void GlSetBorderColour(GLuint, const float*) {}

void GlApplyFillMode(AppliedState&, DWORD) {}

bool GlContext::CreateOffscreen() { return false; }

// In the browser the only renderer is WebGL 2.
D3DBackendKind ChooseAutoBackend(bool) { return D3DBackendKind::Gl; }
