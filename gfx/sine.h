// The scenes' sine and cosine: a float argument widened to double, the double result rounded to
// float, with the bits of static_cast<float>(std::sin(static_cast<double>(a))) (and cos) on every
// platform, computed in a few nanoseconds rather than the C library's tens for large arguments.
//
// The double result comes from a reduction by pi/2 in three parts (exact for |a| < 65536) and the
// Taylor series to the 17th and 18th powers on [-pi/4, pi/4]; it lies within 1e-15 of the true
// value (and the library's result within one double unit of it). It is rounded to float only when
// every double within kSlack of it rounds to the same float; otherwise, and for arguments beyond
// the reduction's range, the library decides. Plain double arithmetic in the order written, so the
// browser build gives the same bits.
#pragma once

#include <cmath>
#include <cstdint>
#include <cstring>

namespace sine_detail {

constexpr double kSlack = 1e-14;  // ten times the bound of both errors together
constexpr double kTwoOverPi = 0.6366197723675814;
// pi/2 = kHalfPi1 + kHalfPi2 + kHalfPi3: the first two of 33 bits, so that n times them is exact.
constexpr double kHalfPi1 = 1.5707963267341256;     // 0x3FF921FB54400000
constexpr double kHalfPi2 = 6.077100506303966e-11;  // 0x3DD0B4611A600000
constexpr double kHalfPi3 = 2.0222662487959506e-21;

// The Taylor coefficients from the highest power down: sin r = r + r^3 P(r^2), cos r = 1 - r^2/2 + r^4 Q(r^2).
constexpr double kSinTerms[8] = {1.0 / 355687428096000.0, -1.0 / 1307674368000.0, 1.0 / 6227020800.0, -1.0 / 39916800.0,
                                 1.0 / 362880.0,          -1.0 / 5040.0,          1.0 / 120.0,         -1.0 / 6.0};
constexpr double kCosTerms[8] = {-1.0 / 6402373705728000.0, 1.0 / 20922789888000.0, -1.0 / 87178291200.0,
                                 1.0 / 479001600.0,         -1.0 / 3628800.0,       1.0 / 40320.0,
                                 -1.0 / 720.0,              1.0 / 24.0};

// Horner's rule over r^2.
inline double Polynomial(double r2, const double (&terms)[8]) {
    double p = terms[0];
    for (int i = 1; i < 8; ++i) p = p * r2 + terms[i];
    return p;
}

// sin r and cos r for |r| <= pi/4 + a little.
inline double SinSeries(double r) {
    const double r2 = r * r;
    return r + (r * r2) * Polynomial(r2, kSinTerms);
}
inline double CosSeries(double r) {
    const double r2 = r * r;
    return (1.0 - 0.5 * r2) + (r2 * r2) * Polynomial(r2, kCosTerms);
}

// y rounded to float when every double within kSlack of y rounds to the same float.
inline bool RoundsSafely(double y, float& out) {
    const float f = static_cast<float>(y);
    const float m = std::fabs(f);
    if (!(m >= 1e-30f && m <= 1.0f)) return false;
    uint32_t bits;
    std::memcpy(&bits, &m, sizeof bits);
    const uint32_t upBits = bits + 1, downBits = bits - 1;
    float up, down;
    std::memcpy(&up, &upBits, sizeof up);
    std::memcpy(&down, &downBits, sizeof down);
    const double a = std::fabs(y);
    // The midpoints between m and its neighbours, exact in double.
    const double upper = (static_cast<double>(m) + static_cast<double>(up)) * 0.5;
    const double lower = (static_cast<double>(m) + static_cast<double>(down)) * 0.5;
    if (!(a - lower > kSlack && upper - a > kSlack)) return false;
    out = f;
    return true;
}

// x reduced by the nearest multiple n of pi/2: r = x - n pi/2, and n mod 4. False beyond the range.
inline bool Reduce(double x, double& r, int& quadrant) {
    if (!(std::fabs(x) < 65536.0)) return false;
    const double shifter = 6755399441055744.0;  // 1.5 * 2^52: adding and subtracting it rounds to an integer
    const double n = (x * kTwoOverPi + shifter) - shifter;
    r = ((x - n * kHalfPi1) - n * kHalfPi2) - n * kHalfPi3;
    quadrant = static_cast<int>(static_cast<int64_t>(n) & 3);
    return true;
}

}  // namespace sine_detail

inline float Sin(float a) {
    using namespace sine_detail;
    double r;
    int q;
    if (Reduce(static_cast<double>(a), r, q)) {
        const double y = q == 0 ? SinSeries(r) : q == 1 ? CosSeries(r) : q == 2 ? -SinSeries(r) : -CosSeries(r);
        float out;
        if (RoundsSafely(y, out)) return out;
    }
    return static_cast<float>(std::sin(static_cast<double>(a)));
}

inline float Cos(float a) {
    using namespace sine_detail;
    double r;
    int q;
    if (Reduce(static_cast<double>(a), r, q)) {
        const double y = q == 0 ? CosSeries(r) : q == 1 ? -SinSeries(r) : q == 2 ? -CosSeries(r) : SinSeries(r);
        float out;
        if (RoundsSafely(y, out)) return out;
    }
    return static_cast<float>(std::cos(static_cast<double>(a)));
}
