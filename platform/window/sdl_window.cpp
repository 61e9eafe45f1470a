// The Windows user services of the show over SDL2: the window (borderless full screen at the
// desktop's size, a plain window, or headless without one), the cursor, the key state, the end
// of the process. The window carries no GL context of its own: the OpenGL back end makes one on
// it. Key codes are Windows virtual keys; only Escape, Space, Left and Right are watched.
#include "platform/window/sdl_window_internal.h"
#include "platform/window/window.h"

#include <SDL2/SDL.h>

#include <cstdio>
#include <cstdlib>
#include <vector>

struct HWND__ {
    SDL_Window* window = nullptr;  // null: the headless handle
};

namespace {

WindowOptions g_windowOptions;
HWND__ g_headlessWindow;
HWND__ g_sdlWindow;
bool g_videoStarted = false;
int g_cursorCount = 0;  // the cursor shows while this is not negative (Windows' display counter)

struct KeyState {
    int vk;
    SDL_Scancode scancode;
    bool down;
    bool pressed;   // since the last query
    SHORT injected;
};
KeyState g_keys[] = {
    {VK_ESCAPE, SDL_SCANCODE_ESCAPE, false, false, 0},
    {VK_SPACE, SDL_SCANCODE_SPACE, false, false, 0},
    {VK_LEFT, SDL_SCANCODE_LEFT, false, false, 0},
    {VK_RIGHT, SDL_SCANCODE_RIGHT, false, false, 0},
};

KeyState* FindKey(int vk) {
    for (KeyState& k : g_keys)
        if (k.vk == vk) return &k;
    return nullptr;
}

KeyState* FindScancode(SDL_Scancode code) {
    for (KeyState& k : g_keys)
        if (k.scancode == code) return &k;
    return nullptr;
}

void PumpEvents() {
    if (!g_videoStarted) return;
    SDL_Event event;
    while (SDL_PollEvent(&event)) {
        if (event.type == SDL_QUIT) {
            g_keys[0].pressed = true;
        } else if (event.type == SDL_KEYDOWN || event.type == SDL_KEYUP) {
            KeyState* key = FindScancode(event.key.keysym.scancode);
            if (!key) continue;
            key->down = event.type == SDL_KEYDOWN;
            if (key->down && !event.key.repeat) key->pressed = true;
        }
    }
}

std::vector<void (*)()>& ExitHandlers() {
    static std::vector<void (*)()> handlers;
    return handlers;
}

void RunExitHandlers() {
    auto& handlers = ExitHandlers();
    while (!handlers.empty()) {
        void (*fn)() = handlers.back();
        handlers.pop_back();
        fn();
    }
}

bool IsVirtualDriver(const char* driver) {
    return !driver || SDL_strcasecmp(driver, "dummy") == 0 || SDL_strcasecmp(driver, "offscreen") == 0 ||
           SDL_strcasecmp(driver, "evdev") == 0;
}

bool EnvironmentSet(const char* name) {
    const char* value = std::getenv(name);
    return value && *value;
}

// Without DISPLAY or WAYLAND_DISPLAY (and no driver chosen through SDL_VIDEODRIVER) there is no
// display to find; asking SDL would only print its drivers' complaints.
bool NoDisplayConfigured() {
    return !EnvironmentSet("SDL_VIDEODRIVER") && !EnvironmentSet("DISPLAY") && !EnvironmentSet("WAYLAND_DISPLAY");
}

// Starts SDL's video with a real display; false with the reason in `why`.
bool StartVideo(char* why, size_t size) {
    if (NoDisplayConfigured()) {
        std::snprintf(why, size, "no display (neither DISPLAY nor WAYLAND_DISPLAY is set)");
        return false;
    }
    // With an X display and no Wayland one, go straight to X11: probing Wayland only complains.
    if (!EnvironmentSet("SDL_VIDEODRIVER") && !EnvironmentSet("WAYLAND_DISPLAY"))
        SDL_SetHint(SDL_HINT_VIDEODRIVER, "x11");
    // Stop signals stay the program's own: SDL would turn SIGINT and SIGTERM into quit events.
    SDL_SetHint(SDL_HINT_NO_SIGNAL_HANDLERS, "1");
    if (SDL_InitSubSystem(SDL_INIT_VIDEO) != 0) {
        if (EnvironmentSet("DISPLAY"))
            std::snprintf(why, size, "cannot reach the display '%s' (%s)", std::getenv("DISPLAY"), SDL_GetError());
        else
            std::snprintf(why, size, "%s", SDL_GetError());
        return false;
    }
    const char* driver = SDL_GetCurrentVideoDriver();
    if (IsVirtualDriver(driver) || SDL_GetNumVideoDisplays() < 1) {
        std::snprintf(why, size, "no display (SDL found only its '%s' video driver)", driver ? driver : "none");
        SDL_QuitSubSystem(SDL_INIT_VIDEO);
        return false;
    }
    return true;
}

}  // namespace

void SetWindowOptions(const WindowOptions& options) { g_windowOptions = options; }
const WindowOptions& GetWindowOptions() { return g_windowOptions; }

bool DisplayAvailable() {
    if (g_videoStarted) return true;
    char why[256];
    if (!StartVideo(why, sizeof why)) return false;
    SDL_QuitSubSystem(SDL_INIT_VIDEO);
    return true;
}

HWND CreateWindowExA(DWORD, LPCSTR, LPCSTR windowName, DWORD, int x, int y, int width, int height, HWND, HMENU,
                     HINSTANCE, LPVOID) {
    if (g_windowOptions.mode == WindowMode::Headless) return &g_headlessWindow;
    if (g_sdlWindow.window) {
        D3DSetLastErrorText("the program has one window only");
        return nullptr;
    }
    if (!g_videoStarted) {
        char why[200], text[256];
        if (!StartVideo(why, sizeof why)) {
            std::snprintf(text, sizeof text, "cannot open a window: %s", why);
            D3DSetLastErrorText(text);
            return nullptr;
        }
        g_videoStarted = true;
    }
    SDL_GL_ResetAttributes();
    SDL_GL_SetAttribute(SDL_GL_CONTEXT_MAJOR_VERSION, 4);
    SDL_GL_SetAttribute(SDL_GL_CONTEXT_MINOR_VERSION, 5);
    SDL_GL_SetAttribute(SDL_GL_CONTEXT_PROFILE_MASK, SDL_GL_CONTEXT_PROFILE_CORE);
    SDL_GL_SetAttribute(SDL_GL_DOUBLEBUFFER, 1);
    SDL_GL_SetAttribute(SDL_GL_DEPTH_SIZE, 0);
    SDL_GL_SetAttribute(SDL_GL_STENCIL_SIZE, 0);

    Uint32 flags = SDL_WINDOW_OPENGL | SDL_WINDOW_SHOWN;
    if (g_windowOptions.mode == WindowMode::FullScreen) {
        flags |= SDL_WINDOW_FULLSCREEN_DESKTOP | SDL_WINDOW_BORDERLESS;
        SDL_DisplayMode desktop;
        if (SDL_GetDesktopDisplayMode(0, &desktop) == 0) {
            width = desktop.w;
            height = desktop.h;
        }
        x = y = 0;
    } else {
        x = y = SDL_WINDOWPOS_CENTERED;
        flags |= SDL_WINDOW_RESIZABLE;
    }
    if (width <= 0 || height <= 0) {
        width = 1280;
        height = 720;
    }
    SDL_Window* window = SDL_CreateWindow(windowName ? windowName : "", x, y, width, height, flags);
    if (!window) {
        char text[256];
        std::snprintf(text, sizeof text, "cannot open a window: %s", SDL_GetError());
        D3DSetLastErrorText(text);
        return nullptr;
    }
    if (g_cursorCount < 0) SDL_ShowCursor(SDL_DISABLE);
    g_sdlWindow.window = window;
    return &g_sdlWindow;
}

SDL_Window* SdlWindowFromHandle(HWND window) { return window ? window->window : nullptr; }

int ShowCursor(BOOL show) {
    g_cursorCount += show ? 1 : -1;
    if (g_videoStarted) SDL_ShowCursor(g_cursorCount >= 0 ? SDL_ENABLE : SDL_DISABLE);
    return g_cursorCount;
}

SHORT GetAsyncKeyState(int vk) {
    PumpEvents();
    KeyState* key = FindKey(vk);
    if (!key) return 0;
    if (key->injected) return key->injected;
    SHORT state = static_cast<SHORT>((key->down ? 0x8000 : 0) | (key->pressed ? 1 : 0));
    key->pressed = false;
    return state;
}

void InjectKeyState(int vk, SHORT state) {
    if (KeyState* key = FindKey(vk)) key->injected = state;
}

void AtExitProcess(void (*fn)()) {
    static bool registered = false;
    if (!registered) {
        std::atexit(RunExitHandlers);
        registered = true;
    }
    ExitHandlers().push_back(fn);
}

void ExitProcess(UINT exitCode) {
    RunExitHandlers();
    if (g_videoStarted) SDL_Quit();
    std::fflush(nullptr);
    std::_Exit(static_cast<int>(exitCode));
}
