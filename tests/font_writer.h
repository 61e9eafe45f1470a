// Small font files made in memory for the font tests and the font fuzz: a TrueType font (the
// tables FreeType needs: cmap, glyf, head, hhea, hmtx, loca, maxp, OS/2) and a bare CFF font
// (Type 2 charstrings, the standard charset and encoding, so that character c has glyph c - 31).
// Outlines are given as they are stored: TrueType points on or off the curve, CFF lines and cubics.
#pragma once

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <map>
#include <string>
#include <vector>

namespace fontwriter {

struct Bytes {
    std::string data;
    void U8(unsigned v) { data.push_back(static_cast<char>(v & 0xFF)); }
    void U16(unsigned v) {
        U8(v >> 8);
        U8(v);
    }
    void I16(int v) { U16(static_cast<unsigned>(v) & 0xFFFF); }
    void U32(uint32_t v) {
        U16(v >> 16);
        U16(v & 0xFFFF);
    }
    void Raw(const std::string& s) { data += s; }
    void Pad4() {
        while (data.size() % 4) U8(0);
    }
    size_t Size() const { return data.size(); }
};

// ---- TrueType ----

struct TtPoint {
    int x, y;
    bool on;  // on the curve; two off-curve points in a row imply an on-curve point between them
};

struct TtGlyph {
    std::vector<std::vector<TtPoint>> contours;  // none: an empty glyph (a space)
    int advance = 500;
};

struct TtFont {
    int unitsPerEm = 1000;
    int ascent = 800, descent = 200;  // the cell: OS/2 usWinAscent and usWinDescent
    std::vector<TtGlyph> glyphs;      // glyph 0 is the missing-glyph shape
    std::map<uint16_t, uint16_t> cmap;  // character (BMP) -> glyph
};

inline std::string SfntFile(const std::map<std::string, std::string>& tables) {
    Bytes out;
    const unsigned n = static_cast<unsigned>(tables.size());
    unsigned power = 1, log = 0;
    while (power * 2 <= n) power *= 2, ++log;
    out.U32(0x00010000);
    out.U16(n);
    out.U16(power * 16);
    out.U16(log);
    out.U16(n * 16 - power * 16);
    uint32_t offset = 12 + 16 * n;
    for (const auto& [tag, body] : tables) {  // std::map: sorted by tag, as the directory must be
        out.Raw(tag);
        out.U32(0);  // checksum: not checked by readers
        out.U32(offset);
        out.U32(static_cast<uint32_t>(body.size()));
        offset += static_cast<uint32_t>((body.size() + 3) / 4 * 4);
    }
    for (const auto& entry : tables) {
        out.Raw(entry.second);
        out.Pad4();
    }
    return out.data;
}

inline std::string TrueType(const TtFont& font) {
    Bytes glyf, loca, hmtx;
    int maxPoints = 0, maxContours = 0, xMin = 0, yMin = 0, xMax = 0, yMax = 0, maxAdvance = 0;
    for (const TtGlyph& g : font.glyphs) {
        loca.U32(static_cast<uint32_t>(glyf.Size()));
        hmtx.U16(static_cast<unsigned>(g.advance));
        hmtx.I16(0);
        maxAdvance = std::max(maxAdvance, g.advance);
        if (g.contours.empty()) continue;
        int gx0 = 32767, gy0 = 32767, gx1 = -32768, gy1 = -32768, points = 0;
        for (const auto& c : g.contours)
            for (const TtPoint& p : c) {
                gx0 = std::min(gx0, p.x), gy0 = std::min(gy0, p.y), gx1 = std::max(gx1, p.x), gy1 = std::max(gy1, p.y);
                ++points;
            }
        maxPoints = std::max(maxPoints, points);
        maxContours = std::max(maxContours, static_cast<int>(g.contours.size()));
        xMin = std::min(xMin, gx0), yMin = std::min(yMin, gy0), xMax = std::max(xMax, gx1), yMax = std::max(yMax, gy1);
        glyf.I16(static_cast<int>(g.contours.size()));
        glyf.I16(gx0), glyf.I16(gy0), glyf.I16(gx1), glyf.I16(gy1);
        int end = -1;
        for (const auto& c : g.contours) glyf.U16(static_cast<unsigned>(end += static_cast<int>(c.size())));
        glyf.U16(0);  // no instructions
        for (const auto& c : g.contours)
            for (const TtPoint& p : c) glyf.U8(p.on ? 1 : 0);  // x and y as 16-bit deltas
        for (int axis = 0; axis < 2; ++axis) {
            int last = 0;
            for (const auto& c : g.contours)
                for (const TtPoint& p : c) {
                    const int v = axis == 0 ? p.x : p.y;
                    glyf.I16(v - last);
                    last = v;
                }
        }
        glyf.Pad4();
    }
    loca.U32(static_cast<uint32_t>(glyf.Size()));
    const unsigned glyphs = static_cast<unsigned>(font.glyphs.size());

    Bytes head;
    head.U32(0x00010000), head.U32(0x00010000), head.U32(0), head.U32(0x5F0F3CF5);
    head.U16(0x000B), head.U16(static_cast<unsigned>(font.unitsPerEm));
    for (int i = 0; i < 4; ++i) head.U32(0);  // created, modified
    head.I16(xMin), head.I16(yMin), head.I16(xMax), head.I16(yMax);
    head.U16(0), head.U16(8), head.I16(2), head.I16(1 /* long loca */), head.I16(0);

    Bytes hhea;
    hhea.U32(0x00010000), hhea.I16(font.ascent), hhea.I16(-font.descent), hhea.I16(0);
    hhea.U16(static_cast<unsigned>(maxAdvance)), hhea.I16(0), hhea.I16(0), hhea.I16(xMax);
    hhea.I16(1), hhea.I16(0), hhea.I16(0);
    for (int i = 0; i < 4; ++i) hhea.I16(0);
    hhea.I16(0), hhea.U16(glyphs);

    Bytes maxp;
    maxp.U32(0x00010000), maxp.U16(glyphs), maxp.U16(static_cast<unsigned>(maxPoints));
    maxp.U16(static_cast<unsigned>(maxContours)), maxp.U16(0), maxp.U16(0), maxp.U16(2);
    for (int i = 0; i < 8; ++i) maxp.U16(0);

    Bytes os2;
    os2.U16(1), os2.I16(500), os2.U16(400), os2.U16(5), os2.U16(0);
    for (int i = 0; i < 10; ++i) os2.I16(0);
    os2.I16(0);
    for (int i = 0; i < 10; ++i) os2.U8(0);
    for (int i = 0; i < 4; ++i) os2.U32(0);
    os2.Raw("none"), os2.U16(0x40), os2.U16(0x20), os2.U16(0xFFFF);
    os2.I16(font.ascent), os2.I16(-font.descent), os2.I16(0);
    os2.U16(static_cast<unsigned>(font.ascent)), os2.U16(static_cast<unsigned>(font.descent));
    os2.U32(1), os2.U32(0);

    // cmap: one format 4 subtable (Windows, Unicode BMP), a segment per character.
    Bytes sub;
    const unsigned segments = static_cast<unsigned>(font.cmap.size()) + 1;
    unsigned power = 1, log = 0;
    while (power * 2 <= segments) power *= 2, ++log;
    sub.U16(4), sub.U16(16 + 8 * segments), sub.U16(0);
    sub.U16(segments * 2), sub.U16(power * 2), sub.U16(log), sub.U16(segments * 2 - power * 2);
    for (const auto& [code, glyph] : font.cmap) sub.U16(code);
    sub.U16(0xFFFF), sub.U16(0);
    for (const auto& [code, glyph] : font.cmap) sub.U16(code);
    sub.U16(0xFFFF);
    for (const auto& [code, glyph] : font.cmap) sub.U16((glyph - code) & 0xFFFF);
    sub.U16(1);
    for (unsigned i = 0; i < segments; ++i) sub.U16(0);
    Bytes cmap;
    cmap.U16(0), cmap.U16(1), cmap.U16(3), cmap.U16(1), cmap.U32(12), cmap.Raw(sub.data);

    return SfntFile({{"OS/2", os2.data}, {"cmap", cmap.data}, {"glyf", glyf.data}, {"head", head.data},
                     {"hhea", hhea.data}, {"hmtx", hmtx.data}, {"loca", loca.data}, {"maxp", maxp.data}});
}

// Every printable ASCII character and the two Latin-1 signs the show uses mapped to its own glyph
// (glyph 1 + c - 32; the Latin-1 ones after them), each drawn by `outline`, except those in
// `lacking`, which map to nothing.
template <class Outline>
TtFont AsciiTrueType(Outline outline, const std::string& lacking = "") {
    TtFont font;
    font.glyphs.push_back(outline(0));  // the missing-glyph shape
    for (unsigned c = 32; c < 127; ++c) font.glyphs.push_back(c == 32 ? TtGlyph{} : outline(c));
    font.glyphs.push_back(outline(0xB0));
    font.glyphs.push_back(outline(0xB4));
    for (unsigned c = 33; c < 127; ++c)
        if (lacking.find(static_cast<char>(c)) == std::string::npos) font.cmap[static_cast<uint16_t>(c)] = static_cast<uint16_t>(c - 31);
    if (lacking.find('\xB0') == std::string::npos) font.cmap[0xB0] = 96;
    if (lacking.find('\xB4') == std::string::npos) font.cmap[0xB4] = 97;
    return font;
}

// A plain box, wound clockwise as TrueType's outer contours are.
inline TtGlyph BoxGlyph(int x0 = 50, int y0 = 0, int x1 = 450, int y1 = 700) {
    TtGlyph g;
    g.contours.push_back({{x0, y0, true}, {x0, y1, true}, {x1, y1, true}, {x1, y0, true}});
    return g;
}

// One contour of `n` off-curve points alternating far above and below the baseline: every piece
// a quadratic spike that flattens into thousands of points at a fine tolerance.
inline TtGlyph ZigzagGlyph(int n = 2000, int amplitude = 30000) {
    TtGlyph g;
    g.contours.emplace_back();
    for (int i = 0; i < n; ++i) g.contours.back().push_back({i * 8, i % 2 ? amplitude : -amplitude, false});
    return g;
}

// A star polygon of `n` corners on a circle, each joined to the one `n / 2 - 1` further on: every
// edge crosses most others.
inline TtGlyph StarGlyph(int n = 4001, int radius = 5000) {
    TtGlyph g;
    g.contours.emplace_back();
    for (int i = 0, k = 0; i < n; ++i, k = (k + n / 2 - 1) % n) {
        const double a = 6.283185307179586 * k / n;
        g.contours.back().push_back({static_cast<int>(radius * std::cos(a)), static_cast<int>(radius * std::sin(a)), true});
    }
    return g;
}

// A circle of `n` corners: many points, no crossings.
inline TtGlyph CircleGlyph(int n, int radius = 400) {
    TtGlyph g;
    g.contours.emplace_back();
    for (int i = n - 1; i >= 0; --i) {
        const double a = 6.283185307179586 * i / n;
        g.contours.back().push_back({500 + static_cast<int>(radius * std::cos(a)), 400 + static_cast<int>(radius * std::sin(a)), true});
    }
    return g;
}

// ---- CFF ----

struct CffSegment {
    int order;            // 1 line, 3 cubic
    int x[3], y[3];       // absolute: the controls then the end (a line uses the last only)
};

struct CffGlyph {
    std::vector<std::vector<CffSegment>> contours;  // each starts where the previous point of the
    std::vector<std::pair<int, int>> starts;         // glyph left off; starts[k] is contour k's move
};

struct CffFont {
    int bbox[4] = {0, -200, 1000, 800};  // FreeType takes the cell from the bounding box's height
    std::vector<CffGlyph> glyphs;        // glyph 0 is .notdef; glyph g is character g + 31
};

inline void CffNumber(Bytes& b, int v) {  // in a charstring
    b.U8(28);
    b.I16(v);
}

inline void DictInt(Bytes& b, int32_t v) {  // in a DICT, always five bytes
    b.U8(29);
    b.U32(static_cast<uint32_t>(v));
}

inline std::string CffIndex(const std::vector<std::string>& items) {
    Bytes b;
    b.U16(static_cast<unsigned>(items.size()));
    if (items.empty()) return b.data;
    b.U8(4);
    uint32_t offset = 1;
    b.U32(offset);
    for (const std::string& item : items) b.U32(offset += static_cast<uint32_t>(item.size()));
    for (const std::string& item : items) b.Raw(item);
    return b.data;
}

inline std::string Charstring(const CffGlyph& g) {
    Bytes b;
    CffNumber(b, 500);  // the width
    int px = 0, py = 0;
    for (size_t k = 0; k < g.contours.size(); ++k) {
        CffNumber(b, g.starts[k].first - px);
        CffNumber(b, g.starts[k].second - py);
        b.U8(21);  // rmoveto
        px = g.starts[k].first, py = g.starts[k].second;
        for (const CffSegment& s : g.contours[k]) {
            const int points = s.order == 3 ? 3 : 1;
            for (int i = 3 - points; i < 3; ++i) {
                CffNumber(b, s.x[i] - px);
                CffNumber(b, s.y[i] - py);
                px = s.x[i], py = s.y[i];
            }
            b.U8(s.order == 3 ? 8 : 5);  // rrcurveto, rlineto
        }
    }
    b.U8(14);  // endchar
    return b.data;
}

inline std::string Cff(const CffFont& font) {
    std::vector<std::string> strings;
    for (const CffGlyph& g : font.glyphs) strings.push_back(Charstring(g));
    const std::string charStrings = CffIndex(strings);
    Bytes priv;
    DictInt(priv, 0), priv.U8(20);  // defaultWidthX
    DictInt(priv, 500), priv.U8(21);  // nominalWidthX
    const std::string names = CffIndex({"Generated"}), emptyIndex = CffIndex({});
    // The top DICT has a fixed size (every number five bytes): its offsets are known up front.
    auto topDict = [&](int32_t charStringsAt, int32_t privateAt) {
        Bytes t;
        for (int v : font.bbox) DictInt(t, v);
        t.U8(5);  // FontBBox
        DictInt(t, charStringsAt), t.U8(17);
        DictInt(t, static_cast<int32_t>(priv.Size())), DictInt(t, privateAt), t.U8(18);
        return t.data;
    };
    const size_t topSize = CffIndex({topDict(0, 0)}).size();
    const int32_t charStringsAt = static_cast<int32_t>(4 + names.size() + topSize + 2 * emptyIndex.size());
    const int32_t privateAt = charStringsAt + static_cast<int32_t>(charStrings.size());
    Bytes out;
    out.U8(1), out.U8(0), out.U8(4), out.U8(4);
    out.Raw(names);
    out.Raw(CffIndex({topDict(charStringsAt, privateAt)}));
    out.Raw(emptyIndex);  // strings
    out.Raw(emptyIndex);  // global subroutines
    out.Raw(charStrings);
    out.Raw(priv.data);
    return out.data;
}

// Two contours of two huge S-shaped cubics each: in a cell one unit high each cubic flattens into
// thousands of points.
inline CffGlyph SCubicsGlyph() {
    CffGlyph g;
    for (int k = 0; k < 2; ++k) {
        g.starts.push_back({0, 0});
        g.contours.push_back({{3, {16000, -16000, 0}, {-16000, 16000, 16000}},
                              {3, {-16000, 16000, 0}, {0, 16000, 0}}});
    }
    return g;
}

// Every glyph (characters 32 to 126) drawn by `outline`, glyph 0 too.
template <class Outline>
CffFont AsciiCff(Outline outline) {
    CffFont font;
    for (unsigned g = 0; g < 96; ++g) font.glyphs.push_back(g == 1 ? CffGlyph{} : outline(g));
    return font;
}

}  // namespace fontwriter
