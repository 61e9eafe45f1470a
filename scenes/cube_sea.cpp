// The cube sea scene: a rippling sheet of 101 × 101 cubes under one orientation that tumbles a
// degree per frame, lit from a light point that turns as well.
// Single-precision arithmetic in the order written, float constants, degrees times 0.017453292f
// without range reduction; both grid indices run from 100 down to 0. Keeps no state; the palette
// alpha (0.3) and the blend states belong to RenderFrame.
#include "gfx/programs.h"
#include "scenes/scenes.h"
#include "scenes/show.h"

void SetCubeSeaTransform(const Frame& f) {
    const float t = f.state.frameTime;
    D3DXMATRIX translate, rotate;
    D3DXMatrixTranslation(&translate, 0.0f, 0.0f, 0.0f);
    D3DXMatrixRotationYawPitchRoll(&rotate, -t * 0.017453292f, t * 0.017453292f, -t * 0.017453292f);
    const D3DXMATRIX world = rotate * translate;
    D3DXMATRIX light;
    D3DXMatrixRotationYawPitchRoll(&light, t * 0.017453292f, t * 0.017453292f, t * 0.017453292f);
    SetObjectConstants(f.device, f.state.camera, world, light);
}

void DrawCubeSea(const Frame& f) {
    const float t = f.state.frameTime;
    const int8_t size = 100;
    const int half = -size / 2;
    // The terms of one index only, once a frame rather than once a cube: the same values.
    float rippleOfJ[size + 1], swayOfJ[size + 1];
    for (int j = size; j >= 0; --j) {
        rippleOfJ[j] = Sin((static_cast<float>(2 * j) + t) / 30.0f);
        swayOfJ[j] = Cos((static_cast<float>(8 * j) + t) / 8.0f);
    }
    const float rise = 10.0f * Sin(t / 35.0f), depth = 18.0f * Sin(t / 90.0f) + 20.0f;
    IDirect3DDevice9* const device = f.device;
    ID3DXMesh* const cube = f.assets.meshes.cubeMesh;
    for (int i = size; i >= 0; --i) {
        const float rippleOfI = Sin((static_cast<float>(2 * i) + t) / 30.0f);
        const float y = static_cast<float>(i + half) + rise;
        for (int j = size; j >= 0; --j) {
            const float offset[4] = {
                rippleOfI * static_cast<float>(j + half) + rippleOfJ[j] * static_cast<float>(i + half) + swayOfJ[j], y,
                depth, 0.0f};
            device->SetVertexShaderConstantF(kVsInstanceOffset, offset, 1);
            device->SetPixelShaderConstantF(kPsInstanceColour, f.state.palette[(j + j / 10) % 11], 1);
            cube->DrawSubset(0);
        }
    }
}
