// The frame and scene schedule.
#pragma once

#include <cstdint>

extern const uint8_t g_glowEnabled;  // always 1

void RenderFrame();
void SetPaletteAlpha(float alpha);
