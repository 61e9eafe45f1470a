// The frame and scene schedule.
#pragma once

#include "scenes/show.h"

#include <cstdint>

extern const uint8_t g_glowEnabled;  // always 1

// Draws frame state.frameTime into the back buffer with `device`: the scene the clock selects into
// the main target, then the glow. Changes the state as the frame does; stops before presenting.
void RenderFrame(ShowState& state, const ShowAssets& assets, IDirect3DDevice9* device);
void SetPaletteAlpha(ShowState& state, float alpha);
