// The mesh set, built once at start-up, and the glyph lookup.
#pragma once

#include "platform/d3dx/d3dx9.h"

constexpr int kBoxMeshCount = 50;
constexpr int kGlyphCount = 94;
constexpr float kGlyphExtrusion = 0.25f;

extern ID3DXMesh* g_sphereMesh;                  // written by AddNormals; drawn by the vortex scene
extern ID3DXMesh* g_cubeMesh;                    // written by AddNormals; drawn by cube sea and greetings
extern ID3DXMesh* g_boxMeshes[kBoxMeshCount];    // written by AddNormals; drawn by the cube cloud
extern ID3DXMesh* g_glyphMeshes[kGlyphCount];    // written by AddNormals; drawn through FindGlyph
extern const char* const g_glyphStrings[kGlyphCount];  // Windows-1252 one-character strings

void CreatePrimitiveMeshes();
// The glyphs' font (the face "georgia", 1000 units high); ends the program when it cannot be made.
HFONT CreateGlyphFont();
void CreateGlyphMeshes();
void AddNormals();
// The glyph lookup: the index of the first glyph string equal to the entry, or -1 (none, or null).
int FindGlyph(const char* entry);
// A 64-bit hash of every mesh's vertices and indices after AddNormals, in creation order: two
// builds that agree on it draw the same meshes.
uint64_t MeshSetChecksum();
