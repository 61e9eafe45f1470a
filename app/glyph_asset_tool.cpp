// tundra-glyph-asset OUT: writes the glyph meshes of the show's font as the asset that the browser
// build loads (platform/d3dx/glyph_asset.h), and prints the checksum of the whole mesh set as this
// build makes it, for the test that holds the page's meshes equal to these.
#include "app/options.h"
#include "app/player.h"
#include "gfx/mesh_set.h"
#include "platform/base/report.h"
#include "platform/d3dx/glyph_asset.h"

#include <cinttypes>
#include <cstdio>
#include <cstring>
#include <string>

int main(int argc, char** argv) {
    if (argc != 2 || argv[1][0] == '-') {
        std::fprintf(stderr, "usage: tundra-glyph-asset OUT\n");
        return 2;
    }
    g_options.backend = BackendChoice::Trace;  // meshes only: nothing is drawn
    const std::unique_ptr<Player> player = Player::StartHeadless();

    GlyphAsset asset;
    asset.faceName = "georgia";
    asset.extrusion = kGlyphExtrusion;
    HDC dc = CreateCompatibleDC(nullptr);
    HFONT font = CreateGlyphFont();
    SelectObject(dc, font);
    for (int i = 0; i < kGlyphCount; ++i) {
        ID3DXMesh* mesh = nullptr;
        if (FAILED(D3DXCreateTextA(player->device(), dc, g_glyphStrings[i], 0.0f, kGlyphExtrusion, &mesh, nullptr, nullptr)))
            Fatal(1, "cannot create glyph mesh %d: %s", i, D3DGetLastErrorText());
        GlyphAssetMesh& out = asset.meshes.emplace_back();
        out.text = g_glyphStrings[i];
        out.vertices.assign(mesh->Vertices(), mesh->Vertices() + 6 * mesh->GetNumVertices());
        out.indices.assign(mesh->Indices(), mesh->Indices() + 3 * mesh->GetNumFaces());
        mesh->Release();
    }
    DeleteDC(dc);
    DeleteObject(font);
    std::string error;
    if (!WriteGlyphAsset(argv[1], asset, &error)) Fatal(1, "%s", error.c_str());
    std::printf("mesh set checksum %016" PRIx64 "\n", MeshSetChecksum(player->assets().meshes));
    return 0;
}
