// Showing the device's pictures in the program's window, for the back ends. The window owns the
// picture's place in it (scaled to fit with its aspect kept, black bars around) and the pace of
// frames: Clock60 holds each frame to 1/60 s, Display shows one frame per retrace (a CPU picture,
// having no retrace to wait for, is held to 1/60 s in both), unless the caller holds Clock60 frames
// to their slots itself (WindowOptions::callerPaces). A null or headless window shows nothing.
// Not here: drawing.
#pragma once

#include "platform/base/types.h"

#include <cstdint>

// True for a window on the screen; false for a null or headless handle (a back end then draws off
// screen).
bool WindowOnScreen(HWND window);

// The picture's place in an area: the largest rectangle of the picture's aspect that fits, full
// width or full height, centred (x and y are the margins before it, in whole pixels).
struct PictureRect {
    int x, y, width, height;
};
PictureRect FitPicture(int areaWidth, int areaHeight, int pictureWidth, int pictureHeight);

// A CPU picture (0xAARRGGBB, rows top-down) shown fitted into the window, then held to the pace.
// The pixels are read during the call only.
void PresentPixels(HWND window, const uint32_t* pixels, int width, int height);

// OpenGL on the window: the GL back end draws into the window's drawable through a context made
// here, and the window shows it. CreateWindowGlContext gives an OpenGL 4.5 core context on the
// window (null with D3DSetLastErrorText), with the swap interval of the pace chosen.
void* CreateWindowGlContext(HWND window);
void MakeWindowGlContextCurrent(HWND window, void* context);
void DeleteWindowGlContext(HWND window, void* context);
void WindowDrawableSize(HWND window, int* width, int* height);
// Shows what the GL back end drew into the window's drawable, held to the pace.
void SwapWindowGl(HWND window);
