// Showing a presented picture (0xAARRGGBB rows top-down) in the device window, when there is one.
#pragma once

#include "platform/d3d/d3d9.h"

#include <cstdint>

namespace soft {

void PresentToWindow(HWND window, const uint32_t* pixels, int width, int height);

}  // namespace soft
