// Render passes and the glow chain: bind a target, clear it, optionally draw another target's
// texture over it through a screen quad; the glow reduces the main target into the small targets,
// blurs it there, adds it back tinted, and copies the main target to the back buffer.
#include "gfx/render_passes.h"

#include "gfx/clock.h"
#include "gfx/device.h"
#include "gfx/programs.h"

BYTE g_clearFlags = 0;  // 3 while RenderFrame sets up the scene pass; 0 during the glow chain

// Strip order: top left, top right, bottom left, bottom right. Texture coordinates carry half a
// texel of the quad's own size, so pixel (i, j) samples at ((i + 0.5)/W, (j + 0.5)/H).
ScreenVertex g_quads[2][4] = {};  // SetScreenSize only, from the device's size

// Per blur pass: tap step in u and v (SetScreenSize, from the device's size), brightness
// threshold, gain.
float g_blurConstants[3][4] = {
    {0.0f, 0.0f, 0.0f, 1.0f},
    {0.0f, 0.0f, 0.0f, 2.0f},
    {0.0f, 0.0f, 0.0f, 2.0f},
};

namespace {

void SetQuad(ScreenVertex quad[4], double width, double height) {
    const double x[4] = {0, width, 0, width};
    const double y[4] = {0, 0, height, height};
    for (int i = 0; i < 4; ++i)
        quad[i] = {static_cast<float>(x[i]), static_cast<float>(y[i]), 0.0f, 1.0f,
                   static_cast<float>(x[i] / width + 0.5 / width), static_cast<float>(y[i] / height + 0.5 / height)};
}

}  // namespace

void SetScreenSize(unsigned width, unsigned height) {
    const double smallWidth = width / 8, smallHeight = height / 8;
    SetQuad(g_quads[0], smallWidth, smallHeight);
    SetQuad(g_quads[1], width, height);
    // Pass 1 steps 1/height in u and 1/width in v (at 1280 × 720 as at any size); the blurs step
    // 1.2 texels of the small targets.
    g_blurConstants[0][0] = static_cast<float>(1.0 / height);
    g_blurConstants[0][1] = static_cast<float>(1.0 / width);
    g_blurConstants[1][0] = static_cast<float>(1.2 / smallWidth);
    g_blurConstants[2][1] = static_cast<float>(1.2 / smallHeight);
}

void SetState(D3DRENDERSTATETYPE state, DWORD value) { g_device->SetRenderState(state, value); }

void SetPixelConstant(const float* v) { g_device->SetPixelShaderConstantF(kGlowParameters, v, 1); }

void RenderPass(int target, int source, int quad) {
    g_device->SetRenderTarget(0, g_targets[target].surface);
    g_device->SetDepthStencilSurface(g_targets[target].depthSurface);
    g_device->SetTexture(0, nullptr);
    // White behind the cube cloud, including the first frame of the text spiral.
    const D3DCOLOR colour = (g_frameTime >= 2160.0f && g_frameTime <= 3960.0f) ? 0xFFFFFFFFu : 0xFF0C0B0Cu;
    g_device->Clear(0, nullptr, g_clearFlags, colour, 1.0f, 0);
    if (quad >= 0) {
        g_device->SetTexture(0, g_targets[source].texture);
        g_device->DrawPrimitiveUP(D3DPT_TRIANGLESTRIP, 2, g_quads[quad], sizeof(ScreenVertex));
    }
}

void ApplyGlow() {
    g_device->SetRenderState(D3DRS_ALPHABLENDENABLE, FALSE);
    g_device->SetSamplerState(0, D3DSAMP_MINFILTER, D3DTEXF_LINEAR);
    g_device->SetSamplerState(0, D3DSAMP_MAGFILTER, D3DTEXF_LINEAR);
    g_device->SetSamplerState(0, D3DSAMP_MIPFILTER, D3DTEXF_LINEAR);
    g_device->SetSamplerState(0, D3DSAMP_ADDRESSU, D3DTADDRESS_BORDER);
    g_device->SetSamplerState(0, D3DSAMP_ADDRESSV, D3DTADDRESS_BORDER);
    g_clearFlags = 0;
    g_device->SetFVF(D3DFVF_XYZRHW | D3DFVF_TEX1);
    g_device->SetPixelShader(g_glowPixelShader);

    SetPixelConstant(g_blurConstants[0]);  // reduce and blur diagonally: main -> 1
    RenderPass(1, 0, 0);
    SetPixelConstant(g_blurConstants[1]);  // horizontal: 1 -> 2
    RenderPass(2, 1, 0);
    SetPixelConstant(g_blurConstants[2]);  // vertical: 2 -> 1
    RenderPass(1, 2, 0);

    g_device->SetPixelShader(nullptr);
    SetState(D3DRS_SRCBLEND, D3DBLEND_BLENDFACTOR);
    SetState(D3DRS_DESTBLEND, D3DBLEND_ONE);
    SetState(D3DRS_ALPHABLENDENABLE, TRUE);
    SetState(D3DRS_BLENDFACTOR, 0xFFFEDDEF);
    RenderPass(0, 1, 1);  // add the glow onto the main target
    SetState(D3DRS_ALPHABLENDENABLE, FALSE);
    RenderPass(3, 0, 1);  // copy to the back buffer
}
