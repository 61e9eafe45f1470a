// Showing a presented picture in the device window, when there is one: the soft back end's
// only contact with the window system. Pixels are 0xAARRGGBB, rows top-down; a null or
// headless window shows nothing.
#pragma once

#include "platform/d3d/d3d9.h"

#include <cstdint>

namespace soft {

void PresentToWindow(HWND window, const uint32_t* pixels, int width, int height);

}  // namespace soft
