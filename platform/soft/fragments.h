// Small triangles: a triangle whose box holds at most eight pixel centres is not set up; the
// front end shades each centre it covers (the scene pixel program, eight pixels at a time) and
// bins the pixels as packets of up to eight for the tile pass to depth-test and blend.
// Compiled once per instruction set (SOFT_ISA).
#pragma once

#include "platform/soft/shade.h"
#include "platform/soft/simd.h"
#include "platform/soft/soft_types.h"

#include <algorithm>
#include <cstring>

namespace soft::SOFT_ISA {

// Centre n of a box `width` wide (n < 8) lies in column kColumn[width][n] and row kRow[width][n].
alignas(32) inline constexpr int32_t kColumn[9][8] = {{}, {0, 0, 0, 0, 0, 0, 0, 0}, {0, 1, 0, 1, 0, 1, 0, 1},
    {0, 1, 2, 0, 1, 2, 0, 1}, {0, 1, 2, 3, 0, 1, 2, 3}, {0, 1, 2, 3, 4, 0, 1, 2}, {0, 1, 2, 3, 4, 5, 0, 1},
    {0, 1, 2, 3, 4, 5, 6, 0}, {0, 1, 2, 3, 4, 5, 6, 7}};
alignas(32) inline constexpr int32_t kRow[9][8] = {{}, {0, 1, 2, 3, 4, 5, 6, 7}, {0, 0, 1, 1, 2, 2, 3, 3},
    {0, 0, 0, 1, 1, 1, 2, 2}, {0, 0, 0, 0, 1, 1, 1, 1}, {0, 0, 0, 0, 0, 1, 1, 1}, {0, 0, 0, 0, 0, 0, 1, 1},
    {0, 0, 0, 0, 0, 0, 0, 1}, {0, 0, 0, 0, 0, 0, 0, 0}};

// Pixels of micro-triangles waiting to be shaded eight at a time into packets, in submission
// order: entries [first, count), added one at a time (QueueFragments) or a vector of them at once
// (AppendFragments). The whole packets waiting are shaded and binned when the arrays are short of
// room for another vector (so the stores that filled them are long done when they are read), and
// all of them at the end of the draw and before the draw's next triangle record, so the bin
// entries keep the submission order.
struct FragmentQueue {
    static constexpr int kRoom = 64;
    int first = 0, count = 0;
    // (Eight more, for a packet's loads of eight from the last entries.)
    int32_t v0[kRoom + 8], v1[kRoom + 8], v2[kRoom + 8];
    float l0[kRoom + 8], l1[kRoom + 8], l2[kRoom + 8];  // barycentric weights of the corners at the pixel centre
    int32_t x[kRoom + 8], y[kRoom + 8], clip[kRoom + 8], tile[kRoom + 8];
};

// The scene pixel program at the first n (1 to 8) waiting pixels, which then leave the queue:
// weights interpolate z/w, 1/w and the texture coordinates over w linearly, as the plane
// equations of the tile pass do. Fills in a new packet and bins it once in each tile its pixels
// lie in; false when the job has no room left.
inline bool ShadePacket(FragmentQueue& q, int n, Job& job, const DrawRecord& d, uint32_t drawIndex, const Mesh& mesh,
                        const Scratch& s) {
    const int f = q.first;
    int tiles[8], tileCount = 0;
    for (int k = f; k < f + n; ++k) {
        int t = 0;
        while (t < tileCount && tiles[t] != q.tile[k]) ++t;
        if (t == tileCount) tiles[tileCount++] = q.tile[k];
    }
    if (job.packetCount == job.packetCapacity || job.logCount + tileCount > job.logCapacity) return false;
    const uint32_t packet = job.packetCount++;
    const I8 live = Lanes() < SplatI(n);
    const I8 i0 = Select(live, LoadI(q.v0 + f), SplatI(0)), i1 = Select(live, LoadI(q.v1 + f), SplatI(0)),
             i2 = Select(live, LoadI(q.v2 + f), SplatI(0));
    const F8 l0 = LoadF(q.l0 + f), l1 = LoadF(q.l1 + f), l2 = LoadF(q.l2 + f);
    auto mix = [&](const float* base) { return (l0 * Gather(base, i0) + l1 * Gather(base, i1)) + l2 * Gather(base, i2); };
    const F8 iw0 = Gather(s.iw.data(), i0), iw1 = Gather(s.iw.data(), i1), iw2 = Gather(s.iw.data(), i2);
    const F8 z = mix(s.z.data());
    const F8 iw = (l0 * iw0 + l1 * iw1) + l2 * iw2;
    // Each corner's texture coordinates from its vertex's row (two loads of four), transposed:
    // the normal as it is, l = c4.xyz - p as the vertex program forms it.
    const float* rows = mesh.corners.data();
    const float* light = BlockLight(d.block, mesh.paddedVertices);
    F8 t[3][6];
    auto corner = [&](const int32_t* index, F8 (&c)[6]) SOFT_LAMBDA_INLINE {
        auto half = [&](int lane, int h) SOFT_LAMBDA_INLINE {
            F4 v;
            std::memcpy(&v, rows + (lane < n ? index[lane] : 0) * kCornerRow + 4 * h, sizeof v);
            return v;
        };
        auto pair = [&](int lane, int h) SOFT_LAMBDA_INLINE { return __builtin_shufflevector(half(lane, h), half(lane + 4, h), 0, 1, 2, 3, 4, 5, 6, 7); };
        const F8 a[4] = {pair(0, 0), pair(1, 0), pair(2, 0), pair(3, 0)}, b[4] = {pair(0, 1), pair(1, 1), pair(2, 1), pair(3, 1)};
        F8 low[4], high[4];  // (nx, ny, nz, px) and (py, pz, 0, 0)
        TransposeHalves(a, low);
        TransposeHalves(b, high);
        for (int k = 0; k < 3; ++k) c[k] = low[k];
        c[3] = Splat(light[0]) - low[3];
        c[4] = Splat(light[1]) - high[0];
        c[5] = Splat(light[2]) - high[1];
    };
    corner(q.v0 + f, t[0]); corner(q.v1 + f, t[1]); corner(q.v2 + f, t[2]);
    F8 u[6];
    for (int k = 0; k < 6; ++k) u[k] = (l0 * (t[0][k] * iw0) + l1 * (t[1][k] * iw1)) + l2 * (t[2][k] * iw2);
    F8 out[4];
    ScenePixel(u, iw, d.pixel.colour, out[0], out[1], out[2], out[3]);
    const I8 dead = (LoadI(q.clip + f) != 0) & ((z < 0.0f) | (z > 1.0f));
    const I8 depth = Select(dead, SplatI(static_cast<int32_t>(kDeadFragment)),
                            Truncate(Min(Max(z, Splat(0.0f)), Splat(1.0f)) * kDepthScale + 0.5f));
    FragmentPacket& p = job.packets[packet];
    p.draw = drawIndex;
    p.count = static_cast<uint32_t>(n);
    for (int k = 0; k < 8; ++k) {
        p.x[k] = static_cast<int16_t>(q.x[f + k]);
        p.y[k] = static_cast<int16_t>(q.y[f + k]);
    }
    std::memcpy(p.depth, &depth, sizeof p.depth);
    // Channels to pixels: (r, g, b, a) of each pixel side by side, two pixels a store.
    const F8 rgLow = __builtin_shufflevector(out[0], out[1], 0, 8, 1, 9, 4, 12, 5, 13);
    const F8 baLow = __builtin_shufflevector(out[2], out[3], 0, 8, 1, 9, 4, 12, 5, 13);
    const F8 rgHigh = __builtin_shufflevector(out[0], out[1], 2, 10, 3, 11, 6, 14, 7, 15);
    const F8 baHigh = __builtin_shufflevector(out[2], out[3], 2, 10, 3, 11, 6, 14, 7, 15);
    const F8 pairs[4] = {__builtin_shufflevector(rgLow, baLow, 0, 1, 8, 9, 2, 3, 10, 11),     // pixels 0, 1
                         __builtin_shufflevector(rgHigh, baHigh, 0, 1, 8, 9, 2, 3, 10, 11),   // 2, 3
                         __builtin_shufflevector(rgLow, baLow, 4, 5, 12, 13, 6, 7, 14, 15),   // 4, 5
                         __builtin_shufflevector(rgHigh, baHigh, 4, 5, 12, 13, 6, 7, 14, 15)};  // 6, 7
    for (int k = 0; k < 4; ++k) std::memcpy(p.colour[2 * k], &pairs[k], sizeof pairs[k]);
    for (int t = 0; t < tileCount; ++t) {
        job.logTile[job.logCount] = static_cast<uint16_t>(tiles[t]);
        job.logRecord[job.logCount] = kFragmentBit | packet;
        ++job.logCount;
    }
    job.fragmentCount += static_cast<uint32_t>(n);
    q.first = f + n;
    return true;
}

// Makes room for another vector of pixels: shades the whole packets waiting and moves the rest
// (fewer than eight) to the front. False when the job has no room left.
inline bool MakeRoom(FragmentQueue& q, Job& job, const DrawRecord& d, uint32_t drawIndex, const Mesh& mesh,
                     const Scratch& s) {
    while (q.count - q.first >= 8)
        if (!ShadePacket(q, 8, job, d, drawIndex, mesh, s)) return false;
    const int rest = q.count - q.first;
    auto move = [&](auto* a) { std::memmove(a, a + q.first, sizeof(a[0]) * static_cast<size_t>(rest)); };
    move(q.v0); move(q.v1); move(q.v2); move(q.l0); move(q.l1); move(q.l2);
    move(q.x); move(q.y); move(q.clip); move(q.tile);
    q.first = 0;
    q.count = rest;
    return true;
}

// Shades every waiting pixel (the last packet may hold fewer than eight).
inline bool ShadeFragments(FragmentQueue& q, Job& job, const DrawRecord& d, uint32_t drawIndex, const Mesh& mesh,
                           const Scratch& s) {
    while (q.count > q.first)
        if (!ShadePacket(q, std::min(q.count - q.first, 8), job, d, drawIndex, mesh, s)) return false;
    q.first = q.count = 0;
    return true;
}

// Queues the covered centres of a small triangle (clockwise): `covered` has bit n set for the
// centre n = i + width j of its box from (px, py); e[k] are the edge values at (px, py), dx[k],
// dy[k] their steps. False when the job has no room left.
inline bool QueueFragments(FragmentQueue& q, Job& job, const Viewport& vp, const DrawRecord& d, uint32_t drawIndex,
                           const Mesh& mesh, const Scratch& s, int v0, int v1, int v2, int px, int py, int width,
                           int covered, const int32_t e[3], const int32_t dx[3], const int32_t dy[3], float invArea,
                           bool depthClip) {
    for (; covered; covered &= covered - 1) {
        if (q.count == FragmentQueue::kRoom && !MakeRoom(q, job, d, drawIndex, mesh, s)) return false;
        const int n = __builtin_ctz(covered);
        const int i = kColumn[width][n], j = kRow[width][n];  // n % width, n / width without dividing
        const int k = q.count++;
        q.x[k] = px + i;
        q.y[k] = py + j;
        q.tile[k] = ((py + j) >> kTileShift) * vp.tilesX + ((px + i) >> kTileShift);
        // Edge k is opposite corner k + 2: its value over the area is that corner's weight.
        const float e0 = static_cast<float>(e[0] + i * dx[0] + j * dy[0]);
        const float e1 = static_cast<float>(e[1] + i * dx[1] + j * dy[1]);
        const float e2 = static_cast<float>(e[2] + i * dx[2] + j * dy[2]);
        q.v0[k] = v0; q.v1[k] = v1; q.v2[k] = v2;
        q.l0[k] = e1 * invArea; q.l1[k] = e2 * invArea; q.l2[k] = e0 * invArea;
        q.clip[k] = depthClip;
    }
    return true;
}

// The lanes of v that `lanes` selects, stored in order from `to` on (their bits, whatever the
// array's type); with AVX2 and AVX-512 a whole vector is written.
#if defined(SOFT_AVX2) && !defined(SOFT_AVX512)
// For each eight-bit lane mask, the selected lanes' indices a byte each, lowest first.
inline constexpr auto kSelectedLanes = [] {
    struct Table { uint64_t index[256]; } t{};
    for (int m = 0; m < 256; ++m)
        for (int k = 0, n = 0; k < 8; ++k)
            if (m >> k & 1) t.index[m] |= uint64_t(k) << (8 * n++);
    return t;
}();
#endif
template <typename V>
SOFT_INLINE void StoreSelected(int32_t* to, V v, int lanes) {
#ifdef SOFT_AVX512
    if constexpr (sizeof(V) == 64)
        _mm512_storeu_si512(to, _mm512_maskz_compress_epi32(static_cast<__mmask16>(lanes), reinterpret_cast<__m512i>(v)));
    else
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(to),
                            _mm256_maskz_compress_epi32(static_cast<__mmask8>(lanes), reinterpret_cast<__m256i>(v)));
#elif defined(SOFT_AVX2)
    const __m256i index = _mm256_cvtepu8_epi32(_mm_cvtsi64_si128(static_cast<int64_t>(kSelectedLanes.index[lanes])));
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(to), _mm256_permutevar8x32_epi32(reinterpret_cast<__m256i>(v), index));
#else
    for (; lanes; lanes &= lanes - 1) {
        const int32_t value = v[__builtin_ctz(lanes)];
        std::memcpy(to++, &value, sizeof value);  // `to` may point into an array of floats
    }
#endif
}

// Small triangles of one face group, each covering exactly one centre, in vectors: lane k's corners
// v0, v1, v2, its centre (x, y) and tile, edge values there e0, e1, e2, 1 / area and depth clip.
template <typename IV>
struct SingleCentres {
    typedef float FV __attribute__((vector_size(sizeof(IV))));
    IV v0, v1, v2, x, y, tile, e[3], clip;
    FV invArea;
};

// Queues the pixels of the lanes `lanes` of c, in lane order; false when the job has no room left.
template <typename IV>
SOFT_INLINE bool AppendFragments(FragmentQueue& q, const SingleCentres<IV>& c, int lanes, Job& job, const DrawRecord& d,
                                 uint32_t drawIndex, const Mesh& mesh, const Scratch& s) {
    if (q.count + static_cast<int>(sizeof(IV) / 4) > FragmentQueue::kRoom && !MakeRoom(q, job, d, drawIndex, mesh, s))
        return false;
    const int n = q.count;
    // Edge k is opposite corner k + 2: its value over the area is that corner's weight.
    typedef typename SingleCentres<IV>::FV FV;
    auto weight = [&](IV e) { return reinterpret_cast<IV>(__builtin_convertvector(e, FV) * c.invArea); };
    StoreSelected(q.v0 + n, c.v0, lanes);
    StoreSelected(q.v1 + n, c.v1, lanes);
    StoreSelected(q.v2 + n, c.v2, lanes);
    StoreSelected(reinterpret_cast<int32_t*>(q.l0) + n, weight(c.e[1]), lanes);
    StoreSelected(reinterpret_cast<int32_t*>(q.l1) + n, weight(c.e[2]), lanes);
    StoreSelected(reinterpret_cast<int32_t*>(q.l2) + n, weight(c.e[0]), lanes);
    StoreSelected(q.x + n, c.x, lanes);
    StoreSelected(q.y + n, c.y, lanes);
    StoreSelected(q.clip + n, c.clip, lanes);
    StoreSelected(q.tile + n, c.tile, lanes);
    q.count = n + __builtin_popcount(static_cast<unsigned>(lanes));
    return true;
}

// Which centres of a box of width × height (at most eight) a clockwise triangle covers, bit
// i + width j for centre (i, j): its edge values e[k] at the box corner and their steps dx[k], dy[k]
// per centre, with the fill rule (a centre on a left or top edge is in).
SOFT_INLINE int CoveredCentres(int width, int height, const int32_t e[3], const int32_t dx[3], const int32_t dy[3]) {
    const I8 column = LoadI(kColumn[width]), row = LoadI(kRow[width]);
    I8 in = Lanes() < SplatI(width * height);
    for (int k = 0; k < 3; ++k) {
        const bool owned = dx[k] > 0 || (dx[k] == 0 && dy[k] > 0);  // left or top edge
        in &= (SplatI(e[k] - (owned ? 0 : 1)) + column * SplatI(dx[k]) + row * SplatI(dy[k])) >= 0;
    }
    return MoveMask(in);
}

}  // namespace soft::SOFT_ISA
