// The vortex scene: 8000 spheres on closing spiral paths under one tumbling, pulsing transform,
// and a ring of 60 glyphs that turns and recedes one glyph after another.
// Single-precision arithmetic in the order written, float constants, angles in degrees times
// 0.017453292f without range reduction. Every slot uploads offset (c5) and colour (pixel c0)
// before its transform and draw. Blend states and the particle alpha ramp belong to RenderFrame.
#include "gfx/programs.h"
#include "scenes/scene_data.h"
#include "scenes/scenes.h"
#include "scenes/show.h"

void SetVortexTransform(const Frame& f) {
    const float t = f.state.frameTime;
    D3DXMATRIX translate, rotate;
    D3DXMatrixTranslation(&translate, 0.0f, 0.0f, 0.0f);
    const float yaw = Cos(t / 200.0f) * 360.0f * 0.017453292f;
    const float pitch = Cos(t / 270.0f) * 360.0f * 0.017453292f;
    const float roll = Cos(t / 310.0f) * 360.0f * 0.017453292f;
    D3DXMatrixRotationYawPitchRoll(&rotate, yaw, pitch, roll);
    D3DXMATRIX light;
    D3DXMatrixRotationY(&light, -1.5707964f);
    D3DXMATRIX world = rotate * translate;
    // Every element is scaled, _44 included, so clip w and the light point pulse with it.
    const float pulse = Cos(t / 8.0f) * 0.1f + 0.9f;
    world *= pulse;
    SetObjectConstants(f.device, f.state.camera, world, light);
}

void UpdateParticles(const Frame& f) {
    const float t = f.state.frameTime;
    for (int i = 0; i < 8000; ++i) {
        Particle& p = f.state.vortex.particles[i];
        p.depth = p.depth - p.speed;
        const float scale = (p.depth + 100.0f) / 150.0f;
        const float phase = (static_cast<float>(i) + t) * p.spin / 30.0f + 6.2831855f;
        p.x = Sin(phase) * p.radius * scale;
        p.y = Cos(phase) * p.radius * scale;
        if (p.depth <= 0.0f) {
            // x and y keep the old path's values; the new path shows from the next frame.
            const unsigned a = static_cast<unsigned>(NextRand15(f.state.rand15State));
            const unsigned b = static_cast<unsigned>(NextRand15(f.state.rand15State));
            const unsigned c = static_cast<unsigned>(NextRand15(f.state.rand15State));
            p.depth = static_cast<float>(b % 300u + 300u);
            p.radius = static_cast<float>(a % 11200u) / 100.0f + 2.0f;
            const int n = static_cast<int>(c % 5000u) + 2500;
            p.speed = static_cast<float>(n) / 20000.0f;
            p.spin = static_cast<float>(125 - n) / 10000.0f;
        }
    }
}

void DrawParticles(const Frame& f) {
    UpdateParticles(f);
    IDirect3DDevice9* const device = f.device;
    ID3DXMesh* const sphere = f.assets.meshes.sphereMesh;
    float (&palette)[12][4] = f.state.palette;
    const float particleAlpha = f.state.vortex.particleAlpha;
    int k = 0;  // palette cursor: particle j uses entry (j + 1) mod 12
    for (const Particle& p : f.state.vortex.particles) {
        const float offset[4] = {p.x, p.y, p.depth, 0.0f};
        device->SetVertexShaderConstantF(kVsInstanceOffset, offset, 1);
        k = k + 1;
        if (k > 11) k = 0;
        palette[k][3] = particleAlpha;
        device->SetPixelShaderConstantF(kPsInstanceColour, palette[k], 1);
        sphere->DrawSubset(0);
    }
}

void SetRingGlyphTransform(const Frame& f, float angle) {
    D3DXMATRIX translate, rotate;
    D3DXMatrixTranslation(&translate, 0.0f, 0.0f, 0.0f);
    const float roll = angle * 0.017453292f;
    D3DXMatrixRotationYawPitchRoll(&rotate, 3.1415927f, 0.0f, roll);
    D3DXMATRIX light;
    D3DXMatrixRotationY(&light, -1.5707964f);
    D3DXMATRIX world = rotate * translate;
    SetObjectConstants(f.device, f.state.camera, world, light);
}

void DrawTextRing(const Frame& f) {
    const float t = f.state.frameTime;
    float& ringPhase = f.state.vortex.ringPhase;
    ringPhase = ringPhase + 0.05f;
    for (int i = 0; i < 60; ++i) {
        const float radius = Sin((static_cast<float>(8 * i) + t) / 20.0f) + 3.0f;
        const float v = static_cast<float>(i) / 2.0f - t / 20.0f;
        const float offset[4] = {Sin(v) * radius, Cos(v) * radius, ringPhase - static_cast<float>(i), 0.0f};
        f.device->SetVertexShaderConstantF(kVsInstanceOffset, offset, 1);
        const float colour[4] = {0.137f * Cos(t / 120.0f / 20.0f) + 0.24f,
                                 0.167f * Cos((t + 100.0f) / 15.0f) + 0.34f,
                                 0.067f * Cos((t + 150.0f) / 25.0f) + 0.24f, f.state.vortex.particleAlpha};
        f.device->SetPixelShaderConstantF(kPsInstanceColour, colour, 1);
        SetRingGlyphTransform(f, static_cast<float>(16 * i) + 2.0f * t);
        const int glyph = FindGlyph(g_ringText[i]);
        if (glyph >= 0) f.assets.meshes.glyphMeshes[glyph]->DrawSubset(0);
    }
}
