// The live loop keeping its picture to the music: with a back end made slow on purpose (a clock
// that each drawn frame moves on by its cost), the frames drawn are some of the frames a full run
// draws, each the same picture, and the clock ends where the music is. Runs on the CPU
// rasterizer, headless, at a small size; no real time passes.
#include "app/live.h"
#include "show_fixture.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <regex>
#include <string>
#include <vector>

namespace {

constexpr int kWidth = 256, kHeight = 144;

std::string Picture() {
    std::string rgb(size_t(kWidth) * kHeight * 3, '\0');
    EXPECT_TRUE(TestDevice()->ReadPresentedImage(reinterpret_cast<uint8_t*>(rgb.data()), kWidth, kHeight));
    return rgb;
}

// Time that passes only when the loop sleeps or a frame is drawn; the music, when there is some,
// plays on from the first frame's time and never waits.
class SlowBackEnd final : public LiveTime {
public:
    double now = 100.0, musicAt = 0;
    bool music = false;
    double Seconds() override { return now; }
    bool MusicSeconds(double* seconds) override {
        if (music) *seconds = musicAt + (now - 100.0);
        return music;
    }
    void SleepUntil(double seconds) override { now = std::max(now, seconds); }
};

struct SlowRun {
    SlowBackEnd* time = nullptr;
    std::vector<double> costs;  // seconds each drawn frame takes, in turn
    std::map<int, std::string> pictures;
};
SlowRun* g_run = nullptr;

void Shown(int frame) {
    g_run->pictures[frame] = Picture();
    const size_t n = g_run->pictures.size() - 1;
    g_run->time->now += g_run->costs[n % g_run->costs.size()];  // this frame's drawing, charged after it
}

class Live : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        g_options.width = kWidth;
        g_options.height = kHeight;
        StartShowOnce(D3DBackendKind::Soft);
    }
};

TEST_F(Live, FallingBehindSkipsDrawingAndKeepsThePicturesAndTheMusic) {
    constexpr int kFirst = 2130, kLast = 2219;  // the vortex into the cube cloud
    struct Case {
        const char* name;
        bool music;
        std::vector<double> costs;
        bool skips;
    };
    const Case cases[] = {
        {"slow, with music", true, {0.030, 0.012, 0.045, 0.008, 0.020}, true},
        {"slow, by the wall clock", false, {0.026, 0.040, 0.010}, true},
        {"fast enough", true, {0.004, 0.015, 0.009}, false},
    };
    std::map<int, std::string> normal;
    TestPlayer().RestartShow();
    TestPlayer().SkipToFrame(kFirst);
    for (int frame = kFirst; frame <= kLast; ++frame) {
        TestPlayer().RunFrame();
        normal[frame] = Picture();
    }
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TestPlayer().RestartShow();
        TestPlayer().SkipToFrame(kFirst);
        SlowBackEnd time;
        time.music = c.music;
        time.musicAt = kFirst / 60.0;
        SlowRun run{&time, c.costs, {}};
        g_run = &run;
        LiveOptions options;
        options.lastFrame = kLast;
        options.shown = Shown;
        const LiveFigures figures = PlayLive(TestPlayer(), time, options);
        g_run = nullptr;

        EXPECT_EQ(figures.presented(), static_cast<int>(run.pictures.size()));
        EXPECT_EQ(figures.presented() + figures.skipped(), kLast - kFirst + 1) << "every frame runs once";
        EXPECT_EQ(TestState().frameTime, static_cast<float>(kLast + 1));
        if (c.skips) EXPECT_GT(figures.skipped(), 10);
        else EXPECT_EQ(figures.skipped(), 0);
        for (const auto& [frame, picture] : run.pictures)
            EXPECT_TRUE(picture == normal[frame]) << "frame " << frame << " is its own picture";
        // Each frame is shown no earlier than its slot and at most one frame after it.
        const double elapsed = time.now - 100.0;
        const double slowest = *std::max_element(c.costs.begin(), c.costs.end());
        EXPECT_NEAR(kFirst + elapsed * 60.0, kLast + 1, 1.0 + slowest * 60.0) << "the clock ends where the music is";
        if (c.music) EXPECT_LE(figures.worstDriftMs(), 1000.0 / 60.0 + 1e-6);
        else EXPECT_EQ(figures.worstDriftMs(), 0.0);
        EXPECT_EQ(figures.late() > 0, c.skips);
    }
}

// Space pauses (the picture is shown again, the time left out of the figures) and resumes: by the
// wall clock the schedule starts anew, so nothing after the pause is late or skipped. Each frame
// takes 10 ms; Space is pressed after frame 2140 and again two seconds into the pause.
class PausingBackEnd final : public LiveTime {
public:
    double now = 100.0;
    int phase = 0;  // 0 playing, 1 pause asked, 2 paused, 3 resume asked, 4 playing again
    int pausedSleeps = 0;
    double Seconds() override { return now; }
    bool MusicSeconds(double*) override { return false; }
    void SleepUntil(double seconds) override {
        now = std::max(now, seconds);
        if (phase == 1) InjectKeyState(VK_SPACE, 0), phase = 2;
        if (phase == 2 && ++pausedSleeps == 120) InjectKeyState(VK_SPACE, 1), phase = 3;
    }
};
PausingBackEnd* g_pausing = nullptr;

void ShownWhilePausing(int frame) {
    g_pausing->now += 0.010;
    if (frame == 2140) InjectKeyState(VK_SPACE, 1), g_pausing->phase = 1;
    if (g_pausing->phase == 3) InjectKeyState(VK_SPACE, 0), g_pausing->phase = 4;
}

TEST_F(Live, PauseIsLeftOutAndTheScheduleStartsAnew) {
    TestPlayer().RestartShow();
    TestPlayer().SkipToFrame(2130);
    PausingBackEnd time;
    g_pausing = &time;
    LiveOptions options;
    options.viewerKeys = true;
    options.lastFrame = 2159;
    options.shown = ShownWhilePausing;
    const LiveFigures figures = PlayLive(TestPlayer(), time, options);
    InjectKeyState(VK_SPACE, 0);
    g_pausing = nullptr;
    EXPECT_EQ(time.phase, 4);
    EXPECT_EQ(figures.presented(), 30);
    EXPECT_EQ(figures.skipped(), 0);
    EXPECT_EQ(figures.late(), 0);
    EXPECT_EQ(figures.Line(),
              "tundra: played 30 frames (2130 to 2159) in 0.5 s: 0 late, worst 16.7 ms, skipped 0, music drift 0 ms");
}

TEST(LiveFigures, OneLineInItsFixedForm) {
    LiveFigures f;
    f.Start(600, 10.0);
    const double drift = -0.8;
    f.Presented(600, 10.010, 0.6, &drift);  // late: more than half a frame
    f.Skipped(601);
    f.Presented(602, 10.040, 0.5, nullptr);  // not late: half a frame exactly
    f.Pause(10.050);
    f.Resume(15.050);                        // 5 s paused: left out, and no interval across it
    f.Presented(603, 15.060, 0.0, nullptr);
    f.Seeked();
    f.Skipped(1204);
    f.Presented(1205, 16.000, 0.0, nullptr);  // no interval across a seek either
    f.Stop(16.5);
    EXPECT_EQ(f.Line(),
              "tundra: played 4 frames (600 to 1205) in 1.5 s: 1 late, worst 30.0 ms, skipped 2, music drift 13 ms");
    LiveFigures none;
    none.Start(0, 1.0);
    none.Stop(1.0);
    EXPECT_EQ(none.Line(), "tundra: played 0 frames (0 to 0) in 0.0 s: 0 late, worst 0.0 ms, skipped 0, music drift 0 ms");
}

// The program itself in a window: --to ends the play, and --verbose ends it with the figures.
TEST(LivePlay, ToEndsThePlayAndVerbosePrintsTheFigures) {
    if (!std::getenv("DISPLAY")) GTEST_SKIP() << "needs a display (run under xvfb-run)";
    const std::regex figures(
        R"(tundra: played (\d+) frames \(10890 to 10929\) in \d+\.\d s: (\d+) late, worst \d+\.\d ms, skipped (\d+), music drift 0 ms)");
    for (const char* pace : {"clock", "display"}) {
        SCOPED_TRACE(pace);
        const std::string command = std::string(TUNDRA_BINARY) +
                                    " --windowed --mute --verbose --backend soft --from 10890 --to 10929 --pace " + pace +
                                    " 2>&1";
        FILE* pipe = popen(command.c_str(), "r");
        ASSERT_NE(pipe, nullptr);
        std::string out;
        char buffer[4096];
        for (size_t n; (n = std::fread(buffer, 1, sizeof buffer, pipe)) > 0;) out.append(buffer, n);
        EXPECT_EQ(pclose(pipe), 0) << out;
        std::smatch m;
        ASSERT_TRUE(std::regex_search(out, m, figures)) << out;
        EXPECT_EQ(std::stoi(m[1]) + std::stoi(m[3]), 40) << "every frame from 10890 to 10929 runs once";
        if (std::string(pace) == "display") {
            EXPECT_EQ(m[3], "0") << "one frame per retrace, none skipped";
        }
    }
}

}  // namespace
