// Inside the window part (sdl_window.cpp, sdl_present.cpp): the SDL window behind an HWND.
// A null HWND and the headless handle both mean "no window".
#pragma once

#include "platform/base/types.h"

struct SDL_Window;

// The SDL window of a handle from CreateWindowExA; null for a null or headless handle.
SDL_Window* SdlWindowFromHandle(HWND window);
