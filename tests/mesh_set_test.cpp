// The mesh set built as the show builds it (number generator from seed 0, the glyph font record),
// held against the generated box sizes worked out by hand, the glyph table's rule, the glyph
// lookup's cases, the trace names and the release of every temporary. Prints the build time.
#include "gfx/mesh_set.h"
#include "gfx/device.h"
#include "gfx/random.h"
#include "mesh_checks.h"
#include "scenes/scene_data.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>

namespace {

// Width, height and depth of a mesh's bounding box.
struct Size3 {
    float width, height, depth;
};

// Reads each vertex as six floats, position then normal, and keeps the lowest and highest position
// on each axis; the size is highest minus lowest, so offsets from the origin do not matter.
Size3 SizeOf(const ID3DXMesh* mesh) {
    float lo[3] = {1e9f, 1e9f, 1e9f}, hi[3] = {-1e9f, -1e9f, -1e9f};
    for (DWORD i = 0; i < mesh->GetNumVertices(); ++i) {
        const float* v = mesh->Vertices() + i * 6;
        for (int k = 0; k < 3; ++k) lo[k] = std::min(lo[k], v[k]), hi[k] = std::max(hi[k], v[k]);
    }
    return {hi[0] - lo[0], hi[1] - lo[1], hi[2] - lo[2]};
}

class MeshSet : public testing::Test {
protected:
    // Builds the set once for the whole suite, in the show's order: primitives from the generator
    // seeded at kSeedStart, then glyphs, then AddNormals, which fills meshes from built; the
    // printed time covers all three steps.
    static void SetUpTestSuite() {
        device = CreateTraceDevice();
        uint32_t seed = kSeedStart;
        const auto start = std::chrono::steady_clock::now();
        BuiltMeshes built;
        CreatePrimitiveMeshes(device, seed, built);
        CreateGlyphMeshes(device, built);
        AddNormals(device, built, meshes);
        const double ms = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
        std::printf("mesh set: 146 meshes built with normals in %.1f ms\n", ms);
    }
    // The meshes are released before the device, because each mesh holds a device reference (see
    // the count checked below).
    static void TearDownTestSuite() {
        ReleaseMeshSet(meshes);
        device->Release();
        device = nullptr;
    }
    static inline IDirect3DDevice9* device = nullptr;
    static inline ShowMeshes meshes;
};

TEST_F(MeshSet, BoxSizesComeFromTheNumberGenerator) {
    const Size3 first = SizeOf(meshes.boxMeshes[0]);  // remainders 28515, 31770 (taken unsigned), 40669
    EXPECT_FLOAT_EQ(first.width, 0.33515f);
    EXPECT_FLOAT_EQ(first.height, 0.3677f);
    EXPECT_FLOAT_EQ(first.depth, 0.45669f);
    // Rounded after the division and again after the addition: not 0.27401999 (one rounding).
    EXPECT_EQ(SizeOf(meshes.boxMeshes[3]).width, 0.27402002f);
    EXPECT_NE(SizeOf(meshes.boxMeshes[3]).width, 0.27401999f);
    // Starting at 1 and 0 lets the first box replace both bounds; each box folds its three sizes
    // into them.
    float smallest = 1.0f, largest = 0.0f;
    for (const ID3DXMesh* box : meshes.boxMeshes) {
        const Size3 s = SizeOf(box);
        smallest = std::min({smallest, s.width, s.height, s.depth});
        largest = std::max({largest, s.width, s.height, s.depth});
    }
    EXPECT_FLOAT_EQ(smallest, 0.05317f);
    EXPECT_FLOAT_EQ(largest, 0.49795f);
}

TEST_F(MeshSet, EveryMeshIsPositionAndNormalWithItsDocumentedShape) {
    // Depth 0.5 is the sphere's full extent along z, so its radius is 0.25.
    EXPECT_EQ(meshes.sphereMesh->GetNumVertices(), 242u);
    EXPECT_EQ(meshes.sphereMesh->GetNumFaces(), 480u);
    EXPECT_FLOAT_EQ(SizeOf(meshes.sphereMesh).depth, 0.5f);
    EXPECT_EQ(meshes.cubeMesh->GetNumFaces(), 12u);
    // Exact equality here, not FLOAT_EQ: the cube's extent must come out as exactly 0.5.
    EXPECT_EQ(SizeOf(meshes.cubeMesh).width, 0.5f);
    std::vector<const ID3DXMesh*> all = {meshes.sphereMesh, meshes.cubeMesh};
    for (const ID3DXMesh* box : meshes.boxMeshes) all.push_back(box);
    for (const ID3DXMesh* glyph : meshes.glyphMeshes) all.push_back(glyph);
    for (const ID3DXMesh* mesh : all) {
        ASSERT_NE(mesh, nullptr);
        EXPECT_EQ(mesh->GetFVF(), D3DFVF_XYZ | D3DFVF_NORMAL);
        EXPECT_GT(mesh->GetNumFaces(), 0u);
        // Every normal, including those on glyphs and boxes, must have unit length within 1e-5; a
        // failure names the mesh and the vertex.
        for (DWORD i = 0; i < mesh->GetNumVertices(); ++i) {
            const Vec3 n = NormalOf(mesh, static_cast<WORD>(i));
            EXPECT_NEAR(n.x * n.x + n.y * n.y + n.z * n.z, 1.0f, 1e-5f) << mesh->DebugName() << " vertex " << i;
        }
    }
}

// The table holds code i + 33 at index i, but for four characters that have no glyph.
TEST_F(MeshSet, GlyphTableFollowsItsRule) {
    for (int i = 0; i < kGlyphCount; ++i) {
        const char rule[2] = {static_cast<char>(i + 33), 0};
        // For example, i = 33 gives code 66, "B". The four exceptions stand where the rule would
        // give a double quote (1), an apostrophe (6), a backslash (59) and a backquote (63).
        const char* expected = i == 1 || i == 59 ? "A" : i == 6 ? "\xB4" : i == 63 ? "\xB0" : rule;
        EXPECT_STREQ(g_glyphStrings[i], expected) << "index " << i;
    }
}

TEST_F(MeshSet, GlyphLookup) {
    const struct {
        const char* entry;
        int index;
    } cases[] = {
        {"!", 0},  {"A", 1},     {"#", 2},      {"\xB4", 6}, {"B", 33},   {"Z", 57},    {"[", 58},
        {"]", 60}, {"\xB0", 63}, {"a", 64},     {"~", 93},   {" ", -1},   {nullptr, -1}, {"\"", -1},
        {"'", -1}, {"\\", -1},   {"`", -1},     {"", -1},    {"AB", -1},  {"\xE9", -1},
    };
    // "A" finds index 1, not 59. The four replaced characters, space, null, empty, two-character
    // and out-of-table entries all give -1.
    for (const auto& c : cases) EXPECT_EQ(FindGlyph(c.entry), c.index) << (c.entry ? c.entry : "(null)");
}

// Each slot holds the glyph of its own string; the copies carry fresh normals.
TEST_F(MeshSet, GlyphMeshesShareTheirStringsIndex) {
    // Each listed glyph is built again with the same font record and compared position by position
    // with exact equality; normals are left out because the set's copies carry their own.
    HDC dc = CreateCompatibleDC(nullptr);
    LOGFONTA record{};
    // Copies 8 bytes so that the name's terminating zero is copied too.
    std::memcpy(record.lfFaceName, "georgia", 8);
    HFONT font = CreateFontIndirectA(&record);
    SelectObject(dc, font);
    for (int i : {1, 6, 32, 63, 93}) {
        ID3DXMesh* fresh = nullptr;
        // Deviation 0 and extrusion 0.25 have to match the set's build, or the positions would
        // differ.
        ASSERT_EQ(D3DXCreateTextA(device, dc, g_glyphStrings[i], 0.0f, 0.25f, &fresh, nullptr, nullptr), D3D_OK);
        const ID3DXMesh* held = meshes.glyphMeshes[i];
        ASSERT_EQ(held->GetNumVertices(), fresh->GetNumVertices()) << "glyph " << i;
        for (DWORD v = 0; v < fresh->GetNumVertices(); ++v) {
            const Vec3 a = PositionOf(held, static_cast<WORD>(v)), b = PositionOf(fresh, static_cast<WORD>(v));
            ASSERT_TRUE(a.x == b.x && a.y == b.y && a.z == b.z) << "glyph " << i << " vertex " << v;
        }
        fresh->Release();
    }
    DeleteDC(dc);
    DeleteObject(font);
}

TEST_F(MeshSet, DrawsAreTracedByNameAndTemporariesAreReleased) {
    LineRecorder trace;
    // The sink is attached only around these four draws, so the recorded lines are exactly theirs.
    device->SetTraceSink(&trace);
    meshes.sphereMesh->DrawSubset(0);
    meshes.cubeMesh->DrawSubset(0);
    meshes.boxMeshes[3]->DrawSubset(0);
    meshes.glyphMeshes[12]->DrawSubset(0);
    device->SetTraceSink(nullptr);
    EXPECT_EQ(trace.lines, (std::vector<std::string>{"DrawSubset sphere", "DrawSubset cube", "DrawSubset box 3",
                                                     "DrawSubset glyph 12"}));
    // Every mesh holds the device once: the 146 of the set, none left over from the builders.
    EXPECT_EQ(device->AddRef(), 1u + 146u + 1u);
    // The count 148 is the creator's reference, plus one for each of the 146 meshes, plus this
    // AddRef; Release takes that last one back so teardown sees the count unchanged.
    device->Release();
}

}  // namespace
