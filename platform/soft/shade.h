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

}  // namespace soft::SOFT_ISA
