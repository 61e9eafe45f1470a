// The null device: creates every object, draws nothing, reads nothing back. The device front end
// traces every call whatever the back end, so with a trace sink this is the engine of `--trace`
// and the tests' view of a frame.
#include "platform/d3d/backend.h"

namespace {

class NullBackend final : public DeviceBackend {
public:
    const char* Name() const override { return "null"; }
    bool Init(const D3DPRESENT_PARAMETERS&) override { return true; }
    bool CreateTexture(IDirect3DTexture9*) override { return true; }
    bool CreateDepthSurface(IDirect3DSurface9*) override { return true; }
    bool CreateVertexShader(IDirect3DVertexShader9*) override { return true; }
    bool CreatePixelShader(IDirect3DPixelShader9*) override { return true; }
    bool CreateMesh(MeshGeometry*) override { return true; }
    void BindBackBuffer(IDirect3DSurface9*, IDirect3DSurface9*) override {}
    void Clear(const DeviceState&, DWORD, D3DCOLOR, float, DWORD) override {}
    void DrawMesh(const DeviceState&, const MeshGeometry&) override {}
    void DrawScreenQuad(const DeviceState&, const ScreenVertexData*) override {}
    void Present() override {}
    bool ReadPresentedImage(uint8_t*, UINT, UINT) override { return false; }
};

}  // namespace

DeviceBackend* CreateNullBackend() { return new NullBackend(); }
