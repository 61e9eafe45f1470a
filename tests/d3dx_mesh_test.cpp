// The sphere and box builders against D3DX's documented layout, the angle-weighted normals
// against published values, and the mesh object's clone, draw, trace and device reference.
#include "mesh_checks.h"

#include <cmath>

namespace {

// Each test gets a fresh trace device and releases it afterwards, so the fixture holds one
// reference to the device for the whole test.
class D3DXMeshTest : public testing::Test {
protected:
    void SetUp() override { device = CreateTraceDevice(); }
    void TearDown() override { device->Release(); }
    IDirect3DDevice9* device = nullptr;
};

// Compares each component within the tolerance and tags any failure with the label; a tolerance of
// 0 demands exact equality.
void ExpectVec(Vec3 actual, Vec3 expected, float tolerance, const std::string& what) {
    EXPECT_NEAR(actual.x, expected.x, tolerance) << what;
    EXPECT_NEAR(actual.y, expected.y, tolerance) << what;
    EXPECT_NEAR(actual.z, expected.z, tolerance) << what;
}

// Copies three indices per face from the start of the index array, so `faces` must not exceed the
// mesh's face count.
std::vector<WORD> FirstIndices(const ID3DXMesh* mesh, size_t faces) {
    return std::vector<WORD>(mesh->Indices(), mesh->Indices() + faces * 3);
}

TEST_F(D3DXMeshTest, SphereCountsLayoutAndSmoothedNormals) {
    ID3DXMesh* sphere = nullptr;
    ASSERT_EQ(D3DXCreateSphere(device, 0.25f, 16, 16, &sphere, nullptr), D3D_OK);
    // Counts follow 2 poles plus slices × (stacks − 1) ring vertices, 2 + 16 × 15 = 242, and two
    // triangles per slice per ring gap, 2 × 16 × 15 = 480; FVF 18 is D3DFVF_XYZ | D3DFVF_NORMAL.
    EXPECT_EQ(sphere->GetNumVertices(), 242u);
    EXPECT_EQ(sphere->GetNumFaces(), 480u);
    EXPECT_EQ(sphere->GetFVF(), 18u);
    EXPECT_TRUE(IsClosedOutwardSolid(sphere));
    sphere->Release();

    // Radius 1, 4 slices, 6 stacks: poles on z, rings every 30 degrees, slice 0 on +y, slice 1 on +x.
    ASSERT_EQ(D3DXCreateSphere(device, 1.0f, 4, 6, &sphere, nullptr), D3D_OK);
    // 2 + 4 × 5 = 22 vertices and 2 × 4 × 5 = 40 faces; a vertex of ring r and slice s sits at
    // index 1 + 4r + s.
    ASSERT_EQ(sphere->GetNumVertices(), 22u);
    ASSERT_EQ(sphere->GetNumFaces(), 40u);
    ExpectVec(PositionOf(sphere, 0), {0, 0, 1}, 1e-6f, "top pole");
    ExpectVec(PositionOf(sphere, 1), {0, 0.5f, 0.8660254f}, 1e-6f, "ring 0, slice 0");
    ExpectVec(PositionOf(sphere, 2), {0.5f, 0, 0.8660254f}, 1e-6f, "ring 0, slice 1");
    // Ring 2 lies 90 degrees from the pole, so its slice-0 vertex is exactly on the +y axis.
    ExpectVec(PositionOf(sphere, 9), {0, 1, 0}, 1e-6f, "ring 2, slice 0");
    ExpectVec(PositionOf(sphere, 21), {0, 0, -1}, 1e-6f, "bottom pole");
    // The first four faces fan around the top pole as (0, next, current); the next two split the
    // quad between ring 0 and ring 1, 1-2-5 and 2-6-5.
    const std::vector<WORD> top = {0, 2, 1, 0, 3, 2, 0, 4, 3, 0, 1, 4, 1, 2, 5, 2, 6, 5};
    EXPECT_EQ(FirstIndices(sphere, 6), top);
    const WORD* last = sphere->Indices() + 39 * 3;
    // The last face closes the bottom fan from slice 3 of ring 4 (vertex 20) back to slice 0
    // (vertex 17) at the bottom pole 21.
    EXPECT_EQ(std::vector<WORD>(last, last + 3), (std::vector<WORD>{20, 17, 21}));
    EXPECT_TRUE(IsClosedOutwardSolid(sphere));

    ASSERT_EQ(D3DXComputeNormals(sphere, nullptr), D3D_OK);
    // The faces are flat, so a ring vertex's normal tilts away from its position; v1 at (0, 0.5,
    // 0.866) gets a normal leaning toward the equator.
    ExpectVec(NormalOf(sphere, 1), {0, 0.582244f, 0.813014f}, 1e-4f, "normal of v1");
    ExpectVec(NormalOf(sphere, 5), {0, 0.890608f, 0.454772f}, 1e-4f, "normal of v5");
    // The equator vertex's faces are symmetric above and below it, so its normal equals its
    // position.
    ExpectVec(NormalOf(sphere, 9), {0, 1, 0}, 1e-4f, "normal of v9");
    sphere->Release();
}

TEST_F(D3DXMeshTest, BoxQuadsWindingAndFlatNormals) {
    ID3DXMesh* box = nullptr;
    ASSERT_EQ(D3DXCreateBox(device, 1.0f, 2.0f, 3.0f, &box, nullptr), D3D_OK);
    ASSERT_EQ(box->GetNumVertices(), 24u);
    ASSERT_EQ(box->GetNumFaces(), 12u);
    // D3DX's quads by the signs of x, y, z of their corners, with the outward axis of each.
    const struct {
        int corners[4][3];
        Vec3 normal;
    } quads[6] = {
        {{{-1, -1, -1}, {-1, -1, 1}, {-1, 1, 1}, {-1, 1, -1}}, {-1, 0, 0}},
        {{{-1, 1, -1}, {-1, 1, 1}, {1, 1, 1}, {1, 1, -1}}, {0, 1, 0}},
        {{{1, 1, -1}, {1, 1, 1}, {1, -1, 1}, {1, -1, -1}}, {1, 0, 0}},
        {{{-1, -1, 1}, {-1, -1, -1}, {1, -1, -1}, {1, -1, 1}}, {0, -1, 0}},
        {{{-1, -1, 1}, {1, -1, 1}, {1, 1, 1}, {-1, 1, 1}}, {0, 0, 1}},
        {{{-1, -1, -1}, {-1, 1, -1}, {1, 1, -1}, {1, -1, -1}}, {0, 0, -1}},
    };
    for (WORD q = 0; q < 6; ++q) {
        for (WORD k = 0; k < 4; ++k) {
            const int* s = quads[q].corners[k];
            // Corner signs are scaled by the half extents of the 1 × 2 × 3 box, and the tolerance
            // of 0 requires exact positions.
            ExpectVec(PositionOf(box, static_cast<WORD>(4 * q + k)), {0.5f * s[0], 1.0f * s[1], 1.5f * s[2]}, 0.0f,
                      "quad " + std::to_string(q) + " corner " + std::to_string(k));
        }
        const WORD b = static_cast<WORD>(4 * q);
        // Each quad splits into (b, b+1, b+2) and (b+2, b+3, b); quad 1 gives 4, 5, 6, 6, 7, 4.
        const std::vector<WORD> faces = {b, WORD(b + 1), WORD(b + 2), WORD(b + 2), WORD(b + 3), b};
        EXPECT_EQ(std::vector<WORD>(box->Indices() + 6 * q, box->Indices() + 6 * q + 6), faces) << "quad " << q;
    }
    EXPECT_TRUE(IsClosedOutwardSolid(box));
    ASSERT_EQ(D3DXComputeNormals(box, nullptr), D3D_OK);
    // No vertex is shared between quads, so v / 4 picks the single face normal that every vertex
    // of that quad must carry.
    for (WORD v = 0; v < 24; ++v) ExpectVec(NormalOf(box, v), quads[v / 4].normal, 1e-6f, "normal " + std::to_string(v));
    box->Release();
}

TEST_F(D3DXMeshTest, CloneIsACopyOfPositionNormalMeshesOnly) {
    ID3DXMesh* sphere = nullptr;
    ASSERT_EQ(D3DXCreateSphere(device, 1.0f, 5, 4, &sphere, nullptr), D3D_OK);
    ID3DXMesh* clone = nullptr;
    ASSERT_EQ(sphere->CloneMeshFVF(0, D3DFVF_XYZ | D3DFVF_NORMAL, device, &clone), D3D_OK);
    ASSERT_EQ(clone->GetNumVertices(), sphere->GetNumVertices());
    ASSERT_EQ(clone->GetNumFaces(), sphere->GetNumFaces());
    EXPECT_EQ(FirstIndices(clone, clone->GetNumFaces()), FirstIndices(sphere, sphere->GetNumFaces()));
    // A position-normal vertex is six floats, so the whole vertex arrays are compared value by
    // value.
    EXPECT_EQ(std::vector<float>(clone->Vertices(), clone->Vertices() + clone->GetNumVertices() * 6),
              std::vector<float>(sphere->Vertices(), sphere->Vertices() + sphere->GetNumVertices() * 6));
    EXPECT_NE(clone->Vertices(), sphere->Vertices());

    ID3DXMesh* other = nullptr;
    // A clone to a position-only layout is refused, and the output pointer stays null.
    EXPECT_EQ(sphere->CloneMeshFVF(0, D3DFVF_XYZ, device, &other), D3DERR_INVALIDCALL);
    EXPECT_EQ(other, nullptr);
    clone->Release();
    sphere->Release();
}

TEST_F(D3DXMeshTest, DrawSubsetTracesItsNameAndDrawsOnlySubsetZero) {
    ID3DXMesh* box = nullptr;
    ID3DXMesh* empty = nullptr;
    ASSERT_EQ(D3DXCreateBox(device, 1, 1, 1, &box, nullptr), D3D_OK);
    ASSERT_EQ(ID3DXMesh::Create(device, {}, {}, &empty), D3D_OK);
    box->SetName("box 3");
    empty->SetName("glyph 93");
    LineRecorder trace;
    device->SetTraceSink(&trace);
    device->BeginScene();
    // DrawSubset returns D3D_OK for subset 1 but leaves no trace line, as the expected trace
    // shows.
    EXPECT_EQ(box->DrawSubset(1), D3D_OK);
    EXPECT_EQ(empty->DrawSubset(0), D3D_OK);
    box->DrawSubset(0);  // no shader is bound: the device refuses the draw, the trace has the line
    device->EndScene();
    device->SetTraceSink(nullptr);
    // Only the subset-0 draws appear in the trace, in call order, between the scene markers.
    EXPECT_EQ(trace.lines, (std::vector<std::string>{"BeginScene", "DrawSubset glyph 93", "DrawSubset box 3", "EndScene"}));
    box->Release();
    empty->Release();
}

TEST_F(D3DXMeshTest, MeshesHoldTheirDeviceAndRejectBadData) {
    ID3DXMesh* box = nullptr;
    ASSERT_EQ(D3DXCreateBox(device, 1, 1, 1, &box, nullptr), D3D_OK);
    // AddRef returns the new count.
    EXPECT_EQ(device->AddRef(), 3u);  // the test's, the mesh's and this one
    device->Release();
    box->Release();
    // Releasing the mesh drops its reference, which leaves the test's and this one.
    EXPECT_EQ(device->AddRef(), 2u);
    device->Release();

    ID3DXMesh* bad = nullptr;
    // Six floats make one vertex, so index 1 points past the only vertex.
    EXPECT_EQ(ID3DXMesh::Create(device, {0, 0, 0, 0, 0, 1}, {0, 0, 1}, &bad), D3DERR_INVALIDCALL);
    // Five floats are not a whole vertex.
    EXPECT_EQ(ID3DXMesh::Create(device, {0, 0, 0, 0, 0}, {}, &bad), D3DERR_INVALIDCALL);
    // Neither failed Create writes the output pointer.
    EXPECT_EQ(bad, nullptr);
}

}  // namespace
