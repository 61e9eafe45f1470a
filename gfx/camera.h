// The camera, the per-object constant upload, and the single-precision sine and cosine
// (gfx/sine.h).
#pragma once

#include "gfx/sine.h"
#include "platform/d3d/d3d9.h"
#include "platform/d3dx/d3dx9.h"

struct Camera {
    D3DXMATRIX view;  // the fixed view; the greetings scene replaces it every frame
    D3DXMATRIX proj;
};

// The fixed camera: from (0, 0, 0.8) towards -z, a quarter turn of view, square.
Camera ShowCamera();
// Hands the camera's view and projection to the device.
void SetupCamera(IDirect3DDevice9* device, const Camera& camera);
// Uploads c0..c3 = transpose((W · view) · proj) and c4 = first column of (W · view) · L.
void SetObjectConstants(IDirect3DDevice9* device, const Camera& camera, const D3DXMATRIX& W, const D3DXMATRIX& L);
