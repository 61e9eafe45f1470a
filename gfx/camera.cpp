// The fixed camera and the one upload of an object's transform and light point.
#include "gfx/camera.h"

#include "gfx/device.h"
#include "gfx/programs.h"

D3DXMATRIX g_view;       // SetupCamera; replaced by SetGreetCamera every frame of the last scene
D3DXMATRIX g_proj;       // SetupCamera only
D3DXMATRIX g_translate;  // the object transforms, each for itself
D3DXMATRIX g_rotate;     // the object transforms, each for itself
D3DXMATRIX g_world;      // the transforms that keep their world matrix

void SetupCamera() {
    const D3DXVECTOR3 eye(0.0f, 0.0f, 0.8f);
    const D3DXVECTOR3 at(0.0f, 0.0f, -20.0f);
    const D3DXVECTOR3 up(0.0f, 1.0f, 0.0f);
    D3DXMatrixLookAtLH(&g_view, &eye, &at, &up);
    g_device->SetTransform(D3DTS_VIEW, &g_view);
    D3DXMatrixPerspectiveFovLH(&g_proj, 0.7853982f, 1.0f, 0.1f, 1024.0f);
    g_device->SetTransform(D3DTS_PROJECTION, &g_proj);
}

void SetObjectConstants(const D3DXMATRIX& W, const D3DXMATRIX& L) {
    D3DXMATRIX M = (W * g_view) * g_proj;
    D3DXMatrixTranspose(&M, &M);
    g_device->SetVertexShaderConstantF(kVsWorldViewProjection, M, 4);
    D3DXMATRIX K = (W * g_view) * L;
    D3DXMatrixTranspose(&K, &K);
    g_device->SetVertexShaderConstantF(kVsLightPoint, K, 1);
}
