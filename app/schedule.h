// The frame and scene schedule.
#pragma once

#include <cstdint>

extern float g_particleAlpha;  // written by RenderFrame in the first window; read by the vortex scene
extern float g_fade;           // written by RenderFrame in the last window; read by the greetings scene
extern const uint8_t g_glowEnabled;  // always 1

void RenderFrame();
// Called by RenderFrame between drawing and presenting, when set: the live loop holds a drawn
// frame there until its slot. Set and cleared by the live loop around each frame it draws.
extern void (*g_beforePresent)();
void SetPaletteAlpha(float alpha);
