// The GDI calls of the glyph builder over fontconfig and FreeType. A font is, in this order: the
// face the program set with GdiSetFontOverride (a font file, or an installed family that must
// exist under that name); the face built into the program for lfFaceName (builtin_faces.h), read
// from memory, so that every machine builds the same letters; else the face that fontconfig
// resolves from lfFaceName, lfWeight and lfItalic. The face is opened once; the height, strikeout
// and other record fields mean nothing to outlines and are kept only. A built-in face is regular:
// weight and italic do not change it.
// Not here: drawing text, bitmaps, metrics queries, stock objects.
#include "platform/gdi/builtin_faces.h"
#include "platform/base/report.h"
#include "platform/gdi/gdi_objects.h"

#include <fontconfig/fontconfig.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <strings.h>
#include <sys/stat.h>

namespace {

std::string g_fontOverride;  // owner: GdiSetFontOverride; empty = the usual choice

// Windows-1252 bytes 0x80..0x9F; the others are the same code points in Unicode.
constexpr uint16_t kCp1252High[32] = {
    0x20AC, 0x0081, 0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021, 0x02C6, 0x2030, 0x0160,
    0x2039, 0x0152, 0x008D, 0x017D, 0x008F, 0x0090, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022,
    0x2013, 0x2014, 0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0x009D, 0x017E, 0x0178};

// Where a font's outlines come from: a built-in face, or a file and the face's index in it.
struct FontSource {
    const BuiltinFace* builtin = nullptr;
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

FontSource FileOf(FcPattern* font) {
    FontSource f;
    FcChar8* file = nullptr;
    FcPatternGetString(font, FC_FILE, 0, &file);
    f.path = reinterpret_cast<const char*>(file);
    FcPatternGetInteger(font, FC_INDEX, 0, &f.index);
    return f;
}

void SetError(const char* format, const char* a, const char* b = "") {
    char text[512];
    std::snprintf(text, sizeof text, format, a, b);
    D3DSetLastErrorText(text);
}

bool IsFile(const std::string& path) {
    struct stat st;
    return stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

// The face the program named: a file as it is, a family only where fontconfig has it by that name
// (its nearest other face would be a silent surprise).
bool ResolveOverride(const LOGFONTA& logFont, const std::string& name, FontSource* out) {
    if (name.find('/') != std::string::npos || IsFile(name)) {
        out->path = name;
        return true;
    }
    FcPattern* match = FcInit() ? MatchFamily(name.c_str(), logFont) : nullptr;
    if (!match) {
        SetError("no installed font matches '%s'", name.c_str());
        return false;
    }
    if (!HasFamily(match, name.c_str())) {
        FcChar8* offered = nullptr;
        FcPatternGetString(match, FC_FAMILY, 0, &offered);
        SetError("no installed face is called '%s' (the nearest is '%s'); name one that is, or a font file",
                 name.c_str(), offered ? reinterpret_cast<const char*>(offered) : "");
        FcPatternDestroy(match);
        return false;
    }
    *out = FileOf(match);
    FcPatternDestroy(match);
    return true;
}

bool ResolveFont(const LOGFONTA& logFont, const char* face, FontSource* out) {
    if (!g_fontOverride.empty()) return ResolveOverride(logFont, g_fontOverride, out);
    if ((out->builtin = FindBuiltinFace(face))) return true;
    FcPattern* match = FcInit() ? MatchFamily(face, logFont) : nullptr;
    if (!match) {
        SetError("no installed font can stand in for face '%s'", face);
        return false;
    }
    *out = FileOf(match);
    FcPatternDestroy(match);
    return true;
}

}  // namespace

FT_ULong Cp1252ToUnicode(unsigned char byte) {
    return byte >= 0x80 && byte < 0xA0 ? kCp1252High[byte - 0x80] : byte;
}

void GdiSetFontOverride(const char* fileOrFamily) { g_fontOverride = fileOrFamily ? fileOrFamily : ""; }

HDC CreateCompatibleDC(HDC) { return new HDC__(); }

HFONT CreateFontIndirectA(const LOGFONTA* logFont) {
    if (!logFont) {
        D3DSetLastErrorText("no font record");
        return nullptr;
    }
    char face[LF_FACESIZE + 1] = {};
    std::memcpy(face, logFont->lfFaceName, LF_FACESIZE);
    FontSource source;
    if (!ResolveFont(*logFont, face, &source)) return nullptr;
    auto* font = new HGDIOBJ__();
    font->logFont = *logFont;
    FT_Error error = FT_Init_FreeType(&font->library);
    if (source.builtin) {
        font->file = std::string("built-in ") + source.builtin->name + " (" + source.builtin->file + ")";
        if (!error)
            error = FT_New_Memory_Face(font->library, source.builtin->data, static_cast<FT_Long>(source.builtin->size),
                                       0, &font->face);
    } else {
        font->file = source.path;
        if (!error) error = FT_New_Face(font->library, source.path.c_str(), source.index, &font->face);
    }
    if (error || !FT_IS_SCALABLE(font->face)) {
        struct stat st;
        if (!source.builtin && stat(source.path.c_str(), &st) != 0)
            SetError("cannot open font file '%s': %s", source.path.c_str(), std::strerror(errno));
        else
            SetError("cannot read outlines from font file '%s' for face '%s'", font->file.c_str(), face);
        DeleteObject(font);
        return nullptr;
    }
    if (VerboseReports()) Report("font '%s' -> %s", face, font->file.c_str());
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

DWORD GetGlyphIndicesA(HDC dc, LPCSTR text, int c, WORD* indices, DWORD flags) {
    if (!dc || !dc->font || !dc->font->face || !text || !indices || c < 0) return GDI_ERROR;
    for (int i = 0; i < c; ++i) {
        const FT_UInt index = FT_Get_Char_Index(dc->font->face, Cp1252ToUnicode(static_cast<unsigned char>(text[i])));
        indices[i] = index == 0 && (flags & GGI_MARK_NONEXISTING_GLYPHS) ? 0xFFFF : static_cast<WORD>(index);
    }
    return static_cast<DWORD>(c);
}
