// What the OpenGL back end's calls cost on this machine, printed as figures (no timed assertion).
#include "gl_device_fixture.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>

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
