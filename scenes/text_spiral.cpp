// The text spiral scene: the 100-cell credits line travels right to left along a double wave,
// each glyph spinning in its own plane, all tilted by one shared swinging pitch.
// Single-precision arithmetic in the order written, float constants, degrees times 0.017453292f
// without range reduction. Sets no render state: the glyphs are written with whatever blending
// the previous frame left (none), and the palette is not used.
#include "gfx/programs.h"
#include "scenes/scene_data.h"
#include "scenes/scenes.h"
#include "scenes/show.h"

void InitSpiralJitter(ShowAssets& assets) {
    for (float& jitter : assets.spiralJitter) jitter = static_cast<float>(NextSeed(assets.seed) % 90u);
}

void SetSpiralGlyphTransform(const Frame& f, float angle) {
    const float t = f.state.frameTime;
    D3DXMATRIX translate, rotate;
    D3DXMatrixTranslation(&translate, 0.0f, 0.0f, 0.0f);
    const float roll = angle * 0.017453292f;
    const float pitch = 45.0f * Cos(t / 60.0f) * Cos(t / 15.0f) * Sin(t / 90.0f) * 0.017453292f;
    D3DXMatrixRotationYawPitchRoll(&rotate, 3.1415927f, pitch, roll);
    D3DXMATRIX light;
    D3DXMatrixRotationY(&light, -1.5707964f);
    D3DXMATRIX world = rotate * translate;
    SetObjectConstants(f.device, f.state.camera, world, light);
}

void DrawTextSpiral(const Frame& f) {
    const float t = f.state.frameTime;
    float& spiralPhase = f.state.textSpiral.spiralPhase;
    spiralPhase = spiralPhase - 0.05f;
    for (int i = 0; i < 100; ++i) {
        const float fi = static_cast<float>(i);
        const float offset[4] = {1.2f * fi + spiralPhase,
                                 1.5f * Sin(fi + t / 12.0f) + Cos(fi + t / 120.0f),
                                 2.0f * Cos(t / 60.0f) * Sin(t / 15.0f) * Sin(t / 90.0f) + 4.0f, 0.0f};
        f.device->SetVertexShaderConstantF(kVsInstanceOffset, offset, 1);
        const float colour[4] = {0.137f * Cos(t / 120.0f / 20.0f) + 0.24f,
                                 0.167f * Cos((t + 100.0f) / 15.0f) + 0.34f,
                                 0.067f * Cos((t + 150.0f) / 25.0f) + 0.24f, 1.0f};
        f.device->SetPixelShaderConstantF(kPsInstanceColour, colour, 1);
        SetSpiralGlyphTransform(f, static_cast<float>(8 * i) + 5.0f * t + f.assets.spiralJitter[i]);
        const int glyph = FindGlyph(g_spiralText[i]);
        if (glyph >= 0) f.assets.meshes.glyphMeshes[glyph]->DrawSubset(0);
    }
}
