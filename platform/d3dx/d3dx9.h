// The subset of D3DX 9 that the show calls: the matrix and vector types, seven matrix functions
// and the mesh builders. Matrices are row-major m[row][col], points are row vectors (p' = p · M),
// translation in row 3, left-handed; D3DXMatrixMultiply(out, A, B) = A · B applies A first.
// Single precision throughout; sin and cos are the double-precision functions rounded to float.
// Meshes are position + normal (24-byte vertices), 16-bit indices, one attribute (subset 0).
#pragma once

#include "platform/d3d/d3d9.h"
#include "platform/gdi/gdi.h"

#include <vector>

struct D3DXVECTOR3 {
    float x, y, z;
    D3DXVECTOR3() = default;
    constexpr D3DXVECTOR3(float x_, float y_, float z_) : x(x_), y(y_), z(z_) {}
};

struct D3DXMATRIX : D3DMATRIX {
    D3DXMATRIX() = default;  // elements unset
    D3DXMATRIX(float m11, float m12, float m13, float m14, float m21, float m22, float m23, float m24,
               float m31, float m32, float m33, float m34, float m41, float m42, float m43, float m44);
    operator float*() { return &m[0][0]; }
    operator const float*() const { return &m[0][0]; }
    D3DXMATRIX operator*(const D3DXMATRIX& other) const;  // D3DXMatrixMultiply
    D3DXMATRIX operator*(float s) const;                   // every element, _44 included
    D3DXMATRIX& operator*=(const D3DXMATRIX& other);
    D3DXMATRIX& operator*=(float s);
};

D3DXMATRIX* D3DXMatrixIdentity(D3DXMATRIX* out);
D3DXMATRIX* D3DXMatrixTranslation(D3DXMATRIX* out, float x, float y, float z);
D3DXMATRIX* D3DXMatrixRotationY(D3DXMATRIX* out, float angle);
D3DXMATRIX* D3DXMatrixRotationYawPitchRoll(D3DXMATRIX* out, float yaw, float pitch, float roll);
D3DXMATRIX* D3DXMatrixMultiply(D3DXMATRIX* out, const D3DXMATRIX* a, const D3DXMATRIX* b);  // out may alias
D3DXMATRIX* D3DXMatrixTranspose(D3DXMATRIX* out, const D3DXMATRIX* m);                      // out may alias
D3DXMATRIX* D3DXMatrixLookAtLH(D3DXMATRIX* out, const D3DXVECTOR3* eye, const D3DXVECTOR3* at,
                               const D3DXVECTOR3* up);
D3DXMATRIX* D3DXMatrixPerspectiveFovLH(D3DXMATRIX* out, float fovy, float aspect, float zn, float zf);

class ID3DXBuffer;  // adjacency and metrics outputs are never produced; callers pass null
struct GLYPHMETRICSFLOAT;

class ID3DXMesh : public D3DObject {
public:
    HRESULT CloneMeshFVF(DWORD options, DWORD fvf, IDirect3DDevice9* device, ID3DXMesh** clone);
    HRESULT DrawSubset(DWORD attribute);  // traced as `DrawSubset NAME`
    DWORD GetNumVertices() const { return static_cast<DWORD>(m_vertices.size() / 6); }
    DWORD GetNumFaces() const { return static_cast<DWORD>(m_indices.size() / 3); }
    DWORD GetFVF() const { return D3DFVF_XYZ | D3DFVF_NORMAL; }
    IDirect3DDevice9* GetDevice() const { return m_device; }
    // Direct access to the data (in place of LockVertexBuffer/LockIndexBuffer): 6 floats a vertex.
    float* Vertices() { return m_vertices.data(); }
    const float* Vertices() const { return m_vertices.data(); }
    const WORD* Indices() const { return m_indices.data(); }
    // Layer: builds a mesh from data (the builders use it). Uploads to the device's back end.
    static HRESULT Create(IDirect3DDevice9* device, std::vector<float> vertices, std::vector<WORD> indices,
                          ID3DXMesh** mesh);
    // Layer: sets the trace name (`sphere`, `box 3`, `glyph 12`).
    void SetName(const char* name);
    // Layer: after the vertices changed (normals computed), uploads them again.
    HRESULT Reupload();

private:
    ~ID3DXMesh() override;
    IDirect3DDevice9* m_device = nullptr;
    std::vector<float> m_vertices;
    std::vector<WORD> m_indices;
    MeshGeometry m_geometry;
    char m_traceName[24] = "mesh";
};

HRESULT D3DXCreateSphere(IDirect3DDevice9* device, float radius, UINT slices, UINT stacks, ID3DXMesh** mesh,
                         ID3DXBuffer** adjacency);
HRESULT D3DXCreateBox(IDirect3DDevice9* device, float width, float height, float depth, ID3DXMesh** mesh,
                      ID3DXBuffer** adjacency);
// One unit is the font's cell height (ascent + descent); origin on the baseline at the pen
// position; the glyph runs from z = 0 to z = -extrusion; the readable face is the cap at -extrusion.
HRESULT D3DXCreateTextA(IDirect3DDevice9* device, HDC dc, LPCSTR text, float deviation, float extrusion,
                        ID3DXMesh** mesh, ID3DXBuffer** adjacency, GLYPHMETRICSFLOAT* glyphMetrics);
// Angle-weighted vertex normals from the faces (no adjacency).
HRESULT D3DXComputeNormals(ID3DXMesh* mesh, const DWORD* adjacency);
