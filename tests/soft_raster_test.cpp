// The soft back end's rules, through the device API on small targets: pixel centres on whole
// coordinates and the top-left fill rule (a tessellated area covered exactly once), near/far
// cuts, the guard band, the blend setups with 8-bit clamping, screen quads with bilinear border
// sampling, and pictures that do not depend on the thread count or the instruction set. Expected
// values are worked out by hand. Culling, depth, the blend factor and the glow are in the rules
// every back end runs (device_rules.h).
#include "platform/d3d/backend.h"
#include "platform/d3d/shader_code.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdlib>
#include <deque>
#include <numeric>
#include <random>
#include <string>
#include <vector>

namespace {

constexpr auto kVs = PackShaderCode(D3DVS_VERSION_1_1, "scene_vs");
constexpr auto kPs = PackShaderCode(D3DPS_VERSION_2_0, "scene_ps");
constexpr auto kGlow = PackShaderCode(D3DPS_VERSION_2_0, "glow_ps");

// The scene pixel program gives 0.9 × c0 for a zero normal, so c0 = k / 0.9 writes k.
constexpr float kWhite = 2.0f;
constexpr float kOneStep = 1.0f / (0.9f * 255.0f);  // adds 1 to a channel under ONE/ONE blending

struct Corner {
    float x, y, z;  // screen position (pixel centres on whole coordinates) and depth
};

class SoftDevice {
public:
    SoftDevice(int width, int height, int threads = 2) : m_width(width), m_height(height) {
        D3DLayerOptions options;
        options.backend = D3DBackendKind::Soft;
        options.threads = threads;
        D3DSetLayerOptions(options);
        m_d3d = Direct3DCreate9(D3D_SDK_VERSION);
        D3DPRESENT_PARAMETERS pp = {};
        pp.BackBufferWidth = static_cast<UINT>(width);
        pp.BackBufferHeight = static_cast<UINT>(height);
        pp.BackBufferFormat = D3DFMT_A8R8G8B8;
        pp.EnableAutoDepthStencil = TRUE;
        pp.AutoDepthStencilFormat = D3DFMT_D24S8;
        EXPECT_EQ(m_d3d->CreateDevice(0, D3DDEVTYPE_HAL, nullptr, 0, &pp, &device), D3D_OK) << D3DGetLastErrorText();
        EXPECT_EQ(device->CreateVertexShader(kVs.data(), &m_vs), D3D_OK);
        EXPECT_EQ(device->CreatePixelShader(kPs.data(), &m_ps), D3D_OK);
        EXPECT_EQ(device->CreatePixelShader(kGlow.data(), &glow), D3D_OK);
        device->BeginScene();
        Clear(0xFF000000);
    }
    ~SoftDevice() {
        for (MeshGeometry& mesh : m_kept) device->UnregisterMesh(&mesh);
        m_vs->Release();
        m_ps->Release();
        glow->Release();
        device->Release();
        m_d3d->Release();
    }

    void Clear(D3DCOLOR colour, float z = 1.0f) { device->Clear(0, nullptr, D3DCLEAR_TARGET | D3DCLEAR_ZBUFFER, colour, z, 0); }

    // Triangles in screen space, drawn as one mesh through registers that map (x, y, z) to clip
    // space with w = 1, a zero normal and the colour c0.
    void DrawScreen(const std::vector<Corner>& corners, const float colour[4]) {
        std::vector<float> clip;
        for (const Corner& c : corners)
            clip.insert(clip.end(), {c.x / (m_width * 0.5f) - 1.0f, 1.0f - c.y / (m_height * 0.5f), c.z, 1.0f});
        DrawClip(clip, colour);
    }
    // Corners as clip (x, y, z, w). The mesh holds (x, y, w) and c2 gives z = (z / w) · w when that
    // ratio is the same for every corner; otherwise every w must be 1 and the mesh holds (x, y, z).
    void DrawClip(const std::vector<float>& clip, const float colour[4]) {
        std::vector<float> vertices;
        std::vector<WORD> indices;
        for (size_t i = 0; i < clip.size() / 4; ++i) {
            vertices.insert(vertices.end(), {clip[4 * i], clip[4 * i + 1], clip[4 * i + 3], 0.0f, 0.0f, 0.0f});
            indices.push_back(static_cast<WORD>(i));
        }
        const float zOverW = clip[2] / clip[3];
        bool constantRatio = true;
        for (size_t i = 0; i < clip.size() / 4; ++i)
            if (clip[4 * i + 2] != zOverW * clip[4 * i + 3]) constantRatio = false;
        MeshGeometry mesh;
        float registers[6][4] = {{1, 0, 0, 0}, {0, 1, 0, 0}, {0, 0, zOverW, 0}, {0, 0, 1, 0}, {0, 0, -10, 0}, {0, 0, 0, 0}};
        if (!constantRatio) {
            for (size_t i = 0; i < clip.size() / 4; ++i) vertices[6 * i + 2] = clip[4 * i + 2];
            registers[2][2] = 1.0f;
            registers[3][2] = 0.0f;
            registers[3][3] = 1.0f;
        }
        if (keepMeshes) {
            // Left registered until the device goes: unregistering makes the device draw first.
            m_keptVertices.push_back(std::move(vertices));
            m_keptIndices.push_back(std::move(indices));
            MeshGeometry& kept = m_kept.emplace_back();
            kept.vertices = m_keptVertices.back().data();
            kept.indices = m_keptIndices.back().data();
            kept.vertexCount = static_cast<UINT>(m_keptVertices.back().size() / 6);
            kept.faceCount = static_cast<UINT>(m_keptIndices.back().size() / 3);
            ASSERT_EQ(device->RegisterMesh(&kept), D3D_OK);
            Bind(registers, colour);
            device->DrawMesh(&kept);
            return;
        }
        mesh.vertices = vertices.data();
        mesh.indices = indices.data();
        mesh.vertexCount = static_cast<UINT>(vertices.size() / 6);
        mesh.faceCount = static_cast<UINT>(indices.size() / 3);
        ASSERT_EQ(device->RegisterMesh(&mesh), D3D_OK);
        Bind(registers, colour);
        device->DrawMesh(&mesh);
        device->UnregisterMesh(&mesh);
    }

    // A mesh of screen-space points that its faces share (indices into `points`), with w = 1 and
    // the points' own depths.
    void DrawShared(const std::vector<Corner>& points, const std::vector<WORD>& indices, const float colour[4]) {
        std::vector<float> vertices;
        for (const Corner& c : points)
            vertices.insert(vertices.end(), {c.x / (m_width * 0.5f) - 1.0f, 1.0f - c.y / (m_height * 0.5f), c.z, 0.0f, 0.0f, 0.0f});
        MeshGeometry mesh;
        mesh.vertices = vertices.data();
        mesh.indices = indices.data();
        mesh.vertexCount = static_cast<UINT>(points.size());
        mesh.faceCount = static_cast<UINT>(indices.size() / 3);
        ASSERT_EQ(device->RegisterMesh(&mesh), D3D_OK);
        const float registers[6][4] = {{1, 0, 0, 0}, {0, 1, 0, 0}, {0, 0, 1, 0}, {0, 0, 0, 1}, {0, 0, -10, 0}, {0, 0, 0, 0}};
        Bind(registers, colour);
        device->DrawMesh(&mesh);
        device->UnregisterMesh(&mesh);
    }

    void Bind(const float (&registers)[6][4], const float colour[4]) {
        device->SetFVF(D3DFVF_XYZ | D3DFVF_NORMAL);
        device->SetVertexShader(m_vs);
        device->SetPixelShader(m_ps);
        device->SetVertexShaderConstantF(0, &registers[0][0], 6);
        device->SetPixelShaderConstantF(0, colour, 1);
    }

    std::vector<uint8_t> Picture() {
        device->EndScene();
        device->Present(nullptr, nullptr, nullptr, nullptr);
        std::vector<uint8_t> rgb(static_cast<size_t>(m_width) * m_height * 3);
        EXPECT_TRUE(device->ReadPresentedImage(rgb.data(), m_width, m_height));
        device->BeginScene();
        return rgb;
    }
    int Red(const std::vector<uint8_t>& rgb, int x, int y) const { return rgb[3 * (y * m_width + x)]; }

    IDirect3DDevice9* device = nullptr;
    IDirect3DPixelShader9* glow = nullptr;
    bool keepMeshes = false;

private:
    std::deque<std::vector<float>> m_keptVertices;
    std::deque<std::vector<WORD>> m_keptIndices;
    std::deque<MeshGeometry> m_kept;
    int m_width, m_height;
    IDirect3D9* m_d3d = nullptr;
    IDirect3DVertexShader9* m_vs = nullptr;
    IDirect3DPixelShader9* m_ps = nullptr;
};

void Additive(IDirect3DDevice9* device) {
    device->SetRenderState(D3DRS_SRCBLEND, D3DBLEND_ONE);
    device->SetRenderState(D3DRS_DESTBLEND, D3DBLEND_ONE);
    device->SetRenderState(D3DRS_ALPHABLENDENABLE, TRUE);
    device->SetRenderState(D3DRS_ZENABLE, FALSE);
}

// Two triangles of a rectangle, clockwise on screen; flipped gives them counter-clockwise.
std::vector<Corner> Rectangle(float x0, float y0, float x1, float y1, bool flipped = false) {
    if (flipped) return {{x0, y0, 0.5f}, {x0, y1, 0.5f}, {x1, y0, 0.5f}, {x1, y0, 0.5f}, {x0, y1, 0.5f}, {x1, y1, 0.5f}};
    return {{x0, y0, 0.5f}, {x1, y0, 0.5f}, {x0, y1, 0.5f}, {x1, y0, 0.5f}, {x1, y1, 0.5f}, {x0, y1, 0.5f}};
}

TEST(SoftRaster, TessellatedAreaIsCoveredExactlyOnce) {
    // Grid lines on and off pixel centres; cells split along alternating diagonals, so edges run
    // horizontally, vertically and diagonally through centres and are shared by two triangles.
    const float xs[] = {2.5f, 7.0f, 11.25f, 16.0f, 20.5f, 27.0f};
    const float ys[] = {3.5f, 8.0f, 12.75f, 17.0f, 21.5f, 26.0f};
    for (const bool flipped : {false, true}) {
        SoftDevice d(32, 32);
        Additive(d.device);
        d.device->SetRenderState(D3DRS_CULLMODE, D3DCULL_NONE);
        std::vector<Corner> corners;
        for (int j = 0; j + 1 < 6; ++j)
            for (int i = 0; i + 1 < 6; ++i) {
                const Corner a{xs[i], ys[j], 0.5f}, b{xs[i + 1], ys[j], 0.5f}, c{xs[i], ys[j + 1], 0.5f},
                    e{xs[i + 1], ys[j + 1], 0.5f};
                std::vector<Corner> cell = (i + j) % 2 ? std::vector<Corner>{a, b, e, a, e, c} : std::vector<Corner>{a, b, c, b, e, c};
                if (flipped)
                    for (size_t t = 0; t < cell.size(); t += 3) std::swap(cell[t + 1], cell[t + 2]);
                corners.insert(corners.end(), cell.begin(), cell.end());
            }
        const float colour[4] = {kOneStep, kOneStep, kOneStep, kOneStep};
        d.DrawScreen(corners, colour);
        const auto rgb = d.Picture();
        for (int y = 0; y < 32; ++y)
            for (int x = 0; x < 32; ++x) {
                const int expected = x > 2.5f && x < 27.0f && y > 3.5f && y <= 25 ? 1 : 0;
                // The outer right edge at x = 27 and bottom at y = 26 are excluded by the rule.
                ASSERT_EQ(d.Red(rgb, x, y), expected) << "pixel " << x << "," << y << (flipped ? " (counter-clockwise)" : "");
            }
    }
}

// Grids of sub-pixel cells drawn as shared meshes: each pixel centre inside is covered once. The
// vertices of the big grid are numbered row by row in its upper half and at random in its lower
// half, so that a group of faces finds its corners close together, in two places, or scattered;
// the small grid has too few faces to be listed before it is set up.
TEST(SoftRaster, SharedVerticesInAnyOrderCoverEachCentreOnce) {
    auto grid = [](int nx, int ny, float x0, float y0, bool shuffled, std::vector<Corner>& points, std::vector<WORD>& indices) {
        std::vector<WORD> number(static_cast<size_t>(nx * ny));
        std::iota(number.begin(), number.end(), WORD{0});
        if (shuffled) std::shuffle(number.begin() + nx * (ny / 2), number.end(), std::mt19937(5));
        points.assign(number.size(), Corner{});
        for (int j = 0; j < ny; ++j)
            for (int i = 0; i < nx; ++i)
                points[number[j * nx + i]] = {x0 + 0.8f * static_cast<float>(i), y0 + 0.8f * static_cast<float>(j), 0.5f};
        for (int j = 0; j + 1 < ny; ++j)
            for (int i = 0; i + 1 < nx; ++i) {
                const WORD a = number[j * nx + i], b = number[j * nx + i + 1], c = number[(j + 1) * nx + i],
                           e = number[(j + 1) * nx + i + 1];
                indices.insert(indices.end(), {a, b, c, c, b, e});  // clockwise on screen
            }
    };
    for (const char* kernels : {"", "avx2", "portable"}) {
        if (*kernels) setenv("TUNDRA_SOFT_KERNELS", kernels, 1);
        SoftDevice d(64, 32);
        Additive(d.device);
        const float colour[4] = {kOneStep, kOneStep, kOneStep, kOneStep};
        std::vector<Corner> points;
        std::vector<WORD> indices;
        grid(36, 23, 3.3f, 2.6f, true, points, indices);  // 1540 faces over (3.3, 2.6)-(31.3, 20.2)
        d.DrawShared(points, indices, colour);
        indices.clear();
        grid(5, 3, 40.3f, 2.6f, false, points, indices);  // 16 faces over (40.3, 2.6)-(43.5, 4.2)
        d.DrawShared(points, indices, colour);
        const auto rgb = d.Picture();
        unsetenv("TUNDRA_SOFT_KERNELS");
        for (int y = 0; y < 32; ++y)
            for (int x = 0; x < 64; ++x) {
                const bool inside = (x >= 4 && x <= 31 && y >= 3 && y <= 20) || (x >= 41 && x <= 43 && y >= 3 && y <= 4);
                ASSERT_EQ(d.Red(rgb, x, y), inside ? 1 : 0) << "pixel " << x << "," << y << " kernels '" << kernels << "'";
            }
    }
}

// A grid whose cells are each two faces sharing a diagonal and their corners, so that the back end
// draws a cell as one shape where it can: cells from 3 to 70 pixels wide, some across tile
// borders, both diagonals, depth sloped across the grid (one plane) and its test on.
std::vector<uint8_t> SharedGrid(float depthSlope, bool twice) {
    const float xs[] = {1.5f, 4.5f, 9.0f, 40.25f, 110.0f, 131.5f, 134.0f, 200.0f, 250.75f, 262.0f, 299.0f};
    const float ys[] = {2.5f, 6.0f, 11.5f, 50.0f, 60.25f, 124.0f, 133.5f, 139.0f, 190.0f};
    const int nx = sizeof xs / sizeof xs[0], ny = sizeof ys / sizeof ys[0];
    std::vector<Corner> points;
    for (float y : ys)
        for (float x : xs) points.push_back({x, y, 0.25f + depthSlope * (x + 0.5f * y)});
    std::vector<WORD> indices;
    for (int j = 0; j + 1 < ny; ++j)
        for (int i = 0; i + 1 < nx; ++i) {
            const auto a = static_cast<WORD>(j * nx + i), b = static_cast<WORD>(a + 1), c = static_cast<WORD>(a + nx),
                       e = static_cast<WORD>(c + 1);
            if ((i + j) % 2) indices.insert(indices.end(), {a, b, e, e, c, a});
            else indices.insert(indices.end(), {a, b, c, c, b, e});
        }
    SoftDevice d(320, 200);
    Additive(d.device);
    d.device->SetRenderState(D3DRS_ZENABLE, TRUE);  // less-or-equal: a pixel covered twice would count twice
    const float colour[4] = {kOneStep, kOneStep, kOneStep, kOneStep};
    d.DrawShared(points, indices, colour);
    if (twice) d.DrawShared(points, indices, colour);
    return d.Picture();
}

TEST(SoftRaster, QuadrilateralsSharingADiagonalCoverEachPixelOnce) {
    // Every instruction set draws the cells as one shape in its block pass (sixteen or eight lanes).
    for (const char* kernels : {"", "avx2", "portable"})
        for (const bool twice : {false, true}) {
            if (*kernels) setenv("TUNDRA_SOFT_KERNELS", kernels, 1);
            const auto rgb = SharedGrid(0.0f, twice);
            unsetenv("TUNDRA_SOFT_KERNELS");
            for (int y = 0; y < 200; ++y)
                for (int x = 0; x < 320; ++x) {
                    const int expected = x > 1.5f && x < 299.0f && y > 2.5f && y < 190.0f ? (twice ? 2 : 1) : 0;
                    ASSERT_EQ(rgb[3 * (y * 320 + x)], expected)
                        << "pixel " << x << "," << y << (twice ? " (drawn twice)" : "") << " kernels " << kernels;
                }
        }
    // With depth across the grid, the same pixels from every instruction set, whether or not it
    // draws the two faces of a cell as one shape.
    const auto widest = SharedGrid(0.0015f, true);
    for (const char* kernels : {"portable", "avx2"}) {
        setenv("TUNDRA_SOFT_KERNELS", kernels, 1);
        const auto narrower = SharedGrid(0.0015f, true);
        unsetenv("TUNDRA_SOFT_KERNELS");
        EXPECT_EQ(widest, narrower) << kernels;
    }
}

TEST(SoftRaster, QuadrilateralsDrawnAsOneShapeGiveTheHalvesPixels) {
    // Faces (a, b, c) and (b, a, d) sharing their corners are drawn as one shape where the back end
    // can; the same faces with corners of their own never are. Convex and concave outlines, a
    // straight angle at a shared corner, shared corners on pixel centres and off them, slivers,
    // small parts and parts across a tile border: the same pixels either way, for every
    // instruction set.
    struct Quad {
        Corner a, b, c, d;
    };
    std::vector<Quad> quads = {
        {{10.3f, 5.7f, 0.5f}, {40.6f, 50.2f, 0.5f}, {45.1f, 8.4f, 0.5f}, {6.2f, 44.9f, 0.5f}},       // convex
        {{10.0f, 6.0f, 0.5f}, {40.0f, 50.0f, 0.5f}, {45.1f, 8.4f, 0.5f}, {6.2f, 44.9f, 0.5f}},       // shared corners on centres
        {{10.0f, 6.0f, 0.5f}, {40.6f, 50.2f, 0.5f}, {30.0f, 6.0f, 0.5f}, {10.0f, 30.0f, 0.5f}},      // one on a centre, edges through centres
        {{20.5f, 20.5f, 0.5f}, {30.2f, 8.1f, 0.5f}, {36.5f, 36.5f, 0.5f}, {4.5f, 4.5f, 0.5f}},       // straight angle at a
        {{20.0f, 20.0f, 0.5f}, {40.0f, 40.0f, 0.5f}, {40.0f, 10.0f, 0.5f}, {8.0f, 30.0f, 0.5f}},     // concave at a
        {{3.25f, 3.75f, 0.5f}, {7.5f, 6.25f, 0.5f}, {7.75f, 2.5f, 0.5f}, {2.5f, 7.25f, 0.5f}},       // small part
        {{120.3f, 10.6f, 0.5f}, {140.7f, 60.1f, 0.5f}, {150.2f, 12.9f, 0.5f}, {110.4f, 58.3f, 0.5f}}, // across tiles
        {{5.1f, 40.0f, 0.5f}, {200.9f, 41.0f, 0.5f}, {100.3f, 39.2f, 0.5f}, {100.6f, 42.3f, 0.5f}},   // sliver
    };
    std::mt19937 random(20);
    auto point = [&](float extent) {
        // Positions on the sub-pixel grid, some on whole coordinates.
        std::uniform_int_distribution<int> steps(0, static_cast<int>(extent * 256));
        const int v = steps(random);
        return static_cast<float>(random() % 4 == 0 ? v & ~255 : v) / 256.0f;
    };
    while (quads.size() < 100) {
        const float size = quads.size() % 3 == 0 ? 10.0f : 90.0f;
        const float ox = std::floor(point(150.0f)), oy = std::floor(point(90.0f - size));
        auto at = [&] { return Corner{ox + point(size), oy + point(size), 0.5f}; };
        Quad q{at(), at(), at(), at()};
        if (quads.size() % 2) q.a = {std::floor(q.a.x), std::floor(q.a.y), 0.5f};  // a shared corner on a centre
        auto side = [&](const Corner& p) { return (q.b.x - q.a.x) * (p.y - q.a.y) - (q.b.y - q.a.y) * (p.x - q.a.x); };
        if (side(q.c) * side(q.d) < 0.0f) quads.push_back(q);  // c and d on either side of ab
    }
    const float colour[4] = {kOneStep, kOneStep, kOneStep, kOneStep};
    for (const char* kernels : {"", "avx2", "portable"}) {
        if (*kernels) setenv("TUNDRA_SOFT_KERNELS", kernels, 1);
        SoftDevice shared(256, 96), apart(256, 96);
        unsetenv("TUNDRA_SOFT_KERNELS");
        for (SoftDevice* d : {&shared, &apart}) {
            Additive(d->device);
            d->device->SetRenderState(D3DRS_ZENABLE, TRUE);
            d->device->SetRenderState(D3DRS_CULLMODE, D3DCULL_NONE);
        }
        size_t drawn = 0;
        for (size_t i = 0; i < quads.size(); ++i) {
            const Quad& q = quads[i];
            shared.Clear(0xFF000000);
            apart.Clear(0xFF000000);
            shared.DrawShared({q.a, q.b, q.c, q.d}, {0, 1, 2, 1, 0, 3}, colour);
            apart.DrawScreen({q.a, q.b, q.c, q.b, q.a, q.d}, colour);
            const auto one = shared.Picture(), two = apart.Picture();
            ASSERT_EQ(one, two) << "quadrilateral " << i << " kernels " << kernels;
            drawn += std::count(one.begin(), one.end(), 1) > 0;
        }
        EXPECT_GT(drawn, quads.size() * 9 / 10);
    }
}

// A far shape that a nearer one hides in part of a band of blocks: the part left open, in
// either half of a tile row's blocks or only in the band below, is drawn on every instruction set.
TEST(SoftRaster, ShapesHiddenInPartOfATileAreDrawnWhereTheyShow) {
    auto at = [](std::vector<Corner> corners, float z) {
        for (Corner& c : corners) c.z = z;
        return corners;
    };
    const float nearColour[4] = {kWhite, kWhite, kWhite, kWhite};
    const float farColour[4] = {0.5f / 0.9f, 0.5f / 0.9f, 0.5f / 0.9f, 1.0f};
    const std::vector<Corner> far = at(Rectangle(-0.5f, -0.5f, 127.5f, 15.5f), 0.6f);
    struct Case {
        float x1, y1;  // the near shape covers centres [0, x1) × [0, y1)
        int openX, openY;
    };
    for (const Case& c : {Case{64.0f, 16.0f, 70, 8}, Case{120.0f, 16.0f, 124, 12}, Case{128.0f, 8.0f, 60, 12}})
        for (const char* kernels : {"", "avx2", "portable"}) {
            if (*kernels) setenv("TUNDRA_SOFT_KERNELS", kernels, 1);
            SoftDevice alone(128, 32);
            alone.DrawScreen(far, farColour);
            const auto expected = alone.Picture();
            SoftDevice d(128, 32);
            d.DrawScreen(at(Rectangle(-0.5f, -0.5f, c.x1 - 0.5f, c.y1 - 0.5f), 0.2f), nearColour);
            d.DrawScreen(far, farColour);
            const auto rgb = d.Picture();
            unsetenv("TUNDRA_SOFT_KERNELS");
            EXPECT_EQ(d.Red(rgb, 2, 2), 255) << kernels;
            EXPECT_EQ(d.Red(rgb, c.openX, c.openY), alone.Red(expected, c.openX, c.openY)) << kernels << " near to " << c.x1;
            EXPECT_NE(alone.Red(expected, c.openX, c.openY), 0);
        }
}

// Under a less-or-equal depth test, shapes wider or taller than eight pixels go by 8 × 8 blocks,
// each visiting only the rows its edges leave open; without a depth test they go row by row.
// Slivers at every slope, long near-horizontal and near-vertical edges, shapes across tile
// corners and quadrilaterals (drawn as one shape) must cover the same centres both ways.
TEST(SoftRaster, BlocksCoverTheSameCentresAsRows) {
    std::mt19937 random(11);
    std::uniform_real_distribution<float> across(-20.0f, 220.0f), down(-20.0f, 170.0f), near(-3.0f, 3.0f);
    std::vector<Corner> corners;
    for (int n = 0; n < 40; ++n) {  // slivers: a third corner close to the line of the other two
        const Corner a{across(random), down(random), 0.5f}, b{across(random), down(random), 0.5f};
        const float t = std::uniform_real_distribution<float>(0.0f, 1.0f)(random);
        corners.insert(corners.end(), {a, b, {a.x + t * (b.x - a.x) + near(random), a.y + t * (b.y - a.y) + near(random), 0.5f}});
    }
    for (const float slope : {0.01f, 0.13f, 7.9f, 120.0f}) {  // long edges close to the axes
        corners.insert(corners.end(), {{3.3f, 20.2f, 0.5f}, {190.7f, 20.2f + 187.4f * slope / 8.0f, 0.5f}, {3.3f, 31.9f, 0.5f}});
        corners.insert(corners.end(), {{130.1f, 2.6f, 0.5f}, {130.1f + 140.0f / slope / 8.0f, 147.3f, 0.5f}, {141.8f, 2.6f, 0.5f}});
    }
    for (const float r : {9.3f, 30.7f, 61.2f}) {  // diamonds about a tile corner: two halves sharing a diagonal
        const Corner top{128.2f, 128.0f - r, 0.5f}, right{128.2f + r, 127.6f, 0.5f}, bottom{128.2f, 128.0f + r * 0.7f, 0.5f},
            left{128.2f - r * 1.3f, 127.6f, 0.5f};
        corners.insert(corners.end(), {top, right, left, left, right, bottom});
    }
    const float colour[4] = {kOneStep, kOneStep, kOneStep, kOneStep};
    for (const char* kernels : {"", "avx2", "portable"}) {
        if (*kernels) setenv("TUNDRA_SOFT_KERNELS", kernels, 1);
        std::vector<uint8_t> pictures[2];
        for (const bool blocks : {false, true}) {
            SoftDevice d(200, 150);
            Additive(d.device);
            d.device->SetRenderState(D3DRS_CULLMODE, D3DCULL_NONE);
            d.device->SetRenderState(D3DRS_ZENABLE, blocks ? TRUE : FALSE);
            d.device->SetRenderState(D3DRS_ZFUNC, D3DCMP_LESSEQUAL);
            d.device->SetRenderState(D3DRS_ZWRITEENABLE, FALSE);
            d.DrawScreen(corners, colour);
            pictures[blocks] = d.Picture();
        }
        unsetenv("TUNDRA_SOFT_KERNELS");
        int covered = 0;
        for (size_t i = 0; i < pictures[0].size(); i += 3) covered += pictures[0][i] != 0;
        EXPECT_GT(covered, 5000) << kernels;
        for (int y = 0; y < 150; ++y)
            for (int x = 0; x < 200; ++x)
                ASSERT_EQ(pictures[1][3 * (y * 200 + x)], pictures[0][3 * (y * 200 + x)]) << kernels << " pixel " << x << "," << y;
    }
}

TEST(SoftRaster, FacesSharingAnEdgeThatOverlapAreBothDrawn) {
    // Two faces on one edge and one plane, one lying over the other: not a quadrilateral, so
    // every pixel they both cover is drawn twice; likewise with the second face turned round
    // (drawn without culling).
    const std::vector<Corner> points = {{4.0f, 4.0f, 0.5f}, {60.0f, 4.0f, 0.5f}, {4.0f, 40.0f, 0.5f}, {30.0f, 30.0f, 0.5f}};
    const float colour[4] = {kOneStep, kOneStep, kOneStep, kOneStep};
    for (const std::vector<WORD>& faces : {std::vector<WORD>{0, 1, 2, 0, 1, 3}, std::vector<WORD>{0, 1, 2, 1, 0, 3}}) {
        SoftDevice d(64, 48);
        Additive(d.device);
        d.device->SetRenderState(D3DRS_ZENABLE, TRUE);
        d.device->SetRenderState(D3DRS_CULLMODE, D3DCULL_NONE);
        d.DrawShared(points, faces, colour);
        const auto rgb = d.Picture();
        EXPECT_EQ(d.Red(rgb, 20, 10), 2);  // inside both
        EXPECT_EQ(d.Red(rgb, 8, 30), 1);   // inside the first only
    }
}

// Faces so small that the front end shades their pixels and bins them in packets of up to
// eight: within one draw, each pixel still sees the faces in order, also when a face set up as a
// triangle comes between small ones, when the pair on one pixel straddles two packets, and when a
// packet's pixels lie in two tiles. Each face that passes the depth test adds 1.
TEST(SoftRaster, SmallFacesOfOneDrawKeepTheirOrderOnAPixel) {
    auto pixelFace = [](float x, float y, float z) {
        return std::vector<Corner>{{x - 0.4f, y - 0.4f, z}, {x + 0.6f, y - 0.3f, z}, {x - 0.3f, y + 0.5f, z}};
    };
    auto largeFace = [](float x, float y, float z) {  // covers (x, y) and some 100 centres around it
        return std::vector<Corner>{{x - 6, y - 6, z}, {x + 8, y - 6, z}, {x - 6, y + 8, z}};
    };
    enum Order { kSmallNearThenSmallFar, kSmallNearThenLargeFar, kLargeFarThenSmallNear };
    struct Case {
        Order order;
        int fillers;  // one-pixel faces before the pair, in the other tile: moves the pair across packets
        int expected;
    } cases[] = {
        {kSmallNearThenSmallFar, 0, 1},  {kSmallNearThenSmallFar, 7, 1},  {kSmallNearThenSmallFar, 8, 1},
        {kSmallNearThenSmallFar, 15, 1}, {kSmallNearThenLargeFar, 3, 1},  {kSmallNearThenLargeFar, 8, 1},
        {kLargeFarThenSmallNear, 0, 2},  {kLargeFarThenSmallNear, 5, 2},
    };
    // One draw per case, a band of rows each; the pair on column 128, the first of the second tile.
    const int count = static_cast<int>(sizeof cases / sizeof cases[0]);
    for (const char* kernels : {"", "avx2", "portable"}) {
        if (*kernels) setenv("TUNDRA_SOFT_KERNELS", kernels, 1);
        SoftDevice d(192, 20 * count);
        Additive(d.device);
        d.device->SetRenderState(D3DRS_ZENABLE, TRUE);  // less-or-equal, written
        for (int n = 0; n < count; ++n) {
            const Case& c = cases[n];
            const float px = 128.0f, py = static_cast<float>(20 * n + 7);
            std::vector<Corner> faces;
            for (int i = 0; i < c.fillers; ++i) {
                const auto f = pixelFace(127.0f - 2.0f * static_cast<float>(i), py + 10.0f, 0.5f);
                faces.insert(faces.end(), f.begin(), f.end());
            }
            std::vector<std::vector<Corner>> pair;
            if (c.order == kSmallNearThenSmallFar) pair = {pixelFace(px, py, 0.25f), pixelFace(px, py, 0.75f)};
            if (c.order == kSmallNearThenLargeFar) pair = {pixelFace(px, py, 0.25f), largeFace(px, py, 0.75f)};
            if (c.order == kLargeFarThenSmallNear) pair = {largeFace(px, py, 0.75f), pixelFace(px, py, 0.25f)};
            for (const auto& f : pair) faces.insert(faces.end(), f.begin(), f.end());
            const float colour[4] = {kOneStep, kOneStep, kOneStep, kOneStep};
            d.DrawScreen(faces, colour);
        }
        const auto rgb = d.Picture();
        unsetenv("TUNDRA_SOFT_KERNELS");
        for (int n = 0; n < count; ++n) {
            const Case& c = cases[n];
            const int y = 20 * n + 7;
            const std::string what = "case " + std::to_string(n) + " kernels '" + kernels + "'";
            EXPECT_EQ(d.Red(rgb, 128, y), c.expected) << what;
            for (int i = 0; i < c.fillers; ++i) EXPECT_EQ(d.Red(rgb, 127 - 2 * i, y + 10), 1) << what << " filler " << i;
            const bool large = c.order != kSmallNearThenSmallFar;
            EXPECT_EQ(d.Red(rgb, 124, y - 4), large ? 1 : 0) << what;
            EXPECT_EQ(d.Red(rgb, 129, y), large ? 1 : 0) << what;
        }
    }
}

// One mesh of one-pixel faces drawn twice in one recording, the light c4 on opposite sides and
// the second draw moved by c5: the front end shades these pixels itself, and each draw's must be
// lit by its own c4 (l = c4 - p). The normal faces the first light and turns from the second.
TEST(SoftRaster, SmallFacesAreLitByTheirOwnDrawsLight) {
    constexpr int kWidth = 40, kHeight = 24, kFaces = 24;
    std::vector<float> vertices;
    std::vector<WORD> indices;
    for (int i = 0; i < kFaces; ++i) {
        const float x = 6.0f + static_cast<float>(i), y = 5.0f;
        for (const auto& [cx, cy] : {std::pair{x - 0.4f, y - 0.4f}, std::pair{x + 0.6f, y - 0.3f}, std::pair{x - 0.3f, y + 0.5f}}) {
            vertices.insert(vertices.end(), {cx / (kWidth * 0.5f) - 1.0f, 1.0f - cy / (kHeight * 0.5f), 0.5f, 0.0f, 0.0f, -1.0f});
            indices.push_back(static_cast<WORD>(indices.size()));
        }
    }
    for (const char* kernels : {"", "avx2", "portable"}) {
        if (*kernels) setenv("TUNDRA_SOFT_KERNELS", kernels, 1);
        SoftDevice d(kWidth, kHeight);
        MeshGeometry mesh;
        mesh.vertices = vertices.data();
        mesh.indices = indices.data();
        mesh.vertexCount = static_cast<UINT>(vertices.size() / 6);
        mesh.faceCount = static_cast<UINT>(indices.size() / 3);
        ASSERT_EQ(d.device->RegisterMesh(&mesh), D3D_OK);
        const float colour[4] = {0.5f, 0.5f, 0.5f, 1.0f};
        const float down = -10.0f / (kHeight * 0.5f);  // ten rows, in clip units
        for (const auto& [light, offset] : {std::pair{-10.0f, 0.0f}, std::pair{10.0f, down}}) {
            const float registers[6][4] = {{1, 0, 0, 0}, {0, 1, 0, 0}, {0, 0, 1, 0}, {0, 0, 0, 1}, {0, 0, light, 0}, {0, offset, 0, 0}};
            d.Bind(registers, colour);
            d.device->DrawMesh(&mesh);
        }
        const auto rgb = d.Picture();
        d.device->UnregisterMesh(&mesh);
        unsetenv("TUNDRA_SOFT_KERNELS");
        for (int i = 0; i < kFaces; ++i) {
            // s = (dot(normalize(l), n) + 1) 0.9: about 1.8 towards the first light, about 0 away from the second.
            EXPECT_GT(d.Red(rgb, 6 + i, 5), 200) << "first draw, pixel " << i << " kernels '" << kernels << "'";
            EXPECT_LT(d.Red(rgb, 6 + i, 15), 10) << "second draw, pixel " << i << " kernels '" << kernels << "'";
        }
    }
}

// One draw of 240 faces over a few pixels on both sides of a tile edge, in an order where every
// pixel sees many faces at depths up and down: faces covering one centre (queued many at a time),
// two or three centres (queued one by one) and ten (set up as triangles) mixed in one face group
// and across the queue's room. Under less-or-equal depth writes and additive blending each pixel
// counts the faces that passed, which is right only if every pixel saw its faces in draw order.
TEST(SoftRaster, PixelsQueuedManyAtATimeKeepTheDrawOrder) {
    enum Kind { kOne, kTwo, kThree, kTen };
    // Clockwise faces covering (x, y) and the next centres to the right, or the ten (x + i, y + j)
    // with i + j <= 3.
    auto face = [](Kind kind, float x, float y, float z) -> std::vector<Corner> {
        switch (kind) {
        case kOne: return {{x - 0.4f, y - 0.4f, z}, {x + 0.6f, y - 0.3f, z}, {x - 0.3f, y + 0.5f, z}};
        case kTwo: return {{x - 0.45f, y + 0.05f, z}, {x + 1.45f, y - 0.45f, z}, {x + 1.45f, y + 0.45f, z}};
        case kThree: return {{x - 0.45f, y + 0.05f, z}, {x + 2.45f, y - 0.45f, z}, {x + 2.45f, y + 0.45f, z}};
        default: return {{x - 0.45f, y - 0.45f, z}, {x + 4.2f, y - 0.45f, z}, {x - 0.45f, y + 4.2f, z}};
        }
    };
    auto covers = [](Kind kind, int x, int y) {
        std::vector<std::pair<int, int>> c;
        if (kind == kTen) {
            for (int j = 0; j <= 3; ++j)
                for (int i = 0; i + j <= 3; ++i) c.push_back({x + i, y + j});
        } else {
            for (int i = 0; i <= static_cast<int>(kind); ++i) c.push_back({x + i, y});
        }
        return c;
    };
    std::vector<Corner> corners;
    int depth[16][12], passed[16][12];  // per pixel of the patch from (120, 2): depth in 16ths, faces passed
    for (auto& row : depth) std::fill(row, row + 12, 16);
    for (auto& row : passed) std::fill(row, row + 12, 0);
    uint32_t seed = 12345;
    auto next = [&](uint32_t n) { seed = seed * 1664525u + 1013904223u; return (seed >> 8) % n; };
    for (int m = 0; m < 240; ++m) {
        const uint32_t r = next(20);
        const Kind kind = r < 13 ? kOne : r < 16 ? kTwo : r < 19 ? kThree : kTen;
        const int x = static_cast<int>(next(12)), y = static_cast<int>(next(8));
        const int z = 1 + static_cast<int>(next(15));
        const auto f = face(kind, static_cast<float>(120 + x), static_cast<float>(2 + y), static_cast<float>(z) / 16.0f);
        corners.insert(corners.end(), f.begin(), f.end());
        for (const auto& [cx, cy] : covers(kind, x, y))
            if (z <= depth[cx][cy]) {
                depth[cx][cy] = z;
                ++passed[cx][cy];
            }
    }
    for (const char* kernels : {"", "avx2", "portable"}) {
        if (*kernels) setenv("TUNDRA_SOFT_KERNELS", kernels, 1);
        SoftDevice d(192, 16);
        Additive(d.device);
        d.device->SetRenderState(D3DRS_ZENABLE, TRUE);  // less-or-equal, written
        const float colour[4] = {kOneStep, kOneStep, kOneStep, kOneStep};
        d.DrawScreen(corners, colour);
        const auto rgb = d.Picture();
        unsetenv("TUNDRA_SOFT_KERNELS");
        for (int x = 0; x < 16; ++x)
            for (int y = 0; y < 12; ++y)
                ASSERT_EQ(d.Red(rgb, 120 + x, 2 + y), passed[x][y]) << "pixel (" << 120 + x << ", " << 2 + y << ") kernels '" << kernels << "'";
    }
}

TEST(SoftRaster, PixelCentresLieOnWholeCoordinates) {
    struct Case {
        float x0, x1;
        int first, last;  // columns covered
    } cases[] = {
        {0.0f, 4.0f, 0, 3},       // left edge through centres: in; right edge through centres: out
        {-0.5f, 3.5f, 0, 3},      // edges between centres
        {0.5f, 4.5f, 1, 4},
        {1.0f / 256, 4.0f, 1, 3},  // one sub-pixel step right of a centre leaves it out
        {2.0f, 2.0f + 1.0f / 256, 2, 2},
    };
    for (const Case& c : cases) {
        SoftDevice d(8, 8);
        const float white[4] = {kWhite, kWhite, kWhite, kWhite};
        d.DrawScreen(Rectangle(c.x0, 2.0f, c.x1, 5.0f), white);
        const auto rgb = d.Picture();
        for (int x = 0; x < 8; ++x) {
            const bool in = x >= c.first && x <= c.last;
            EXPECT_EQ(d.Red(rgb, x, 3), in ? 255 : 0) << "column " << x << " of [" << c.x0 << ", " << c.x1 << ")";
        }
        EXPECT_EQ(d.Red(rgb, c.first, 2), 255) << "top edge through centres is in";
        EXPECT_EQ(d.Red(rgb, c.first, 5), 0) << "bottom edge through centres is out";
    }
}

TEST(SoftRaster, NearAndFarPlanesCutTheTriangle) {
    // Depth runs from -0.5 at x = 0 to 1.5 at x = 32 (w = 1): only 0 <= z <= 1, x in [8, 24], is drawn.
    SoftDevice d(32, 8);
    d.device->SetRenderState(D3DRS_ZENABLE, FALSE);
    d.device->SetRenderState(D3DRS_CULLMODE, D3DCULL_NONE);
    const float white[4] = {kWhite, kWhite, kWhite, kWhite};
    std::vector<Corner> r = Rectangle(0, 0, 32, 8);
    for (auto& k : r) k.z = -0.5f + k.x / 16.0f;
    d.DrawScreen(r, white);
    const auto rgb = d.Picture();
    for (int x = 0; x < 32; ++x) EXPECT_EQ(d.Red(rgb, x, 4), x >= 8 && x <= 24 ? 255 : 0) << "column " << x;
}

TEST(SoftRaster, GuardBandClippingStaysWatertight) {
    // A rectangle whose corners lie 100 screens away is clipped geometrically; every pixel once.
    SoftDevice d(16, 16);
    Additive(d.device);
    const float step[4] = {kOneStep, kOneStep, kOneStep, kOneStep};
    std::vector<float> clip;
    for (const Corner& c : Rectangle(-100, -100, 100, 100)) clip.insert(clip.end(), {c.x, -c.y, 0.5f, 1.0f});
    d.DrawClip(clip, step);
    const auto rgb = d.Picture();
    for (int y = 0; y < 16; ++y)
        for (int x = 0; x < 16; ++x) ASSERT_EQ(d.Red(rgb, x, y), 1) << x << "," << y;
    // A triangle with a corner behind the eye (w < 0) keeps only its visible part.
    std::vector<float> behind = {-0.5f, -0.5f, 0.5f, 1.0f, 0.0f, 0.5f, 0.5f, 1.0f, 0.5f, -0.5f, -0.5f, -1.0f};
    d.Clear(0xFF000000);
    d.device->SetRenderState(D3DRS_CULLMODE, D3DCULL_NONE);
    d.DrawClip(behind, step);
    const auto cut = d.Picture();
    int drawn = 0;
    for (int i = 0; i < 16 * 16; ++i) drawn += cut[3 * i];
    EXPECT_GT(drawn, 0);
    EXPECT_LT(drawn, 16 * 16);
}

TEST(SoftRaster, BlendSetupsClampToEightBits) {
    struct Case {
        DWORD src, dest;
        float colour[4];  // written colour 0..1 (after the program)
        D3DCOLOR clear;
        int red;
    } cases[] = {
        // 0.5 × 255 × 0.25 + 200 × 0.75 = 181.875
        {D3DBLEND_SRCALPHA, D3DBLEND_INVSRCALPHA, {0.5f, 0, 0, 0.25f}, 0xFFC80000, 182},
        // 0.6 × 0.6 × 255 + 100 × 0.5 = 141.8
        {D3DBLEND_SRCCOLOR, D3DBLEND_INVSRCALPHA, {0.6f, 0, 0, 0.5f}, 0xFF640000, 142},
        // 1 × 1 × 255 + 200 × 1 clamps to 255
        {D3DBLEND_SRCCOLOR, D3DBLEND_INVSRCALPHA, {1.0f, 0, 0, 0.0f}, 0xFFC80000, 255},
        // Alpha saturated to exactly 1 hides the destination: 0.4 × 255 × 1 = 102, 0.4 × 0.4 × 255 = 40.8
        {D3DBLEND_SRCALPHA, D3DBLEND_INVSRCALPHA, {0.4f, 0, 0, 1.8f}, 0xFFC80000, 102},
        {D3DBLEND_SRCCOLOR, D3DBLEND_INVSRCALPHA, {0.4f, 0, 0, 1.8f}, 0xFFC80000, 41},
    };
    for (const Case& c : cases) {
        SoftDevice d(4, 4);
        d.Clear(c.clear);
        d.device->SetRenderState(D3DRS_SRCBLEND, c.src);
        d.device->SetRenderState(D3DRS_DESTBLEND, c.dest);
        d.device->SetRenderState(D3DRS_ALPHABLENDENABLE, TRUE);
        const float program[4] = {c.colour[0] / 0.9f, c.colour[1] / 0.9f, c.colour[2] / 0.9f, c.colour[3] / 0.9f};
        d.DrawScreen(Rectangle(0, 0, 4, 4), program);
        EXPECT_EQ(d.Red(d.Picture(), 1, 1), c.red) << "src " << c.src << " dest " << c.dest;
    }
}

// ---- screen quads ----

class QuadTest {
public:
    explicit QuadTest(SoftDevice& d, int w, int h) : m_d(d) {
        EXPECT_EQ(d.device->CreateTexture(w, h, 1, D3DUSAGE_RENDERTARGET, D3DFMT_A8R8G8B8, D3DPOOL_DEFAULT, &texture, nullptr), D3D_OK);
        texture->GetSurfaceLevel(0, &surface);
    }
    ~QuadTest() { surface->Release(); texture->Release(); }
    // Fills the texture with colours from `paint` (x, y) by drawing into it.
    template <typename Paint>
    void Fill(int w, int h, Paint paint) {
        IDirect3DSurface9* back = nullptr;
        IDirect3DSurface9* depth = nullptr;
        m_d.device->GetRenderTarget(0, &back);
        m_d.device->GetDepthStencilSurface(&depth);
        m_d.device->SetRenderTarget(0, surface);
        m_d.device->SetDepthStencilSurface(nullptr);
        m_d.device->Clear(0, nullptr, D3DCLEAR_TARGET, 0, 1.0f, 0);
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; ++x) {
                const D3DCOLOR c = paint(x, y);
                const float col[4] = {((c >> 16) & 0xFF) / 255.0f / 0.9f, ((c >> 8) & 0xFF) / 255.0f / 0.9f,
                                      (c & 0xFF) / 255.0f / 0.9f, (c >> 24) / 255.0f / 0.9f};
                std::vector<float> clip;
                for (const Corner& k : Rectangle(x - 0.5f, y - 0.5f, x + 0.5f, y + 0.5f))
                    clip.insert(clip.end(), {k.x / (w * 0.5f) - 1.0f, 1.0f - k.y / (h * 0.5f), 0.5f, 1.0f});
                m_d.DrawClip(clip, col);
            }
        m_d.device->SetRenderTarget(0, back);
        m_d.device->SetDepthStencilSurface(depth);
        back->Release();
        depth->Release();
    }
    // Draws the texture over a w × h quad at (0, 0) with corner texture coordinates (u0, v0), (u1, v1).
    void Draw(float w, float h, float u0, float v0, float u1, float v1, float z = 0.0f) {
        const ScreenVertexData quad[4] = {{0, 0, z, 1, u0, v0}, {w, 0, z, 1, u1, v0}, {0, h, z, 1, u0, v1}, {w, h, z, 1, u1, v1}};
        m_d.device->SetFVF(D3DFVF_XYZRHW | D3DFVF_TEX1);
        m_d.device->SetTexture(0, texture);
        ASSERT_EQ(m_d.device->DrawPrimitiveUP(D3DPT_TRIANGLESTRIP, 2, quad, sizeof(ScreenVertexData)), D3D_OK);
        m_d.device->SetTexture(0, nullptr);
    }
    IDirect3DTexture9* texture = nullptr;
    IDirect3DSurface9* surface = nullptr;

private:
    SoftDevice& m_d;
};

void LinearBorder(IDirect3DDevice9* device) {
    device->SetSamplerState(0, D3DSAMP_MINFILTER, D3DTEXF_LINEAR);
    device->SetSamplerState(0, D3DSAMP_MAGFILTER, D3DTEXF_LINEAR);
    device->SetSamplerState(0, D3DSAMP_ADDRESSU, D3DTADDRESS_BORDER);
    device->SetSamplerState(0, D3DSAMP_ADDRESSV, D3DTADDRESS_BORDER);
}

TEST(SoftQuad, BilinearSamplesBlendWithTheTransparentBorder) {
    SoftDevice d(4, 4);
    QuadTest q(d, 4, 4);
    q.Fill(4, 4, [](int x, int) { return x == 3 ? 0xFFC8C8C8u : 0xFF646464u; });
    LinearBorder(d.device);
    d.device->SetPixelShader(nullptr);
    // Texture coordinates shifted by half a texel: each pixel reads halfway between texel x and
    // x + 1; the last one between texel 3 and the border.
    q.Draw(4, 4, 0.25f, 0.125f, 1.25f, 1.125f);
    const auto rgb = d.Picture();
    EXPECT_EQ(d.Red(rgb, 0, 1), 100);
    EXPECT_EQ(d.Red(rgb, 2, 1), 150);  // (100 + 200) / 2
    EXPECT_EQ(d.Red(rgb, 3, 1), 100);  // (200 + 0) / 2
}

// Tap tables are kept from one quad to the next with the same corners, texture size, filter,
// addressing and glow step: a quad that differs in any of them draws what a fresh device draws.
// The additive composite (source factor the blend factor, destination one) where every pixel
// passes the depth test takes a path of its own that leaves out the clamp of the sampled texel;
// with a depth test that could fail it goes the general way, with the clamp. Texels and targets of
// 0, 1, 254 and 255 in every channel, magnified with all sorts of weights, must give the same
// pixels both ways.
TEST(SoftQuad, CompositeOfExtremeTexelsIsTheGeneralOne) {
    const uint8_t extremes[] = {0, 1, 254, 255, 0, 255, 128, 37};
    auto texel = [&](int x, int y) {
        D3DCOLOR c = 0;
        for (int k = 0; k < 4; ++k) c |= D3DCOLOR{extremes[(x * 3 + y * 5 + k * 7) % 8]} << (8 * k);
        return c;
    };
    for (const char* kernels : {"", "avx2", "portable"}) {
        if (*kernels) setenv("TUNDRA_SOFT_KERNELS", kernels, 1);
        std::vector<uint8_t> alone;  // the destination without the composite
        for (const DWORD factor : {0u, 0xFFFEDDEFu, 0xFFFFFFFFu, 0x80402010u}) {
            std::vector<uint8_t> pictures[2];
            for (const bool general : {false, true}) {
                SoftDevice d(53, 37);
                QuadTest source(d, 6, 4), under(d, 53, 37);
                source.Fill(6, 4, texel);
                under.Fill(53, 37, [&](int x, int y) { return texel(y, x + 1); });
                d.device->Clear(0, nullptr, D3DCLEAR_TARGET | D3DCLEAR_ZBUFFER, 0, 1.0f, 0);
                d.device->SetRenderState(D3DRS_ZENABLE, FALSE);
                d.device->SetPixelShader(nullptr);
                LinearBorder(d.device);
                under.Draw(53, 37, 0, 0, 1, 1);  // the destination's pixels, as they are
                d.device->SetRenderState(D3DRS_ZENABLE, general ? TRUE : FALSE);
                d.device->SetRenderState(D3DRS_ZFUNC, D3DCMP_LESS);  // depth 0 against 1: passes, but not always
                d.device->SetRenderState(D3DRS_SRCBLEND, D3DBLEND_BLENDFACTOR);
                d.device->SetRenderState(D3DRS_DESTBLEND, D3DBLEND_ONE);
                d.device->SetRenderState(D3DRS_ALPHABLENDENABLE, TRUE);
                d.device->SetRenderState(D3DRS_BLENDFACTOR, factor);
                d.device->SetSamplerState(0, D3DSAMP_ADDRESSU, D3DTADDRESS_CLAMP);
                if (factor) source.Draw(53, 37, 0.01f, -0.02f, 1.03f, 0.97f);
                pictures[general] = d.Picture();
            }
            EXPECT_EQ(pictures[0], pictures[1]) << kernels << " factor " << std::hex << factor;
            if (factor) EXPECT_NE(pictures[0], alone) << "the composite adds nothing";
            else alone = pictures[0];
        }
        unsetenv("TUNDRA_SOFT_KERNELS");
    }
}

TEST(SoftQuad, AQuadDrawsTheSameAfterAnyOtherQuad) {
    struct State {
        DWORD filter, addressU;
        float step;     // the glow program's step in u (0: no program)
        int texture;    // 0: 16 × 8, 1: 24 × 6
        float right;    // the quad's right edge
    };
    const State base{D3DTEXF_LINEAR, D3DTADDRESS_BORDER, 0.0f, 0, 24.0f};
    struct Case {
        const char* what;
        State second;
    } cases[] = {
        {"filter", {D3DTEXF_POINT, D3DTADDRESS_BORDER, 0.0f, 0, 24.0f}},
        {"addressing", {D3DTEXF_LINEAR, D3DTADDRESS_WRAP, 0.0f, 0, 24.0f}},
        {"texture size", {D3DTEXF_LINEAR, D3DTADDRESS_BORDER, 0.0f, 1, 24.0f}},
        {"quad size", {D3DTEXF_LINEAR, D3DTADDRESS_BORDER, 0.0f, 0, 21.0f}},
        {"glow step", {D3DTEXF_LINEAR, D3DTADDRESS_BORDER, 0.05f, 0, 24.0f}},
    };
    // Random triangles of random colours over both textures; then `states` one after the other,
    // each over the whole 24 × 12 back buffer cleared before it; the pictures after each.
    auto draw = [](std::initializer_list<State> states) {
        SoftDevice d(24, 12);
        QuadTest small(d, 16, 8), wide(d, 24, 6);
        std::mt19937 random(3);
        std::uniform_real_distribution<float> xy(-1.5f, 1.5f), c(0.0f, 1.2f);
        IDirect3DSurface9* back = nullptr;
        d.device->GetRenderTarget(0, &back);
        for (IDirect3DSurface9* target : {small.surface, wide.surface}) {
            d.device->SetRenderTarget(0, target);
            d.device->Clear(0, nullptr, D3DCLEAR_TARGET | D3DCLEAR_ZBUFFER, 0xFF204060, 1.0f, 0);
            for (int n = 0; n < 6; ++n) {
                std::vector<float> clip;
                for (int k = 0; k < 3; ++k) clip.insert(clip.end(), {xy(random), xy(random), 0.5f, 1.0f});
                const float colour[4] = {c(random), c(random), c(random), 1.0f};
                d.DrawClip(clip, colour);
            }
        }
        d.device->SetRenderTarget(0, back);
        back->Release();
        std::vector<std::vector<uint8_t>> pictures;
        for (const State& s : states) {
            d.device->Clear(0, nullptr, D3DCLEAR_TARGET, 0xFF000000, 1.0f, 0);
            d.device->SetSamplerState(0, D3DSAMP_MINFILTER, s.filter);
            d.device->SetSamplerState(0, D3DSAMP_MAGFILTER, s.filter);
            d.device->SetSamplerState(0, D3DSAMP_ADDRESSU, s.addressU);
            d.device->SetSamplerState(0, D3DSAMP_ADDRESSV, D3DTADDRESS_BORDER);
            d.device->SetPixelShader(s.step > 0 ? d.glow : nullptr);
            const float constant[4] = {s.step, 0.0f, 0.0f, 1.0f};
            d.device->SetPixelShaderConstantF(0, constant, 1);
            d.device->SetRenderState(D3DRS_ZENABLE, FALSE);
            (s.texture == 0 ? small : wide).Draw(s.right, 12, 0.03f, 0.04f, 1.02f, 1.03f);
            pictures.push_back(d.Picture());
        }
        return pictures;
    };
    for (const Case& c : cases) {
        const auto alone = draw({c.second})[0];
        const auto after = draw({base, c.second});
        EXPECT_EQ(after[1], alone) << c.what;
        EXPECT_NE(after[0], alone) << c.what << " makes no difference here";
    }
}

// The glow chain on a target whose sides are not multiples of eight or sixteen, and whose small
// targets' heights are not multiples of the band count: reduced by eight with the glow program
// (texel pairs eight apart, the last ones at the row's end and past it), blurred across and down,
// magnified and added back, then copied.
std::vector<uint8_t> GlowChain(int width, int height, int threads) {
    SoftDevice d(width, height, threads);
    IDirect3DDevice9* device = d.device;
    const int w = width / 8, h = height / 8;
    IDirect3DTexture9* textures[3] = {};
    IDirect3DSurface9* surfaces[3] = {};
    for (int t = 0; t < 3; ++t) {
        EXPECT_EQ(device->CreateTexture(t == 0 ? width : w, t == 0 ? height : h, 1, D3DUSAGE_RENDERTARGET, D3DFMT_A8R8G8B8,
                                        D3DPOOL_DEFAULT, &textures[t], nullptr),
                  D3D_OK);
        textures[t]->GetSurfaceLevel(0, &surfaces[t]);
    }
    IDirect3DSurface9* back = nullptr;
    device->GetRenderTarget(0, &back);
    device->SetRenderTarget(0, surfaces[0]);
    device->SetDepthStencilSurface(nullptr);
    device->Clear(0, nullptr, D3DCLEAR_TARGET, 0xFF101010, 1.0f, 0);
    std::mt19937 random(5);
    std::uniform_real_distribution<float> x(-20.0f, width + 20.0f), y(-20.0f, height + 20.0f), c(0.0f, 1.2f);
    for (int draw = 0; draw < 60; ++draw) {
        std::vector<Corner> corners;
        for (int k = 0; k < 6; ++k) corners.push_back({x(random), y(random), 0.5f});
        const float colour[4] = {c(random), c(random), c(random), 1.0f};
        d.DrawScreen(corners, colour);
    }
    LinearBorder(device);
    device->SetFVF(D3DFVF_XYZRHW | D3DFVF_TEX1);
    auto pass = [&](int target, int source, IDirect3DSurface9* onto, float qw, float qh) {
        device->SetRenderTarget(0, onto ? onto : surfaces[target]);
        device->SetTexture(0, textures[source]);
        const ScreenVertexData quad[4] = {{0, 0, 0, 1, 0.5f / qw, 0.5f / qh}, {qw, 0, 0, 1, 1 + 0.5f / qw, 0.5f / qh},
                                          {0, qh, 0, 1, 0.5f / qw, 1 + 0.5f / qh}, {qw, qh, 0, 1, 1 + 0.5f / qw, 1 + 0.5f / qh}};
        EXPECT_EQ(device->DrawPrimitiveUP(D3DPT_TRIANGLESTRIP, 2, quad, sizeof(ScreenVertexData)), D3D_OK);
    };
    device->SetPixelShader(d.glow);
    const float reduce[4] = {1.0f / height, 1.0f / width, 0.3f, 1.5f}, across[4] = {1.2f / w, 0, 0.3f, 1.5f},
                down[4] = {0, 1.2f / h, 0.3f, 1.5f};
    device->SetPixelShaderConstantF(0, reduce, 1);
    pass(1, 0, nullptr, static_cast<float>(w), static_cast<float>(h));
    device->SetPixelShaderConstantF(0, across, 1);
    pass(2, 1, nullptr, static_cast<float>(w), static_cast<float>(h));
    device->SetPixelShaderConstantF(0, down, 1);
    pass(1, 2, nullptr, static_cast<float>(w), static_cast<float>(h));
    device->SetPixelShader(nullptr);
    device->SetRenderState(D3DRS_SRCBLEND, D3DBLEND_BLENDFACTOR);
    device->SetRenderState(D3DRS_DESTBLEND, D3DBLEND_ONE);
    device->SetRenderState(D3DRS_ALPHABLENDENABLE, TRUE);
    device->SetRenderState(D3DRS_BLENDFACTOR, 0xFFFEDDEF);
    pass(0, 1, nullptr, static_cast<float>(width), static_cast<float>(height));
    device->SetRenderState(D3DRS_ALPHABLENDENABLE, FALSE);
    device->SetTexture(0, nullptr);
    pass(0, 0, back, static_cast<float>(width), static_cast<float>(height));
    device->SetTexture(0, nullptr);
    back->Release();
    for (int t = 0; t < 3; ++t) {
        surfaces[t]->Release();
        textures[t]->Release();
    }
    return d.Picture();
}

// Up to eight pixels of small faces of one draw share a packet, which the tile pass may draw in
// one go: two of them on one spot must still meet in order (the later tested against the
// earlier's depth and added over its colour), a packet over tile borders gives each pixel once,
// and pixels cut by the far plane stay out. Each face that passes the depth test adds 1.
TEST(SoftRaster, PixelsOfOnePacketSharingASpotCrossingTilesOrCut) {
    constexpr float kCut = -1.0f;  // a one-pixel face whose centre lies beyond the far plane
    struct Face {
        int x, y;
        float z;
        bool large = false;  // covers (x, y) and its neighbours, set up as a triangle
    };
    struct Pixel {
        int x, y, count;
    };
    struct Case {
        const char* name;
        D3DCMPFUNC func;
        bool write;
        std::vector<Face> faces;  // one draw
        std::vector<Pixel> expected;
    } cases[] = {
        {"near then far", D3DCMP_LESS, true, {{128, 8, 0.25f}, {128, 8, 0.75f}}, {{128, 8, 1}}},
        {"far then near", D3DCMP_LESS, true, {{128, 20, 0.75f}, {128, 20, 0.25f}}, {{128, 20, 2}}},
        {"equal under less", D3DCMP_LESS, true, {{128, 32, 0.5f}, {128, 32, 0.5f}}, {{128, 32, 1}}},
        {"equal under less-or-equal", D3DCMP_LESSEQUAL, true, {{128, 44, 0.5f}, {128, 44, 0.5f}}, {{128, 44, 2}}},
        {"near then far, depth not written", D3DCMP_LESS, false, {{128, 56, 0.25f}, {128, 56, 0.75f}}, {{128, 56, 2}}},
        {"three on one spot among others", D3DCMP_LESSEQUAL, true,
         {{126, 68, 0.5f}, {127, 68, 0.75f}, {129, 68, 0.5f}, {127, 68, 0.25f}, {130, 68, 0.5f}, {127, 68, 0.5f}},
         {{126, 68, 1}, {127, 68, 2}, {129, 68, 1}, {130, 68, 1}}},
        {"four tiles", D3DCMP_LESSEQUAL, true,
         {{126, 80, 0.5f}, {127, 127, 0.5f}, {128, 127, 0.5f}, {127, 128, 0.5f}, {128, 128, 0.5f}, {129, 80, 0.5f}},
         {{126, 80, 1}, {127, 127, 1}, {128, 127, 1}, {127, 128, 1}, {128, 128, 1}, {129, 80, 1}}},
        {"cut among drawn", D3DCMP_LESS, true, {{120, 92, 0.25f}, {121, 92, kCut}, {122, 92, 0.5f}, {123, 92, kCut}},
         {{120, 92, 1}, {121, 92, 0}, {122, 92, 1}, {123, 92, 0}}},
        {"cut on a drawn spot", D3DCMP_LESS, true, {{125, 92, 0.5f}, {125, 92, kCut}, {126, 92, kCut}, {126, 92, 0.5f}},
         {{125, 92, 1}, {126, 92, 1}}},
        {"in front of and behind an earlier face", D3DCMP_LESS, true,
         {{100, 104, 0.5f, true}, {96, 100, 0.25f}, {97, 100, 0.75f}, {98, 100, 0.25f}, {99, 100, 0.75f},
          {100, 100, 0.25f}, {101, 100, 0.75f}, {102, 100, 0.25f}, {103, 100, 0.75f}},
         {{96, 100, 2}, {97, 100, 1}, {98, 100, 2}, {99, 100, 1}, {100, 100, 2}, {101, 100, 1}, {102, 100, 2}, {103, 100, 1}}},
    };
    for (const char* kernels : {"", "avx2", "portable"}) {
        if (*kernels) setenv("TUNDRA_SOFT_KERNELS", kernels, 1);
        SoftDevice d(192, 144);
        Additive(d.device);
        d.device->SetRenderState(D3DRS_ZENABLE, TRUE);
        const float colour[4] = {kOneStep, kOneStep, kOneStep, kOneStep};
        for (const Case& c : cases) {
            d.device->SetRenderState(D3DRS_ZFUNC, c.func);
            d.device->SetRenderState(D3DRS_ZWRITEENABLE, c.write);
            std::vector<Corner> corners;
            for (const Face& f : c.faces) {
                const float x = static_cast<float>(f.x), y = static_cast<float>(f.y);
                if (f.large) {
                    corners.insert(corners.end(), {{x - 6, y - 6, f.z}, {x + 8, y - 6, f.z}, {x - 6, y + 8, f.z}});
                } else if (f.z == kCut) {  // the centre's depth lies between 0.5 and 3, well past 1
                    corners.insert(corners.end(), {{x - 0.4f, y - 0.4f, 0.5f}, {x + 0.6f, y - 0.3f, 3.0f}, {x - 0.3f, y + 0.5f, 3.0f}});
                } else {
                    corners.insert(corners.end(), {{x - 0.4f, y - 0.4f, f.z}, {x + 0.6f, y - 0.3f, f.z}, {x - 0.3f, y + 0.5f, f.z}});
                }
            }
            d.DrawScreen(corners, colour);
        }
        const auto rgb = d.Picture();
        unsetenv("TUNDRA_SOFT_KERNELS");
        for (const Case& c : cases)
            for (const Pixel& p : c.expected)
                EXPECT_EQ(d.Red(rgb, p.x, p.y), p.count) << c.name << " at " << p.x << ", " << p.y << " kernels '" << kernels << "'";
    }
}

// ---- the same picture whatever the thread count and instruction set ----

std::vector<uint8_t> RandomScene(int threads) {
    SoftDevice d(200, 120, threads);
    d.device->SetRenderState(D3DRS_SRCBLEND, D3DBLEND_SRCALPHA);
    d.device->SetRenderState(D3DRS_DESTBLEND, D3DBLEND_INVSRCALPHA);
    d.device->SetRenderState(D3DRS_ALPHABLENDENABLE, TRUE);
    std::mt19937 random(7);
    std::uniform_real_distribution<float> x(-40.0f, 240.0f), y(-40.0f, 160.0f), z(-0.2f, 1.2f), c(0.0f, 1.2f);
    for (int draw = 0; draw < 300; ++draw) {
        std::vector<Corner> corners;
        for (int k = 0; k < 30; ++k) corners.push_back({x(random), y(random), z(random)});
        const float colour[4] = {c(random), c(random), c(random), c(random)};
        d.DrawScreen(corners, colour);
    }
    return d.Picture();
}

// Thousands of draws of pixel-sized triangles blended over each other: enough to fill a job's
// storage, so the front end stops at different draws for different thread counts and starts
// again after drawing what it has; the order of blending must survive that.
std::vector<uint8_t> ManySmallDraws(int threads) {
    SoftDevice d(256, 128, threads);
    d.keepMeshes = true;
    d.device->SetRenderState(D3DRS_SRCBLEND, D3DBLEND_SRCALPHA);
    d.device->SetRenderState(D3DRS_DESTBLEND, D3DBLEND_INVSRCALPHA);
    d.device->SetRenderState(D3DRS_ALPHABLENDENABLE, TRUE);
    d.device->SetRenderState(D3DRS_ZENABLE, FALSE);
    std::mt19937 random(11);
    std::uniform_int_distribution<int> px(0, 255), py(0, 127);
    std::uniform_real_distribution<float> c(0.0f, 1.1f);
    for (int draw = 0; draw < 2400; ++draw) {
        std::vector<Corner> corners;
        for (int k = 0; k < 160; ++k) {
            const float x = static_cast<float>(px(random)), y = static_cast<float>(py(random));
            corners.insert(corners.end(), {{x - 0.4f, y - 0.4f, 0.5f}, {x + 0.6f, y - 0.3f, 0.5f}, {x - 0.3f, y + 0.5f, 0.5f}});
        }
        const float colour[4] = {c(random), c(random), c(random), c(random)};
        d.DrawScreen(corners, colour);
    }
    return d.Picture();
}

TEST(SoftQuad, DepthWrittenOverTheWholeTargetHoldsForLaterDraws) {
    // A quad whose depth every pixel takes (depth 0 under less-or-equal, or any depth under
    // ALWAYS) sets the whole depth surface; later draws test against it, until a clear.
    const float red[4] = {kWhite, 0, 0, kWhite};
    struct Case {
        float quadZ;
        D3DCMPFUNC quadFunc;
        bool clearAfter;
        float drawZ;
        int expectRed;
    } cases[] = {
        {0.0f, D3DCMP_LESSEQUAL, false, 0.25f, 32},  // behind the quad's 0
        {0.5f, D3DCMP_ALWAYS, false, 0.25f, 255},    // in front of 0.5
        {0.5f, D3DCMP_ALWAYS, false, 0.75f, 32},     // behind 0.5
        {0.0f, D3DCMP_LESSEQUAL, true, 0.75f, 255},  // the clear to 1 replaces it
    };
    for (const Case& c : cases) {
        SoftDevice d(8, 8);
        QuadTest q(d, 8, 8);
        q.Fill(8, 8, [](int, int) { return 0xFF202020u; });
        d.device->SetPixelShader(nullptr);
        d.device->SetRenderState(D3DRS_ZFUNC, c.quadFunc);
        q.Draw(8, 8, 0.0625f, 0.0625f, 1.0625f, 1.0625f, c.quadZ);
        d.device->SetRenderState(D3DRS_ZFUNC, D3DCMP_LESSEQUAL);
        if (c.clearAfter) d.device->Clear(0, nullptr, D3DCLEAR_ZBUFFER, 0, 1.0f, 0);
        auto at = [](float z) { auto r = Rectangle(0, 0, 8, 8); for (auto& k : r) k.z = z; return r; };
        d.DrawScreen(at(c.drawZ), red);
        EXPECT_EQ(d.Red(d.Picture(), 3, 5), c.expectRed) << c.quadZ << " then " << c.drawZ;
    }
}

TEST(SoftQuad, ExactCopyToTheBackBufferKeepsItsPixels) {
    // An exact copy of a whole texture onto the back buffer, then drawing on either of them: the
    // back buffer and the presented picture keep what was copied, the drawing lands where it should.
    auto paint = [](int x, int y) { return 0xFF000000u | static_cast<uint32_t>(x * 30) << 16 | static_cast<uint32_t>(y * 30) << 8; };
    auto redAt = [](const std::vector<uint8_t>& rgb, int x, int y) { return rgb[3 * (y * 8 + x)]; };
    auto greenAt = [](const std::vector<uint8_t>& rgb, int x, int y) { return rgb[3 * (y * 8 + x) + 1]; };
    const float red[4] = {kWhite, 0, 0, kWhite};
    SoftDevice d(8, 8);
    QuadTest q(d, 8, 8);
    q.Fill(8, 8, paint);
    d.device->SetPixelShader(nullptr);
    q.Draw(8, 8, 0.0625f, 0.0625f, 1.0625f, 1.0625f);
    d.device->Clear(0, nullptr, D3DCLEAR_ZBUFFER, 0, 1.0f, 0);  // the quad left depth 0
    d.DrawScreen(Rectangle(0, 0, 2, 2), red);                    // onto the copy in the back buffer
    auto rgb = d.Picture();
    EXPECT_EQ(redAt(rgb, 1, 1), 255);
    EXPECT_EQ(greenAt(rgb, 1, 1), 0);
    EXPECT_EQ(redAt(rgb, 5, 6), 150);
    EXPECT_EQ(greenAt(rgb, 5, 6), 180);
    // Copied again and presented; then the texture is cleared and redrawn, and drawn on in part.
    d.device->SetPixelShader(nullptr);
    q.Draw(8, 8, 0.0625f, 0.0625f, 1.0625f, 1.0625f);
    rgb = d.Picture();
    q.Fill(8, 8, [](int, int) { return 0xFF0000FFu; });
    std::vector<uint8_t> after(rgb.size());
    ASSERT_TRUE(d.device->ReadPresentedImage(after.data(), 8, 8));
    EXPECT_EQ(after, rgb);
    EXPECT_EQ(redAt(after, 5, 6), 150);
    d.device->SetPixelShader(nullptr);
    q.Draw(8, 8, 0.0625f, 0.0625f, 1.0625f, 1.0625f);
    rgb = d.Picture();
    EXPECT_EQ(redAt(rgb, 5, 6), 0);
    EXPECT_EQ(rgb[3 * (6 * 8 + 5) + 2], 255);
}

TEST(SoftDeterminism, RunningOutOfBinSpaceKeepsTheOrder) {
    const auto one = ManySmallDraws(1);
    EXPECT_EQ(one, ManySmallDraws(2));
    EXPECT_EQ(one, ManySmallDraws(3));
    EXPECT_EQ(one, ManySmallDraws(16));
}

TEST(SoftDeterminism, GlowChainAtAnySizeIsTheSameForAnyThreadCountAndInstructionSet) {
    const auto one = GlowChain(200, 77, 1);  // small targets of 25 × 9
    EXPECT_EQ(one, GlowChain(200, 77, 2));
    EXPECT_EQ(one, GlowChain(200, 77, 3));
    for (const char* kernels : {"portable", "avx2"}) {
        setenv("TUNDRA_SOFT_KERNELS", kernels, 1);
        const auto narrower = GlowChain(200, 77, 2);
        unsetenv("TUNDRA_SOFT_KERNELS");
        EXPECT_EQ(one, narrower) << kernels;
    }
}

TEST(SoftDeterminism, SamePictureForAnyThreadCountAndInstructionSet) {
    const auto one = RandomScene(1);
    EXPECT_EQ(one, RandomScene(3));
    EXPECT_EQ(one, RandomScene(16));  // each tile drawn as two bands of rows
    for (const char* kernels : {"portable", "avx2"}) {
        setenv("TUNDRA_SOFT_KERNELS", kernels, 1);
        const auto narrower = RandomScene(2);
        unsetenv("TUNDRA_SOFT_KERNELS");
        EXPECT_EQ(one, narrower) << kernels;
    }
    int lit = 0;
    for (uint8_t v : one) lit += v != 0;
    EXPECT_GT(lit, 1000);
}

}  // namespace
