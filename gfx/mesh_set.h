// The mesh set, built once at start-up, and the glyph lookup.
#pragma once

#include "platform/d3dx/d3dx9.h"

constexpr int kBoxMeshCount = 50;
constexpr int kGlyphCount = 94;
constexpr float kGlyphExtrusion = 0.25f;

extern const char* const g_glyphStrings[kGlyphCount];  // Windows-1252 one-character strings

// The meshes as drawn (position + normal, fresh normals): written by AddNormals.
struct ShowMeshes {
    ID3DXMesh* sphereMesh = nullptr;                // drawn by the vortex scene
    ID3DXMesh* cubeMesh = nullptr;                  // drawn by cube sea and greetings
    ID3DXMesh* boxMeshes[kBoxMeshCount] = {};       // drawn by the cube cloud
    ID3DXMesh* glyphMeshes[kGlyphCount] = {};       // drawn through FindGlyph
};
// The meshes as built, before AddNormals: each released by AddNormals once it has its copy.
struct BuiltMeshes {
    ID3DXMesh* sphere = nullptr;
    ID3DXMesh* cube = nullptr;
    ID3DXMesh* boxes[kBoxMeshCount] = {};
    ID3DXMesh* glyphs[kGlyphCount] = {};
};

// The sphere, the cube and the boxes, whose sizes come from the seed sequence `seed`.
void CreatePrimitiveMeshes(IDirect3DDevice9* device, uint32_t& seed, BuiltMeshes& built);
// The glyphs' font (the face "georgia", 1000 units high); ends the program when it cannot be made.
HFONT CreateGlyphFont();
void CreateGlyphMeshes(IDirect3DDevice9* device, BuiltMeshes& built);
void AddNormals(IDirect3DDevice9* device, BuiltMeshes& built, ShowMeshes& meshes);
void ReleaseMeshSet(ShowMeshes& meshes);
// The glyph lookup: the index of the first glyph string equal to the entry, or -1 (none, or null).
int FindGlyph(const char* entry);
// A 64-bit hash of every mesh's vertices and indices after AddNormals, in creation order: two
// builds that agree on it draw the same meshes.
uint64_t MeshSetChecksum(const ShowMeshes& meshes);
