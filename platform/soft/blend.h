// Output merging: Direct3D 9 alpha blending with the operation ADD, in channel units 0..255.
// Source channels arrive saturated to 0..1; the result is clamped to 0..255 and rounded to the
// nearest 8-bit value. Factors: ZERO, ONE, SRCCOLOR, INVSRCCOLOR, SRCALPHA, INVSRCALPHA, DESTALPHA,
// INVDESTALPHA, DESTCOLOR, INVDESTCOLOR, BLENDFACTOR, INVBLENDFACTOR (the device refuses others).
#pragma once

#include "platform/d3d/d3d9.h"
#include "platform/soft/simd.h"
#include "platform/soft/soft_types.h"

#include <algorithm>

namespace soft::SOFT_ISA {

// The show's two "over" setups: source alpha or source colour over inverse source alpha.
SOFT_INLINE bool OverSetup(const PixelState& ps) {
    return ps.destBlend == D3DBLEND_INVSRCALPHA && (ps.srcBlend == D3DBLEND_SRCALPHA || ps.srcBlend == D3DBLEND_SRCCOLOR);
}

struct Rgba8 {
    F8 r, g, b, a;
};

// Factor for one channel: src and dst of that channel (src 0..1, dst 0..255), the alphas, and
// the blend factor channel already divided by 255.
SOFT_INLINE F8 BlendFactor(int mode, F8 src, F8 srcA, F8 dst, F8 dstA, float factor) {
    const F8 one = Splat(1.0f);
    const float k = 1.0f / 255.0f;
    switch (mode) {
    case D3DBLEND_ZERO: return Splat(0.0f);
    case D3DBLEND_SRCCOLOR: return src;
    case D3DBLEND_INVSRCCOLOR: return one - src;
    case D3DBLEND_SRCALPHA: return srcA;
    case D3DBLEND_INVSRCALPHA: return one - srcA;
    case D3DBLEND_DESTALPHA: return dstA * k;
    case D3DBLEND_INVDESTALPHA: return one - dstA * k;
    case D3DBLEND_DESTCOLOR: return dst * k;
    case D3DBLEND_INVDESTCOLOR: return one - dst * k;
    case D3DBLEND_BLENDFACTOR: return Splat(factor);
    case D3DBLEND_INVBLENDFACTOR: return Splat(1.0f - factor);
    default: return one;
    }
}

SOFT_INLINE F8 BlendChannel(const PixelState& ps, F8 sc, F8 dc, F8 sa, F8 da, float factor) {
    const F8 sf = BlendFactor(ps.srcBlend, sc, sa, dc, da, factor);
    const F8 df = BlendFactor(ps.destBlend, sc, sa, dc, da, factor);
    return Clamp255((sc * Splat(255.0f)) * sf + dc * df);
}

// Blends source channels (0..1) over destination pixels; returns the packed result. The show's
// setups have their factors formed once for all channels; the result is the same as the general way.
SOFT_INLINE I8 BlendPixels(const PixelState& ps, const Rgba8& s, I8 dstPixels) {
    const F8 c255 = Splat(255.0f);
    if (!ps.blendEnable) return Pack(s.r * c255, s.g * c255, s.b * c255, s.a * c255);
    const F8 one = Splat(1.0f);
#ifdef SOFT_AVX2
    if (OverSetup(ps)) {
        // The same sums; every term is at least 0, so only the upper clamp can act, and the
        // saturating packs give what rounding the clamped sum gives.
        const F8 df = one - s.a;
        const bool colour = ps.srcBlend == D3DBLEND_SRCCOLOR;
        auto channel = [&](F8 sc, F8 factor, int c) {
            return Round((sc * c255) * factor + ChannelOf(dstPixels, c) * df);
        };
        return PackSaturated(channel(s.b, colour ? s.b : s.a, 0), channel(s.g, colour ? s.g : s.a, 1),
                             channel(s.r, colour ? s.r : s.a, 2), channel(s.a, s.a, 3));
    }
#endif
    Rgba8 d;
    Unpack(dstPixels, d.r, d.g, d.b, d.a);
    if (OverSetup(ps)) {
        const F8 df = one - s.a;
        const bool colour = ps.srcBlend == D3DBLEND_SRCCOLOR;
        return Pack(Clamp255((s.r * c255) * (colour ? s.r : s.a) + d.r * df),
                    Clamp255((s.g * c255) * (colour ? s.g : s.a) + d.g * df),
                    Clamp255((s.b * c255) * (colour ? s.b : s.a) + d.b * df),
                    Clamp255((s.a * c255) * s.a + d.a * df));
    }
    const float k = 1.0f / 255.0f;
    const uint32_t f = ps.blendFactor;
    if (ps.srcBlend == D3DBLEND_BLENDFACTOR && ps.destBlend == D3DBLEND_ONE)
        return Pack(Clamp255((s.r * c255) * Splat(static_cast<float>((f >> 16) & 0xFF) * k) + d.r),
                    Clamp255((s.g * c255) * Splat(static_cast<float>((f >> 8) & 0xFF) * k) + d.g),
                    Clamp255((s.b * c255) * Splat(static_cast<float>(f & 0xFF) * k) + d.b),
                    Clamp255((s.a * c255) * Splat(static_cast<float>(f >> 24) * k) + d.a));
    return Pack(BlendChannel(ps, s.r, d.r, s.a, d.a, static_cast<float>((f >> 16) & 0xFF) * k),
                BlendChannel(ps, s.g, d.g, s.a, d.a, static_cast<float>((f >> 8) & 0xFF) * k),
                BlendChannel(ps, s.b, d.b, s.a, d.a, static_cast<float>(f & 0xFF) * k),
                BlendChannel(ps, s.a, d.a, s.a, d.a, static_cast<float>(f >> 24) * k));
}

// Alpha exactly 1 in every lane stored, under an inverse-source-alpha destination factor: the
// destination's weight 1 - 1 is 0, and x + d × 0 is x for every channel value d (x is at least +0),
// so the result is the source term alone and the destination need not be read. Most opaque boxes
// are drawn so.
SOFT_INLINE bool OverwritesDestination(const PixelState& ps, F8 alpha, I8 mask) {
    return ps.blendEnable && OverSetup(ps) && !MoveMask(mask & (alpha != 1.0f));
}

// BlendPixels where OverwritesDestination holds: the same bits without reading the destination.
SOFT_INLINE I8 SourceTerm(const PixelState& ps, const Rgba8& s) {
    const F8 c255 = Splat(255.0f);
    const bool colour = ps.srcBlend == D3DBLEND_SRCCOLOR;
#ifdef SOFT_AVX2
    return PackSaturated(Round((s.b * c255) * (colour ? s.b : s.a)), Round((s.g * c255) * (colour ? s.g : s.a)),
                         Round((s.r * c255) * (colour ? s.r : s.a)), Round((s.a * c255) * s.a));
#else
    return Pack(Clamp255((s.r * c255) * (colour ? s.r : s.a)), Clamp255((s.g * c255) * (colour ? s.g : s.a)),
                Clamp255((s.b * c255) * (colour ? s.b : s.a)), Clamp255((s.a * c255) * s.a));
#endif
}

#ifdef SOFT_AVX512
// Two rows of eight pixels (lanes 0-7 the upper row): the show's setups sixteen lanes at a time,
// the rest a row at a time through the eight-lane path. The same bits as BlendPixels.
struct Rgba16 {
    F16 r, g, b, a;
};
SOFT_INLINE I16 BlendPixels(const PixelState& ps, const Rgba16& s, I16 dstPixels) {
    const F16 c255 = F16{} + 255.0f;
    if (!ps.blendEnable) {
        const U16 p = reinterpret_cast<U16>(Round(s.b * c255)) | (reinterpret_cast<U16>(Round(s.g * c255)) << 8) |
                      (reinterpret_cast<U16>(Round(s.r * c255)) << 16) | (reinterpret_cast<U16>(Round(s.a * c255)) << 24);
        return reinterpret_cast<I16>(p);
    }
    if (OverSetup(ps)) {
        const F16 df = (F16{} + 1.0f) - s.a;
        const bool colour = ps.srcBlend == D3DBLEND_SRCCOLOR;
        auto channel = [&](F16 sc, F16 factor, int c) {
            return Round((sc * c255) * factor + ChannelOf(dstPixels, c) * df);
        };
        return PackSaturated(channel(s.b, colour ? s.b : s.a, 0), channel(s.g, colour ? s.g : s.a, 1),
                             channel(s.r, colour ? s.r : s.a, 2), channel(s.a, s.a, 3));
    }
    const Rgba8 upper{UpperRow(s.r), UpperRow(s.g), UpperRow(s.b), UpperRow(s.a)};
    const Rgba8 lower{LowerRow(s.r), LowerRow(s.g), LowerRow(s.b), LowerRow(s.a)};
    return Join(BlendPixels(ps, upper, UpperRow(dstPixels)), BlendPixels(ps, lower, LowerRow(dstPixels)));
}

// OverwritesDestination and SourceTerm for two rows of eight pixels.
SOFT_INLINE bool OverwritesDestination(const PixelState& ps, F16 alpha, __mmask16 mask) {
    return ps.blendEnable && OverSetup(ps) &&
           !_mm512_mask_cmp_ps_mask(mask, reinterpret_cast<__m512>(alpha), _mm512_set1_ps(1.0f), _CMP_NEQ_UQ);
}
SOFT_INLINE I16 SourceTerm(const PixelState& ps, const Rgba16& s) {
    const F16 c255 = F16{} + 255.0f;
    const bool colour = ps.srcBlend == D3DBLEND_SRCCOLOR;
    return PackSaturated(Round((s.b * c255) * (colour ? s.b : s.a)), Round((s.g * c255) * (colour ? s.g : s.a)),
                         Round((s.r * c255) * (colour ? s.r : s.a)), Round((s.a * c255) * s.a));
}
#endif

// One pixel, for the pixels that the front end shaded: the same arithmetic as BlendPixels, its four
// channels in the lanes of one vector (B, G, R, A, the order of the pixel's bytes), so the same
// bits. Setups other than the show's go through the eight-lane path.
SOFT_INLINE uint32_t BlendPixel(const PixelState& ps, const float s[4], uint32_t dst) {
    const __m128 rgba = _mm_loadu_ps(s);
    const __m128 src = _mm_shuffle_ps(rgba, rgba, _MM_SHUFFLE(3, 0, 1, 2));
    auto pack = [](__m128 v) {
        const __m128i q = _mm_cvtps_epi32(v);  // 0..255 already
        return static_cast<uint32_t>(_mm_cvtsi128_si32(_mm_packus_epi16(_mm_packs_epi32(q, q), q)));
    };
    const __m128 c255 = _mm_set1_ps(255.0f);
    if (!ps.blendEnable) return pack(_mm_mul_ps(src, c255));
    if (OverSetup(ps)) {
        const __m128i zero = _mm_setzero_si128();
        const __m128i bytes = _mm_cvtsi32_si128(static_cast<int>(dst));
        const __m128 d = _mm_cvtepi32_ps(_mm_unpacklo_epi16(_mm_unpacklo_epi8(bytes, zero), zero));
        const __m128 alpha = _mm_shuffle_ps(src, src, _MM_SHUFFLE(3, 3, 3, 3));
        const __m128 df = _mm_sub_ps(_mm_set1_ps(1.0f), alpha);
        const __m128 sf = ps.srcBlend == D3DBLEND_SRCCOLOR ? src : alpha;  // alpha's own factor is alpha either way
        const __m128 v = _mm_add_ps(_mm_mul_ps(_mm_mul_ps(src, c255), sf), _mm_mul_ps(d, df));
        return pack(_mm_min_ps(_mm_max_ps(v, _mm_setzero_ps()), c255));
    }
    const Rgba8 v{Splat(s[0]), Splat(s[1]), Splat(s[2]), Splat(s[3])};
    return static_cast<uint32_t>(BlendPixels(ps, v, SplatI(static_cast<int32_t>(dst)))[0]);
}

}  // namespace soft::SOFT_ISA
