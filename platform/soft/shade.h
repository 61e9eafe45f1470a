// The scene pixel program, eight pixels at a time, for set-up triangles (from their perspective-
// correct planes, raster.h) and for the small ones shaded in the front end (fragments.h):
// n = normalize(t1), s = (dot(n, t0) + 1) × 0.9, colour = saturate(s × c0), all four channels.
// t0 is used as interpolated (not normalised). Arithmetic in a fixed order, IEEE single precision
// (division and square root exact, no fused multiply-add), so every instruction set gives the same bits.
#pragma once

#include "platform/soft/simd.h"
#include "platform/soft/soft_types.h"

namespace soft::SOFT_ISA {

template <typename F>
SOFT_INLINE F Saturate(F v) { return Min(Max(v, F{} + 0.0f), F{} + 1.0f); }

// The planes' values at the pixels of one row (eight lanes, F8) or of two rows (sixteen, F16),
// (base + dx fx) + dy fy, computed as the part along the row, kept while the columns stay (a
// block's rows), plus dy fy for the row: the same bits.
template <typename F>
struct ColumnsOf {
    F z, iw, attr[6];
};
using Columns = ColumnsOf<F8>;

template <typename F>
SOFT_INLINE F AlongRow(const float* p, F fx) { return (F{} + p[0]) + (F{} + p[1]) * fx; }
template <typename F>
SOFT_INLINE F AtRow(F along, const float* p, F fy) { return along + (F{} + p[2]) * fy; }  // fy: the row of each lane

template <typename F>
SOFT_INLINE ColumnsOf<F> ColumnsAt(const TriangleRecord& t, F fx) {
    ColumnsOf<F> c;
    c.z = AlongRow(t.z, fx);
    c.iw = AlongRow(t.iw, fx);
    for (int k = 0; k < 6; ++k) c.attr[k] = AlongRow(t.attr[k], fx);
    return c;
}

// The scene pixel program itself, from the texture coordinates over w as interpolated linearly on
// screen (u0 = t0 / w, u1 = t1 / w) and 1/w. Since normalize(t1) does not depend on the scale of t1,
// dot(normalize(t1), t0) = dot(u1, u0) / (|u1| / w): the perspective division is folded into the
// one division left. Outputs the saturated channels red, green, blue, alpha in 0..1.
// Eight or sixteen lanes (F8, F16), the same bits in each lane.
template <typename F>
SOFT_INLINE void ScenePixel(const F u[6], F iw, const float* colour, F& r, F& g, F& b, F& a) {
    const F dot = (u[3] * u[0] + u[4] * u[1]) + u[5] * u[2];
    const F length = Sqrt((u[3] * u[3] + u[4] * u[4]) + u[5] * u[5]);
    F s = dot / (length * iw);
    s = (s + 1.0f) * 0.9f;
    r = Saturate(s * colour[0]);
    g = Saturate(s * colour[1]);
    b = Saturate(s * colour[2]);
    a = Saturate(s * colour[3]);
}

// The program at the pixels of a row (or two) of a set-up triangle, from its planes. fy: the row
// relative to the record's planeY.
template <typename F>
SOFT_INLINE void ShadeScene(const TriangleRecord& t, const float* colour, const ColumnsOf<F>& c, F fy, F& r, F& g, F& b,
                            F& a) {
    F u[6];
    for (int k = 0; k < 6; ++k) u[k] = AtRow(c.attr[k], t.attr[k], fy);
    ScenePixel(u, AtRow(c.iw, t.iw, fy), colour, r, g, b, a);
}

// The planes' terms dy × fy of eight rows, entry r for the row `first` + r (first relative to the
// record's planeY): the products AtRow forms, once for all the blocks of a band. The row numbers
// are whole, so first + r is exact and the products have AtRow's bits.
struct RowTerms {
    alignas(32) float z[8], iw[8], attr[6][8];
};

SOFT_INLINE void RowTermsAt(const TriangleRecord& t, int first, RowTerms& out) {
    const F8 fy = Splat(static_cast<float>(first)) + ToFloat(Lanes());
    Store(out.z, Splat(t.z[2]) * fy);
    Store(out.iw, Splat(t.iw[2]) * fy);
    for (int k = 0; k < 6; ++k) Store(out.attr[k], Splat(t.attr[k][2]) * fy);
}

// ShadeScene for row r of `terms`: the same sums.
SOFT_INLINE void ShadeSceneRow(const float* colour, const Columns& c, const RowTerms& terms, int r, F8& red, F8& green,
                               F8& blue, F8& alpha) {
    F8 u[6];
    for (int k = 0; k < 6; ++k) u[k] = c.attr[k] + Splat(terms.attr[k][r]);
    ScenePixel(u, c.iw + Splat(terms.iw[r]), colour, red, green, blue, alpha);
}

#ifdef SOFT_AVX512
// RowTerms for four pairs of rows in sixteen lanes, pair p the rows first + 2p (lanes 0-7) and
// first + 2p + 1.
struct PairTerms {
    F16 z[4], iw[4], attr[6][4];
};

SOFT_INLINE void PairTermsAt(const TriangleRecord& t, int first, int pairs, PairTerms& out) {
    for (int p = 0; p < pairs; ++p) {
        const F16 fy = Join(Splat(static_cast<float>(first + 2 * p)), Splat(static_cast<float>(first + 2 * p + 1)));
        out.z[p] = (F16{} + t.z[2]) * fy;
        out.iw[p] = (F16{} + t.iw[2]) * fy;
        for (int k = 0; k < 6; ++k) out.attr[k][p] = (F16{} + t.attr[k][2]) * fy;
    }
}

// ShadeScene for pair p of `terms`: the same sums.
SOFT_INLINE void ShadeScenePair(const float* colour, const ColumnsOf<F16>& c, const PairTerms& terms, int p, F16& red,
                                F16& green, F16& blue, F16& alpha) {
    F16 u[6];
    for (int k = 0; k < 6; ++k) u[k] = c.attr[k] + terms.attr[k][p];
    ScenePixel(u, c.iw + terms.iw[p], colour, red, green, blue, alpha);
}
#endif

}  // namespace soft::SOFT_ISA
