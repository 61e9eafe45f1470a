// Small triangles: a triangle whose box holds at most eight pixel centres is not set up; the
// front end shades each centre it covers (the scene pixel program, eight pixels at a time) and
// bins the pixels as packets of up to eight for the tile pass to depth-test and blend.
// Compiled once per instruction set (SOFT_ISA).
#pragma once

#include "platform/soft/shade.h"
#include "platform/soft/simd.h"
#include "platform/soft/soft_types.h"

#include <cstring>

namespace soft::SOFT_ISA {

// Centre n of a box `width` wide (n < 8) lies in column kColumn[width][n] and row kRow[width][n].
alignas(32) inline constexpr int32_t kColumn[9][8] = {{}, {0, 0, 0, 0, 0, 0, 0, 0}, {0, 1, 0, 1, 0, 1, 0, 1},
    {0, 1, 2, 0, 1, 2, 0, 1}, {0, 1, 2, 3, 0, 1, 2, 3}, {0, 1, 2, 3, 4, 0, 1, 2}, {0, 1, 2, 3, 4, 5, 0, 1},
    {0, 1, 2, 3, 4, 5, 6, 0}, {0, 1, 2, 3, 4, 5, 6, 7}};
alignas(32) inline constexpr int32_t kRow[9][8] = {{}, {0, 1, 2, 3, 4, 5, 6, 7}, {0, 0, 1, 1, 2, 2, 3, 3},
    {0, 0, 0, 1, 1, 1, 2, 2}, {0, 0, 0, 0, 1, 1, 1, 1}, {0, 0, 0, 0, 0, 1, 1, 1}, {0, 0, 0, 0, 0, 0, 1, 1},
    {0, 0, 0, 0, 0, 0, 0, 1}, {0, 0, 0, 0, 0, 0, 0, 0}};

// Pixels of micro-triangles waiting to be shaded eight at a time into one packet. The packet is
// reserved with its first pixel; its bin entries are written when it is closed (full, at the end of
// the draw, or before the draw's next triangle record), so they keep the submission order.
struct FragmentQueue {
    int count = 0;
    uint32_t packet = 0;
    int32_t v0[8], v1[8], v2[8];
    float l0[8], l1[8], l2[8];  // barycentric weights of the corners at the pixel centre
    int32_t clip[8], tile[8];
};

// The scene pixel program at each queued pixel: weights interpolate z/w, 1/w and the texture
// coordinates over w linearly, as the plane equations of the tile pass do. Fills in the packet
// and bins it once in each tile its pixels lie in; false when the job has no room left.
inline bool ShadeFragments(FragmentQueue& q, Job& job, const DrawRecord& d, const Mesh& mesh, const Scratch& s) {
    if (q.count == 0) return true;
    int tiles[8], tileCount = 0;
    for (int k = 0; k < q.count; ++k) {
        int t = 0;
        while (t < tileCount && tiles[t] != q.tile[k]) ++t;
        if (t == tileCount) tiles[tileCount++] = q.tile[k];
    }
    if (job.logCount + tileCount > job.logCapacity) return false;
    const int nv = mesh.paddedVertices;
    const I8 live = Lanes() < SplatI(q.count);
    const I8 i0 = Select(live, LoadI(q.v0), SplatI(0)), i1 = Select(live, LoadI(q.v1), SplatI(0)),
             i2 = Select(live, LoadI(q.v2), SplatI(0));
    const F8 l0 = LoadF(q.l0), l1 = LoadF(q.l1), l2 = LoadF(q.l2);
    auto mix = [&](const float* base) { return (l0 * Gather(base, i0) + l1 * Gather(base, i1)) + l2 * Gather(base, i2); };
    const F8 iw0 = Gather(s.iw.data(), i0), iw1 = Gather(s.iw.data(), i1), iw2 = Gather(s.iw.data(), i2);
    const F8 z = mix(s.z.data());
    const F8 iw = (l0 * iw0 + l1 * iw1) + l2 * iw2;
    auto attribute = [&](const float* base) {
        return (l0 * (Gather(base, i0) * iw0) + l1 * (Gather(base, i1) * iw1)) + l2 * (Gather(base, i2) * iw2);
    };
    const F8 u[6] = {attribute(mesh.nx.data()), attribute(mesh.ny.data()), attribute(mesh.nz.data()),
                     attribute(d.block + kLx * nv), attribute(d.block + kLy * nv), attribute(d.block + kLz * nv)};
    F8 out[4];
    ScenePixel(u, iw, d.pixel.colour, out[0], out[1], out[2], out[3]);
    const I8 dead = (LoadI(q.clip) != 0) & ((z < 0.0f) | (z > 1.0f));
    const I8 depth = Select(dead, SplatI(static_cast<int32_t>(kDeadFragment)),
                            Truncate(Min(Max(z, Splat(0.0f)), Splat(1.0f)) * kDepthScale + 0.5f));
    FragmentPacket& p = job.packets[q.packet];
    p.count = static_cast<uint32_t>(q.count);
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
        job.logRecord[job.logCount] = kFragmentBit | q.packet;
        ++job.logCount;
    }
    q.count = 0;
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
        const int n = __builtin_ctz(covered);
        if (q.count == 0) {
            if (job.packetCount == job.packetCapacity) return false;
            q.packet = job.packetCount++;
            job.packets[q.packet].draw = drawIndex;
        }
        const int i = kColumn[width][n], j = kRow[width][n];  // n % width, n / width without dividing
        FragmentPacket& p = job.packets[q.packet];
        p.x[q.count] = static_cast<int16_t>(px + i);
        p.y[q.count] = static_cast<int16_t>(py + j);
        ++job.fragmentCount;
        q.tile[q.count] = ((py + j) >> kTileShift) * vp.tilesX + ((px + i) >> kTileShift);
        // Edge k is opposite corner k + 2: its value over the area is that corner's weight.
        const float e0 = static_cast<float>(e[0] + i * dx[0] + j * dy[0]);
        const float e1 = static_cast<float>(e[1] + i * dx[1] + j * dy[1]);
        const float e2 = static_cast<float>(e[2] + i * dx[2] + j * dy[2]);
        q.v0[q.count] = v0; q.v1[q.count] = v1; q.v2[q.count] = v2;
        q.l0[q.count] = e1 * invArea; q.l1[q.count] = e2 * invArea; q.l2[q.count] = e0 * invArea;
        q.clip[q.count] = depthClip;
        if (++q.count == 8 && !ShadeFragments(q, job, d, mesh, s)) return false;
    }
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
