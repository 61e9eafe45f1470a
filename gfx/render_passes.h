// Render passes and the glow chain.
#pragma once

#include "platform/d3d/d3d9.h"

struct ScreenVertex {
    float x, y, z, rhw, u, v;
};

extern BYTE g_clearFlags;  // 3 for the scene pass (set by RenderFrame), 0 in the glow chain
extern ScreenVertex g_quads[2][4];  // 0: a glow target (1/8 of the screen), 1: the screen; SetScreenSize only
extern float g_blurConstants[3][4]; // per glow pass: the pixel program's c0; steps written by SetScreenSize

void RenderPass(int target, int source, int quad);
void ApplyGlow();
void SetState(D3DRENDERSTATETYPE state, DWORD value);
void SetPixelConstant(const float* v);
// Computes the quads and blur steps for a screen of width × height (InitDevice, from the device's
// back buffer).
void SetScreenSize(unsigned width, unsigned height);
