// The OpenGL 4.5 core context of the GL back end: off screen through EGL (Mesa's surfaceless
// platform, else the device platform; a GPU where there is one, llvmpipe otherwise), or on the
// SDL window behind an HWND. It also paces the window's buffer swaps. Not here: any drawing.
#pragma once

#include "platform/d3d/d3d9.h"

#include <chrono>

struct SDL_Window;

class GlContext {
public:
    GlContext() = default;
    ~GlContext();
    GlContext(const GlContext&) = delete;
    GlContext& operator=(const GlContext&) = delete;

    // A null or headless window gives an off-screen context. False with D3DSetLastErrorText.
    bool Create(HWND window);
    void MakeCurrent();
    bool Valid() const { return m_eglContext || m_sdlContext; }
    bool HasWindow() const { return m_window != nullptr; }
    void DrawableSize(int* width, int* height) const;
    // Shows the window's back buffer, held to the pace of the window options.
    void Swap();

private:
    bool CreateOffscreen();
    bool CreateOnWindow(SDL_Window* window);
    void ChooseSwapInterval();

    void* m_eglContext = nullptr;
    SDL_Window* m_window = nullptr;
    void* m_sdlContext = nullptr;
    // Clock60 pacing by a timed wait, for displays whose rate is not a whole multiple of 60 Hz.
    bool m_timedPacing = false;
    std::chrono::steady_clock::time_point m_nextFrame{};
};
