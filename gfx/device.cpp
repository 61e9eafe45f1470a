// The device and its fixed resources: the vertex layout, the three shader programs and the
// render targets. Every creation is checked: what cannot be created ends the program with one
// line naming it.
#include "gfx/device.h"

#include "gfx/programs.h"
#include "gfx/render_passes.h"
#include "platform/base/report.h"

#include <cstdio>

namespace {

// Position at byte 0 and normal at byte 12, both from stream 0: 24 bytes per vertex, matching the
// position + normal meshes.
const D3DVERTEXELEMENT9 kMeshElements[] = {
    {0, 0, D3DDECLTYPE_FLOAT3, D3DDECLMETHOD_DEFAULT, D3DDECLUSAGE_POSITION, 0},
    {0, 12, D3DDECLTYPE_FLOAT3, D3DDECLMETHOD_DEFAULT, D3DDECLUSAGE_NORMAL, 0},
    D3DDECL_END(),
};

// Used for the creations after the device exists: any failure there ends the program, so
// TryInitDevice returns false only for the Direct3D object and the device.
void Check(HRESULT hr, const char* what) {
    if (FAILED(hr)) Fatal(1, "cannot create %s: %s", what, D3DGetLastErrorText());
}

// Releases a held interface and nulls the pointer, so a second call on the same field does
// nothing.
template <typename T>
void ReleaseOnce(T*& object) {
    if (object) {
        object->Release();
        object = nullptr;
    }
}

}  // namespace

D3DPRESENT_PARAMETERS DefaultPresentParams() {
    // Fields in D3DPRESENT_PARAMETERS order: Windowed is FALSE and EnableAutoDepthStencil is TRUE,
    // so the device makes the D24S8 depth surface that TryInitDevice later fetches for target 3.
    return {
        1280, 720, D3DFMT_A8R8G8B8, 1, D3DMULTISAMPLE_NONE, 0, D3DSWAPEFFECT_DISCARD,
        nullptr,  // hDeviceWindow
        FALSE, TRUE, D3DFMT_D24S8, 0, D3DPRESENT_RATE_DEFAULT, D3DPRESENT_INTERVAL_DEFAULT,
    };
}

void InitDevice(DeviceResources& r, D3DPRESENT_PARAMETERS params) {
    std::string error;
    if (!TryInitDevice(r, params, &error)) Fatal(1, "%s", error.c_str());
}

bool TryInitDevice(DeviceResources& r, D3DPRESENT_PARAMETERS params, std::string* error) {
    r.d3d = Direct3DCreate9(D3D_SDK_VERSION);
    if (!r.d3d) {
        *error = "cannot create the Direct3D object";
        return false;
    }
    if (FAILED(r.d3d->CreateDevice(D3DADAPTER_DEFAULT, D3DDEVTYPE_HAL, params.hDeviceWindow,
                                   D3DCREATE_HARDWARE_VERTEXPROCESSING | D3DCREATE_PUREDEVICE, &params, &r.device))) {
        *error = std::string("cannot create the graphics device: ") + D3DGetLastErrorText();
        ReleaseOnce(r.d3d);
        return false;
    }
    IDirect3DDevice9* device = r.device;
    Check(device->CreateVertexDeclaration(kMeshElements, &r.vertexDecl), "the vertex declaration");
    Check(device->CreateVertexShader(kVertexProgram.data(), &r.vertexShader), "the vertex program");
    Check(device->CreatePixelShader(kScenePixelProgram.data(), &r.scenePixelShader), "the scene pixel program");
    // The glow targets are one eighth of the screen in each direction.
    const unsigned width = params.BackBufferWidth;
    const unsigned height = params.BackBufferHeight;
    CreateRenderTarget(device, &r.targets[0], 0, width, height);
    // At 1280 × 720 the glow targets are 160 × 90; integer division drops remainders, so a width
    // of 1366 gives 170.
    CreateRenderTarget(device, &r.targets[1], 1, width / 8, height / 8);
    CreateRenderTarget(device, &r.targets[2], 2, width / 8, height / 8);
    // Target 3 borrows the device's own back buffer and depth surface, leaving its texture null;
    // each Get call adds a reference, which ReleaseDevice drops.
    Check(device->GetRenderTarget(0, &r.targets[3].surface), "the back buffer");
    Check(device->GetDepthStencilSurface(&r.targets[3].depthSurface), "the back buffer's depth surface");
    r.targets[3].surface->SetDebugName("target3");
    r.targets[3].depthSurface->SetDebugName("target3");
    // Must follow the fetch of target 3's surface: ScreenWidth and ScreenHeight read its size,
    // from which the quads and blur steps are set.
    SetScreenSize(r, r.ScreenWidth(), r.ScreenHeight());
    Check(device->CreatePixelShader(kGlowPixelProgram.data(), &r.glowPixelShader), "the glow pixel program");
    return true;
}

void CreateRenderTarget(IDirect3DDevice9* device, RenderTarget* target, int index, unsigned width, unsigned height) {
    Check(device->CreateTexture(width, height, 1, D3DUSAGE_RENDERTARGET, D3DFMT_A8R8G8B8, D3DPOOL_DEFAULT,
                                &target->texture, nullptr),
          "a render target");
    Check(target->texture->GetSurfaceLevel(0, &target->surface), "a render target surface");
    Check(device->CreateDepthStencilSurface(width, height, D3DFMT_D24S8, D3DMULTISAMPLE_NONE, 0, TRUE,
                                            &target->depthSurface, nullptr),
          "a depth surface");
    // Holds "target" and the index; 16 bytes fit any index of up to nine digits.
    char name[16];
    std::snprintf(name, sizeof name, "target%d", index);
    target->texture->SetDebugName(name);
    target->surface->SetDebugName(name);
    target->depthSurface->SetDebugName(name);
}

void ReleaseDevice(DeviceResources& r) {
    // Every target, including the back buffer with its null texture, goes through ReleaseOnce,
    // which skips null fields; the device and the Direct3D object go last, after everything made
    // from them.
    for (RenderTarget& target : r.targets) {
        ReleaseOnce(target.texture);
        ReleaseOnce(target.surface);
        ReleaseOnce(target.depthSurface);
    }
    ReleaseOnce(r.glowPixelShader);
    ReleaseOnce(r.vertexShader);
    ReleaseOnce(r.scenePixelShader);
    ReleaseOnce(r.vertexDecl);
    ReleaseOnce(r.device);
    ReleaseOnce(r.d3d);
}
