// The device and its fixed resources: the vertex layout, the three shader programs and the
// render targets. Every creation is checked: what cannot be created ends the program with one
// line naming it.
#include "gfx/device.h"

#include "gfx/programs.h"
#include "gfx/render_passes.h"
#include "platform/base/report.h"

#include <cstdio>

D3DPRESENT_PARAMETERS g_presentParams = {
    1280, 720, D3DFMT_A8R8G8B8, 1, D3DMULTISAMPLE_NONE, 0, D3DSWAPEFFECT_DISCARD,
    nullptr,  // hDeviceWindow: written by CreateDemoWindow
    FALSE, TRUE, D3DFMT_D24S8, 0, D3DPRESENT_RATE_DEFAULT, D3DPRESENT_INTERVAL_DEFAULT,
};

IDirect3D9* g_d3d = nullptr;
IDirect3DDevice9* g_device = nullptr;
IDirect3DVertexDeclaration9* g_vertexDecl = nullptr;
IDirect3DVertexShader9* g_vertexShader = nullptr;
IDirect3DPixelShader9* g_scenePixelShader = nullptr;
IDirect3DPixelShader9* g_glowPixelShader = nullptr;
RenderTarget g_targets[4] = {};

namespace {

const D3DVERTEXELEMENT9 kMeshElements[] = {
    {0, 0, D3DDECLTYPE_FLOAT3, D3DDECLMETHOD_DEFAULT, D3DDECLUSAGE_POSITION, 0},
    {0, 12, D3DDECLTYPE_FLOAT3, D3DDECLMETHOD_DEFAULT, D3DDECLUSAGE_NORMAL, 0},
    D3DDECL_END(),
};

void Check(HRESULT hr, const char* what) {
    if (FAILED(hr)) Fatal(1, "cannot create %s: %s", what, D3DGetLastErrorText());
}

}  // namespace

void InitDevice() {
    g_d3d = Direct3DCreate9(D3D_SDK_VERSION);
    if (!g_d3d) Fatal(1, "cannot create the Direct3D object");
    Check(g_d3d->CreateDevice(D3DADAPTER_DEFAULT, D3DDEVTYPE_HAL, g_presentParams.hDeviceWindow,
                              D3DCREATE_HARDWARE_VERTEXPROCESSING | D3DCREATE_PUREDEVICE, &g_presentParams,
                              &g_device),
          "the graphics device");
    Check(g_device->CreateVertexDeclaration(kMeshElements, &g_vertexDecl), "the vertex declaration");
    Check(g_device->CreateVertexShader(kVertexProgram.data(), &g_vertexShader), "the vertex program");
    Check(g_device->CreatePixelShader(kScenePixelProgram.data(), &g_scenePixelShader), "the scene pixel program");
    // The glow targets are one eighth of the screen in each direction.
    const unsigned width = g_presentParams.BackBufferWidth;
    const unsigned height = g_presentParams.BackBufferHeight;
    CreateRenderTarget(&g_targets[0], width, height);
    CreateRenderTarget(&g_targets[1], width / 8, height / 8);
    CreateRenderTarget(&g_targets[2], width / 8, height / 8);
    Check(g_device->GetRenderTarget(0, &g_targets[3].surface), "the back buffer");
    Check(g_device->GetDepthStencilSurface(&g_targets[3].depthSurface), "the back buffer's depth surface");
    g_targets[3].surface->SetDebugName("target3");
    g_targets[3].depthSurface->SetDebugName("target3");
    SetScreenSize(ScreenWidth(), ScreenHeight());
    Check(g_device->CreatePixelShader(kGlowPixelProgram.data(), &g_glowPixelShader), "the glow pixel program");
}

unsigned ScreenWidth() { return g_targets[3].surface->width; }
unsigned ScreenHeight() { return g_targets[3].surface->height; }

void CreateRenderTarget(RenderTarget* target, unsigned width, unsigned height) {
    Check(g_device->CreateTexture(width, height, 1, D3DUSAGE_RENDERTARGET, D3DFMT_A8R8G8B8, D3DPOOL_DEFAULT,
                                  &target->texture, nullptr),
          "a render target");
    Check(target->texture->GetSurfaceLevel(0, &target->surface), "a render target surface");
    Check(g_device->CreateDepthStencilSurface(width, height, D3DFMT_D24S8, D3DMULTISAMPLE_NONE, 0, TRUE,
                                              &target->depthSurface, nullptr),
          "a depth surface");
    char name[16];
    std::snprintf(name, sizeof name, "target%d", static_cast<int>(target - g_targets));
    target->texture->SetDebugName(name);
    target->surface->SetDebugName(name);
    target->depthSurface->SetDebugName(name);
}
