// The frame and scene schedule: one frame is begun, drawn into the main target by the scene that
// the clock selects, glowed and copied to the back buffer, ready to present.
#include "app/schedule.h"

#include "gfx/render_passes.h"
#include "gfx/timeline.h"
#include "scenes/scenes.h"

const uint8_t g_glowEnabled = 1;

namespace {

// The processor runs at single precision from the device's creation on: an operation with a
// constant of more digits takes the constant as it is and rounds its result to a float. The
// ramp's values after frames 109 and 110 (0.39966664, 0.40699998) depend on it.
inline float Single(double v) { return static_cast<float>(v); }

void SetBlendStates(IDirect3DDevice9* device, DWORD source, DWORD destination) {
    device->SetRenderState(D3DRS_SRCBLEND, source);
    device->SetRenderState(D3DRS_DESTBLEND, destination);
    device->SetRenderState(D3DRS_ALPHABLENDENABLE, TRUE);
}

// The first frame of scene `scene` on the clock's scale.
constexpr float Start(int scene) { return Timeline::SceneStart(scene); }

}  // namespace

void SetPaletteAlpha(ShowState& state, float alpha) {
    for (int i = 0; i < 12; ++i) state.palette[i][3] = alpha;
}

void RenderFrame(ShowState& state, const ShowAssets& assets, IDirect3DDevice9* device) {
    const Frame f{device, assets, state};
    const DeviceResources& r = assets.resources;
    const float t = state.frameTime;
    const D3DCOLOR clearColour = ClearColour(t);
    device->BeginScene();

    RenderPass(r, 0, 0, -1, D3DCLEAR_TARGET | D3DCLEAR_ZBUFFER, clearColour);

    device->SetFVF(D3DFVF_XYZ | D3DFVF_NORMAL);
    device->SetVertexDeclaration(r.vertexDecl);
    device->SetVertexShader(r.vertexShader);
    device->SetPixelShader(r.scenePixelShader);

    if (t < Start(1)) {
        float& particleAlpha = state.vortex.particleAlpha;
        if (particleAlpha < 0.4f) particleAlpha = particleAlpha + Single(t / 15.0f * 0.001);
        SetBlendStates(device, D3DBLEND_SRCALPHA, D3DBLEND_INVSRCALPHA);
        SetVortexTransform(f);
        DrawParticles(f);
        DrawTextRing(f);
    } else if (t < Start(2)) {
        SetPaletteAlpha(state, 1.0f);
        SetBlendStates(device, D3DBLEND_SRCCOLOR, D3DBLEND_INVSRCALPHA);
        SetCubeCloudTransform(f);
        DrawCubeCloud(f);
    } else if (t < Start(3)) {
        DrawTextSpiral(f);  // blending stays off, as the glow chain left it
    } else if (t < Start(4)) {
        SetPaletteAlpha(state, 0.3f);
        SetBlendStates(device, D3DBLEND_SRCCOLOR, D3DBLEND_INVSRCALPHA);
        SetCubeSeaTransform(f);
        DrawCubeSea(f);
    } else if (t < Timeline::EndTime()) {
        SetBlendStates(device, D3DBLEND_SRCALPHA, D3DBLEND_INVSRCALPHA);
        SetGreetCamera(f);
        SetGreetCubeTransform(f);
        DrawCubeRow(f);
        DrawGreetHeading(f);
        DrawGreetRow(f);
        // The fade runs over the last 1000 frames.
        float& fade = state.greetings.fade;
        if (t >= Timeline::EndTime() - 1000.0f) fade = Single(fade - 0.001);
        SetPaletteAlpha(state, fade);
    }

    if (g_glowEnabled == 1) ApplyGlow(r, clearColour);
    device->EndScene();
}
