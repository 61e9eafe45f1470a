// Render passes and the glow chain.
#pragma once

#include "gfx/device.h"

// The colour a pass clears to: white behind the cube cloud, including the first frame of the
// text spiral; else near black.
D3DCOLOR ClearColour(float frameTime);
// Binds target `target`, clears it by `clearFlags` to `clearColour`, and with `quad` >= 0 draws
// target `source`'s texture over it through quad `quad` (DeviceResources::quads).
void RenderPass(const DeviceResources& r, int target, int source, int quad, BYTE clearFlags, D3DCOLOR clearColour);
// The glow chain from the main target to the back buffer; its passes clear nothing but name
// `clearColour` as the scene pass does.
void ApplyGlow(const DeviceResources& r, D3DCOLOR clearColour);
void SetState(IDirect3DDevice9* device, D3DRENDERSTATETYPE state, DWORD value);
void SetPixelConstant(IDirect3DDevice9* device, const float* v);
// Computes the quads and blur steps for a screen of width × height (InitDevice, from the device's
// back buffer).
void SetScreenSize(DeviceResources& r, unsigned width, unsigned height);
