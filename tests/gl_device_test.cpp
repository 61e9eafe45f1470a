// The OpenGL back end through the Direct3D 9 API, off screen (llvmpipe here): pixel positions,
// culling, depth, blending, sampling and the three shader programs against values worked out by
// hand from Direct3D 9's rules; the PNG writer; the window's keys and exit handlers.
#include "platform/d3d/backend.h"
#include "platform/d3d/gl_shaders.h"
#include "platform/d3d/shader_code.h"
#include "platform/image/png.h"
#include "platform/window/window.h"

#include <SDL2/SDL.h>
#include <gtest/gtest.h>
#include <png.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>
#include <unistd.h>
#include <vector>

namespace {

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

void BindBackBuffer(IDirect3DDevice9* dev) {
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

}  // namespace

TEST(GlDevice, ClearGivesExactlyTheColour) {
    GlDevice d;
    ASSERT_TRUE(d.ok());
    const struct { D3DCOLOR colour; Rgb rgb; } cases[] = {
        {0xFF0C0B0C, {12, 11, 12}}, {0xFFFFFFFF, {255, 255, 255}}, {0x80123456, {0x12, 0x34, 0x56}}, {0x00000000, {0, 0, 0}}};
    for (const auto& c : cases) {
        d.Clear(c.colour);
        const auto rgb = d.Show();
        EXPECT_EQ(CountMismatches(d, rgb, 0, 0, 0, 0, {}, c.rgb), 0) << std::hex << c.colour;
    }
}

// Quads whose edges lie on whole coordinates, Direct3D 9's pixel centres: the top-left rule takes
// the pixels on the left and top edges and leaves those on the right and bottom ones.
TEST(GlDevice, ScreenQuadsCoverExactlyTheirPixels) {
    GlDevice d;
    ASSERT_TRUE(d.ok());
    const struct { float x0, y0, x1, y1; } cases[] = {{0, 0, 160, 90}, {10, 5, 20, 8}, {0, 0, 1, 1}, {159, 89, 160, 90},
                                                      {-5, -5, 3, 2}};
    d.dev->SetPixelShader(d.flatPs);
    d.SetColour(1, 1, 1);
    for (const auto& c : cases) {
        d.Clear(0xFF000000);
        d.Quad(c.x0, c.y0, c.x1, c.y1);
        const auto rgb = d.Show();
        EXPECT_EQ(CountMismatches(d, rgb, static_cast<int>(c.x0), static_cast<int>(c.y0), static_cast<int>(c.x1),
                                  static_cast<int>(c.y1), {255, 255, 255}, {0, 0, 0}),
                  0)
            << c.x0 << "," << c.y0 << " to " << c.x1 << "," << c.y1;
    }
}

// A source painted one column and one row at a time, (red, green) = (x, 2y), copied onto the
// back buffer through a quad with half-texel offsets: every texel lands on its own pixel.
TEST(GlDevice, TexturedCopyWithHalfTexelOffsetsReproducesTheSource) {
    GlDevice d;
    ASSERT_TRUE(d.ok());
    Target source(d.dev, 160, 90);
    source.Bind(d.dev);
    d.Clear(0xFF000000);
    d.dev->SetPixelShader(d.flatPs);
    d.dev->SetRenderState(D3DRS_ALPHABLENDENABLE, TRUE);
    d.dev->SetRenderState(D3DRS_SRCBLEND, D3DBLEND_ONE);
    d.dev->SetRenderState(D3DRS_DESTBLEND, D3DBLEND_ONE);
    for (int x = 0; x < 160; ++x) {
        d.SetColour(static_cast<float>(x) / 255.0f, 0, 0);
        d.Quad(static_cast<float>(x), 0, static_cast<float>(x + 1), 90);
    }
    for (int y = 0; y < 90; ++y) {
        d.SetColour(0, static_cast<float>(2 * y) / 255.0f, 0);
        d.Quad(0, static_cast<float>(y), 160, static_cast<float>(y + 1));
    }
    d.dev->SetRenderState(D3DRS_ALPHABLENDENABLE, FALSE);
    d.dev->SetPixelShader(nullptr);
    for (DWORD filter : {D3DTEXF_POINT, D3DTEXF_LINEAR}) {
        BindBackBuffer(d.dev);
        d.Clear(0xFF0000FF);
        d.dev->SetSamplerState(0, D3DSAMP_MINFILTER, filter);
        d.dev->SetSamplerState(0, D3DSAMP_MAGFILTER, filter);
        d.dev->SetSamplerState(0, D3DSAMP_ADDRESSU, D3DTADDRESS_BORDER);
        d.dev->SetSamplerState(0, D3DSAMP_ADDRESSV, D3DTADDRESS_BORDER);
        d.dev->SetTexture(0, source.texture);
        d.Quad(0, 0, 160, 90, 0, 0.5f / 160, 0.5f / 90, 1 + 0.5f / 160, 1 + 0.5f / 90);
        const auto rgb = d.Show();
        int bad = 0;
        for (int y = 0; y < 90; ++y)
            for (int x = 0; x < 160; ++x) bad += d.At(rgb, x, y) != Rgb{x, 2 * y, 0};
        EXPECT_EQ(bad, 0) << "filter " << filter;
    }
    d.dev->SetTexture(0, nullptr);
}

// Two triangles in clip space through the scene vertex program with identity constants: the
// left one clockwise on screen, the right one counter-clockwise.
TEST(GlDevice, CullModeDropsTheRightWinding) {
    GlDevice d;
    ASSERT_TRUE(d.ok());
    const MeshGeometry* mesh = d.Mesh({-0.9f, -0.5f, 0.5f, 0, 0, -1, -0.5f, 0.5f, 0.5f, 0, 0, -1, -0.1f, -0.5f, 0.5f, 0, 0, -1,
                                       0.1f, -0.5f, 0.5f, 0, 0, -1, 0.5f, 0.5f, 0.5f, 0, 0, -1, 0.9f, -0.5f, 0.5f, 0, 0, -1},
                                      {0, 1, 2, 5, 4, 3});
    const struct { DWORD cull; bool left, right; } cases[] = {
        {D3DCULL_CCW, true, false}, {D3DCULL_CW, false, true}, {D3DCULL_NONE, true, true}};
    for (const auto& c : cases) {
        d.Clear(0xFF000000);
        d.dev->SetRenderState(D3DRS_CULLMODE, c.cull);
        d.SetColour(0, 1, 0);
        d.DrawMesh(mesh, d.flatPs);
        const auto rgb = d.Show();
        EXPECT_EQ(d.At(rgb, 40, 50), (c.left ? Rgb{0, 255, 0} : Rgb{0, 0, 0})) << "cull " << c.cull;
        EXPECT_EQ(d.At(rgb, 120, 50), (c.right ? Rgb{0, 255, 0} : Rgb{0, 0, 0})) << "cull " << c.cull;
    }
}

// The instance offset c5 adds to clip x, y and w: the left triangle moved by one clip unit right
// lands on the right half; with w = 2 it shrinks to half its size around the centre.
TEST(GlDevice, InstanceOffsetMovesTheClipPosition) {
    GlDevice d;
    ASSERT_TRUE(d.ok());
    const MeshGeometry* mesh =
        d.Mesh({-0.9f, -0.5f, 0.5f, 0, 0, -1, -0.5f, 0.5f, 0.5f, 0, 0, -1, -0.1f, -0.5f, 0.5f, 0, 0, -1}, {0, 1, 2});
    const struct { float offset[4]; int litX, litY, darkX, darkY; } cases[] = {
        {{0, 0, 0, 0}, 40, 50, 120, 50}, {{1, 0, 0, 0}, 120, 50, 40, 50}, {{0, 0.6f, 0, 0}, 40, 25, 40, 65},
        {{0, 0, 1, 0}, 60, 48, 30, 60}};
    for (const auto& c : cases) {
        d.Clear(0xFF000000);
        d.dev->SetVertexShaderConstantF(5, c.offset, 1);
        d.SetColour(1, 1, 1);
        d.DrawMesh(mesh, d.flatPs);
        const auto rgb = d.Show();
        EXPECT_EQ(d.At(rgb, c.litX, c.litY), (Rgb{255, 255, 255})) << c.offset[0] << " " << c.offset[1] << " " << c.offset[2];
        EXPECT_EQ(d.At(rgb, c.darkX, c.darkY), (Rgb{0, 0, 0})) << c.offset[0] << " " << c.offset[1] << " " << c.offset[2];
    }
}

// Red at depth 0.5, green at 0.5, blue at 0.6, drawn in that order over a cleared depth; the
// colour that survives follows the depth states.
TEST(GlDevice, DepthTestFollowsTheStates) {
    GlDevice d;
    ASSERT_TRUE(d.ok());
    d.dev->SetPixelShader(d.flatPs);
    const struct {
        const char* what;
        float clearZ;
        DWORD zEnable, zWrite, zFunc;
        Rgb expected;
    } cases[] = {
        {"less or equal: the equal one passes, the farther one fails", 1, D3DZB_TRUE, TRUE, D3DCMP_LESSEQUAL, {0, 255, 0}},
        {"less: the equal one fails too", 1, D3DZB_TRUE, TRUE, D3DCMP_LESS, {255, 0, 0}},
        {"no depth writes: each passes against the cleared depth", 1, D3DZB_TRUE, FALSE, D3DCMP_LESSEQUAL, {0, 0, 255}},
        {"depth test off", 1, D3DZB_FALSE, TRUE, D3DCMP_LESSEQUAL, {0, 0, 255}},
        {"cleared nearer than all", 0.4f, D3DZB_TRUE, TRUE, D3DCMP_LESSEQUAL, {0, 0, 0}},
        {"greater or equal", 0, D3DZB_TRUE, TRUE, D3DCMP_GREATEREQUAL, {0, 0, 255}},
        {"equal: only the ones at the cleared depth", 0.5f, D3DZB_TRUE, TRUE, D3DCMP_EQUAL, {0, 255, 0}},
    };
    for (const auto& c : cases) {
        d.dev->SetRenderState(D3DRS_ZENABLE, D3DZB_TRUE);
        d.Clear(0xFF000000, c.clearZ);
        d.dev->SetRenderState(D3DRS_ZENABLE, c.zEnable);
        d.dev->SetRenderState(D3DRS_ZWRITEENABLE, c.zWrite);
        d.dev->SetRenderState(D3DRS_ZFUNC, c.zFunc);
        d.SetColour(1, 0, 0);
        d.Quad(0, 0, 160, 90, 0.5f);
        d.SetColour(0, 1, 0);
        d.Quad(0, 0, 160, 90, 0.5f);
        d.SetColour(0, 0, 1);
        d.Quad(0, 0, 160, 90, 0.6f);
        const auto rgb = d.Show();
        EXPECT_EQ(d.At(rgb, 80, 45), c.expected) << c.what;
    }
}

// The glow composite's blend: source × blend factor + destination, the source saturated first
// and the sum clamped by the 8-bit target.
TEST(GlDevice, BlendFactorAdditiveCompositeClamps) {
    GlDevice d;
    ASSERT_TRUE(d.ok());
    d.dev->SetPixelShader(d.flatPs);
    const struct { D3DCOLOR background; float source; Rgb expected; } cases[] = {
        {0xFF000000, 1.0f, {254, 221, 239}},
        {0xFF000000, 2.5f, {254, 221, 239}},
        {0xFF101010, 1.0f, {255, 237, 255}},
        {0xFF000000, 0.0f, {0, 0, 0}},
        {0xFF404040, 0.5f, {191, 174, 183}},
    };
    for (const auto& c : cases) {
        d.dev->SetRenderState(D3DRS_ALPHABLENDENABLE, FALSE);
        d.Clear(c.background);
        d.dev->SetRenderState(D3DRS_SRCBLEND, D3DBLEND_BLENDFACTOR);
        d.dev->SetRenderState(D3DRS_DESTBLEND, D3DBLEND_ONE);
        d.dev->SetRenderState(D3DRS_ALPHABLENDENABLE, TRUE);
        d.dev->SetRenderState(D3DRS_BLENDFACTOR, 0xFFFEDDEF);
        d.SetColour(c.source, c.source, c.source);
        d.Quad(0, 0, 160, 90);
        const auto rgb = d.Show();
        const Rgb got = d.At(rgb, 80, 45);
        for (int i = 0; i < 3; ++i) EXPECT_NEAR(got[i], c.expected[i], 1) << std::hex << c.background << " " << c.source;
    }
    d.dev->SetRenderState(D3DRS_ALPHABLENDENABLE, FALSE);
}

// An opaque white source read outside its edges, blended (ONE, INVSRCALPHA) over red: border
// addressing gives the border colour, transparent black by default; wrap and clamp give white.
TEST(GlDevice, AddressingOutsideTheTexture) {
    GlDevice d;
    ASSERT_TRUE(d.ok());
    Target source(d.dev, 16, 16);
    source.Bind(d.dev);
    d.Clear(0xFFFFFFFF);
    BindBackBuffer(d.dev);
    d.dev->SetPixelShader(nullptr);
    const struct { DWORD address, border; Rgb expected; } cases[] = {
        {D3DTADDRESS_BORDER, 0x00000000, {255, 0, 0}},  // transparent black: the red below shows
        {D3DTADDRESS_BORDER, 0xFF00FF00, {0, 255, 0}},
        {D3DTADDRESS_WRAP, 0x00000000, {255, 255, 255}},
        {D3DTADDRESS_CLAMP, 0x00000000, {255, 255, 255}},
    };
    for (const auto& c : cases) {
        d.dev->SetRenderState(D3DRS_ALPHABLENDENABLE, FALSE);
        d.dev->SetTexture(0, nullptr);
        d.Clear(0xFFFF0000);
        d.dev->SetRenderState(D3DRS_ALPHABLENDENABLE, TRUE);
        d.dev->SetRenderState(D3DRS_SRCBLEND, D3DBLEND_ONE);
        d.dev->SetRenderState(D3DRS_DESTBLEND, D3DBLEND_INVSRCALPHA);
        d.dev->SetSamplerState(0, D3DSAMP_ADDRESSU, c.address);
        d.dev->SetSamplerState(0, D3DSAMP_ADDRESSV, c.address);
        d.dev->SetSamplerState(0, D3DSAMP_BORDERCOLOR, c.border);
        d.dev->SetTexture(0, source.texture);
        d.Quad(0, 0, 160, 90, 0, 1.5f, 1.5f, 2.5f, 2.5f);
        const auto rgb = d.Show();
        EXPECT_EQ(d.At(rgb, 80, 45), c.expected) << "address " << c.address << " border " << std::hex << c.border;
    }
    d.dev->SetRenderState(D3DRS_ALPHABLENDENABLE, FALSE);
    d.dev->SetTexture(0, nullptr);
}

// The scene programs on a triangle whose normals face -z, lit from a point far along a direction:
// s = (dot(n, N) + 1) × 0.9 times the colour (0.2, 0.4, 0.1).
TEST(GlDevice, ScenePixelProgramFollowsTheLight) {
    GlDevice d;
    ASSERT_TRUE(d.ok());
    IDirect3DPixelShader9* scenePs = nullptr;
    ASSERT_EQ(d.dev->CreatePixelShader(kScenePs.data(), &scenePs), D3D_OK) << D3DGetLastErrorText();
    const MeshGeometry* mesh = d.Mesh({-1, -1, 0.5f, 0, 0, -1, -1, 3, 0.5f, 0, 0, -1, 3, -1, 0.5f, 0, 0, -1}, {0, 1, 2});
    const struct { const char* what; float light[4]; Rgb expected; } cases[] = {
        {"facing the light: 1.8 x colour", {0, 0, -1e6f, 0}, {92, 184, 46}},
        {"facing away: black", {0, 0, 1e6f, 0}, {0, 0, 0}},
        {"edge-on: 0.9 x colour", {1e6f, 0, 0.5f, 0}, {46, 92, 23}},
    };
    for (const auto& c : cases) {
        d.Clear(0xFF808080);
        d.dev->SetVertexShaderConstantF(4, c.light, 1);
        d.SetColour(0.2f, 0.4f, 0.1f, 0.5f);
        d.DrawMesh(mesh, scenePs);
        const auto rgb = d.Show();
        for (const auto& at : {std::array<int, 2>{10, 10}, {80, 45}, {150, 80}}) {
            const Rgb got = d.At(rgb, at[0], at[1]);
            for (int i = 0; i < 3; ++i) EXPECT_NEAR(got[i], c.expected[i], 1) << c.what << " at " << at[0] << "," << at[1];
        }
    }
    d.dev->SetPixelShader(nullptr);
    scenePs->Release();
}

// The glow program on a single white column at x = 80 with a step of exactly one texel: each
// output column is the weight of its distance times the gain, or black below the threshold.
TEST(GlDevice, GlowProgramWeightsGainAndGate) {
    GlDevice d;
    ASSERT_TRUE(d.ok());
    IDirect3DPixelShader9* glowPs = nullptr;
    ASSERT_EQ(d.dev->CreatePixelShader(kGlowPs.data(), &glowPs), D3D_OK) << D3DGetLastErrorText();
    Target source(d.dev, 160, 90);
    source.Bind(d.dev);
    d.Clear(0xFF000000);
    d.dev->SetPixelShader(d.flatPs);
    d.SetColour(1, 1, 1);
    d.Quad(80, 0, 81, 90);
    BindBackBuffer(d.dev);
    d.dev->SetSamplerState(0, D3DSAMP_MINFILTER, D3DTEXF_LINEAR);
    d.dev->SetSamplerState(0, D3DSAMP_MAGFILTER, D3DTEXF_LINEAR);
    d.dev->SetSamplerState(0, D3DSAMP_ADDRESSU, D3DTADDRESS_BORDER);
    d.dev->SetSamplerState(0, D3DSAMP_ADDRESSV, D3DTADDRESS_BORDER);
    const double w[4] = {0.21610594, 0.19071282, 0.13107488, 0.07015932};
    const struct { float threshold, gain; } cases[] = {{0, 1}, {0, 2}, {0.5f, 1}, {1.0f, 2}};
    for (const auto& c : cases) {
        d.Clear(0xFF404040);
        d.dev->SetPixelShader(glowPs);
        const float step[4] = {1.0f / 160, 0, c.threshold, c.gain};
        d.dev->SetPixelShaderConstantF(0, step, 1);
        d.dev->SetTexture(0, source.texture);
        d.Quad(0, 0, 160, 90, 0, 0.5f / 160, 0.5f / 90, 1 + 0.5f / 160, 1 + 0.5f / 90);
        d.dev->SetTexture(0, nullptr);
        const auto rgb = d.Show();
        for (int x = 72; x <= 88; ++x) {
            const int k = std::abs(x - 80);
            int expected = k <= 3 ? static_cast<int>(std::lround(std::min(1.0, w[k] * c.gain) * 255.0)) : 0;
            if (c.threshold > 0 && x != 80) expected = 0;  // a black centre is below the gate
            const Rgb got = d.At(rgb, x, 45);
            EXPECT_NEAR(got[0], expected, 1) << "x " << x << " threshold " << c.threshold << " gain " << c.gain;
            EXPECT_EQ(got[0], got[1]);
            EXPECT_EQ(got[0], got[2]);
        }
    }
    d.dev->SetPixelShader(nullptr);
    glowPs->Release();
}

TEST(GlDevice, ShaderErrorsAreReportedAtCreation) {
    GlDevice d;
    ASSERT_TRUE(d.ok());
    const struct { const DWORD* code; const char* mention; } cases[] = {
        {kBadPs.data(), "bad_ps"}, {kFarRegisterPs.data(), "far_ps"}, {kUnknownPs.data(), "no_such_ps"}};
    for (const auto& c : cases) {
        IDirect3DPixelShader9* ps = nullptr;
        EXPECT_EQ(d.dev->CreatePixelShader(c.code, &ps), D3DERR_INVALIDCALL);
        EXPECT_EQ(ps, nullptr);
        EXPECT_NE(std::string(D3DGetLastErrorText()).find(c.mention), std::string::npos) << D3DGetLastErrorText();
    }
    // The device still draws afterwards.
    d.dev->SetPixelShader(d.flatPs);
    d.SetColour(0, 0, 1);
    d.Quad(0, 0, 160, 90);
    EXPECT_EQ(d.At(d.Show(), 0, 0), (Rgb{0, 0, 255}));
}

// A small lit scene with a glow-like pass, rendered twice into fresh devices.
TEST(GlDevice, TheSameFrameIsBitIdentical) {
    std::vector<uint8_t> pictures[2];
    for (auto& picture : pictures) {
        GlDevice d(320, 180);
        ASSERT_TRUE(d.ok());
        IDirect3DPixelShader9* scenePs = nullptr;
        IDirect3DPixelShader9* glowPs = nullptr;
        ASSERT_EQ(d.dev->CreatePixelShader(kScenePs.data(), &scenePs), D3D_OK);
        ASSERT_EQ(d.dev->CreatePixelShader(kGlowPs.data(), &glowPs), D3D_OK);
        const MeshGeometry* octahedron = d.Mesh(
            {0, 0, 0.2f, 0, 0, -1, 0.3f, 0, 0.5f, 1, 0, 0, 0, 0.3f, 0.5f, 0, 1, 0, -0.3f, 0, 0.5f, -1, 0, 0, 0, -0.3f, 0.5f, 0,
             -1, 0, 0, 0, 0.8f, 0, 0, 1},
            {0, 2, 1, 0, 3, 2, 0, 4, 3, 0, 1, 4, 5, 1, 2, 5, 2, 3, 5, 3, 4, 5, 4, 1});
        Target target(d.dev, 320, 180);
        target.Bind(d.dev);
        d.Clear(0xFF0C0B0C);
        const float light[4] = {2, 3, -4, 0};
        d.dev->SetVertexShaderConstantF(4, light, 1);
        for (int i = 0; i < 50; ++i) {
            const float offset[4] = {-0.9f + 0.037f * static_cast<float>(i), 0.5f * std::sin(0.3f * static_cast<float>(i)),
                                     1.0f + 0.02f * static_cast<float>(i), 0};
            d.dev->SetVertexShaderConstantF(5, offset, 1);
            d.SetColour(0.3f + 0.01f * static_cast<float>(i), 0.8f, 0.5f, 1);
            d.DrawMesh(octahedron, scenePs);
        }
        BindBackBuffer(d.dev);
        d.dev->SetSamplerState(0, D3DSAMP_MINFILTER, D3DTEXF_LINEAR);
        d.dev->SetSamplerState(0, D3DSAMP_MAGFILTER, D3DTEXF_LINEAR);
        d.dev->SetPixelShader(glowPs);
        const float step[4] = {0.0075f, 0.004f, 0, 2};
        d.dev->SetPixelShaderConstantF(0, step, 1);
        d.dev->SetTexture(0, target.texture);
        d.Quad(0, 0, 320, 180, 0, 0.5f / 320, 0.5f / 180, 1 + 0.5f / 320, 1 + 0.5f / 180);
        d.dev->SetTexture(0, nullptr);
        d.dev->SetPixelShader(nullptr);
        picture = d.Show();
        scenePs->Release();
        glowPs->Release();
    }
    EXPECT_TRUE(pictures[0] == pictures[1]);
    long lit = 0;
    for (size_t i = 0; i < pictures[0].size(); i += 3) lit += pictures[0][i + 1] > 60;
    EXPECT_GT(lit, 500);
}

TEST(GlDevice, HeadlessWindowHandleDrawsOffScreen) {
    WindowOptions options;
    options.mode = WindowMode::Headless;
    SetWindowOptions(options);
    HWND window = CreateWindowExA(0, "EDIT", "EDIT", WS_POPUP | WS_VISIBLE, 0, 0, 1280, 720, nullptr, nullptr, nullptr,
                                  nullptr);
    ASSERT_NE(window, nullptr);
    GlDevice d(64, 32, window);
    ASSERT_TRUE(d.ok());
    d.Clear(0xFF336699);
    EXPECT_EQ(d.At(d.Show(), 63, 31), (Rgb{0x33, 0x66, 0x99}));
}

// On a real display (skipped without one): a device on a window presents and reads back its
// picture, the window's drawable is the size asked for, and closing the window is a press of Escape.
TEST(GlDevice, WindowedDevicePresentsAndClosingIsEscape) {
    if (!DisplayAvailable()) GTEST_SKIP() << "no display";
    WindowOptions options;
    options.mode = WindowMode::Windowed;
    options.pace = PaceMode::Display;
    SetWindowOptions(options);
    HWND window = CreateWindowExA(0, "EDIT", "EDIT", WS_POPUP | WS_VISIBLE, 0, 0, 640, 480, nullptr, nullptr, nullptr,
                                  nullptr);
    ASSERT_NE(window, nullptr) << D3DGetLastErrorText();
    GlDevice d(320, 180, window);
    ASSERT_TRUE(d.ok());
    int width = 0, height = 0;
    SDL_GL_GetDrawableSize(SDL_GL_GetCurrentWindow(), &width, &height);
    EXPECT_EQ(width, 640);
    EXPECT_EQ(height, 480);
    d.Clear(0xFFFF0000);
    d.dev->SetPixelShader(d.flatPs);
    d.SetColour(1, 1, 1);
    d.Quad(0, 0, 160, 90);
    const auto rgb = d.Show();
    EXPECT_EQ(d.At(rgb, 159, 89), (Rgb{255, 255, 255}));
    EXPECT_EQ(d.At(rgb, 160, 90), (Rgb{255, 0, 0}));

    InjectKeyState(VK_ESCAPE, 0);
    SDL_Event quit = {};
    quit.type = SDL_QUIT;
    SDL_PushEvent(&quit);
    EXPECT_EQ(GetAsyncKeyState(VK_ESCAPE) & 1, 1);
    EXPECT_EQ(GetAsyncKeyState(VK_ESCAPE) & 1, 0);
}

// Prints what a DrawMesh costs on this machine's OpenGL, with a constant upload before each draw
// as the show does; not a timed assertion.
TEST(GlDeviceBenchmark, DrawMeshCost) {
    GlDevice d(1280, 720);
    ASSERT_TRUE(d.ok());
    IDirect3DPixelShader9* scenePs = nullptr;
    ASSERT_EQ(d.dev->CreatePixelShader(kScenePs.data(), &scenePs), D3D_OK);
    // A cube of 12 triangles, 0.02 clip units across: a few pixels on screen.
    std::vector<float> vertices;
    std::vector<WORD> indices;
    for (int face = 0; face < 6; ++face) {
        const int axis = face % 3;
        const float sign = face < 3 ? 1.0f : -1.0f;
        for (int corner = 0; corner < 4; ++corner) {
            float p[3];
            p[axis] = sign * 0.01f;
            p[(axis + 1) % 3] = (corner & 1) ? 0.01f : -0.01f;
            p[(axis + 2) % 3] = (corner & 2) ? 0.01f : -0.01f;
            float n[3] = {0, 0, 0};
            n[axis] = sign;
            vertices.insert(vertices.end(), {p[0], p[1], p[2] + 0.5f, n[0], n[1], n[2]});
        }
        const WORD b = static_cast<WORD>(face * 4);
        indices.insert(indices.end(), {b, static_cast<WORD>(b + 1), static_cast<WORD>(b + 2), static_cast<WORD>(b + 2),
                                       static_cast<WORD>(b + 1), static_cast<WORD>(b + 3)});
    }
    const MeshGeometry* cube = d.Mesh(vertices, indices);
    d.dev->SetRenderState(D3DRS_CULLMODE, D3DCULL_NONE);
    std::vector<uint8_t> rgb(1280 * 720 * 3);
    // The best of three frames of `draws` draws, each frame cleared, presented and read back.
    auto frameMs = [&](int draws) {
        double best = 1e9;
        for (int round = 0; round < 3; ++round) {
            const auto start = std::chrono::steady_clock::now();
            d.Clear(0xFF0C0B0C);
            for (int i = 0; i < draws; ++i) {
                const float offset[4] = {-0.95f + 1.9f * static_cast<float>(i % 100) / 100.0f,
                                         -0.95f + 1.9f * static_cast<float>(i / 100 % 100) / 100.0f, 0, 0};
                const float colour[4] = {0.5f, 0.3f, 0.2f, 1};
                d.dev->SetVertexShaderConstantF(5, offset, 1);
                d.dev->SetPixelShaderConstantF(0, colour, 1);
                d.DrawMesh(cube, scenePs);
            }
            d.dev->EndScene();
            d.dev->Present(nullptr, nullptr, nullptr, nullptr);
            d.dev->ReadPresentedImage(rgb.data(), 1280, 720);
            d.dev->BeginScene();
            best = std::min(best, std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count());
        }
        return best;
    };
    constexpr int kDraws = 10000;
    const double empty = frameMs(0), full = frameMs(kDraws);
    std::printf("GL back end: DrawMesh of a 12-triangle mesh with its two constant uploads: %.4f ms per call; "
                "a 1280 x 720 frame's clear, present and read-back: %.1f ms\n",
                (full - empty) / kDraws, empty);
    d.dev->SetPixelShader(nullptr);
    scenePs->Release();
}

// ---- PNG output ----

namespace {

std::vector<uint8_t> ReadPng(const std::string& path, int* width, int* height) {
    std::vector<uint8_t> rgb;
    png_image image = {};
    image.version = PNG_IMAGE_VERSION;
    if (!png_image_begin_read_from_file(&image, path.c_str())) return rgb;
    image.format = PNG_FORMAT_RGB;
    rgb.resize(PNG_IMAGE_SIZE(image));
    if (!png_image_finish_read(&image, nullptr, rgb.data(), 0, nullptr)) return {};
    *width = static_cast<int>(image.width);
    *height = static_cast<int>(image.height);
    return rgb;
}

std::filesystem::path TempFolder() {
    auto folder = std::filesystem::temp_directory_path() / ("gl_device_test_" + std::to_string(::getpid()));
    std::filesystem::create_directories(folder);
    return folder;
}

int FilesIn(const std::filesystem::path& folder) {
    int n = 0;
    for ([[maybe_unused]] const auto& entry : std::filesystem::directory_iterator(folder)) ++n;
    return n;
}

}  // namespace

TEST(PngWriter, WritesRowsTopDownAndReplacesAnOldFile) {
    const auto folder = TempFolder();
    const std::string path = (folder / "frame.png").string();
    const uint8_t first[] = {255, 0, 0, 0, 255, 0, 0, 0, 255, 1, 2, 3, 4, 5, 6, 7, 8, 9};  // 3 × 2
    const uint8_t second[] = {9, 9, 9, 200, 100, 50};                                     // 1 × 2
    std::string error;
    ASSERT_TRUE(WritePngRgb(path.c_str(), first, 3, 2, &error)) << error;
    int w = 0, h = 0;
    EXPECT_EQ(ReadPng(path, &w, &h), std::vector<uint8_t>(first, first + sizeof first));
    EXPECT_EQ(w, 3);
    EXPECT_EQ(h, 2);
    ASSERT_TRUE(WritePngRgb(path.c_str(), second, 1, 2, &error)) << error;
    EXPECT_EQ(ReadPng(path, &w, &h), std::vector<uint8_t>(second, second + sizeof second));
    EXPECT_EQ(FilesIn(folder), 1);  // no temporary left
    std::filesystem::remove_all(folder);
}

TEST(PngWriter, AFailedWriteLeavesNoFileAndSaysWhy) {
    const auto folder = TempFolder();
    const uint8_t pixel[] = {1, 2, 3};
    const struct { std::string path; int width; } cases[] = {
        {(folder / "missing" / "frame.png").string(), 1},
        {(folder / "empty.png").string(), 0},
    };
    for (const auto& c : cases) {
        std::string error;
        EXPECT_FALSE(WritePngRgb(c.path.c_str(), pixel, c.width, 1, &error));
        EXPECT_NE(error.find(c.path), std::string::npos) << error;
    }
    EXPECT_EQ(FilesIn(folder), 0);
    std::filesystem::remove_all(folder);
}

// ---- the window's keys and the end of the process ----

TEST(Window, InjectedKeysAreReportedUntilCleared) {
    InjectKeyState(VK_ESCAPE, static_cast<SHORT>(0x8001));
    EXPECT_EQ(GetAsyncKeyState(VK_ESCAPE), static_cast<SHORT>(0x8001));
    EXPECT_EQ(GetAsyncKeyState(VK_ESCAPE), static_cast<SHORT>(0x8001));
    EXPECT_EQ(GetAsyncKeyState(VK_SPACE), 0);
    InjectKeyState(VK_ESCAPE, 0);
    EXPECT_EQ(GetAsyncKeyState(VK_ESCAPE), 0);
    EXPECT_EQ(GetAsyncKeyState('A'), 0);  // not a watched key
}

TEST(WindowDeathTest, ExitProcessRunsTheHandlersLastFirstAndExitsWithTheCode) {
    EXPECT_EXIT(
        {
            AtExitProcess([] { std::fputs("first\n", stderr); });
            AtExitProcess([] { std::fputs("second ", stderr); });
            ExitProcess(7);
        },
        ::testing::ExitedWithCode(7), "second first");
}
