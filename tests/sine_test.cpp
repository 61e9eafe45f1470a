// The scenes' Sin and Cos give the bits of the double-precision library functions rounded to float.
#include "gfx/sine.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <random>

namespace {

uint32_t Bits(float v) {
    uint32_t b;
    std::memcpy(&b, &v, sizeof b);
    return b;
}

// Counts the arguments where Sin or Cos differ from the library's; names the first.
int Mismatches(float a, int& reported) {
    const float s = static_cast<float>(std::sin(static_cast<double>(a)));
    const float c = static_cast<float>(std::cos(static_cast<double>(a)));
    const bool bad = Bits(Sin(a)) != Bits(s) || Bits(Cos(a)) != Bits(c);
    if (bad && reported++ == 0)
        ADD_FAILURE() << "argument " << a << ": Sin " << Sin(a) << " vs " << s << ", Cos " << Cos(a) << " vs " << c;
    return bad ? 1 : 0;
}

TEST(SineTest, SameBitsAsTheLibraryOverTheScenesRangesAndBeyond) {
    std::mt19937 random(12345);
    int reported = 0, bad = 0;
    // Uniform over the reduced range and its edges, where the series and the reduction work.
    const float spans[] = {0.8f, 4.0f, 100.0f, 12000.0f, 65536.0f, 70000.0f};
    for (float span : spans) {
        std::uniform_real_distribution<float> uniform(-span, span);
        for (int i = 0; i < 400000; ++i) bad += Mismatches(uniform(random), reported);
    }
    // Every exponent: random bit patterns of finite floats, tiny to huge, and the specials.
    std::uniform_int_distribution<uint32_t> pattern(0, 0x7F7FFFFFu);
    for (int i = 0; i < 400000; ++i) {
        const uint32_t b = pattern(random) | (i & 1 ? 0x80000000u : 0u);
        float a;
        std::memcpy(&a, &b, sizeof a);
        bad += Mismatches(a, reported);
    }
    for (float a : {0.0f, -0.0f, 1e-40f, 1.5707964f, 3.1415927f, 4.712389f, 6.2831855f, 65535.996f, 65536.0f,
                    INFINITY, -INFINITY})
        bad += Mismatches(a, reported);
    // The cloud's angles over a whole frame at one time of the show: i + t / 30.
    for (int i = 0; i < 10000; ++i) bad += Mismatches(static_cast<float>(i) + 3000.0f / 30.0f, reported);
    EXPECT_EQ(bad, 0);
    EXPECT_TRUE(std::isnan(Sin(NAN)) && std::isnan(Cos(NAN)));
}

}  // namespace
