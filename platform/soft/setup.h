// Triangle set-up of the CPU rasterizer: the offset-independent part of the vertex program for a
// mesh, and the record of one triangle (integer edge functions with the fill rule folded in,
// plane equations of depth, 1/w and the texture coordinates over w) with its tile bins.
// Screen y grows downwards; clockwise triangles are front faces; positions have 8 fraction bits.
// Compiled once per instruction set (SOFT_ISA); the loop over a draw's faces is frontend.h.
#pragma once

#include "platform/d3d/d3d9.h"
#include "platform/soft/simd.h"
#include "platform/soft/soft_types.h"

#include <algorithm>
#include <cstddef>
#include <cstring>
#include <utility>

namespace soft::SOFT_ISA {

// The offset-independent part of the vertex program for one mesh under registers c0..c4.
// Also the bounds of a, b, d and z over the mesh (padding vertices copy the first one), and c4.
inline void TransformMesh(const Mesh& mesh, const float* r, float* block) {
    const int n = mesh.paddedVertices;
    F8 least[4], most[4];
    for (int i = 0; i < n; i += 8) {
        const F8 x = LoadF(&mesh.px[i]), y = LoadF(&mesh.py[i]), z = LoadF(&mesh.pz[i]);
        auto dot = [&](const float* c) { return ((x * Splat(c[0]) + y * Splat(c[1])) + z * Splat(c[2])) + Splat(c[3]); };
        const F8 v[4] = {dot(r + 0), dot(r + 4), dot(r + 12), dot(r + 8)};  // a, b, d, z
        Store(block + kA * n + i, v[0]);
        Store(block + kB * n + i, v[1]);
        Store(block + kD * n + i, v[2]);
        Store(block + kZ * n + i, v[3]);
        Store(block + kLx * n + i, Splat(r[16]) - x);
        Store(block + kLy * n + i, Splat(r[17]) - y);
        Store(block + kLz * n + i, Splat(r[18]) - z);
        for (int k = 0; k < 4; ++k) {
            least[k] = i == 0 ? v[k] : Min(least[k], v[k]);
            most[k] = i == 0 ? v[k] : Max(most[k], v[k]);
        }
    }
    float* bounds = block + static_cast<size_t>(n) * kBlockArrays;
    for (int k = 0; k < 4; ++k) {
        float lo = least[k][0], hi = most[k][0];
        for (int l = 1; l < 8; ++l) {
            lo = std::min(lo, least[k][l]);
            hi = std::max(hi, most[k][l]);
        }
        bounds[2 * k] = lo;
        bounds[2 * k + 1] = hi;
    }
    std::memcpy(BlockLight(block, n), r + 16, 3 * sizeof(float));
}

inline int32_t RoundScalar(float v) { return _mm_cvtss_si32(_mm_set_ss(v)); }

// A corner in screen space: fixed-point position, depth z/w, 1/w, the six texture coordinates.
struct Corner {
    int32_t X, Y;
    float z, iw;
    float t[6];
};

// Writes the record and its bin entries; false when the job has no room left.
inline bool EmitTriangle(Job& job, const Viewport& vp, uint32_t draw, bool depthClip, const Corner* v0,
                         const Corner* v1, const Corner* v2, int64_t area, int bx0, int by0, int bx1, int by1) {
    if (area < 0) { std::swap(v1, v2); area = -area; }
    const int tx0 = bx0 >> kTileShift, tx1 = bx1 >> kTileShift, ty0 = by0 >> kTileShift, ty1 = by1 >> kTileShift;
    const uint32_t tiles = static_cast<uint32_t>((tx1 - tx0 + 1) * (ty1 - ty0 + 1));
    if (job.recordCount == job.recordCapacity || job.logCount + tiles > job.logCapacity) return false;
    const uint32_t index = job.recordCount++;
    TriangleRecord& r = job.records[index];
    r.minX = static_cast<int16_t>(bx0); r.minY = static_cast<int16_t>(by0);
    r.maxX = static_cast<int16_t>(bx1); r.maxY = static_cast<int16_t>(by1);
    r.planeX = r.minX; r.planeY = r.minY;
    r.draw = draw;
    r.pairFirst = 0;
    r.depthClip = depthClip;
    const Corner* p[3] = {v0, v1, v2};
    for (int k = 0; k < 3; ++k) {
        const Corner* a = p[k];
        const Corner* b = p[k == 2 ? 0 : k + 1];
        const int32_t dX = b->X - a->X, dY = b->Y - a->Y;
        const bool owned = dY < 0 || (dY == 0 && dX > 0);  // left edge, or top edge
        r.dX[k] = dX;
        r.dY[k] = dY;
        r.c[k] = int64_t{dX} * (int64_t{by0} * 256 - a->Y) - int64_t{dY} * (int64_t{bx0} * 256 - a->X) - (owned ? 0 : 1);
    }
    const float s = 1.0f / 256.0f;
    const float e1x = static_cast<float>(v1->X - v0->X) * s, e1y = static_cast<float>(v1->Y - v0->Y) * s;
    const float e2x = static_cast<float>(v2->X - v0->X) * s, e2y = static_cast<float>(v2->Y - v0->Y) * s;
    const float inv = 1.0f / (static_cast<float>(area) * (1.0f / 65536.0f));
    const float ox = static_cast<float>(bx0) - static_cast<float>(v0->X) * s;
    const float oy = static_cast<float>(by0) - static_cast<float>(v0->Y) * s;
    // The eight planes at once, a lane each: z/w, 1/w, then the texture coordinates times 1/w.
    static_assert(offsetof(Corner, t) == offsetof(Corner, z) + 2 * sizeof(float));
    static_assert(offsetof(TriangleRecord, iw) == offsetof(TriangleRecord, z) + 3 * sizeof(float) &&
                  offsetof(TriangleRecord, attr) == offsetof(TriangleRecord, iw) + 3 * sizeof(float));
    auto values = [](const Corner* c) {  // z and 1/w times 1 (exact), the rest times 1/w
        const F8 scale = Select(Lanes() < SplatI(2), Splat(1.0f), Splat(c->iw));
        return LoadF(&c->z) * scale;
    };
    const F8 q0 = values(v0), q1 = values(v1), q2 = values(v2);
    const F8 d1 = q1 - q0, d2 = q2 - q0;
    const F8 dx = (d1 * Splat(e2y) - d2 * Splat(e1y)) * Splat(inv);
    const F8 dy = (d2 * Splat(e1x) - d1 * Splat(e2x)) * Splat(inv);
    const F8 base = (q0 + dx * Splat(ox)) + dy * Splat(oy);
    // z, iw and attr: eight planes of (base, dx, dy) in a row, as the record keeps them, interleaved
    // in registers (stored lane by lane, the vector loads of the tile pass would wait on them).
    const F8 upper = __builtin_shufflevector(base, dx, 0, 8, 0, 1, 9, 1, 2, 10);       // b0 x0 . b1 x1 . b2 x2
    const F8 middle = __builtin_shufflevector(base, dx, 3, 3, 11, 3, 4, 12, 4, 5);     // . b3 x3 . b4 x4 . b5
    const F8 lower = __builtin_shufflevector(base, dx, 13, 13, 6, 14, 14, 7, 15, 15);  // x5 . b6 x6 . b7 x7 .
    const F8 planes[3] = {__builtin_shufflevector(upper, dy, 0, 1, 8, 3, 4, 9, 6, 7),
                          __builtin_shufflevector(middle, dy, 10, 1, 2, 11, 4, 5, 12, 7),
                          __builtin_shufflevector(lower, dy, 0, 13, 2, 3, 14, 5, 6, 15)};
    std::memcpy(reinterpret_cast<char*>(&r) + offsetof(TriangleRecord, z), planes, sizeof planes);
    for (int ty = ty0; ty <= ty1; ++ty)
        for (int tx = tx0; tx <= tx1; ++tx) {
            job.logTile[job.logCount] = static_cast<uint16_t>(ty * vp.tilesX + tx);
            job.logRecord[job.logCount] = index;
            ++job.logCount;
        }
    return true;
}

// Makes b, the record after a and the other half of a's flat quadrilateral, use a's planes, so
// that the tile pass may draw both as one shape (the pixels are the same whether it does or not).
inline void PairRecords(TriangleRecord& a, TriangleRecord& b) {
    a.pairFirst = 1;
    a.depthClip = b.depthClip = a.depthClip | b.depthClip;
    b.planeX = a.planeX;
    b.planeY = a.planeY;
    std::memcpy(b.z, a.z, sizeof a.z);
    std::memcpy(b.iw, a.iw, sizeof a.iw);
    std::memcpy(b.attr, a.attr, sizeof a.attr);
}

// Culls and rejects one triangle with 64-bit arithmetic, then emits it.
inline bool ScalarTriangle(Job& job, const Viewport& vp, uint32_t draw, int cull, bool depthClip, const Corner* v0,
                           const Corner* v1, const Corner* v2) {
    const int64_t area = int64_t{v1->X - v0->X} * (v2->Y - v0->Y) - int64_t{v2->X - v0->X} * (v1->Y - v0->Y);
    if (area == 0 || (cull == D3DCULL_CCW && area < 0) || (cull == D3DCULL_CW && area > 0)) return true;
    const int32_t minX = std::min({v0->X, v1->X, v2->X}), maxX = std::max({v0->X, v1->X, v2->X});
    const int32_t minY = std::min({v0->Y, v1->Y, v2->Y}), maxY = std::max({v0->Y, v1->Y, v2->Y});
    const int bx0 = std::max((minX + 255) >> 8, 0), bx1 = std::min(maxX >> 8, vp.width - 1);
    const int by0 = std::max((minY + 255) >> 8, 0), by1 = std::min(maxY >> 8, vp.height - 1);
    if (bx0 > bx1 || by0 > by1) return true;
    return EmitTriangle(job, vp, draw, depthClip, v0, v1, v2, area, bx0, by0, bx1, by1);
}

}  // namespace soft::SOFT_ISA
