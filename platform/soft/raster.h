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

// Depth 0..1 to the 24-bit value, rounded to nearest.
SOFT_INLINE I8 QuantizeDepth(F8 z) {
    return Truncate(Min(Max(z, Splat(0.0f)), Splat(1.0f)) * kDepthScale + 0.5f);
}

// Draws the part of t inside [rx0, rx1] × [ry0, ry1] (inclusive).
inline void RasterTriangle(const TriangleRecord& t, const PixelState& ps, int rx0, int ry0, int rx1, int ry1,
                           Surface& colour, Surface* depth) {
    const int x0 = std::max<int>(t.minX, rx0), x1 = std::min<int>(t.maxX, rx1);
    const int y0 = std::max<int>(t.minY, ry0), y1 = std::min<int>(t.maxY, ry1);
    if (x0 > x1 || y0 > y1) return;
    // Edge k at pixel (x0 + i, y0 + j) is c + 256 (dX j - dY i); inside when dX j - dY i >= T.
    I8 rowF[3], stepX[3], threshold[3];
    for (int k = 0; k < 3; ++k) {
        const int64_t c = t.c[k] + 256 * (int64_t{t.dX[k]} * (y0 - t.minY) - int64_t{t.dY[k]} * (x0 - t.minX));
        const int64_t T = std::clamp<int64_t>(-(c >> 8), -(int64_t{1} << 30), int64_t{1} << 30);
        threshold[k] = SplatI(static_cast<int32_t>(T));
        rowF[k] = SplatI(-t.dY[k]) * Lanes();  // lane offsets within a chunk
        stepX[k] = SplatI(-8 * t.dY[k]);
    }
    const bool useDepth = depth && ps.zEnable;
    const int pitch = colour.width;
    const F8 laneF = ToFloat(Lanes());
    // Rows wider than a chunk start and end at the triangle's span, found in floating point one
    // pixel generously; the exact edge test below still decides every pixel.
    const bool spans = x1 - x0 >= 8;
    float inverse[3] = {};
    if (spans)
        for (int k = 0; k < 3; ++k) inverse[k] = t.dY[k] != 0 ? 1.0f / static_cast<float>(t.dY[k]) : 0.0f;
    for (int y = y0; y <= y1; ++y) {
        const int j = y - y0;
        int lo = 0, hi = x1 - x0;
        if (spans) {
            float first = 0.0f, last = static_cast<float>(hi);
            for (int k = 0; k < 3; ++k) {
                const float a = static_cast<float>(int64_t{t.dX[k]} * j - threshold[k][0]);
                if (t.dY[k] > 0) last = std::min(last, std::floor(a * inverse[k]) + 1.0f);
                else if (t.dY[k] < 0) first = std::max(first, std::ceil(a * inverse[k]) - 1.0f);
                else if (a < 0.0f) last = -1.0f;
            }
            if (first > last) continue;
            lo = static_cast<int>(first);
            hi = static_cast<int>(last);
        }
        const F8 fy = Splat(static_cast<float>(y - t.minY));
        uint32_t* crow = colour.pixels + static_cast<size_t>(y) * pitch;
        uint32_t* drow = depth ? depth->pixels + static_cast<size_t>(y) * depth->width : nullptr;
        I8 f0 = SplatI(t.dX[0] * j - t.dY[0] * lo) + rowF[0];
        I8 f1 = SplatI(t.dX[1] * j - t.dY[1] * lo) + rowF[1];
        I8 f2 = SplatI(t.dX[2] * j - t.dY[2] * lo) + rowF[2];
        for (int x = x0 + lo; x <= x0 + hi; x += 8) {
            I8 mask = (f0 >= threshold[0]) & (f1 >= threshold[1]) & (f2 >= threshold[2]) & (Lanes() <= SplatI(x0 + hi - x));
            f0 += stepX[0]; f1 += stepX[1]; f2 += stepX[2];
            if (!MoveMask(mask)) continue;
            const F8 fx = Splat(static_cast<float>(x - t.minX)) + laneF;
            const F8 z = PlaneAt(t.z, fx, fy);
            if (t.depthClip) mask &= (z >= 0.0f) & (z <= 1.0f);
            if (useDepth) {
                const I8 q = QuantizeDepth(z);
                mask &= DepthPasses(ps.zFunc, q, LoadU(drow + x));
                if (!MoveMask(mask)) continue;
                if (ps.zWrite) MaskedStore(drow + x, q, mask);
            }
            Rgba8 s;
            ShadeScene(t, ps.colour, fx, fy, s.r, s.g, s.b, s.a);
            MaskedStore(crow + x, BlendPixels(ps, s, LoadU(crow + x)), mask);
        }
    }
}

// A pixel shaded by the front end: depth test and write, blending, store.
inline void DrawFragment(const FragmentRecord& f, const PixelState& ps, Surface& colour, Surface* depth) {
    if (f.depth == kDeadFragment) return;
    if (depth && ps.zEnable) {
        uint32_t& z = depth->pixels[static_cast<size_t>(f.y) * depth->width + f.x];
        const I8 q = SplatI(static_cast<int32_t>(f.depth));
        if (!(MoveMask(DepthPasses(ps.zFunc, q, SplatI(static_cast<int32_t>(z)))) & 1)) return;
        if (ps.zWrite) z = f.depth;
    }
    uint32_t& pixel = colour.pixels[static_cast<size_t>(f.y) * colour.width + f.x];
    const Rgba8 s{Splat(f.colour[0]), Splat(f.colour[1]), Splat(f.colour[2]), Splat(f.colour[3])};
    pixel = static_cast<uint32_t>(BlendPixels(ps, s, SplatI(static_cast<int32_t>(pixel)))[0]);
}

inline void RunTile(const TilePass& pass, int tile) {
    const Viewport& vp = pass.vp;
    const int rx0 = (tile % vp.tilesX) * kTileSize, ry0 = (tile / vp.tilesX) * kTileSize;
    const int rx1 = std::min(rx0 + kTileSize, vp.width) - 1, ry1 = std::min(ry0 + kTileSize, vp.height) - 1;
    if (pass.clearColour)
        for (int y = ry0; y <= ry1; ++y)
            std::fill_n(pass.colour->pixels + static_cast<size_t>(y) * pass.colour->width + rx0, rx1 - rx0 + 1,
                        pass.clearColourValue);
    if (pass.clearDepth && pass.depth)
        for (int y = ry0; y <= std::min(ry1, pass.depth->height - 1); ++y)
            std::fill_n(pass.depth->pixels + static_cast<size_t>(y) * pass.depth->width + rx0,
                        std::max(0, std::min(rx1, pass.depth->width - 1) - rx0 + 1), pass.clearDepthValue);
    for (int j = 0; j < pass.jobCount; ++j) {
        const Job& job = pass.jobs[j];
        for (uint32_t e = job.tileStart[tile]; e < job.tileStart[tile + 1]; ++e) {
            const uint32_t index = job.sorted[e];
            if (index & kFragmentBit) {
                const FragmentRecord& f = job.fragments[index & ~kFragmentBit];
                DrawFragment(f, pass.draws[f.draw].pixel, *pass.colour, pass.depth);
                continue;
            }
            const TriangleRecord& t = job.records[index];
            RasterTriangle(t, pass.draws[t.draw].pixel, rx0, ry0, rx1, ry1, *pass.colour, pass.depth);
        }
    }
}

}  // namespace soft::SOFT_ISA
