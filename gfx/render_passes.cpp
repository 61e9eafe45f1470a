// Render passes and the glow chain: bind a target, clear it, optionally draw another target's
// texture over it through a screen quad; the glow reduces the main target into the small targets,
// blurs it there, adds it back tinted, and copies the main target to the back buffer.
#include "gfx/render_passes.h"

#include "gfx/programs.h"
#include "gfx/timeline.h"

namespace {

// Strip order: top left, top right, bottom left, bottom right. Texture coordinates carry half a
// texel of the quad's own size, so pixel (i, j) samples at ((i + 0.5)/W, (j + 0.5)/H).
void SetQuad(ScreenVertex quad[4], double width, double height) {
    const double x[4] = {0, width, 0, width};
    const double y[4] = {0, 0, height, height};
    for (int i = 0; i < 4; ++i)
        quad[i] = {static_cast<float>(x[i]), static_cast<float>(y[i]), 0.0f, 1.0f,
                   static_cast<float>(x[i] / width + 0.5 / width), static_cast<float>(y[i] / height + 0.5 / height)};
}

}  // namespace

void SetScreenSize(DeviceResources& r, unsigned width, unsigned height) {
    const double smallWidth = width / 8, smallHeight = height / 8;
    SetQuad(r.quads[0], smallWidth, smallHeight);
    SetQuad(r.quads[1], width, height);
    // Pass 1 steps 1/height in u and 1/width in v (at 1280 × 720 as at any size); the blurs step
    // 1.2 texels of the small targets.
    r.blurConstants[0][0] = static_cast<float>(1.0 / height);
    r.blurConstants[0][1] = static_cast<float>(1.0 / width);
    r.blurConstants[1][0] = static_cast<float>(1.2 / smallWidth);
    r.blurConstants[2][1] = static_cast<float>(1.2 / smallHeight);
}

void SetState(IDirect3DDevice9* device, D3DRENDERSTATETYPE state, DWORD value) { device->SetRenderState(state, value); }

void SetPixelConstant(IDirect3DDevice9* device, const float* v) {
    device->SetPixelShaderConstantF(kGlowParameters, v, 1);
}

D3DCOLOR ClearColour(float frameTime) {
    return (frameTime >= Timeline::SceneStart(1) && frameTime <= Timeline::SceneStart(2)) ? 0xFFFFFFFFu : 0xFF0C0B0Cu;
}

void RenderPass(const DeviceResources& r, int target, int source, int quad, BYTE clearFlags, D3DCOLOR clearColour) {
    IDirect3DDevice9* device = r.device;
    device->SetRenderTarget(0, r.targets[target].surface);
    device->SetDepthStencilSurface(r.targets[target].depthSurface);
    device->SetTexture(0, nullptr);
    device->Clear(0, nullptr, clearFlags, clearColour, 1.0f, 0);
    if (quad >= 0) {
        device->SetTexture(0, r.targets[source].texture);
        device->DrawPrimitiveUP(D3DPT_TRIANGLESTRIP, 2, r.quads[quad], sizeof(ScreenVertex));
    }
}

void ApplyGlow(const DeviceResources& r, D3DCOLOR clearColour) {
    IDirect3DDevice9* device = r.device;
    device->SetRenderState(D3DRS_ALPHABLENDENABLE, FALSE);
    device->SetSamplerState(0, D3DSAMP_MINFILTER, D3DTEXF_LINEAR);
    device->SetSamplerState(0, D3DSAMP_MAGFILTER, D3DTEXF_LINEAR);
    device->SetSamplerState(0, D3DSAMP_MIPFILTER, D3DTEXF_LINEAR);
    device->SetSamplerState(0, D3DSAMP_ADDRESSU, D3DTADDRESS_BORDER);
    device->SetSamplerState(0, D3DSAMP_ADDRESSV, D3DTADDRESS_BORDER);
    const BYTE clearFlags = 0;  // the glow's passes draw over the whole target
    device->SetFVF(D3DFVF_XYZRHW | D3DFVF_TEX1);
    device->SetPixelShader(r.glowPixelShader);

    SetPixelConstant(device, r.blurConstants[0]);  // reduce and blur diagonally: main -> 1
    RenderPass(r, 1, 0, 0, clearFlags, clearColour);
    SetPixelConstant(device, r.blurConstants[1]);  // horizontal: 1 -> 2
    RenderPass(r, 2, 1, 0, clearFlags, clearColour);
    SetPixelConstant(device, r.blurConstants[2]);  // vertical: 2 -> 1
    RenderPass(r, 1, 2, 0, clearFlags, clearColour);

    device->SetPixelShader(nullptr);
    SetState(device, D3DRS_SRCBLEND, D3DBLEND_BLENDFACTOR);
    SetState(device, D3DRS_DESTBLEND, D3DBLEND_ONE);
    SetState(device, D3DRS_ALPHABLENDENABLE, TRUE);
    SetState(device, D3DRS_BLENDFACTOR, 0xFFFEDDEF);
    RenderPass(r, 0, 1, 1, clearFlags, clearColour);  // add the glow onto the main target
    SetState(device, D3DRS_ALPHABLENDENABLE, FALSE);
    RenderPass(r, 3, 0, 1, clearFlags, clearColour);  // copy to the back buffer
}
