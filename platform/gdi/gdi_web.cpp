// The GDI calls of the glyph builder in the browser build, which has no font files: a font is
// only the LOGFONTA record it was created from, and the glyph meshes come from the glyph-mesh
// asset (d3dx_text_web.cpp), which names the face it was built from.
#include "platform/gdi/gdi.h"

#include <cstring>

struct HGDIOBJ__ {
    LOGFONTA logFont{};
};

struct HDC__ {
    HGDIOBJ font = nullptr;
};

HDC CreateCompatibleDC(HDC) { return new HDC__(); }

HFONT CreateFontIndirectA(const LOGFONTA* font) {
    if (!font) {
        D3DSetLastErrorText("CreateFontIndirectA: no LOGFONTA record");
        return nullptr;
    }
    auto* object = new HGDIOBJ__();
    object->logFont = *font;
    object->logFont.lfFaceName[LF_FACESIZE - 1] = '\0';
    return object;
}

HGDIOBJ SelectObject(HDC dc, HGDIOBJ object) {
    if (!dc) return nullptr;
    HGDIOBJ previous = dc->font;
    dc->font = object;
    return previous;
}

BOOL DeleteDC(HDC dc) {
    delete dc;
    return TRUE;
}

BOOL DeleteObject(HGDIOBJ object) {
    delete object;
    return TRUE;
}

// For the text builder: the face name of the DC's font, or null.
const char* SelectedFaceName(HDC dc) { return dc && dc->font ? dc->font->logFont.lfFaceName : nullptr; }

// The page has no font files: its glyphs are the asset's, whatever face is asked for; only the
// default (none) is accepted here, and the asset itself names the face it holds.
void GdiSetFontOverride(const char*) {}
