// Test support for meshes: a device on the null back end, and the solid checks (closed,
// consistently wound, enclosing a positive volume, i.e. every face turned outwards).
#pragma once

#include "platform/d3d/backend.h"
#include "platform/d3dx/d3dx9.h"

#include <gtest/gtest.h>

#include <array>
#include <map>
#include <string>
#include <vector>

// A 1280 × 720 device that records calls and draws nothing; released by the caller.
inline IDirect3DDevice9* CreateTraceDevice() {
    D3DLayerOptions options;
    options.backend = D3DBackendKind::Null;
    D3DSetLayerOptions(options);
    IDirect3D9* d3d = Direct3DCreate9(D3D_SDK_VERSION);
    D3DPRESENT_PARAMETERS params{};
    params.BackBufferWidth = 1280;
    params.BackBufferHeight = 720;
    params.BackBufferFormat = D3DFMT_A8R8G8B8;
    params.EnableAutoDepthStencil = TRUE;
    params.AutoDepthStencilFormat = D3DFMT_D24S8;
    IDirect3DDevice9* device = nullptr;
    d3d->CreateDevice(D3DADAPTER_DEFAULT, D3DDEVTYPE_HAL, nullptr, D3DCREATE_HARDWARE_VERTEXPROCESSING, &params,
                      &device);
    d3d->Release();
    return device;
}

class LineRecorder final : public TraceSink {
public:
    void Line(const char* text, size_t length) override { lines.emplace_back(text, length); }
    std::vector<std::string> lines;
};

struct Vec3 {
    float x, y, z;
};

inline Vec3 PositionOf(const ID3DXMesh* mesh, WORD i) {
    const float* v = mesh->Vertices() + i * 6;
    return {v[0], v[1], v[2]};
}

inline Vec3 NormalOf(const ID3DXMesh* mesh, WORD i) {
    const float* v = mesh->Vertices() + i * 6 + 3;
    return {v[0], v[1], v[2]};
}

// (v1 - v0) × (v2 - v0) of face f, in double.
inline std::array<double, 3> FaceCross(const ID3DXMesh* mesh, DWORD f) {
    const WORD* i = mesh->Indices() + f * 3;
    const Vec3 a = PositionOf(mesh, i[0]), b = PositionOf(mesh, i[1]), c = PositionOf(mesh, i[2]);
    const double e1[3] = {double(b.x) - a.x, double(b.y) - a.y, double(b.z) - a.z};
    const double e2[3] = {double(c.x) - a.x, double(c.y) - a.y, double(c.z) - a.z};
    return {e1[1] * e2[2] - e1[2] * e2[1], e1[2] * e2[0] - e1[0] * e2[2], e1[0] * e2[1] - e1[1] * e2[0]};
}

// Every edge, taken between positions (split vertices count as one), is crossed once in each
// direction: the surface is closed, each edge lies on exactly two faces, and the faces agree on
// their winding. With that, a positive enclosed volume means every face turns outwards.
inline testing::AssertionResult IsClosedOutwardSolid(const ID3DXMesh* mesh) {
    using Key = std::array<float, 3>;
    auto key = [&](WORD i) {
        const Vec3 p = PositionOf(mesh, i);
        return Key{p.x, p.y, p.z};
    };
    std::map<std::pair<Key, Key>, int> directed;
    double volume6 = 0.0;
    for (DWORD f = 0; f < mesh->GetNumFaces(); ++f) {
        const WORD* i = mesh->Indices() + f * 3;
        for (int k = 0; k < 3; ++k) ++directed[{key(i[k]), key(i[(k + 1) % 3])}];
        const Vec3 a = PositionOf(mesh, i[0]), b = PositionOf(mesh, i[1]), c = PositionOf(mesh, i[2]);
        volume6 += double(a.x) * (double(b.y) * c.z - double(b.z) * c.y) -
                   double(a.y) * (double(b.x) * c.z - double(b.z) * c.x) +
                   double(a.z) * (double(b.x) * c.y - double(b.y) * c.x);
    }
    if (mesh->GetNumFaces() == 0) return testing::AssertionFailure() << "no faces";
    for (const auto& [edge, count] : directed) {
        const auto reverse = directed.find({edge.second, edge.first});
        const int back = reverse == directed.end() ? 0 : reverse->second;
        if (count != 1 || back != 1)
            return testing::AssertionFailure()
                   << "edge (" << edge.first[0] << ", " << edge.first[1] << ", " << edge.first[2] << ") -> ("
                   << edge.second[0] << ", " << edge.second[1] << ", " << edge.second[2] << ") is crossed " << count
                   << " times forwards and " << back << " backwards";
    }
    if (volume6 <= 0.0) return testing::AssertionFailure() << "encloses volume " << volume6 / 6.0 << " (faces inwards)";
    return testing::AssertionSuccess();
}
