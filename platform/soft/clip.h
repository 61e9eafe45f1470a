// Geometric clipping for the few triangles that need it: corners beyond the guard band of 4w in
// x or y, or with w <= 0. Sutherland-Hodgman in clip space against near, far and the guard-band
// planes in a fixed order, each edge cut from its inside corner; the polygon is then fanned.
// Compiled once per instruction set (SOFT_ISA).
#pragma once

#include "platform/soft/setup.h"

#include <utility>

namespace soft::SOFT_ISA {

constexpr int32_t kOutNear = 1, kOutFar = 2, kOutRight = 4, kOutLeft = 8, kOutUp = 16, kOutDown = 32, kOutW = 64;
constexpr int32_t kOutDepth = kOutNear | kOutFar;
constexpr int32_t kOutGeometric = kOutRight | kOutLeft | kOutUp | kOutDown | kOutW;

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

}  // namespace soft::SOFT_ISA
