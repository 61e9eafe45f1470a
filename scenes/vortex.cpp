// The vortex scene: 8000 spheres on closing spiral paths under one tumbling, pulsing transform,
// and a ring of 60 glyphs that turns and recedes one glyph after another.
// Single-precision arithmetic in the order written, float constants, angles in degrees times
// 0.017453292f without range reduction. Every slot uploads offset (c5) and colour (pixel c0)
// before its transform and draw. Blend states and the particle alpha ramp belong to RenderFrame.
#include "app/demo.h"
#include "app/schedule.h"
#include "gfx/camera.h"
#include "gfx/device.h"
#include "gfx/mesh_set.h"
#include "gfx/programs.h"
#include "scenes/scene_data.h"
#include "scenes/scenes.h"

Particle g_particles[8000];  // InitParticles, UpdateParticles (and RestartShow) write; DrawParticles reads
float g_ringPhase = -1.5f;   // DrawTextRing only, RestartShow resets it: the clip-w offset of glyph 0

void InitParticles() {
    for (Particle& p : g_particles) p.depth = -1.0f;
}

void SetVortexTransform() {
    const float t = g_frameTime;
    D3DXMatrixTranslation(&g_translate, 0.0f, 0.0f, 0.0f);
    const float yaw = Cos(t / 200.0f) * 360.0f * 0.017453292f;
    const float pitch = Cos(t / 270.0f) * 360.0f * 0.017453292f;
    const float roll = Cos(t / 310.0f) * 360.0f * 0.017453292f;
    D3DXMatrixRotationYawPitchRoll(&g_rotate, yaw, pitch, roll);
    D3DXMATRIX light;
    D3DXMatrixRotationY(&light, -1.5707964f);
    g_world = g_rotate * g_translate;
    // Every element is scaled, _44 included, so clip w and the light point pulse with it.
    const float pulse = Cos(t / 8.0f) * 0.1f + 0.9f;
    g_world *= pulse;
    SetObjectConstants(g_world, light);
}

void UpdateParticles() {
    const float t = g_frameTime;
    for (int i = 0; i < 8000; ++i) {
        Particle& p = g_particles[i];
        p.depth = p.depth - p.speed;
        const float scale = (p.depth + 100.0f) / 150.0f;
        const float phase = (static_cast<float>(i) + t) * p.spin / 30.0f + 6.2831855f;
        p.x = Sin(phase) * p.radius * scale;
        p.y = Cos(phase) * p.radius * scale;
        if (p.depth <= 0.0f) {
            // x and y keep the old path's values; the new path shows from the next frame.
            const unsigned a = static_cast<unsigned>(NextRand15());
            const unsigned b = static_cast<unsigned>(NextRand15());
            const unsigned c = static_cast<unsigned>(NextRand15());
            p.depth = static_cast<float>(b % 300u + 300u);
            p.radius = static_cast<float>(a % 11200u) / 100.0f + 2.0f;
            const int n = static_cast<int>(c % 5000u) + 2500;
            p.speed = static_cast<float>(n) / 20000.0f;
            p.spin = static_cast<float>(125 - n) / 10000.0f;
        }
    }
}

void DrawParticles() {
    UpdateParticles();
    int k = 0;  // palette cursor: particle j uses entry (j + 1) mod 12
    for (const Particle& p : g_particles) {
        const float offset[4] = {p.x, p.y, p.depth, 0.0f};
        g_device->SetVertexShaderConstantF(kVsInstanceOffset, offset, 1);
        k = k + 1;
        if (k > 11) k = 0;
        g_palette[k][3] = g_particleAlpha;
        g_device->SetPixelShaderConstantF(kPsInstanceColour, g_palette[k], 1);
        g_sphereMesh->DrawSubset(0);
    }
}

void SetRingGlyphTransform(float angle) {
    D3DXMatrixTranslation(&g_translate, 0.0f, 0.0f, 0.0f);
    const float roll = angle * 0.017453292f;
    D3DXMatrixRotationYawPitchRoll(&g_rotate, 3.1415927f, 0.0f, roll);
    D3DXMATRIX light;
    D3DXMatrixRotationY(&light, -1.5707964f);
    g_world = g_rotate * g_translate;
    SetObjectConstants(g_world, light);
}

void DrawTextRing() {
    const float t = g_frameTime;
    g_ringPhase = g_ringPhase + 0.05f;
    for (int i = 0; i < 60; ++i) {
        const float radius = Sin((static_cast<float>(8 * i) + t) / 20.0f) + 3.0f;
        const float v = static_cast<float>(i) / 2.0f - t / 20.0f;
        const float offset[4] = {Sin(v) * radius, Cos(v) * radius, g_ringPhase - static_cast<float>(i), 0.0f};
        g_device->SetVertexShaderConstantF(kVsInstanceOffset, offset, 1);
        const float colour[4] = {0.137f * Cos(t / 120.0f / 20.0f) + 0.24f,
                                 0.167f * Cos((t + 100.0f) / 15.0f) + 0.34f,
                                 0.067f * Cos((t + 150.0f) / 25.0f) + 0.24f, g_particleAlpha};
        g_device->SetPixelShaderConstantF(kPsInstanceColour, colour, 1);
        SetRingGlyphTransform(static_cast<float>(16 * i) + 2.0f * t);
        const int glyph = FindGlyph(g_ringText[i]);
        if (glyph >= 0) g_glyphMeshes[glyph]->DrawSubset(0);
    }
}
