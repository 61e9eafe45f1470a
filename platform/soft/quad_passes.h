// Screen-quad passes, eight pixels of a row at a time: bilinear or point samples from tabulated
// taps with border texels, the glow program or the plain texel, the depth test of the quad's
// constant depth, blending, masked stores. Channel values are in units 0..255 until stored.
// Glow program: seven taps, summed in the order w2·S(-2), w3·S(-3), w1·S(-1), w0·S(0), w1·S(1),
// w2·S(2), w3·S(3), times c0.w; opaque black when max(rgb of S(0)) − c0.z < 0.
// Compiled once per instruction set (SOFT_ISA); the tap tables are built by quad.cpp.
#pragma once

#include "platform/d3d/d3d9.h"
#include "platform/soft/blend.h"
#include "platform/soft/raster.h"
#include "platform/soft/simd.h"
#include "platform/soft/soft_types.h"

#include <algorithm>
#include <type_traits>

namespace soft::SOFT_ISA {

// The integer vector of a float vector's width: I8 for F8, I16 for F16.
template <typename F>
struct IntVector;
template <>
struct IntVector<F8> {
    using type = I8;
};
#ifdef SOFT_AVX512
template <>
struct IntVector<F16> {
    using type = I16;
};
#endif
template <typename F>
using IntOf = typename IntVector<F>::type;

// Channel planes B, G, R, A of eight pixels (F8), or of sixteen (F16, with AVX-512).
template <typename F>
struct TexelOf {
    F c[4];
};
using Texel8 = TexelOf<F8>;

template <typename I>
SOFT_INLINE I LaneIndices() {
    I lanes;
    for (int l = 0; l < static_cast<int>(sizeof(I) / sizeof(int32_t)); ++l) lanes[l] = l;
    return lanes;
}

template <typename I>
SOFT_INLINE bool AllLanes(I mask) {
    return MoveMask(mask) == (1 << (sizeof(I) / sizeof(int32_t))) - 1;
}

#ifdef SOFT_AVX2
// Lane l of the result is lane index[l] of v.
SOFT_INLINE I8 Permute(I8 v, I8 index) {
    return reinterpret_cast<I8>(_mm256_permutevar8x32_epi32(reinterpret_cast<__m256i>(v), reinterpret_cast<__m256i>(index)));
}
#endif
#ifdef SOFT_AVX512
SOFT_INLINE I16 Permute(I16 v, I16 index) {
    return reinterpret_cast<I16>(_mm512_permutexvar_epi32(reinterpret_cast<__m512i>(index), reinterpret_cast<__m512i>(v)));
}
#endif

// The pixels of texture row `row` at the lanes' columns; a row or column of -1 (outside the
// texture) gives the border colour.
template <typename F>
SOFT_INLINE IntOf<F> FetchPixels(const QuadPass& q, int row, IntOf<F> column) {
    using I = IntOf<F>;
    const int width = q.texture->width;
    const int32_t* texels = reinterpret_cast<const int32_t*>(q.texture->pixels);
    if (row >= 0 && column[0] >= 0) {
        const int32_t* line = texels + static_cast<size_t>(row) * width;
        // Consecutive texels of one row (a blur at the source's size): one load.
        if (AllLanes(column - column[0] == LaneIndices<I>())) return LoadV<I>(line + column[0]);
#ifdef SOFT_AVX2
        constexpr int kLanes = sizeof(F) / sizeof(float);
        // Columns within a run of as many texels as lanes (a magnified source): one load of the
        // run, inside the row, and a permute.
        if (width >= kLanes) {
            const int start = std::min(column[0], width - kLanes);
            typedef uint32_t U __attribute__((vector_size(sizeof(I))));
            const I offset = column - start;
            const I inside = reinterpret_cast<U>(offset) < (U{} + static_cast<uint32_t>(kLanes));
            if (AllLanes(inside)) return Permute(LoadV<I>(line + start), offset);
        }
#endif
    }
    const I valid = (I{} + row >= 0) & (column >= 0);
    const I index = Select(valid, (I{} + row) * (I{} + width) + column, I{});
    return Select(valid, Gather(texels, index), I{} + static_cast<int32_t>(q.border));
}

template <typename F>
SOFT_INLINE TexelOf<F> ToTexel(IntOf<F> p) {
    TexelOf<F> t;
    Unpack(p, t.c[2], t.c[1], t.c[0], t.c[3]);
    return t;
}

template <typename F>
SOFT_INLINE TexelOf<F> Fetch(const QuadPass& q, int row, IntOf<F> column) {
    return ToTexel<F>(FetchPixels<F>(q, row, column));
}

#ifdef SOFT_AVX2
// Texels `column` and `column + 1` of a row for every lane (a reduction's bilinear pairs), every
// column inside the row: one 64-bit load per lane, the pairs then split by two shuffles.
SOFT_INLINE void FetchPairs(const int32_t* line, I8 column, I8& first, I8& second) {
    auto pair = [&](int l) { return _mm_loadl_epi64(reinterpret_cast<const __m128i*>(line + column[l])); };
    const __m128i p01 = _mm_unpacklo_epi64(pair(0), pair(1)), p23 = _mm_unpacklo_epi64(pair(2), pair(3));
    const __m128i p45 = _mm_unpacklo_epi64(pair(4), pair(5)), p67 = _mm_unpacklo_epi64(pair(6), pair(7));
    const __m256 lo = _mm256_castsi256_ps(_mm256_inserti128_si256(_mm256_castsi128_si256(p01), p45, 1));
    const __m256 hi = _mm256_castsi256_ps(_mm256_inserti128_si256(_mm256_castsi128_si256(p23), p67, 1));
    first = reinterpret_cast<I8>(_mm256_shuffle_ps(lo, hi, 0x88));
    second = reinterpret_cast<I8>(_mm256_shuffle_ps(lo, hi, 0xDD));
}
#endif
#ifdef SOFT_AVX512
SOFT_INLINE void FetchPairs(const int32_t* line, I16 column, I16& first, I16& second) {
    const __m512i c = reinterpret_cast<__m512i>(column);
    if (AllLanes(column - column[0] == LaneIndices<I16>() * 8)) {
        // Eight texels apart (a reduction to one eighth): eight loads of sixteen texels, each
        // holding two lanes' pairs at 0, 1 and 8, 9 (only those read), sorted by three rounds of
        // permutes.
        const int32_t* at = line + column[0];
        __m512i v[8];
        for (int j = 0; j < 8; ++j) v[j] = _mm512_maskz_loadu_epi32(0x0303, at + 16 * j);
        // Lanes 4j..4j+3: firsts in 0-3, seconds in 4-7.
        const __m512i gather4 = _mm512_setr_epi32(0, 8, 16, 24, 1, 9, 17, 25, 0, 0, 0, 0, 0, 0, 0, 0);
        __m512i a[4];
        for (int j = 0; j < 4; ++j) a[j] = _mm512_permutex2var_epi32(v[2 * j], gather4, v[2 * j + 1]);
        // Lanes 8j..8j+7: firsts in 0-7, seconds in 8-15.
        const __m512i gather8 = _mm512_setr_epi32(0, 1, 2, 3, 16, 17, 18, 19, 4, 5, 6, 7, 20, 21, 22, 23);
        const __m512i b0 = _mm512_permutex2var_epi32(a[0], gather8, a[1]);
        const __m512i b1 = _mm512_permutex2var_epi32(a[2], gather8, a[3]);
        first = reinterpret_cast<I16>(_mm512_shuffle_i64x2(b0, b1, 0x44));
        second = reinterpret_cast<I16>(_mm512_shuffle_i64x2(b0, b1, 0xEE));
        return;
    }
    const __m512i lo = _mm512_i32gather_epi64(_mm512_castsi512_si256(c), line, 4);
    const __m512i hi = _mm512_i32gather_epi64(_mm512_extracti64x4_epi64(c, 1), line, 4);
    const __m512i even = _mm512_setr_epi32(0, 2, 4, 6, 8, 10, 12, 14, 16, 18, 20, 22, 24, 26, 28, 30);
    first = reinterpret_cast<I16>(_mm512_permutex2var_epi32(lo, even, hi));
    second = reinterpret_cast<I16>(_mm512_permutex2var_epi32(lo, _mm512_add_epi32(even, _mm512_set1_epi32(1)), hi));
}
#endif

template <typename F>
SOFT_INLINE TexelOf<F> Lerp(const TexelOf<F>& a, const TexelOf<F>& b, F f) {
    TexelOf<F> r;
    for (int k = 0; k < 4; ++k) r.c[k] = a.c[k] + f * (b.c[k] - a.c[k]);
    return r;
}

// Column taps k of the pixels from column i (lanes past the row's end repeat its last).
template <typename F>
SOFT_INLINE void ColumnTaps(const QuadPass& q, int i, int k, IntOf<F>& i0, IntOf<F>& i1, F& f) {
    const int at = k * q.columnStride + i;
    i0 = LoadV<IntOf<F>>(q.columnI0 + at);
    i1 = LoadV<IntOf<F>>(q.columnI1 + at);
    std::memcpy(&f, q.columnF + at, sizeof f);
}

// Texture rows filtered along the row for one set of columns, the last few kept (a vertical
// blur's taps share their columns, and neighbouring taps their rows).
template <typename F>
struct FilteredMemo {
    static constexpr int kRows = 4;
    int row[kRows] = {-2, -2, -2, -2};  // -1 is the border row
    TexelOf<F> value[kRows];
    int next = 0;
};

// Bilinear: along the row first, then between the two rows. With a memo, rows filtered for the
// same columns before are taken from it.
// A weight of exactly 0 leaves a + 0 · (b − a) = a, so the second texel is not fetched then.
template <typename F>
SOFT_INLINE TexelOf<F> Sample(const QuadPass& q, const AxisTap& row, int i, int k, FilteredMemo<F>* memo = nullptr) {
    using I = IntOf<F>;
    I c0, c1;
    F fx;
    ColumnTaps(q, i, k, c0, c1, fx);
    const bool alongRow = MoveMask(fx != 0.0f) != 0;
#ifdef SOFT_AVX2
    // Both texels of every lane inside the texture, side by side, the lanes' columns apart (a
    // reduction): fetched as pairs.
    const bool pairs = alongRow && !AllLanes(c0 - c0[0] == LaneIndices<I>()) && AllLanes((c0 >= 0) & (c1 == c0 + 1));
#endif
    auto filter = [&](int r) SOFT_LAMBDA_INLINE {
#ifdef SOFT_AVX2
        if (pairs && r >= 0) {
            I first, second;
            FetchPairs(reinterpret_cast<const int32_t*>(q.texture->pixels) + static_cast<size_t>(r) * q.texture->width, c0,
                       first, second);
            return Lerp(ToTexel<F>(first), ToTexel<F>(second), fx);
        }
#endif
        const TexelOf<F> first = Fetch<F>(q, r, c0);
        return alongRow ? Lerp(first, Fetch<F>(q, r, c1), fx) : first;
    };
    // The filtered row by reference, from the memo or from `local`: a copy of the memo's entry,
    // made piecewise, would stall the vector loads that follow it.
    auto filtered = [&](int r, TexelOf<F>& local) SOFT_LAMBDA_INLINE -> const TexelOf<F>& {
        if (!memo) {
            local = filter(r);
            return local;
        }
        for (int e = 0; e < FilteredMemo<F>::kRows; ++e)
            if (memo->row[e] == r) return memo->value[e];
        const int at = memo->next;
        memo->next = (at + 1) % FilteredMemo<F>::kRows;
        memo->row[at] = r;
        memo->value[at] = filter(r);
        return memo->value[at];
    };
    TexelOf<F> upper, lower;
    const TexelOf<F>& top = filtered(row.i0, upper);
    if (row.f == 0.0f) {
        TexelOf<F> r;
        for (int c = 0; c < 4; ++c) r.c[c] = top.c[c];  // whole vectors, not the piecewise struct copy
        return r;
    }
    return Lerp(top, filtered(row.i1, lower), F{} + row.f);
}

template <typename F>
SOFT_INLINE TexelOf<F> Glow(const QuadPass& q, const AxisTap* row, int i) {
    static constexpr int order[7] = {1, 0, 2, 3, 4, 5, 6};  // taps k = -2, -3, -1, 0, 1, 2, 3
    static constexpr float weight[7] = {0.07015932f, 0.13107488f, 0.19071282f, 0.21610594f,
                                        0.19071282f, 0.13107488f, 0.07015932f};
    TexelOf<F> acc = {}, centre = {};
    // Without a step along u every tap reads the same columns.
    FilteredMemo<F> memo;
    FilteredMemo<F>* sameColumns = q.constant[0] == 0.0f ? &memo : nullptr;
    for (int n = 0; n < 7; ++n) {
        const int k = order[n];
        const TexelOf<F> s = Sample<F>(q, row[k], i, k, sameColumns);
        if (k == 3) centre = s;
        for (int c = 0; c < 4; ++c) {
            const F term = (F{} + weight[k]) * s.c[c];
            acc.c[c] = n == 0 ? term : acc.c[c] + term;
        }
    }
    for (int c = 0; c < 4; ++c) acc.c[c] = acc.c[c] * (F{} + q.constant[3]);
    const F m = Max(centre.c[2], Max(centre.c[1], centre.c[0])) / (F{} + 255.0f);
    const IntOf<F> open = (m - (F{} + q.constant[2])) >= 0.0f;
    const float black[4] = {0.0f, 0.0f, 0.0f, 255.0f};
    for (int c = 0; c < 4; ++c) acc.c[c] = Select(open, acc.c[c], F{} + black[c]);
    return acc;
}

// Source channels in 0..255, saturated.
SOFT_INLINE I8 Blend8(const PixelState& ps, const Texel8& v, I8 dstPixels) {
    if (!ps.blendEnable) return Pack(v.c[2], v.c[1], v.c[0], v.c[3]);
    const F8 k = Splat(1.0f / 255.0f);
    const Rgba8 s{v.c[2] * k, v.c[1] * k, v.c[0] * k, v.c[3] * k};
    return BlendPixels(ps, s, dstPixels);
}

// Texture row `row` filtered along the row (one tap) for the pass's columns, as four planes of
// width + 8 floats.
inline void FilterRow(const QuadPass& q, int row, float* out) {
    const int width = q.x1 - q.x0;
    for (int i = 0; i < width; i += 8) {
        I8 c0, c1;
        F8 fx;
        ColumnTaps(q, i, 0, c0, c1, fx);
        const Texel8 t = Lerp(Fetch<F8>(q, row, c0), Fetch<F8>(q, row, c1), fx);
        for (int c = 0; c < 4; ++c) Store(out + c * (width + 8) + i, t.c[c]);
    }
}

// The two filtered texture rows that row y of a one-tap pass reads, kept while consecutive rows
// share them.
SOFT_INLINE void FilteredRows(const QuadPass& q, int y, QuadScratch& scratch, const float*& top, const float*& bottom) {
    const AxisTap& r = q.rows[(y - q.y0) * q.taps];
    if (scratch.have0 != r.i0 && scratch.have1 == r.i0) {  // moving down: the lower row becomes the upper
        std::swap(scratch.row0, scratch.row1);
        std::swap(scratch.have0, scratch.have1);
    }
    if (scratch.have0 != r.i0) { FilterRow(q, r.i0, scratch.row0.data()); scratch.have0 = r.i0; }
    if (scratch.have1 != r.i1) { FilterRow(q, r.i1, scratch.row1.data()); scratch.have1 = r.i1; }
    top = scratch.row0.data();
    bottom = scratch.row1.data();
}

// Eight pixels of a composite row: the arithmetic of QuadRows and BlendPixels for the texel as
// sampled under source factor BLENDFACTOR and destination factor ONE, lane by lane. The texel's
// clamp to 0..255 is left out: it cannot act. Texels are whole numbers in 0..255 and the weights
// f lie in [0, 1), and a + f (b - a) with a and b in 0..255 stays in 0..255 when every operation
// rounds to nearest: for b >= a, f (b - a) rounds to at most the rounded 255 - a, and a plus that
// is 255 and at most half a unit of 255 more, which rounds to 255 (whose last bit is even); for
// b < a the sum lies between 0 and a. So the rows filtered along the row, and the value between
// two of them, stay in 0..255.
SOFT_INLINE U8 AddPixels(const float* top, const float* bottom, int plane, F8 f, const F8 factor[4], U8 dst) {
#ifdef SOFT_AVX2
    // The destination's channels by byte shuffles; the rounded sums, which lie in 0..510, saturated
    // to 8 bits by the packing instructions, which gives what rounding the clamped sum gives.
    I8 q[4];
    for (int c = 0; c < 4; ++c) {
        const F8 a = LoadF(top + c * plane), b = LoadF(bottom + c * plane);
        const F8 s = (a + f * (b - a)) * (1.0f / 255.0f);
        q[c] = Round((s * 255.0f) * factor[c] + ChannelOf(reinterpret_cast<I8>(dst), c));
    }
    return reinterpret_cast<U8>(PackSaturated(q[0], q[1], q[2], q[3]));
#else
    U8 result = U8{} + 0u;
    for (int c = 0; c < 4; ++c) {
        const F8 a = LoadF(top + c * plane), b = LoadF(bottom + c * plane);
        const F8 s = (a + f * (b - a)) * (1.0f / 255.0f);
        const F8 d = ToFloat(reinterpret_cast<I8>((dst >> (8 * c)) & 0xFFu));
        // s, the factor and d are never negative, so the sum needs no lower clamp.
        result |= reinterpret_cast<U8>(Round(Min((s * 255.0f) * factor[c] + d, Splat(255.0f)))) << (8 * c);
    }
    return result;
#endif
}

#ifdef SOFT_AVX512
// AddPixels for sixteen pixels in AVX-512 instructions: the rounded sums are saturated to 8 bits
// by the packing instructions, which gives what rounding the clamped sum gives.
SOFT_INLINE __m512i AddPixels16(const float* top, const float* bottom, int plane, __m512 f, const __m512 factor[4],
                                __m512i dst) {
    const __m512 c255 = _mm512_set1_ps(255.0f), k = _mm512_set1_ps(1.0f / 255.0f);
    __m512i q[4];
    for (int c = 0; c < 4; ++c) {
        const __m512 a = _mm512_loadu_ps(top + c * plane), b = _mm512_loadu_ps(bottom + c * plane);
        const __m512 s = _mm512_mul_ps(_mm512_add_ps(a, _mm512_mul_ps(f, _mm512_sub_ps(b, a))), k);  // in 0..255 already
        // Byte c of every pixel to the low byte of its lane, zeros above.
        const __m512i pick = _mm512_set4_epi32(static_cast<int>(0x80808000u + 12 + c), static_cast<int>(0x80808000u + 8 + c),
                                               static_cast<int>(0x80808000u + 4 + c), static_cast<int>(0x80808000u + c));
        const __m512 d = _mm512_cvtepi32_ps(_mm512_shuffle_epi8(dst, pick));
        q[c] = _mm512_cvtps_epi32(_mm512_add_ps(_mm512_mul_ps(_mm512_mul_ps(s, c255), factor[c]), d));
    }
    // B0..B3 G0..G3 R0..R3 A0..A3 in every 128-bit lane, then interleaved to pixels.
    const __m512i bytes = _mm512_packus_epi16(_mm512_packus_epi32(q[0], q[1]), _mm512_packus_epi32(q[2], q[3]));
    return _mm512_shuffle_epi8(bytes, _mm512_set4_epi32(0x0F0B0703, 0x0E0A0602, 0x0D090501, 0x0C080400));
}
#endif

// The texel as sampled, added with the blend factor (source factor BLENDFACTOR, destination ONE),
// under a depth test that every pixel passes: QuadRows' arithmetic with the choices made once,
// so the same bits. Channel planes are B, G, R, A, at bit 8 c of a pixel. Sixteen pixels at a
// time where AVX-512 is there.
__attribute__((noinline)) inline void AddRows(const QuadPass& q, int rowBegin, int rowEnd, bool writeDepth,
                                              QuadScratch& scratch) {
    const int width = q.x1 - q.x0;
    const int plane = width + 8;
    const float k = 1.0f / 255.0f;
    const uint32_t bf = q.pixel.blendFactor;
    F8 factor[4];
    for (int c = 0; c < 4; ++c) factor[c] = Splat(static_cast<float>((bf >> (8 * c)) & 0xFF) * k);
#ifdef SOFT_AVX512
    __m512 factor16[4];
    for (int c = 0; c < 4; ++c) factor16[c] = _mm512_set1_ps(factor[c][0]);
#endif
    const I8 depthValue = SplatI(static_cast<int32_t>(q.depthValue));
    for (int y = rowBegin; y < rowEnd; ++y) {
        uint32_t* out = q.colour->pixels + static_cast<size_t>(y) * q.colour->width + q.x0;
        uint32_t* zrow = writeDepth ? q.depth->pixels + static_cast<size_t>(y) * q.depth->width + q.x0 : nullptr;
        const float* top;
        const float* bottom;
        FilteredRows(q, y, scratch, top, bottom);
        const float f = q.rows[(y - q.y0) * q.taps].f;
        int i = 0;
#ifdef SOFT_AVX512
        for (; i + 16 <= width; i += 16) {
            const __m512i dst = _mm512_loadu_si512(out + i);
            _mm512_storeu_si512(out + i, AddPixels16(top + i, bottom + i, plane, _mm512_set1_ps(f), factor16, dst));
            if (zrow) {
                Store(zrow + i, depthValue);
                Store(zrow + i + 8, depthValue);
            }
        }
#endif
        for (; i < width; i += 8) {
            const U8 result = AddPixels(top + i, bottom + i, plane, Splat(f), factor,
                                                reinterpret_cast<U8>(LoadU(out + i)));
            if (i + 8 <= width) {
                Store(out + i, reinterpret_cast<I8>(result));
                if (zrow) Store(zrow + i, depthValue);
            } else {
                const I8 mask = Lanes() < SplatI(width - i);
                MaskedStore(out + i, reinterpret_cast<I8>(result), mask);
                if (zrow) MaskedStore(zrow + i, depthValue, mask);
            }
        }
    }
}

// Asks for the texture lines that glow row y will read, where the texture is larger than the
// target (a reduction reads rows far apart, beyond what the processor fetches ahead by itself).
SOFT_INLINE void PrefetchGlowRows(const QuadPass& q, int y) {
    const int width = q.x1 - q.x0;
    const Surface& tex = *q.texture;
    if (tex.width <= 2 * width) return;
    const int first = std::max(q.columnI0[0], 0), last = std::min(q.columnI1[width - 1], tex.width - 1);
    const AxisTap* rowTaps = q.rows + (y - q.y0) * q.taps;
    for (int k = 0; k < q.taps; ++k)
        for (const int r : {rowTaps[k].i0, rowTaps[k].i1}) {
            if (r < 0) continue;
            const uint32_t* line = tex.pixels + static_cast<size_t>(r) * tex.width;
            for (int x = first & ~15; x <= last; x += 16) __builtin_prefetch(line + x);
        }
}

// Rows [rowBegin, rowEnd) of the pass, target coordinates inside [y0, y1).
inline void QuadRows(const QuadPass& q, int rowBegin, int rowEnd, QuadScratch& scratch) {
    const PixelState& ps = q.pixel;
    const bool depthTest = q.depth && ps.zEnable;
    const I8 depthValue = SplatI(static_cast<int32_t>(q.depthValue));
    // The quad's one depth against the nearest and the farthest stored value: passing both, it
    // passes everywhere and the stored depth need not be read.
    const bool depthAlways = !depthTest || MoveMask(DepthPasses(ps.zFunc, depthValue, SplatI(0)) &
                                                     DepthPasses(ps.zFunc, depthValue, SplatI(0xFFFFFF))) == 0xFF;
    if (!q.glow && depthAlways && ps.blendEnable && ps.srcBlend == D3DBLEND_BLENDFACTOR && ps.destBlend == D3DBLEND_ONE)
        return AddRows(q, rowBegin, rowEnd, depthTest && ps.zWrite, scratch);
    const int width = q.x1 - q.x0;
#ifdef SOFT_AVX512
    // The glow program sixteen pixels at a time where nothing is depth-tested or blended.
    if (q.glow && !depthTest && !ps.blendEnable) {
        const F16 zero = F16{}, c255 = F16{} + 255.0f;
        for (int y = rowBegin; y < rowEnd; ++y) {
            uint32_t* out = q.colour->pixels + static_cast<size_t>(y) * q.colour->width + q.x0;
            const AxisTap* rowTaps = q.rows + (y - q.y0) * q.taps;
            if (y + 1 < rowEnd) PrefetchGlowRows(q, y + 1);
            for (int i = 0; i < width; i += 16) {
                TexelOf<F16> v = Glow<F16>(q, rowTaps, i);
                for (int c = 0; c < 4; ++c) v.c[c] = Min(Max(v.c[c], zero), c255);
                const U16 p = reinterpret_cast<U16>(Round(v.c[0])) | (reinterpret_cast<U16>(Round(v.c[1])) << 8) |
                              (reinterpret_cast<U16>(Round(v.c[2])) << 16) | (reinterpret_cast<U16>(Round(v.c[3])) << 24);
                const auto mask = static_cast<__mmask16>(width - i >= 16 ? 0xFFFF : (1u << (width - i)) - 1);
                _mm512_mask_storeu_epi32(out + i, mask, reinterpret_cast<__m512i>(p));
            }
        }
        return;
    }
#endif
    const int plane = width + 8;
    for (int y = rowBegin; y < rowEnd; ++y) {
        uint32_t* out = q.colour->pixels + static_cast<size_t>(y) * q.colour->width + q.x0;
        uint32_t* zrow = depthTest ? q.depth->pixels + static_cast<size_t>(y) * q.depth->width + q.x0 : nullptr;
        const AxisTap* rowTaps = q.rows + (y - q.y0) * q.taps;
        const float* top = nullptr;
        const float* bottom = nullptr;
        if (!q.glow) FilteredRows(q, y, scratch, top, bottom);
        else if (y + 1 < rowEnd) PrefetchGlowRows(q, y + 1);
        for (int i = 0; i < width; i += 8) {
            I8 mask = Lanes() < SplatI(width - i);
            if (depthTest) {
                if (!depthAlways) mask &= DepthPasses(ps.zFunc, depthValue, LoadU(zrow + i));
                if (!MoveMask(mask)) continue;
                if (ps.zWrite) MaskedStore(zrow + i, depthValue, mask);
            }
            Texel8 v;
            if (q.glow) {
                v = Glow<F8>(q, rowTaps, i);
            } else {
                const F8 f = Splat(rowTaps[0].f);
                for (int c = 0; c < 4; ++c) {
                    const F8 a = LoadF(top + c * plane + i), b = LoadF(bottom + c * plane + i);
                    v.c[c] = a + f * (b - a);
                }
            }
            for (int c = 0; c < 4; ++c) v.c[c] = Clamp255(v.c[c]);
            MaskedStore(out + i, Blend8(ps, v, LoadU(out + i)), mask);
        }
    }
}

}  // namespace soft::SOFT_ISA
