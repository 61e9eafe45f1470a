// The frame and scene schedule: one frame is begun, drawn into the main target by the scene that
// the clock selects, glowed, copied to the back buffer and presented.
#include "app/schedule.h"

#include "gfx/clock.h"
#include "gfx/device.h"
#include "gfx/render_passes.h"
#include "scenes/scene_data.h"
#include "scenes/scenes.h"

const uint8_t g_glowEnabled = 1;
void (*g_beforePresent)() = nullptr;  // the live loop's, around each frame it draws

namespace {

// The processor runs at single precision from the device's creation on: an operation with a
// constant of more digits takes the constant as it is and rounds its result to a float. The
// ramp's values after frames 109 and 110 (0.39966664, 0.40699998) depend on it.
inline float Single(double v) { return static_cast<float>(v); }

void SetBlendStates(DWORD source, DWORD destination) {
    g_device->SetRenderState(D3DRS_SRCBLEND, source);
    g_device->SetRenderState(D3DRS_DESTBLEND, destination);
    g_device->SetRenderState(D3DRS_ALPHABLENDENABLE, TRUE);
}

}  // namespace

void SetPaletteAlpha(float alpha) {
    for (int i = 0; i < 12; ++i) g_palette[i][3] = alpha;
}

void RenderFrame() {
    const float t = g_frameTime;
    g_device->BeginScene();

    g_clearFlags = 3;
    RenderPass(0, 0, -1);

    g_device->SetFVF(D3DFVF_XYZ | D3DFVF_NORMAL);
    g_device->SetVertexDeclaration(g_vertexDecl);
    g_device->SetVertexShader(g_vertexShader);
    g_device->SetPixelShader(g_scenePixelShader);

    if (t < 2160.0f) {
        if (g_particleAlpha < 0.4f) g_particleAlpha = g_particleAlpha + Single(t / 15.0f * 0.001);
        SetBlendStates(D3DBLEND_SRCALPHA, D3DBLEND_INVSRCALPHA);
        SetVortexTransform();
        DrawParticles();
        DrawTextRing();
    } else if (t < 3960.0f) {
        SetPaletteAlpha(1.0f);
        SetBlendStates(D3DBLEND_SRCCOLOR, D3DBLEND_INVSRCALPHA);
        SetCubeCloudTransform();
        DrawCubeCloud();
    } else if (t < 6540.0f) {
        DrawTextSpiral();  // blending stays off, as the glow chain left it
    } else if (t < 8340.0f) {
        SetPaletteAlpha(0.3f);
        SetBlendStates(D3DBLEND_SRCCOLOR, D3DBLEND_INVSRCALPHA);
        SetCubeSeaTransform();
        DrawCubeSea();
    } else if (t < 10930.0f) {
        SetBlendStates(D3DBLEND_SRCALPHA, D3DBLEND_INVSRCALPHA);
        SetGreetCamera();
        SetGreetCubeTransform();
        DrawCubeRow();
        DrawGreetHeading();
        DrawGreetRow();
        if (t >= 9930.0f) g_fade = Single(g_fade - 0.001);
        SetPaletteAlpha(g_fade);
    }

    if (g_glowEnabled == 1) ApplyGlow();
    g_device->EndScene();
    if (g_beforePresent) g_beforePresent();
    g_device->Present(nullptr, nullptr, nullptr, nullptr);
}
