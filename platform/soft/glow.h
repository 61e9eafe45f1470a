// Screen-quad passes, one pixel (four channels B, G, R, A) at a time: bilinear or point samples
// from tabulated taps with border texels, the glow program or the plain texel, the depth test of
// the quad's constant depth, blending, stores. Channel values are in units 0..255 until stored.
// Glow program: seven taps, summed in the order w2·S(-2), w3·S(-3), w1·S(-1), w0·S(0), w1·S(1),
// w2·S(2), w3·S(3), times c0.w; opaque black when max(rgb of S(0)) − c0.z < 0.
// Compiled once per instruction set (SOFT_ISA); the tap tables are built by quad.cpp.
#pragma once

#include "platform/d3d/d3d9.h"
#include "platform/soft/raster.h"
#include "platform/soft/simd.h"
#include "platform/soft/soft_types.h"

namespace soft::SOFT_ISA {

SOFT_INLINE F4 Texel4(uint32_t p) {
    const __m128i zero = _mm_setzero_si128();
    __m128i v = _mm_cvtsi32_si128(static_cast<int>(p));
    v = _mm_unpacklo_epi16(_mm_unpacklo_epi8(v, zero), zero);
    return reinterpret_cast<F4>(_mm_cvtepi32_ps(v));
}

SOFT_INLINE uint32_t Pack4(F4 v) {
    __m128i i = reinterpret_cast<__m128i>(Round4(v));
    i = _mm_packs_epi32(i, i);
    i = _mm_packus_epi16(i, i);
    return static_cast<uint32_t>(_mm_cvtsi128_si32(i));
}

SOFT_INLINE F4 Fetch(const QuadPass& q, int row, int column) {
    if (row < 0 || column < 0) return Texel4(q.border);
    return Texel4(q.texture->pixels[static_cast<size_t>(row) * q.texture->width + column]);
}

SOFT_INLINE F4 Lerp4(F4 a, F4 b, float f) { return a + Splat4(f) * (b - a); }

SOFT_INLINE F4 Sample(const QuadPass& q, const AxisTap& row, const AxisTap& column) {
    const F4 top = Lerp4(Fetch(q, row.i0, column.i0), Fetch(q, row.i0, column.i1), column.f);
    const F4 bottom = Lerp4(Fetch(q, row.i1, column.i0), Fetch(q, row.i1, column.i1), column.f);
    return Lerp4(top, bottom, row.f);
}

SOFT_INLINE F4 GlowProgram(const QuadPass& q, const AxisTap* row, const AxisTap* column) {
    static constexpr int order[7] = {1, 0, 2, 3, 4, 5, 6};  // taps k = -2, -3, -1, 0, 1, 2, 3
    static constexpr float weight[7] = {0.07015932f, 0.13107488f, 0.19071282f, 0.21610594f,
                                        0.19071282f, 0.13107488f, 0.07015932f};
    F4 acc = Splat4(0.0f);
    for (int n = 0; n < 7; ++n) {
        const int k = order[n];
        const F4 term = Splat4(weight[k]) * Sample(q, row[k], column[k]);
        acc = n == 0 ? term : acc + term;
    }
    acc = acc * Splat4(q.constant[3]);
    const F4 centre = Sample(q, row[3], column[3]);
    const float m = std::max(centre[2], std::max(centre[1], centre[0])) / 255.0f;
    if (m - q.constant[2] >= 0.0f) return acc;
    return F4{0.0f, 0.0f, 0.0f, 255.0f};
}

SOFT_INLINE F4 BlendFactor4(int mode, F4 src, F4 dst, F4 factor) {
    const F4 one = Splat4(1.0f);
    const F4 k = Splat4(1.0f / 255.0f);
    switch (mode) {
    case D3DBLEND_ZERO: return Splat4(0.0f);
    case D3DBLEND_SRCCOLOR: return src;
    case D3DBLEND_INVSRCCOLOR: return one - src;
    case D3DBLEND_SRCALPHA: return Splat4(src[3]);
    case D3DBLEND_INVSRCALPHA: return one - Splat4(src[3]);
    case D3DBLEND_DESTALPHA: return Splat4(dst[3]) * k;
    case D3DBLEND_INVDESTALPHA: return one - Splat4(dst[3]) * k;
    case D3DBLEND_DESTCOLOR: return dst * k;
    case D3DBLEND_INVDESTCOLOR: return one - dst * k;
    case D3DBLEND_BLENDFACTOR: return factor;
    case D3DBLEND_INVBLENDFACTOR: return one - factor;
    default: return one;
    }
}

// Source in 0..255, saturated; returns the stored pixel.
SOFT_INLINE uint32_t Blend4(const PixelState& ps, F4 src255, uint32_t dstPixel, F4 factor) {
    if (!ps.blendEnable) return Pack4(src255);
    const F4 src = src255 * Splat4(1.0f / 255.0f);
    const F4 dst = Texel4(dstPixel);
    const F4 sf = BlendFactor4(ps.srcBlend, src, dst, factor);
    const F4 df = BlendFactor4(ps.destBlend, src, dst, factor);
    return Pack4(Min4(Max4((src * Splat4(255.0f)) * sf + dst * df, Splat4(0.0f)), Splat4(255.0f)));
}

// Horizontally filtered texture row `row` (one tap) for columns [x0, x1) into out (4 floats each).
inline void FilterRow(const QuadPass& q, int row, float* out) {
    const AxisTap rowTap{row, row, 0.0f};
    for (int x = q.x0; x < q.x1; ++x) {
        const AxisTap& c = q.columns[x - q.x0];
        const F4 v = Lerp4(Fetch(q, rowTap.i0, c.i0), Fetch(q, rowTap.i0, c.i1), c.f);
        std::memcpy(out + 4 * (x - q.x0), &v, sizeof v);
    }
}

// Rows [rowBegin, rowEnd) of the pass, target coordinates inside [y0, y1).
inline void QuadRows(const QuadPass& q, int rowBegin, int rowEnd, QuadScratch& scratch) {
    const PixelState& ps = q.pixel;
    const float k = 1.0f / 255.0f;
    const F4 factor = F4{static_cast<float>(ps.blendFactor & 0xFF) * k, static_cast<float>((ps.blendFactor >> 8) & 0xFF) * k,
                         static_cast<float>((ps.blendFactor >> 16) & 0xFF) * k, static_cast<float>(ps.blendFactor >> 24) * k};
    const bool depthTest = q.depth && ps.zEnable;
    const I8 depthValue = SplatI(static_cast<int32_t>(q.depthValue));
    const bool depthAlways = !depthTest || MoveMask(DepthPasses(ps.zFunc, depthValue, SplatI(0xFFFFFF)) &
                                                     DepthPasses(ps.zFunc, depthValue, SplatI(0))) == 0xFF;
    const int width = q.x1 - q.x0;
    for (int y = rowBegin; y < rowEnd; ++y) {
        uint32_t* out = q.colour->pixels + static_cast<size_t>(y) * q.colour->width + q.x0;
        uint32_t* zrow = depthTest ? q.depth->pixels + static_cast<size_t>(y) * q.depth->width + q.x0 : nullptr;
        const AxisTap* rowTaps = q.rows + (y - q.y0) * q.taps;
        if (q.glow) {
            for (int i = 0; i < width; ++i) {
                if (!depthAlways && !MoveMask(DepthPasses(ps.zFunc, depthValue, SplatI(static_cast<int32_t>(zrow[i]))) & 1))
                    continue;
                const F4 v = Min4(Max4(GlowProgram(q, rowTaps, q.columns + i * q.taps), Splat4(0.0f)), Splat4(255.0f));
                out[i] = Blend4(ps, v, out[i], factor);
                if (depthTest && ps.zWrite) zrow[i] = q.depthValue;
            }
            continue;
        }
        // One tap: both texture rows filtered once and kept while consecutive rows share them.
        const AxisTap& r = rowTaps[0];
        if (scratch.have0 != r.i0) { FilterRow(q, r.i0, scratch.row0.data()); scratch.have0 = r.i0; }
        if (scratch.have1 != r.i1) { FilterRow(q, r.i1, scratch.row1.data()); scratch.have1 = r.i1; }
        const float* top = scratch.row0.data();
        const float* bottom = scratch.row1.data();
        for (int i = 0; i < width; ++i) {
            if (!depthAlways && !MoveMask(DepthPasses(ps.zFunc, depthValue, SplatI(static_cast<int32_t>(zrow[i]))) & 1))
                continue;
            F4 a, b;
            std::memcpy(&a, top + 4 * i, sizeof a);
            std::memcpy(&b, bottom + 4 * i, sizeof b);
            const F4 v = Min4(Max4(Lerp4(a, b, r.f), Splat4(0.0f)), Splat4(255.0f));
            out[i] = Blend4(ps, v, out[i], factor);
            if (depthTest && ps.zWrite) zrow[i] = q.depthValue;
        }
    }
}

}  // namespace soft::SOFT_ISA
