// Test support: a device on the OpenGL back end, off screen (llvmpipe here), with the scene vertex
// program and a flat-colour pixel program ready, and helpers to draw and read its pixels.
#pragma once

#include "platform/d3d/backend.h"
#include "platform/d3d/gl_shaders.h"
#include "platform/d3d/shader_code.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>


constexpr char kFlatPsGlsl[] = "void main()\n{\n    oC0 = c0;\n}\n";
constexpr char kBadPsGlsl[] = "void main()\n{\n    oC0 = c0 * undefinedThing;\n}\n";
constexpr char kFarRegisterPsGlsl[] = "void main()\n{\n    oC0 = c40;\n}\n";
constexpr auto kSceneVs = PackShaderCode(D3DVS_VERSION_1_1, "scene_vs");
constexpr auto kScenePs = PackShaderCode(D3DPS_VERSION_2_0, "scene_ps");
constexpr auto kGlowPs = PackShaderCode(D3DPS_VERSION_2_0, "glow_ps");
constexpr auto kFlatPs = PackShaderCode(D3DPS_VERSION_2_0, "flat_ps");
constexpr auto kBadPs = PackShaderCode(D3DPS_VERSION_2_0, "bad_ps");
constexpr auto kFarRegisterPs = PackShaderCode(D3DPS_VERSION_2_0, "far_ps");
constexpr auto kUnknownPs = PackShaderCode(D3DPS_VERSION_2_0, "no_such_ps");

// The test's own programs, beside the show's three that the back end brings.
const bool kTestProgramsAdded = [] {
    GlAddProgramText("flat_ps", kFlatPsGlsl);
    GlAddProgramText("bad_ps", kBadPsGlsl);
    GlAddProgramText("far_ps", kFarRegisterPsGlsl);
    return true;
}();

using Rgb = std::array<int, 3>;

constexpr float kIdentity[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};

// A device on the GL back end with a back buffer of w × h and its depth surface, the scene
// vertex program and a flat-colour pixel program (oC0 = c0) ready.
class GlDevice {
public:
    explicit GlDevice(UINT width = 160, UINT height = 90, HWND window = nullptr) : w(width), h(height) {
        D3DLayerOptions options;
        options.backend = D3DBackendKind::Gl;
        D3DSetLayerOptions(options);
        d3d = Direct3DCreate9(D3D_SDK_VERSION);
        D3DPRESENT_PARAMETERS params = {};
        params.BackBufferWidth = w;
        params.BackBufferHeight = h;
        params.BackBufferFormat = D3DFMT_A8R8G8B8;
        params.BackBufferCount = 1;
        params.SwapEffect = D3DSWAPEFFECT_DISCARD;
        params.hDeviceWindow = window;
        params.EnableAutoDepthStencil = TRUE;
        params.AutoDepthStencilFormat = D3DFMT_D24S8;
        const HRESULT hr = d3d->CreateDevice(D3DADAPTER_DEFAULT, D3DDEVTYPE_HAL, window,
                                             D3DCREATE_HARDWARE_VERTEXPROCESSING | D3DCREATE_PUREDEVICE, &params, &dev);
        EXPECT_EQ(hr, D3D_OK) << D3DGetLastErrorText();
        if (!dev) return;
        EXPECT_EQ(dev->CreateVertexShader(kSceneVs.data(), &sceneVs), D3D_OK) << D3DGetLastErrorText();
        EXPECT_EQ(dev->CreatePixelShader(kFlatPs.data(), &flatPs), D3D_OK) << D3DGetLastErrorText();
        dev->SetVertexShaderConstantF(0, kIdentity, 4);
        dev->BeginScene();
    }
    ~GlDevice() {
        for (MeshGeometry* mesh : meshes) dev->UnregisterMesh(mesh);
        if (sceneVs) sceneVs->Release();
        if (flatPs) flatPs->Release();
        if (dev) dev->Release();
        d3d->Release();
    }
    bool ok() const { return dev && sceneVs && flatPs; }

    void Clear(D3DCOLOR colour, float z = 1.0f) { dev->Clear(0, nullptr, D3DCLEAR_TARGET | D3DCLEAR_ZBUFFER, colour, z, 0); }

    void SetColour(float r, float g, float b, float a = 1.0f) {
        const float c[4] = {r, g, b, a};
        dev->SetPixelShaderConstantF(0, c, 1);
    }

    // A pre-transformed quad from (x0, y0) to (x1, y1) in pixels, texture corners (u0, v0) to (u1, v1).
    void Quad(float x0, float y0, float x1, float y1, float z = 0.0f, float u0 = 0, float v0 = 0, float u1 = 1,
              float v1 = 1) {
        const ScreenVertexData quad[4] = {
            {x0, y0, z, 1, u0, v0}, {x1, y0, z, 1, u1, v0}, {x0, y1, z, 1, u0, v1}, {x1, y1, z, 1, u1, v1}};
        dev->SetFVF(D3DFVF_XYZRHW | D3DFVF_TEX1);
        ASSERT_EQ(dev->DrawPrimitiveUP(D3DPT_TRIANGLESTRIP, 2, quad, sizeof(ScreenVertexData)), D3D_OK);
    }

    // Registers a mesh of `vertices` (x y z nx ny nz) and `indices`, kept for the device's life.
    MeshGeometry* Mesh(std::vector<float> vertices, std::vector<WORD> indices) {
        auto& data = meshData.emplace_back(std::move(vertices), std::move(indices));
        auto* mesh = new MeshGeometry();
        mesh->vertices = data.first.data();
        mesh->indices = data.second.data();
        mesh->vertexCount = static_cast<UINT>(data.first.size() / 6);
        mesh->faceCount = static_cast<UINT>(data.second.size() / 3);
        EXPECT_EQ(dev->RegisterMesh(mesh), D3D_OK);
        meshes.push_back(mesh);
        ownedMeshes.emplace_back(mesh);
        return mesh;
    }

    void DrawMesh(const MeshGeometry* mesh, IDirect3DPixelShader9* ps) {
        dev->SetFVF(D3DFVF_XYZ | D3DFVF_NORMAL);
        dev->SetVertexShader(sceneVs);
        dev->SetPixelShader(ps);
        ASSERT_EQ(dev->DrawMesh(mesh), D3D_OK);
    }

    // Ends the scene, presents and reads the picture; the next scene begins.
    std::vector<uint8_t> Show() {
        dev->EndScene();
        dev->Present(nullptr, nullptr, nullptr, nullptr);
        std::vector<uint8_t> rgb(static_cast<size_t>(w) * h * 3);
        EXPECT_TRUE(dev->ReadPresentedImage(rgb.data(), w, h));
        dev->BeginScene();
        return rgb;
    }

    Rgb At(const std::vector<uint8_t>& rgb, int x, int y) const {
        const uint8_t* p = &rgb[(static_cast<size_t>(y) * w + static_cast<size_t>(x)) * 3];
        return {p[0], p[1], p[2]};
    }

    UINT w, h;
    IDirect3D9* d3d = nullptr;
    IDirect3DDevice9* dev = nullptr;
    IDirect3DVertexShader9* sceneVs = nullptr;
    IDirect3DPixelShader9* flatPs = nullptr;

private:
    std::vector<std::pair<std::vector<float>, std::vector<WORD>>> meshData;
    std::vector<MeshGeometry*> meshes;
    std::vector<std::unique_ptr<MeshGeometry>> ownedMeshes;
};

// A render target texture with its own depth surface.
struct Target {
    Target(IDirect3DDevice9* dev, UINT w, UINT h) {
        EXPECT_EQ(dev->CreateTexture(w, h, 1, D3DUSAGE_RENDERTARGET, D3DFMT_A8R8G8B8, D3DPOOL_DEFAULT, &texture, nullptr),
                  D3D_OK);
        texture->GetSurfaceLevel(0, &surface);
        EXPECT_EQ(dev->CreateDepthStencilSurface(w, h, D3DFMT_D24S8, D3DMULTISAMPLE_NONE, 0, TRUE, &depth, nullptr),
                  D3D_OK);
    }
    ~Target() {
        surface->Release();
        depth->Release();
        texture->Release();
    }
    void Bind(IDirect3DDevice9* dev) const {
        dev->SetRenderTarget(0, surface);
        dev->SetDepthStencilSurface(depth);
        dev->SetTexture(0, nullptr);
    }
    IDirect3DTexture9* texture = nullptr;
    IDirect3DSurface9* surface = nullptr;
    IDirect3DSurface9* depth = nullptr;
};

inline void BindBackBuffer(IDirect3DDevice9* dev) {
    IDirect3DSurface9* back = nullptr;
    IDirect3DSurface9* depth = nullptr;
    dev->GetRenderTarget(0, &back);
    dev->GetDepthStencilSurface(&depth);
    dev->SetRenderTarget(0, back);
    dev->SetDepthStencilSurface(depth);
    back->Release();
    depth->Release();
}

// Pixels in the rectangle [x0, x1) × [y0, y1) that are `inside`, and all others `outside`.
int CountMismatches(const GlDevice& d, const std::vector<uint8_t>& rgb, int x0, int y0, int x1, int y1, Rgb inside,
                    Rgb outside) {
    int bad = 0;
    for (int y = 0; y < static_cast<int>(d.h); ++y)
        for (int x = 0; x < static_cast<int>(d.w); ++x) {
            const bool in = x >= x0 && x < x1 && y >= y0 && y < y1;
            bad += d.At(rgb, x, y) != (in ? inside : outside);
        }
    return bad;
}

