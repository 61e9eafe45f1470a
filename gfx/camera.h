// The fixed camera, the per-object constant upload, and the single-precision sine and cosine.
#pragma once

#include "platform/d3dx/d3dx9.h"

#include <cmath>

extern D3DXMATRIX g_view;       // SetupCamera once; the greetings scene replaces it every frame
extern D3DXMATRIX g_proj;       // SetupCamera once
extern D3DXMATRIX g_translate;  // written and read inside each object transform only
extern D3DXMATRIX g_rotate;     // written and read inside each object transform only
extern D3DXMATRIX g_world;      // written by the transforms that keep their world matrix

// Sine and cosine of the scenes: float argument widened to double, result rounded to float.
inline float Sin(float a) { return static_cast<float>(std::sin(static_cast<double>(a))); }
inline float Cos(float a) { return static_cast<float>(std::cos(static_cast<double>(a))); }

void SetupCamera();
// Uploads c0..c3 = transpose((W · view) · proj) and c4 = first column of (W · view) · L.
void SetObjectConstants(const D3DXMATRIX& W, const D3DXMATRIX& L);
