// The text spiral scene: the 100-cell credits line travels right to left along a double wave,
// each glyph spinning in its own plane, all tilted by one shared swinging pitch.
// Single-precision arithmetic in the order written, float constants, degrees times 0.017453292f
// without range reduction. Sets no render state: the glyphs are written with whatever blending
// the previous frame left (none), and the palette is not used.
#include "app/demo.h"
#include "gfx/camera.h"
#include "gfx/device.h"
#include "gfx/mesh_set.h"
#include "gfx/programs.h"
#include "scenes/scene_data.h"
#include "scenes/scenes.h"

float g_spiralJitter[100];   // written by InitSpiralJitter at start-up; read by DrawTextSpiral
float g_spiralPhase = 8.0f;  // DrawTextSpiral only, RestartShow resets it: the x offset of glyph 0

void InitSpiralJitter() {
    for (float& jitter : g_spiralJitter) jitter = static_cast<float>(NextSeed() % 90u);
}

void SetSpiralGlyphTransform(float angle) {
    const float t = g_frameTime;
    D3DXMatrixTranslation(&g_translate, 0.0f, 0.0f, 0.0f);
    const float roll = angle * 0.017453292f;
    const float pitch = 45.0f * Cos(t / 60.0f) * Cos(t / 15.0f) * Sin(t / 90.0f) * 0.017453292f;
    D3DXMatrixRotationYawPitchRoll(&g_rotate, 3.1415927f, pitch, roll);
    D3DXMATRIX light;
    D3DXMatrixRotationY(&light, -1.5707964f);
    g_world = g_rotate * g_translate;
    SetObjectConstants(g_world, light);
}

void DrawTextSpiral() {
    const float t = g_frameTime;
    g_spiralPhase = g_spiralPhase - 0.05f;
    for (int i = 0; i < 100; ++i) {
        const float fi = static_cast<float>(i);
        const float offset[4] = {1.2f * fi + g_spiralPhase,
                                 1.5f * Sin(fi + t / 12.0f) + Cos(fi + t / 120.0f),
                                 2.0f * Cos(t / 60.0f) * Sin(t / 15.0f) * Sin(t / 90.0f) + 4.0f, 0.0f};
        g_device->SetVertexShaderConstantF(kVsInstanceOffset, offset, 1);
        const float colour[4] = {0.137f * Cos(t / 120.0f / 20.0f) + 0.24f,
                                 0.167f * Cos((t + 100.0f) / 15.0f) + 0.34f,
                                 0.067f * Cos((t + 150.0f) / 25.0f) + 0.24f, 1.0f};
        g_device->SetPixelShaderConstantF(kPsInstanceColour, colour, 1);
        SetSpiralGlyphTransform(static_cast<float>(8 * i) + 5.0f * t + g_spiralJitter[i]);
        const int glyph = FindGlyph(g_spiralText[i]);
        if (glyph >= 0) g_glyphMeshes[glyph]->DrawSubset(0);
    }
}
