// Render passes and the glow chain.
#pragma once

#include "platform/d3d/d3d9.h"

struct ScreenVertex {
    float x, y, z, rhw, u, v;
};

extern BYTE g_clearFlags;  // 3 for the scene pass (set by RenderFrame), 0 in the glow chain
extern ScreenVertex g_quads[2][4];  // 0: a 160 × 90 target, 1: a 1280 × 720 target
extern float g_blurConstants[3][4];

void RenderPass(int target, int source, int quad);
void ApplyGlow();
void SetState(D3DRENDERSTATETYPE state, DWORD value);
void SetPixelConstant(const float* v);
// Recomputes the quads and blur steps for a screen of another size than 1280 × 720 (at that
// size the tables stay exactly as they are). Called before InitDevice.
void SetScreenSize(unsigned width, unsigned height);
