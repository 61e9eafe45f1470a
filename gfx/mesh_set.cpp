// The mesh set: a sphere, a cube, 50 boxes of generated sizes and 94 extruded glyphs, built once
// by InitContent, copied to position + normal meshes with fresh normals, drawn whole afterwards.
// Also the glyph lookup by which the scenes turn a one-character text cell into a glyph mesh.
#include "gfx/mesh_set.h"

#include "gfx/device.h"
#include "gfx/random.h"
#include "platform/base/report.h"

#include <cstdio>
#include <cstring>

ID3DXMesh* g_sphereMesh;
ID3DXMesh* g_cubeMesh;
ID3DXMesh* g_boxMeshes[kBoxMeshCount];
ID3DXMesh* g_glyphMeshes[kGlyphCount];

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

// The meshes as built, each released by AddNormals once it has its copy.
static ID3DXMesh* g_builtSphere;
static ID3DXMesh* g_builtCube;
static ID3DXMesh* g_builtBoxes[kBoxMeshCount];
static ID3DXMesh* g_builtGlyphs[kGlyphCount];

void CreatePrimitiveMeshes() {
    if (FAILED(D3DXCreateSphere(g_device, 0.25f, 16, 16, &g_builtSphere, nullptr)))
        Fatal(1, "cannot create the sphere mesh: %s", D3DGetLastErrorText());
    if (FAILED(D3DXCreateBox(g_device, 0.5f, 0.5f, 0.5f, &g_builtCube, nullptr)))
        Fatal(1, "cannot create the cube mesh: %s", D3DGetLastErrorText());
    for (int i = 0; i < kBoxMeshCount; ++i) {
        const uint32_t a = NextSeed();
        const uint32_t b = NextSeed();
        const uint32_t c = NextSeed();
        const float width = static_cast<float>(a % 45000u) / 100000.0f + 0.05f;
        const float height = static_cast<float>(b % 45000u) / 100000.0f + 0.05f;
        const float depth = static_cast<float>(c % 45000u) / 100000.0f + 0.05f;
        if (FAILED(D3DXCreateBox(g_device, width, height, depth, &g_builtBoxes[i], nullptr)))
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

void CreateGlyphMeshes() {
    HDC dc = CreateCompatibleDC(nullptr);
    HFONT glyphFont = CreateGlyphFont();
    SelectObject(dc, glyphFont);
    for (int i = 0; i < kGlyphCount; ++i)
        if (FAILED(D3DXCreateTextA(g_device, dc, g_glyphStrings[i], 0.0f, kGlyphExtrusion, &g_builtGlyphs[i], nullptr,
                                   nullptr)))
            Fatal(1, "cannot create glyph mesh %d: %s", i, D3DGetLastErrorText());
    DeleteDC(dc);
    DeleteObject(glyphFont);  // nothing needs the font once the glyphs exist
}

// The position + normal copy of a built mesh with normals computed afresh; the built one goes.
static ID3DXMesh* CopyWithNormals(ID3DXMesh* built, const char* name) {
    ID3DXMesh* copy = nullptr;
    if (FAILED(built->CloneMeshFVF(0, D3DFVF_XYZ | D3DFVF_NORMAL, g_device, &copy)))
        Fatal(1, "cannot create the %s mesh: %s", name, D3DGetLastErrorText());
    copy->SetName(name);
    if (FAILED(D3DXComputeNormals(copy, nullptr)))
        Fatal(1, "cannot create the normals of the %s mesh: %s", name, D3DGetLastErrorText());
    built->Release();
    return copy;
}

void AddNormals() {
    char name[24];
    g_sphereMesh = CopyWithNormals(g_builtSphere, "sphere");
    g_builtSphere = nullptr;
    g_cubeMesh = CopyWithNormals(g_builtCube, "cube");
    g_builtCube = nullptr;
    for (int i = 0; i < kBoxMeshCount; ++i) {
        std::snprintf(name, sizeof name, "box %d", i);
        g_boxMeshes[i] = CopyWithNormals(g_builtBoxes[i], name);
        g_builtBoxes[i] = nullptr;
    }
    for (int i = 0; i < kGlyphCount; ++i) {
        std::snprintf(name, sizeof name, "glyph %d", i);
        g_glyphMeshes[i] = CopyWithNormals(g_builtGlyphs[i], name);
        g_builtGlyphs[i] = nullptr;
    }
}

int FindGlyph(const char* entry) {
    if (!entry) return -1;
    for (int j = 0; j < kGlyphCount; ++j)
        if (std::strcmp(g_glyphStrings[j], entry) == 0) return j;
    return -1;
}

uint64_t MeshSetChecksum() {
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
    addMesh(g_sphereMesh);
    addMesh(g_cubeMesh);
    for (const ID3DXMesh* mesh : g_boxMeshes) addMesh(mesh);
    for (const ID3DXMesh* mesh : g_glyphMeshes) addMesh(mesh);
    return hash;
}
