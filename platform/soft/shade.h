// The scene pixel program, eight pixels at a time, for set-up triangles (from their perspective-
// correct planes, raster.h) and for the small ones shaded in the front end (fragments.h):
// n = normalize(t1), s = (dot(n, t0) + 1) × 0.9, colour = saturate(s × c0), all four channels.
// t0 is used as interpolated (not normalised). Arithmetic in the order written, IEEE single
// precision (division and square root exact), so every instruction set gives the same bits.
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

// The scene pixel program itself, from the interpolated texture coordinates t0 and t1. Outputs
// the saturated channels red, green, blue, alpha in 0..1.
SOFT_INLINE void ScenePixel(F8 t0x, F8 t0y, F8 t0z, F8 t1x, F8 t1y, F8 t1z, const float* colour, F8& r, F8& g, F8& b,
                            F8& a) {
    const F8 inv = Splat(1.0f) / Sqrt((t1x * t1x + t1y * t1y) + t1z * t1z);
    const F8 nx = t1x * inv, ny = t1y * inv, nz = t1z * inv;
    F8 s = (nx * t0x + ny * t0y) + nz * t0z;
    s = (s + 1.0f) * 0.9f;
    r = Saturate(s * colour[0]);
    g = Saturate(s * colour[1]);
    b = Saturate(s * colour[2]);
    a = Saturate(s * colour[3]);
}

// The program at eight pixels of a row of a set-up triangle, its planes divided by the
// interpolated 1/w. fy: the row relative to the record's minY.
SOFT_INLINE void ShadeScene(const TriangleRecord& t, const float* colour, const Columns& c, F8 fy, F8& r, F8& g, F8& b,
                            F8& a) {
    const F8 w = Splat(1.0f) / AtRow(c.iw, t.iw, fy);
    F8 v[6];
    for (int k = 0; k < 6; ++k) v[k] = AtRow(c.attr[k], t.attr[k], fy) * w;
    ScenePixel(v[0], v[1], v[2], v[3], v[4], v[5], colour, r, g, b, a);
}

}  // namespace soft::SOFT_ISA
