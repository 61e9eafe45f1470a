// The contract between the device front end (device.cpp) and the back ends that draw.
// The front end validates calls, keeps the whole device state, traces, and forwards only the calls
// that produce pixels. A back end reads the state it needs from DeviceState at each draw; the
// `changed` counters let it skip work when registers and bindings did not change.
// Conventions are Direct3D 9's (d3d9.h); a back end reproduces them exactly.
#pragma once

#include "platform/d3d/d3d9.h"

#include <cstddef>

constexpr UINT kVertexConstantCount = 256;
constexpr UINT kPixelConstantCount = 32;

// A pre-transformed vertex of D3DFVF_XYZRHW | D3DFVF_TEX1.
struct ScreenVertexData {
    float x, y, z, rhw, u, v;
};

struct DeviceState {
    DWORD renderState[D3DRS_COUNT];
    DWORD samplerState[D3DSAMP_COUNT];  // sampler 0 (the only one the subset has)
    float vsConst[kVertexConstantCount][4];
    float psConst[kPixelConstantCount][4];
    IDirect3DSurface9* renderTarget = nullptr;
    IDirect3DSurface9* depthStencil = nullptr;
    IDirect3DTexture9* texture0 = nullptr;
    DWORD fvf = 0;
    IDirect3DVertexDeclaration9* decl = nullptr;
    bool declIsCurrent = false;  // SetVertexDeclaration after the last SetFVF
    IDirect3DVertexShader9* vertexShader = nullptr;
    IDirect3DPixelShader9* pixelShader = nullptr;
    bool inScene = false;
    // Bumped on every change of the named group, so a back end can cache what it derived from it.
    uint64_t vsConstVersion = 0;  // any vertex constant
    uint64_t vsTransformVersion = 0;  // registers c0..c4 only
    uint64_t psConstVersion = 0;
    uint64_t stateVersion = 0;  // render states, sampler states, bindings, shaders, formats
};

class DeviceBackend {
public:
    virtual ~DeviceBackend() = default;
    virtual const char* Name() const = 0;
    // Creates the back buffer and its depth surface of params' size on the given window (null
    // HWND or a headless one: off screen). False with D3DSetLastErrorText on failure.
    virtual bool Init(const D3DPRESENT_PARAMETERS& params) = 0;
    virtual bool CreateTexture(IDirect3DTexture9* texture) = 0;  // colour render target texture
    virtual bool CreateDepthSurface(IDirect3DSurface9* surface) = 0;
    virtual bool CreateVertexShader(IDirect3DVertexShader9* shader) = 0;
    virtual bool CreatePixelShader(IDirect3DPixelShader9* shader) = 0;
    virtual bool CreateMesh(MeshGeometry* mesh) = 0;
    // Called when a front-end object dies; frees what backendData holds.
    virtual void DestroyTexture(IDirect3DTexture9*) {}
    virtual void DestroySurface(IDirect3DSurface9*) {}
    virtual void DestroyVertexShader(IDirect3DVertexShader9*) {}
    virtual void DestroyPixelShader(IDirect3DPixelShader9*) {}
    virtual void DestroyMesh(MeshGeometry*) {}
    // The back buffer and automatic depth surface objects, whose backendData this fills.
    virtual void BindBackBuffer(IDirect3DSurface9* backBuffer, IDirect3DSurface9* autoDepth) = 0;

    virtual void Clear(const DeviceState& state, DWORD flags, D3DCOLOR colour, float z, DWORD stencil) = 0;
    virtual void DrawMesh(const DeviceState& state, const MeshGeometry& mesh) = 0;
    // Two triangles as a strip: v0 v1 v2, v1 v3 v2 (D3D9 strip order), pre-transformed.
    virtual void DrawScreenQuad(const DeviceState& state, const ScreenVertexData quad[4]) = 0;
    virtual void EndScene() {}
    virtual void Present() = 0;
    // The last presented picture as RGB rows top-down, width × height of the back buffer.
    virtual bool ReadPresentedImage(uint8_t* rgb, UINT width, UINT height) = 0;
};

// Back ends, created by Direct3DCreate9's device from D3DLayerOptions.
DeviceBackend* CreateNullBackend();  // draws nothing (null_device.cpp): --trace and the tests
DeviceBackend* CreateGlBackend();     // OpenGL 4.5 core, or WebGL 2 in the browser (gl_device.cpp)
DeviceBackend* CreateSoftBackend();   // CPU rasterizer (soft/); null when not built
