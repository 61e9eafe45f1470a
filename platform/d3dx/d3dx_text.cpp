// D3DXCreateTextA: extruded glyphs from the DC's font, through FreeType and GLU's tessellator.
// Units: one unit is the font's cell height (usWinAscent + usWinDescent); x right, y up, the
// origin on the baseline at the pen position. The solid runs from z = 0 (cap with normal +z) to
// z = -extrusion (cap with normal -z, the face that reads correctly through a camera looking
// along +z); every face is clockwise seen from outside. Not here: kerning, hinting, glyph metrics.
#include "platform/d3dx/d3dx9.h"
#include "platform/gdi/gdi_objects.h"

#include FT_OUTLINE_H
#include FT_TRUETYPE_TABLES_H
#include <GL/glu.h>

#include <algorithm>
#include <cmath>
#include <cstdarg>
#include <cstdint>
#include <cstdio>
#include <vector>

namespace {

struct Point {
    double x, y;
};

// A corner of a flattened contour; smooth corners share their wall vertices between both walls.
struct ContourPoint {
    Point p;
    bool smooth;
};

using Contour = std::vector<ContourPoint>;

// Walls meeting at an on-curve point at less than this turn (about 30 degrees) share normals.
constexpr double kSmoothTurnCos = 0.866;
constexpr int kMaxSubdivision = 16;
// A mesh holds at most 65536 vertices, and every outline point takes at least four (one at each
// end of its wall, one on each cap): a text's outlines may keep at most kMaxTextPoints points
// after clean-up. One glyph may keep kMaxGlyphPoints, for the tessellator's time grows with the
// square of the points of a glyph such as a comb of long teeth (0.4 s for 4096); a face's letters
// take a few hundred. A contour may take kFlattenSlack times what is left while it is flattened,
// before its repeated and straight-run points go; past that the text is refused there and then.
constexpr size_t kMaxTextPoints = 16384;
constexpr size_t kMaxGlyphPoints = 4096;
constexpr size_t kFlattenSlack = 4;
// Each crossing of two edges adds a point to both caps, and the tessellator's time grows faster
// than the crossings (0.3 s for 2048, a minute for 64000); a face's letters have none or a few.
constexpr size_t kMaxCrossings = 2048;

Point Mid(Point a, Point b) { return {(a.x + b.x) / 2.0, (a.y + b.y) / 2.0}; }
Point Sub(Point a, Point b) { return {a.x - b.x, a.y - b.y}; }
double Cross(Point a, Point b) { return a.x * b.y - a.y * b.x; }
double Dot(Point a, Point b) { return a.x * b.x + a.y * b.y; }
double Length(Point a) { return std::sqrt(Dot(a, a)); }
bool Same(Point a, Point b) { return a.x == b.x && a.y == b.y; }

// One piece of an outline contour, from the previous piece's end to `to`.
struct Piece {
    int order;     // 1 line, 2 quadratic, 3 cubic
    Point c1, c2;  // control points
    Point to;
    bool toImplied;  // an on-curve point implied between two quadratic controls: always smooth
};

// The pieces of contour [first, last] of a TrueType or CFF outline, and its start point.
std::vector<Piece> ReadContour(const FT_Outline& outline, int first, int last, double penX, Point* start) {
    auto point = [&](int i) {
        return Point{static_cast<double>(outline.points[i].x) + penX, static_cast<double>(outline.points[i].y)};
    };
    auto tag = [&](int i) { return FT_CURVE_TAG(outline.tags[i]); };
    const int n = last - first + 1;
    // Start on an on-curve point; a contour of quadratic controls only starts between two of them.
    int startIndex = -1;
    for (int k = 0; k < n && startIndex < 0; ++k)
        if (tag(first + k) == FT_CURVE_TAG_ON) startIndex = k;
    std::vector<Piece> pieces;
    int k0;
    int steps = n;  // every point after the start, then the start again to close
    bool startImplied = false;
    if (startIndex >= 0) {
        *start = point(first + startIndex);
        k0 = startIndex;
    } else {
        *start = Mid(point(last), point(first));
        startImplied = true;
        k0 = n - 1;  // the walk begins at the first point and visits all of them
        steps = n + 1;
    }
    std::vector<int> pending;  // off-curve points since the last on-curve point
    for (int step = 1; step <= steps; ++step) {
        const bool closing = step == steps;
        const int i = first + (k0 + step) % n;
        const Point p = closing ? *start : point(i);
        const char t = closing ? FT_CURVE_TAG_ON : tag(i);
        if (t == FT_CURVE_TAG_ON) {
            if (pending.empty()) pieces.push_back({1, {}, {}, p, false});
            else if (tag(pending[0]) == FT_CURVE_TAG_CUBIC && pending.size() == 2)
                pieces.push_back({3, point(pending[0]), point(pending[1]), p, false});
            else pieces.push_back({2, point(pending.back()), {}, p, false});
            if (closing) pieces.back().toImplied = startImplied;
            pending.clear();
        } else if (t == FT_CURVE_TAG_CONIC && !pending.empty() && tag(pending.back()) == FT_CURVE_TAG_CONIC) {
            const Point c = point(pending.back());
            pieces.push_back({2, c, {}, Mid(c, p), true});
            pending.assign(1, i);
        } else {
            pending.push_back(i);
        }
    }
    return pieces;
}

// Where flattened points go: the contour, up to `limit` points (the text's budget); past it
// `over` is set and the curves stop cutting at once.
struct Flattening {
    Contour& out;
    size_t limit;
    bool over = false;

    bool Add(Point p) {
        if (out.size() >= limit) over = true;
        if (over) return false;
        out.push_back({p, true});
        return true;
    }
};

// Curves are cut in halves until the largest distance between the curve and its chord, bounded
// by (n(n-1)/8) · max |second difference of the controls| (exact at t = 1/2 for a quadratic),
// is within the tolerance. Interior points are smooth.
void FlattenQuadratic(Point p0, Point c, Point p2, double tolerance, int depth, Flattening& f) {
    if (f.over) return;
    const Point d{p0.x - 2.0 * c.x + p2.x, p0.y - 2.0 * c.y + p2.y};
    if (depth >= kMaxSubdivision || Length(d) / 4.0 <= tolerance) {
        f.Add(p2);
        return;
    }
    const Point a = Mid(p0, c), b = Mid(c, p2), m = Mid(a, b);
    FlattenQuadratic(p0, a, m, tolerance, depth + 1, f);
    FlattenQuadratic(m, b, p2, tolerance, depth + 1, f);
}

void FlattenCubic(Point p0, Point c1, Point c2, Point p3, double tolerance, int depth, Flattening& f) {
    if (f.over) return;
    const Point d1{p0.x - 2.0 * c1.x + c2.x, p0.y - 2.0 * c1.y + c2.y};
    const Point d2{c1.x - 2.0 * c2.x + p3.x, c1.y - 2.0 * c2.y + p3.y};
    if (depth >= kMaxSubdivision || 0.75 * std::fmax(Length(d1), Length(d2)) <= tolerance) {
        f.Add(p3);
        return;
    }
    const Point a = Mid(p0, c1), b = Mid(c1, c2), c = Mid(c2, p3);
    const Point ab = Mid(a, b), bc = Mid(b, c), m = Mid(ab, bc);
    FlattenCubic(p0, a, ab, m, tolerance, depth + 1, f);
    FlattenCubic(m, bc, c, p3, tolerance, depth + 1, f);
}

// The direction in which a piece leaves `from` and arrives at its end.
Point StartTangent(Point from, const Piece& piece) {
    if (piece.order >= 2 && !Same(piece.c1, from)) return Sub(piece.c1, from);
    if (piece.order == 3 && !Same(piece.c2, from)) return Sub(piece.c2, from);
    return Sub(piece.to, from);
}

Point EndTangent(Point from, const Piece& piece) {
    if (piece.order == 3 && !Same(piece.to, piece.c2)) return Sub(piece.to, piece.c2);
    if (piece.order >= 2 && !Same(piece.to, piece.c1)) return Sub(piece.to, piece.c1);
    return Sub(piece.to, from);
}

bool SmoothJoin(Point in, Point out) {
    const double li = Length(in), lo = Length(out);
    return li > 0.0 && lo > 0.0 && Dot(in, out) >= kSmoothTurnCos * li * lo;
}

// One pass of the clean-up: a walk round the contour that drops a point repeating the next one
// (the next keeps a sharp corner of either) or lying in the middle of a straight run, and takes
// the point after a dropped one as it is. The pass looks at the contour as its earlier steps left
// it (the point before, the point after, the first point once it wraps round) and builds the
// result in one go. False when it dropped nothing or fewer than 3 points are left.
bool CleanPass(Contour& contour) {
    const size_t n = contour.size();
    Contour out;
    out.reserve(n);
    bool changed = false;
    size_t j = 0;
    while (j < n && out.size() + (n - j) >= 3) {
        const Point prev = out.empty() ? contour[n - 1].p : out.back().p;
        ContourPoint& next = j + 1 < n ? contour[j + 1] : out.front();
        const Point here = contour[j].p;
        const Point in = Sub(here, prev), to = Sub(next.p, here);
        if (Same(here, next.p)) {
            next.smooth = next.smooth && contour[j].smooth;
        } else if (!(Cross(in, to) == 0.0 && Dot(in, to) > 0.0)) {
            out.push_back(contour[j++]);
            continue;
        }
        changed = true;
        ++j;
        if (j < n) out.push_back(contour[j++]);
    }
    out.insert(out.end(), contour.begin() + static_cast<std::ptrdiff_t>(j), contour.end());
    contour = std::move(out);
    return changed && contour.size() >= 3;
}

// Drops repeated points and points in the middle of a straight run; fewer than 3 left: empty.
// Each pass takes time in proportion to the points, and a pass drops at least every other point
// of a repeated or straight run, so a few passes finish any outline; a crafted one that would
// need more passes keeps some straight-run points, which are harmless, but never a repeat.
void Clean(Contour& contour) {
    constexpr int kMaxPasses = 64;
    bool settled = false;
    for (int pass = 0; pass < kMaxPasses && !settled; ++pass) settled = !CleanPass(contour);
    if (!settled) {
        // Not settled after the passes: repeats go in one last walk.
        Contour kept;
        for (const ContourPoint& c : contour) {
            if (!kept.empty() && Same(kept.back().p, c.p)) kept.back().smooth = kept.back().smooth && c.smooth;
            else kept.push_back(c);
        }
        while (kept.size() > 1 && Same(kept.back().p, kept.front().p)) {
            kept.front().smooth = kept.front().smooth && kept.back().smooth;
            kept.pop_back();
        }
        contour = std::move(kept);
    }
    if (contour.size() < 3) contour.clear();
}

// The contour flattened and cleaned; false, with *contour unfinished, when flattening it takes
// more than `budget` points.
bool FlattenContour(const FT_Outline& outline, int first, int last, double penX, double tolerance, size_t budget,
                    Contour* contour) {
    Point start;
    const std::vector<Piece> pieces = ReadContour(outline, first, last, penX, &start);
    Flattening f{*contour, budget};
    Point from = start;
    for (size_t k = 0; k < pieces.size(); ++k) {
        const Piece& piece = pieces[k];
        if (piece.order == 1) f.Add(piece.to);
        else if (piece.order == 2) FlattenQuadratic(from, piece.c1, piece.to, tolerance, 0, f);
        else FlattenCubic(from, piece.c1, piece.c2, piece.to, tolerance, 0, f);
        if (f.over) return false;
        const Piece& next = pieces[(k + 1) % pieces.size()];
        contour->back().smooth = piece.toImplied || SmoothJoin(EndTangent(from, piece), StartTangent(piece.to, next));
        from = piece.to;
    }
    Clean(*contour);
    return true;
}

// Whether the contours' edges cross one another more than `limit` times (touching ends and
// overlapping runs are not counted). Edges are taken in order of their left ends and each is
// compared only with those that overlap it across x, so the count stops early on an outline that
// crosses itself everywhere and stays short on one that does not.
bool CrossesMoreThan(const std::vector<Contour>& contours, size_t limit) {
    struct Edge {
        Point a, b;
        double x0, x1, y0, y1;
    };
    std::vector<Edge> edges;
    for (const Contour& c : contours)
        for (size_t i = 0; i < c.size(); ++i) {
            const Point a = c[i].p, b = c[(i + 1) % c.size()].p;
            edges.push_back({a, b, std::fmin(a.x, b.x), std::fmax(a.x, b.x), std::fmin(a.y, b.y), std::fmax(a.y, b.y)});
        }
    std::sort(edges.begin(), edges.end(), [](const Edge& l, const Edge& r) { return l.x0 < r.x0; });
    auto side = [](Point a, Point b, Point p) {
        const double c = Cross(Sub(b, a), Sub(p, a));
        return (c > 0.0) - (c < 0.0);
    };
    size_t crossings = 0;
    for (size_t i = 0; i < edges.size(); ++i) {
        const Edge& e = edges[i];
        for (size_t j = i + 1; j < edges.size() && edges[j].x0 <= e.x1; ++j) {
            const Edge& o = edges[j];
            if (o.y0 > e.y1 || o.y1 < e.y0) continue;
            if (side(e.a, e.b, o.a) * side(e.a, e.b, o.b) < 0 && side(o.a, o.b, e.a) * side(o.a, o.b, e.b) < 0 &&
                ++crossings > limit)
                return true;
        }
    }
    return false;
}

// ---- cap triangulation ----

struct Tessellation {
    std::vector<Point> points;  // the contour points, then any the tessellator adds at crossings
    std::vector<int> triangles;
    bool failed = false;
};

void GLAPIENTRY TessBegin(GLenum, void*) {}
void GLAPIENTRY TessEdgeFlag(GLboolean, void*) {}  // its presence makes GLU emit plain triangles
void GLAPIENTRY TessEnd(void*) {}

void GLAPIENTRY TessVertex(void* vertex, void* data) {
    static_cast<Tessellation*>(data)->triangles.push_back(static_cast<int>(reinterpret_cast<intptr_t>(vertex)));
}

void GLAPIENTRY TessCombine(GLdouble coords[3], void*[4], GLfloat[4], void** out, void* data) {
    auto* t = static_cast<Tessellation*>(data);
    t->points.push_back({coords[0], coords[1]});
    *out = reinterpret_cast<void*>(static_cast<intptr_t>(t->points.size() - 1));
}

void GLAPIENTRY TessError(GLenum, void* data) { static_cast<Tessellation*>(data)->failed = true; }

// Triangles of the region of nonzero winding; indices into t.points (contour points first, in order).
bool TessellateCaps(const std::vector<Contour>& contours, Tessellation& t) {
    std::vector<GLdouble> coords;
    for (const Contour& contour : contours)
        for (const ContourPoint& c : contour) {
            t.points.push_back(c.p);
            coords.insert(coords.end(), {c.p.x, c.p.y, 0.0});
        }
    GLUtesselator* tess = gluNewTess();
    if (!tess) return false;
    gluTessProperty(tess, GLU_TESS_WINDING_RULE, GLU_TESS_WINDING_NONZERO);
    gluTessNormal(tess, 0.0, 0.0, 1.0);
    gluTessCallback(tess, GLU_TESS_BEGIN_DATA, reinterpret_cast<_GLUfuncptr>(TessBegin));
    gluTessCallback(tess, GLU_TESS_EDGE_FLAG_DATA, reinterpret_cast<_GLUfuncptr>(TessEdgeFlag));
    gluTessCallback(tess, GLU_TESS_VERTEX_DATA, reinterpret_cast<_GLUfuncptr>(TessVertex));
    gluTessCallback(tess, GLU_TESS_COMBINE_DATA, reinterpret_cast<_GLUfuncptr>(TessCombine));
    gluTessCallback(tess, GLU_TESS_ERROR_DATA, reinterpret_cast<_GLUfuncptr>(TessError));
    gluTessCallback(tess, GLU_TESS_END_DATA, reinterpret_cast<_GLUfuncptr>(TessEnd));
    gluTessBeginPolygon(tess, &t);
    intptr_t index = 0;
    for (const Contour& contour : contours) {
        gluTessBeginContour(tess);
        for (size_t k = 0; k < contour.size(); ++k, ++index)
            gluTessVertex(tess, &coords[static_cast<size_t>(index) * 3], reinterpret_cast<void*>(index));
        gluTessEndContour(tess);
    }
    gluTessEndPolygon(tess);
    gluDeleteTess(tess);
    return !t.failed && t.triangles.size() % 3 == 0;
}

// ---- the solid ----

struct MeshData {
    std::vector<float> vertices;
    std::vector<WORD> indices;
    double scale;  // design units to model units
    float extrusion;

    size_t AddVertex(Point p, float z, float nx, float ny, float nz) {
        vertices.insert(vertices.end(), {static_cast<float>(p.x * scale), static_cast<float>(p.y * scale), z, nx, ny,
                                         nz});
        return vertices.size() / 6 - 1;
    }
    void AddFace(size_t a, size_t b, size_t c) {
        indices.insert(indices.end(), {static_cast<WORD>(a), static_cast<WORD>(b), static_cast<WORD>(c)});
    }
};

// The unit normal of a wall running from a to b, pointing away from the filled side.
Point WallNormal(Point a, Point b, bool fillRight) {
    const Point d = Sub(b, a);
    const Point n = fillRight ? Point{-d.y, d.x} : Point{d.y, -d.x};
    const double l = Length(n);
    return {n.x / l, n.y / l};
}

void AddWalls(const Contour& contour, bool fillRight, MeshData& mesh) {
    const size_t n = contour.size();
    // For each corner, the top vertex of the walls arriving and of those leaving (bottom = top + 1).
    std::vector<size_t> arriving(n), leaving(n);
    for (size_t i = 0; i < n; ++i) {
        const Point prev = contour[(i + n - 1) % n].p, here = contour[i].p, next = contour[(i + 1) % n].p;
        const Point in = WallNormal(prev, here, fillRight), out = WallNormal(here, next, fillRight);
        if (contour[i].smooth) {
            Point sum{in.x + out.x, in.y + out.y};
            const double l = Length(sum);
            sum = l > 0.0 ? Point{sum.x / l, sum.y / l} : out;
            arriving[i] = leaving[i] = mesh.AddVertex(here, 0.0f, static_cast<float>(sum.x), static_cast<float>(sum.y), 0.0f);
            mesh.AddVertex(here, -mesh.extrusion, static_cast<float>(sum.x), static_cast<float>(sum.y), 0.0f);
        } else {
            arriving[i] = mesh.AddVertex(here, 0.0f, static_cast<float>(in.x), static_cast<float>(in.y), 0.0f);
            mesh.AddVertex(here, -mesh.extrusion, static_cast<float>(in.x), static_cast<float>(in.y), 0.0f);
            leaving[i] = mesh.AddVertex(here, 0.0f, static_cast<float>(out.x), static_cast<float>(out.y), 0.0f);
            mesh.AddVertex(here, -mesh.extrusion, static_cast<float>(out.x), static_cast<float>(out.y), 0.0f);
        }
    }
    for (size_t i = 0; i < n; ++i) {
        const size_t at = leaving[i], ab = at + 1, bt = arriving[(i + 1) % n], bb = bt + 1;
        if (fillRight) {
            mesh.AddFace(at, bt, ab);
            mesh.AddFace(bt, bb, ab);
        } else {
            mesh.AddFace(at, ab, bt);
            mesh.AddFace(bt, ab, bb);
        }
    }
}

bool AddCaps(const std::vector<Contour>& contours, MeshData& mesh) {
    Tessellation t;
    if (!TessellateCaps(contours, t)) return false;
    const size_t front = mesh.vertices.size() / 6;
    for (const Point& p : t.points) mesh.AddVertex(p, 0.0f, 0.0f, 0.0f, 1.0f);
    const size_t back = mesh.vertices.size() / 6;
    for (const Point& p : t.points) mesh.AddVertex(p, -mesh.extrusion, 0.0f, 0.0f, -1.0f);
    for (size_t k = 0; k < t.triangles.size(); k += 3) {
        size_t a = static_cast<size_t>(t.triangles[k]), b = static_cast<size_t>(t.triangles[k + 1]),
               c = static_cast<size_t>(t.triangles[k + 2]);
        // Counter-clockwise in x, y (y up) faces +z.
        if (Cross(Sub(t.points[b], t.points[a]), Sub(t.points[c], t.points[a])) < 0.0) std::swap(b, c);
        mesh.AddFace(front + a, front + b, front + c);
        mesh.AddFace(back + a, back + c, back + b);
    }
    return true;
}

double CellHeight(FT_Face face) {
    const auto* os2 = static_cast<const TT_OS2*>(FT_Get_Sfnt_Table(face, FT_SFNT_OS2));
    if (os2 && os2->version != 0xFFFF && os2->usWinAscent + os2->usWinDescent > 0)
        return static_cast<double>(os2->usWinAscent) + static_cast<double>(os2->usWinDescent);
    if (face->ascender - face->descender > 0) return static_cast<double>(face->ascender - face->descender);
    return static_cast<double>(face->units_per_EM);
}

[[gnu::format(printf, 1, 2)]] HRESULT Fail(const char* format, ...) {
    char text[160];
    va_list args;
    va_start(args, format);
    std::vsnprintf(text, sizeof text, format, args);
    va_end(args);
    D3DSetLastErrorText(text);
    return D3DERR_INVALIDCALL;
}

}  // namespace

HRESULT D3DXCreateTextA(IDirect3DDevice9* device, HDC dc, LPCSTR text, float deviation, float extrusion,
                        ID3DXMesh** mesh, ID3DXBuffer**, GLYPHMETRICSFLOAT*) {
    if (!device || !mesh || !text) return Fail("no device, text or mesh pointer");
    if (!dc || !dc->font || !dc->font->face) return Fail("no font is selected into the device context");
    if (deviation < 0.0f || extrusion < 0.0f) return Fail("negative deviation or extrusion");
    FT_Face face = dc->font->face;
    const double cell = CellHeight(face);
    // Deviation 0 means one design unit of the em square.
    const double tolerance = (deviation > 0.0f ? static_cast<double>(deviation) : 1.0 / face->units_per_EM) * cell;
    MeshData data;
    data.scale = 1.0 / cell;
    data.extrusion = extrusion;
    double penX = 0.0;
    size_t pointsLeft = kMaxTextPoints;
    for (const char* c = text; *c; ++c) {
        const FT_ULong code = Cp1252ToUnicode(static_cast<unsigned char>(*c));
        const FT_UInt index = FT_Get_Char_Index(face, code);
        std::vector<FT_ULong>& lacking = dc->font->lacking;  // told once, when the font goes
        if (index == 0 && std::find(lacking.begin(), lacking.end(), code) == lacking.end()) lacking.push_back(code);
        if (FT_Load_Glyph(face, index, FT_LOAD_NO_SCALE | FT_LOAD_NO_HINTING | FT_LOAD_NO_BITMAP))
            return Fail("the font has no usable glyph for U+%04X", static_cast<unsigned>(code));
        const FT_GlyphSlot slot = face->glyph;
        if (slot->format == FT_GLYPH_FORMAT_OUTLINE && slot->outline.n_contours > 0) {
            const FT_Outline& outline = slot->outline;
            std::vector<Contour> contours;
            double area = 0.0;
            const size_t glyphBudget = std::min(kMaxGlyphPoints, pointsLeft);
            size_t glyphPointsLeft = glyphBudget;
            for (int k = 0, first = 0; k < outline.n_contours; first = outline.contours[k] + 1, ++k) {
                Contour contour;
                if (!FlattenContour(outline, first, outline.contours[k], penX, tolerance,
                                    kFlattenSlack * glyphPointsLeft, &contour) ||
                    contour.size() > glyphPointsLeft)
                    return Fail("the glyph for U+%04X is too detailed for a mesh (its outline needs more than %zu "
                                "points)", static_cast<unsigned>(code), glyphBudget);
                glyphPointsLeft -= contour.size();
                pointsLeft -= contour.size();
                if (contour.empty()) continue;
                for (size_t i = 0; i < contour.size(); ++i)
                    area += Cross(contour[i].p, contour[(i + 1) % contour.size()].p);
                contours.push_back(std::move(contour));
            }
            // TrueType fills to the right of its contours (outer ones clockwise), CFF to the left.
            const bool fillRight = area < 0.0;
            if (CrossesMoreThan(contours, kMaxCrossings))
                return Fail("the glyph for U+%04X cannot be triangulated: its outline crosses itself too often",
                            static_cast<unsigned>(code));
            for (const Contour& contour : contours) AddWalls(contour, fillRight, data);
            // The caps take two vertices a point at least: a text past the limit goes before them.
            if (data.vertices.size() / 6 + 2 * (glyphBudget - glyphPointsLeft) > 65536)
                return Fail("the text needs more than 65536 vertices");
            if (!contours.empty() && !AddCaps(contours, data))
                return Fail("cannot triangulate the glyph for U+%04X", static_cast<unsigned>(code));
        }
        penX += static_cast<double>(slot->advance.x);
    }
    if (data.vertices.size() / 6 > 65536) return Fail("the text needs more than 65536 vertices");
    return ID3DXMesh::Create(device, std::move(data.vertices), std::move(data.indices), mesh);
}
