// The OpenGL 4.5 core context of the GL back end: off screen through EGL (Mesa's surfaceless
// platform, else the device platform; a GPU where there is one, llvmpipe otherwise), or the one
// the window makes on itself (window/present.h), which also shows and paces. Not here: drawing.
#pragma once

#include "platform/d3d/d3d9.h"

class GlContext {
public:
    GlContext() = default;
    ~GlContext();
    GlContext(const GlContext&) = delete;
    GlContext& operator=(const GlContext&) = delete;

    // A null or headless window gives an off-screen context. False with D3DSetLastErrorText.
    bool Create(HWND window);
    void MakeCurrent();
    bool Valid() const { return m_eglContext || m_windowContext; }
    bool HasWindow() const { return m_window != nullptr; }
    void DrawableSize(int* width, int* height) const;
    // Shows the window's back buffer, held to the window's pace.
    void Swap();

private:
    bool CreateOffscreen();

    void* m_eglContext = nullptr;
    HWND m_window = nullptr;
    void* m_windowContext = nullptr;
};
