// Front end of the CPU rasterizer: one draw's triangles from its mesh to tile bins, in stages over
// a DrawContext:
//   1. DrawBoundsMiss   the mesh's transformed bounds: inside every plane (no out-codes needed),
//                       or a screen box without a pixel centre (nothing drawn);
//   2. ProjectVertices  the instance offset, projection, snapping and out-codes of the vertices;
//   3. ProjectedMiss    the draw rejected as a whole from its projected vertices;
//   4. FaceStage        culling and rejection eight (or sixteen) faces at a time, then set-up
//                       (setup.h), clipping (clip.h) or front-end shading (fragments.h) of each;
//   5. ShadeFragments   the last queued small-triangle pixels, as packets;
// and, per job, the sort of its tile bins (FrontEndJob). Clip space is Direct3D 9's (0 <= z <= w):
// inside the guard band the scissor clips x and y and the tile pass cuts pixels outside 0 <= z/w <= 1.
// Compiled once per instruction set (SOFT_ISA); not here: pixels, which the tile pass draws.
#pragma once

#include "platform/d3d/d3d9.h"
#include "platform/soft/clip.h"
#include "platform/soft/fragments.h"
#include "platform/soft/setup.h"
#include "platform/soft/simd.h"
#include "platform/soft/soft_types.h"

#include <algorithm>

namespace soft::SOFT_ISA {

// What the stages of one draw share.
struct DrawContext {
    Job& job;
    const Viewport& vp;
    const DrawRecord& d;
    uint32_t drawIndex;
    Scratch& s;
    const Mesh& mesh;
    const int nv;             // padded vertex count: the stride of the block's arrays
    const float* const block; // the mesh's vertex program results under the draw's registers
    const int cull;
    // Vertices are packed as they are projected (see ProjectVertices), relative to a corner
    // predicted from the first vertex, on a pixel boundary; a draw that strays too far from it is not packed.
    int32_t baseX = 0, baseY = 0;
    int anyOut = 0;       // the out-codes of any vertex
    bool packed = false;  // every vertex packed: no geometric clipping, all within reach of the corner
    int lastFace = -2;        // the face last set up as a record, that record, and its orientation
    uint32_t lastRecord = 0;
    bool lastClockwise = false;
    FragmentQueue queue;

    DrawContext(Job& j, const Viewport& v, const DrawRecord& r, uint32_t index, Scratch& scratch)
        : job(j), vp(v), d(r), drawIndex(index), s(scratch), mesh(*r.mesh), nv(r.mesh->paddedVertices),
          block(r.block), cull(r.cull) {}

    // Vertex v after projection, with its texture coordinates, for set-up.
    void CornerOf(int v, Corner& c) const {
        c.X = s.X[v]; c.Y = s.Y[v]; c.z = s.z[v]; c.iw = s.iw[v];
        c.t[0] = mesh.nx[v]; c.t[1] = mesh.ny[v]; c.t[2] = mesh.nz[v];
        c.t[3] = block[kLx * nv + v]; c.t[4] = block[kLy * nv + v]; c.t[5] = block[kLz * nv + v];
    }
    // Vertex v in clip space, for geometric clipping.
    void ClipVertexOf(int v, ClipVertex& c) const {
        c.x = block[kA * nv + v] + d.offset[0];
        c.y = block[kB * nv + v] + d.offset[1];
        c.z = block[kZ * nv + v];
        c.w = block[kD * nv + v] + d.offset[2];
        c.t[0] = mesh.nx[v]; c.t[1] = mesh.ny[v]; c.t[2] = mesh.nz[v];
        c.t[3] = block[kLx * nv + v]; c.t[4] = block[kLy * nv + v]; c.t[5] = block[kLz * nv + v];
    }
};

// The packing corner, predicted from the first vertex: on a pixel boundary, so that a packed
// coordinate's upper bits are its pixel column or row. A first vertex off any sensible screen
// gives a corner that no draw fits.
inline void PredictPackCorner(DrawContext& c) {
    const float x = c.block[kA * c.nv] + c.d.offset[0], y = c.block[kB * c.nv] + c.d.offset[1];
    const float w = c.block[kD * c.nv] + c.d.offset[2];
    const float iw = 1.0f / w;
    const int32_t X = RoundScalar(((x * iw) * c.vp.halfWidth + c.vp.halfWidth) * 256.0f);
    const int32_t Y = RoundScalar((c.vp.halfHeight - (y * iw) * c.vp.halfHeight) * 256.0f);
    c.baseX = static_cast<int32_t>(std::clamp<int64_t>(int64_t{X} - (1 << 13), INT32_MIN / 2, INT32_MAX / 2)) & ~255;
    c.baseY = static_cast<int32_t>(std::clamp<int64_t>(int64_t{Y} - (1 << 15), INT32_MIN / 2, INT32_MAX / 2)) & ~255;
}

// Stage 1. The bounds of the mesh's transformed vertices, offset like them (rounding keeps the
// order): when they lie inside every plane, so does each vertex, whose out-codes need no
// computing (`inside`); and when the screen box they give then holds no pixel centre, nothing is
// drawn (true).
inline bool DrawBoundsMiss(const DrawContext& c, bool& inside) {
    const float* bounds = c.block + static_cast<size_t>(c.nv) * kBlockArrays;
    const float* offset = c.d.offset;
    const float wLeast = bounds[kLeastD] + offset[2], wMost = bounds[kMostD] + offset[2];
    const float xLeast = bounds[kLeastA] + offset[0], xMost = bounds[kMostA] + offset[0];
    const float yLeast = bounds[kLeastB] + offset[1], yMost = bounds[kMostB] + offset[1];
    const float guard = wLeast * kGuardBand;
    inside = wLeast > 0.0f && bounds[kLeastZ] >= 0.0f && bounds[kMostZ] <= wLeast && xMost <= guard &&
             xLeast >= -guard && yMost <= guard && yLeast >= -guard;
    if (!inside) return false;
    const Viewport& vp = c.vp;
    const float iwLeast = 1.0f / wMost, iwMost = 1.0f / wLeast;  // x · iw is extreme at the corners
    const float px[4] = {xLeast * iwLeast, xLeast * iwMost, xMost * iwLeast, xMost * iwMost};
    const float py[4] = {yLeast * iwLeast, yLeast * iwMost, yMost * iwLeast, yMost * iwMost};
    const float pxLeast = std::min({px[0], px[1], px[2], px[3]}), pxMost = std::max({px[0], px[1], px[2], px[3]});
    const float pyLeast = std::min({py[0], py[1], py[2], py[3]}), pyMost = std::max({py[0], py[1], py[2], py[3]});
    auto screenX = [&](float p) { return RoundScalar((p * vp.halfWidth + vp.halfWidth) * 256.0f); };
    auto screenY = [&](float p) { return RoundScalar((vp.halfHeight - p * vp.halfHeight) * 256.0f); };
    const int bx0 = std::max((screenX(pxLeast) + 255) >> 8, 0), bx1 = std::min(screenX(pxMost) >> 8, vp.width - 1);
    const int by0 = std::max((screenY(pyMost) + 255) >> 8, 0), by1 = std::min(screenY(pyLeast) >> 8, vp.height - 1);
    return bx0 > bx1 || by0 > by1;
}

// What projection leaves for the draw as a whole, eight lanes each.
struct ProjectedBounds {
    I8 codeOr, codeAnd, minX, maxX, minY, maxY;
};

// Stage 2. Offsets, projects and snaps the vertices into the scratch: fixed-point X and Y, z/w,
// 1/w, out-codes (unless AllInside) and the packed word: x 14 bits, near, far, y 16 bits, relative
// to the packing corner. The vertices from i, as many as FV has lanes; the bounds gather lane by lane.
template <bool AllInside, typename FV, typename IV>
SOFT_INLINE void ProjectLanes(const DrawContext& c, int i, IV& codeOr, IV& codeAnd, IV& minX, IV& maxX, IV& minY,
                              IV& maxY) {
    typedef uint32_t UV __attribute__((vector_size(sizeof(IV))));
    const float* block = c.block;
    const int nv = c.nv;
    Scratch& s = c.s;
    auto load = [](const float* from) { FV v; std::memcpy(&v, from, sizeof v); return v; };
    auto store = [](auto* to, auto v) { std::memcpy(to, &v, sizeof v); };
    const FV hw = FV{} + c.vp.halfWidth, hh = FV{} + c.vp.halfHeight;
    const FV x = load(block + kA * nv + i) + c.d.offset[0];
    const FV y = load(block + kB * nv + i) + c.d.offset[1];
    const FV w = load(block + kD * nv + i) + c.d.offset[2];
    const FV z = load(block + kZ * nv + i);
    IV code = IV{};
    if constexpr (!AllInside) {
        const FV gw = w * kGuardBand;
        code = ((z < 0.0f) & kOutNear) | ((z > w) & kOutFar) | ((x > gw) & kOutRight) | ((x < -gw) & kOutLeft) |
               ((y > gw) & kOutUp) | ((y < -gw) & kOutDown) | ((w <= 0.0f) & kOutW);
        store(&s.code[i], code);
        codeOr |= code;
        codeAnd &= code;
    }
    const FV iw = (FV{} + 1.0f) / w;
    const FV sx = (x * iw) * hw + hw;
    const FV sy = hh - (y * iw) * hh;
    const IV X = Round(sx * 256.0f), Y = Round(sy * 256.0f);
    store(&s.X[i], X);
    store(&s.Y[i], Y);
    // Far from the corner the differences wrap; such a draw is not packed (ProjectedMiss).
    store(&s.packed[i], WrapSub(X, IV{} + c.baseX) | ((code & kOutDepth) << 14) |
                            reinterpret_cast<IV>(reinterpret_cast<UV>(WrapSub(Y, IV{} + c.baseY)) << 16));
    store(&s.z[i], z * iw);
    store(&s.iw[i], iw);
    minX = Min(minX, X); maxX = Max(maxX, X);
    minY = Min(minY, Y); maxY = Max(maxY, Y);
}

// Every vertex of the draw (ProjectLanes), sixteen at a time where AVX-512 is there.
template <bool AllInside>
SOFT_INLINE void ProjectVertices(const DrawContext& c, ProjectedBounds& p) {
    const int nv = c.nv;
    p.codeOr = SplatI(0); p.codeAnd = SplatI(-1);
    p.minX = p.minY = SplatI(INT32_MAX); p.maxX = p.maxY = SplatI(INT32_MIN);
    int i = 0;
#ifdef SOFT_AVX512
    if (nv >= 16) {
        I16 codeOr = SplatV<I16>(0), codeAnd = SplatV<I16>(-1), minX = SplatV<I16>(INT32_MAX), maxX = SplatV<I16>(INT32_MIN);
        I16 minY = minX, maxY = maxX;
        for (; i + 16 <= nv; i += 16) ProjectLanes<AllInside, F16>(c, i, codeOr, codeAnd, minX, maxX, minY, maxY);
        p.codeOr = UpperRow(codeOr) | LowerRow(codeOr);
        p.codeAnd = UpperRow(codeAnd) & LowerRow(codeAnd);
        p.minX = Min(UpperRow(minX), LowerRow(minX)); p.maxX = Max(UpperRow(maxX), LowerRow(maxX));
        p.minY = Min(UpperRow(minY), LowerRow(minY)); p.maxY = Max(UpperRow(maxY), LowerRow(maxY));
    }
#endif
    for (; i < nv; i += 8) ProjectLanes<AllInside, F8>(c, i, p.codeOr, p.codeAnd, p.minX, p.maxX, p.minY, p.maxY);
    if constexpr (AllInside) p.codeAnd = SplatI(0);
}

// Stage 3. True when the projected vertices show that nothing is drawn: all outside one plane, or,
// without geometric clipping, a screen box without a pixel centre. Else sets anyOut and packed:
// a draw without geometric clipping whose vertices lie within 32 × 128 pixels of the corner has
// each vertex packed into one word, so eight triangles take three gathers instead of nine.
inline bool ProjectedMiss(DrawContext& c, const ProjectedBounds& p) {
    int anyOut = 0, allOut = -1;
    int32_t mnX = INT32_MAX, mxX = INT32_MIN, mnY = INT32_MAX, mxY = INT32_MIN;
    for (int k = 0; k < 8; ++k) {
        anyOut |= p.codeOr[k];
        allOut &= p.codeAnd[k];
        mnX = std::min(mnX, p.minX[k]); mxX = std::max(mxX, p.maxX[k]);
        mnY = std::min(mnY, p.minY[k]); mxY = std::max(mxY, p.maxY[k]);
    }
    if (allOut) return true;
    if (!(anyOut & kOutGeometric)) {
        const int bx0 = std::max((mnX + 255) >> 8, 0), bx1 = std::min(mxX >> 8, c.vp.width - 1);
        const int by0 = std::max((mnY + 255) >> 8, 0), by1 = std::min(mxY >> 8, c.vp.height - 1);
        if (bx0 > bx1 || by0 > by1) return true;
    }
    c.anyOut = anyOut;
    c.packed = !(anyOut & kOutGeometric) && int64_t{mnX} >= c.baseX && int64_t{mxX} < int64_t{c.baseX} + (1 << 14) &&
               int64_t{mnY} >= c.baseY && int64_t{mxY} < int64_t{c.baseY} + (1 << 16);
    return false;
}

// Stage 4. The faces, `IV` lanes at a time (I8, or I16 for packed draws in AVX-512); lanes are
// handled in face order.
template <typename IV, typename UV>
class FaceStage {
public:
    explicit FaceStage(DrawContext& c)
        : m_c(c), m_width1(SplatV<IV>(c.vp.width - 1)), m_height1(SplatV<IV>(c.vp.height - 1)),
          m_bx(SplatV<IV>(c.baseX)), m_by(SplatV<IV>(c.baseY)) {}

    // Every face of the mesh; false when the job ran out of room.
    bool Run() {
        if (m_c.packed && m_c.mesh.paddedFaces >= 4 * kWidth) return RunCompacted();
        return RunGroups();
    }

private:
    static constexpr int kWidth = sizeof(IV) / sizeof(int32_t);
    static constexpr int kBatch = 64;

    // A group's corners, culling and the test whether any face faces the viewer with a pixel
    // centre in its box (unclamped, before the screen limits), or needs clipping.
    struct Group {
        IV face, a, b, c, x0, y0, x1, y1, x2, y2, clip, depthClip, special, area, cx0, cx1, cy0, cy1, keep;
    };

    // The packed corners of the group of faces from f.
    SOFT_INLINE void Pick([[maybe_unused]] int f, IV a, IV b, IV c, IV& p0, IV& p1, IV& p2) const {
        const int32_t* packed = m_c.s.packed.data();
#ifdef SOFT_AVX512
        if constexpr (kWidth == 16) {
            // The group's vertices lie in 32 consecutive words: two loads and permutes.
            if (const int32_t w0 = m_c.mesh.window[f >> 4]; w0 >= 0) {
                const __m512i lo = _mm512_loadu_si512(packed + w0);
                const __m512i hi = _mm512_loadu_si512(packed + w0 + 16);
                auto permute = [&](IV index) {
                    return reinterpret_cast<IV>(_mm512_permutex2var_epi32(lo, reinterpret_cast<__m512i>(index - w0), hi));
                };
                p0 = permute(a); p1 = permute(b); p2 = permute(c);
                return;
            }
        }
#endif
#ifdef SOFT_AVX2
        if constexpr (kWidth == 8) {
            // Each corner's vertices in two runs of eight: two loads, two permutes and a blend.
            if (const Mesh::EightRuns& r = m_c.mesh.runs[f >> 3]; r.base[0][0] >= 0) {
                auto corner = [&](int k) {
                    const __m256i i = _mm256_load_si256(reinterpret_cast<const __m256i*>(r.rel[k]));
                    const __m256i lo = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(packed + r.base[k][0]));
                    const __m256i hi = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(packed + r.base[k][1]));
                    return reinterpret_cast<IV>(_mm256_blendv_ps(_mm256_castsi256_ps(_mm256_permutevar8x32_epi32(lo, i)),
                                                                 _mm256_castsi256_ps(_mm256_permutevar8x32_epi32(hi, i)),
                                                                 _mm256_castsi256_ps(_mm256_slli_epi32(i, 28))));
                };
                p0 = corner(0); p1 = corner(1); p2 = corner(2);
                return;
            }
            // The same window by eight-lane permutes: one per quarter, then the quarter by the
            // index's bits 3 and 4 (cheaper than three gathers).
            if (const int32_t w0 = m_c.mesh.window[f >> 4]; w0 >= 0) {
                auto m = [](IV v) { return reinterpret_cast<__m256i>(v); };
                auto f32 = [](__m256i v) { return _mm256_castsi256_ps(v); };
                const __m256i q[4] = {_mm256_loadu_si256(reinterpret_cast<const __m256i*>(packed + w0)),
                                      _mm256_loadu_si256(reinterpret_cast<const __m256i*>(packed + w0 + 8)),
                                      _mm256_loadu_si256(reinterpret_cast<const __m256i*>(packed + w0 + 16)),
                                      _mm256_loadu_si256(reinterpret_cast<const __m256i*>(packed + w0 + 24))};
                auto permute = [&](IV index) {
                    const __m256i i = m(index - w0);
                    const __m256 bit3 = f32(_mm256_slli_epi32(i, 28)), bit4 = f32(_mm256_slli_epi32(i, 27));
                    const __m256 low = _mm256_blendv_ps(f32(_mm256_permutevar8x32_epi32(q[0], i)),
                                                        f32(_mm256_permutevar8x32_epi32(q[1], i)), bit3);
                    const __m256 high = _mm256_blendv_ps(f32(_mm256_permutevar8x32_epi32(q[2], i)),
                                                         f32(_mm256_permutevar8x32_epi32(q[3], i)), bit3);
                    return reinterpret_cast<IV>(_mm256_blendv_ps(low, high, bit4));
                };
                p0 = permute(a); p1 = permute(b); p2 = permute(c);
                return;
            }
        }
#endif
        p0 = Gather(packed, a); p1 = Gather(packed, b); p2 = Gather(packed, c);
    }

    // The faces of a packed group (a bit each) that face the viewer and may cover a pixel centre:
    // a face whose corners all lie strictly inside one pixel column (between two columns of
    // centres), or all inside one row, covers none. Without branches, for the first pass.
    SOFT_INLINE int Candidates(int f) const {
        const Mesh& mesh = m_c.mesh;
        const IV a = LoadV<IV>(&mesh.i0[f]), b = LoadV<IV>(&mesh.i1[f]), c = LoadV<IV>(&mesh.i2[f]);
        IV p0, p1, p2;
        Pick(f, a, b, c, p0, p1, p2);
        const IV low = SplatV<IV>(0x3FFF);
        const IV x0 = p0 & low, y0 = reinterpret_cast<IV>(reinterpret_cast<UV>(p0) >> 16);
        const IV dx1 = (p1 & low) - x0, dy1 = reinterpret_cast<IV>(reinterpret_cast<UV>(p1) >> 16) - y0;
        const IV dx2 = (p2 & low) - x0, dy2 = reinterpret_cast<IV>(reinterpret_cast<UV>(p2) >> 16) - y0;
        const IV area = dx1 * dy2 - dx2 * dy1;
        const IV front = Facing(area);
        // Per 16-bit half (x, then y): the pixel column or row, and the position inside it.
        const IV cells = SplatV<IV>(0xFF003F00), fractions = SplatV<IV>(0x00FF00FF);
        const IV moved = (p0 ^ p1) | (p0 ^ p2);
#ifdef SOFT_AVX512
        if constexpr (kWidth == 16) {
            auto m = [](IV v) { return reinterpret_cast<__m512i>(v); };
            __mmask32 none = _mm512_testn_epi16_mask(m(moved), m(cells));
            none = _mm512_mask_test_epi16_mask(none, m(p0), m(fractions));
            none = _mm512_mask_test_epi16_mask(none, m(p1), m(fractions));
            none = _mm512_mask_test_epi16_mask(none, m(p2), m(fractions));
            const __m512i halves = _mm512_movm_epi16(none);
            return _mm512_testn_epi32_mask(halves, halves) & MoveMask(front);
        }
#endif
        typedef int16_t WV __attribute__((vector_size(sizeof(IV))));
        const WV same = reinterpret_cast<WV>(moved & cells) == 0;
        const WV inside = (reinterpret_cast<WV>(p0 & fractions) != 0) & (reinterpret_cast<WV>(p1 & fractions) != 0) &
                          (reinterpret_cast<WV>(p2 & fractions) != 0);
        return MoveMask((reinterpret_cast<IV>(same & inside) == 0) & front);
    }

    // Lanes whose signed area makes them front faces under the draw's cull mode.
    SOFT_INLINE IV Facing(IV area) const {
        return m_c.cull == D3DCULL_CCW ? area > 0 : m_c.cull == D3DCULL_CW ? area < 0 : area != 0;
    }

    // The group of faces a, b, c; `corners` gives their packed corners (packed draws only).
    template <typename Corners>
    SOFT_INLINE Group GroupOf(IV face, IV a, IV b, IV c, Corners corners) const {
        const DrawContext& dc = m_c;
        const IV zero = IV{};
        Group g;
        g.face = face; g.a = a; g.b = b; g.c = c;
        IV x0, y0, x1, y1, x2, y2;
        IV live = SplatV<IV>(-1), clip = zero, depthClip = zero, big = zero;
        if (dc.packed || kWidth == 16) {  // the sixteen-wide loop runs only on packed draws
            IV p0, p1, p2;
            corners(p0, p1, p2);
            const IV low = SplatV<IV>(0x3FFF);
            x0 = (p0 & low) + m_bx; x1 = (p1 & low) + m_bx; x2 = (p2 & low) + m_bx;
            y0 = reinterpret_cast<IV>(reinterpret_cast<UV>(p0) >> 16) + m_by;
            y1 = reinterpret_cast<IV>(reinterpret_cast<UV>(p1) >> 16) + m_by;
            y2 = reinterpret_cast<IV>(reinterpret_cast<UV>(p2) >> 16) + m_by;
            const IV depthBits = SplatV<IV>(kOutDepth << 14);
            live = (p0 & p1 & p2 & depthBits) == 0;
            depthClip = ((p0 | p1 | p2) & depthBits) != 0;
        } else {
            const int32_t* X = dc.s.X.data();
            const int32_t* Y = dc.s.Y.data();
            x0 = Gather(X, a); y0 = Gather(Y, a);
            x1 = Gather(X, b); y1 = Gather(Y, b);
            x2 = Gather(X, c); y2 = Gather(Y, c);
            if (dc.anyOut) {
                const int32_t* code = dc.s.code.data();
                const IV c0 = Gather(code, a), c1 = Gather(code, b), c2 = Gather(code, c);
                const IV any = c0 | c1 | c2;
                live = (c0 & c1 & c2) == 0;
                clip = ((any & kOutGeometric) != 0) & live;
                depthClip = (any & kOutDepth) != 0;
            }
        }
        // Corners of faces that are culled by their out-codes or need clipping may lie anywhere:
        // their differences, area and box wrap, and are not used.
        const IV dx1 = WrapSub(x1, x0), dy1 = WrapSub(y1, y0), dx2 = WrapSub(x2, x0), dy2 = WrapSub(y2, y0);
        // Edges of 128 pixels or more could overflow the 32-bit area: those take the scalar path.
        if (!dc.packed && kWidth != 16) {
            const IV limit = SplatV<IV>(1 << 15);
            auto magnitude = [&](IV v) { return Max(v, WrapSub(zero, v)); };
            big = (magnitude(dx1) >= limit) | (magnitude(dy1) >= limit) | (magnitude(dx2) >= limit) |
                  (magnitude(dy2) >= limit);
        }
        g.special = (clip | big) & live;
        g.area = WrapSub(WrapMul(dx1, dy2), WrapMul(dx2, dy1));
        const IV front = Facing(g.area);
        const IV cell = SplatV<IV>(255);
        g.cx0 = WrapAdd(Min(x0, Min(x1, x2)), cell) >> 8; g.cx1 = Max(x0, Max(x1, x2)) >> 8;
        g.cy0 = WrapAdd(Min(y0, Min(y1, y2)), cell) >> 8; g.cy1 = Max(y0, Max(y1, y2)) >> 8;
        g.keep = live & ~g.special & front & (g.cx0 <= g.cx1) & (g.cy0 <= g.cy1);
        g.x0 = x0; g.y0 = y0; g.x1 = x1; g.y1 = y1; g.x2 = x2; g.y2 = y2;
        g.clip = clip; g.depthClip = depthClip;
        return g;
    }

    SOFT_INLINE Group GroupAt(int f) const {
        const Mesh& mesh = m_c.mesh;
        const IV a = LoadV<IV>(&mesh.i0[f]), b = LoadV<IV>(&mesh.i1[f]), c = LoadV<IV>(&mesh.i2[f]);
        IV face;
        for (int k = 0; k < kWidth; ++k) face[k] = f + k;
        return GroupOf(face, a, b, c, [&](IV& p0, IV& p1, IV& p2) { Pick(f, a, b, c, p0, p1, p2); });
    }

    // Edge values of the small clockwise triangles of a group at their box corner, their steps
    // per pixel, and which of the box's first 2 × 2 centres each covers.
    struct SmallTest {
        IV small, e[3], stepX[3], stepY[3], in[4];
    };

    // Works on the faces of a group that are kept or need clipping; false when out of room.
    SOFT_INLINE bool Work(const Group& g) {
        DrawContext& dc = m_c;
        const IV zero = IV{};
        const IV bx0 = Max(g.cx0, zero), bx1 = Min(g.cx1, m_width1), by0 = Max(g.cy0, zero), by1 = Min(g.cy1, m_height1);
        IV keep = g.keep & (bx0 <= bx1) & (by0 <= by1);
        // A clockwise triangle whose box holds at most 2 × 2 pixel centres: test those centres
        // exactly (edge values relative to a corner fit 32 bits here, and wrap in the lanes of
        // larger triangles, which do not use them); drop it if none is in, else shade its pixels
        // here as fragments.
        SmallTest t;
        if (dc.cull == D3DCULL_CCW && MoveMask(keep)) {
            t.small = (bx1 - bx0 <= 1) & (by1 - by0 <= 1);
            const IV px = bx0 << 8, py = by0 << 8;
            const IV step = SplatV<IV>(256);
            t.in[0] = t.in[1] = t.in[2] = t.in[3] = SplatV<IV>(-1);
            const IV xs[3] = {g.x0, g.x1, g.x2}, ys[3] = {g.y0, g.y1, g.y2};
            for (int k = 0; k < 3; ++k) {
                const IV ax = xs[k], ay = ys[k];
                const IV ex = WrapSub(xs[k == 2 ? 0 : k + 1], ax), ey = WrapSub(ys[k == 2 ? 0 : k + 1], ay);
                const IV owned = (ey < 0) | ((ey == 0) & (ex > 0));  // left or top edge: its centres are in
                const IV e = WrapSub(WrapMul(ex, WrapSub(py, ay)), WrapMul(ey, WrapSub(px, ax)));
                const IV biased = WrapSub(e, (owned == 0) & SplatV<IV>(1));
                const IV dx = WrapSub(zero, WrapMul(ey, step)), dy = WrapMul(ex, step);
                t.e[k] = e; t.stepX[k] = dx; t.stepY[k] = dy;
                t.in[0] &= biased >= 0;
                t.in[1] &= WrapAdd(biased, dx) >= 0;
                t.in[2] &= WrapAdd(biased, dy) >= 0;
                t.in[3] &= WrapAdd(WrapAdd(biased, dx), dy) >= 0;
            }
            const IV wide = bx1 > bx0, tall = by1 > by0;
            t.in[1] &= wide;
            t.in[2] &= tall;
            t.in[3] &= wide & tall;
            keep &= ~t.small | t.in[0] | t.in[1] | t.in[2] | t.in[3];
        } else {
            t.small = zero;
            for (int k = 0; k < 3; ++k) t.e[k] = t.stepX[k] = t.stepY[k] = zero;
            for (int k = 0; k < 4; ++k) t.in[k] = zero;
        }
        const int fragmentMask = MoveMask(keep & t.small), keepMask = MoveMask(keep);
        // Small triangles that cover exactly one centre (most of them) are queued in vectors; the
        // other faces one by one, in between, in face order.
        int single = 0;
        SingleCentres<IV> c;
        if (fragmentMask) {
            const IV covered = t.in[0] + t.in[1] + t.in[2] + t.in[3];  // minus the centres covered
            single = fragmentMask & MoveMask(covered == SplatV<IV>(-1));
            if (single) {
                const IV right = t.in[1] | t.in[3], below = t.in[2] | t.in[3];  // the covered centre
                c.v0 = g.a; c.v1 = g.b; c.v2 = g.c;
                c.x = bx0 - right;
                c.y = by0 - below;
                c.tile = (c.y >> kTileShift) * SplatV<IV>(dc.vp.tilesX) + (c.x >> kTileShift);
                for (int k = 0; k < 3; ++k) c.e[k] = WrapAdd(WrapAdd(t.e[k], t.stepX[k] & right), t.stepY[k] & below);
                c.clip = g.depthClip;
                c.invArea = 1.0f / __builtin_convertvector(g.area, typename SingleCentres<IV>::FV);
            }
        }
        int others = (keepMask | MoveMask(g.special)) & ~single;
        // Padding faces past the real count are degenerate, so they are never kept or special.
        while (single | others) {
            const int k = others ? __builtin_ctz(others) : kWidth;
            if (const int before = single & ((1 << k) - 1)) {
                if (!AppendFragments(dc.queue, c, before, dc.job, dc.d, dc.drawIndex, dc.mesh, dc.s)) return false;
                single &= ~before;
            }
            if (!others) break;
            others &= others - 1;
            const int boxWidth = bx1[k] - bx0[k] + 1, boxHeight = by1[k] - by0[k] + 1;
            const bool depthClip = g.depthClip[k] != 0;
            if (fragmentMask & (1 << k)) {
                const int covered = (t.in[0][k] & 1) | (t.in[1][k] & 2) | (t.in[2][k] & 4) | (t.in[3][k] & 8);
                if (!Fragments(g, t, k, bx0[k], by0[k], 2, covered)) return false;
            } else if ((keepMask & (1 << k)) && dc.cull == D3DCULL_CCW && boxWidth * boxHeight <= 8 &&
                       bx0[k] == g.cx0[k] && bx1[k] == g.cx1[k] && by0[k] == g.cy0[k] && by1[k] == g.cy1[k]) {
                // Up to eight centres, the whole triangle within its box's few pixels: also shaded
                // here (the edge values stay small).
                const int32_t e[3] = {t.e[0][k], t.e[1][k], t.e[2][k]};
                const int32_t dx[3] = {t.stepX[0][k], t.stepX[1][k], t.stepX[2][k]};
                const int32_t dy[3] = {t.stepY[0][k], t.stepY[1][k], t.stepY[2][k]};
                const int covered = CoveredCentres(boxWidth, boxHeight, e, dx, dy);
                if (covered && !Fragments(g, t, k, bx0[k], by0[k], boxWidth, covered)) return false;
            } else if (keepMask & (1 << k)) {
                if (!CloseFragments()) return false;
                Corner v[3];
                dc.CornerOf(g.a[k], v[0]); dc.CornerOf(g.b[k], v[1]); dc.CornerOf(g.c[k], v[2]);
                if (!EmitTriangle(dc.job, dc.vp, dc.drawIndex, depthClip, &v[0], &v[1], &v[2], g.area[k], bx0[k], by0[k],
                                  bx1[k], by1[k]))
                    return false;
                // The second half of a quadrilateral right after its first, facing the same way
                // (so the two do not overlap even without culling): they share the first's planes.
                const uint32_t record = dc.job.recordCount - 1;
                const bool clockwise = g.area[k] > 0;
                if (g.face[k] == dc.lastFace + 1 && dc.mesh.pairsWithNext[dc.lastFace] && dc.lastRecord + 1 == record &&
                    clockwise == dc.lastClockwise)
                    PairRecords(dc.job.records[dc.lastRecord], dc.job.records[record]);
                dc.lastFace = g.face[k];
                dc.lastRecord = record;
                dc.lastClockwise = clockwise;
            } else if (g.clip[k]) {
                if (!CloseFragments()) return false;
                ClipVertex v[3];
                dc.ClipVertexOf(g.a[k], v[0]); dc.ClipVertexOf(g.b[k], v[1]); dc.ClipVertexOf(g.c[k], v[2]);
                const int planes = dc.s.code[g.a[k]] | dc.s.code[g.b[k]] | dc.s.code[g.c[k]];
                if (!ClipTriangle(dc.job, dc.vp, dc.drawIndex, dc.cull, v, planes)) return false;
            } else {
                if (!CloseFragments()) return false;
                Corner v[3];
                dc.CornerOf(g.a[k], v[0]); dc.CornerOf(g.b[k], v[1]); dc.CornerOf(g.c[k], v[2]);
                if (!ScalarTriangle(dc.job, dc.vp, dc.drawIndex, dc.cull, depthClip, &v[0], &v[1], &v[2])) return false;
            }
        }
        return true;
    }

    // Shades and bins the queued pixels before a triangle record of the draw, so that its packet
    // comes before the record in every bin.
    SOFT_INLINE bool CloseFragments() {
        DrawContext& dc = m_c;
        return ShadeFragments(dc.queue, dc.job, dc.d, dc.drawIndex, dc.mesh, dc.s);
    }

    // Queues the covered centres of lane k's small triangle, its box from (px, py), `width` wide.
    SOFT_INLINE bool Fragments(const Group& g, const SmallTest& t, int k, int px, int py, int width, int covered) {
        DrawContext& dc = m_c;
        const int32_t e[3] = {t.e[0][k], t.e[1][k], t.e[2][k]};
        const int32_t dx[3] = {t.stepX[0][k], t.stepX[1][k], t.stepX[2][k]};
        const int32_t dy[3] = {t.stepY[0][k], t.stepY[1][k], t.stepY[2][k]};
        return QueueFragments(dc.queue, dc.job, dc.vp, dc.d, dc.drawIndex, dc.mesh, dc.s, g.a[k], g.b[k], g.c[k], px, py,
                              width, covered, e, dx, dy, 1.0f / static_cast<float>(g.area[k]), g.depthClip[k] != 0);
    }

    // Most groups of small, distant meshes keep nothing: a first pass without branches finds the
    // groups that keep a face, a second works on those.
    bool RunGroups() {
        const DrawContext& dc = m_c;
        int32_t found[kBatch];
        for (int batch = 0; batch < dc.mesh.paddedFaces; batch += kBatch * kWidth) {
            const int batchEnd = std::min(dc.mesh.paddedFaces, batch + kBatch * kWidth);
            int count = 0;
            for (int f = batch; f < batchEnd; f += kWidth) {
                found[count] = f;
                if (dc.packed) {
                    count += Candidates(f) != 0;
                } else {
                    const Group g = GroupAt(f);
                    count += MoveMask(g.keep | g.special) != 0;
                }
            }
            for (int n = 0; n < count; ++n) {
                const Group g = GroupAt(found[n]);
                if (MoveMask(g.keep | g.special) && !Work(g)) return false;
            }
        }
        return true;
    }

    // Packed draws of a mesh of several groups: the first pass lists the candidate faces
    // themselves, in order, so that the second tests and sets them up a whole vector at a time
    // instead of one sparse group at a time.
    bool RunCompacted() {
        const DrawContext& dc = m_c;
        const Mesh& mesh = dc.mesh;
        alignas(64) int32_t found[kBatch * kWidth + kWidth];  // room for a whole last store
        IV lanes;
        for (int k = 0; k < kWidth; ++k) lanes[k] = k;
        for (int batch = 0; batch < mesh.paddedFaces; batch += kBatch * kWidth) {
            const int batchEnd = std::min(mesh.paddedFaces, batch + kBatch * kWidth);
            int count = 0;
            for (int f = batch; f < batchEnd; f += kWidth) {
                const int m = Candidates(f);
                StoreSelected(found + count, lanes + f, m);
                count += __builtin_popcount(static_cast<unsigned>(m));
            }
            const int32_t* packed = dc.s.packed.data();
            for (int n = 0; n < count; n += kWidth) {
                const IV inBatch = lanes < SplatV<IV>(count - n);
                const IV face = LoadV<IV>(found + n) & inBatch;  // face 0 in the lanes past the list
                const IV a = Gather(mesh.i0.data(), face), b = Gather(mesh.i1.data(), face), c = Gather(mesh.i2.data(), face);
                Group g = GroupOf(face, a, b, c, [&](IV& p0, IV& p1, IV& p2) {
                    p0 = Gather(packed, a); p1 = Gather(packed, b); p2 = Gather(packed, c);
                });
                g.keep &= inBatch;
                g.special &= inBatch;
                if (MoveMask(g.keep | g.special) && !Work(g)) return false;
            }
        }
        return true;
    }


    DrawContext& m_c;
    const IV m_width1, m_height1, m_bx, m_by;  // the screen's last column and row; the packing corner
};

// One draw through the stages; false when the job ran out of room.
inline bool FrontEndDraw(Job& job, const Viewport& vp, const DrawRecord& d, uint32_t drawIndex, Scratch& s) {
    DrawContext c(job, vp, d, drawIndex, s);
    PredictPackCorner(c);
    bool inside = false;
    if (DrawBoundsMiss(c, inside)) return true;
    ProjectedBounds bounds;
    if (inside)
        ProjectVertices<true>(c, bounds);
    else
        ProjectVertices<false>(c, bounds);
    if (ProjectedMiss(c, bounds)) return true;
#ifdef SOFT_AVX512
    const bool ran = c.packed ? FaceStage<I16, U16>(c).Run() : FaceStage<I8, U8>(c).Run();
#else
    const bool ran = FaceStage<I8, U8>(c).Run();
#endif
    return ran && ShadeFragments(c.queue, job, d, drawIndex, c.mesh, s);
}
// A front-end task: its draws, stopping cleanly at a draw boundary when out of room, then its bins.
inline void FrontEndJob(Job& job, const Viewport& vp, const DrawRecord* draws, Scratch& s) {
    job.recordCount = 0;
    job.packetCount = 0;
    job.fragmentCount = 0;
    job.logCount = 0;
    job.cut = job.drawEnd;
    for (uint32_t d = job.drawBegin; d < job.drawEnd; ++d) {
        const uint32_t records = job.recordCount, packets = job.packetCount, fragments = job.fragmentCount,
                       log = job.logCount;
        if (!FrontEndDraw(job, vp, draws[d], d, s)) {
            job.recordCount = records;
            job.packetCount = packets;
            job.fragmentCount = fragments;
            job.logCount = log;
            job.cut = d;
            break;
        }
    }
    const int tiles = vp.tilesX * vp.tilesY;
    std::fill(job.tileStart, job.tileStart + tiles + 1, 0u);
    for (uint32_t e = 0; e < job.logCount; ++e) ++job.tileStart[job.logTile[e] + 1];
    for (int t = 0; t < tiles; ++t) job.tileStart[t + 1] += job.tileStart[t];
    std::copy(job.tileStart, job.tileStart + tiles, job.tileCursor);
    for (uint32_t e = 0; e < job.logCount; ++e) job.sorted[job.tileCursor[job.logTile[e]]++] = job.logRecord[e];
}

}  // namespace soft::SOFT_ISA
