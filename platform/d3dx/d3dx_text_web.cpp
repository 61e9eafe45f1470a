// D3DXCreateTextA in the browser build: the meshes come from the glyph-mesh asset that the native
// build writes with FreeType and the tessellator (glyph_asset.h), preloaded at /glyphs.bin. A text
// the asset does not hold, another face, or another extrusion fails with a line saying so.
#include "platform/d3dx/d3dx9.h"
#include "platform/d3dx/glyph_asset.h"

#include <strings.h>

#include <string>

const char* SelectedFaceName(HDC dc);  // gdi_web.cpp

namespace {

const GlyphAsset* LoadedAsset() {
    static GlyphAsset asset;
    static bool tried = false, loaded = false;
    static std::string error;
    if (!tried) {
        tried = true;
        loaded = ReadGlyphAsset("/glyphs.bin", &asset, &error);
    }
    if (!loaded) D3DSetLastErrorText(error.c_str());
    return loaded ? &asset : nullptr;
}

}  // namespace

HRESULT D3DXCreateTextA(IDirect3DDevice9* device, HDC dc, LPCSTR text, float, float extrusion, ID3DXMesh** mesh,
                        ID3DXBuffer**, GLYPHMETRICSFLOAT*) {
    if (!device || !text || !mesh) {
        D3DSetLastErrorText("D3DXCreateTextA: null device, text or mesh pointer");
        return D3DERR_INVALIDCALL;
    }
    const char* face = SelectedFaceName(dc);
    if (!face) {
        D3DSetLastErrorText("D3DXCreateTextA: no font is selected into the device context");
        return D3DERR_INVALIDCALL;
    }
    const GlyphAsset* asset = LoadedAsset();
    if (!asset) return D3DERR_INVALIDCALL;
    if (strcasecmp(face, asset->faceName.c_str()) != 0 || extrusion != asset->extrusion) {
        const std::string why = "the glyph-mesh asset holds the face '" + asset->faceName + "' at extrusion " +
                                std::to_string(asset->extrusion) + ", not '" + face + "' at " + std::to_string(extrusion);
        D3DSetLastErrorText(why.c_str());
        return D3DERR_INVALIDCALL;
    }
    for (const GlyphAssetMesh& m : asset->meshes)
        if (m.text == text) return ID3DXMesh::Create(device, m.vertices, m.indices, mesh);
    const std::string why = std::string("the glyph-mesh asset has no mesh for the text '") + text + "'";
    D3DSetLastErrorText(why.c_str());
    return D3DERR_INVALIDCALL;
}
