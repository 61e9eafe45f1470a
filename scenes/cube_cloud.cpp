// The cube cloud scene: 10000 boxes of 50 sizes, each on its own breathing circle, under one
// shared tumbling orientation; colours repeat every eleven boxes.
// Single-precision arithmetic in the order written, float constants; the offsets table takes
// NextSeed values with unsigned remainders. Palette alpha and blend states belong to RenderFrame.
#include "gfx/programs.h"
#include "scenes/scenes.h"
#include "scenes/show.h"

void InitCloudOffsets(ShowAssets& assets) {
    for (float& offset : assets.cloudOffsets) {
        const uint32_t n = NextSeed(assets.seed);
        offset = static_cast<float>(n % 100000u) / 10000.0f - 5.0f;
    }
}

void SetCubeCloudTransform(const Frame& f) {
    const float t = f.state.frameTime;
    D3DXMATRIX translate, rotate;
    D3DXMatrixTranslation(&translate, 0.0f, 0.0f, 0.0f);
    // 45 radians, added after the conversion from degrees.
    const float yaw = Cos(t / 57.0f) * 360.0f * 0.017453292f + 45.0f;
    const float pitch = Cos(t / 113.0f) * 360.0f * 0.017453292f + 45.0f;
    const float roll = Cos(t / 89.0f) * 360.0f * 0.017453292f + 45.0f;
    D3DXMatrixRotationYawPitchRoll(&rotate, yaw, pitch, roll);
    const D3DXMATRIX world = rotate * translate;
    D3DXMATRIX light;
    D3DXMatrixRotationY(&light, -1.5707964f);
    SetObjectConstants(f.device, f.state.camera, world, light);
}

void DrawCubeCloud(const Frame& f) {
    const float t = f.state.frameTime;
    IDirect3DDevice9* const device = f.device;
    const float* const cloudOffsets = f.assets.cloudOffsets;
    for (int i = 0; i < 10000; ++i) {
        const float fi = static_cast<float>(i);
        // A negative radius is kept: the box sits on the far side of its circle.
        const float radius = Sin(t / 16.0f) * 4.0f + cloudOffsets[i];
        const float a = fi + t / 30.0f;
        const float offset[4] = {Sin(a) * radius, Cos(a) * radius, Sin((fi + t + fi) / 90.0f) * 100.0f + 100.0f,
                                 0.0f};
        device->SetVertexShaderConstantF(kVsInstanceOffset, offset, 1);
        device->SetPixelShaderConstantF(kPsInstanceColour, f.state.palette[i % 11], 1);
        f.assets.meshes.boxMeshes[i / 200]->DrawSubset(0);
    }
}
