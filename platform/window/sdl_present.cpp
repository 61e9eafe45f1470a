// Showing the back ends' pictures in the SDL window (present.h): a CPU picture scaled into the
// window's surface, a GL drawable swapped; both fitted with their aspect kept and held to the
// window's pace.
#include "platform/base/report.h"
#include "platform/window/present.h"

#include "platform/window/sdl_window_internal.h"
#include "platform/window/window.h"

#include <SDL2/SDL.h>

#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <thread>

namespace {

struct Source {
    const uint32_t* pixels = nullptr;
    SDL_Surface* surface = nullptr;
    uint64_t used = 0;
};
// The buffers that presented CPU pictures live in: the back buffers and the main target whose
// storage the copy lends (three in turn); a surface header made once for each.
Source g_sources[3];
uint64_t g_presents = 0;
bool g_surfaceFailed = false;  // PresentPixels only
// The pace: the time the next frame is due (WaitForFrameSlot only), and whether the GL swaps
// need it (written where the GL context is made: the display's rate is no whole multiple of 60 Hz).
std::chrono::steady_clock::time_point g_nextFrame{};
bool g_glTimedPacing = false;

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
    if (!sdlWindow || g_surfaceFailed) return;
    SDL_Surface* target = SDL_GetWindowSurface(sdlWindow);
    SDL_Surface* source = SourceFor(pixels, width, height);
    if (!target || !source) {
        Report("cannot draw into the window: %s", SDL_GetError());
        g_surfaceFailed = true;
        return;
    }
    const PictureRect fit = FitPicture(target->w, target->h, width, height);
    SDL_Rect rect{fit.x, fit.y, fit.width, fit.height};
    if (rect.w != target->w || rect.h != target->h) SDL_FillRect(target, nullptr, SDL_MapRGB(target->format, 0, 0, 0));
    if (rect.w == width && rect.h == height) SDL_BlitSurface(source, nullptr, target, &rect);
    else SDL_BlitScaled(source, nullptr, target, &rect);
    SDL_UpdateWindowSurface(sdlWindow);
    WaitForFrameSlot();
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
