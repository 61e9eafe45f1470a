// Agreement of the soft back end with the OpenGL one (on Mesa's llvmpipe here): frames from every
// scene, among them the first frames of the second and third scenes and frames of the fade-out,
// rendered in this process by a gl player and then a soft one, must agree within a PSNR of 40 dB.
// Prints each frame's PSNR and what differs most, and the worst frame.
#include "show_fixture.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <string>
#include <vector>

namespace {

// Runs of consecutive frames.
struct FrameRun {
    int first, last;
};
constexpr FrameRun kRuns[] = {
    {60, 60},     {1200, 1200}, {2159, 2160}, {3000, 3000}, {3959, 3961}, {5000, 5000}, {6539, 6540},
    {7500, 7500}, {8339, 8340}, {9000, 9000}, {9931, 9931}, {10500, 10500}, {10929, 10929},
};

struct Comparison {
    double psnr;
    size_t differing, farOff;  // pixels that differ at all, and by more than 16 in a channel
    int worstX, worstY, worstDelta;
};

Comparison Compare(const std::vector<uint8_t>& a, const std::vector<uint8_t>& b, int width) {
    Comparison c{0, 0, 0, 0, 0, 0};
    double squared = 0;
    for (size_t p = 0; p < a.size() / 3; ++p) {
        int most = 0;
        for (int k = 0; k < 3; ++k) {
            const int d = std::abs(int(a[3 * p + k]) - int(b[3 * p + k]));
            squared += double(d) * d;
            most = std::max(most, d);
        }
        if (most > 0) ++c.differing;
        if (most > 16) ++c.farOff;
        if (most > c.worstDelta) {
            c.worstDelta = most;
            c.worstX = static_cast<int>(p % width);
            c.worstY = static_cast<int>(p / width);
        }
    }
    const double mse = squared / double(a.size());
    c.psnr = mse == 0 ? 99.0 : 10.0 * std::log10(255.0 * 255.0 / mse);
    return c;
}

TEST(SoftAgreement, FramesOfEveryScenePassFortyDecibelsAgainstGl) {
    std::map<int, std::vector<uint8_t>> gl;  // the gl player's pictures, by frame
    {
        std::string error;
        const std::unique_ptr<Player> player = Player::TryStart(WindowMode::Headless, D3DBackendKind::Gl, &error);
        if (!player) GTEST_SKIP() << "the gl back end cannot render here: " << error;
        for (const FrameRun& run : kRuns)
            for (int frame = run.first; frame <= run.last; ++frame) {
                std::vector<uint8_t>& picture = gl[frame];
                picture.resize(static_cast<size_t>(player->ScreenWidth()) * player->ScreenHeight() * 3);
                player->SkipToFrame(frame);
                ASSERT_TRUE(player->RenderFrameAndRead(picture.data())) << "gl, frame " << frame;
            }
    }
    StartShowOnce(D3DBackendKind::Soft);
    std::vector<uint8_t> soft(static_cast<size_t>(g_options.width) * g_options.height * 3);
    double worst = 1e9;
    int worstFrame = -1;
    for (const FrameRun& run : kRuns)
        for (int frame = run.first; frame <= run.last; ++frame) {
            TestPlayer().SkipToFrame(frame);
            ASSERT_TRUE(TestPlayer().RenderFrameAndRead(soft.data()));
            ASSERT_EQ(gl[frame].size(), soft.size());
            const Comparison c = Compare(soft, gl[frame], g_options.width);
            std::printf("frame %5d: %6.2f dB, %5.2f%% of pixels differ, %zu by more than 16, most %d at (%d, %d)\n", frame,
                        c.psnr, 100.0 * c.differing / (soft.size() / 3), c.farOff, c.worstDelta, c.worstX, c.worstY);
            EXPECT_GE(c.psnr, 40.0) << "frame " << frame;
            if (c.psnr < worst) {
                worst = c.psnr;
                worstFrame = frame;
            }
        }
    std::printf("worst: frame %d at %.2f dB\n", worstFrame, worst);
}

}  // namespace
