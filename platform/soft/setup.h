// Front end of the CPU rasterizer, eight triangles at a time: the vertex program, clipping, culling,
// rejection of triangles that cover no pixel centre, triangle set-up and binning into 64 × 64 tiles.
// Clip space is Direct3D 9's (0 <= z <= w). Geometric clipping happens only for corners beyond a
// guard band of 4w in x or y, or with w <= 0; inside it the scissor clips x and y and the tile
// pass cuts pixels outside 0 <= z/w <= 1. Screen y grows downwards; clockwise triangles are front faces.
// Compiled once per instruction set (SOFT_ISA); not here: pixels, which the tile pass draws.
#pragma once

#include "platform/d3d/d3d9.h"
#include "platform/soft/simd.h"
#include "platform/soft/soft_types.h"

#include <algorithm>
#include <utility>

namespace soft::SOFT_ISA {

constexpr int32_t kOutNear = 1, kOutFar = 2, kOutRight = 4, kOutLeft = 8, kOutUp = 16, kOutDown = 32, kOutW = 64;
constexpr int32_t kOutDepth = kOutNear | kOutFar;
constexpr int32_t kOutGeometric = kOutRight | kOutLeft | kOutUp | kOutDown | kOutW;

// The offset-independent part of the vertex program for one mesh under registers c0..c4.
inline void TransformMesh(const Mesh& mesh, const float* r, float* block) {
    const int n = mesh.paddedVertices;
    for (int i = 0; i < n; i += 8) {
        const F8 x = LoadF(&mesh.px[i]), y = LoadF(&mesh.py[i]), z = LoadF(&mesh.pz[i]);
        auto dot = [&](const float* c) { return ((x * Splat(c[0]) + y * Splat(c[1])) + z * Splat(c[2])) + Splat(c[3]); };
        Store(block + kA * n + i, dot(r + 0));
        Store(block + kB * n + i, dot(r + 4));
        Store(block + kZ * n + i, dot(r + 8));
        Store(block + kD * n + i, dot(r + 12));
        Store(block + kLx * n + i, Splat(r[16]) - x);
        Store(block + kLy * n + i, Splat(r[17]) - y);
        Store(block + kLz * n + i, Splat(r[18]) - z);
    }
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
    r.draw = draw;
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
    auto plane = [&](float q0, float q1, float q2, float* out) {
        const float d1 = q1 - q0, d2 = q2 - q0;
        const float dx = (d1 * e2y - d2 * e1y) * inv;
        const float dy = (d2 * e1x - d1 * e2x) * inv;
        out[0] = (q0 + dx * ox) + dy * oy;
        out[1] = dx;
        out[2] = dy;
    };
    plane(v0->z, v1->z, v2->z, r.z);
    plane(v0->iw, v1->iw, v2->iw, r.iw);
    for (int k = 0; k < 6; ++k) plane(v0->t[k] * v0->iw, v1->t[k] * v1->iw, v2->t[k] * v2->iw, r.attr[k]);
    for (int ty = ty0; ty <= ty1; ++ty)
        for (int tx = tx0; tx <= tx1; ++tx) {
            job.logTile[job.logCount] = static_cast<uint16_t>(ty * vp.tilesX + tx);
            job.logRecord[job.logCount] = index;
            ++job.logCount;
        }
    return true;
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

struct ClipVertex {
    float x, y, z, w;
    float t[6];
};

inline float PlaneDistance(const ClipVertex& v, int bit) {
    switch (bit) {
    case kOutNear: return v.z;
    case kOutFar: return v.w - v.z;
    case kOutRight: return v.w * kGuardBand - v.x;
    case kOutLeft: return v.w * kGuardBand + v.x;
    case kOutUp: return v.w * kGuardBand - v.y;
    default: return v.w * kGuardBand + v.y;
    }
}

inline ClipVertex Lerp(const ClipVertex& a, const ClipVertex& b, float t) {
    ClipVertex r;
    r.x = a.x + t * (b.x - a.x);
    r.y = a.y + t * (b.y - a.y);
    r.z = a.z + t * (b.z - a.z);
    r.w = a.w + t * (b.w - a.w);
    for (int k = 0; k < 6; ++k) r.t[k] = a.t[k] + t * (b.t[k] - a.t[k]);
    return r;
}

inline void Project(const ClipVertex& v, const Viewport& vp, Corner& c) {
    const float iw = 1.0f / v.w;
    const float sx = (v.x * iw) * vp.halfWidth + vp.halfWidth;
    const float sy = vp.halfHeight - (v.y * iw) * vp.halfHeight;
    c.X = RoundScalar(sx * 256.0f);
    c.Y = RoundScalar(sy * 256.0f);
    c.z = v.z * iw;
    c.iw = iw;
    for (int k = 0; k < 6; ++k) c.t[k] = v.t[k];
}

// Clips against the planes named in `planes` (near, far, guard band), then fans the polygon.
// Every plane is clipped geometrically here, so the pieces need no per-pixel depth cut.
inline bool ClipTriangle(Job& job, const Viewport& vp, uint32_t draw, int cull, const ClipVertex in[3], int planes) {
    ClipVertex bufA[10], bufB[10];
    ClipVertex* src = bufA;
    ClipVertex* dst = bufB;
    int count = 3;
    for (int k = 0; k < 3; ++k) src[k] = in[k];
    for (int bit = kOutNear; bit <= kOutDown; bit <<= 1) {
        if (!(planes & bit)) continue;
        int out = 0;
        for (int k = 0; k < count; ++k) {
            const ClipVertex& a = src[k];
            const ClipVertex& b = src[k + 1 == count ? 0 : k + 1];
            const float da = PlaneDistance(a, bit), db = PlaneDistance(b, bit);
            if (da >= 0) dst[out++] = a;
            if ((da >= 0) != (db >= 0))
                dst[out++] = da >= 0 ? Lerp(a, b, da / (da - db)) : Lerp(b, a, db / (db - da));
        }
        std::swap(src, dst);
        count = out;
        if (count < 3) return true;
    }
    Corner corners[10];
    for (int k = 0; k < count; ++k) {
        if (!(src[k].w > 0.0f)) return true;
        Project(src[k], vp, corners[k]);
    }
    for (int k = 1; k + 1 < count; ++k)
        if (!ScalarTriangle(job, vp, draw, cull, false, &corners[0], &corners[k], &corners[k + 1])) return false;
    return true;
}

// Pixels of micro-triangles waiting to be shaded eight at a time. Their records and bin entries
// are reserved in submission order when queued; shading fills the records in afterwards.
struct FragmentQueue {
    int count = 0;
    int32_t v0[8], v1[8], v2[8];
    float l0[8], l1[8], l2[8];  // barycentric weights of the corners at the pixel centre
    int32_t slot[8], clip[8];
};

// The scene pixel program at each queued pixel: weights interpolate z/w and 1/w linearly and the
// texture coordinates perspective-correctly, as the plane equations of the tile pass do.
inline void ShadeFragments(FragmentQueue& q, Job& job, const DrawRecord& d, const Mesh& mesh, const Scratch& s) {
    if (q.count == 0) return;
    const int nv = mesh.paddedVertices;
    const I8 live = Lanes() < SplatI(q.count);
    const I8 i0 = Select(live, LoadI(q.v0), SplatI(0)), i1 = Select(live, LoadI(q.v1), SplatI(0)),
             i2 = Select(live, LoadI(q.v2), SplatI(0));
    const F8 l0 = LoadF(q.l0), l1 = LoadF(q.l1), l2 = LoadF(q.l2);
    auto mix = [&](const float* base) { return (l0 * Gather(base, i0) + l1 * Gather(base, i1)) + l2 * Gather(base, i2); };
    const F8 iw0 = Gather(s.iw.data(), i0), iw1 = Gather(s.iw.data(), i1), iw2 = Gather(s.iw.data(), i2);
    const F8 z = mix(s.z.data());
    const F8 w = Splat(1.0f) / ((l0 * iw0 + l1 * iw1) + l2 * iw2);
    auto attribute = [&](const float* base) {
        return ((l0 * (Gather(base, i0) * iw0) + l1 * (Gather(base, i1) * iw1)) + l2 * (Gather(base, i2) * iw2)) * w;
    };
    const F8 t0x = attribute(mesh.nx.data()), t0y = attribute(mesh.ny.data()), t0z = attribute(mesh.nz.data());
    const F8 t1x = attribute(d.block + kLx * nv), t1y = attribute(d.block + kLy * nv), t1z = attribute(d.block + kLz * nv);
    const F8 inv = Splat(1.0f) / Sqrt((t1x * t1x + t1y * t1y) + t1z * t1z);
    const F8 nx = t1x * inv, ny = t1y * inv, nz = t1z * inv;
    F8 sh = (nx * t0x + ny * t0y) + nz * t0z;
    sh = (sh + 1.0f) * 0.9f;
    F8 out[4];
    for (int c = 0; c < 4; ++c) out[c] = Min(Max(sh * d.pixel.colour[c], Splat(0.0f)), Splat(1.0f));
    const I8 dead = (LoadI(q.clip) != 0) & ((z < 0.0f) | (z > 1.0f));
    const I8 depth = Select(dead, SplatI(static_cast<int32_t>(kDeadFragment)),
                            Truncate(Min(Max(z, Splat(0.0f)), Splat(1.0f)) * kDepthScale + 0.5f));
    for (int k = 0; k < q.count; ++k) {
        FragmentRecord& f = job.fragments[q.slot[k]];
        f.depth = static_cast<uint32_t>(depth[k]);
        for (int c = 0; c < 4; ++c) f.colour[c] = out[c][k];
    }
    q.count = 0;
}

// Queues the covered centres of a micro-triangle (clockwise, at most 2 × 2 centres from (px, py)):
// e[k] are the edge values at (px, py), dx[k], dy[k] their steps, inside[n] the coverage of
// centre n = (i, j) as i + 2 j. False when the job has no room left.
inline bool QueueFragments(FragmentQueue& q, Job& job, const Viewport& vp, const DrawRecord& d, uint32_t drawIndex,
                           const Mesh& mesh, const Scratch& s, int v0, int v1, int v2, int px, int py,
                           const int32_t e[3], const int32_t dx[3], const int32_t dy[3], const bool inside[4],
                           float invArea, bool depthClip) {
    for (int n = 0; n < 4; ++n) {
        if (!inside[n]) continue;
        if (job.fragmentCount == job.fragmentCapacity || job.logCount == job.logCapacity) return false;
        const int i = n & 1, j = n >> 1;
        const uint32_t slot = job.fragmentCount++;
        FragmentRecord& f = job.fragments[slot];
        f.x = static_cast<int16_t>(px + i);
        f.y = static_cast<int16_t>(py + j);
        f.draw = drawIndex;
        job.logTile[job.logCount] = static_cast<uint16_t>(((py + j) >> kTileShift) * vp.tilesX + ((px + i) >> kTileShift));
        job.logRecord[job.logCount] = kFragmentBit | slot;
        ++job.logCount;
        // Edge k is opposite corner k + 2: its value over the area is that corner's weight.
        const float e0 = static_cast<float>(e[0] + i * dx[0] + j * dy[0]);
        const float e1 = static_cast<float>(e[1] + i * dx[1] + j * dy[1]);
        const float e2 = static_cast<float>(e[2] + i * dx[2] + j * dy[2]);
        q.v0[q.count] = v0; q.v1[q.count] = v1; q.v2[q.count] = v2;
        q.l0[q.count] = e1 * invArea; q.l1[q.count] = e2 * invArea; q.l2[q.count] = e0 * invArea;
        q.slot[q.count] = static_cast<int32_t>(slot);
        q.clip[q.count] = depthClip;
        if (++q.count == 8) ShadeFragments(q, job, d, mesh, s);
    }
    return true;
}

// One draw: offset, project and snap its vertices, then cull, reject, set up and bin its faces.
inline bool FrontEndDraw(Job& job, const Viewport& vp, const DrawRecord& d, uint32_t drawIndex, Scratch& s) {
    const Mesh& mesh = *d.mesh;
    const int nv = mesh.paddedVertices;
    const float* block = d.block;
    const F8 ox = Splat(d.offset[0]), oy = Splat(d.offset[1]), oz = Splat(d.offset[2]);
    const F8 hw = Splat(vp.halfWidth), hh = Splat(vp.halfHeight), gb = Splat(kGuardBand);
    I8 codeOr = SplatI(0), codeAnd = SplatI(-1);
    I8 minX = SplatI(INT32_MAX), maxX = SplatI(INT32_MIN), minY = minX, maxY = maxX;
    for (int i = 0; i < nv; i += 8) {
        const F8 x = LoadF(block + kA * nv + i) + ox;
        const F8 y = LoadF(block + kB * nv + i) + oy;
        const F8 w = LoadF(block + kD * nv + i) + oz;
        const F8 z = LoadF(block + kZ * nv + i);
        const F8 gw = w * gb;
        const I8 code = ((z < 0.0f) & kOutNear) | ((z > w) & kOutFar) | ((x > gw) & kOutRight) |
                        ((x < -gw) & kOutLeft) | ((y > gw) & kOutUp) | ((y < -gw) & kOutDown) |
                        ((w <= 0.0f) & kOutW);
        const F8 iw = Splat(1.0f) / w;
        const F8 sx = (x * iw) * hw + hw;
        const F8 sy = hh - (y * iw) * hh;
        const I8 X = Round(sx * 256.0f), Y = Round(sy * 256.0f);
        Store(&s.X[i], X);
        Store(&s.Y[i], Y);
        Store(&s.code[i], code);
        Store(&s.z[i], z * iw);
        Store(&s.iw[i], iw);
        codeOr |= code;
        codeAnd &= code;
        minX = Min(minX, X); maxX = Max(maxX, X);
        minY = Min(minY, Y); maxY = Max(maxY, Y);
    }
    int anyOut = 0, allOut = -1;
    int32_t mnX = INT32_MAX, mxX = INT32_MIN, mnY = INT32_MAX, mxY = INT32_MIN;
    for (int k = 0; k < 8; ++k) {
        anyOut |= codeOr[k];
        allOut &= codeAnd[k];
        mnX = std::min(mnX, minX[k]); mxX = std::max(mxX, maxX[k]);
        mnY = std::min(mnY, minY[k]); mxY = std::max(mxY, maxY[k]);
    }
    if (allOut) return true;
    if (!(anyOut & kOutGeometric)) {
        const int bx0 = std::max((mnX + 255) >> 8, 0), bx1 = std::min(mxX >> 8, vp.width - 1);
        const int by0 = std::max((mnY + 255) >> 8, 0), by1 = std::min(mxY >> 8, vp.height - 1);
        if (bx0 > bx1 || by0 > by1) return true;
    }

    auto corner = [&](int v, Corner& c) {
        c.X = s.X[v]; c.Y = s.Y[v]; c.z = s.z[v]; c.iw = s.iw[v];
        c.t[0] = mesh.nx[v]; c.t[1] = mesh.ny[v]; c.t[2] = mesh.nz[v];
        c.t[3] = block[kLx * nv + v]; c.t[4] = block[kLy * nv + v]; c.t[5] = block[kLz * nv + v];
    };
    auto clipVertex = [&](int v, ClipVertex& c) {
        c.x = block[kA * nv + v] + d.offset[0];
        c.y = block[kB * nv + v] + d.offset[1];
        c.z = block[kZ * nv + v];
        c.w = block[kD * nv + v] + d.offset[2];
        c.t[0] = mesh.nx[v]; c.t[1] = mesh.ny[v]; c.t[2] = mesh.nz[v];
        c.t[3] = block[kLx * nv + v]; c.t[4] = block[kLy * nv + v]; c.t[5] = block[kLz * nv + v];
    };

    const int cull = d.cull;
    // A draw without geometric clipping whose vertices span under 64 × 256 pixels packs each
    // vertex into one word (x 14 bits, near, far, y 16 bits, relative to the draw's corner), so
    // eight triangles take three gathers instead of nine.
    const bool packed = !(anyOut & kOutGeometric) && mxX - mnX < (1 << 14) && mxY - mnY < (1 << 16);
    if (packed) {
        const I8 baseX = SplatI(mnX), baseY = SplatI(mnY);
        for (int i = 0; i < nv; i += 8) {
            const I8 code = LoadI(&s.code[i]);
            const I8 word = (LoadI(&s.X[i]) - baseX) | ((code & kOutDepth) << 14) |
                            reinterpret_cast<I8>(reinterpret_cast<U8>(LoadI(&s.Y[i]) - baseY) << 16);
            Store(&s.packed[i], word);
        }
    }
    const I8 width1 = SplatI(vp.width - 1), height1 = SplatI(vp.height - 1), zero = SplatI(0);
    const I8 limit = SplatI(1 << 15);
    const int32_t* X = s.X.data();
    const int32_t* Y = s.Y.data();
    FragmentQueue queue;
    for (int f = 0; f < mesh.paddedFaces; f += 8) {
        const I8 a = LoadI(&mesh.i0[f]), b = LoadI(&mesh.i1[f]), c = LoadI(&mesh.i2[f]);
        I8 x0, y0, x1, y1, x2, y2;
        I8 live = SplatI(-1), clip = zero, depthClip = zero, big = zero;
        if (packed) {
            const I8 p0 = Gather(s.packed.data(), a), p1 = Gather(s.packed.data(), b), p2 = Gather(s.packed.data(), c);
            const I8 low = SplatI(0x3FFF), baseX = SplatI(mnX), baseY = SplatI(mnY);
            x0 = (p0 & low) + baseX; x1 = (p1 & low) + baseX; x2 = (p2 & low) + baseX;
            y0 = reinterpret_cast<I8>(reinterpret_cast<U8>(p0) >> 16) + baseY;
            y1 = reinterpret_cast<I8>(reinterpret_cast<U8>(p1) >> 16) + baseY;
            y2 = reinterpret_cast<I8>(reinterpret_cast<U8>(p2) >> 16) + baseY;
            const I8 depthBits = SplatI(kOutDepth << 14);
            live = (p0 & p1 & p2 & depthBits) == 0;
            depthClip = ((p0 | p1 | p2) & depthBits) != 0;
        } else {
            x0 = Gather(X, a); y0 = Gather(Y, a);
            x1 = Gather(X, b); y1 = Gather(Y, b);
            x2 = Gather(X, c); y2 = Gather(Y, c);
            if (anyOut) {
                const I8 c0 = Gather(s.code.data(), a), c1 = Gather(s.code.data(), b), c2 = Gather(s.code.data(), c);
                const I8 any = c0 | c1 | c2;
                live = (c0 & c1 & c2) == 0;
                clip = ((any & kOutGeometric) != 0) & live;
                depthClip = (any & kOutDepth) != 0;
            }
        }
        const I8 dx1 = x1 - x0, dy1 = y1 - y0, dx2 = x2 - x0, dy2 = y2 - y0;
        // Edges of 128 pixels or more could overflow the 32-bit area: those take the scalar path.
        if (!packed)
            big = (Max(dx1, -dx1) >= limit) | (Max(dy1, -dy1) >= limit) | (Max(dx2, -dx2) >= limit) |
                  (Max(dy2, -dy2) >= limit);
        const I8 special = (clip | big) & live;
        const I8 area = dx1 * dy2 - dx2 * dy1;
        const I8 front = cull == D3DCULL_CCW ? area > 0 : cull == D3DCULL_CW ? area < 0 : area != 0;
        // Whole groups facing away are common (neighbouring faces face alike).
        if (!MoveMask((front & live) | special)) continue;
        const I8 bx0 = Max((Min(x0, Min(x1, x2)) + 255) >> 8, zero);
        const I8 bx1 = Min(Max(x0, Max(x1, x2)) >> 8, width1);
        const I8 by0 = Max((Min(y0, Min(y1, y2)) + 255) >> 8, zero);
        const I8 by1 = Min(Max(y0, Max(y1, y2)) >> 8, height1);
        I8 keep = live & ~special & front & (bx0 <= bx1) & (by0 <= by1);
        // A clockwise triangle whose box holds at most 2 × 2 pixel centres: test those centres
        // exactly (edge functions relative to a corner fit 32 bits here); drop it if none is in,
        // else shade its pixels here as fragments.
        I8 small = zero, eBase[3], eStepX[3], eStepY[3], in[4];  // set where small can be set
        if (cull == D3DCULL_CCW && MoveMask(keep)) {
            small = (bx1 - bx0 <= 1) & (by1 - by0 <= 1);
            const I8 px = bx0 << 8, py = by0 << 8;
            const I8 step = SplatI(256);
            in[0] = in[1] = in[2] = in[3] = SplatI(-1);
            const I8 xs[3] = {x0, x1, x2}, ys[3] = {y0, y1, y2};
            for (int k = 0; k < 3; ++k) {
                const I8 ax = xs[k], ay = ys[k], ex = xs[k == 2 ? 0 : k + 1] - ax, ey = ys[k == 2 ? 0 : k + 1] - ay;
                const I8 owned = (ey < 0) | ((ey == 0) & (ex > 0));  // left or top edge: its centres are in
                const I8 e = ex * (py - ay) - ey * (px - ax);
                const I8 biased = e - ((owned == 0) & SplatI(1));
                const I8 dx = zero - ey * step, dy = ex * step;
                eBase[k] = e; eStepX[k] = dx; eStepY[k] = dy;
                in[0] &= biased >= 0;
                in[1] &= (biased + dx) >= 0;
                in[2] &= (biased + dy) >= 0;
                in[3] &= (biased + dx + dy) >= 0;
            }
            const I8 wide = bx1 > bx0, tall = by1 > by0;
            in[1] &= wide;
            in[2] &= tall;
            in[3] &= wide & tall;
            keep &= ~small | in[0] | in[1] | in[2] | in[3];
        } else {
            eBase[0] = eBase[1] = eBase[2] = eStepX[0] = eStepX[1] = eStepX[2] = zero;
            eStepY[0] = eStepY[1] = eStepY[2] = in[0] = in[1] = in[2] = in[3] = zero;
        }
        const int fragmentMask = MoveMask(keep & small);
        int keepMask = MoveMask(keep), specialMask = MoveMask(special);
        // Padding faces past the real count are degenerate, so they are never kept or special.
        while (keepMask) {
            const int k = __builtin_ctz(keepMask);
            keepMask &= keepMask - 1;
            if (fragmentMask & (1 << k)) {
                const int32_t e[3] = {eBase[0][k], eBase[1][k], eBase[2][k]};
                const int32_t dx[3] = {eStepX[0][k], eStepX[1][k], eStepX[2][k]};
                const int32_t dy[3] = {eStepY[0][k], eStepY[1][k], eStepY[2][k]};
                const bool inside[4] = {in[0][k] != 0, in[1][k] != 0, in[2][k] != 0, in[3][k] != 0};
                if (!QueueFragments(queue, job, vp, d, drawIndex, mesh, s, a[k], b[k], c[k], bx0[k], by0[k], e, dx, dy,
                                    inside, 1.0f / static_cast<float>(area[k]), depthClip[k] != 0))
                    return false;
                continue;
            }
            Corner v[3];
            corner(a[k], v[0]); corner(b[k], v[1]); corner(c[k], v[2]);
            if (!EmitTriangle(job, vp, drawIndex, depthClip[k] != 0, &v[0], &v[1], &v[2], area[k], bx0[k], by0[k],
                              bx1[k], by1[k]))
                return false;
        }
        while (specialMask) {
            const int k = __builtin_ctz(specialMask);
            specialMask &= specialMask - 1;
            if (clip[k]) {
                ClipVertex v[3];
                clipVertex(a[k], v[0]); clipVertex(b[k], v[1]); clipVertex(c[k], v[2]);
                const int planes = s.code[a[k]] | s.code[b[k]] | s.code[c[k]];
                if (!ClipTriangle(job, vp, drawIndex, cull, v, planes)) return false;
            } else {
                Corner v[3];
                corner(a[k], v[0]); corner(b[k], v[1]); corner(c[k], v[2]);
                if (!ScalarTriangle(job, vp, drawIndex, cull, depthClip[k] != 0, &v[0], &v[1], &v[2])) return false;
            }
        }
    }
    ShadeFragments(queue, job, d, mesh, s);
    return true;
}

// A front-end task: its draws, stopping cleanly at a draw boundary when out of room, then its bins.
inline void FrontEndJob(Job& job, const Viewport& vp, const DrawRecord* draws, Scratch& s) {
    job.recordCount = 0;
    job.fragmentCount = 0;
    job.logCount = 0;
    job.cut = job.drawEnd;
    for (uint32_t d = job.drawBegin; d < job.drawEnd; ++d) {
        const uint32_t records = job.recordCount, fragments = job.fragmentCount, log = job.logCount;
        if (!FrontEndDraw(job, vp, draws[d], d, s)) {
            job.recordCount = records;
            job.fragmentCount = fragments;
            job.logCount = log;
            job.cut = d;
            break;
        }
    }
    const int tiles = vp.tilesX * vp.tilesY;
    std::fill(job.tileStart, job.tileStart + tiles + 1, 0u);
    for (uint32_t e = 0; e < job.logCount; ++e) ++job.tileStart[job.logTile[e] + 1];
    for (int t = 0; t < tiles; ++t) job.tileStart[t + 1] += job.tileStart[t];
    std::copy(job.tileStart, job.tileStart + tiles, job.tileCursor);
    for (uint32_t e = 0; e < job.logCount; ++e) job.sorted[job.tileCursor[job.logTile[e]]++] = job.logRecord[e];
}

}  // namespace soft::SOFT_ISA
