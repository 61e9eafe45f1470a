// Front end of the CPU rasterizer, eight triangles at a time: the instance offset, projection and
// snapping of a draw's vertices, out-codes, culling, rejection of triangles that cover no pixel
// centre, then set-up (setup.h), clipping (clip.h) or front-end shading (fragments.h), and the
// per-job sort of tile bins. Clip space is Direct3D 9's (0 <= z <= w): inside the guard band the
// scissor clips x and y and the tile pass cuts pixels outside 0 <= z/w <= 1.
// Compiled once per instruction set (SOFT_ISA); not here: pixels, which the tile pass draws.
#pragma once

#include "platform/d3d/d3d9.h"
#include "platform/soft/clip.h"
#include "platform/soft/fragments.h"
#include "platform/soft/setup.h"
#include "platform/soft/simd.h"
#include "platform/soft/soft_types.h"

#include <algorithm>
#include <type_traits>

namespace soft::SOFT_ISA {

// One draw: offset, project and snap its vertices, then cull, reject, set up and bin its faces.
inline bool FrontEndDraw(Job& job, const Viewport& vp, const DrawRecord& d, uint32_t drawIndex, Scratch& s) {
    const Mesh& mesh = *d.mesh;
    const int nv = mesh.paddedVertices;
    const float* block = d.block;
    const F8 ox = Splat(d.offset[0]), oy = Splat(d.offset[1]), oz = Splat(d.offset[2]);
    const F8 hw = Splat(vp.halfWidth), hh = Splat(vp.halfHeight), gb = Splat(kGuardBand);
    I8 codeOr = SplatI(0), codeAnd = SplatI(-1);
    I8 minX = SplatI(INT32_MAX), maxX = SplatI(INT32_MIN), minY = minX, maxY = maxX;
    // Vertices packed as they are projected (see below), relative to a corner predicted from the
    // first vertex; a draw that strays too far from it is not packed.
    I8 packBaseX, packBaseY;
    {
        const float x = block[kA * nv] + d.offset[0], y = block[kB * nv] + d.offset[1], w = block[kD * nv] + d.offset[2];
        const float iw = 1.0f / w;
        const int32_t X = RoundScalar(((x * iw) * vp.halfWidth + vp.halfWidth) * 256.0f);
        const int32_t Y = RoundScalar((vp.halfHeight - (y * iw) * vp.halfHeight) * 256.0f);
        // A first vertex off any sensible screen gives a corner that no draw fits.
        // On a pixel boundary, so that a packed coordinate's upper bits are its pixel column or row.
        packBaseX = SplatI(static_cast<int32_t>(std::clamp<int64_t>(int64_t{X} - (1 << 13), INT32_MIN / 2, INT32_MAX / 2)) & ~255);
        packBaseY = SplatI(static_cast<int32_t>(std::clamp<int64_t>(int64_t{Y} - (1 << 15), INT32_MIN / 2, INT32_MAX / 2)) & ~255);
    }
    // The bounds of the mesh's transformed vertices, offset like them (rounding keeps the order):
    // when they lie inside every plane, so does each vertex, whose out-codes need no computing; and
    // when the screen box they give holds no pixel centre, nothing is drawn.
    const float* bounds = block + static_cast<size_t>(nv) * kBlockArrays;
    const float wLeast = bounds[kLeastD] + d.offset[2], wMost = bounds[kMostD] + d.offset[2];
    const float xLeast = bounds[kLeastA] + d.offset[0], xMost = bounds[kMostA] + d.offset[0];
    const float yLeast = bounds[kLeastB] + d.offset[1], yMost = bounds[kMostB] + d.offset[1];
    const float guard = wLeast * kGuardBand;
    const bool inside = wLeast > 0.0f && bounds[kLeastZ] >= 0.0f && bounds[kMostZ] <= wLeast && xMost <= guard &&
                        xLeast >= -guard && yMost <= guard && yLeast >= -guard;
    if (inside) {
        const float iwLeast = 1.0f / wMost, iwMost = 1.0f / wLeast;  // x · iw is extreme at the corners
        const float px[4] = {xLeast * iwLeast, xLeast * iwMost, xMost * iwLeast, xMost * iwMost};
        const float py[4] = {yLeast * iwLeast, yLeast * iwMost, yMost * iwLeast, yMost * iwMost};
        const float pxLeast = std::min({px[0], px[1], px[2], px[3]}), pxMost = std::max({px[0], px[1], px[2], px[3]});
        const float pyLeast = std::min({py[0], py[1], py[2], py[3]}), pyMost = std::max({py[0], py[1], py[2], py[3]});
        auto screenX = [&](float p) { return RoundScalar((p * vp.halfWidth + vp.halfWidth) * 256.0f); };
        auto screenY = [&](float p) { return RoundScalar((vp.halfHeight - p * vp.halfHeight) * 256.0f); };
        const int bx0 = std::max((screenX(pxLeast) + 255) >> 8, 0), bx1 = std::min(screenX(pxMost) >> 8, vp.width - 1);
        const int by0 = std::max((screenY(pyMost) + 255) >> 8, 0), by1 = std::min(screenY(pyLeast) >> 8, vp.height - 1);
        if (bx0 > bx1 || by0 > by1) return true;
    }
    auto project = [&](auto allInside) SOFT_LAMBDA_INLINE {
        for (int i = 0; i < nv; i += 8) {
            const F8 x = LoadF(block + kA * nv + i) + ox;
            const F8 y = LoadF(block + kB * nv + i) + oy;
            const F8 w = LoadF(block + kD * nv + i) + oz;
            const F8 z = LoadF(block + kZ * nv + i);
            I8 code = SplatI(0);
            if constexpr (!allInside) {
                const F8 gw = w * gb;
                code = ((z < 0.0f) & kOutNear) | ((z > w) & kOutFar) | ((x > gw) & kOutRight) | ((x < -gw) & kOutLeft) |
                       ((y > gw) & kOutUp) | ((y < -gw) & kOutDown) | ((w <= 0.0f) & kOutW);
                Store(&s.code[i], code);
                codeOr |= code;
                codeAnd &= code;
            }
            const F8 iw = Splat(1.0f) / w;
            const F8 sx = (x * iw) * hw + hw;
            const F8 sy = hh - (y * iw) * hh;
            const I8 X = Round(sx * 256.0f), Y = Round(sy * 256.0f);
            Store(&s.X[i], X);
            Store(&s.Y[i], Y);
            Store(&s.packed[i], (X - packBaseX) | ((code & kOutDepth) << 14) |
                                    reinterpret_cast<I8>(reinterpret_cast<U8>(Y - packBaseY) << 16));
            Store(&s.z[i], z * iw);
            Store(&s.iw[i], iw);
            minX = Min(minX, X); maxX = Max(maxX, X);
            minY = Min(minY, Y); maxY = Max(maxY, Y);
        }
    };
    if (inside) {
        codeAnd = SplatI(0);
        project(std::true_type{});
    } else {
        project(std::false_type{});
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
    // A draw without geometric clipping whose vertices lie within 32 × 128 pixels of the first one
    // has each vertex packed into one word (x 14 bits, near, far, y 16 bits, relative to the
    // predicted corner), so eight triangles take three gathers instead of nine.
    const int32_t baseX = packBaseX[0], baseY = packBaseY[0];
    const bool packed = !(anyOut & kOutGeometric) && int64_t{mnX} >= baseX && int64_t{mxX} < int64_t{baseX} + (1 << 14) &&
                        int64_t{mnY} >= baseY && int64_t{mxY} < int64_t{baseY} + (1 << 16);
    const int32_t* X = s.X.data();
    const int32_t* Y = s.Y.data();
    FragmentQueue queue;
    // The faces, `width` at a time; lanes are handled in face order.
    auto faces = [&]<typename IV, typename UV>(int width) -> bool {
        const IV zero = IV{}, width1 = SplatV<IV>(vp.width - 1), height1 = SplatV<IV>(vp.height - 1);
        const IV limit = SplatV<IV>(1 << 15), bx = SplatV<IV>(baseX), by = SplatV<IV>(baseY);
        // The packed corners of a group of faces.
        auto pick = [&]([[maybe_unused]] int f, IV a, IV b, IV c, IV& p0, IV& p1, IV& p2) SOFT_LAMBDA_INLINE {
#ifdef SOFT_AVX512
            if constexpr (sizeof(IV) == 64) {
                // The group's vertices lie in 32 consecutive words: two loads and permutes.
                if (const int32_t w0 = mesh.window[f >> 4]; w0 >= 0) {
                    const __m512i lo = _mm512_loadu_si512(s.packed.data() + w0);
                    const __m512i hi = _mm512_loadu_si512(s.packed.data() + w0 + 16);
                    auto permute = [&](IV index) {
                        return reinterpret_cast<IV>(_mm512_permutex2var_epi32(lo, reinterpret_cast<__m512i>(index - w0), hi));
                    };
                    p0 = permute(a); p1 = permute(b); p2 = permute(c);
                    return;
                }
            }
#endif
            p0 = Gather(s.packed.data(), a); p1 = Gather(s.packed.data(), b); p2 = Gather(s.packed.data(), c);
        };
        // The faces of a packed group (a bit each) that face the viewer and may cover a pixel
        // centre: a face whose corners all lie strictly inside one pixel column (between two
        // columns of centres), or all inside one row, covers none. Without branches, for the first pass.
        auto candidates = [&](int f) SOFT_LAMBDA_INLINE -> int {
            const IV a = LoadV<IV>(&mesh.i0[f]), b = LoadV<IV>(&mesh.i1[f]), c = LoadV<IV>(&mesh.i2[f]);
            IV p0, p1, p2;
            pick(f, a, b, c, p0, p1, p2);
            const IV low = SplatV<IV>(0x3FFF);
            const IV x0 = p0 & low, y0 = reinterpret_cast<IV>(reinterpret_cast<UV>(p0) >> 16);
            const IV dx1 = (p1 & low) - x0, dy1 = reinterpret_cast<IV>(reinterpret_cast<UV>(p1) >> 16) - y0;
            const IV dx2 = (p2 & low) - x0, dy2 = reinterpret_cast<IV>(reinterpret_cast<UV>(p2) >> 16) - y0;
            const IV area = dx1 * dy2 - dx2 * dy1;
            const IV front = cull == D3DCULL_CCW ? area > 0 : cull == D3DCULL_CW ? area < 0 : area != 0;
            // Per 16-bit half (x, then y): the pixel column or row, and the position inside it.
            const IV cells = SplatV<IV>(0xFF003F00), fractions = SplatV<IV>(0x00FF00FF);
            const IV moved = (p0 ^ p1) | (p0 ^ p2);
#ifdef SOFT_AVX512
            if constexpr (sizeof(IV) == 64) {
                auto m = [](IV v) { return reinterpret_cast<__m512i>(v); };
                __mmask32 none = _mm512_testn_epi16_mask(m(moved), m(cells));
                none = _mm512_mask_test_epi16_mask(none, m(p0), m(fractions));
                none = _mm512_mask_test_epi16_mask(none, m(p1), m(fractions));
                none = _mm512_mask_test_epi16_mask(none, m(p2), m(fractions));
                const __m512i halves = _mm512_movm_epi16(none);
                return _mm512_testn_epi32_mask(halves, halves) & MoveMask(front);
            }
#endif
            typedef int16_t WV __attribute__((vector_size(sizeof(IV))));
            const WV same = reinterpret_cast<WV>(moved & cells) == 0;
            const WV inside = (reinterpret_cast<WV>(p0 & fractions) != 0) & (reinterpret_cast<WV>(p1 & fractions) != 0) &
                              (reinterpret_cast<WV>(p2 & fractions) != 0);
            return MoveMask((reinterpret_cast<IV>(same & inside) == 0) & front);
        };
        // A group's corners, culling and the test whether any face faces the viewer with a pixel
        // centre in its box (unclamped, before the screen limits), or needs clipping.
        struct Group {
            IV a, b, c, x0, y0, x1, y1, x2, y2, clip, depthClip, special, area, cx0, cx1, cy0, cy1, keep;
        };
        // For faces a, b, c; `corners` gives their packed corners (packed draws only).
        auto groupOf = [&](IV a, IV b, IV c, auto corners) SOFT_LAMBDA_INLINE {
            Group g;
            g.a = a; g.b = b; g.c = c;
            IV x0, y0, x1, y1, x2, y2;
            IV live = SplatV<IV>(-1), clip = zero, depthClip = zero, big = zero;
            if (packed || sizeof(IV) == 64) {  // the sixteen-wide loop runs only on packed draws
                IV p0, p1, p2;
                corners(p0, p1, p2);
                const IV low = SplatV<IV>(0x3FFF);
                x0 = (p0 & low) + bx; x1 = (p1 & low) + bx; x2 = (p2 & low) + bx;
                y0 = reinterpret_cast<IV>(reinterpret_cast<UV>(p0) >> 16) + by;
                y1 = reinterpret_cast<IV>(reinterpret_cast<UV>(p1) >> 16) + by;
                y2 = reinterpret_cast<IV>(reinterpret_cast<UV>(p2) >> 16) + by;
                const IV depthBits = SplatV<IV>(kOutDepth << 14);
                live = (p0 & p1 & p2 & depthBits) == 0;
                depthClip = ((p0 | p1 | p2) & depthBits) != 0;
            } else {
                x0 = Gather(X, a); y0 = Gather(Y, a);
                x1 = Gather(X, b); y1 = Gather(Y, b);
                x2 = Gather(X, c); y2 = Gather(Y, c);
                if (anyOut) {
                    const IV c0 = Gather(s.code.data(), a), c1 = Gather(s.code.data(), b), c2 = Gather(s.code.data(), c);
                    const IV any = c0 | c1 | c2;
                    live = (c0 & c1 & c2) == 0;
                    clip = ((any & kOutGeometric) != 0) & live;
                    depthClip = (any & kOutDepth) != 0;
                }
            }
            const IV dx1 = x1 - x0, dy1 = y1 - y0, dx2 = x2 - x0, dy2 = y2 - y0;
            // Edges of 128 pixels or more could overflow the 32-bit area: those take the scalar path.
            if (!packed && sizeof(IV) != 64)
                big = (Max(dx1, -dx1) >= limit) | (Max(dy1, -dy1) >= limit) | (Max(dx2, -dx2) >= limit) |
                      (Max(dy2, -dy2) >= limit);
            g.special = (clip | big) & live;
            g.area = dx1 * dy2 - dx2 * dy1;
            const IV front = cull == D3DCULL_CCW ? g.area > 0 : cull == D3DCULL_CW ? g.area < 0 : g.area != 0;
            g.cx0 = (Min(x0, Min(x1, x2)) + 255) >> 8; g.cx1 = Max(x0, Max(x1, x2)) >> 8;
            g.cy0 = (Min(y0, Min(y1, y2)) + 255) >> 8; g.cy1 = Max(y0, Max(y1, y2)) >> 8;
            g.keep = live & ~g.special & front & (g.cx0 <= g.cx1) & (g.cy0 <= g.cy1);
            g.x0 = x0; g.y0 = y0; g.x1 = x1; g.y1 = y1; g.x2 = x2; g.y2 = y2;
            g.clip = clip; g.depthClip = depthClip;
            return g;
        };
        auto group = [&](int f) SOFT_LAMBDA_INLINE {
            const IV a = LoadV<IV>(&mesh.i0[f]), b = LoadV<IV>(&mesh.i1[f]), c = LoadV<IV>(&mesh.i2[f]);
            return groupOf(a, b, c, [&](IV& p0, IV& p1, IV& p2) { pick(f, a, b, c, p0, p1, p2); });
        };
        // Works on the faces of a group that are kept or need clipping; false when out of room.
        auto work = [&](const Group& g) SOFT_LAMBDA_INLINE -> bool {
            const IV a = g.a, b = g.b, c = g.c, x0 = g.x0, y0 = g.y0, x1 = g.x1, y1 = g.y1, x2 = g.x2, y2 = g.y2;
            const IV clip = g.clip, depthClip = g.depthClip, special = g.special, area = g.area;
            const IV cx0 = g.cx0, cx1 = g.cx1, cy0 = g.cy0, cy1 = g.cy1;
            IV keep = g.keep;
            const IV bx0 = Max(cx0, zero), bx1 = Min(cx1, width1), by0 = Max(cy0, zero), by1 = Min(cy1, height1);
            keep &= (bx0 <= bx1) & (by0 <= by1);
            // A clockwise triangle whose box holds at most 2 × 2 pixel centres: test those centres
            // exactly (edge functions relative to a corner fit 32 bits here); drop it if none is
            // in, else shade its pixels here as fragments.
            IV small = zero, eBase[3], eStepX[3], eStepY[3], in[4];  // set where small can be set
            if (cull == D3DCULL_CCW && MoveMask(keep)) {
                small = (bx1 - bx0 <= 1) & (by1 - by0 <= 1);
                const IV px = bx0 << 8, py = by0 << 8;
                const IV step = SplatV<IV>(256);
                in[0] = in[1] = in[2] = in[3] = SplatV<IV>(-1);
                const IV xs[3] = {x0, x1, x2}, ys[3] = {y0, y1, y2};
                for (int k = 0; k < 3; ++k) {
                    const IV ax = xs[k], ay = ys[k], ex = xs[k == 2 ? 0 : k + 1] - ax, ey = ys[k == 2 ? 0 : k + 1] - ay;
                    const IV owned = (ey < 0) | ((ey == 0) & (ex > 0));  // left or top edge: its centres are in
                    const IV e = ex * (py - ay) - ey * (px - ax);
                    const IV biased = e - ((owned == 0) & SplatV<IV>(1));
                    const IV dx = zero - ey * step, dy = ex * step;
                    eBase[k] = e; eStepX[k] = dx; eStepY[k] = dy;
                    in[0] &= biased >= 0;
                    in[1] &= (biased + dx) >= 0;
                    in[2] &= (biased + dy) >= 0;
                    in[3] &= (biased + dx + dy) >= 0;
                }
                const IV wide = bx1 > bx0, tall = by1 > by0;
                in[1] &= wide;
                in[2] &= tall;
                in[3] &= wide & tall;
                keep &= ~small | in[0] | in[1] | in[2] | in[3];
            } else {
                eBase[0] = eBase[1] = eBase[2] = eStepX[0] = eStepX[1] = eStepX[2] = zero;
                eStepY[0] = eStepY[1] = eStepY[2] = in[0] = in[1] = in[2] = in[3] = zero;
            }
            const int fragmentMask = MoveMask(keep & small), keepMask = MoveMask(keep);
            // Padding faces past the real count are degenerate, so they are never kept or special.
            for (int lanes = keepMask | MoveMask(special); lanes; lanes &= lanes - 1) {
                const int k = __builtin_ctz(lanes);
                const int boxWidth = bx1[k] - bx0[k] + 1, boxHeight = by1[k] - by0[k] + 1;
                if (fragmentMask & (1 << k)) {
                    const int32_t e[3] = {eBase[0][k], eBase[1][k], eBase[2][k]};
                    const int32_t dx[3] = {eStepX[0][k], eStepX[1][k], eStepX[2][k]};
                    const int32_t dy[3] = {eStepY[0][k], eStepY[1][k], eStepY[2][k]};
                    const int covered = (in[0][k] & 1) | (in[1][k] & 2) | (in[2][k] & 4) | (in[3][k] & 8);
                    if (!QueueFragments(queue, job, vp, d, drawIndex, mesh, s, a[k], b[k], c[k], bx0[k], by0[k], 2,
                                        covered, e, dx, dy, 1.0f / static_cast<float>(area[k]), depthClip[k] != 0))
                        return false;
                } else if ((keepMask & (1 << k)) && cull == D3DCULL_CCW && boxWidth * boxHeight <= 8 &&
                           bx0[k] == cx0[k] && bx1[k] == cx1[k] && by0[k] == cy0[k] && by1[k] == cy1[k]) {
                    // Up to eight centres, the whole triangle within its box's few pixels: also
                    // shaded here (the edge values stay small).
                    const int32_t e[3] = {eBase[0][k], eBase[1][k], eBase[2][k]};
                    const int32_t dx[3] = {eStepX[0][k], eStepX[1][k], eStepX[2][k]};
                    const int32_t dy[3] = {eStepY[0][k], eStepY[1][k], eStepY[2][k]};
                    const int covered = CoveredCentres(boxWidth, boxHeight, e, dx, dy);
                    if (covered && !QueueFragments(queue, job, vp, d, drawIndex, mesh, s, a[k], b[k], c[k], bx0[k],
                                                   by0[k], boxWidth, covered, e, dx, dy,
                                                   1.0f / static_cast<float>(area[k]), depthClip[k] != 0))
                        return false;
                } else if (keepMask & (1 << k)) {
                    Corner v[3];
                    corner(a[k], v[0]); corner(b[k], v[1]); corner(c[k], v[2]);
                    if (!EmitTriangle(job, vp, drawIndex, depthClip[k] != 0, &v[0], &v[1], &v[2], area[k], bx0[k],
                                      by0[k], bx1[k], by1[k]))
                        return false;
                } else if (clip[k]) {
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
            return true;
        };
        // Most groups of small, distant meshes keep nothing: a first pass without branches finds
        // the groups that keep a face, a second works on those.
        constexpr int kBatch = 64;
#ifdef SOFT_AVX512
        if constexpr (sizeof(IV) == 64) {
            if (mesh.paddedFaces >= 64) {
                // Sixteen lanes, a mesh of several groups: the first pass gathers the candidate faces
                // themselves, so that the second tests and sets them up sixteen at a time instead of
                // one sparse group at a time.
                alignas(64) int32_t found[kBatch * 16];
                const __m512i lanes = _mm512_set_epi32(15, 14, 13, 12, 11, 10, 9, 8, 7, 6, 5, 4, 3, 2, 1, 0);
                for (int batch = 0; batch < mesh.paddedFaces; batch += kBatch * 16) {
                    const int batchEnd = std::min(mesh.paddedFaces, batch + kBatch * 16);
                    int count = 0;
                    for (int f = batch; f < batchEnd; f += 16) {
                        const __mmask16 m = static_cast<__mmask16>(candidates(f));
                        _mm512_mask_compressstoreu_epi32(found + count, m, _mm512_add_epi32(lanes, _mm512_set1_epi32(f)));
                        count += __builtin_popcount(m);
                    }
                    for (int n = 0; n < count; n += 16) {
                        const __mmask16 valid = count - n >= 16 ? 0xFFFF : static_cast<__mmask16>((1u << (count - n)) - 1);
                        const __m512i face = _mm512_maskz_loadu_epi32(valid, found + n);
                        auto gather = [&](const int32_t* base, __m512i index) {
                            return reinterpret_cast<IV>(_mm512_mask_i32gather_epi32(_mm512_setzero_si512(), valid, index, base, 4));
                        };
                        const IV a = gather(mesh.i0.data(), face), b = gather(mesh.i1.data(), face), c = gather(mesh.i2.data(), face);
                        Group g = groupOf(a, b, c, [&](IV& p0, IV& p1, IV& p2) {
                            p0 = gather(s.packed.data(), reinterpret_cast<__m512i>(a));
                            p1 = gather(s.packed.data(), reinterpret_cast<__m512i>(b));
                            p2 = gather(s.packed.data(), reinterpret_cast<__m512i>(c));
                        });
                        const IV inBatch = reinterpret_cast<IV>(_mm512_movm_epi32(valid));
                        g.keep &= inBatch;
                        g.special &= inBatch;
                        if (MoveMask(g.keep | g.special) && !work(g)) return false;
                    }
                }
                return true;
            }
        }
#endif
        int32_t found[kBatch];
        for (int batch = 0; batch < mesh.paddedFaces; batch += kBatch * width) {
            const int batchEnd = std::min(mesh.paddedFaces, batch + kBatch * width);
            int count = 0;
            for (int f = batch; f < batchEnd; f += width) {
                found[count] = f;
                if (packed) {
                    count += candidates(f) != 0;
                } else {
                    const Group g = group(f);
                    count += MoveMask(g.keep | g.special) != 0;
                }
            }
            for (int n = 0; n < count; ++n) {
                const Group g = group(found[n]);
                if (MoveMask(g.keep | g.special) && !work(g)) return false;
            }
        }
        return true;
    };
#ifdef SOFT_AVX512
    if (packed ? !faces.template operator()<I16, U16>(16) : !faces.template operator()<I8, U8>(8)) return false;
#else
    if (!faces.template operator()<I8, U8>(8)) return false;
#endif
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
