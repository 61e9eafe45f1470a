// The fixed camera, the per-object constant upload, and the single-precision sine and cosine
// (gfx/sine.h).
#pragma once

#include "gfx/sine.h"
#include "platform/d3dx/d3dx9.h"

extern D3DXMATRIX g_view;       // SetupCamera once; the greetings scene replaces it every frame
extern D3DXMATRIX g_proj;       // SetupCamera once
extern D3DXMATRIX g_translate;  // written and read inside each object transform only
extern D3DXMATRIX g_rotate;     // written and read inside each object transform only
extern D3DXMATRIX g_world;      // written by the transforms that keep their world matrix

void SetupCamera();
// Uploads c0..c3 = transpose((W · view) · proj) and c4 = first column of (W · view) · L.
void SetObjectConstants(const D3DXMATRIX& W, const D3DXMATRIX& L);
