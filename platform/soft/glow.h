// Screen-quad passes, eight pixels of a row at a time: bilinear or point samples from tabulated
// taps with border texels, the glow program or the plain texel, the depth test of the quad's
// constant depth, blending, masked stores. Channel values are in units 0..255 until stored.
// Glow program: seven taps, summed in the order w2·S(-2), w3·S(-3), w1·S(-1), w0·S(0), w1·S(1),
// w2·S(2), w3·S(3), times c0.w; opaque black when max(rgb of S(0)) − c0.z < 0.
// Compiled once per instruction set (SOFT_ISA); the tap tables are built by quad.cpp.
#pragma once

#include "platform/d3d/d3d9.h"
#include "platform/soft/blend.h"
#include "platform/soft/raster.h"
#include "platform/soft/simd.h"
#include "platform/soft/soft_types.h"

namespace soft::SOFT_ISA {

// Channel planes B, G, R, A of eight pixels.
struct Texel8 {
    F8 c[4];
};

SOFT_INLINE Texel8 Fetch8(const QuadPass& q, I8 row, I8 column) {
    const I8 valid = (row >= 0) & (column >= 0);
    const I8 index = Select(valid, row * SplatI(q.texture->width) + column, SplatI(0));
    const I8 p = Select(valid, Gather(reinterpret_cast<const int32_t*>(q.texture->pixels), index),
                        SplatI(static_cast<int32_t>(q.border)));
    Texel8 t;
    Unpack(p, t.c[2], t.c[1], t.c[0], t.c[3]);
    return t;
}

SOFT_INLINE Texel8 Lerp8(const Texel8& a, const Texel8& b, F8 f) {
    Texel8 r;
    for (int k = 0; k < 4; ++k) r.c[k] = a.c[k] + f * (b.c[k] - a.c[k]);
    return r;
}

// Column taps k of the eight pixels from column i (lanes past the row's end repeat its last).
SOFT_INLINE void ColumnTaps(const QuadPass& q, int i, int k, I8& i0, I8& i1, F8& f) {
    const int at = k * q.columnStride + i;
    i0 = LoadI(q.columnI0 + at);
    i1 = LoadI(q.columnI1 + at);
    f = LoadF(q.columnF + at);
}

// Bilinear: along the row first, then between the two rows.
// A weight of exactly 0 leaves a + 0 · (b − a) = a, so the second texel is not fetched then.
SOFT_INLINE Texel8 Sample8(const QuadPass& q, const AxisTap& row, int i, int k) {
    I8 c0, c1;
    F8 fx;
    ColumnTaps(q, i, k, c0, c1, fx);
    const bool alongRow = MoveMask(fx != 0.0f) != 0;
    auto filtered = [&](int r) {
        const Texel8 first = Fetch8(q, SplatI(r), c0);
        return alongRow ? Lerp8(first, Fetch8(q, SplatI(r), c1), fx) : first;
    };
    const Texel8 top = filtered(row.i0);
    if (row.f == 0.0f) return top;
    return Lerp8(top, filtered(row.i1), Splat(row.f));
}

SOFT_INLINE Texel8 Glow8(const QuadPass& q, const AxisTap* row, int i) {
    static constexpr int order[7] = {1, 0, 2, 3, 4, 5, 6};  // taps k = -2, -3, -1, 0, 1, 2, 3
    static constexpr float weight[7] = {0.07015932f, 0.13107488f, 0.19071282f, 0.21610594f,
                                        0.19071282f, 0.13107488f, 0.07015932f};
    Texel8 acc = {}, centre = {};
    for (int n = 0; n < 7; ++n) {
        const int k = order[n];
        const Texel8 s = Sample8(q, row[k], i, k);
        if (k == 3) centre = s;
        for (int c = 0; c < 4; ++c) {
            const F8 term = Splat(weight[k]) * s.c[c];
            acc.c[c] = n == 0 ? term : acc.c[c] + term;
        }
    }
    for (int c = 0; c < 4; ++c) acc.c[c] = acc.c[c] * Splat(q.constant[3]);
    const F8 m = Max(centre.c[2], Max(centre.c[1], centre.c[0])) / Splat(255.0f);
    const I8 open = (m - Splat(q.constant[2])) >= 0.0f;
    const F8 black[4] = {Splat(0.0f), Splat(0.0f), Splat(0.0f), Splat(255.0f)};
    for (int c = 0; c < 4; ++c) acc.c[c] = Select(open, acc.c[c], black[c]);
    return acc;
}

// Source channels in 0..255, saturated.
SOFT_INLINE I8 Blend8(const PixelState& ps, const Texel8& v, I8 dstPixels) {
    if (!ps.blendEnable) return Pack(v.c[2], v.c[1], v.c[0], v.c[3]);
    const F8 k = Splat(1.0f / 255.0f);
    const Rgba8 s{v.c[2] * k, v.c[1] * k, v.c[0] * k, v.c[3] * k};
    return BlendPixels(ps, s, dstPixels);
}

// Texture row `row` filtered along the row (one tap) for the pass's columns, as four planes of
// width + 8 floats.
inline void FilterRow(const QuadPass& q, int row, float* out) {
    const int width = q.x1 - q.x0;
    for (int i = 0; i < width; i += 8) {
        I8 c0, c1;
        F8 fx;
        ColumnTaps(q, i, 0, c0, c1, fx);
        const Texel8 t = Lerp8(Fetch8(q, SplatI(row), c0), Fetch8(q, SplatI(row), c1), fx);
        for (int c = 0; c < 4; ++c) Store(out + c * (width + 8) + i, t.c[c]);
    }
}

// Rows [rowBegin, rowEnd) of the pass, target coordinates inside [y0, y1).
inline void QuadRows(const QuadPass& q, int rowBegin, int rowEnd, QuadScratch& scratch) {
    const PixelState& ps = q.pixel;
    const bool depthTest = q.depth && ps.zEnable;
    const I8 depthValue = SplatI(static_cast<int32_t>(q.depthValue));
    // The quad's one depth against the nearest and the farthest stored value: passing both, it
    // passes everywhere and the stored depth need not be read.
    const bool depthAlways = !depthTest || MoveMask(DepthPasses(ps.zFunc, depthValue, SplatI(0)) &
                                                     DepthPasses(ps.zFunc, depthValue, SplatI(0xFFFFFF))) == 0xFF;
    const int width = q.x1 - q.x0;
    const int plane = width + 8;
    for (int y = rowBegin; y < rowEnd; ++y) {
        uint32_t* out = q.colour->pixels + static_cast<size_t>(y) * q.colour->width + q.x0;
        uint32_t* zrow = depthTest ? q.depth->pixels + static_cast<size_t>(y) * q.depth->width + q.x0 : nullptr;
        const AxisTap* rowTaps = q.rows + (y - q.y0) * q.taps;
        // One tap: the two texture rows are filtered once and kept while consecutive rows share them.
        const float* top = nullptr;
        const float* bottom = nullptr;
        if (!q.glow) {
            const AxisTap& r = rowTaps[0];
            if (scratch.have0 != r.i0) { FilterRow(q, r.i0, scratch.row0.data()); scratch.have0 = r.i0; }
            if (scratch.have1 != r.i1) { FilterRow(q, r.i1, scratch.row1.data()); scratch.have1 = r.i1; }
            top = scratch.row0.data();
            bottom = scratch.row1.data();
        }
        for (int i = 0; i < width; i += 8) {
            I8 mask = Lanes() < SplatI(width - i);
            if (depthTest) {
                if (!depthAlways) mask &= DepthPasses(ps.zFunc, depthValue, LoadU(zrow + i));
                if (!MoveMask(mask)) continue;
                if (ps.zWrite) MaskedStore(zrow + i, depthValue, mask);
            }
            Texel8 v;
            if (q.glow) {
                v = Glow8(q, rowTaps, i);
            } else {
                const F8 f = Splat(rowTaps[0].f);
                for (int c = 0; c < 4; ++c) {
                    const F8 a = LoadF(top + c * plane + i), b = LoadF(bottom + c * plane + i);
                    v.c[c] = a + f * (b - a);
                }
            }
            for (int c = 0; c < 4; ++c) v.c[c] = Clamp255(v.c[c]);
            MaskedStore(out + i, Blend8(ps, v, LoadU(out + i)), mask);
        }
    }
}

}  // namespace soft::SOFT_ISA
