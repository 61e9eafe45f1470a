// The glow chain and whole frames rendered on the OpenGL back end (llvmpipe here): what a viewer
// would notice: black stays black, a saturated glow over black takes the blend factor's tint,
// and a frame is the same picture every time it is rendered.
#include "show_fixture.h"

#include "gfx/camera.h"
#include "gfx/mesh_set.h"
#include "gfx/render_passes.h"

#include <vector>

namespace {

class Glow : public ::testing::Test {
protected:
    static void SetUpTestSuite() { StartShowOnce(D3DBackendKind::Gl); }

    // One frame of our own: the main target cleared to `background`, optionally a small cube in
    // the middle drawn opaque black, then the glow chain; returns the presented picture.
    std::vector<uint8_t> Frame(D3DCOLOR background, bool blackCube) {
        const DeviceResources& r = TestAssets().resources;
        const D3DCOLOR clearColour = ClearColour(TestState().frameTime);
        TestDevice()->BeginScene();
        RenderPass(r, 0, 0, -1, D3DCLEAR_TARGET | D3DCLEAR_ZBUFFER, clearColour);
        TestDevice()->Clear(0, nullptr, D3DCLEAR_TARGET | D3DCLEAR_ZBUFFER, background, 1.0f, 0);
        if (blackCube) {
            TestDevice()->SetFVF(D3DFVF_XYZ | D3DFVF_NORMAL);
            TestDevice()->SetVertexDeclaration(TestAssets().resources.vertexDecl);
            TestDevice()->SetVertexShader(TestAssets().resources.vertexShader);
            TestDevice()->SetPixelShader(TestAssets().resources.scenePixelShader);
            TestDevice()->SetRenderState(D3DRS_ALPHABLENDENABLE, FALSE);
            D3DXMATRIX identity;
            D3DXMatrixIdentity(&identity);
            SetObjectConstants(TestDevice(), TestState().camera, identity, identity);
            const float offset[4] = {0.0f, 0.0f, 80.0f, 0.0f};  // far away: a square of a few pixels
            const float black[4] = {0.0f, 0.0f, 0.0f, 1.0f};
            TestDevice()->SetVertexShaderConstantF(5, offset, 1);
            TestDevice()->SetPixelShaderConstantF(0, black, 1);
            TestAssets().meshes.cubeMesh->DrawSubset(0);
        }
        ApplyGlow(r, clearColour);
        TestDevice()->EndScene();
        TestDevice()->Present(nullptr, nullptr, nullptr, nullptr);
        std::vector<uint8_t> rgb(1280 * 720 * 3);
        EXPECT_TRUE(TestDevice()->ReadPresentedImage(rgb.data(), 1280, 720));
        return rgb;
    }
};

const uint8_t* Pixel(const std::vector<uint8_t>& rgb, int x, int y) { return &rgb[(y * 1280 + x) * 3]; }

}  // namespace

TEST_F(Glow, BlackStaysBlack) {
    const auto rgb = Frame(0xFF000000, false);
    for (uint8_t v : rgb) ASSERT_EQ(v, 0);
}

TEST_F(Glow, SaturatedGlowOverBlackTakesTheBlendFactor) {
    const auto rgb = Frame(0xFFFFFFFF, true);
    const uint8_t* centre = Pixel(rgb, 640, 360);
    EXPECT_EQ(centre[0], 254);
    EXPECT_EQ(centre[1], 221);
    EXPECT_EQ(centre[2], 239);
    const uint8_t* corner = Pixel(rgb, 20, 20);  // white plus glow saturates
    EXPECT_EQ(corner[0], 255);
    EXPECT_EQ(corner[1], 255);
    EXPECT_EQ(corner[2], 255);
}

TEST_F(Glow, TheSameFrameIsTheSamePictureEveryTime) {
    std::vector<uint8_t> first(1280 * 720 * 3), second(1280 * 720 * 3);
    for (auto* picture : {&first, &second}) {
        TestPlayer().RestartShow();
        TestPlayer().SkipToFrame(8700);
        ASSERT_TRUE(TestPlayer().RenderFrameAndRead(picture->data()));
    }
    EXPECT_TRUE(first == second);
    long lit = 0;  // and it shows something on the dark grey
    for (size_t i = 0; i < first.size(); i += 3) lit += first[i] > 40 || first[i + 1] > 40 || first[i + 2] > 40;
    EXPECT_GT(lit, 1000);
}
