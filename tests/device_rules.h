// The device's rules as one table of cases that every back end runs: culling, the depth states,
// the blend factor and the glow program, with values worked out by hand from Direct3D 9's rules.
// Only the device API and the show's own programs are used, so that the same cases run natively
// (device_rules_test.cpp: the null device, soft, GL) and in the browser on WebGL
// (web/device_rules_page.cpp). No test framework here: a case notes what it found in RuleChecks.
// On the null device, which draws nothing, only the calls are checked.
#pragma once

#include "platform/d3d/backend.h"
#include "platform/d3d/shader_code.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <deque>
#include <string>
#include <vector>

namespace rules {

constexpr auto kSceneVs = PackShaderCode(D3DVS_VERSION_1_1, "scene_vs");
constexpr auto kScenePs = PackShaderCode(D3DPS_VERSION_2_0, "scene_ps");
constexpr auto kGlowPs = PackShaderCode(D3DPS_VERSION_2_0, "glow_ps");

// Known: a back end that filters bilinearly in float arithmetic (the CPU rasterizer, and WebGL's
// border sampling in the pixel stage) reads a white texel at its centre between black ones as just
// below 1, so a glow threshold of exactly 1 gates it; OpenGL's sampler, with fixed-point weights as
// Direct3D's hardware has, reads exactly 1 and passes it, as the rule says.
constexpr char kArithmeticFilterCase[] = "column, threshold 1.0 gain 2 at (80, 45)";

// What a case found wrong, one line each; failures that begin with a known difference of this
// back end go to `known` instead.
struct RuleChecks {
    bool pixels = true;  // false on the null device
    std::vector<const char*> knownDifferences;
    std::vector<std::string> failures, known;

    void Call(HRESULT hr, const char* what) {
        if (hr != D3D_OK) failures.push_back(std::string(what) + " failed: " + D3DGetLastErrorText());
    }
    void Near(int got, int expected, int tolerance, const std::string& what) {
        if (!pixels || std::abs(got - expected) <= tolerance) return;
        std::string line = what + ": " + std::to_string(got) + ", expected " + std::to_string(expected) +
                           (tolerance ? " ± " + std::to_string(tolerance) : "");
        for (const char* difference : knownDifferences)
            if (line.rfind(difference, 0) == 0) return known.push_back(std::move(line));
        failures.push_back(std::move(line));
    }
};

struct Rgb {
    int r, g, b;
};

// A device of w × h with its depth surface on the back end, the scene programs and the glow
// program. The scene pixel program gives 0.9 × c0 for a zero normal: Colour(k) writes k.
class RuleDevice {
public:
    RuleDevice(D3DBackendKind backend, RuleChecks& checks, int width, int height) : m_checks(checks), w(width), h(height) {
        D3DLayerOptions options;
        options.backend = backend;
        options.threads = 2;
        D3DSetLayerOptions(options);
        m_d3d = Direct3DCreate9(D3D_SDK_VERSION);
        D3DPRESENT_PARAMETERS pp = {};
        pp.BackBufferWidth = static_cast<UINT>(width);
        pp.BackBufferHeight = static_cast<UINT>(height);
        pp.BackBufferFormat = D3DFMT_A8R8G8B8;
        pp.EnableAutoDepthStencil = TRUE;
        pp.AutoDepthStencilFormat = D3DFMT_D24S8;
        checks.Call(m_d3d->CreateDevice(0, D3DDEVTYPE_HAL, nullptr, 0, &pp, &dev), "CreateDevice");
        if (!dev) return;
        checks.Call(dev->CreateVertexShader(kSceneVs.data(), &m_vs), "CreateVertexShader scene_vs");
        checks.Call(dev->CreatePixelShader(kScenePs.data(), &m_ps), "CreatePixelShader scene_ps");
        checks.Call(dev->CreatePixelShader(kGlowPs.data(), &glow), "CreatePixelShader glow_ps");
        dev->BeginScene();
    }
    ~RuleDevice() {
        for (MeshGeometry& mesh : m_meshes) dev->UnregisterMesh(&mesh);
        if (glow) glow->Release();
        if (m_ps) m_ps->Release();
        if (m_vs) m_vs->Release();
        if (dev) dev->Release();
        m_d3d->Release();
    }
    bool Ok() const { return dev && m_vs && m_ps && glow; }

    void Clear(D3DCOLOR colour, float z = 1.0f) {
        m_checks.Call(dev->Clear(0, nullptr, D3DCLEAR_TARGET | D3DCLEAR_ZBUFFER, colour, z, 0), "Clear");
    }

    // Triangles given by screen corners (x, y, depth), pixel centres on whole coordinates, drawn
    // through the scene programs with c0 = colour / 0.9 (the colour written, before saturation).
    void Triangles(const std::vector<float>& corners, const float colour[4]) {
        auto& vertices = m_vertices.emplace_back();
        auto& indices = m_indices.emplace_back();
        for (size_t i = 0; i + 2 < corners.size(); i += 3) {
            vertices.insert(vertices.end(), {corners[i] / (w * 0.5f) - 1.0f, 1.0f - corners[i + 1] / (h * 0.5f),
                                             corners[i + 2], 0.0f, 0.0f, 0.0f});
            indices.push_back(static_cast<WORD>(indices.size()));
        }
        MeshGeometry& mesh = m_meshes.emplace_back();
        mesh.vertices = vertices.data();
        mesh.indices = indices.data();
        mesh.vertexCount = static_cast<UINT>(vertices.size() / 6);
        mesh.faceCount = static_cast<UINT>(indices.size() / 3);
        m_checks.Call(dev->RegisterMesh(&mesh), "RegisterMesh");
        // Rows of the matrix c0..c3 give clip (x, y, z, 1); c4 the light, c5 no instance offset.
        const float registers[6][4] = {{1, 0, 0, 0}, {0, 1, 0, 0}, {0, 0, 1, 0}, {0, 0, 0, 1}, {0, 0, -10, 0}, {0, 0, 0, 0}};
        const float c0[4] = {colour[0] / 0.9f, colour[1] / 0.9f, colour[2] / 0.9f, colour[3] / 0.9f};
        dev->SetFVF(D3DFVF_XYZ | D3DFVF_NORMAL);
        dev->SetVertexShader(m_vs);
        dev->SetPixelShader(m_ps);
        dev->SetVertexShaderConstantF(0, &registers[0][0], 6);
        dev->SetPixelShaderConstantF(0, c0, 1);
        m_checks.Call(dev->DrawMesh(&mesh), "DrawMesh");
    }
    // The rectangle [x0, x1] × [y0, y1] at depth z as two triangles, clockwise on screen (Direct3D's
    // front faces), or counter-clockwise when turned.
    void Rectangle(float x0, float y0, float x1, float y1, float z, const float colour[4], bool turned = false) {
        if (turned)
            Triangles({x0, y0, z, x0, y1, z, x1, y0, z, x1, y0, z, x0, y1, z, x1, y1, z}, colour);
        else
            Triangles({x0, y0, z, x1, y0, z, x0, y1, z, x1, y0, z, x1, y1, z, x0, y1, z}, colour);
    }

    // A pre-transformed quad over [0, qw] × [0, qh] with texture corners (u0, v0), (u1, v1).
    void Quad(float qw, float qh, float u0, float v0, float u1, float v1) {
        const ScreenVertexData quad[4] = {{0, 0, 0, 1, u0, v0}, {qw, 0, 0, 1, u1, v0}, {0, qh, 0, 1, u0, v1}, {qw, qh, 0, 1, u1, v1}};
        dev->SetFVF(D3DFVF_XYZRHW | D3DFVF_TEX1);
        m_checks.Call(dev->DrawPrimitiveUP(D3DPT_TRIANGLESTRIP, 2, quad, sizeof(ScreenVertexData)), "DrawPrimitiveUP");
    }

    // Ends the scene, presents and reads the picture (black on the null device); the next scene begins.
    std::vector<uint8_t> Picture() {
        dev->EndScene();
        m_checks.Call(dev->Present(nullptr, nullptr, nullptr, nullptr), "Present");
        std::vector<uint8_t> rgb(static_cast<size_t>(w) * h * 3);
        if (!dev->ReadPresentedImage(rgb.data(), static_cast<UINT>(w), static_cast<UINT>(h)) && m_checks.pixels)
            m_checks.failures.push_back("ReadPresentedImage failed");
        dev->BeginScene();
        return rgb;
    }
    Rgb At(const std::vector<uint8_t>& rgb, int x, int y) const {
        const uint8_t* p = &rgb[(static_cast<size_t>(y) * w + static_cast<size_t>(x)) * 3];
        return {p[0], p[1], p[2]};
    }
    void Expect(const std::vector<uint8_t>& rgb, int x, int y, Rgb expected, int tolerance, const std::string& what) {
        const Rgb got = At(rgb, x, y);
        const std::string at = what + " at (" + std::to_string(x) + ", " + std::to_string(y) + ")";
        m_checks.Near(got.r, expected.r, tolerance, at + " red");
        m_checks.Near(got.g, expected.g, tolerance, at + " green");
        m_checks.Near(got.b, expected.b, tolerance, at + " blue");
    }

    IDirect3DDevice9* dev = nullptr;
    IDirect3DPixelShader9* glow = nullptr;

private:
    RuleChecks& m_checks;
    IDirect3D9* m_d3d = nullptr;
    IDirect3DVertexShader9* m_vs = nullptr;
    IDirect3DPixelShader9* m_ps = nullptr;
    // Registered until the device goes (unregistering makes a recording back end draw first).
    std::deque<std::vector<float>> m_vertices;
    std::deque<std::vector<WORD>> m_indices;
    std::deque<MeshGeometry> m_meshes;

public:
    const int w, h;
};

// A w × h render texture for a source picture, painted by drawing into it.
class SourceTexture {
public:
    SourceTexture(RuleDevice& d, RuleChecks& checks, int w, int h) : m_d(d) {
        checks.Call(d.dev->CreateTexture(static_cast<UINT>(w), static_cast<UINT>(h), 1, D3DUSAGE_RENDERTARGET,
                                         D3DFMT_A8R8G8B8, D3DPOOL_DEFAULT, &texture, nullptr),
                    "CreateTexture");
        if (texture) texture->GetSurfaceLevel(0, &m_surface);
        d.dev->GetRenderTarget(0, &m_back);
        d.dev->GetDepthStencilSurface(&m_depth);
    }
    ~SourceTexture() {
        m_back->Release();
        m_depth->Release();
        if (m_surface) m_surface->Release();
        if (texture) texture->Release();
    }
    // Draws into the texture (no depth) until Done.
    void Begin(D3DCOLOR clear) {
        m_d.dev->SetRenderTarget(0, m_surface);
        m_d.dev->SetDepthStencilSurface(nullptr);
        m_d.dev->Clear(0, nullptr, D3DCLEAR_TARGET, clear, 1.0f, 0);
    }
    void Done() {
        m_d.dev->SetRenderTarget(0, m_back);
        m_d.dev->SetDepthStencilSurface(m_depth);
    }
    // The texture `background` but for column x, which is `colour`.
    void Column(D3DCOLOR background, float x, const float colour[4], float height) {
        Begin(background);
        m_d.dev->SetRenderState(D3DRS_ZENABLE, D3DZB_FALSE);
        m_d.Rectangle(x - 0.5f, -0.5f, x + 0.5f, height - 0.5f, 0.5f, colour);
        Done();
    }
    // The glow program with `constants` (c0) over the whole target, each pixel reading its texel.
    std::vector<uint8_t> Glow(const float constants[4]) {
        const auto w = static_cast<float>(m_d.w), h = static_cast<float>(m_d.h);
        m_d.dev->SetPixelShader(m_d.glow);
        m_d.dev->SetPixelShaderConstantF(0, constants, 1);
        m_d.dev->SetTexture(0, texture);
        m_d.Quad(w, h, 0.5f / w, 0.5f / h, 1 + 0.5f / w, 1 + 0.5f / h);
        m_d.dev->SetTexture(0, nullptr);
        m_d.dev->SetPixelShader(nullptr);
        return m_d.Picture();
    }
    IDirect3DTexture9* texture = nullptr;

private:
    RuleDevice& m_d;
    IDirect3DSurface9* m_surface = nullptr;
    IDirect3DSurface9* m_back = nullptr;
    IDirect3DSurface9* m_depth = nullptr;
};

inline void LinearBorder(IDirect3DDevice9* dev) {
    dev->SetSamplerState(0, D3DSAMP_MINFILTER, D3DTEXF_LINEAR);
    dev->SetSamplerState(0, D3DSAMP_MAGFILTER, D3DTEXF_LINEAR);
    dev->SetSamplerState(0, D3DSAMP_ADDRESSU, D3DTADDRESS_BORDER);
    dev->SetSamplerState(0, D3DSAMP_ADDRESSV, D3DTADDRESS_BORDER);
}

// ---- the rules ----

// Culling: Direct3D's default (D3DCULL_CCW) keeps clockwise faces, D3DCULL_CW keeps
// counter-clockwise ones, D3DCULL_NONE both; the left and right halves of one picture too.
inline void Culling(D3DBackendKind backend, RuleChecks& checks) {
    const struct { DWORD mode; bool set, turned, drawn; } cases[] = {
        {D3DCULL_CCW, false, false, true}, {D3DCULL_CCW, false, true, false}, {D3DCULL_CCW, true, false, true},
        {D3DCULL_CCW, true, true, false},  {D3DCULL_CW, true, false, false},  {D3DCULL_CW, true, true, true},
        {D3DCULL_NONE, true, false, true}, {D3DCULL_NONE, true, true, true},
    };
    const float white[4] = {1, 1, 1, 1}, green[4] = {0, 1, 0, 1};
    RuleDevice d(backend, checks, 160, 90);  // the default cases first, on the fresh device
    if (!d.Ok()) return;
    for (const auto& c : cases) {
        d.Clear(0xFF000000);
        if (c.set) d.dev->SetRenderState(D3DRS_CULLMODE, c.mode);
        d.Rectangle(1, 1, 6, 6, 0.5f, white, c.turned);
        const int v = c.drawn ? 255 : 0;
        d.Expect(d.Picture(), 3, 3, {v, v, v}, 0,
                 "cull " + std::to_string(c.mode) + (c.set ? "" : " (default)") + (c.turned ? " counter-clockwise" : " clockwise"));
    }
    // A clockwise triangle on the left, a counter-clockwise one on the right, in one draw.
    const struct { DWORD cull; bool left, right; } halves[] = {
        {D3DCULL_CCW, true, false}, {D3DCULL_CW, false, true}, {D3DCULL_NONE, true, true}};
    for (const auto& c : halves) {
        d.Clear(0xFF000000);
        d.dev->SetRenderState(D3DRS_CULLMODE, c.cull);
        d.Triangles({8, 67.5f, 0.5f, 40, 22.5f, 0.5f, 72, 67.5f, 0.5f, 152, 67.5f, 0.5f, 120, 22.5f, 0.5f, 88, 67.5f, 0.5f}, green);
        const auto rgb = d.Picture();
        const std::string what = "cull " + std::to_string(c.cull);
        d.Expect(rgb, 40, 50, {0, c.left ? 255 : 0, 0}, 0, what + " left");
        d.Expect(rgb, 120, 50, {0, c.right ? 255 : 0, 0}, 0, what + " right");
    }
}

// The depth states: draws in order over a cleared depth; the colour that survives.
inline void Depth(D3DBackendKind backend, RuleChecks& checks) {
    struct Draw {
        float colour[3], z;
    };
    const Draw redHalf = {{1, 0, 0}, 0.5f}, greenHalf = {{0, 1, 0}, 0.5f}, blueFar = {{0, 0, 1}, 0.6f};
    const struct {
        const char* what;
        float clearZ;
        DWORD zEnable, zWrite, zFunc;
        std::vector<Draw> draws;
        Rgb expected;
    } cases[] = {
        {"less or equal: the equal one passes, the farther one fails", 1, D3DZB_TRUE, TRUE, D3DCMP_LESSEQUAL,
         {redHalf, greenHalf, blueFar}, {0, 255, 0}},
        {"less: the equal one fails too", 1, D3DZB_TRUE, TRUE, D3DCMP_LESS, {redHalf, greenHalf, blueFar}, {255, 0, 0}},
        {"no depth writes: each passes against the cleared depth", 1, D3DZB_TRUE, FALSE, D3DCMP_LESSEQUAL,
         {redHalf, greenHalf, blueFar}, {0, 0, 255}},
        {"depth test off", 1, D3DZB_FALSE, TRUE, D3DCMP_LESSEQUAL, {redHalf, greenHalf, blueFar}, {0, 0, 255}},
        {"cleared nearer than all", 0.4f, D3DZB_TRUE, TRUE, D3DCMP_LESSEQUAL, {redHalf, greenHalf, blueFar}, {0, 0, 0}},
        {"greater or equal", 0, D3DZB_TRUE, TRUE, D3DCMP_GREATEREQUAL, {redHalf, greenHalf, blueFar}, {0, 0, 255}},
        {"equal: only the ones at the cleared depth", 0.5f, D3DZB_TRUE, TRUE, D3DCMP_EQUAL,
         {redHalf, greenHalf, blueFar}, {0, 255, 0}},
        {"a farther second draw fails", 1, D3DZB_TRUE, TRUE, D3DCMP_LESSEQUAL, {{{1, 0, 0}, 0.25f}, {{0, 1, 0}, 0.75f}},
         {255, 0, 0}},
        {"a nearer second draw passes", 1, D3DZB_TRUE, TRUE, D3DCMP_LESSEQUAL, {{{1, 0, 0}, 0.75f}, {{0, 1, 0}, 0.25f}},
         {0, 255, 0}},
        {"without writes the first leaves nothing to test against", 1, D3DZB_TRUE, FALSE, D3DCMP_LESSEQUAL,
         {{{1, 0, 0}, 0.25f}, {{0, 1, 0}, 0.75f}}, {0, 255, 0}},
    };
    RuleDevice d(backend, checks, 16, 16);
    if (!d.Ok()) return;
    for (const auto& c : cases) {
        d.dev->SetRenderState(D3DRS_ZENABLE, D3DZB_TRUE);
        d.Clear(0xFF000000, c.clearZ);
        d.dev->SetRenderState(D3DRS_ZENABLE, c.zEnable);
        d.dev->SetRenderState(D3DRS_ZWRITEENABLE, c.zWrite);
        d.dev->SetRenderState(D3DRS_ZFUNC, c.zFunc);
        for (const Draw& draw : c.draws) {
            const float colour[4] = {draw.colour[0], draw.colour[1], draw.colour[2], 1};
            d.Rectangle(0, 0, 16, 16, draw.z, colour);
        }
        d.Expect(d.Picture(), 8, 8, c.expected, 0, c.what);
    }
}

// The glow composite's blend: source × blend factor + destination, the source saturated first
// and the sum clamped by the 8-bit target; a drawn source, and a texture without a pixel program.
inline void BlendFactor(D3DBackendKind backend, RuleChecks& checks) {
    RuleDevice d(backend, checks, 16, 16);
    if (!d.Ok()) return;
    const struct { D3DCOLOR background; float source; Rgb expected; } cases[] = {
        {0xFF000000, 1.0f, {254, 221, 239}}, {0xFF000000, 2.5f, {254, 221, 239}}, {0xFF101010, 1.0f, {255, 237, 255}},
        {0xFF000000, 0.0f, {0, 0, 0}},       {0xFF404040, 0.5f, {191, 174, 183}},
    };
    for (const auto& c : cases) {
        d.dev->SetRenderState(D3DRS_ALPHABLENDENABLE, FALSE);
        d.Clear(c.background);
        d.dev->SetRenderState(D3DRS_SRCBLEND, D3DBLEND_BLENDFACTOR);
        d.dev->SetRenderState(D3DRS_DESTBLEND, D3DBLEND_ONE);
        d.dev->SetRenderState(D3DRS_ALPHABLENDENABLE, TRUE);
        d.dev->SetRenderState(D3DRS_BLENDFACTOR, 0xFFFEDDEF);
        d.dev->SetRenderState(D3DRS_ZENABLE, D3DZB_FALSE);
        const float source[4] = {c.source, c.source, c.source, c.source};
        d.Rectangle(0, 0, 16, 16, 0.5f, source);
        char what[64];
        std::snprintf(what, sizeof what, "source %.1f over %08X", c.source, static_cast<unsigned>(c.background));
        d.Expect(d.Picture(), 8, 8, c.expected, 1, what);
    }
    // A white texture through texture stage 0 (no pixel program), factor (128, 221, 64).
    d.dev->SetRenderState(D3DRS_ALPHABLENDENABLE, FALSE);
    SourceTexture white(d, checks, 4, 4);
    white.Begin(0xFFFFFFFF);
    white.Done();
    LinearBorder(d.dev);
    d.Clear(0xFF100010);
    d.dev->SetRenderState(D3DRS_ALPHABLENDENABLE, TRUE);
    d.dev->SetRenderState(D3DRS_BLENDFACTOR, 0xFF80DD40);
    d.dev->SetPixelShader(nullptr);
    d.dev->SetTexture(0, white.texture);
    d.Quad(4, 4, 0.125f, 0.125f, 1.125f, 1.125f);
    d.dev->SetTexture(0, nullptr);
    d.Expect(d.Picture(), 1, 1, {144, 221, 80}, 0, "white texture × factor + (16, 0, 16)");  // 255 × 128/255 + 16, ...
    d.dev->SetRenderState(D3DRS_ALPHABLENDENABLE, FALSE);
}

// The glow program: seven horizontal taps at the step c0.x weighted 0.0701 .. 0.2161 .. 0.0701,
// times the gain c0.w, where the centre tap reaches the threshold c0.z (else opaque black),
// sampled bilinearly with a transparent black border.
inline void Glow(D3DBackendKind backend, RuleChecks& checks) {
    const double weight[4] = {0.21610594, 0.19071282, 0.13107488, 0.07015932};
    {
        // A single white column at x = 80 with a step of exactly one texel.
        RuleDevice d(backend, checks, 160, 90);
        if (!d.Ok()) return;
        SourceTexture source(d, checks, 160, 90);
        const float white[4] = {1, 1, 1, 1};
        source.Column(0xFF000000, 80, white, 90);
        LinearBorder(d.dev);
        const struct { float threshold, gain; } cases[] = {{0, 1}, {0, 2}, {0.5f, 1}, {1.0f, 2}};
        for (const auto& c : cases) {
            d.Clear(0xFF404040);
            const float constants[4] = {1.0f / 160, 0, c.threshold, c.gain};
            const auto rgb = source.Glow(constants);
            for (int x = 72; x <= 88; ++x) {
                const int k = std::abs(x - 80);
                int expected = k <= 3 ? static_cast<int>(std::lround(std::min(1.0, weight[k] * c.gain) * 255.0)) : 0;
                if (c.threshold > 0 && x != 80) expected = 0;  // a black centre is below the gate
                char what[64];
                std::snprintf(what, sizeof what, "column, threshold %.1f gain %.0f", c.threshold, c.gain);
                d.Expect(rgb, x, 45, {expected, expected, expected}, 1, what);
            }
        }
    }
    // A uniform 100 except a dark centre column, 16 × 1, its taps reaching the border.
    RuleDevice d(backend, checks, 16, 1);
    if (!d.Ok()) return;
    SourceTexture source(d, checks, 16, 1);
    const float black[4] = {0, 0, 0, 1};
    source.Column(0xFF646464, 8, black, 1);
    LinearBorder(d.dev);
    const float constants[4] = {1.0f / 16, 0.0f, 0.0f, 1.0f};
    auto rgb = source.Glow(constants);
    d.Expect(rgb, 3, 0, {100, 100, 100}, 0, "taps all on 100");
    d.Expect(rgb, 8, 0, {78, 78, 78}, 0, "the dark centre tap missing");      // 100 × (1 − 0.21610594)
    d.Expect(rgb, 1, 0, {80, 80, 80}, 0, "taps -3 and -2 on the border");     // 100 × (1 − 0.0702 − 0.1311)
    const float gated[4] = {1.0f / 16, 0.0f, 100.0f / 255.0f, 2.0f};
    rgb = source.Glow(gated);
    d.Expect(rgb, 3, 0, {200, 200, 200}, 0, "the centre at exactly the threshold passes");
    d.Expect(rgb, 8, 0, {0, 0, 0}, 0, "the dark centre below the threshold: opaque black");
}

struct Rule {
    const char* name;
    void (*run)(D3DBackendKind, RuleChecks&);
};
inline constexpr Rule kRules[] = {{"Culling", Culling}, {"Depth", Depth}, {"BlendFactor", BlendFactor}, {"Glow", Glow}};

}  // namespace rules
