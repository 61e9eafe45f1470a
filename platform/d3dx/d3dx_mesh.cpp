// ID3DXMesh and D3DX's sphere, box and normal builders. A mesh is position + normal vertices
// (6 floats), 16-bit triangle-list indices, every face in attribute 0; it holds a reference to its
// device and lives in the device's back end from creation to destruction. Faces are clockwise
// seen from outside: the front normal (v1 - v0) × (v2 - v0) points outwards. Not here: vertex
// formats other than position + normal, attribute tables, adjacency, locking, optimisation.
#include "platform/d3d/backend.h"
#include "platform/d3dx/d3dx9.h"

#include <cmath>
#include <cstdio>
#include <cstring>
#include <utility>

namespace {

constexpr float kPi = 3.14159265f;

void SetNormal(float* vertex, float x, float y, float z) {
    vertex[3] = x;
    vertex[4] = y;
    vertex[5] = z;
}

}  // namespace

// ---- the mesh object ----

HRESULT ID3DXMesh::Create(IDirect3DDevice9* device, std::vector<float> vertices, std::vector<WORD> indices,
                          ID3DXMesh** mesh) {
    if (!device || !mesh || vertices.size() % 6 != 0 || indices.size() % 3 != 0) {
        D3DSetLastErrorText("mesh data is not whole vertices and faces");
        return D3DERR_INVALIDCALL;
    }
    const size_t vertexCount = vertices.size() / 6;
    if (vertexCount > 65536) {
        D3DSetLastErrorText("mesh has more vertices than 16-bit indices can address");
        return D3DERR_INVALIDCALL;
    }
    for (WORD index : indices)
        if (index >= vertexCount) {
            D3DSetLastErrorText("mesh index out of range");
            return D3DERR_INVALIDCALL;
        }
    auto* m = new ID3DXMesh();
    m->m_device = device;
    device->AddRef();
    m->m_vertices = std::move(vertices);
    m->m_indices = std::move(indices);
    m->m_geometry.vertices = m->m_vertices.data();
    m->m_geometry.indices = m->m_indices.data();
    m->m_geometry.vertexCount = static_cast<UINT>(vertexCount);
    m->m_geometry.faceCount = static_cast<UINT>(m->m_indices.size() / 3);
    m->m_geometry.name = m->m_traceName;
    // A mesh without faces (a space) is never handed to the back end; drawing it draws nothing.
    if (m->m_geometry.faceCount > 0 && FAILED(device->RegisterMesh(&m->m_geometry))) {
        m->m_geometry.faceCount = 0;
        m->Release();
        D3DSetLastErrorText("the device could not store the mesh");
        return D3DERR_OUTOFVIDEOMEMORY;
    }
    *mesh = m;
    return D3D_OK;
}

ID3DXMesh::~ID3DXMesh() {
    if (!m_device) return;
    if (m_geometry.faceCount > 0) m_device->UnregisterMesh(&m_geometry);
    m_device->Release();
}

void ID3DXMesh::SetName(const char* name) {
    std::snprintf(m_traceName, sizeof m_traceName, "%s", name);
    SetDebugName(name);
}

HRESULT ID3DXMesh::Reupload() {
    if (m_geometry.faceCount == 0) return D3D_OK;
    m_device->UnregisterMesh(&m_geometry);
    m_geometry.backendData = nullptr;
    if (FAILED(m_device->RegisterMesh(&m_geometry))) {
        D3DSetLastErrorText("the device could not store the mesh");
        return D3DERR_OUTOFVIDEOMEMORY;
    }
    return D3D_OK;
}

HRESULT ID3DXMesh::CloneMeshFVF(DWORD, DWORD fvf, IDirect3DDevice9* device, ID3DXMesh** clone) {
    if (!device || !clone || fvf != (D3DFVF_XYZ | D3DFVF_NORMAL)) {
        D3DSetLastErrorText("only position + normal clones are supported");
        return D3DERR_INVALIDCALL;
    }
    HRESULT hr = Create(device, m_vertices, m_indices, clone);
    if (SUCCEEDED(hr)) (*clone)->SetName(m_traceName);
    return hr;
}

HRESULT ID3DXMesh::DrawSubset(DWORD attribute) {
    if (attribute != 0) return D3D_OK;
    if (TraceSink* sink = m_device->Trace()) {
        char line[40];
        int length = std::snprintf(line, sizeof line, "DrawSubset %s", m_traceName);
        sink->Line(line, static_cast<size_t>(length));
    }
    if (m_geometry.faceCount == 0) return D3D_OK;
    return m_device->DrawMesh(&m_geometry);
}

// ---- builders ----

// Pole axis z: vertex 0 is (0, 0, r), the last (0, 0, -r); ring k at θ = (k + 1)·π/stacks from +z,
// slice j at φ = π/2 - j·2π/slices (slice 0 on +y, then towards +x). Normals are the unit positions.
HRESULT D3DXCreateSphere(IDirect3DDevice9* device, float radius, UINT slices, UINT stacks, ID3DXMesh** mesh,
                         ID3DXBuffer**) {
    if (!device || !mesh || radius < 0.0f || slices < 2 || stacks < 2 ||
        2 + static_cast<unsigned long>(slices) * (stacks - 1) > 65536) {
        D3DSetLastErrorText("bad sphere parameters");
        return D3DERR_INVALIDCALL;
    }
    const UINT rings = stacks - 1;
    std::vector<float> vertices;
    vertices.reserve((2 + slices * rings) * 6);
    auto addVertex = [&](float nx, float ny, float nz) {
        vertices.insert(vertices.end(), {radius * nx, radius * ny, radius * nz, nx, ny, nz});
    };
    addVertex(0.0f, 0.0f, 1.0f);
    for (UINT k = 0; k < rings; ++k) {
        const float theta = static_cast<float>(k + 1) * kPi / static_cast<float>(stacks);
        const float sinTheta = static_cast<float>(std::sin(static_cast<double>(theta)));
        const float cosTheta = static_cast<float>(std::cos(static_cast<double>(theta)));
        for (UINT j = 0; j < slices; ++j) {
            const float phi = kPi / 2.0f - static_cast<float>(j) * (2.0f * kPi) / static_cast<float>(slices);
            const float cosPhi = static_cast<float>(std::cos(static_cast<double>(phi)));
            const float sinPhi = static_cast<float>(std::sin(static_cast<double>(phi)));
            addVertex(sinTheta * cosPhi, sinTheta * sinPhi, cosTheta);
        }
    }
    addVertex(0.0f, 0.0f, -1.0f);

    const WORD bottom = static_cast<WORD>(1 + slices * rings);
    auto v = [slices](UINT slice, UINT ring) { return static_cast<WORD>(1 + ring * slices + slice); };
    std::vector<WORD> indices;
    indices.reserve(2 * slices * rings * 3);
    auto addFace = [&](WORD a, WORD b, WORD c) { indices.insert(indices.end(), {a, b, c}); };
    for (UINT j = 1; j <= slices; ++j) addFace(0, v(j % slices, 0), v(j - 1, 0));
    for (UINT u = 0; u + 1 < rings; ++u)
        for (UINT j = 1; j <= slices; ++j) {
            addFace(v(j - 1, u), v(j % slices, u), v(j - 1, u + 1));
            addFace(v(j % slices, u), v(j % slices, u + 1), v(j - 1, u + 1));
        }
    for (UINT j = 1; j <= slices; ++j) addFace(v(j - 1, rings - 1), v(j % slices, rings - 1), bottom);
    return ID3DXMesh::Create(device, std::move(vertices), std::move(indices), mesh);
}

// Six quads of four vertices, each split into (4q, 4q+1, 4q+2) and (4q+2, 4q+3, 4q).
HRESULT D3DXCreateBox(IDirect3DDevice9* device, float width, float height, float depth, ID3DXMesh** mesh,
                      ID3DXBuffer**) {
    if (!device || !mesh || width < 0.0f || height < 0.0f || depth < 0.0f) {
        D3DSetLastErrorText("bad box size");
        return D3DERR_INVALIDCALL;
    }
    // Per quad: the face normal, then the corner signs of x, y and z.
    static const signed char quads[6][3 + 4 * 3] = {
        {-1, 0, 0, -1, -1, -1, -1, -1, +1, -1, +1, +1, -1, +1, -1},
        {0, +1, 0, -1, +1, -1, -1, +1, +1, +1, +1, +1, +1, +1, -1},
        {+1, 0, 0, +1, +1, -1, +1, +1, +1, +1, -1, +1, +1, -1, -1},
        {0, -1, 0, -1, -1, +1, -1, -1, -1, +1, -1, -1, +1, -1, +1},
        {0, 0, +1, -1, -1, +1, +1, -1, +1, +1, +1, +1, -1, +1, +1},
        {0, 0, -1, -1, -1, -1, -1, +1, -1, +1, +1, -1, +1, -1, -1},
    };
    const float hx = width / 2.0f, hy = height / 2.0f, hz = depth / 2.0f;
    std::vector<float> vertices;
    std::vector<WORD> indices;
    vertices.reserve(24 * 6);
    indices.reserve(36);
    for (WORD q = 0; q < 6; ++q) {
        const signed char* quad = quads[q];
        for (int corner = 0; corner < 4; ++corner) {
            const signed char* s = quad + 3 + corner * 3;
            vertices.insert(vertices.end(), {s[0] * hx, s[1] * hy, s[2] * hz, static_cast<float>(quad[0]),
                                             static_cast<float>(quad[1]), static_cast<float>(quad[2])});
        }
        const WORD b = static_cast<WORD>(4 * q);
        indices.insert(indices.end(), {b, static_cast<WORD>(b + 1), static_cast<WORD>(b + 2), static_cast<WORD>(b + 2),
                                       static_cast<WORD>(b + 3), b});
    }
    return ID3DXMesh::Create(device, std::move(vertices), std::move(indices), mesh);
}

// Each vertex normal is the sum of the unit normals of its faces, each weighted by the face's
// angle at that vertex, then normalised. Degenerate faces add nothing; an unused vertex gets 0.
HRESULT D3DXComputeNormals(ID3DXMesh* mesh, const DWORD*) {
    if (!mesh) {
        D3DSetLastErrorText("D3DXComputeNormals: no mesh");
        return D3DERR_INVALIDCALL;
    }
    float* vertices = mesh->Vertices();
    const WORD* indices = mesh->Indices();
    const DWORD vertexCount = mesh->GetNumVertices();
    const DWORD faceCount = mesh->GetNumFaces();
    for (DWORD i = 0; i < vertexCount; ++i) SetNormal(vertices + i * 6, 0.0f, 0.0f, 0.0f);

    struct Vec {
        float x, y, z;
    };
    auto position = [&](WORD i) { return Vec{vertices[i * 6], vertices[i * 6 + 1], vertices[i * 6 + 2]}; };
    auto sub = [](Vec a, Vec b) { return Vec{a.x - b.x, a.y - b.y, a.z - b.z}; };
    auto length = [](Vec a) { return std::sqrt(a.x * a.x + a.y * a.y + a.z * a.z); };
    // The angle between two edges leaving a corner.
    auto angle = [&](Vec a, Vec b) {
        const float la = length(a), lb = length(b);
        if (la == 0.0f || lb == 0.0f) return 0.0f;
        float c = (a.x * b.x + a.y * b.y + a.z * b.z) / (la * lb);
        c = c > 1.0f ? 1.0f : c < -1.0f ? -1.0f : c;
        return static_cast<float>(std::acos(static_cast<double>(c)));
    };
    for (DWORD f = 0; f < faceCount; ++f) {
        const WORD i[3] = {indices[f * 3], indices[f * 3 + 1], indices[f * 3 + 2]};
        const Vec p[3] = {position(i[0]), position(i[1]), position(i[2])};
        const Vec e1 = sub(p[1], p[0]), e2 = sub(p[2], p[0]);
        Vec n{e1.y * e2.z - e1.z * e2.y, e1.z * e2.x - e1.x * e2.z, e1.x * e2.y - e1.y * e2.x};
        const float ln = length(n);
        if (ln == 0.0f) continue;
        n = {n.x / ln, n.y / ln, n.z / ln};
        for (int k = 0; k < 3; ++k) {
            const float w = angle(sub(p[(k + 1) % 3], p[k]), sub(p[(k + 2) % 3], p[k]));
            float* normal = vertices + i[k] * 6 + 3;
            normal[0] += w * n.x;
            normal[1] += w * n.y;
            normal[2] += w * n.z;
        }
    }
    for (DWORD i = 0; i < vertexCount; ++i) {
        float* normal = vertices + i * 6 + 3;
        const float ln = length({normal[0], normal[1], normal[2]});
        if (ln > 0.0f) SetNormal(vertices + i * 6, normal[0] / ln, normal[1] / ln, normal[2] / ln);
    }
    return mesh->Reupload();
}
