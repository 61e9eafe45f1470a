// The scene pixel program, eight pixels at a time, from the triangle's perspective-correct planes:
// n = normalize(t1), s = (dot(n, t0) + 1) × 0.9, colour = saturate(s × c0), all four channels.
// t0 is used as interpolated (not normalised). Arithmetic in the order written, IEEE single
// precision (division and square root exact), so every instruction set gives the same bits.
#pragma once

#include "platform/soft/simd.h"
#include "platform/soft/soft_types.h"

namespace soft::SOFT_ISA {

SOFT_INLINE F8 PlaneAt(const float* p, F8 fx, F8 fy) { return (Splat(p[0]) + Splat(p[1]) * fx) + Splat(p[2]) * fy; }

SOFT_INLINE F8 Saturate(F8 v) { return Min(Max(v, Splat(0.0f)), Splat(1.0f)); }

// fx, fy: pixel position relative to the record's (minX, minY). Outputs channels in 0..1.
SOFT_INLINE void ShadeScene(const TriangleRecord& t, const float* colour, F8 fx, F8 fy, F8& r, F8& g, F8& b, F8& a) {
    const F8 w = Splat(1.0f) / PlaneAt(t.iw, fx, fy);
    const F8 t0x = PlaneAt(t.attr[0], fx, fy) * w;
    const F8 t0y = PlaneAt(t.attr[1], fx, fy) * w;
    const F8 t0z = PlaneAt(t.attr[2], fx, fy) * w;
    const F8 t1x = PlaneAt(t.attr[3], fx, fy) * w;
    const F8 t1y = PlaneAt(t.attr[4], fx, fy) * w;
    const F8 t1z = PlaneAt(t.attr[5], fx, fy) * w;
    const F8 inv = Splat(1.0f) / Sqrt((t1x * t1x + t1y * t1y) + t1z * t1z);
    const F8 nx = t1x * inv, ny = t1y * inv, nz = t1z * inv;
    F8 s = (nx * t0x + ny * t0y) + nz * t0z;
    s = (s + 1.0f) * 0.9f;
    r = Saturate(s * colour[0]);
    g = Saturate(s * colour[1]);
    b = Saturate(s * colour[2]);
    a = Saturate(s * colour[3]);
}

}  // namespace soft::SOFT_ISA
