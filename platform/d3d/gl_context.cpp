// OpenGL 4.5 core contexts for the GL back end: EGL without a display for off-screen work, the
// window's own on a window. The EGL display is opened once per process and kept; each context is
// the back end's own. Also the OpenGL 4.5 side of the calls WebGL 2 lacks.
#include "platform/d3d/gl_context.h"

#include "platform/base/report.h"
#include "platform/window/present.h"

#include <EGL/egl.h>
#include <EGL/eglext.h>

#include <cstdio>
#include <cstring>

const char* const GlContext::kApi = "OpenGL";
const char* const GlContext::kDriver = "the OpenGL driver";

namespace {

EGLDisplay g_eglDisplay = EGL_NO_DISPLAY;  // owned here: opened once, kept for the process
bool g_rendererShown = false;              // owned here: --verbose names the renderer once

// Matches name only as a whole space-separated word. In "EGL_A_x EGL_A", looking for "EGL_A" first
// hits the prefix of EGL_A_x, which is rejected because '_' follows. The search resumes one
// character on and accepts the second hit, which ends at the terminator. A null list yields false.
bool HasExtension(const char* list, const char* name) {
    if (!list) return false;
    const size_t length = std::strlen(name);
    for (const char* at = std::strstr(list, name); at; at = std::strstr(at + 1, name))
        if ((at == list || at[-1] == ' ') && (at[length] == ' ' || at[length] == '\0')) return true;
    return false;
}

// Records the reason for D3DGetLastErrorText and returns false, so each check is one return
// Fail(...).
bool Fail(const char* what) {
    D3DSetLastErrorText(what);
    return false;
}

// The surfaceless platform first, then the first EGL device; initialised once.
EGLDisplay OpenEglDisplay() {
    // Only an opened display is reused. A failure stores EGL_NO_DISPLAY, so the next call tries
    // again.
    if (g_eglDisplay != EGL_NO_DISPLAY) return g_eglDisplay;
    // Client extensions are queried without a display; a null answer makes every HasExtension
    // false.
    const char* clientExtensions = eglQueryString(EGL_NO_DISPLAY, EGL_EXTENSIONS);
    EGLDisplay display = EGL_NO_DISPLAY;
    EGLint major = 0, minor = 0;
    if (HasExtension(clientExtensions, "EGL_MESA_platform_surfaceless")) {
        display = eglGetPlatformDisplay(EGL_PLATFORM_SURFACELESS_MESA, EGL_DEFAULT_DISPLAY, nullptr);
        // A display that fails eglInitialize is dropped, so the device platform is still tried.
        if (display != EGL_NO_DISPLAY && !eglInitialize(display, &major, &minor)) display = EGL_NO_DISPLAY;
    }
    if (display == EGL_NO_DISPLAY && HasExtension(clientExtensions, "EGL_EXT_platform_device")) {
        auto queryDevices = reinterpret_cast<PFNEGLQUERYDEVICESEXTPROC>(eglGetProcAddress("eglQueryDevicesEXT"));
        EGLDeviceEXT devices[8];
        EGLint count = 0;
        // At most eight devices are considered, in EGL's order, and the loop stops at the first
        // that initialises.
        if (queryDevices && queryDevices(8, devices, &count)) {
            for (EGLint i = 0; i < count && display == EGL_NO_DISPLAY; ++i) {
                display = eglGetPlatformDisplay(EGL_PLATFORM_DEVICE_EXT, devices[i], nullptr);
                if (display != EGL_NO_DISPLAY && !eglInitialize(display, &major, &minor)) display = EGL_NO_DISPLAY;
            }
        }
    }
    g_eglDisplay = display;
    return display;
}

}  // namespace

GlContext::~GlContext() {
    if (m_eglContext) {
        // The context is unbound first if it is current on this thread, then destroyed on the
        // shared display, which stays open.
        if (eglGetCurrentContext() == m_eglContext)
            eglMakeCurrent(g_eglDisplay, EGL_NO_SURFACE, EGL_NO_SURFACE, EGL_NO_CONTEXT);
        eglDestroyContext(g_eglDisplay, m_eglContext);
    }
    DeleteWindowGlContext(m_window, m_windowContext);
}

bool GlContext::Create(HWND window, UINT, UINT) {
    // A window that WindowOnScreen rejects takes the off-screen EGL path; the size arguments are
    // unused in this build.
    if (!WindowOnScreen(window)) return CreateOffscreen();
    m_windowContext = CreateWindowGlContext(window);
    if (!m_windowContext) return false;
    // m_window is set only on success, and Show uses it to choose between the window and a plain
    // flush.
    m_window = window;
    return true;
}

bool GlContext::CreateOffscreen() {
    EGLDisplay display = OpenEglDisplay();
    if (display == EGL_NO_DISPLAY)
        return Fail("OpenGL is not available: EGL found neither Mesa's surfaceless platform nor a device");
    const char* extensions = eglQueryString(display, EGL_EXTENSIONS);
    // Surfaceless support is needed because the context is made current with EGL_NO_SURFACE below.
    if (!HasExtension(extensions, "EGL_KHR_surfaceless_context"))
        return Fail("OpenGL is not available: this EGL cannot draw without a surface");
    // Desktop OpenGL must be the bound API before eglCreateContext, since EGL's default API is
    // OpenGL ES.
    if (!eglBindAPI(EGL_OPENGL_API)) return Fail("OpenGL is not available: EGL offers no desktop OpenGL");
    EGLConfig config = EGL_NO_CONFIG_KHR;
    // With EGL_KHR_no_config_context the context is created without a config; otherwise the first
    // config offering desktop OpenGL and pbuffers is used.
    if (!HasExtension(extensions, "EGL_KHR_no_config_context")) {
        const EGLint wanted[] = {EGL_RENDERABLE_TYPE, EGL_OPENGL_BIT, EGL_SURFACE_TYPE, EGL_PBUFFER_BIT, EGL_NONE};
        EGLint count = 0;
        if (!eglChooseConfig(display, wanted, &config, 1, &count) || count < 1)
            return Fail("OpenGL is not available: EGL has no configuration for desktop OpenGL");
    }
    const EGLint attributes[] = {EGL_CONTEXT_MAJOR_VERSION, 4, EGL_CONTEXT_MINOR_VERSION, 5,
                                 EGL_CONTEXT_OPENGL_PROFILE_MASK, EGL_CONTEXT_OPENGL_CORE_PROFILE_BIT, EGL_NONE};
    EGLContext context = eglCreateContext(display, config, EGL_NO_CONTEXT, attributes);
    if (context == EGL_NO_CONTEXT) return Fail("OpenGL 4.5 core is not available through EGL on this machine");
    // The context is kept before it is made current, so if that step fails the destructor still
    // destroys it.
    m_eglContext = context;
    if (!eglMakeCurrent(display, EGL_NO_SURFACE, EGL_NO_SURFACE, context))
        return Fail("cannot make the off-screen OpenGL context current");
    return true;
}

// Direct3D 9's clip depth 0..w: glClipControl(GL_LOWER_LEFT, GL_ZERO_TO_ONE).
bool GlContext::SetUp() {
    GLint major = 0, minor = 0;
    glGetIntegerv(GL_MAJOR_VERSION, &major);
    glGetIntegerv(GL_MINOR_VERSION, &minor);
    // Versions below 4.5 are refused: 4.3 fails, while 4.5, 4.6 and 5.0 pass.
    if (major < 4 || (major == 4 && minor < 5)) {
        char text[128];
        std::snprintf(text, sizeof text, "OpenGL 4.5 is needed, but the driver offers %d.%d", major, minor);
        return Fail(text);
    }
    // The renderer is reported once per process, not once per device.
    if (D3DGetLayerOptions().verbose && !g_rendererShown) {
        Report("OpenGL renderer: %s, %s", glGetString(GL_RENDERER), glGetString(GL_VERSION));
        g_rendererShown = true;
    }
    glClipControl(GL_LOWER_LEFT, GL_ZERO_TO_ONE);
    return true;
}

// True once either path of Create has succeeded.
bool GlContext::Valid() const { return m_eglContext || m_windowContext; }

void GlContext::MakeCurrent() {
    // The off-screen context has no surface to bind.
    if (m_eglContext)
        eglMakeCurrent(g_eglDisplay, EGL_NO_SURFACE, EGL_NO_SURFACE, m_eglContext);
    else
        MakeWindowGlContextCurrent(m_window, m_windowContext);
}

// On a window: the drawable black, the picture fitted into it (its rows top-down, the window's
// bottom-up: the blit turns them over), then the window shows it.
void GlContext::Show(GLuint picture, int width, int height) {
    // Off screen there is nothing to show; the flush only submits the queued work.
    if (!m_window) {
        glFlush();
        return;
    }
    int drawableWidth = 0, drawableHeight = 0;
    WindowDrawableSize(m_window, &drawableWidth, &drawableHeight);
    glBindFramebuffer(GL_DRAW_FRAMEBUFFER, 0);
    const float black[4] = {0.0f, 0.0f, 0.0f, 1.0f};
    glClearBufferfv(GL_COLOR, 0, black);
    // A zero-sized drawable gets only the black clear.
    if (drawableWidth > 0 && drawableHeight > 0) {
        const PictureRect fit = FitPicture(drawableWidth, drawableHeight, width, height);
        const GLint x = fit.x, y = fit.y, w = fit.width, h = fit.height;
        // Writing destination rows from y + h down to y turns the top-down picture over. Filtering
        // is nearest when the fit keeps the picture's size and linear when it scales, for example
        // 800x600 into 1600x1200.
        glBlitNamedFramebuffer(picture, 0, 0, 0, width, height, x, y + h, x + w, y, GL_COLOR_BUFFER_BIT,
                               w == width && h == height ? GL_NEAREST : GL_LINEAR);
    }
    SwapWindowGl(m_window);
}

// With null data, glClearTexImage fills level 0 with zeros.
void GlClearNewTexture(GLuint texture) { glClearTexImage(texture, 0, GL_RGBA, GL_UNSIGNED_BYTE, nullptr); }

void GlCopyPicture(GLuint fromTexture, GLuint, GLuint toTexture, GLuint, int width, int height) {
    // Copies width x height texels of level 0 in one call; the framebuffer arguments are used only
    // by the WebGL build.
    glCopyImageSubData(fromTexture, GL_TEXTURE_2D, 0, 0, 0, 0, toTexture, GL_TEXTURE_2D, 0, 0, 0, 0, width, height, 1);
}

void GlSetBorderColour(GLuint sampler, const float rgba[4]) {
    glSamplerParameterfv(sampler, GL_TEXTURE_BORDER_COLOR, rgba);
}

void GlApplyFillMode(AppliedState& applied, DWORD fillMode) {
    const GLenum mode = fillMode == D3DFILL_WIREFRAME ? GL_LINE : fillMode == D3DFILL_POINT ? GL_POINT : GL_FILL;
    // applied remembers the last mode set, so an unchanged fill mode makes no GL call. Any value
    // other than wireframe or point fills.
    if (applied.polygonMode == mode) return;
    glPolygonMode(GL_FRONT_AND_BACK, mode);
    applied.polygonMode = mode;
}
