// The GDI calls of the glyph builder over fontconfig and FreeType. A font is the face that
// fontconfig resolves from lfFaceName, lfWeight and lfItalic, opened once; the height, strikeout
// and other record fields mean nothing to outlines and are kept only. A face that is not installed
// gets a fixed substitute (below), so every machine without it builds the same letters.
// Not here: drawing text, bitmaps, metrics queries, stock objects.
#include "platform/base/report.h"
#include "platform/d3d/d3d9.h"  // the layer options: --verbose
#include "platform/gdi/gdi_objects.h"

#include <fontconfig/fontconfig.h>

#include <cstdio>
#include <cstring>
#include <strings.h>

namespace {

// Georgia is a commercial face that Debian does not ship. Gelasio is its metric-compatible clone
// (fontconfig aliases the two); where neither is installed, DejaVu Serif stands in: a free serif
// that shares Georgia's large x-height, wide letters and sturdy bracketed serifs, and is what
// fontconfig offers for "georgia" on a bare Debian machine anyway. Naming it keeps the letters the
// same where some other serif happens to be installed.
struct FaceSubstitute {
    const char* face;
    const char* alsoAccepted;  // a clone fontconfig may offer under the face's name
    const char* substitute;
};
constexpr FaceSubstitute kSubstitutes[] = {{"georgia", "Gelasio", "DejaVu Serif"}};

struct FontFile {
    std::string path;
    int index = 0;
};

bool HasFamily(FcPattern* font, const char* family) {
    FcChar8* name = nullptr;
    for (int n = 0; FcPatternGetString(font, FC_FAMILY, n, &name) == FcResultMatch; ++n)
        if (strcasecmp(reinterpret_cast<const char*>(name), family) == 0) return true;
    return false;
}

// fontconfig's best scalable font for the family; null when it has none.
FcPattern* MatchFamily(const char* family, const LOGFONTA& logFont) {
    FcPattern* pattern = FcPatternCreate();
    FcPatternAddString(pattern, FC_FAMILY, reinterpret_cast<const FcChar8*>(family));
    const int weight = logFont.lfWeight > 0 ? FcWeightFromOpenType(logFont.lfWeight) : FC_WEIGHT_REGULAR;
    FcPatternAddInteger(pattern, FC_WEIGHT, weight);
    FcPatternAddInteger(pattern, FC_SLANT, logFont.lfItalic ? FC_SLANT_ITALIC : FC_SLANT_ROMAN);
    FcPatternAddBool(pattern, FC_SCALABLE, FcTrue);
    FcConfigSubstitute(nullptr, pattern, FcMatchPattern);
    FcDefaultSubstitute(pattern);
    FcResult result = FcResultNoMatch;
    FcPattern* match = FcFontMatch(nullptr, pattern, &result);
    FcPatternDestroy(pattern);
    FcChar8* file = nullptr;
    if (match && FcPatternGetString(match, FC_FILE, 0, &file) != FcResultMatch) {
        FcPatternDestroy(match);
        match = nullptr;
    }
    return match;
}

FontFile FileOf(FcPattern* font) {
    FontFile f;
    FcChar8* file = nullptr;
    FcPatternGetString(font, FC_FILE, 0, &file);
    f.path = reinterpret_cast<const char*>(file);
    FcPatternGetInteger(font, FC_INDEX, 0, &f.index);
    return f;
}

// The installed face itself, its clone, the fixed substitute, or else fontconfig's own choice.
bool ResolveFont(const LOGFONTA& logFont, const char* face, FontFile* out) {
    if (!FcInit()) return false;
    FcPattern* match = MatchFamily(face, logFont);
    if (!match) return false;
    const FaceSubstitute* sub = nullptr;
    for (const FaceSubstitute& s : kSubstitutes)
        if (strcasecmp(s.face, face) == 0) sub = &s;
    if (!HasFamily(match, face) && sub && !HasFamily(match, sub->alsoAccepted)) {
        if (FcPattern* substitute = MatchFamily(sub->substitute, logFont)) {
            if (HasFamily(substitute, sub->substitute)) std::swap(match, substitute);
            FcPatternDestroy(substitute);
        }
    }
    *out = FileOf(match);
    FcPatternDestroy(match);
    return true;
}

void SetError(const char* format, const char* a, const char* b = "") {
    char text[512];
    std::snprintf(text, sizeof text, format, a, b);
    D3DSetLastErrorText(text);
}

}  // namespace

HDC CreateCompatibleDC(HDC) { return new HDC__(); }

HFONT CreateFontIndirectA(const LOGFONTA* logFont) {
    if (!logFont) {
        D3DSetLastErrorText("no font record");
        return nullptr;
    }
    char face[LF_FACESIZE + 1] = {};
    std::memcpy(face, logFont->lfFaceName, LF_FACESIZE);
    FontFile file;
    if (!ResolveFont(*logFont, face, &file)) {
        SetError("no installed font can stand in for face '%s' (install fonts-dejavu-core)", face);
        return nullptr;
    }
    auto* font = new HGDIOBJ__();
    font->logFont = *logFont;
    font->file = file.path;
    if (FT_Init_FreeType(&font->library) != 0 ||
        FT_New_Face(font->library, file.path.c_str(), file.index, &font->face) != 0 || !FT_IS_SCALABLE(font->face)) {
        SetError("cannot read outlines from font file '%s' for face '%s'", file.path.c_str(), face);
        DeleteObject(font);
        return nullptr;
    }
    if (D3DGetLayerOptions().verbose) Report("font '%s' -> %s", face, file.path.c_str());
    return font;
}

HGDIOBJ SelectObject(HDC dc, HGDIOBJ object) {
    if (!dc || !object) return nullptr;
    HGDIOBJ previous = dc->font;
    dc->font = object;
    return previous;
}

BOOL DeleteDC(HDC dc) {
    if (!dc) return FALSE;
    delete dc;
    return TRUE;
}

BOOL DeleteObject(HGDIOBJ object) {
    if (!object) return FALSE;
    if (object->face) FT_Done_Face(object->face);
    if (object->library) FT_Done_FreeType(object->library);
    delete object;
    return TRUE;
}
