// The scene pixel program, eight pixels at a time, for set-up triangles (from their perspective-
// correct planes, raster.h) and for the small ones shaded in the front end (fragments.h):
// n = normalize(t1), s = (dot(n, t0) + 1) × 0.9, colour = saturate(s × c0), all four channels.
// t0 is used as interpolated (not normalised). Arithmetic in a fixed order, IEEE single precision
// (division and square root exact, no fused multiply-add), so every instruction set gives the same bits.
#pragma once

#include "platform/soft/simd.h"
#include "platform/soft/soft_types.h"

namespace soft::SOFT_ISA {

SOFT_INLINE F8 Saturate(F8 v) { return Min(Max(v, Splat(0.0f)), Splat(1.0f)); }

// The planes' values at eight pixels of one row, (base + dx fx) + dy fy, computed as the part along
// the row, kept while the columns stay (a block's rows), plus dy fy for the row: the same bits.
struct Columns {
    F8 z, iw, attr[6];
};

SOFT_INLINE F8 AlongRow(const float* p, F8 fx) { return Splat(p[0]) + Splat(p[1]) * fx; }
SOFT_INLINE F8 AtRow(F8 along, const float* p, F8 fy) { return along + Splat(p[2]) * fy; }  // fy: the row, in every lane

SOFT_INLINE Columns ColumnsAt(const TriangleRecord& t, F8 fx) {
    Columns c;
    c.z = AlongRow(t.z, fx);
    c.iw = AlongRow(t.iw, fx);
    for (int k = 0; k < 6; ++k) c.attr[k] = AlongRow(t.attr[k], fx);
    return c;
}

// The scene pixel program itself, from the texture coordinates over w as interpolated linearly on
// screen (u0 = t0 / w, u1 = t1 / w) and 1/w. Since normalize(t1) does not depend on the scale of t1,
// dot(normalize(t1), t0) = dot(u1, u0) / (|u1| / w): the perspective division is folded into the
// one division left. Outputs the saturated channels red, green, blue, alpha in 0..1.
SOFT_INLINE void ScenePixel(const F8 u[6], F8 iw, const float* colour, F8& r, F8& g, F8& b, F8& a) {
    const F8 dot = (u[3] * u[0] + u[4] * u[1]) + u[5] * u[2];
    const F8 length = Sqrt((u[3] * u[3] + u[4] * u[4]) + u[5] * u[5]);
    F8 s = dot / (length * iw);
    s = (s + 1.0f) * 0.9f;
    r = Saturate(s * colour[0]);
    g = Saturate(s * colour[1]);
    b = Saturate(s * colour[2]);
    a = Saturate(s * colour[3]);
}

// The program at eight pixels of a row of a set-up triangle, from its planes. fy: the row relative
// to the record's minY.
SOFT_INLINE void ShadeScene(const TriangleRecord& t, const float* colour, const Columns& c, F8 fy, F8& r, F8& g, F8& b,
                            F8& a) {
    F8 u[6];
    for (int k = 0; k < 6; ++k) u[k] = AtRow(c.attr[k], t.attr[k], fy);
    ScenePixel(u, AtRow(c.iw, t.iw, fy), colour, r, g, b, a);
}

}  // namespace soft::SOFT_ISA
