// The PNG writer: rows top-down, an old file replaced only by a complete new one.
#include "platform/image/png.h"

#include <gtest/gtest.h>
#include <png.h>

#include <cstdio>
#include <filesystem>
#include <string>
#include <unistd.h>
#include <vector>

// ---- PNG output ----

namespace {

// Decodes a PNG with libpng's simplified API into packed RGB bytes; on any failure it returns an
// empty vector and leaves width and height untouched.
std::vector<uint8_t> ReadPng(const std::string& path, int* width, int* height) {
    std::vector<uint8_t> rgb;
    png_image image = {};
    image.version = PNG_IMAGE_VERSION;
    if (!png_image_begin_read_from_file(&image, path.c_str())) return rgb;
    // Asking for PNG_FORMAT_RGB makes libpng convert whatever was stored to 3 bytes per pixel, so
    // the result compares byte for byte with the array given to WritePngRgb.
    image.format = PNG_FORMAT_RGB;
    rgb.resize(PNG_IMAGE_SIZE(image));
    if (!png_image_finish_read(&image, nullptr, rgb.data(), 0, nullptr)) return {};
    *width = static_cast<int>(image.width);
    *height = static_cast<int>(image.height);
    return rgb;
}

// The folder is named by process id, so each run of the test binary gets its own; both tests share
// it and remove it at their end.
std::filesystem::path TempFolder() {
    auto folder = std::filesystem::temp_directory_path() / ("gl_device_test_" + std::to_string(::getpid()));
    std::filesystem::create_directories(folder);
    return folder;
}

int FilesIn(const std::filesystem::path& folder) {
    int n = 0;
    for ([[maybe_unused]] const auto& entry : std::filesystem::directory_iterator(folder)) ++n;
    return n;
}

}  // namespace

TEST(PngWriter, WritesRowsTopDownAndReplacesAnOldFile) {
    const auto folder = TempFolder();
    const std::string path = (folder / "frame.png").string();
    // Six pixels, 3 wide and 2 high: red, green, blue on the top row, then (1,2,3), (4,5,6),
    // (7,8,9) below; reading them back in this order shows the rows are stored top-down.
    const uint8_t first[] = {255, 0, 0, 0, 255, 0, 0, 0, 255, 1, 2, 3, 4, 5, 6, 7, 8, 9};  // 3 × 2
    const uint8_t second[] = {9, 9, 9, 200, 100, 50};                                     // 1 × 2
    std::string error;
    ASSERT_TRUE(WritePngRgb(path.c_str(), first, 3, 2, &error)) << error;
    int w = 0, h = 0;
    EXPECT_EQ(ReadPng(path, &w, &h), std::vector<uint8_t>(first, first + sizeof first));
    EXPECT_EQ(w, 3);
    EXPECT_EQ(h, 2);
    // A smaller image over the same name must read back whole, so the old 3×2 file is fully
    // replaced.
    ASSERT_TRUE(WritePngRgb(path.c_str(), second, 1, 2, &error)) << error;
    EXPECT_EQ(ReadPng(path, &w, &h), std::vector<uint8_t>(second, second + sizeof second));
    EXPECT_EQ(FilesIn(folder), 1);  // no temporary left
    std::filesystem::remove_all(folder);
}

TEST(PngWriter, AFailedWriteLeavesNoFileAndSaysWhy) {
    const auto folder = TempFolder();
    const uint8_t pixel[] = {1, 2, 3};
    // A folder that does not exist and a zero width both must fail, with the path in the message.
    const struct { std::string path; int width; } cases[] = {
        {(folder / "missing" / "frame.png").string(), 1},
        {(folder / "empty.png").string(), 0},
    };
    for (const auto& c : cases) {
        std::string error;
        EXPECT_FALSE(WritePngRgb(c.path.c_str(), pixel, c.width, 1, &error));
        EXPECT_NE(error.find(c.path), std::string::npos) << error;
    }
    // No entries at all: a failed write leaves neither a partial file nor a temporary.
    EXPECT_EQ(FilesIn(folder), 0);
    std::filesystem::remove_all(folder);
}
