// The frame and scene schedule.
#pragma once

#include <cstdint>

extern const uint8_t g_glowEnabled;  // always 1

void RenderFrame();
// Called by RenderFrame between drawing and presenting, when set: the live loop holds a drawn
// frame there until its slot. Set and cleared by the live loop around each frame it draws.
extern void (*g_beforePresent)();
void SetPaletteAlpha(float alpha);
