// The mesh set: a sphere, a cube, 50 boxes of generated sizes and 94 extruded glyphs, built once
// by InitContent, copied to position + normal meshes with fresh normals, drawn whole afterwards.
// Also the glyph lookup by which the scenes turn a one-character text cell into a glyph mesh.
#include "gfx/mesh_set.h"

#include "gfx/random.h"
#include "platform/base/report.h"

#include <cstdio>
#include <cstring>

// The printable characters from "!" on, in Windows-1252; the double quote, the apostrophe, the
// backslash and the backquote are replaced by "A", the acute accent, "A" and the degree sign.
const char* const g_glyphStrings[kGlyphCount] = {
    "!", "A", "#", "$", "%", "&", "\xB4", "(", ")", "*",
    "+", ",", "-", ".", "/", "0", "1", "2", "3", "4",
    "5", "6", "7", "8", "9", ":", ";", "<", "=", ">",
    "?", "@", "A", "B", "C", "D", "E", "F", "G", "H",
    "I", "J", "K", "L", "M", "N", "O", "P", "Q", "R",
    "S", "T", "U", "V", "W", "X", "Y", "Z", "[", "A",
    "]", "^", "_", "\xB0", "a", "b", "c", "d", "e", "f",
    "g", "h", "i", "j", "k", "l", "m", "n", "o", "p",
    "q", "r", "s", "t", "u", "v", "w", "x", "y", "z",
    "{", "|", "}", "~",
};

void CreatePrimitiveMeshes(IDirect3DDevice9* device, uint32_t& seed, BuiltMeshes& built) {
    if (FAILED(D3DXCreateSphere(device, 0.25f, 16, 16, &built.sphere, nullptr)))
        Fatal(1, "cannot create the sphere mesh: %s", D3DGetLastErrorText());
    if (FAILED(D3DXCreateBox(device, 0.5f, 0.5f, 0.5f, &built.cube, nullptr)))
        Fatal(1, "cannot create the cube mesh: %s", D3DGetLastErrorText());
    for (int i = 0; i < kBoxMeshCount; ++i) {
        const uint32_t a = NextSeed(seed);
        const uint32_t b = NextSeed(seed);
        const uint32_t c = NextSeed(seed);
        const float width = static_cast<float>(a % 45000u) / 100000.0f + 0.05f;
        const float height = static_cast<float>(b % 45000u) / 100000.0f + 0.05f;
        const float depth = static_cast<float>(c % 45000u) / 100000.0f + 0.05f;
        if (FAILED(D3DXCreateBox(device, width, height, depth, &built.boxes[i], nullptr)))
            Fatal(1, "cannot create box mesh %d: %s", i, D3DGetLastErrorText());
    }
}

HFONT CreateGlyphFont() {
    LOGFONTA font;
    std::memset(&font, 0, sizeof font);
    font.lfHeight = 1000;
    font.lfStrikeOut = 100;
    std::memcpy(font.lfFaceName, "georgia", 8);
    HFONT glyphFont = CreateFontIndirectA(&font);
    if (!glyphFont) Fatal(1, "cannot create the glyph font: %s", D3DGetLastErrorText());
    return glyphFont;
}

void CreateGlyphMeshes(IDirect3DDevice9* device, BuiltMeshes& built) {
    HDC dc = CreateCompatibleDC(nullptr);
    HFONT glyphFont = CreateGlyphFont();
    SelectObject(dc, glyphFont);
    for (int i = 0; i < kGlyphCount; ++i)
        if (FAILED(D3DXCreateTextA(device, dc, g_glyphStrings[i], 0.0f, kGlyphExtrusion, &built.glyphs[i], nullptr,
                                   nullptr)))
            Fatal(1, "cannot create glyph mesh %d: %s", i, D3DGetLastErrorText());
    DeleteDC(dc);
    DeleteObject(glyphFont);  // nothing needs the font once the glyphs exist
}

// The position + normal copy of a built mesh with normals computed afresh; the built one goes.
static ID3DXMesh* CopyWithNormals(IDirect3DDevice9* device, ID3DXMesh*& built, const char* name) {
    ID3DXMesh* copy = nullptr;
    if (FAILED(built->CloneMeshFVF(0, D3DFVF_XYZ | D3DFVF_NORMAL, device, &copy)))
        Fatal(1, "cannot create the %s mesh: %s", name, D3DGetLastErrorText());
    copy->SetName(name);
    if (FAILED(D3DXComputeNormals(copy, nullptr)))
        Fatal(1, "cannot create the normals of the %s mesh: %s", name, D3DGetLastErrorText());
    built->Release();
    built = nullptr;
    return copy;
}

void AddNormals(IDirect3DDevice9* device, BuiltMeshes& built, ShowMeshes& meshes) {
    char name[24];
    meshes.sphereMesh = CopyWithNormals(device, built.sphere, "sphere");
    meshes.cubeMesh = CopyWithNormals(device, built.cube, "cube");
    for (int i = 0; i < kBoxMeshCount; ++i) {
        std::snprintf(name, sizeof name, "box %d", i);
        meshes.boxMeshes[i] = CopyWithNormals(device, built.boxes[i], name);
    }
    for (int i = 0; i < kGlyphCount; ++i) {
        std::snprintf(name, sizeof name, "glyph %d", i);
        meshes.glyphMeshes[i] = CopyWithNormals(device, built.glyphs[i], name);
    }
}

namespace {

void ReleaseOnce(ID3DXMesh*& mesh) {
    if (mesh) {
        mesh->Release();
        mesh = nullptr;
    }
}

}  // namespace

void ReleaseMeshSet(ShowMeshes& meshes) {
    ReleaseOnce(meshes.sphereMesh);
    ReleaseOnce(meshes.cubeMesh);
    for (ID3DXMesh*& mesh : meshes.glyphMeshes) ReleaseOnce(mesh);
    for (ID3DXMesh*& mesh : meshes.boxMeshes) ReleaseOnce(mesh);
}

int FindGlyph(const char* entry) {
    if (!entry) return -1;
    for (int j = 0; j < kGlyphCount; ++j)
        if (std::strcmp(g_glyphStrings[j], entry) == 0) return j;
    return -1;
}

uint64_t MeshSetChecksum(const ShowMeshes& meshes) {
    uint64_t hash = 0xcbf29ce484222325ull;  // FNV-1a, 64 bits
    auto add = [&hash](const void* data, size_t size) {
        const auto* p = static_cast<const uint8_t*>(data);
        for (size_t i = 0; i < size; ++i) hash = (hash ^ p[i]) * 0x100000001b3ull;
    };
    auto addMesh = [&add](const ID3DXMesh* mesh) {
        const DWORD counts[2] = {mesh->GetNumVertices(), mesh->GetNumFaces()};
        add(counts, sizeof counts);
        add(mesh->Vertices(), sizeof(float) * 6 * counts[0]);
        add(mesh->Indices(), sizeof(WORD) * 3 * counts[1]);
    };
    addMesh(meshes.sphereMesh);
    addMesh(meshes.cubeMesh);
    for (const ID3DXMesh* mesh : meshes.boxMeshes) addMesh(mesh);
    for (const ID3DXMesh* mesh : meshes.glyphMeshes) addMesh(mesh);
    return hash;
}
