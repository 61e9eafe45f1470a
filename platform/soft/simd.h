// Eight-lane vectors for the kernels, written once and compiled twice: for plain x86-64 (each
// operation becomes two SSE2 instructions) and for AVX2. Only IEEE-exact operations are used (add,
// multiply, divide, square root, round-to-nearest conversion; never a fused multiply-add or an
// approximate reciprocal), so both builds give the same bits. SOFT_ISA names the namespace;
// SOFT_AVX2 selects the AVX2 instructions, SOFT_AVX512 adds sixteen-lane integer vectors.
#pragma once

#ifndef SOFT_ISA
#error "define SOFT_ISA before including the kernels"
#endif

#pragma GCC diagnostic ignored "-Wpsabi"
// GCC 12's AVX-512 intrinsics pass an undefined vector for their unused merge operand, which its
// uninitialised-variable analysis reports wherever they are inlined: a false report, fixed in GCC 13.
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"

#include <immintrin.h>

#include <cstdint>
#include <cstring>

namespace soft::SOFT_ISA {

typedef float F8 __attribute__((vector_size(32)));
typedef int32_t I8 __attribute__((vector_size(32)));
typedef float F4 __attribute__((vector_size(16)));
typedef int32_t I4 __attribute__((vector_size(16)));
typedef uint32_t U8 __attribute__((vector_size(32)));

#define SOFT_INLINE inline __attribute__((always_inline))
#define SOFT_LAMBDA_INLINE __attribute__((always_inline))

SOFT_INLINE F8 Splat(float v) { return F8{v, v, v, v, v, v, v, v}; }
SOFT_INLINE I8 SplatI(int32_t v) { return I8{v, v, v, v, v, v, v, v}; }
SOFT_INLINE F4 Splat4(float v) { return F4{v, v, v, v}; }
SOFT_INLINE I8 Lanes() { return I8{0, 1, 2, 3, 4, 5, 6, 7}; }

SOFT_INLINE F8 LoadF(const float* p) { F8 v; std::memcpy(&v, p, sizeof v); return v; }
SOFT_INLINE I8 LoadI(const int32_t* p) { I8 v; std::memcpy(&v, p, sizeof v); return v; }
SOFT_INLINE I8 LoadU(const uint32_t* p) { I8 v; std::memcpy(&v, p, sizeof v); return v; }
SOFT_INLINE void Store(float* p, F8 v) { std::memcpy(p, &v, sizeof v); }
SOFT_INLINE void Store(int32_t* p, I8 v) { std::memcpy(p, &v, sizeof v); }
SOFT_INLINE void Store(uint32_t* p, I8 v) { std::memcpy(p, &v, sizeof v); }

SOFT_INLINE F8 ToFloat(I8 v) { return __builtin_convertvector(v, F8); }
SOFT_INLINE I8 Truncate(F8 v) { return __builtin_convertvector(v, I8); }
SOFT_INLINE F8 AsFloat(I8 v) { return reinterpret_cast<F8>(v); }
SOFT_INLINE I8 AsInt(F8 v) { return reinterpret_cast<I8>(v); }

// Min(a, b) is a < b ? a : b and Max(a, b) is a > b ? a : b, which is what minps and maxps compute
// (the second operand on equality or NaN).
#ifdef SOFT_AVX2
SOFT_INLINE F8 Min(F8 a, F8 b) { return reinterpret_cast<F8>(_mm256_min_ps(reinterpret_cast<__m256>(a), reinterpret_cast<__m256>(b))); }
SOFT_INLINE F8 Max(F8 a, F8 b) { return reinterpret_cast<F8>(_mm256_max_ps(reinterpret_cast<__m256>(a), reinterpret_cast<__m256>(b))); }
SOFT_INLINE I8 Min(I8 a, I8 b) { return reinterpret_cast<I8>(_mm256_min_epi32(reinterpret_cast<__m256i>(a), reinterpret_cast<__m256i>(b))); }
SOFT_INLINE I8 Max(I8 a, I8 b) { return reinterpret_cast<I8>(_mm256_max_epi32(reinterpret_cast<__m256i>(a), reinterpret_cast<__m256i>(b))); }
#else
SOFT_INLINE F8 Min(F8 a, F8 b) { return a < b ? a : b; }
SOFT_INLINE F8 Max(F8 a, F8 b) { return a > b ? a : b; }
SOFT_INLINE I8 Min(I8 a, I8 b) { return a < b ? a : b; }
SOFT_INLINE I8 Max(I8 a, I8 b) { return a > b ? a : b; }
#endif
// Four vectors transposed within their 128-bit halves: lane j of out[i] is lane i of in[j], and
// lane 4 + j of out[i] lane 4 + i of in[j] (two 4 × 4 transposes side by side).
SOFT_INLINE void TransposeHalves(const F8 (&in)[4], F8 (&out)[4]) {
    const F8 low01 = __builtin_shufflevector(in[0], in[1], 0, 8, 1, 9, 4, 12, 5, 13);
    const F8 high01 = __builtin_shufflevector(in[0], in[1], 2, 10, 3, 11, 6, 14, 7, 15);
    const F8 low23 = __builtin_shufflevector(in[2], in[3], 0, 8, 1, 9, 4, 12, 5, 13);
    const F8 high23 = __builtin_shufflevector(in[2], in[3], 2, 10, 3, 11, 6, 14, 7, 15);
    out[0] = __builtin_shufflevector(low01, low23, 0, 1, 8, 9, 4, 5, 12, 13);
    out[1] = __builtin_shufflevector(low01, low23, 2, 3, 10, 11, 6, 7, 14, 15);
    out[2] = __builtin_shufflevector(high01, high23, 0, 1, 8, 9, 4, 5, 12, 13);
    out[3] = __builtin_shufflevector(high01, high23, 2, 3, 10, 11, 6, 7, 14, 15);
}
SOFT_INLINE F8 Select(I8 mask, F8 a, F8 b) { return AsFloat((AsInt(a) & mask) | (AsInt(b) & ~mask)); }
SOFT_INLINE I8 Select(I8 mask, I8 a, I8 b) { return (a & mask) | (b & ~mask); }

#ifdef SOFT_AVX2
SOFT_INLINE I8 Round(F8 v) { return reinterpret_cast<I8>(_mm256_cvtps_epi32(reinterpret_cast<__m256>(v))); }
SOFT_INLINE F8 Sqrt(F8 v) { return reinterpret_cast<F8>(_mm256_sqrt_ps(reinterpret_cast<__m256>(v))); }
SOFT_INLINE int MoveMask(I8 m) { return _mm256_movemask_ps(reinterpret_cast<__m256>(m)); }
SOFT_INLINE I8 Gather(const int32_t* base, I8 index) {
    return reinterpret_cast<I8>(_mm256_i32gather_epi32(base, reinterpret_cast<__m256i>(index), 4));
}
SOFT_INLINE F8 Gather(const float* base, I8 index) {
    return reinterpret_cast<F8>(_mm256_i32gather_ps(base, reinterpret_cast<__m256i>(index), 4));
}
#else
SOFT_INLINE I8 Round(F8 v) {
    __m128 lo, hi;
    std::memcpy(&lo, &v, 16);
    std::memcpy(&hi, reinterpret_cast<const char*>(&v) + 16, 16);
    __m128i a = _mm_cvtps_epi32(lo), b = _mm_cvtps_epi32(hi);
    I8 r;
    std::memcpy(&r, &a, 16);
    std::memcpy(reinterpret_cast<char*>(&r) + 16, &b, 16);
    return r;
}
SOFT_INLINE F8 Sqrt(F8 v) {
    __m128 lo, hi;
    std::memcpy(&lo, &v, 16);
    std::memcpy(&hi, reinterpret_cast<const char*>(&v) + 16, 16);
    lo = _mm_sqrt_ps(lo);
    hi = _mm_sqrt_ps(hi);
    F8 r;
    std::memcpy(&r, &lo, 16);
    std::memcpy(reinterpret_cast<char*>(&r) + 16, &hi, 16);
    return r;
}
SOFT_INLINE int MoveMask(I8 m) {
    __m128 lo, hi;
    std::memcpy(&lo, &m, 16);
    std::memcpy(&hi, reinterpret_cast<const char*>(&m) + 16, 16);
    return _mm_movemask_ps(lo) | (_mm_movemask_ps(hi) << 4);
}
SOFT_INLINE I8 Gather(const int32_t* base, I8 index) {
    return I8{base[index[0]], base[index[1]], base[index[2]], base[index[3]],
              base[index[4]], base[index[5]], base[index[6]], base[index[7]]};
}
SOFT_INLINE F8 Gather(const float* base, I8 index) {
    return F8{base[index[0]], base[index[1]], base[index[2]], base[index[3]],
              base[index[4]], base[index[5]], base[index[6]], base[index[7]]};
}
#endif

// Two's-complement arithmetic on signed lanes that wraps instead of overflowing (as the vector
// instructions do): for lanes whose values may lie out of range and are then discarded. Computed
// on unsigned lanes, where wrapping is defined.
template <typename V>
SOFT_INLINE V WrapAdd(V a, V b) {
    typedef uint32_t U __attribute__((vector_size(sizeof(V))));
    return reinterpret_cast<V>(reinterpret_cast<U>(a) + reinterpret_cast<U>(b));
}
template <typename V>
SOFT_INLINE V WrapSub(V a, V b) {
    typedef uint32_t U __attribute__((vector_size(sizeof(V))));
    return reinterpret_cast<V>(reinterpret_cast<U>(a) - reinterpret_cast<U>(b));
}
template <typename V>
SOFT_INLINE V WrapMul(V a, V b) {
    typedef uint32_t U __attribute__((vector_size(sizeof(V))));
    return reinterpret_cast<V>(reinterpret_cast<U>(a) * reinterpret_cast<U>(b));
}

// The front end's face loop also runs sixteen lanes wide where AVX-512 is there.
template <typename V>
SOFT_INLINE V SplatV(int32_t v) { return V{} + v; }
template <typename V>
SOFT_INLINE V LoadV(const int32_t* p) { V v; std::memcpy(&v, p, sizeof v); return v; }

#ifdef SOFT_AVX512
typedef int32_t I16 __attribute__((vector_size(64)));
typedef uint32_t U16 __attribute__((vector_size(64)));
SOFT_INLINE I16 Min(I16 a, I16 b) { return a < b ? a : b; }
SOFT_INLINE I16 Max(I16 a, I16 b) { return a > b ? a : b; }
SOFT_INLINE int MoveMask(I16 m) { return _mm512_movepi32_mask(reinterpret_cast<__m512i>(m)); }
SOFT_INLINE I16 Gather(const int32_t* base, I16 index) {
    return reinterpret_cast<I16>(
        _mm512_mask_i32gather_epi32(_mm512_setzero_si512(), 0xFFFF, reinterpret_cast<__m512i>(index), base, 4));
}

// Sixteen-lane floats for the pixel stages: two rows of eight pixels, lanes 0-7 the upper row.
// The same operations as the eight-lane ones, lane by lane, so the same bits.
typedef float F16 __attribute__((vector_size(64)));
SOFT_INLINE F16 Min(F16 a, F16 b) { return reinterpret_cast<F16>(_mm512_min_ps(reinterpret_cast<__m512>(a), reinterpret_cast<__m512>(b))); }
SOFT_INLINE F16 Max(F16 a, F16 b) { return reinterpret_cast<F16>(_mm512_max_ps(reinterpret_cast<__m512>(a), reinterpret_cast<__m512>(b))); }
SOFT_INLINE F16 Sqrt(F16 v) { return reinterpret_cast<F16>(_mm512_sqrt_ps(reinterpret_cast<__m512>(v))); }
SOFT_INLINE I16 Round(F16 v) { return reinterpret_cast<I16>(_mm512_cvtps_epi32(reinterpret_cast<__m512>(v))); }
SOFT_INLINE I16 Truncate(F16 v) { return __builtin_convertvector(v, I16); }
SOFT_INLINE F16 ToFloat(I16 v) { return __builtin_convertvector(v, F16); }
SOFT_INLINE F16 Select(I16 mask, F16 a, F16 b) {
    return reinterpret_cast<F16>((reinterpret_cast<I16>(a) & mask) | (reinterpret_cast<I16>(b) & ~mask));
}
SOFT_INLINE I16 Select(I16 mask, I16 a, I16 b) { return (a & mask) | (b & ~mask); }
SOFT_INLINE I16 LanesOfRows() { return I16{0, 1, 2, 3, 4, 5, 6, 7, 0, 1, 2, 3, 4, 5, 6, 7}; }
SOFT_INLINE I16 Join(I8 upper, I8 lower) {
    return __builtin_shufflevector(upper, lower, 0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15);
}
SOFT_INLINE F16 Join(F8 upper, F8 lower) { return reinterpret_cast<F16>(Join(AsInt(upper), AsInt(lower))); }
SOFT_INLINE I8 UpperRow(I16 v) { return reinterpret_cast<I8>(_mm512_castsi512_si256(reinterpret_cast<__m512i>(v))); }
SOFT_INLINE I8 LowerRow(I16 v) { return reinterpret_cast<I8>(_mm512_extracti64x4_epi64(reinterpret_cast<__m512i>(v), 1)); }
SOFT_INLINE F8 UpperRow(F16 v) { return AsFloat(UpperRow(reinterpret_cast<I16>(v))); }
SOFT_INLINE F8 LowerRow(F16 v) { return AsFloat(LowerRow(reinterpret_cast<I16>(v))); }
// Eight pixels from each of two rows; a row whose half of `rows` is clear is not read (zeros).
SOFT_INLINE I16 LoadRows(const uint32_t* upper, const uint32_t* lower, __mmask16 rows) {
    return Join(reinterpret_cast<I8>(_mm256_maskz_loadu_epi32(static_cast<__mmask8>(rows), upper)),
                reinterpret_cast<I8>(_mm256_maskz_loadu_epi32(static_cast<__mmask8>(rows >> 8), lower)));
}
SOFT_INLINE void StoreRows(uint32_t* upper, uint32_t* lower, I16 v, __mmask16 mask) {
    _mm256_mask_storeu_epi32(upper, static_cast<__mmask8>(mask), reinterpret_cast<__m256i>(UpperRow(v)));
    _mm256_mask_storeu_epi32(lower, static_cast<__mmask8>(mask >> 8), reinterpret_cast<__m256i>(LowerRow(v)));
}
#endif

// The greatest of the eight lanes.
SOFT_INLINE int32_t HorizontalMax(I8 v) {
#ifdef SOFT_AVX2
    const __m256i m = reinterpret_cast<__m256i>(v);
    __m128i x = _mm_max_epi32(_mm256_castsi256_si128(m), _mm256_extracti128_si256(m, 1));
    x = _mm_max_epi32(x, _mm_shuffle_epi32(x, 0x4E));
    x = _mm_max_epi32(x, _mm_shuffle_epi32(x, 0xB1));
    return _mm_cvtsi128_si32(x);
#else
    int32_t most = v[0];
    for (int l = 1; l < 8; ++l) most = most > v[l] ? most : v[l];
    return most;
#endif
}

SOFT_INLINE I4 Round4(F4 v) { return reinterpret_cast<I4>(_mm_cvtps_epi32(reinterpret_cast<__m128>(v))); }
SOFT_INLINE F4 Min4(F4 a, F4 b) { return reinterpret_cast<F4>(_mm_min_ps(reinterpret_cast<__m128>(a), reinterpret_cast<__m128>(b))); }
SOFT_INLINE F4 Max4(F4 a, F4 b) { return reinterpret_cast<F4>(_mm_max_ps(reinterpret_cast<__m128>(a), reinterpret_cast<__m128>(b))); }

// Unpacks 0xAARRGGBB pixels to channel values 0..255 and packs them back (values already clamped).
template <typename I, typename F>
SOFT_INLINE void Unpack(I p, F& r, F& g, F& b, F& a) {
    typedef uint32_t U __attribute__((vector_size(sizeof(I))));
    const I byte = I{} + 0xFF;
    b = ToFloat(p & byte);
    g = ToFloat((p >> 8) & byte);
    r = ToFloat((p >> 16) & byte);
    a = ToFloat(reinterpret_cast<I>(reinterpret_cast<U>(p) >> 24));
}
SOFT_INLINE I8 Pack(F8 r, F8 g, F8 b, F8 a) {
    const U8 p = reinterpret_cast<U8>(Round(b)) | (reinterpret_cast<U8>(Round(g)) << 8) |
                 (reinterpret_cast<U8>(Round(r)) << 16) | (reinterpret_cast<U8>(Round(a)) << 24);
    return reinterpret_cast<I8>(p);
}
#ifdef SOFT_AVX2
// Byte c (0 B, 1 G, 2 R, 3 A) of eight 0xAARRGGBB pixels as channel values, by one shuffle.
SOFT_INLINE F8 ChannelOf(I8 pixels, int c) {
    const int lane = static_cast<int>(0x80808000u) + c;  // the byte to the low byte, zeros above
    const __m256i pick = _mm256_set_epi32(lane + 12, lane + 8, lane + 4, lane, lane + 12, lane + 8, lane + 4, lane);
    return reinterpret_cast<F8>(_mm256_cvtepi32_ps(_mm256_shuffle_epi8(reinterpret_cast<__m256i>(pixels), pick)));
}
// Channels already rounded to integers back to pixels, each saturated to 0..255 (inputs below 32768).
SOFT_INLINE I8 PackSaturated(I8 b, I8 g, I8 r, I8 a) {
    auto m = [](I8 v) { return reinterpret_cast<__m256i>(v); };
    // B0..B3 G0..G3 R0..R3 A0..A3 in each 128-bit lane, then interleaved to pixels.
    const __m256i bytes = _mm256_packus_epi16(_mm256_packus_epi32(m(b), m(g)), _mm256_packus_epi32(m(r), m(a)));
    const __m256i order = _mm256_set_epi32(0x0F0B0703, 0x0E0A0602, 0x0D090501, 0x0C080400, 0x0F0B0703, 0x0E0A0602,
                                           0x0D090501, 0x0C080400);
    return reinterpret_cast<I8>(_mm256_shuffle_epi8(bytes, order));
}
#endif

#ifdef SOFT_AVX512
SOFT_INLINE F16 ChannelOf(I16 pixels, int c) {
    const int lane = static_cast<int>(0x80808000u) + c;
    const __m512i pick = _mm512_set4_epi32(lane + 12, lane + 8, lane + 4, lane);
    return reinterpret_cast<F16>(_mm512_cvtepi32_ps(_mm512_shuffle_epi8(reinterpret_cast<__m512i>(pixels), pick)));
}
SOFT_INLINE I16 PackSaturated(I16 b, I16 g, I16 r, I16 a) {
    auto m = [](I16 v) { return reinterpret_cast<__m512i>(v); };
    const __m512i bytes = _mm512_packus_epi16(_mm512_packus_epi32(m(b), m(g)), _mm512_packus_epi32(m(r), m(a)));
    const __m512i order = _mm512_set4_epi32(0x0F0B0703, 0x0E0A0602, 0x0D090501, 0x0C080400);
    return reinterpret_cast<I16>(_mm512_shuffle_epi8(bytes, order));
}
#endif

SOFT_INLINE F8 Clamp255(F8 v) { return Min(Max(v, Splat(0.0f)), Splat(255.0f)); }

}  // namespace soft::SOFT_ISA
