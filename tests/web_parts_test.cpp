// What the browser build shares with the native one, tested natively: the glyph-mesh asset that
// carries the glyph meshes to the page, and the scene snapshots behind its (and the player's)
// jumps, which must leave the show exactly as a straight run does.
#include "show_fixture.h"

#include "gfx/mesh_set.h"
#include "platform/d3dx/glyph_asset.h"

#include <cstdio>
#include <filesystem>
#include <map>
#include <set>

namespace {

class WebParts : public ::testing::Test {
protected:
    static void SetUpTestSuite() { StartShowOnce(D3DBackendKind::Null); }
};

// The glyph meshes as the native text builder makes them, in an asset.
GlyphAsset BuildAsset() {
    GlyphAsset asset;
    asset.faceName = "georgia";
    asset.extrusion = kGlyphExtrusion;
    HDC dc = CreateCompatibleDC(nullptr);
    HFONT font = CreateGlyphFont();
    SelectObject(dc, font);
    for (int i = 0; i < kGlyphCount; ++i) {
        ID3DXMesh* mesh = nullptr;
        EXPECT_EQ(D3DXCreateTextA(TestDevice(), dc, g_glyphStrings[i], 0.0f, kGlyphExtrusion, &mesh, nullptr, nullptr), D3D_OK);
        GlyphAssetMesh& out = asset.meshes.emplace_back();
        out.text = g_glyphStrings[i];
        out.vertices.assign(mesh->Vertices(), mesh->Vertices() + 6 * mesh->GetNumVertices());
        out.indices.assign(mesh->Indices(), mesh->Indices() + 3 * mesh->GetNumFaces());
        mesh->Release();
    }
    DeleteDC(dc);
    DeleteObject(font);
    return asset;
}

}  // namespace

TEST_F(WebParts, GlyphAssetCarriesEveryVertexExactly) {
    const GlyphAsset built = BuildAsset();
    const std::string path = (std::filesystem::temp_directory_path() / "tundra_glyph_asset_test.bin").string();
    std::string error;
    ASSERT_TRUE(WriteGlyphAsset(path.c_str(), built, &error)) << error;
    GlyphAsset read;
    ASSERT_TRUE(ReadGlyphAsset(path.c_str(), &read, &error)) << error;
    std::remove(path.c_str());
    EXPECT_EQ(read.faceName, "georgia");
    EXPECT_EQ(read.extrusion, kGlyphExtrusion);
    ASSERT_EQ(read.meshes.size(), built.meshes.size());
    for (size_t i = 0; i < built.meshes.size(); ++i) {
        EXPECT_EQ(read.meshes[i].text, built.meshes[i].text);
        EXPECT_EQ(read.meshes[i].vertices, built.meshes[i].vertices) << "glyph " << i;  // bit for bit
        EXPECT_EQ(read.meshes[i].indices, built.meshes[i].indices) << "glyph " << i;
    }
}

TEST_F(WebParts, DamagedGlyphAssetsAreRefused) {
    GlyphAsset small;
    small.faceName = "georgia";
    small.extrusion = 0.25f;
    small.meshes.push_back({"A", {0, 0, 0, 0, 0, 1, 1, 0, 0, 0, 0, 1, 0, 1, 0, 0, 0, 1}, {0, 1, 2}});
    const std::vector<uint8_t> good = EncodeGlyphAsset(small);
    GlyphAsset out;
    std::string error;
    ASSERT_TRUE(DecodeGlyphAsset(good.data(), good.size(), &out, &error)) << error;

    GlyphAsset pastTheEnd = small;
    pastTheEnd.meshes[0].indices[2] = 3;  // names a vertex past the three
    const std::vector<uint8_t> badIndex = EncodeGlyphAsset(pastTheEnd);
    std::vector<uint8_t> longer = good;
    longer.push_back(0);
    std::vector<uint8_t> otherVersion = good;
    otherVersion[4] = 9;
    std::vector<uint8_t> altered = good;
    altered[40] ^= 1;  // a bit of a vertex
    const std::vector<uint8_t> zeroed(good.size(), 0);
    const struct {
        const char* what;
        std::vector<uint8_t> bytes;
        const char* error;
    } cases[] = {
        {"empty", {}, "not a glyph-mesh asset"},
        {"cut in the header", {good.begin(), good.begin() + 10}, "a truncated or damaged glyph-mesh asset"},
        {"cut in the vertices", {good.begin(), good.end() - 20}, "a truncated or damaged glyph-mesh asset"},
        {"index past the vertices", badIndex, "a truncated or damaged glyph-mesh asset"},
        {"bytes after the end", longer, "a truncated or damaged glyph-mesh asset"},
        {"another version", otherVersion, "a glyph-mesh asset of another version"},
        {"one bit altered", altered, "a truncated or damaged glyph-mesh asset"},
        {"zeroed", zeroed, "not a glyph-mesh asset"},
    };
    for (const auto& c : cases) {
        error.clear();
        EXPECT_FALSE(DecodeGlyphAsset(c.bytes.data(), c.bytes.size(), &out, &error)) << c.what;
        EXPECT_EQ(error, c.error) << c.what;
    }
}

// A jump through the snapshots, back or forward, gives the frame a straight run gives, call for
// call; including a jump back into a scene from the one after it and one to a scene's first frame.
TEST_F(WebParts, JumpsThroughSceneSnapshotsMatchAStraightRun) {
    const int frames[] = {2300, 4000, 8340, 9100, 700, 6540};
    std::map<int, std::vector<std::string>> straight;  // one run from the start, in frame order
    TestPlayer().RestartShow();
    TestPlayer().ForgetSceneSnapshots();
    for (int frame : std::set<int>(std::begin(frames), std::end(frames))) straight[frame] = TraceFrame(frame);
    TestPlayer().RestartShow();
    TestPlayer().ForgetSceneSnapshots();
    TestPlayer().SeekShow(10000);  // passes every scene start
    for (int start : Timeline::kSceneStarts) EXPECT_TRUE(TestPlayer().HasSceneSnapshot(start)) << start;
    for (size_t i = 0; i < std::size(frames); ++i) {
        TestPlayer().SeekShow(frames[i]);
        EXPECT_EQ(TestState().frameTime, static_cast<float>(frames[i]));
        LineRecorder sink;
        TestDevice()->SetTraceSink(&sink);
        RenderShowFrame();
        TestDevice()->SetTraceSink(nullptr);
        TestState().frameTime = TestState().frameTime + 1.0f;
        EXPECT_EQ(sink.lines, straight[frames[i]]) << "frame " << frames[i];
    }
}
