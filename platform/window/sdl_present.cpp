// Showing the back ends' pictures in the SDL window (present.h): a CPU picture scaled into the
// window by SDL's software renderer, a GL drawable swapped; both fitted with their aspect kept and
// held to the window's pace unless the caller keeps to its own clock (WindowOptions::callerPaces).
#include "platform/base/report.h"
#include "platform/window/present.h"

#include "platform/window/sdl_window_internal.h"
#include "platform/window/window.h"

#include <SDL2/SDL.h>

#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <thread>

namespace {

// The CPU picture's way into the window: SDL's software renderer drawing into the window
// system's own framebuffer (shared memory under X11) rather than SDL's OpenGL-backed one, which
// on a machine whose OpenGL is a CPU renderer costs ten times as much. The picture is copied once
// into a streaming texture; the renderer scales it into its fitted rectangle. PresentPixels only.
SDL_Window* g_rendererWindow = nullptr;  // the window g_renderer draws into
SDL_Renderer* g_renderer = nullptr;
SDL_Texture* g_texture = nullptr;
int g_textureWidth = 0, g_textureHeight = 0;
bool g_surfaceFailed = false;
// The pace: the time the next frame is due (WaitForFrameSlot only), and whether the GL swaps
// need it (written where the GL context is made: the display's rate is no whole multiple of 60 Hz).
std::chrono::steady_clock::time_point g_nextFrame{};
bool g_glTimedPacing = false;

bool FailToDraw() {
    Report("cannot draw into the window: %s", SDL_GetError());
    g_surfaceFailed = true;
    return false;
}

bool PrepareRenderer(SDL_Window* window, int width, int height) {
    if (g_rendererWindow != window) {
        if (g_renderer) SDL_DestroyRenderer(g_renderer);  // its texture goes with it
        g_renderer = nullptr;
        g_texture = nullptr;
        SDL_SetHint(SDL_HINT_FRAMEBUFFER_ACCELERATION, "0");
        SDL_SetHint(SDL_HINT_RENDER_SCALE_QUALITY, "nearest");
        g_renderer = SDL_CreateRenderer(window, -1, SDL_RENDERER_SOFTWARE);
        if (!g_renderer) return FailToDraw();
        g_rendererWindow = window;
    }
    if (!g_texture || g_textureWidth != width || g_textureHeight != height) {
        if (g_texture) SDL_DestroyTexture(g_texture);
        g_texture = SDL_CreateTexture(g_renderer, SDL_PIXELFORMAT_ARGB8888, SDL_TEXTUREACCESS_STREAMING, width, height);
        if (!g_texture) return FailToDraw();
        g_textureWidth = width;
        g_textureHeight = height;
    }
    return true;
}

// Holds the caller until the next frame is due, 1/60 s after the last; a frame later than that
// starts the count again from now rather than rushing to catch up.
void WaitForFrameSlot() {
    using namespace std::chrono;
    constexpr auto frame = duration_cast<steady_clock::duration>(duration<double>(1.0 / 60.0));
    const auto now = steady_clock::now();
    if (g_nextFrame > now) std::this_thread::sleep_until(g_nextFrame);
    g_nextFrame = (g_nextFrame + frame < now ? now : g_nextFrame) + frame;
}

// Display: every retrace. Clock60: as many retraces a frame as make 1/60 s when the display's rate
// is a whole multiple of 60 Hz; otherwise one a retrace with a timed wait between frames.
void ChooseSwapInterval(SDL_Window* window) {
    int interval = 1;
    g_glTimedPacing = false;
    if (GetWindowOptions().pace == PaceMode::Clock60) {
        SDL_DisplayMode mode;
        const int display = SDL_GetWindowDisplayIndex(window);
        const int rate = display >= 0 && SDL_GetCurrentDisplayMode(display, &mode) == 0 ? mode.refresh_rate : 0;
        const int multiple = static_cast<int>(std::lround(rate / 60.0));
        if (rate <= 0)
            g_glTimedPacing = true;
        else if (multiple >= 2 && std::abs(rate - multiple * 60) <= 1)
            interval = multiple;
        else if (rate > 62)
            g_glTimedPacing = true;
    }
    if (SDL_GL_SetSwapInterval(interval) != 0 && interval > 1) {
        SDL_GL_SetSwapInterval(1);
        g_glTimedPacing = true;
    }
    if (GetWindowOptions().callerPaces) g_glTimedPacing = false;  // the caller holds frames to their slots
}

}  // namespace

bool WindowOnScreen(HWND window) { return SdlWindowFromHandle(window) != nullptr; }

PictureRect FitPicture(int areaWidth, int areaHeight, int pictureWidth, int pictureHeight) {
    PictureRect rect{0, 0, areaWidth, static_cast<int>(static_cast<int64_t>(areaWidth) * pictureHeight / pictureWidth)};
    if (rect.height > areaHeight) {
        rect.height = areaHeight;
        rect.width = static_cast<int>(static_cast<int64_t>(areaHeight) * pictureWidth / pictureHeight);
    }
    rect.x = (areaWidth - rect.width) / 2;
    rect.y = (areaHeight - rect.height) / 2;
    return rect;
}

void PresentPixels(HWND window, const uint32_t* pixels, int width, int height) {
    SDL_Window* sdlWindow = SdlWindowFromHandle(window);
    if (!sdlWindow || g_surfaceFailed || !PrepareRenderer(sdlWindow, width, height)) return;
    void* texels = nullptr;
    int pitch = 0;
    if (SDL_LockTexture(g_texture, nullptr, &texels, &pitch) != 0) {
        FailToDraw();
        return;
    }
    const size_t row = static_cast<size_t>(width) * 4;
    if (static_cast<size_t>(pitch) == row) std::memcpy(texels, pixels, row * static_cast<size_t>(height));
    else
        for (int y = 0; y < height; ++y)
            std::memcpy(static_cast<uint8_t*>(texels) + static_cast<size_t>(y) * static_cast<size_t>(pitch),
                        pixels + static_cast<size_t>(y) * static_cast<size_t>(width), row);
    SDL_UnlockTexture(g_texture);
    int areaWidth = 0, areaHeight = 0;
    SDL_GetRendererOutputSize(g_renderer, &areaWidth, &areaHeight);
    const PictureRect fit = FitPicture(areaWidth, areaHeight, width, height);
    const SDL_Rect rect{fit.x, fit.y, fit.width, fit.height};
    if (rect.w != areaWidth || rect.h != areaHeight) {  // black bars around the picture
        SDL_SetRenderDrawColor(g_renderer, 0, 0, 0, 255);
        SDL_RenderClear(g_renderer);
    }
    SDL_RenderCopy(g_renderer, g_texture, nullptr, &rect);
    SDL_RenderPresent(g_renderer);
    if (GetWindowOptions().pace == PaceMode::Display || !GetWindowOptions().callerPaces) WaitForFrameSlot();
}

void* CreateWindowGlContext(HWND window) {
    SDL_Window* sdlWindow = SdlWindowFromHandle(window);
    if (!sdlWindow) {
        D3DSetLastErrorText("no window to make an OpenGL context on");
        return nullptr;
    }
    SDL_GLContext context = SDL_GL_CreateContext(sdlWindow);
    if (!context) {
        char text[256];
        std::snprintf(text, sizeof text, "OpenGL 4.5 core is not available on this display: %s", SDL_GetError());
        D3DSetLastErrorText(text);
        return nullptr;
    }
    ChooseSwapInterval(sdlWindow);
    return context;
}

void MakeWindowGlContextCurrent(HWND window, void* context) {
    SDL_GL_MakeCurrent(SdlWindowFromHandle(window), context);
}

void DeleteWindowGlContext(HWND window, void* context) {
    if (!context) return;
    if (SDL_GL_GetCurrentContext() == context) SDL_GL_MakeCurrent(SdlWindowFromHandle(window), nullptr);
    SDL_GL_DeleteContext(context);
}

void WindowDrawableSize(HWND window, int* width, int* height) {
    *width = *height = 0;
    if (SDL_Window* sdlWindow = SdlWindowFromHandle(window)) SDL_GL_GetDrawableSize(sdlWindow, width, height);
}

void SwapWindowGl(HWND window) {
    SDL_Window* sdlWindow = SdlWindowFromHandle(window);
    if (!sdlWindow) return;
    if (g_glTimedPacing) WaitForFrameSlot();
    SDL_GL_SwapWindow(sdlWindow);
}
