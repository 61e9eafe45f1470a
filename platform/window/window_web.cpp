// The Windows user services of the show in the browser, and the page's side of web_page.h. The
// window is the page's canvas (#canvas), drawn at the back buffer's size and scaled by the page;
// keys are the document's (Space, Left and Right; Escape belongs to the browser, which leaves
// full screen with it, so the show never sees it); the page's controls reach the show through the
// functions exported at the end of this file.
#include "platform/window/web_page.h"
#include "platform/window/window.h"

#include <emscripten/emscripten.h>
#include <emscripten/html5.h>

#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

struct HWND__ {
    const char* canvas;  // null: the headless handle
};

namespace {

WindowOptions g_windowOptions;
HWND__ g_canvasWindow{"#canvas"};
HWND__ g_headlessWindow{nullptr};
bool g_keysWatched = false;
bool g_started = false;
int g_seekRequest = -1;
bool (*g_step)() = nullptr;

struct KeyState {
    int vk;
    bool down;
    bool pressed;  // since the last query
    SHORT injected;
};
KeyState g_keys[] = {
    {VK_SPACE, false, false, 0},
    {VK_LEFT, false, false, 0},
    {VK_RIGHT, false, false, 0},
};

KeyState* FindKey(int vk) {
    for (KeyState& k : g_keys)
        if (k.vk == vk) return &k;
    return nullptr;
}

// DOM key codes of these keys are the Windows virtual-key codes.
EM_BOOL OnKey(int type, const EmscriptenKeyboardEvent* event, void*) {
    KeyState* key = FindKey(static_cast<int>(event->keyCode));
    if (!key) return EM_FALSE;
    key->down = type == EMSCRIPTEN_EVENT_KEYDOWN;
    if (key->down && !event->repeat) key->pressed = true;
    return EM_TRUE;  // no scrolling by Space or the arrows
}

std::vector<void (*)()>& ExitHandlers() {
    static std::vector<void (*)()> handlers;
    return handlers;
}

EM_BOOL OnAnimationFrame(double, void*) {
    if (g_step && g_step()) return EM_TRUE;
    g_step = nullptr;
    return EM_FALSE;
}

}  // namespace

HWND CreateWindowExA(DWORD, LPCSTR, LPCSTR, DWORD, int, int, int, int, HWND, HMENU, HINSTANCE, LPVOID) {
    if (g_windowOptions.mode == WindowMode::Headless) return &g_headlessWindow;
    if (!g_keysWatched) {
        emscripten_set_keydown_callback(EMSCRIPTEN_EVENT_TARGET_DOCUMENT, nullptr, EM_TRUE, OnKey);
        emscripten_set_keyup_callback(EMSCRIPTEN_EVENT_TARGET_DOCUMENT, nullptr, EM_TRUE, OnKey);
        g_keysWatched = true;
    }
    return &g_canvasWindow;
}

int ShowCursor(BOOL show) {
    static int count = 0;
    return show ? ++count : --count;  // the page hides the cursor itself while the picture plays
}

SHORT GetAsyncKeyState(int key) {
    KeyState* k = FindKey(key);
    if (!k) return 0;
    if (k->injected) return k->injected;
    const SHORT state = static_cast<SHORT>((k->down ? 0x8000 : 0) | (k->pressed ? 1 : 0));
    k->pressed = false;
    return state;
}

void ExitProcess(UINT exitCode) {
    auto& handlers = ExitHandlers();
    while (!handlers.empty()) {
        void (*fn)() = handlers.back();
        handlers.pop_back();
        fn();
    }
    emscripten_force_exit(static_cast<int>(exitCode));
    std::abort();
}

void SetWindowOptions(const WindowOptions& options) { g_windowOptions = options; }
const WindowOptions& GetWindowOptions() { return g_windowOptions; }
bool DisplayAvailable() { return true; }

void InjectKeyState(int key, SHORT state) {
    if (KeyState* k = FindKey(key)) k->injected = state;
}

void AtExitProcess(void (*fn)()) { ExitHandlers().push_back(fn); }

// ---- web_page.h ----

void RunPageLoop(bool (*step)()) {
    g_step = step;
    emscripten_request_animation_frame_loop(OnAnimationFrame, nullptr);
}

int PageQueryInt(const char* name, int absent) {
    // clang-format off
    const int value = EM_ASM_INT({
        const v = new URLSearchParams(location.search).get(UTF8ToString($0));
        return v !== null && /^[0-9]+$/.test(v) ? Math.min(parseInt(v, 10), 2147483647) : -1;
    }, name);
    // clang-format on
    return value >= 0 ? value : absent;
}

bool PageStarted() { return g_started; }

int TakePageSeek() {
    const int frame = g_seekRequest;
    g_seekRequest = -1;
    return frame;
}

void ShowPageState(int frame, bool paused) {
    EM_ASM({ if (window.tundraPage) window.tundraPage.onState($0, !!$1); }, frame, paused ? 1 : 0);
}

void SetPageTitle(const char* title) { EM_ASM({ document.title = UTF8ToString($0); }, title); }

void PageShowEnded() {
    EM_ASM({ if (window.tundraPage) window.tundraPage.onEnded(); });
}

const char* CanvasOfWindow(HWND window) { return window ? window->canvas : nullptr; }

// ---- called by the page ----

extern "C" {

EMSCRIPTEN_KEEPALIVE void tundra_start() { g_started = true; }

EMSCRIPTEN_KEEPALIVE void tundra_seek(int frame) { g_seekRequest = frame < 0 ? 0 : frame; }

// A tap or the pause button: the same as a press of Space.
EMSCRIPTEN_KEEPALIVE void tundra_toggle_pause() { FindKey(VK_SPACE)->pressed = true; }

}  // extern "C"
