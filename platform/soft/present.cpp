// Window output of the soft back end through SDL's software renderer: the picture is copied once
// into a streaming texture, which the renderer scales into the window with its aspect kept
// (black bars around) and shows. The renderer draws into the window system's own framebuffer
// (shared memory under X11) rather than SDL's OpenGL-backed one: on a machine whose OpenGL is a
// CPU renderer, that costs a tenth of the time. Without a caller that keeps to its own clock,
// frames are then held to one per 1/60 s (a software surface has no retrace to wait for). A null
// or headless window shows nothing.
#include "platform/soft/present.h"

#include "platform/window/sdl_window_internal.h"
#include "platform/window/window.h"

#include <SDL2/SDL.h>

#include <chrono>
#include <cstdio>
#include <cstring>
#include <thread>

namespace soft {
namespace {

SDL_Window* g_window = nullptr;  // the window the renderer below draws into
SDL_Renderer* g_renderer = nullptr;
SDL_Texture* g_texture = nullptr;
int g_textureWidth = 0, g_textureHeight = 0;
bool g_failed = false;
std::chrono::steady_clock::time_point g_nextFrame{};

bool Fail(const char* what) {
    std::fprintf(stderr, "tundra: soft back end: cannot %s: %s\n", what, SDL_GetError());
    g_failed = true;
    return false;
}

bool Prepare(SDL_Window* window, int width, int height) {
    if (g_window != window) {
        if (g_renderer) SDL_DestroyRenderer(g_renderer);  // its textures go with it
        g_renderer = nullptr;
        g_texture = nullptr;
        SDL_SetHint(SDL_HINT_FRAMEBUFFER_ACCELERATION, "0");
        SDL_SetHint(SDL_HINT_RENDER_SCALE_QUALITY, "nearest");
        g_renderer = SDL_CreateRenderer(window, -1, SDL_RENDERER_SOFTWARE);
        if (!g_renderer) return Fail("draw into the window");
        g_window = window;
    }
    if (!g_texture || g_textureWidth != width || g_textureHeight != height) {
        if (g_texture) SDL_DestroyTexture(g_texture);
        g_texture = SDL_CreateTexture(g_renderer, SDL_PIXELFORMAT_ARGB8888, SDL_TEXTUREACCESS_STREAMING, width, height);
        if (!g_texture || SDL_RenderSetLogicalSize(g_renderer, width, height) != 0)
            return Fail("make the window's picture");
        g_textureWidth = width;
        g_textureHeight = height;
    }
    return true;
}

void Pace() {
    const auto period = std::chrono::microseconds(16667);
    const auto now = std::chrono::steady_clock::now();
    if (g_nextFrame.time_since_epoch().count() == 0 || now > g_nextFrame + period) g_nextFrame = now;
    else std::this_thread::sleep_until(g_nextFrame);
    g_nextFrame += period;
}

}  // namespace

void PresentToWindow(HWND window, const uint32_t* pixels, int width, int height) {
    SDL_Window* sdlWindow = SdlWindowFromHandle(window);
    if (!sdlWindow || g_failed || !Prepare(sdlWindow, width, height)) return;
    void* texels = nullptr;
    int pitch = 0;
    if (SDL_LockTexture(g_texture, nullptr, &texels, &pitch) != 0) {
        Fail("make the window's picture");
        return;
    }
    const size_t row = static_cast<size_t>(width) * 4;
    if (static_cast<size_t>(pitch) == row) std::memcpy(texels, pixels, row * static_cast<size_t>(height));
    else
        for (int y = 0; y < height; ++y)
            std::memcpy(static_cast<uint8_t*>(texels) + static_cast<size_t>(y) * static_cast<size_t>(pitch),
                        pixels + static_cast<size_t>(y) * static_cast<size_t>(width), row);
    SDL_UnlockTexture(g_texture);
    int outputWidth = 0, outputHeight = 0;
    SDL_GetRendererOutputSize(g_renderer, &outputWidth, &outputHeight);
    if (outputWidth != width || outputHeight != height) {  // black bars around the scaled picture
        SDL_SetRenderDrawColor(g_renderer, 0, 0, 0, 255);
        SDL_RenderClear(g_renderer);
    }
    SDL_RenderCopy(g_renderer, g_texture, nullptr, nullptr);
    SDL_RenderPresent(g_renderer);
    const WindowOptions& options = GetWindowOptions();
    if (options.pace == PaceMode::Display || !options.callerPaces) Pace();
}

}  // namespace soft
