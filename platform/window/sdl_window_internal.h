// Between the window (sdl_window.cpp) and the OpenGL back end: the SDL window behind an HWND.
// A null HWND and the headless handle both mean "no window": the back end then draws off screen.
// The window's GL context belongs to the back end; nothing else here.
#pragma once

#include "platform/d3d/d3d9.h"

struct SDL_Window;

// The SDL window of a handle from CreateWindowExA; null for a null or headless handle.
SDL_Window* SdlWindowFromHandle(HWND window);
