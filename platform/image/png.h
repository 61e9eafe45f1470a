// PNG output: 8-bit RGB pictures, rows top-down, written with libpng.
// A regular file is written under a temporary name in the same folder and renamed when complete, so a
// failed write never leaves a broken file behind. Not here: reading, alpha, other bit depths.
#pragma once

#include <cstdint>
#include <string>

// False with a one-line reason in `error` (which may be null).
bool WritePngRgb(const char* path, const uint8_t* rgb, int width, int height, std::string* error);
