// The OpenGL back end through the Direct3D 9 API, off screen (llvmpipe here): pixel positions,
// sampling and the shader programs against values worked out by hand from Direct3D 9's rules; a
// device on a window. Culling, depth, the blend factor and the glow are in the rules every back
// end runs (device_rules.h).
#include "gl_device_fixture.h"

#include "platform/window/window.h"

#include <SDL2/SDL.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <unistd.h>
#include <vector>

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
