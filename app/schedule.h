// The frame and scene schedule.
#pragma once

#include <cstdint>

extern float g_particleAlpha;  // written by RenderFrame in the first window; read by the vortex scene
extern float g_fade;           // written by RenderFrame in the last window; read by the greetings scene
extern const uint8_t g_glowEnabled;  // always 1

void RenderFrame();
void SetPaletteAlpha(float alpha);
