// The window: its keys, the picture's place in it, the end of the process.
#include "platform/window/present.h"
#include "platform/window/window.h"

#include <gtest/gtest.h>

#include <array>
#include <cstdio>

// ---- the window's keys and the end of the process ----

TEST(Window, InjectedKeysAreReportedUntilCleared) {
    InjectKeyState(VK_ESCAPE, static_cast<SHORT>(0x8001));
    EXPECT_EQ(GetAsyncKeyState(VK_ESCAPE), static_cast<SHORT>(0x8001));
    EXPECT_EQ(GetAsyncKeyState(VK_ESCAPE), static_cast<SHORT>(0x8001));
    EXPECT_EQ(GetAsyncKeyState(VK_SPACE), 0);
    InjectKeyState(VK_ESCAPE, 0);
    EXPECT_EQ(GetAsyncKeyState(VK_ESCAPE), 0);
    EXPECT_EQ(GetAsyncKeyState('A'), 0);  // not a watched key
}

// The picture's place in the window: the largest rectangle of its aspect, centred, black bars
// on the other axis; at its own size exactly (no scaling).
TEST(Window, PicturesFitWithTheirAspectKept) {
    const struct { int areaW, areaH, w, h; PictureRect want; } cases[] = {
        {1280, 720, 1280, 720, {0, 0, 1280, 720}},
        {1920, 1080, 1280, 720, {0, 0, 1920, 1080}},
        {1920, 1200, 1280, 720, {0, 60, 1920, 1080}},   // bars above and below
        {2560, 1080, 1280, 720, {320, 0, 1920, 1080}},  // bars left and right
        {1000, 1001, 1280, 720, {0, 219, 1000, 562}},   // rounded down, odd margin
        {1, 1, 1280, 720, {0, 0, 1, 0}},
    };
    for (const auto& c : cases) {
        const PictureRect got = FitPicture(c.areaW, c.areaH, c.w, c.h);
        EXPECT_EQ((std::array<int, 4>{got.x, got.y, got.width, got.height}),
                  (std::array<int, 4>{c.want.x, c.want.y, c.want.width, c.want.height}))
            << c.areaW << "x" << c.areaH;
    }
}

TEST(WindowDeathTest, ExitProcessRunsTheHandlersLastFirstAndExitsWithTheCode) {
    EXPECT_EXIT(
        {
            AtExitProcess([] { std::fputs("first\n", stderr); });
            AtExitProcess([] { std::fputs("second ", stderr); });
            ExitProcess(7);
        },
        ::testing::ExitedWithCode(7), "second first");
}
