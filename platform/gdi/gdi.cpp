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

#include <algorithm>
#include <cerrno>
#include <fcntl.h>
#include <unistd.h>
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

// A font file's contents. Regular files only: a pipe would block on opening or be read without
// end, and so would a device.
bool ReadFontFile(const std::string& path, std::vector<FT_Byte>* bytes, std::string* why) {
    constexpr off_t kMaxFontBytes = off_t{512} << 20;
    const int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) {
        *why = std::strerror(errno);
        return false;
    }
    struct stat st;
    bool ok = fstat(fd, &st) == 0;
    if (!ok) *why = std::strerror(errno);
    else if (S_ISDIR(st.st_mode)) *why = std::strerror(EISDIR);
    else if (!S_ISREG(st.st_mode)) *why = "not a regular file";
    else if (st.st_size > kMaxFontBytes) *why = "more than 512 MB, larger than any font file";
    ok = ok && why->empty();
    if (ok) {
        bytes->resize(static_cast<size_t>(st.st_size));
        size_t got = 0;
        while (got < bytes->size()) {
            const ssize_t n = ::read(fd, bytes->data() + got, bytes->size() - got);
            if (n > 0) {
                got += static_cast<size_t>(n);
            } else if (n == 0) {
                break;  // shrunk since fstat: FreeType judges what is there
            } else if (errno != EINTR) {
                *why = std::strerror(errno);
                ok = false;
                break;
            }
        }
        bytes->resize(got);
    }
    ::close(fd);
    return ok;
}

// A character as a reader sees it: itself when printable, then its code point.
std::string CharacterName(FT_ULong code) {
    char text[24];
    if (code >= 0x21 && code < 0x7F) {
        std::snprintf(text, sizeof text, "%c (U+%04lX)", static_cast<char>(code), code);
    } else if (code >= 0xA0 && code < 0x800) {
        const char utf8[3] = {static_cast<char>(0xC0 | (code >> 6)), static_cast<char>(0x80 | (code & 0x3F)), 0};
        std::snprintf(text, sizeof text, "%s (U+%04lX)", utf8, code);
    } else {
        std::snprintf(text, sizeof text, "U+%04lX", code);
    }
    return text;
}

// Once a font goes: the characters it was asked for and lacks, in one line; with --verbose, the
// glyph the face drew in their place.
void ReportLacking(const HGDIOBJ__& font) {
    std::vector<FT_ULong> lacking = font.lacking;
    std::sort(lacking.begin(), lacking.end());
    std::string list;
    for (FT_ULong code : lacking) list += (list.empty() ? "" : ", ") + CharacterName(code);
    Report("the font %s has no glyph for %zu of the characters asked of it: %s", font.file.c_str(),
           font.lacking.size(), list.c_str());
    if (!VerboseReports() || !font.face) return;
    char name[64] = "";
    if (FT_HAS_GLYPH_NAMES(font.face) && FT_Get_Glyph_Name(font.face, 0, name, sizeof name) == 0 && name[0]) {
        const std::string quoted = std::string(" '") + name + "'";
        std::snprintf(name, sizeof name, "%s", quoted.c_str());
    }
    const bool drawn = FT_Load_Glyph(font.face, 0, FT_LOAD_NO_SCALE | FT_LOAD_NO_HINTING | FT_LOAD_NO_BITMAP) == 0 &&
                       font.face->glyph->format == FT_GLYPH_FORMAT_OUTLINE && font.face->glyph->outline.n_contours > 0;
    Report("in their place: the font's missing-glyph shape, glyph 0%s (%s)", name,
           drawn ? "drawn as it is" : "it has no outline, so they are blank");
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
        std::string why;
        if (!ReadFontFile(source.path, &font->bytes, &why)) {
            SetError("cannot open font file '%s': %s", source.path.c_str(), why.c_str());
            DeleteObject(font);
            return nullptr;
        }
        if (!error)
            error = FT_New_Memory_Face(font->library, font->bytes.data(), static_cast<FT_Long>(font->bytes.size()),
                                       source.index, &font->face);
    }
    if (error || !FT_IS_SCALABLE(font->face)) {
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
    if (!object->lacking.empty()) ReportLacking(*object);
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
