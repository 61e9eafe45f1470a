// The fixed camera and the one upload of an object's transform and light point.
#include "gfx/camera.h"

#include "gfx/programs.h"

Camera ShowCamera() {
    Camera camera;
    const D3DXVECTOR3 eye(0.0f, 0.0f, 0.8f);
    const D3DXVECTOR3 at(0.0f, 0.0f, -20.0f);
    const D3DXVECTOR3 up(0.0f, 1.0f, 0.0f);
    D3DXMatrixLookAtLH(&camera.view, &eye, &at, &up);
    // π/4 radians of vertical view at aspect 1; depth runs from 0.1 to 1024 units in front of the
    // eye.
    D3DXMatrixPerspectiveFovLH(&camera.proj, 0.7853982f, 1.0f, 0.1f, 1024.0f);
    return camera;
}

void SetupCamera(IDirect3DDevice9* device, const Camera& camera) {
    device->SetTransform(D3DTS_VIEW, &camera.view);
    device->SetTransform(D3DTS_PROJECTION, &camera.proj);
}

void SetObjectConstants(IDirect3DDevice9* device, const Camera& camera, const D3DXMATRIX& W, const D3DXMATRIX& L) {
    D3DXMATRIX M = (W * camera.view) * camera.proj;
    // Transposed so each of the four registers holds one column of the product.
    D3DXMatrixTranspose(&M, &M);
    device->SetVertexShaderConstantF(kVsWorldViewProjection, M, 4);
    D3DXMATRIX K = (W * camera.view) * L;
    D3DXMatrixTranspose(&K, &K);
    // One register of the transposed K is its first row, that is, the first column of K before
    // transposing.
    device->SetVertexShaderConstantF(kVsLightPoint, K, 1);
}
