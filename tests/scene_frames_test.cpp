// One frame of each scene drawn on OpenGL (Mesa llvmpipe, headless), checked for what a viewer
// notices: the cube cloud on white, the dark background elsewhere, a picture in every scene,
// and glyphs that read as written rather than mirrored. Pictures are RGB rows top-down.
// Set TUNDRA_SCENE_FRAMES to a directory to keep the pictures as PNG files.
#include "show_fixture.h"

#include "gfx/camera.h"
#include "gfx/mesh_set.h"
#include "platform/image/png.h"
#include "scenes/scenes.h"

#include <algorithm>
#include <cstdlib>
#include <functional>
#include <string>
#include <vector>

namespace {

constexpr int kWidth = 1280;
constexpr int kHeight = 720;

struct Picture {
    std::vector<uint8_t> rgb = std::vector<uint8_t>(kWidth * kHeight * 3);
    const uint8_t* At(int x, int y) const { return &rgb[(static_cast<size_t>(y) * kWidth + x) * 3]; }
};

void KeepPicture(const Picture& picture, const std::string& name) {
    const char* dir = std::getenv("TUNDRA_SCENE_FRAMES");
    if (!dir || !*dir) return;
    std::string error;
    const std::string path = std::string(dir) + "/" + name + ".png";
    EXPECT_TRUE(WritePngRgb(path.c_str(), picture.rgb.data(), kWidth, kHeight, &error)) << error;
}

// The show's frame `frame`, with every earlier frame's state changes run first.
Picture ShowFrame(int frame) {
    if (TestState().frameTime > static_cast<float>(frame)) TestPlayer().RestartShow();
    TestPlayer().SkipToFrame(frame);
    Picture picture;
    EXPECT_TRUE(TestPlayer().RenderFrameAndRead(picture.rgb.data())) << "frame " << frame;
    return picture;
}

int Luminance(const uint8_t* pixel) { return (pixel[0] + pixel[1] + pixel[2]) / 3; }

class SceneFrames : public ::testing::Test {
protected:
    static void SetUpTestSuite() { StartShowOnce(D3DBackendKind::Gl); }
};

// The glow lifts the dark grey clear colour to a dim grey away from the borders; the cube cloud
// is seen against white through its translucent boxes, so its whole picture is light.
TEST_F(SceneFrames, EachSceneDrawsOnItsBackground) {
    const struct {
        int frame;
        const char* name;
        int medianMin, medianMax;  // luminance of the median pixel: the background's
        bool darkShows;            // some pixel keeps (about) the dark grey clear colour
        double minDrawn;           // share of pixels 40 or more off the median
    } scenes[] = {
        {600, "vortex", 0, 90, true, 0.03},       {2400, "cube_cloud", 140, 255, false, 0.02},
        {4300, "text_spiral", 0, 90, true, 0.03}, {7000, "cube_sea", 0, 255, true, 0.2},
        {8700, "greetings", 0, 90, true, 0.1},
    };
    for (const auto& scene : scenes) {
        const Picture picture = ShowFrame(scene.frame);
        KeepPicture(picture, std::to_string(scene.frame) + "_" + scene.name);
        std::vector<int> luminance;
        luminance.reserve(kWidth * kHeight);
        for (int y = 0; y < kHeight; ++y)
            for (int x = 0; x < kWidth; ++x) luminance.push_back(Luminance(picture.At(x, y)));
        std::vector<int> sorted = luminance;
        std::nth_element(sorted.begin(), sorted.begin() + sorted.size() / 2, sorted.end());
        const int median = sorted[sorted.size() / 2];
        EXPECT_GE(median, scene.medianMin) << scene.name;
        EXPECT_LE(median, scene.medianMax) << scene.name;
        const int darkest = *std::min_element(luminance.begin(), luminance.end());
        if (scene.darkShows) {
            EXPECT_LE(darkest, 25) << scene.name << ": the dark background shows nowhere";
        }
        size_t drawn = 0;
        for (int l : luminance) drawn += std::abs(l - median) >= 40;
        EXPECT_GE(static_cast<double>(drawn) / luminance.size(), scene.minDrawn) << scene.name << ": too little drawn";
    }
}

// Draws the letter L alone through a scene's glyph transform, straight into the back buffer
// with the fixed camera, and finds where its ink lies: an L has its stem on the left and its
// foot at the bottom, so a mirrored or upside-down glyph moves the ink's centre.
TEST_F(SceneFrames, GlyphsReadAsWritten) {
    const struct {
        const char* scene;
        std::function<void()> transform;
    } transforms[] = {
        {"vortex ring", [] { SetRingGlyphTransform(TestFrame(), 0.0f); }},
        {"text spiral", [] { SetSpiralGlyphTransform(TestFrame(), 0.0f); }},
        {"greetings", [] { SetGreetGlyphTransform(TestFrame()); }},
    };
    const int glyph = FindGlyph("L");
    ASSERT_GE(glyph, 0);
    for (const auto& t : transforms) {
        TestPlayer().RestartShow();  // the fixed camera, clock 0: the spiral's pitch is 0
        TestDevice()->BeginScene();
        TestDevice()->SetRenderTarget(0, TestAssets().resources.targets[3].surface);
        TestDevice()->SetDepthStencilSurface(TestAssets().resources.targets[3].depthSurface);
        TestDevice()->SetTexture(0, nullptr);
        TestDevice()->SetRenderState(D3DRS_ALPHABLENDENABLE, FALSE);
        TestDevice()->Clear(0, nullptr, D3DCLEAR_TARGET | D3DCLEAR_ZBUFFER, 0xFF000000u, 1.0f, 0);
        TestDevice()->SetVertexDeclaration(TestAssets().resources.vertexDecl);
        TestDevice()->SetVertexShader(TestAssets().resources.vertexShader);
        TestDevice()->SetPixelShader(TestAssets().resources.scenePixelShader);
        const float offset[4] = {0.0f, 0.0f, 4.0f, 0.0f};
        const float colour[4] = {1.0f, 1.0f, 1.0f, 1.0f};
        TestDevice()->SetVertexShaderConstantF(5, offset, 1);
        TestDevice()->SetPixelShaderConstantF(0, colour, 1);
        t.transform();
        TestAssets().meshes.glyphMeshes[glyph]->DrawSubset(0);
        TestDevice()->EndScene();
        TestDevice()->Present(nullptr, nullptr, nullptr, nullptr);
        Picture picture;
        ASSERT_TRUE(TestDevice()->ReadPresentedImage(picture.rgb.data(), kWidth, kHeight));
        KeepPicture(picture, std::string("glyph_L_") + (t.scene[0] == 'v' ? "ring" : t.scene[0] == 't' ? "spiral" : "greetings"));

        // The silhouette: every pixel off the black background, whichever face shows.
        int left = kWidth, right = -1, top = kHeight, bottom = -1;
        double sumX = 0, sumY = 0, area = 0, lit = 0;
        for (int y = 0; y < kHeight; ++y)
            for (int x = 0; x < kWidth; ++x) {
                const uint8_t* p = picture.At(x, y);
                if (p[0] + p[1] + p[2] == 0) continue;
                left = std::min(left, x), right = std::max(right, x);
                top = std::min(top, y), bottom = std::max(bottom, y);
                sumX += x, sumY += y, area += 1;
                lit += p[0] + p[1] + p[2] > 3 * 128;
            }
        ASSERT_GT(area, 500) << t.scene << ": the glyph is not visible";
        EXPECT_LT(sumX / area, (left + right) / 2.0) << t.scene << ": the L is mirrored left to right";
        EXPECT_GT(sumY / area, (top + bottom) / 2.0) << t.scene << ": the L is upside down";
        // The readable face turns to the camera and to the light, which sits on the camera's side.
        EXPECT_GT(lit / area, 0.5) << t.scene << ": the glyph shows its dark back face";
        // Right of the centre: the glyph's origin is its pen position, and the text runs to the right.
        EXPECT_GE(left, kWidth / 2 - 2) << t.scene;
    }
}

}  // namespace
