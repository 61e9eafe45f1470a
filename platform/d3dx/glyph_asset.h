// The glyph-mesh asset: the extruded glyph meshes of one font as D3DXCreateTextA builds them,
// written by a build that has the font and the tessellator and read by one that has neither
// (the browser's), so both draw the same vertices. Little-endian:
//   "TGLY", u32 version (2), u32 mesh count, f32 extrusion, u8 face-name length, face name;
//   per mesh: u8 text length, text bytes, u32 vertex count, u32 face count,
//             f32 x 6 per vertex (position, normal), u16 x 3 per face;
//   u64 FNV-1a (64 bits) of every byte before it, so that a file altered anywhere is refused.
#pragma once

#include "platform/d3d/d3d9.h"

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

struct GlyphAssetMesh {
    std::string text;
    std::vector<float> vertices;  // 6 floats a vertex
    std::vector<WORD> indices;    // 3 a face
};

struct GlyphAsset {
    std::string faceName;
    float extrusion = 0.0f;
    std::vector<GlyphAssetMesh> meshes;
};

std::vector<uint8_t> EncodeGlyphAsset(const GlyphAsset& asset);
// False with the reason in *error when the bytes are not a whole asset of this version.
bool DecodeGlyphAsset(const uint8_t* data, size_t size, GlyphAsset* asset, std::string* error);
// The whole file, written under a temporary name and renamed into place.
bool WriteGlyphAsset(const char* path, const GlyphAsset& asset, std::string* error);
bool ReadGlyphAsset(const char* path, GlyphAsset* asset, std::string* error);
