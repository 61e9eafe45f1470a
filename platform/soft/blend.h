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
    Rgba8 d;
    Unpack(dstPixels, d.r, d.g, d.b, d.a);
    const F8 one = Splat(1.0f);
    if (ps.destBlend == D3DBLEND_INVSRCALPHA && (ps.srcBlend == D3DBLEND_SRCALPHA || ps.srcBlend == D3DBLEND_SRCCOLOR)) {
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

// One pixel, for the pixels that the front end shaded: the same arithmetic as BlendPixels, lane
// by lane, so the same bits. Setups other than the show's go through the vector path.
SOFT_INLINE uint32_t BlendPixel(const PixelState& ps, const float s[4], uint32_t dst) {
    auto round = [](float v) { return static_cast<uint32_t>(_mm_cvtss_si32(_mm_set_ss(v))); };
    auto clamp = [](float v) { return std::min(std::max(v, 0.0f), 255.0f); };
    if (!ps.blendEnable)
        return round(s[2] * 255.0f) | (round(s[1] * 255.0f) << 8) | (round(s[0] * 255.0f) << 16) | (round(s[3] * 255.0f) << 24);
    if (ps.destBlend == D3DBLEND_INVSRCALPHA && (ps.srcBlend == D3DBLEND_SRCALPHA || ps.srcBlend == D3DBLEND_SRCCOLOR)) {
        const float df = 1.0f - s[3];
        const bool colour = ps.srcBlend == D3DBLEND_SRCCOLOR;
        const float d[4] = {static_cast<float>((dst >> 16) & 0xFF), static_cast<float>((dst >> 8) & 0xFF),
                            static_cast<float>(dst & 0xFF), static_cast<float>(dst >> 24)};
        uint32_t out[4];
        for (int c = 0; c < 4; ++c) out[c] = round(clamp((s[c] * 255.0f) * (colour && c < 3 ? s[c] : s[3]) + d[c] * df));
        return out[2] | (out[1] << 8) | (out[0] << 16) | (out[3] << 24);
    }
    const Rgba8 v{Splat(s[0]), Splat(s[1]), Splat(s[2]), Splat(s[3])};
    return static_cast<uint32_t>(BlendPixels(ps, v, SplatI(static_cast<int32_t>(dst)))[0]);
}

}  // namespace soft::SOFT_ISA
