// OpenGL 4.5 core contexts for the GL back end: EGL without a display for off-screen work, the
// window's own on a window. The EGL display is opened once per process and kept; each context is
// the back end's own.
#include "platform/d3d/gl_context.h"

#include "platform/window/present.h"

#include <EGL/egl.h>
#include <EGL/eglext.h>

#include <cstring>

namespace {

EGLDisplay g_eglDisplay = EGL_NO_DISPLAY;

bool HasExtension(const char* list, const char* name) {
    if (!list) return false;
    const size_t length = std::strlen(name);
    for (const char* at = std::strstr(list, name); at; at = std::strstr(at + 1, name))
        if ((at == list || at[-1] == ' ') && (at[length] == ' ' || at[length] == '\0')) return true;
    return false;
}

bool Fail(const char* what) {
    D3DSetLastErrorText(what);
    return false;
}

// The surfaceless platform first, then the first EGL device; initialised once.
EGLDisplay OpenEglDisplay() {
    if (g_eglDisplay != EGL_NO_DISPLAY) return g_eglDisplay;
    const char* clientExtensions = eglQueryString(EGL_NO_DISPLAY, EGL_EXTENSIONS);
    EGLDisplay display = EGL_NO_DISPLAY;
    EGLint major = 0, minor = 0;
    if (HasExtension(clientExtensions, "EGL_MESA_platform_surfaceless")) {
        display = eglGetPlatformDisplay(EGL_PLATFORM_SURFACELESS_MESA, EGL_DEFAULT_DISPLAY, nullptr);
        if (display != EGL_NO_DISPLAY && !eglInitialize(display, &major, &minor)) display = EGL_NO_DISPLAY;
    }
    if (display == EGL_NO_DISPLAY && HasExtension(clientExtensions, "EGL_EXT_platform_device")) {
        auto queryDevices = reinterpret_cast<PFNEGLQUERYDEVICESEXTPROC>(eglGetProcAddress("eglQueryDevicesEXT"));
        EGLDeviceEXT devices[8];
        EGLint count = 0;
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
        if (eglGetCurrentContext() == m_eglContext)
            eglMakeCurrent(g_eglDisplay, EGL_NO_SURFACE, EGL_NO_SURFACE, EGL_NO_CONTEXT);
        eglDestroyContext(g_eglDisplay, m_eglContext);
    }
    DeleteWindowGlContext(m_window, m_windowContext);
}

bool GlContext::Create(HWND window) {
    if (!WindowOnScreen(window)) return CreateOffscreen();
    m_windowContext = CreateWindowGlContext(window);
    if (!m_windowContext) return false;
    m_window = window;
    return true;
}

bool GlContext::CreateOffscreen() {
    EGLDisplay display = OpenEglDisplay();
    if (display == EGL_NO_DISPLAY)
        return Fail("OpenGL is not available: EGL found neither Mesa's surfaceless platform nor a device");
    const char* extensions = eglQueryString(display, EGL_EXTENSIONS);
    if (!HasExtension(extensions, "EGL_KHR_surfaceless_context"))
        return Fail("OpenGL is not available: this EGL cannot draw without a surface");
    if (!eglBindAPI(EGL_OPENGL_API)) return Fail("OpenGL is not available: EGL offers no desktop OpenGL");
    EGLConfig config = EGL_NO_CONFIG_KHR;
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
    m_eglContext = context;
    if (!eglMakeCurrent(display, EGL_NO_SURFACE, EGL_NO_SURFACE, context))
        return Fail("cannot make the off-screen OpenGL context current");
    return true;
}

void GlContext::MakeCurrent() {
    if (m_eglContext)
        eglMakeCurrent(g_eglDisplay, EGL_NO_SURFACE, EGL_NO_SURFACE, m_eglContext);
    else
        MakeWindowGlContextCurrent(m_window, m_windowContext);
}

void GlContext::DrawableSize(int* width, int* height) const { WindowDrawableSize(m_window, width, height); }

void GlContext::Swap() {
    if (m_window) SwapWindowGl(m_window);
}
