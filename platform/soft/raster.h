// Rasterisation of one set-up triangle inside one tile: coverage by integer edge functions at pixel
// centres (whole coordinates, the fill rule already in the record), the 24-bit depth test, the
// scene pixel program, blending and masked stores, eight pixels of a row at a time. Also the
// tile pass that clears a tile and draws its bins (triangles and front-end-shaded pixels) in
// submission order.
// Compiled once per instruction set (SOFT_ISA); no state of its own.
#pragma once

#include "platform/d3d/d3d9.h"
#include "platform/soft/blend.h"
#include "platform/soft/shade.h"
#include "platform/soft/simd.h"
#include "platform/soft/soft_types.h"

#include <algorithm>
#include <cmath>

namespace soft::SOFT_ISA {

SOFT_INLINE void MaskedStore(uint32_t* p, I8 value, I8 mask) {
#ifdef SOFT_AVX2
    _mm256_maskstore_epi32(reinterpret_cast<int*>(p), reinterpret_cast<__m256i>(mask), reinterpret_cast<__m256i>(value));
#else
    int m = MoveMask(mask);
    while (m) {
        const int k = __builtin_ctz(m);
        m &= m - 1;
        p[k] = static_cast<uint32_t>(value[k]);
    }
#endif
}

// The eight pixels from p, of which only the first `room` belong to the tile being drawn (the rest
// to a neighbour that another thread may be writing, or to the next row): lanes past `room` are
// not read and hold zero. Their results are masked off anyway.
SOFT_INLINE I8 LoadInTile(const uint32_t* p, int room) {
    if (room >= 8) return LoadU(p);
#ifdef SOFT_AVX2
    return reinterpret_cast<I8>(_mm256_maskload_epi32(reinterpret_cast<const int*>(p),
                                                      reinterpret_cast<__m256i>(Lanes() < SplatI(room))));
#else
    uint32_t v[8] = {};
    std::memcpy(v, p, sizeof(uint32_t) * static_cast<size_t>(room));
    return LoadU(v);
#endif
}

SOFT_INLINE I8 DepthPasses(int func, I8 q, I8 old) {
    switch (func) {
    case D3DCMP_NEVER: return SplatI(0);
    case D3DCMP_LESS: return q < old;
    case D3DCMP_EQUAL: return q == old;
    case D3DCMP_LESSEQUAL: return q <= old;
    case D3DCMP_GREATER: return q > old;
    case D3DCMP_NOTEQUAL: return q != old;
    case D3DCMP_GREATEREQUAL: return q >= old;
    default: return SplatI(-1);
    }
}

SOFT_INLINE bool DepthPasses(int func, uint32_t q, uint32_t old) {
    switch (func) {
    case D3DCMP_NEVER: return false;
    case D3DCMP_LESS: return q < old;
    case D3DCMP_EQUAL: return q == old;
    case D3DCMP_LESSEQUAL: return q <= old;
    case D3DCMP_GREATER: return q > old;
    case D3DCMP_NOTEQUAL: return q != old;
    case D3DCMP_GREATEREQUAL: return q >= old;
    default: return true;
    }
}

// Depth 0..1 to the 24-bit value, rounded to nearest.
template <typename F>
SOFT_INLINE auto QuantizeDepth(F z) {
    return Truncate(Min(Max(z, F{} + 0.0f), F{} + 1.0f) * kDepthScale + 0.5f);
}

// Blending and stores of the program's output s for lanes `mask` of the eight pixels at `at`, of
// which the first `room` lie in the tile.
SOFT_INLINE void StoreShaded(const PixelState& ps, const Rgba8& s, I8 mask, uint32_t* at, int room) {
    MaskedStore(at, OverwritesDestination(ps, s.a, mask) ? SourceTerm(ps, s) : BlendPixels(ps, s, LoadInTile(at, room)), mask);
}

// The program, blending and stores for lanes `mask` of the eight pixels from (x, y), of which the
// first `room` lie in the tile.
SOFT_INLINE void ShadeChunk(const TriangleRecord& t, const PixelState& ps, I8 mask, int x, const Columns& columns, F8 fy,
                            uint32_t* crow, int room = 8) {
    Rgba8 s;
    ShadeScene(t, ps.colour, columns, fy, s.r, s.g, s.b, s.a);
    StoreShaded(ps, s, mask, crow + x, room);
}

// ShadeChunk for row r of the band's row terms.
SOFT_INLINE void ShadeChunkRow(const PixelState& ps, I8 mask, int x, const Columns& columns, const RowTerms& terms, int r,
                               uint32_t* crow, int room = 8) {
    Rgba8 s;
    ShadeSceneRow(ps.colour, columns, terms, r, s.r, s.g, s.b, s.a);
    StoreShaded(ps, s, mask, crow + x, room);
}

// Depth test, program, blending and stores for the covered lanes `mask` of the eight pixels from
// (x, y), of which the first `room` lie in the tile: `columns` holds the planes' part along the
// row, fy is the row relative to the record's corner. True when depth was written.
SOFT_INLINE bool DrawChunk(const TriangleRecord& t, const PixelState& ps, I8 mask, int x, const Columns& columns, F8 fy,
                           uint32_t* crow, uint32_t* drow, int room) {
    const F8 z = AtRow(columns.z, t.z, fy);
    if (t.depthClip) mask &= (z >= 0.0f) & (z <= 1.0f);
    bool wrote = false;
    if (drow) {
        const I8 q = QuantizeDepth(z);
        mask &= DepthPasses(ps.zFunc, q, LoadInTile(drow + x, room));
        if (!MoveMask(mask)) return false;
        if (ps.zWrite) {
            MaskedStore(drow + x, q, mask);
            wrote = true;
        }
    } else if (!MoveMask(mask)) {
        return false;
    }
    ShadeChunk(t, ps, mask, x, columns, fy, crow, room);
    return wrote;
}

// The edges of the shape drawn: a triangle's three, or the four outer edges of a quadrilateral
// (QuadOutline). As in the record, edge k is inside at pixel (x, y) when
// c[k] + 256 (dX[k] (y - minY) - dY[k] (x - minX)) >= 0.
template <int N>
struct Outline {
    int32_t dX[N], dY[N];
    int64_t c[N];
    int minX, minY;
};

SOFT_INLINE Outline<3> OutlineOf(const TriangleRecord& t) {
    Outline<3> o;
    for (int k = 0; k < 3; ++k) {
        o.dX[k] = t.dX[k];
        o.dY[k] = t.dY[k];
        o.c[k] = t.c[k];
    }
    o.minX = t.minX;
    o.minY = t.minY;
    return o;
}

// The two halves of a quadrilateral, t and then u (PairRecords), as the four outer edges of their
// union. The fill rule counts a pixel centre on an edge as inside exactly when a point moved from it
// by an infinitely small step right and a smaller one down would be inside; so a centre is in one
// of the halves exactly when the moved point is inside one of them, which lies off the shared
// diagonal. Where the quadrilateral is convex, that is when the moved point is inside its four
// outer edges, which is what their own rule says of the centre. False where the outline is not
// strictly convex: the halves are then drawn as they are.
inline bool QuadOutline(const TriangleRecord& t, const TriangleRecord& u, Outline<4>& q) {
    for (int k = 0; k < 3; ++k)
        for (int m = 0; m < 3; ++m) {
            if (t.dX[k] != -u.dX[m] || t.dY[k] != -u.dY[m]) continue;
            // u's edge m at t's corner (minX, minY), then the biases of the diagonal's two directions.
            const int64_t um = u.c[m] + 256 * (int64_t{u.dX[m]} * (t.minY - u.minY) - int64_t{u.dY[m]} * (t.minX - u.minX));
            if (t.c[k] + um != -1) return false;
            // t runs A -> B -> C (edge k is A -> B), u runs B -> A -> D; the outline is C -> A -> D -> B.
            const int k1 = k == 2 ? 0 : k + 1, k2 = k1 == 2 ? 0 : k1 + 1;
            const int m1 = m == 2 ? 0 : m + 1, m2 = m1 == 2 ? 0 : m1 + 1;
            auto turn = [](int64_t ax, int64_t ay, int64_t bx, int64_t by) { return ax * by - ay * bx; };
            if (turn(t.dX[k2], t.dY[k2], u.dX[m1], u.dY[m1]) <= 0 || turn(u.dX[m2], u.dY[m2], t.dX[k1], t.dY[k1]) <= 0)
                return false;
            const int from[4] = {k1, k2, m1, m2};
            for (int e = 0; e < 4; ++e) {
                const TriangleRecord& r = e < 2 ? t : u;
                const int j = from[e];
                q.dX[e] = r.dX[j];
                q.dY[e] = r.dY[j];
                q.c[e] = r.c[j] + 256 * (int64_t{r.dX[j]} * (t.minY - r.minY) - int64_t{r.dY[j]} * (t.minX - r.minX));
            }
            q.minX = t.minX;
            q.minY = t.minY;
            return true;
        }
    return false;
}

// Edge k at pixel (x0 + i, y0 + j) is c + 256 (dX j - dY i); inside when dX j - dY i >= T.
template <int N>
struct EdgeSetup {
    I8 laneF[N], stepX[N], threshold[N];
};

// The lanes inside all N edges, f[k] the edge values less their limits: none of them negative.
template <int N>
SOFT_INLINE I8 InsideEdges(const I8 (&f)[N]) {
    I8 any = f[0];
    for (int k = 1; k < N; ++k) any |= f[k];
    return any >= SplatI(0);
}

template <int N>
SOFT_INLINE EdgeSetup<N> SetupEdges(const Outline<N>& t, int x0, int y0) {
    EdgeSetup<N> e;
    for (int k = 0; k < N; ++k) {
        const int64_t c = t.c[k] + 256 * (int64_t{t.dX[k]} * (y0 - t.minY) - int64_t{t.dY[k]} * (x0 - t.minX));
        const int64_t T = std::clamp<int64_t>(-(c >> 8), -(int64_t{1} << 30), int64_t{1} << 30);
        e.threshold[k] = SplatI(static_cast<int32_t>(T));
        e.laneF[k] = SplatI(-t.dY[k]) * Lanes();  // lane offsets within a chunk
        e.stepX[k] = SplatI(-8 * t.dY[k]);
    }
    return e;
}

// The rows a block's band can have inside edge k, from the column of the block that lies furthest
// inside it (dY i there is `nearest`): dX j - dY i >= T asks j >= (T + nearest) / dX where dX > 0
// and j <= (T + nearest) / dX where dX < 0. Narrows [first, last] to those rows, generously: the
// quotient in single precision is within 0.01 of the true one wherever it lies near the band, and
// rounding it with 0.49 to spare gives the true bound or the next row beyond it. The edge tests
// still decide every pixel.
constexpr int kRowBound = 1024;  // beyond any band's rows
template <typename IV>
SOFT_INLINE void RowsInside(int32_t dX, float inverseX, int32_t threshold, IV nearest, IV& first, IV& last) {
    if (dX == 0) return;
    using FV = decltype(ToFloat(nearest));
    const FV bound = FV{} + static_cast<float>(kRowBound);
    const FV q = Min(Max(ToFloat(nearest + threshold) * inverseX, FV{} - bound), bound);
    if (dX > 0) first = Max(first, Round(q + 0.49f));
    else last = Min(last, Round(q - 0.49f));
}

// A depth surface's rows, and the record's and the state's flags the depth test reads, held in
// locals for a shape's loops (the compiler cannot tell that the stores leave them alone).
struct DepthTarget {
    uint32_t* pixels;
    size_t width;
    bool clip, write;
};

SOFT_INLINE DepthTarget DepthTargetOf(const Surface& depth, const TriangleRecord& t, const PixelState& ps) {
    return {depth.pixels, static_cast<size_t>(depth.width), t.depthClip != 0, ps.zWrite != 0};
}

#ifdef SOFT_AVX512
// Two rows of eight pixels from column x, rows ya and ya + 1, in sixteen lanes (the lower row
// only where `rows` has its upper half): the helpers of RasterBlocks and RasterSmall.

// The lanes inside all N edges, f[k] the edge values less their limits: none of them negative.
template <int N>
SOFT_INLINE __mmask16 InsideEdges(const I16 (&f)[N]) {
    I16 any = f[0];
    for (int k = 1; k < N; ++k) any |= f[k];
    return _mm512_cmpge_epi32_mask(reinterpret_cast<__m512i>(any), _mm512_setzero_si512());
}

// The lanes of `mask` that pass the depth clip and the less(-or-equal) test at depth z; writes
// their depth.
template <bool kLess>
SOFT_INLINE __mmask16 DepthPair(const DepthTarget& d, __mmask16 mask, F16 z, int x, int ya) {
    if (d.clip)
        mask &= _mm512_cmp_ps_mask(reinterpret_cast<__m512>(z), _mm512_setzero_ps(), _CMP_GE_OQ) &
                _mm512_cmp_ps_mask(reinterpret_cast<__m512>(z), _mm512_set1_ps(1.0f), _CMP_LE_OQ);
    uint32_t* upper = d.pixels + static_cast<size_t>(ya) * d.width + x;
    uint32_t* lower = mask >> 8 ? upper + d.width : upper;
    const __m512i q = reinterpret_cast<__m512i>(QuantizeDepth(z));
    const __m512i old = reinterpret_cast<__m512i>(LoadRows(upper, lower, mask));
    mask &= kLess ? _mm512_cmplt_epi32_mask(q, old) : _mm512_cmple_epi32_mask(q, old);
    if (d.write) StoreRows(upper, lower, reinterpret_cast<I16>(q), mask);
    return mask;
}

// The program, blending and stores for the lanes `mask` of pair p of the row terms.
SOFT_INLINE void ShadePair(const PixelState& ps, const ColumnsOf<F16>& planes, const PairTerms& terms, int p, __mmask16 mask,
                           Surface& colour, int x, int ya) {
    Rgba16 s;
    ShadeScenePair(ps.colour, planes, terms, p, s.r, s.g, s.b, s.a);
    uint32_t* upper = colour.pixels + static_cast<size_t>(ya) * colour.width + x;
    uint32_t* lower = mask >> 8 ? upper + colour.width : upper;
    StoreRows(upper, lower,
              OverwritesDestination(ps, s.a, mask) ? SourceTerm(ps, s) : BlendPixels(ps, s, LoadRows(upper, lower, mask)),
              mask);
}
#endif

// Larger shapes under a less(-or-equal) depth test, by aligned 8 × 8 blocks: a block is
// skipped when an edge excludes all its corners or when the shape's least depth over it lies
// behind the block's bound; after depth writes the bound is measured again. kLess: the test is
// LESS, else LESSEQUAL. The shape is `o` (t's edges, or those of t's quadrilateral), drawn with
// t's planes.
template <bool kLess, int N>
inline void RasterBlocks(const TriangleRecord& record, const Outline<N>& outline, const PixelState& state, int x0, int y0,
                         int x1, int y1, Surface& colour, Surface& depth) {
    // Copies that the stores cannot reach, so that their fields are not read again after each.
    const TriangleRecord t = record;
    const Outline<N> o = outline;
    const PixelState ps = state;
#ifndef SOFT_AVX512  // (with the sixteen-lane band test this check measured no faster; it is left out there)
    // The whole rectangle first: where the triangle's least depth over it, rounded down a few
    // units to cover the rounding of the per-pixel planes, lies behind every block bound in it,
    // nothing is drawn.
    {
        const float zx = std::min(t.z[1] * static_cast<float>(x0 - t.planeX), t.z[1] * static_cast<float>(x1 - t.planeX));
        const float zy = std::min(t.z[2] * static_cast<float>(y0 - t.planeY), t.z[2] * static_cast<float>(y1 - t.planeY));
        const I8 least = SplatI(static_cast<int32_t>(std::clamp((t.z[0] + zx) + zy, 0.0f, 1.0f) * kDepthScale + 0.5f) - 4);
        // A band's blocks at once (at most sixteen in a tile); bounds are 24-bit, so signed order is theirs.
        static_assert(kTileSize <= 16 * 8);
        const int blocks = ((x1 - (x0 & ~7)) >> 3) + 1;
        const I8 first = Lanes() < SplatI(blocks), second = Lanes() < SplatI(blocks - 8);
        bool visible = false;
        for (int by = y0 & ~7; by <= y1; by += 8) {
            const uint32_t* bounds = &depth.Coarse(x0 & ~7, by);
            const I8 a = LoadInTile(bounds, blocks);
            I8 open = first & (kLess ? least < a : least <= a);
            if (blocks > 8) {
                const I8 b = LoadInTile(bounds + 8, blocks - 8);
                open |= second & (kLess ? least < b : least <= b);
            }
            if (MoveMask(open)) { visible = true; break; }
        }
        if (!visible) return;
    }
#endif
    const DepthTarget d = DepthTargetOf(depth, t, ps);
    const EdgeSetup<N> edges = SetupEdges(o, x0, y0);
#ifdef SOFT_AVX512
    const bool narrow = true;  // the band test takes in a whole tile row
#else
    const bool narrow = x1 - (x0 & ~7) < 64;
#endif
    float inverse[N];
    I8 stepY[N];
    for (int k = 0; k < N; ++k) {
        inverse[k] = o.dY[k] != 0 && !narrow ? 1.0f / static_cast<float>(o.dY[k]) : 0.0f;
        stepY[k] = SplatI(o.dX[k]);
    }
#ifndef SOFT_AVX512
    float inverseX[N];  // for RowsInside
    for (int k = 0; k < N; ++k) inverseX[k] = o.dX[k] != 0 ? 1.0f / static_cast<float>(o.dX[k]) : 0.0f;
#endif
    const F8 laneF = ToFloat(Lanes());
    for (int by = y0 & ~7; by <= y1; by += 8) {
        // The columns any row of this band can cover, one pixel generously (the shape is convex);
        // for a shape whose blocks one band test takes in at once, the blocks' own test is enough.
        float first = 0.0f, last = static_cast<float>(x1 - x0);
        for (int k = 0; k < N && !narrow; ++k) {
            const int j = o.dX[k] > 0 ? by + 7 - y0 : by - y0;
            const float a = static_cast<float>(int64_t{o.dX[k]} * j - edges.threshold[k][0]);
            if (o.dY[k] > 0) last = std::min(last, std::floor(a * inverse[k]) + 1.0f);
            else if (o.dY[k] < 0) first = std::max(first, std::ceil(a * inverse[k]) - 1.0f);
            else if (a < 0.0f) last = -1.0f;
        }
        if (first > last) continue;
        const int rowBegin = std::max(by, y0), rowEnd = std::min(by + 7, y1);
        const int bandBegin = (x0 + static_cast<int>(first)) & ~7, bandEnd = x0 + static_cast<int>(last);
        // The blocks that no edge excludes and that are not hidden, found without branches (a tile
        // row holds at most 64 of them), then only those drawn; those inside all three edges need
        // no coverage test.
#ifdef SOFT_AVX512
        // A tile row of blocks is sixteen: all tested at once, lane n the block from bandBegin + 8n.
        static_assert(kTileSize == 16 * 8);
        uint32_t open, whole;
        {
            const I16 across = SplatV<I16>(bandBegin) + I16{0, 8, 16, 24, 32, 40, 48, 56, 64, 72, 80, 88, 96, 104, 112, 120};
            const __mmask16 band = _mm512_cmple_epi32_mask(reinterpret_cast<__m512i>(across), _mm512_set1_epi32(bandEnd));
            const I16 i0 = across - x0, i1 = i0 + 7;
            const int j0 = by - y0, j1 = by + 7 - y0;
            __mmask16 outside = 0, inside = 0xFFFF;
            for (int k = 0; k < N; ++k) {
                const I16 dY = SplatV<I16>(o.dY[k]);
                const I16 best = WrapSub(SplatV<I16>(o.dX[k] * (o.dX[k] > 0 ? j1 : j0)), WrapMul(dY, o.dY[k] > 0 ? i0 : i1));
                const I16 worst = WrapSub(SplatV<I16>(o.dX[k] * (o.dX[k] > 0 ? j0 : j1)), WrapMul(dY, o.dY[k] > 0 ? i1 : i0));
                const __m512i threshold = _mm512_set1_epi32(edges.threshold[k][0]);
                outside |= _mm512_cmplt_epi32_mask(reinterpret_cast<__m512i>(best), threshold);
                inside &= _mm512_cmpge_epi32_mask(reinterpret_cast<__m512i>(worst), threshold);
            }
            // leastDepth and hidden, lane by lane.
            const F16 zx = Min(ToFloat(across - t.planeX) * t.z[1], ToFloat(across + 7 - t.planeX) * t.z[1]);
            const float zy = std::min(t.z[2] * static_cast<float>(by - t.planeY), t.z[2] * static_cast<float>(by + 7 - t.planeY));
            const F16 z = Min(Max((zx + t.z[0]) + zy, F16{} + 0.0f), F16{} + 1.0f);
            const __m512i least = reinterpret_cast<__m512i>(Truncate(z * kDepthScale + 0.5f) - 4);
            const __m512i bound = _mm512_maskz_loadu_epi32(band, &depth.Coarse(bandBegin, by));
            const __mmask16 hidden = kLess ? _mm512_cmpge_epi32_mask(least, bound) : _mm512_cmpgt_epi32_mask(least, bound);
            open = band & ~(outside | hidden);
            whole = inside;
        }
#else
        // Eight blocks at a time, lane n the block from bx + 8n (a tile row holds at most 64).
        static_assert(kTileSize <= 64 * 8);
        uint64_t open = 0, whole = 0;
        alignas(32) int32_t rowFirst[64], rowLast[64];  // per block: the rows (from y0) any edge leaves open
        const int j0 = by - y0, j1 = by + 7 - y0;
        const float zy = std::min(t.z[2] * static_cast<float>(by - t.planeY), t.z[2] * static_cast<float>(by + 7 - t.planeY));
        for (int bx = bandBegin, n = 0; bx <= bandEnd; bx += 64, n += 8) {
            const I8 across = SplatI(bx) + Lanes() * 8;
            const I8 i0 = across - x0, i1 = i0 + 7;
            I8 outside = SplatI(0), inside = SplatI(-1);
            I8 jFirst = SplatI(-kRowBound), jLast = SplatI(kRowBound);
            for (int k = 0; k < N; ++k) {
                const I8 dY = SplatI(o.dY[k]);
                const I8 nearest = WrapMul(dY, o.dY[k] > 0 ? i0 : i1);
                const I8 best = WrapSub(SplatI(o.dX[k] * (o.dX[k] > 0 ? j1 : j0)), nearest);
                const I8 worst = WrapSub(SplatI(o.dX[k] * (o.dX[k] > 0 ? j0 : j1)), WrapMul(dY, o.dY[k] > 0 ? i1 : i0));
                outside |= best < edges.threshold[k];
                inside &= worst >= edges.threshold[k];
                RowsInside(o.dX[k], inverseX[k], edges.threshold[k][0], nearest, jFirst, jLast);
            }
            Store(rowFirst + n, jFirst);
            Store(rowLast + n, jLast);
            // leastDepth and hidden, lane by lane.
            const F8 zx = Min(ToFloat(across - t.planeX) * t.z[1], ToFloat(across + 7 - t.planeX) * t.z[1]);
            const F8 z = Min(Max((zx + t.z[0]) + zy, Splat(0.0f)), Splat(1.0f));
            const I8 least = Truncate(z * kDepthScale + 0.5f) - 4;
            const int blocks = std::min(8, ((bandEnd - bx) >> 3) + 1);
            const I8 bound = LoadInTile(&depth.Coarse(bx, by), blocks);
            const I8 hiddenLanes = kLess ? least >= bound : least > bound;
            const auto lanes = static_cast<uint64_t>(MoveMask(~(outside | hiddenLanes)) & ((1 << blocks) - 1));
            open |= lanes << n;
            whole |= static_cast<uint64_t>(MoveMask(inside)) << n;
        }
        RowTerms terms;
        if (open) RowTermsAt(t, by - t.planeY, terms);
#endif
#ifdef SOFT_AVX512
        PairTerms terms;
        if (open) PairTermsAt(t, by - t.planeY, ((rowEnd - by) >> 1) + 1, terms);
#endif
        for (; open; open &= open - 1) {
            const int n = __builtin_ctzll(open);
            const int bx = bandBegin + 8 * n, i0 = bx - x0;
            const bool covered = (whole >> n) & 1;
#ifdef SOFT_AVX512
            // Rows go in pairs here: narrowing a block's rows to those its edges leave open
            // measured no faster.
            const int blockBegin = rowBegin, blockEnd = rowEnd;
#else
            // The block's rows: those of the band that every edge leaves open.
            const int blockBegin = covered ? rowBegin : std::max(rowBegin, y0 + rowFirst[n]);
            const int blockEnd = covered ? rowEnd : std::min(rowEnd, y0 + rowLast[n]);
            if (blockBegin > blockEnd) continue;
#endif
            const F8 fx = Splat(static_cast<float>(bx - t.planeX)) + laneF;
            const F8 zAlong = AlongRow(t.z, fx);
#ifdef SOFT_AVX512
            // Rows in pairs, sixteen lanes: pair p holds rows by + 2p (lanes 0-7) and by + 2p + 1.
            // Coverage and the depth test of every pair first, without branches; then the program
            // for the pairs with pixels left, which do not wait on each other's tests.
            const I8 across = SplatI(bx) + Lanes();
            const auto columns = static_cast<__mmask16>(MoveMask((across >= SplatI(x0)) & (across <= SplatI(x1))) * 0x0101);
            const F16 fx2 = Join(fx, fx);
            const F16 zAlong2 = Join(zAlong, zAlong);
            const int pairBegin = (blockBegin - by) >> 1, pairEnd = (blockEnd - by) >> 1;
            I16 f[N], step[N];  // edge values less their limits
            for (int k = 0; k < N; ++k) {
                const I8 row = SplatI(o.dX[k] * (by + 2 * pairBegin - y0) - o.dY[k] * i0) + edges.laneF[k] - edges.threshold[k];
                f[k] = Join(row, row + stepY[k]);
                step[k] = Join(stepY[k] + stepY[k], stepY[k] + stepY[k]);
            }
            __mmask16 masks[4];
            unsigned pairs = 0;  // bit p: pair p has pixels to shade
            auto rowsOf = [&](int ya) {
                return static_cast<__mmask16>((ya >= blockBegin ? 0x00FF : 0) | (ya + 1 <= blockEnd ? 0xFF00 : 0));
            };
            for (int p = pairBegin; p <= pairEnd; ++p) {
                const int ya = by + 2 * p;
                __mmask16 mask = rowsOf(ya) & columns;
                if (!covered) mask &= InsideEdges(f);
                for (int k = 0; k < N; ++k) f[k] += step[k];
                mask = DepthPair<kLess>(d, mask, zAlong2 + terms.z[p], bx, ya);
                masks[p] = mask;
                pairs |= static_cast<unsigned>(mask != 0) << p;
            }
            if (!pairs) continue;
            const bool wrote = ps.zWrite;
            const ColumnsOf<F16> planes = ColumnsAt(t, fx2);
            for (; pairs; pairs &= pairs - 1) {
                const int p = __builtin_ctz(pairs), ya = by + 2 * p;
                ShadePair(ps, planes, terms, p, masks[p], colour, bx, ya);
            }
#else
            const I8 columns = SplatI(bx) + Lanes();
            const I8 inX = (columns >= SplatI(x0)) & (columns <= SplatI(x1));
            const int jb = blockBegin - y0;
            I8 f[N];  // edge values less their limits
            for (int k = 0; k < N; ++k) f[k] = SplatI(o.dX[k] * jb - o.dY[k] * i0) + edges.laneF[k] - edges.threshold[k];
            // Coverage and the depth test of every row first, without branches; then the program
            // for the rows with pixels left. The rows' programs do not wait on each other's
            // tests, so the processor overlaps them.
            I8 masks[8];
            unsigned rows = 0;  // bit r: row blockBegin + r has pixels to shade
            for (int y = blockBegin, r = 0; y <= blockEnd; ++y, ++r) {
                I8 mask = inX;
                if (!covered) mask &= InsideEdges(f);
                for (int k = 0; k < N; ++k) f[k] += stepY[k];
                const F8 z = zAlong + Splat(terms.z[y - by]);
                if (d.clip) mask &= (z >= 0.0f) & (z <= 1.0f);
                uint32_t* drow = d.pixels + static_cast<size_t>(y) * d.width;
                const I8 q = QuantizeDepth(z), old = LoadU(drow + bx);
                mask &= kLess ? q < old : q <= old;
                if (d.write) MaskedStore(drow + bx, q, mask);
                masks[r] = mask;
                rows |= static_cast<unsigned>(MoveMask(mask) != 0) << r;
            }
            if (!rows) continue;
            const bool wrote = ps.zWrite;
            const Columns planes = ColumnsAt(t, fx);
            for (; rows; rows &= rows - 1) {
                const int r = __builtin_ctz(rows);
                const int y = blockBegin + r;
                ShadeChunkRow(ps, masks[r], bx, planes, terms, y - by, colour.pixels + static_cast<size_t>(y) * colour.width);
            }
#endif
            if (wrote && bx + 8 <= depth.width && by + 8 <= depth.height) {
                const uint32_t* block = depth.pixels + static_cast<size_t>(by) * depth.width + bx;
                I8 m = LoadU(block);
                for (int r = 1; r < 8; ++r) m = Max(m, LoadU(block + static_cast<size_t>(r) * depth.width));
                depth.Coarse(bx, by) = static_cast<uint32_t>(HorizontalMax(m));
            }
        }
    }
}

#ifdef SOFT_AVX512
// A triangle whose part in the tile fits within 8 × 8 pixels, under a less(-or-equal) depth
// test: its rows in pairs from column x0, sixteen lanes, coverage and depth of every pair before
// the program of the pairs with pixels left (as RasterBlocks does for a block; the same bits as
// RasterTriangle's rows). Depth writes only lower values, so the block bounds stay valid. The
// shape is `o`, drawn with t's planes, as in RasterBlocks.
template <bool kLess, int N>
inline void RasterSmall(const TriangleRecord& t, const Outline<N>& o, const PixelState& state, int x0, int y0, int x1,
                        int y1, Surface& colour, Surface& depth) {
    const PixelState ps = state;  // a copy the stores cannot reach, so its fields stay in registers
    const F8 laneF = ToFloat(Lanes());
    const F8 fx8 = Splat(static_cast<float>(x0 - t.planeX)) + laneF;
    const F16 fx = Join(fx8, fx8);
    const F16 zAlong = AlongRow(t.z, fx);
    const auto columns = static_cast<__mmask16>(((1u << (x1 - x0 + 1)) - 1) * 0x0101);
    const DepthTarget d = DepthTargetOf(depth, t, ps);
    I16 f[N], step[N];  // edge values less their limits
    const EdgeSetup<N> e = SetupEdges(o, x0, y0);
    for (int k = 0; k < N; ++k) {
        const I8 row = e.laneF[k] - e.threshold[k];
        f[k] = Join(row, row + SplatI(o.dX[k]));
        step[k] = SplatV<I16>(2 * o.dX[k]);
    }
    __mmask16 masks[4];
    unsigned pairs = 0;
    const int pairCount = (y1 - y0) / 2 + 1;  // at most four: the part is at most eight rows high
    PairTerms terms;
    PairTermsAt(t, y0 - t.planeY, pairCount, terms);
    for (int p = 0; p < pairCount; ++p) {
        const int ya = y0 + 2 * p;
        const __mmask16 in = InsideEdges(f);
        for (int k = 0; k < N; ++k) f[k] += step[k];
        const __mmask16 mask = (ya + 1 <= y1 ? 0xFFFF : 0x00FF) & columns & in;
        masks[p] = DepthPair<kLess>(d, mask, zAlong + terms.z[p], x0, ya);
        pairs |= static_cast<unsigned>(masks[p] != 0) << p;
    }
    if (!pairs) return;
    const ColumnsOf<F16> planes = ColumnsAt(t, fx);
    for (; pairs; pairs &= pairs - 1) {
        const int p = __builtin_ctz(pairs), ya = y0 + 2 * p;
        ShadePair(ps, planes, terms, p, masks[p], colour, x0, ya);
    }
}
#endif

#ifndef SOFT_AVX512
// A triangle whose part in the tile fits within 8 × 8 pixels, under a less(-or-equal) depth
// test, eight lanes: a row at a time from column x0 (the tile ends at rx1), coverage and depth of
// every row before the program of the rows with pixels left (as RasterBlocks does for a block; the
// same bits as RasterTriangle's rows). Depth writes only lower values, so the block bounds stay
// valid. The shape is `o`, drawn with t's planes, as in RasterBlocks.
template <bool kLess, int N>
inline void RasterSmall(const TriangleRecord& t, const Outline<N>& o, const PixelState& state, int x0, int y0, int x1,
                        int y1, int rx1, Surface& colour, Surface& depth) {
    const PixelState ps = state;  // a copy the stores cannot reach, so its fields stay in registers
    const F8 fx = Splat(static_cast<float>(x0 - t.planeX)) + ToFloat(Lanes());
    const F8 zAlong = AlongRow(t.z, fx);
    const I8 columns = Lanes() <= SplatI(x1 - x0);
    const int room = rx1 + 1 - x0;
    const DepthTarget d = DepthTargetOf(depth, t, ps);
    I8 f[N], step[N];  // edge values less their limits
    const EdgeSetup<N> e = SetupEdges(o, x0, y0);
    for (int k = 0; k < N; ++k) {
        f[k] = e.laneF[k] - e.threshold[k];
        step[k] = SplatI(o.dX[k]);
    }
    I8 masks[8];
    unsigned rows = 0;  // bit r: row y0 + r has pixels to shade
    RowTerms terms;
    RowTermsAt(t, y0 - t.planeY, terms);
    for (int y = y0, r = 0; y <= y1; ++y, ++r) {
        I8 mask = columns & InsideEdges(f);
        for (int k = 0; k < N; ++k) f[k] += step[k];
        const F8 z = zAlong + Splat(terms.z[r]);
        if (d.clip) mask &= (z >= 0.0f) & (z <= 1.0f);
        uint32_t* drow = d.pixels + static_cast<size_t>(y) * d.width + x0;
        const I8 q = QuantizeDepth(z);
        mask &= kLess ? q < LoadInTile(drow, room) : q <= LoadInTile(drow, room);
        if (d.write) MaskedStore(drow, q, mask);
        masks[r] = mask;
        rows |= static_cast<unsigned>(MoveMask(mask) != 0) << r;
    }
    if (!rows) return;
    const Columns planes = ColumnsAt(t, fx);
    for (; rows; rows &= rows - 1) {
        const int r = __builtin_ctz(rows), y = y0 + r;
        ShadeChunkRow(ps, masks[r], x0, planes, terms, r, colour.pixels + static_cast<size_t>(y) * colour.width, room);
    }
}
#endif

// The shape `o` with t's planes over [x0, x1] × [y0, y1] (inside the tile, which ends at column rx1)
// under a less(-or-equal) depth test: by blocks, or as one small part where it fits 8 × 8.
template <int N>
inline void RasterShape(const TriangleRecord& t, const Outline<N>& o, const PixelState& ps, int x0, int y0, int x1, int y1,
                        [[maybe_unused]] int rx1, Surface& colour, Surface& depth) {
    const bool less = ps.zFunc == D3DCMP_LESS;
    if (x1 - x0 >= 8 || y1 - y0 >= 8)
        return less ? RasterBlocks<true>(t, o, ps, x0, y0, x1, y1, colour, depth)
                    : RasterBlocks<false>(t, o, ps, x0, y0, x1, y1, colour, depth);
#ifdef SOFT_AVX512
    return less ? RasterSmall<true>(t, o, ps, x0, y0, x1, y1, colour, depth)
                : RasterSmall<false>(t, o, ps, x0, y0, x1, y1, colour, depth);
#else
    return less ? RasterSmall<true>(t, o, ps, x0, y0, x1, y1, rx1, colour, depth)
                : RasterSmall<false>(t, o, ps, x0, y0, x1, y1, rx1, colour, depth);
#endif
}

// Draws the part of t inside [rx0, rx1] × [ry0, ry1] (inclusive).
inline void RasterTriangle(const TriangleRecord& t, const PixelState& ps, int rx0, int ry0, int rx1, int ry1,
                           Surface& colour, Surface* depth) {
    const int x0 = std::max<int>(t.minX, rx0), x1 = std::min<int>(t.maxX, rx1);
    const int y0 = std::max<int>(t.minY, ry0), y1 = std::min<int>(t.maxY, ry1);
    if (x0 > x1 || y0 > y1) return;
    const bool useDepth = depth && ps.zEnable;
    if (useDepth && (ps.zFunc == D3DCMP_LESS || ps.zFunc == D3DCMP_LESSEQUAL))
        return RasterShape(t, OutlineOf(t), ps, x0, y0, x1, y1, rx1, colour, *depth);
    const EdgeSetup<3> e = SetupEdges(OutlineOf(t), x0, y0);
    const F8 laneF = ToFloat(Lanes());
    // Rows wider than a chunk start and end at the triangle's span, found in floating point one
    // pixel generously; the exact edge test still decides every pixel.
    const bool spans = x1 - x0 >= 8;
    float inverse[3] = {};
    if (spans)
        for (int k = 0; k < 3; ++k) inverse[k] = t.dY[k] != 0 ? 1.0f / static_cast<float>(t.dY[k]) : 0.0f;
    bool wrote = false;
    for (int y = y0; y <= y1; ++y) {
        const int j = y - y0;
        int lo = 0, hi = x1 - x0;
        if (spans) {
            float first = 0.0f, last = static_cast<float>(hi);
            for (int k = 0; k < 3; ++k) {
                const float a = static_cast<float>(int64_t{t.dX[k]} * j - e.threshold[k][0]);
                if (t.dY[k] > 0) last = std::min(last, std::floor(a * inverse[k]) + 1.0f);
                else if (t.dY[k] < 0) first = std::max(first, std::ceil(a * inverse[k]) - 1.0f);
                else if (a < 0.0f) last = -1.0f;
            }
            if (first > last) continue;
            lo = static_cast<int>(first);
            hi = static_cast<int>(last);
        }
        const F8 fy = Splat(static_cast<float>(y - t.planeY));
        uint32_t* crow = colour.pixels + static_cast<size_t>(y) * colour.width;
        uint32_t* drow = useDepth ? depth->pixels + static_cast<size_t>(y) * depth->width : nullptr;
        I8 f0 = SplatI(t.dX[0] * j - t.dY[0] * lo) + e.laneF[0];
        I8 f1 = SplatI(t.dX[1] * j - t.dY[1] * lo) + e.laneF[1];
        I8 f2 = SplatI(t.dX[2] * j - t.dY[2] * lo) + e.laneF[2];
        for (int x = x0 + lo; x <= x0 + hi; x += 8) {
            const I8 mask = (f0 >= e.threshold[0]) & (f1 >= e.threshold[1]) & (f2 >= e.threshold[2]) &
                            (Lanes() <= SplatI(x0 + hi - x));
            f0 += e.stepX[0]; f1 += e.stepX[1]; f2 += e.stepX[2];
            if (!MoveMask(mask)) continue;
            wrote |= DrawChunk(t, ps, mask, x, ColumnsAt(t, Splat(static_cast<float>(x - t.planeX)) + laneF), fy, crow, drow,
                               rx1 + 1 - x);
        }
    }
    if (wrote && !WritesLower(ps.zFunc)) depth->RaiseCoarse(x0, y0, x1 + 1, y1 + 1, 0xFFFFFFu);
}

// The two halves of a quadrilateral (t, then u with t's planes) drawn as one shape, inside its four
// outer edges: one pass over the blocks or the small part they share instead of two. False where
// that does not apply; the caller then draws them one by one, which gives the same pixels (their
// coverage is disjoint and their planes are the same).
inline bool RasterPair(const TriangleRecord& t, const TriangleRecord& u, const PixelState& ps, int rx0, int ry0, int rx1,
                       int ry1, Surface& colour, Surface* depth) {
    const int x0 = std::max<int>(std::min(t.minX, u.minX), rx0), x1 = std::min<int>(std::max(t.maxX, u.maxX), rx1);
    const int y0 = std::max<int>(std::min(t.minY, u.minY), ry0), y1 = std::min<int>(std::max(t.maxY, u.maxY), ry1);
    if (x0 > x1 || y0 > y1) return true;
    if (!depth || !ps.zEnable || (ps.zFunc != D3DCMP_LESS && ps.zFunc != D3DCMP_LESSEQUAL)) return false;
    // Where neither part needs blocks but together they are wider, the two small ones are cheaper on their own.
    auto small = [&](const TriangleRecord& r) {
        return std::min<int>(r.maxX, rx1) - std::max<int>(r.minX, rx0) < 8 && std::min<int>(r.maxY, ry1) - std::max<int>(r.minY, ry0) < 8;
    };
    if ((x1 - x0 >= 8 || y1 - y0 >= 8) && small(t) && small(u)) return false;
    Outline<4> q;
    if (!QuadOutline(t, u, q)) return false;
    RasterShape(t, q, ps, x0, y0, x1, y1, rx1, colour, *depth);
    return true;
}

#ifdef SOFT_AVX2
// Lanes `mask` of the eight values at base[index]; the other lanes are not read and hold zero.
SOFT_INLINE I8 GatherMasked(const uint32_t* base, I8 index, I8 mask) {
    return reinterpret_cast<I8>(_mm256_mask_i32gather_epi32(_mm256_setzero_si256(), reinterpret_cast<const int*>(base),
                                                            reinterpret_cast<__m256i>(index), reinterpret_cast<__m256i>(mask), 4));
}

// Stores the lanes with a bit in `lanes` to base[index]; their indices differ.
SOFT_INLINE void Scatter(uint32_t* base, I8 index, I8 value, int lanes) {
#ifdef SOFT_AVX512
    _mm256_mask_i32scatter_epi32(base, static_cast<__mmask8>(lanes), reinterpret_cast<__m256i>(index),
                                 reinterpret_cast<__m256i>(value), 4);
#else
    // Every lane stored, those left out to a local: no branch on how many there are.
    uint32_t sink;
    for (int k = 0; k < 8; ++k) {
        uint32_t* to = (lanes >> k) & 1 ? base + index[k] : &sink;
        *to = static_cast<uint32_t>(value[k]);
    }
#endif
}

// Whether two of the lanes `live` hold the same key (keys at least 0).
SOFT_INLINE bool AnyTwoEqual(I8 key, I8 live) {
    const I8 k = Select(live, key, ~Lanes());  // the other lanes below 0 and all different
    // Lanes i and i + d for d = 1..4 (mod 8) meet every pair.
    const I8 same = (k == __builtin_shufflevector(k, k, 1, 2, 3, 4, 5, 6, 7, 0)) |
                    (k == __builtin_shufflevector(k, k, 2, 3, 4, 5, 6, 7, 0, 1)) |
                    (k == __builtin_shufflevector(k, k, 3, 4, 5, 6, 7, 0, 1, 2)) |
                    (k == __builtin_shufflevector(k, k, 4, 5, 6, 7, 0, 1, 2, 3));
    return MoveMask(same) != 0;
}

// A packet's pixels in the lanes of one vector, for a depth test that writes only lower values
// (or none): each pixel's test, write, blend and store as the one-by-one loop does them, which
// is the same as doing them all at once when no two lie on one spot. False, with nothing drawn,
// when two of those in the tile do; the caller then draws them one by one. (Without AVX2's
// gathers, the one-by-one loop measured faster.)
SOFT_INLINE bool DrawPacketLanes(const FragmentPacket& p, const PixelState& ps, int rx0, int ry0, int rx1, int ry1,
                                 Surface& colour, Surface* depth) {
    const I8 x = reinterpret_cast<I8>(_mm256_cvtepi16_epi32(_mm_loadu_si128(reinterpret_cast<const __m128i*>(p.x))));
    const I8 y = reinterpret_cast<I8>(_mm256_cvtepi16_epi32(_mm_loadu_si128(reinterpret_cast<const __m128i*>(p.y))));
    const I8 q = LoadU(p.depth);
    const I8 live = (Lanes() < SplatI(static_cast<int32_t>(p.count))) & (q != SplatI(static_cast<int32_t>(kDeadFragment))) &
                    (x >= SplatI(rx0)) & (x <= SplatI(rx1)) & (y >= SplatI(ry0)) & (y <= SplatI(ry1));
    if (!MoveMask(live)) return true;
    if (AnyTwoEqual((y << 16) | x, live)) return false;
    I8 pass = live;
    if (depth && ps.zEnable) {
        const I8 at = y * SplatI(depth->width) + x;
        const I8 old = GatherMasked(depth->pixels, at, live);
        pass &= ps.zFunc == D3DCMP_LESS ? q < old : q <= old;  // 24-bit values: signed order is theirs
        if (!MoveMask(pass)) return true;
        if (ps.zWrite) Scatter(depth->pixels, at, q, MoveMask(pass));
    }
    // Pixels (r, g, b, a) to channels: pixels k and k + 4 side by side, then four by four.
    const float* c = &p.colour[0][0];
    const F8 pair01 = LoadF(c), pair23 = LoadF(c + 8), pair45 = LoadF(c + 16), pair67 = LoadF(c + 24);
    const F8 m0 = __builtin_shufflevector(pair01, pair45, 0, 1, 2, 3, 8, 9, 10, 11);     // pixels 0, 4
    const F8 m1 = __builtin_shufflevector(pair01, pair45, 4, 5, 6, 7, 12, 13, 14, 15);   // 1, 5
    const F8 m2 = __builtin_shufflevector(pair23, pair67, 0, 1, 2, 3, 8, 9, 10, 11);     // 2, 6
    const F8 m3 = __builtin_shufflevector(pair23, pair67, 4, 5, 6, 7, 12, 13, 14, 15);   // 3, 7
    F8 channels[4];
    TransposeHalves({m0, m1, m2, m3}, channels);
    const Rgba8 s{channels[0], channels[1], channels[2], channels[3]};
    const I8 at = y * SplatI(colour.width) + x;
    I8 out;
    if (!ps.blendEnable) out = BlendPixels(ps, s, SplatI(0));
    else if (OverwritesDestination(ps, s.a, pass)) out = SourceTerm(ps, s);
    else out = BlendPixels(ps, s, GatherMasked(colour.pixels, at, pass));
    Scatter(colour.pixels, at, out, MoveMask(pass));
    return true;
}
#endif

// The pixels of a front-end packet that lie in the tile, in order: depth test and write,
// blending, store.
SOFT_INLINE void DrawPacket(const FragmentPacket& p, const PixelState& ps, int rx0, int ry0, int rx1, int ry1,
                            Surface& colour, Surface* depth) {
#ifdef SOFT_AVX2
    if ((!depth || !ps.zEnable || ps.zFunc == D3DCMP_LESS || ps.zFunc == D3DCMP_LESSEQUAL) &&
        DrawPacketLanes(p, ps, rx0, ry0, rx1, ry1, colour, depth))
        return;
#endif
    for (uint32_t k = 0; k < p.count; ++k) {
        const int x = p.x[k], y = p.y[k];
        if (p.depth[k] == kDeadFragment || x < rx0 || x > rx1 || y < ry0 || y > ry1) continue;
        if (depth && ps.zEnable) {
            uint32_t& z = depth->pixels[static_cast<size_t>(y) * depth->width + x];
            if (!DepthPasses(ps.zFunc, p.depth[k], z)) continue;
            if (ps.zWrite) {
                z = p.depth[k];
                if (!WritesLower(ps.zFunc) && depth->Coarse(x, y) < p.depth[k]) depth->Coarse(x, y) = p.depth[k];
            }
        }
        uint32_t& pixel = colour.pixels[static_cast<size_t>(y) * colour.width + x];
        pixel = BlendPixel(ps, p.colour[k], pixel);
    }
}

SOFT_INLINE void Fill(uint32_t* p, int count, uint32_t value) {
    const I8 v = SplatI(static_cast<int32_t>(value));
    int i = 0;
    for (; i + 8 <= count; i += 8) Store(p + i, v);
    for (; i < count; ++i) p[i] = value;
}

// Work item `item`: band item % tileParts of the rows of tile item / tileParts.
inline void RunTile(const TilePass& pass, int item) {
    const Viewport& vp = pass.vp;
    const int tile = item / pass.tileParts, rows = kTileSize / pass.tileParts;
    const int rx0 = (tile % vp.tilesX) * kTileSize, ry0 = (tile / vp.tilesX) * kTileSize + (item % pass.tileParts) * rows;
    const int rx1 = std::min(rx0 + kTileSize, vp.width) - 1, ry1 = std::min(ry0 + rows, vp.height) - 1;
    if (ry0 > ry1) return;  // a band below the surface's last row
    // A tile's rows lie a surface width apart, beyond what the processor fetches ahead by itself:
    // ask for all its lines first, so that the clear and the first draws do not wait for each in turn.
    for (int y = ry0; y <= ry1; ++y) {
        const uint32_t* crow = pass.colour->pixels + static_cast<size_t>(y) * pass.colour->width;
        for (int x = rx0; x <= rx1; x += 16) __builtin_prefetch(crow + x, 1);
        if (pass.depth && y < pass.depth->height) {
            const uint32_t* drow = pass.depth->pixels + static_cast<size_t>(y) * pass.depth->width;
            for (int x = rx0; x <= rx1; x += 16) __builtin_prefetch(drow + x, 1);
        }
    }
    if (pass.clearColour)
        for (int y = ry0; y <= ry1; ++y)
            Fill(pass.colour->pixels + static_cast<size_t>(y) * pass.colour->width + rx0, rx1 - rx0 + 1, pass.clearColourValue);
    if (pass.clearDepth && pass.depth) {
        Surface& d = *pass.depth;
        const int dx1 = std::min(rx1, d.width - 1), dy1 = std::min(ry1, d.height - 1);
        for (int y = ry0; y <= dy1; ++y)
            Fill(d.pixels + static_cast<size_t>(y) * d.width + rx0, std::max(0, dx1 - rx0 + 1), pass.clearDepthValue);
        for (int by = ry0 >> 3; by <= dy1 >> 3; ++by)
            for (int bx = rx0 >> 3; bx <= dx1 >> 3; ++bx) d.coarse[static_cast<size_t>(by) * d.coarseWidth + bx] = pass.clearDepthValue;
    }
    for (int j = 0; j < pass.jobCount; ++j) {
        const Job& job = pass.jobs[j];
        const uint32_t end = job.tileStart[tile + 1];
        for (uint32_t e = job.tileStart[tile]; e < end; ++e) {
            // Records are read in tile order from storage filled in draw order: fetch ahead.
            if (e + 8 < end) {
                const uint32_t ahead = job.sorted[e + 8];
                if (ahead & kFragmentBit) {
                    const char* packet = reinterpret_cast<const char*>(&job.packets[ahead & ~kFragmentBit]);
                    for (size_t line = 0; line < sizeof(FragmentPacket) + 63; line += 64) __builtin_prefetch(packet + line);
                } else {
                    // All three of its lines, and those of the record after it, the other half where
                    // it starts a quadrilateral (whether it does is in the line still to arrive).
                    const char* record = reinterpret_cast<const char*>(&job.records[ahead]);
                    for (size_t line = 0; line < 2 * sizeof(TriangleRecord) + 63; line += 64) __builtin_prefetch(record + line);
                }
            }
            // And the state of a packet's draw once the packet has arrived.
            if (e + 4 < end && (job.sorted[e + 4] & kFragmentBit))
                __builtin_prefetch(&pass.draws[job.packets[job.sorted[e + 4] & ~kFragmentBit].draw].pixel);
            const uint32_t index = job.sorted[e];
            if (index & kFragmentBit) {
                const FragmentPacket& p = job.packets[index & ~kFragmentBit];
                DrawPacket(p, pass.draws[p.draw].pixel, rx0, ry0, rx1, ry1, *pass.colour, pass.depth);
                continue;
            }
            const TriangleRecord& t = job.records[index];
            // The halves of a quadrilateral follow each other in every bin both lie in.
            if (t.pairFirst && e + 1 < end && job.sorted[e + 1] == index + 1 &&
                RasterPair(t, job.records[index + 1], pass.draws[t.draw].pixel, rx0, ry0, rx1, ry1, *pass.colour, pass.depth)) {
                ++e;
                continue;
            }
            RasterTriangle(t, pass.draws[t.draw].pixel, rx0, ry0, rx1, ry1, *pass.colour, pass.depth);
        }
    }
}

}  // namespace soft::SOFT_ISA
