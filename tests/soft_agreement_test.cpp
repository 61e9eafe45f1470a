// Agreement of the soft back end with the OpenGL one (on Mesa's llvmpipe here): frames from every
// scene, among them the first frames of the second and third scenes and frames of the fade-out,
// rendered by soft in this process and by gl through the program (--render), must agree within a
// PSNR of 40 dB. Prints each frame's PSNR and what differs most, and the worst frame.
#include "show_fixture.h"

#include <png.h>

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

namespace {

// Runs of consecutive frames, each rendered by one gl process.
struct FrameRun {
    int first, last;
};
constexpr FrameRun kRuns[] = {
    {60, 60},     {1200, 1200}, {2159, 2160}, {3000, 3000}, {3959, 3961}, {5000, 5000}, {6539, 6540},
    {7500, 7500}, {8339, 8340}, {9000, 9000}, {9931, 9931}, {10500, 10500}, {10929, 10929},
};

bool ReadPng(const std::string& path, std::vector<uint8_t>& rgb, int& width, int& height) {
    png_image image = {};
    image.version = PNG_IMAGE_VERSION;
    if (!png_image_begin_read_from_file(&image, path.c_str())) return false;
    image.format = PNG_FORMAT_RGB;
    rgb.resize(PNG_IMAGE_SIZE(image));
    width = static_cast<int>(image.width);
    height = static_cast<int>(image.height);
    return png_image_finish_read(&image, nullptr, rgb.data(), 0, nullptr) != 0;
}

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
    const auto dir = std::filesystem::temp_directory_path() / ("soft_agreement_" + std::to_string(getpid()));
    std::filesystem::create_directories(dir);
    for (const FrameRun& run : kRuns) {
        const std::string command = std::string(TUNDRA_BINARY) + " --render '" + (dir / "gl_%05d.png").string() +
                                    "' --from " + std::to_string(run.first) + " --to " + std::to_string(run.last) +
                                    " --backend gl --quiet --mute 2>&1";
        if (std::system(command.c_str()) != 0) {
            std::filesystem::remove_all(dir);
            GTEST_SKIP() << "the gl back end cannot render here";
        }
    }
    StartShowOnce(D3DBackendKind::Soft);
    std::vector<uint8_t> soft(static_cast<size_t>(g_options.width) * g_options.height * 3), gl;
    double worst = 1e9;
    int worstFrame = -1;
    for (const FrameRun& run : kRuns)
        for (int frame = run.first; frame <= run.last; ++frame) {
            SkipToFrame(frame);
            ASSERT_TRUE(RenderFrameAndRead(soft.data()));
            char name[32];
            std::snprintf(name, sizeof name, "gl_%05d.png", frame);
            int width = 0, height = 0;
            ASSERT_TRUE(ReadPng((dir / name).string(), gl, width, height)) << name;
            ASSERT_EQ(gl.size(), soft.size());
            const Comparison c = Compare(soft, gl, width);
            std::printf("frame %5d: %6.2f dB, %5.2f%% of pixels differ, %zu by more than 16, most %d at (%d, %d)\n", frame,
                        c.psnr, 100.0 * c.differing / (soft.size() / 3), c.farOff, c.worstDelta, c.worstX, c.worstY);
            EXPECT_GE(c.psnr, 40.0) << "frame " << frame;
            if (c.psnr < worst) {
                worst = c.psnr;
                worstFrame = frame;
            }
        }
    std::printf("worst: frame %d at %.2f dB\n", worstFrame, worst);
    std::filesystem::remove_all(dir);
}

}  // namespace
