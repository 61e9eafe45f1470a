// The few Windows user services the show calls: its window, the cursor, the key state and the
// end of the process. The window is SDL2's: borderless full screen at the desktop's size (the
// picture scaled to fit with its aspect kept) or a plain window; headless, a handle without one.
#pragma once

#include "platform/base/types.h"

using SHORT = int16_t;
using HMENU = void*;
using HINSTANCE = void*;
using LPVOID = void*;

constexpr DWORD WS_POPUP = 0x80000000u;
constexpr DWORD WS_VISIBLE = 0x10000000u;
constexpr DWORD WS_EX_TOPMOST = 0x00000008u;
constexpr DWORD WS_EX_APPWINDOW = 0x00040000u;

constexpr int VK_ESCAPE = 0x1B;
constexpr int VK_SPACE = 0x20;
constexpr int VK_LEFT = 0x25;
constexpr int VK_RIGHT = 0x27;

HWND CreateWindowExA(DWORD exStyle, LPCSTR className, LPCSTR windowName, DWORD style, int x, int y, int width,
                     int height, HWND parent, HMENU menu, HINSTANCE instance, LPVOID param);
int ShowCursor(BOOL show);
// Bit 15: the key is down now; bit 0: it was pressed since the last query. Pumps the window's
// events; closing the window counts as a press of Escape.
SHORT GetAsyncKeyState(int key);
[[noreturn]] void ExitProcess(UINT exitCode);

// ---- Layer set-up, not Windows ----
enum class WindowMode { Headless, FullScreen, Windowed };
enum class PaceMode { Clock60, Display };  // hold frames to 1/60 s, or one frame a retrace
struct WindowOptions {
    WindowMode mode = WindowMode::FullScreen;
    PaceMode pace = PaceMode::Clock60;
    // With Clock60: the caller holds each frame to its slot, so presenting never waits on a clock
    // of its own (a display's retrace may still hold it).
    bool callerPaces = false;
};
void SetWindowOptions(const WindowOptions& options);
const WindowOptions& GetWindowOptions();
// True when a display can be opened (checked without opening a window).
bool DisplayAvailable();
// Test hook: the key state that GetAsyncKeyState reports for `key` (bit 0 / bit 15) until cleared.
void InjectKeyState(int key, SHORT state);
// Runs `fn` at process exit (ExitProcess included), last registered first: flushes and closes.
void AtExitProcess(void (*fn)());
