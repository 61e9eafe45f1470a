// Window output of the soft back end: the picture scaled into the SDL window's surface with its
// aspect kept (black bars around), shown, then held to the window's pace (one frame per 1/60 s;
// a software surface has no retrace to wait for). A null or headless window shows nothing.
#include "platform/soft/present.h"

#include "platform/window/sdl_window_internal.h"
#include "platform/window/window.h"

#include <SDL2/SDL.h>

#include <chrono>
#include <cstdio>
#include <thread>

namespace soft {
namespace {

struct Source {
    const uint32_t* pixels = nullptr;
    SDL_Surface* surface = nullptr;
    uint64_t used = 0;
};
// The buffers that presented pictures live in: the back buffers and the main target whose
// storage the copy lends (three in turn); a surface header made once for each.
Source g_sources[3];
uint64_t g_presents = 0;
bool g_failed = false;
std::chrono::steady_clock::time_point g_nextFrame{};

SDL_Surface* SourceFor(const uint32_t* pixels, int width, int height) {
    ++g_presents;
    for (Source& s : g_sources)
        if (s.pixels == pixels && s.surface && s.surface->w == width && s.surface->h == height) {
            s.used = g_presents;
            return s.surface;
        }
    Source* oldest = &g_sources[0];
    for (Source& s : g_sources)
        if (s.used < oldest->used) oldest = &s;
    Source& s = *oldest;
    s.used = g_presents;
    if (s.surface) SDL_FreeSurface(s.surface);
    s.pixels = pixels;
    s.surface = SDL_CreateRGBSurfaceWithFormatFrom(const_cast<uint32_t*>(pixels), width, height, 32, width * 4,
                                                   SDL_PIXELFORMAT_ARGB8888);
    return s.surface;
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
    if (!sdlWindow || g_failed) return;
    SDL_Surface* target = SDL_GetWindowSurface(sdlWindow);
    SDL_Surface* source = SourceFor(pixels, width, height);
    if (!target || !source) {
        std::fprintf(stderr, "tundra: soft back end: cannot draw into the window: %s\n", SDL_GetError());
        g_failed = true;
        return;
    }
    SDL_Rect rect{0, 0, target->w, static_cast<int>(static_cast<int64_t>(target->w) * height / width)};
    if (rect.h > target->h) {
        rect.h = target->h;
        rect.w = static_cast<int>(static_cast<int64_t>(target->h) * width / height);
    }
    rect.x = (target->w - rect.w) / 2;
    rect.y = (target->h - rect.h) / 2;
    if (rect.w != target->w || rect.h != target->h) SDL_FillRect(target, nullptr, SDL_MapRGB(target->format, 0, 0, 0));
    if (rect.w == width && rect.h == height) SDL_BlitSurface(source, nullptr, target, &rect);
    else SDL_BlitScaled(source, nullptr, target, &rect);
    SDL_UpdateWindowSurface(sdlWindow);
    if (GetWindowOptions().pace == PaceMode::Clock60 || GetWindowOptions().pace == PaceMode::Display) Pace();
}

}  // namespace soft
