// The cube cloud scene: 10000 boxes of 50 sizes, each on its own breathing circle, under one
// shared tumbling orientation; colours repeat every eleven boxes.
// Single-precision arithmetic in the order written, float constants; the offsets table takes
// NextSeed values with unsigned remainders. Palette alpha and blend states belong to RenderFrame.
#include "app/demo.h"
#include "gfx/camera.h"
#include "gfx/device.h"
#include "gfx/mesh_set.h"
#include "gfx/programs.h"
#include "scenes/scene_data.h"
#include "scenes/scenes.h"

float g_cloudOffsets[10000];  // written by InitCloudOffsets at start-up; read by DrawCubeCloud

void InitCloudOffsets() {
    for (float& offset : g_cloudOffsets) {
        const uint32_t n = NextSeed();
        offset = static_cast<float>(n % 100000u) / 10000.0f - 5.0f;
    }
}

void SetCubeCloudTransform() {
    const float t = g_frameTime;
    D3DXMatrixTranslation(&g_translate, 0.0f, 0.0f, 0.0f);
    // 45 radians, added after the conversion from degrees.
    const float yaw = Cos(t / 57.0f) * 360.0f * 0.017453292f + 45.0f;
    const float pitch = Cos(t / 113.0f) * 360.0f * 0.017453292f + 45.0f;
    const float roll = Cos(t / 89.0f) * 360.0f * 0.017453292f + 45.0f;
    D3DXMatrixRotationYawPitchRoll(&g_rotate, yaw, pitch, roll);
    const D3DXMATRIX world = g_rotate * g_translate;
    D3DXMATRIX light;
    D3DXMatrixRotationY(&light, -1.5707964f);
    SetObjectConstants(world, light);
}

void DrawCubeCloud() {
    const float t = g_frameTime;
    for (int i = 0; i < 10000; ++i) {
        const float fi = static_cast<float>(i);
        // A negative radius is kept: the box sits on the far side of its circle.
        const float radius = Sin(t / 16.0f) * 4.0f + g_cloudOffsets[i];
        const float a = fi + t / 30.0f;
        const float offset[4] = {Sin(a) * radius, Cos(a) * radius, Sin((fi + t + fi) / 90.0f) * 100.0f + 100.0f,
                                 0.0f};
        g_device->SetVertexShaderConstantF(kVsInstanceOffset, offset, 1);
        g_device->SetPixelShaderConstantF(kPsInstanceColour, g_palette[i % 11], 1);
        g_boxMeshes[i / 200]->DrawSubset(0);
    }
}
