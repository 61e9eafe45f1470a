// A CPU picture shown in a window (on a real display; skipped without one): scaled to fit with its
// aspect kept, black bars around, read back from the window's own framebuffer.
#include "platform/window/present.h"
#include "platform/window/sdl_window_internal.h"
#include "platform/window/window.h"

#include <SDL2/SDL.h>
#include <gtest/gtest.h>

#include <vector>

namespace {

TEST(WindowPresent, CpuPictureFitsTheWindowWithBlackBars) {
    if (!DisplayAvailable()) GTEST_SKIP() << "no display";
    WindowOptions options;
    options.mode = WindowMode::Windowed;
    options.callerPaces = true;
    SetWindowOptions(options);
    HWND window = CreateWindowExA(0, "EDIT", "EDIT", WS_POPUP | WS_VISIBLE, 0, 0, 640, 480, nullptr, nullptr, nullptr,
                                  nullptr);
    ASSERT_NE(window, nullptr) << D3DGetLastErrorText();
    // 160 × 90: the left half red, the right half blue, shown 4 times as large, 60 rows of bars.
    const int width = 160, height = 90;
    std::vector<uint32_t> pixels(size_t(width) * height);
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) pixels[size_t(y) * width + x] = x < width / 2 ? 0xFFFF0000u : 0xFF0000FFu;
    for (int i = 0; i < 2; ++i) PresentPixels(window, pixels.data(), width, height);

    SDL_Surface* shown = SDL_GetWindowSurface(SdlWindowFromHandle(window));
    ASSERT_NE(shown, nullptr) << SDL_GetError();
    ASSERT_EQ(shown->w, 640);
    ASSERT_EQ(shown->h, 480);
    SDL_LockSurface(shown);
    auto at = [&](int x, int y) {
        const uint32_t p = *reinterpret_cast<const uint32_t*>(static_cast<const uint8_t*>(shown->pixels) +
                                                              y * shown->pitch + x * 4);
        Uint8 r, g, b;
        SDL_GetRGB(p, shown->format, &r, &g, &b);
        return (uint32_t(r) << 16) | (uint32_t(g) << 8) | b;
    };
    EXPECT_EQ(at(320, 59), 0u) << "the bar above";
    EXPECT_EQ(at(0, 60), 0xFF0000u);
    EXPECT_EQ(at(319, 240), 0xFF0000u);
    EXPECT_EQ(at(320, 240), 0x0000FFu);
    EXPECT_EQ(at(639, 419), 0x0000FFu);
    EXPECT_EQ(at(320, 420), 0u) << "the bar below";
    SDL_UnlockSurface(shown);
}

}  // namespace
