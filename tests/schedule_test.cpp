// The frame schedule, the glow chain's calls and the scene data, seen through the recording
// back end: which window runs, what it clears to, the ramps, the states each frame leaves.
#include "show_fixture.h"

#include "app/live.h"
#include "gfx/render_passes.h"
#include "scenes/scene_data.h"

#include <cstring>

namespace {

// Fixture for the tests that need the running show. Every TEST_F here shares one player and one
// clock, so a test that cares where the clock starts restarts the show or skips forward from
// wherever an earlier test left it.
class Schedule : public ::testing::Test {
protected:
    // StartShowOnce keeps the first player the process starts, so the Null back end chosen here
    // holds only if no earlier suite started one.
    static void SetUpTestSuite() { StartShowOnce(D3DBackendKind::Null); }
};

// Returns an empty string when no line matches, so a following prefix or equality check fails
// instead of reading past the end.
std::string FirstLine(const std::vector<std::string>& lines, const char* prefix) {
    for (const auto& line : lines)
        if (StartsWith(line, prefix)) return line;
    return "";
}

int Count(const std::vector<std::string>& lines, const char* prefix) {
    int n = 0;
    // StartsWith returns a bool, which adds 0 or 1 to the count.
    for (const auto& line : lines) n += StartsWith(line, prefix);
    return n;
}

}  // namespace

// Pins the first outputs of both generators from their start values, so a change to either update
// rule or start value fails here first.
TEST(SceneData, GeneratorsStartFromTheirSeeds) {
    uint32_t seed = kSeedStart, state = kRand15Start;
    EXPECT_EQ(NextSeed(seed), 907633515u);
    EXPECT_EQ(NextSeed(seed), 2641306770u);  // above 2^31: users take it unsigned
    EXPECT_EQ(NextSeed(seed), 4111285669u);
    for (int expected : {41, 18467, 6334, 26500, 19169, 15724}) EXPECT_EQ(NextRand15(state), expected);
}

TEST(SceneData, TextsKeepTheirLayout) {
    // Counts the cells that are exactly one space; null cells are skipped, so the spiral's
    // terminating null is not counted.
    auto spaces = [](const char* const* cells, int n) {
        int count = 0;
        for (int i = 0; i < n; ++i) count += cells[i] && std::strcmp(cells[i], " ") == 0;
        return count;
    };
    EXPECT_EQ(spaces(g_ringText, 60), 10);
    EXPECT_EQ(spaces(g_spiralText, 100), 22);
    // The spiral text ends in a null at index 99, with six spaces before it at 93 to 98.
    EXPECT_EQ(g_spiralText[99], nullptr);
    for (int i = 93; i < 99; ++i) EXPECT_STREQ(g_spiralText[i], " ");
    EXPECT_STREQ(g_greetHeading[0], "\xB0");
    EXPECT_STREQ(g_greetHeading[10], "\xB0");
    // Row 13 is entirely blank: all 11 of its cells are spaces.
    EXPECT_EQ(spaces(g_greetRows[13], 11), 11);
    for (int row = 0; row < 13; ++row) {
        // Names are centred: the spare cells split evenly, any odd one on the right.
        int left = 0, right = 0;
        while (std::strcmp(g_greetRows[row][left], " ") == 0) ++left;
        while (std::strcmp(g_greetRows[row][10 - right], " ") == 0) ++right;
        // For example, a 5-cell name leaves 6 spare cells (3 left, 3 right), and a 4-cell name
        // leaves 7 (3 left, 4 right).
        EXPECT_TRUE(right == left || right == left + 1) << "row " << row;
        EXPECT_GE(11 - left - right, 3) << "row " << row;
    }
}

// The seed the assets hold once start-up is done; the test name gives the number of NextSeed steps
// it takes to get there.
TEST_F(Schedule, StartUpTakesExactly10250Seeds) { EXPECT_EQ(TestAssets().seed, 1647740474u); }

// Restarts so the ramp is measured from frame 0, whatever earlier tests did to the clock.
TEST_F(Schedule, ParticleRampStopsAfterFrame110) {
    TestPlayer().RestartShow();
    TestPlayer().SkipToFrame(110);  // frames 0 to 109
    // Exact float equality holds because the ramp is stepped the same way in single precision on
    // every run.
    EXPECT_EQ(TestState().vortex.particleAlpha, 0.39966664f);
    TestPlayer().SkipToFrame(111);
    EXPECT_EQ(TestState().vortex.particleAlpha, 0.40699998f);
    // Frame 110 is the last to raise the alpha; by frame 300 it has not moved.
    TestPlayer().SkipToFrame(300);
    EXPECT_EQ(TestState().vortex.particleAlpha, 0.40699998f);
}

// The cases are each window's first and last frame. Frame 3960 still clears white while 3961
// clears grey, so the clear colour changes one frame into the text window.
TEST_F(Schedule, EachWindowDrawsItsSceneWithItsBlendStatesAndClear) {
    const char* grey = "Clear 0 NULL D3DCLEAR_TARGET|D3DCLEAR_ZBUFFER 0xFF0C0B0C 1 0";
    const char* white = "Clear 0 NULL D3DCLEAR_TARGET|D3DCLEAR_ZBUFFER 0xFFFFFFFF 1 0";
    struct Case {
        int frame;
        const char* firstDraw;
        const char* source;  // first SRCBLEND set, "" when the window sets none
        const char* clear;
    } cases[] = {
        {0, "DrawSubset sphere", "SetRenderState D3DRS_SRCBLEND D3DBLEND_SRCALPHA", grey},
        {2159, "DrawSubset sphere", "SetRenderState D3DRS_SRCBLEND D3DBLEND_SRCALPHA", grey},
        {2160, "DrawSubset box 0", "SetRenderState D3DRS_SRCBLEND D3DBLEND_SRCCOLOR", white},
        {3959, "DrawSubset box 0", "SetRenderState D3DRS_SRCBLEND D3DBLEND_SRCCOLOR", white},
        {3960, "DrawSubset glyph", "SetRenderState D3DRS_SRCBLEND D3DBLEND_BLENDFACTOR", white},
        {3961, "DrawSubset glyph", "SetRenderState D3DRS_SRCBLEND D3DBLEND_BLENDFACTOR", grey},
        {6540, "DrawSubset cube", "SetRenderState D3DRS_SRCBLEND D3DBLEND_SRCCOLOR", grey},
        {8339, "DrawSubset cube", "SetRenderState D3DRS_SRCBLEND D3DBLEND_SRCCOLOR", grey},
        {8340, "DrawSubset cube", "SetRenderState D3DRS_SRCBLEND D3DBLEND_SRCALPHA", grey},
        {10929, "DrawSubset cube", "SetRenderState D3DRS_SRCBLEND D3DBLEND_SRCALPHA", grey},
    };
    // The cases are in ascending order, so each TraceFrame skips forward without restarting the
    // show.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.frame);
        const auto lines = TraceFrame(c.frame);
        EXPECT_TRUE(StartsWith(FirstLine(lines, "DrawSubset"), c.firstDraw)) << FirstLine(lines, "DrawSubset");
        // The text spiral sets no blend state: its first SRCBLEND is the glow chain's.
        EXPECT_EQ(FirstLine(lines, "SetRenderState D3DRS_SRCBLEND"), c.source);
        EXPECT_EQ(FirstLine(lines, "Clear"), c.clear);
        // Only the last window, from frame 8340 on, sets a view transform, once per frame.
        EXPECT_EQ(Count(lines, "SetTransform D3DTS_VIEW"), c.frame >= 8340 ? 1 : 0);
        EXPECT_EQ(lines.front(), "BeginScene");
        EXPECT_EQ(lines.back(), "Present NULL NULL NULL NULL");
    }
}

TEST_F(Schedule, TextSpiralDrawsWithBlendingOff) {
    // Frame 5000 is traced only for the device state it leaves behind. That frame ends with
    // blending off, which the next frame's spiral inherits.
    TraceFrame(5000);
    EXPECT_EQ(TestDevice()->State().renderState[D3DRS_ALPHABLENDENABLE], static_cast<DWORD>(FALSE));
    const auto lines = TraceFrame(5001);
    const std::string firstDraw = FirstLine(lines, "DrawSubset");
    // No blend state at all before the first glyph.
    for (const auto& line : lines) {
        // Stops at the first glyph draw; the lines after it are not checked.
        if (line == firstDraw) break;
        EXPECT_FALSE(StartsWith(line, "SetRenderState")) << line;
    }
}

TEST_F(Schedule, FadeLowersAfterTheDrawsFrom9930) {
    auto headingAlpha = [](int frame) {
        const auto lines = TraceFrame(frame);
        // The heading's colour follows the 11 cube colours: the 12th colour upload.
        int n = 0;
        for (const auto& line : lines)
            if (StartsWith(line, "SetPixelShaderConstantF 0 1 ") && ++n == 12) return line.substr(line.rfind(' ') + 1);
        return std::string("none");
    };
    EXPECT_EQ(headingAlpha(8340), "1");
    EXPECT_EQ(headingAlpha(9930), "1");
    // Frame 9930 still draws at full alpha and 9931 draws at 0.999, so the fade is lowered after
    // frame 9930's draws.
    EXPECT_EQ(headingAlpha(9931), "0.999000013");
    // After the skip, the state holds the fade that frame 10929 will draw with; running that frame
    // lowers it once more.
    TestPlayer().SkipToFrame(10929);
    EXPECT_NEAR(TestState().greetings.fade, 0.00100f, 0.00002f);  // what frame 10929 draws with
    TraceFrame(10929);
    EXPECT_GT(TestState().greetings.fade, 0.0f);  // the single-precision steps stop short of zero
    EXPECT_LT(TestState().greetings.fade, 0.00002f);
}

TEST_F(Schedule, GlowChainCallsInOrderAndLeavesItsStates) {
    const auto lines = TraceFrame(3000);
    size_t at = 0;
    while (at < lines.size() && lines[at] != "SetRenderState D3DRS_ALPHABLENDENABLE FALSE") ++at;
    // Both quads are checked as prefixes through StartsWith, so any vertex values after the listed
    // ones are not compared.
    const char* quad0 = "DrawPrimitiveUP D3DPT_TRIANGLESTRIP 2 0 0 0 1 0.00312500005 0.00555555569 160 0 0 1 1.00312495";
    const char* quad1 = "DrawPrimitiveUP D3DPT_TRIANGLESTRIP 2 0 0 0 1 0.000390625006 0.000694444461 1280 0 0 1";
    // Reduce target0 into target1 with glow_ps, blur across into target2, blur down back into
    // target1, add target1 onto target0 with blend factor and ONE, then copy target0 into target3
    // with blending off.
    const char* expected[] = {
        "SetRenderState D3DRS_ALPHABLENDENABLE FALSE",
        "SetSamplerState 0 D3DSAMP_MINFILTER D3DTEXF_LINEAR",
        "SetSamplerState 0 D3DSAMP_MAGFILTER D3DTEXF_LINEAR",
        "SetSamplerState 0 D3DSAMP_MIPFILTER D3DTEXF_LINEAR",
        "SetSamplerState 0 D3DSAMP_ADDRESSU D3DTADDRESS_BORDER",
        "SetSamplerState 0 D3DSAMP_ADDRESSV D3DTADDRESS_BORDER",
        "SetFVF D3DFVF_XYZRHW|D3DFVF_TEX1",
        "SetPixelShader glow_ps",
        "SetPixelShaderConstantF 0 1 0.00138888892 0.000781250012 0 1",
        "SetRenderTarget 0 target1", "SetDepthStencilSurface target1", "SetTexture 0 NULL",
        "Clear 0 NULL 0 0xFFFFFFFF 1 0", "SetTexture 0 target0", quad0,
        "SetPixelShaderConstantF 0 1 0.00749999983 0 0 2",
        "SetRenderTarget 0 target2", "SetDepthStencilSurface target2", "SetTexture 0 NULL",
        "Clear 0 NULL 0 0xFFFFFFFF 1 0", "SetTexture 0 target1", quad0,
        "SetPixelShaderConstantF 0 1 0 0.0133333337 0 2",
        "SetRenderTarget 0 target1", "SetDepthStencilSurface target1", "SetTexture 0 NULL",
        "Clear 0 NULL 0 0xFFFFFFFF 1 0", "SetTexture 0 target2", quad0,
        "SetPixelShader NULL",
        "SetRenderState D3DRS_SRCBLEND D3DBLEND_BLENDFACTOR",
        "SetRenderState D3DRS_DESTBLEND D3DBLEND_ONE",
        "SetRenderState D3DRS_ALPHABLENDENABLE TRUE",
        "SetRenderState D3DRS_BLENDFACTOR 0xFFFEDDEF",
        "SetRenderTarget 0 target0", "SetDepthStencilSurface target0", "SetTexture 0 NULL",
        "Clear 0 NULL 0 0xFFFFFFFF 1 0", "SetTexture 0 target1", quad1,
        "SetRenderState D3DRS_ALPHABLENDENABLE FALSE",
        "SetRenderTarget 0 target3", "SetDepthStencilSurface target3", "SetTexture 0 NULL",
        "Clear 0 NULL 0 0xFFFFFFFF 1 0", "SetTexture 0 target0", quad1,
        "EndScene", "Present NULL NULL NULL NULL",
    };
    // An assertion rather than an expectation, so the loop below cannot index past the end of the
    // lines.
    ASSERT_EQ(lines.size() - at, std::size(expected));
    for (const char* line : expected) {
        EXPECT_TRUE(StartsWith(lines[at], line)) << lines[at] << "\nexpected: " << line;
        ++at;
    }

    const DeviceState& s = TestDevice()->State();
    // These are the states the next frame starts from, such as the blending that stays off for the
    // text spiral.
    EXPECT_EQ(s.renderTarget, TestAssets().resources.targets[3].surface);
    EXPECT_EQ(s.texture0, TestAssets().resources.targets[0].texture);
    EXPECT_EQ(s.fvf, D3DFVF_XYZRHW | D3DFVF_TEX1);
    EXPECT_EQ(s.pixelShader, nullptr);
    EXPECT_EQ(s.vertexShader, TestAssets().resources.vertexShader);  // never unbound
    EXPECT_EQ(s.renderState[D3DRS_ALPHABLENDENABLE], static_cast<DWORD>(FALSE));
    EXPECT_EQ(s.renderState[D3DRS_SRCBLEND], static_cast<DWORD>(D3DBLEND_BLENDFACTOR));
    EXPECT_EQ(s.renderState[D3DRS_DESTBLEND], static_cast<DWORD>(D3DBLEND_ONE));
    EXPECT_EQ(s.renderState[D3DRS_BLENDFACTOR], 0xFFFEDDEFu);
}

TEST_F(Schedule, EscapeBeforeTheFirstFrameRendersNothing) {
    TestPlayer().RestartShow();
    // Escape is held before the loop starts and released after it, so the loop stops before any
    // frame and later tests do not see the key.
    InjectKeyState(VK_ESCAPE, 1);
    LineRecorder sink;
    // A recorder is attached so that any call the loop makes would show up as a line.
    TestDevice()->SetTraceSink(&sink);
    SystemLiveTime time(TestPlayer());
    const int frames = PlayLive(TestPlayer(), time, LiveOptions{}).presented();
    TestDevice()->SetTraceSink(nullptr);
    InjectKeyState(VK_ESCAPE, 0);
    EXPECT_EQ(frames, 0);
    EXPECT_TRUE(sink.lines.empty());
    EXPECT_EQ(TestState().frameTime, 0.0f);
}

// The loop's step runs one frame a call, drawn or not, and stops at the end time without running.
TEST_F(Schedule, StepRunsOneFrameACallUntilTheEnd) {
    TestPlayer().RestartShow();
    FrameLoop loop;
    Player& player = TestPlayer();
    EXPECT_TRUE(StepFrame(player, loop));
    EXPECT_EQ(TestState().frameTime, 1.0f);
    // Passing false runs the frame without drawing.
    EXPECT_TRUE(StepFrame(player, loop, false));  // a frame caught up without drawing: its state still changes
    EXPECT_EQ(TestState().frameTime, 2.0f);
    EXPECT_GT(TestState().vortex.particleAlpha, 0.0f);
    // Drawing is enabled again after a step that did not draw.
    EXPECT_TRUE(TestDevice()->DrawingEnabled());
    // Writing the clock directly jumps to 10929. After that frame the clock reads 10930 and the
    // next call returns false without advancing.
    TestState().frameTime = 10929.0f;  // straight to the last frame
    EXPECT_TRUE(StepFrame(player, loop));
    EXPECT_EQ(TestState().frameTime, 10930.0f);
    EXPECT_FALSE(StepFrame(player, loop));
    EXPECT_EQ(TestState().frameTime, 10930.0f);
    // Counts the three calls that ran a frame, the undrawn one included.
    EXPECT_EQ(loop.frames, 3);
    // Restarts so later tests do not find the clock at the end of the show.
    TestPlayer().RestartShow();
}
