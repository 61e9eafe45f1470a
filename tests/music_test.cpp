// The music layer: FSOUND/FMUSIC over libopenmpt and SDL audio, and the offline renderer.
// Every test writes its own small XM module. SDL runs with its disk driver (the live output lands
// in a file to compare with the offline render) or a driver name that does not exist.
#include "platform/fmod/fmod.h"
#include "xm_module.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <thread>
#include <vector>

namespace fs = std::filesystem;

namespace {

struct Stereo {
    std::vector<float> samples;  // left, right
    size_t frames() const { return samples.size() / 2; }
};

Stereo RenderOffline(const std::string& path, int rate, double start, size_t frames)
{
    std::string error;
    MusicRenderer* renderer = MusicOpenOffline(path.c_str(), rate, start, &error);
    EXPECT_NE(renderer, nullptr) << error;
    Stereo out;
    out.samples.resize(2 * frames);
    if (renderer) {
        EXPECT_EQ(MusicRead(renderer, out.samples.data(), frames), frames);
        MusicCloseOffline(renderer);
    }
    return out;
}

double Rms(const Stereo& s, int channel, size_t from, size_t to)
{
    double sum = 0;
    for (size_t i = from; i < to; ++i) sum += double(s.samples[2 * i + size_t(channel)]) * s.samples[2 * i + size_t(channel)];
    return std::sqrt(sum / double(to - from));
}

// The tone's frequency from its sign changes on the left channel.
double Frequency(const Stereo& s, int rate, size_t from, size_t to)
{
    int changes = 0;
    for (size_t i = from + 1; i < to; ++i)
        changes += (s.samples[2 * i] >= 0) != (s.samples[2 * (i - 1)] >= 0);
    return changes / 2.0 * rate / double(to - from);
}

double MaxDifference(const Stereo& a, size_t aFrom, const Stereo& b, size_t bFrom, size_t frames)
{
    double worst = 0;
    for (size_t i = 0; i < 2 * frames; ++i)
        worst = std::max(worst, double(std::fabs(a.samples[2 * aFrom + i] - b.samples[2 * bFrom + i])));
    return worst;
}

bool SameFrames(const Stereo& a, size_t aFrom, const Stereo& b, size_t bFrom, size_t frames)
{
    return std::memcmp(&a.samples[2 * aFrom], &b.samples[2 * bFrom], 2 * frames * sizeof(float)) == 0;
}

class MusicTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        std::string pattern = (fs::temp_directory_path() / "music_test.XXXXXX").string();
        ASSERT_NE(mkdtemp(pattern.data()), nullptr);
        dir_ = pattern;
        song_ = Write("song.xm", TwoPartSong());
        MusicSetOptions(MusicOptions{});
    }
    void TearDown() override
    {
        FSOUND_Close();
        MusicSetOptions(MusicOptions{});
        unsetenv("SDL_AUDIODRIVER");
        fs::remove_all(dir_);
    }
    std::string Write(const char* name, const std::vector<uint8_t>& bytes)
    {
        const fs::path path = dir_ / name;
        std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
        return path.string();
    }
    // Live output through SDL's disk driver, written in real time to a file.
    std::string UseDiskAudio()
    {
        const std::string out = (dir_ / "live.raw").string();
        setenv("SDL_AUDIODRIVER", "disk", 1);
        setenv("SDL_DISKAUDIOFILE", out.c_str(), 1);
        unsetenv("SDL_DISKAUDIODELAY");
        return out;
    }
    static size_t LeadingSilence(const Stereo& s)
    {
        size_t n = 0;
        while (n < s.frames() && s.samples[2 * n] == 0 && s.samples[2 * n + 1] == 0) ++n;
        return n;
    }
    // What the device wrote, less the silence it played before the song began.
    static Stereo ReadLive(const std::string& path)
    {
        std::ifstream in(path, std::ios::binary);
        Stereo s;
        s.samples.resize(size_t(fs::file_size(path)) / sizeof(float));
        in.read(reinterpret_cast<char*>(s.samples.data()), std::streamsize(s.samples.size() * sizeof(float)));
        s.samples.erase(s.samples.begin(), s.samples.begin() + std::ptrdiff_t(2 * LeadingSilence(s)));
        return s;
    }
    // Waits until the device has written `seconds` more of output (at 44100 Hz) than it had.
    static void WaitForOutput(const std::string& path, double seconds)
    {
        auto written = [&] { return fs::exists(path) ? fs::file_size(path) : 0; };
        const uintmax_t until = written() + uintmax_t(seconds * 44100) * 2 * sizeof(float);
        const auto giveUp = std::chrono::steady_clock::now() + std::chrono::seconds(20);
        while (written() < until && std::chrono::steady_clock::now() < giveUp)
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }

    fs::path dir_;
    std::string song_;
};

TEST_F(MusicTest, RendersTheModuleAsStereoAtTheAskedRate)
{
    const int rate = 44100;
    const Stereo s = RenderOffline(song_, rate, 0, rate);
    // C-4 sounds from 0 to 0.96 s, then the key is released and nothing sounds.
    EXPECT_NEAR(Frequency(s, rate, 0, rate * 9 / 10), 8363.0 / 32, 3.0);
    const double left = Rms(s, 0, 0, rate * 9 / 10), right = Rms(s, 1, 0, rate * 9 / 10);
    EXPECT_GT(right, 0.02);
    EXPECT_GT(left, 1.5 * right) << "the sample is panned left";
    EXPECT_EQ(Rms(s, 0, rate * 98 / 100, rate), 0.0);
    EXPECT_EQ(Rms(s, 1, rate * 98 / 100, rate), 0.0);

    // Another rate renders the same tone.
    const Stereo t = RenderOffline(song_, 48000, 0, 48000);
    EXPECT_NEAR(Frequency(t, 48000, 0, 48000 * 9 / 10), 8363.0 / 32, 3.0);
}

TEST_F(MusicTest, RepeatsFromTheRestartPositionWithoutFading)
{
    const int rate = 44100;
    const Stereo s = RenderOffline(song_, rate, 0, size_t(rate * 9));
    auto at = [&](double seconds) { return size_t(seconds * rate); };
    EXPECT_NEAR(Frequency(s, rate, at(1.92), at(2.8)), 8363.0 / 16, 4.0);
    // The end (3.84 s) does not fade; then order 1 comes again, not order 0, at full strength.
    const double full = Rms(s, 0, at(1.92), at(2.8));
    for (double end : {3.84, 5.76, 7.68}) {
        EXPECT_NEAR(Rms(s, 0, at(end - 0.2), at(end)), full, 1e-3) << end;
        EXPECT_NEAR(Frequency(s, rate, at(end), at(end + 0.88)), 8363.0 / 16, 4.0) << end;
        EXPECT_NEAR(Rms(s, 0, at(end), at(end + 0.88)), full, 1e-3) << end;
    }
}

TEST_F(MusicTest, OfflineRenderIsTheSameOnEveryRun)
{
    const size_t frames = 48000 * 5;
    const Stereo a = RenderOffline(song_, 48000, 0, frames), b = RenderOffline(song_, 48000, 0, frames);
    EXPECT_TRUE(SameFrames(a, 0, b, 0, frames));
    const Stereo c = RenderOffline(song_, 48000, 1.5, frames), d = RenderOffline(song_, 48000, 1.5, frames);
    EXPECT_TRUE(SameFrames(c, 0, d, 0, frames));
}

TEST_F(MusicTest, OfflineRenderFromFrameAStartsAtAOverSixtySeconds)
{
    // 800 frames at 48000 Hz per video frame; one pass is 230.4 video frames.
    const size_t perFrame = 800, length = 30 * perFrame;
    const Stereo whole = RenderOffline(song_, 48000, 0, 600 * perFrame);
    for (int a : {1, 7, 58, 115, 200, 229}) {
        const Stereo part = RenderOffline(song_, 48000, a / 60.0, length);
        EXPECT_TRUE(SameFrames(part, 0, whole, size_t(a) * perFrame, length)) << "frame " << a;
    }
    // Beyond the first pass the song is sought in its loop: the same notes, within rounding of the
    // state the repeat carries over.
    for (int a : {231, 300, 461, 555}) {
        const Stereo part = RenderOffline(song_, 48000, a / 60.0, length);
        EXPECT_LT(MaxDifference(part, 0, whole, size_t(a) * perFrame, length), 1e-3) << "frame " << a;
    }
}

TEST_F(MusicTest, UnplayableFilesFailWithTheirReason)
{
    const std::vector<uint8_t> song = TwoPartSong();
    std::mt19937 random(7);
    std::vector<uint8_t> noise(3000);
    for (uint8_t& b : noise) b = uint8_t(random());
    fs::create_directory(dir_ / "folder.xm");
    struct Case {
        std::string path, reason;
    };
    const std::string cannotPlay = "cannot play music module '";
    const std::vector<Case> cases = {
        {(dir_ / "missing.xm").string(), "cannot open music module '" + (dir_ / "missing.xm").string() + "': No such file or directory"},
        {(dir_ / "folder.xm").string(), "cannot read music module '" + (dir_ / "folder.xm").string() + "': Is a directory"},
        {Write("empty.xm", {}), cannotPlay + (dir_ / "empty.xm").string() + "': the file is empty"},
        {Write("noise.xm", noise), cannotPlay + (dir_ / "noise.xm").string() + "': not a module libopenmpt can read"},
        // Cut in the header, in the patterns, in the last byte of the sample. The header is 60 + 276
        // bytes, each pattern 9 + 35 or 9 + 34 (its notes and empty cells), an instrument header 29.
        {Write("header.xm", {song.begin(), song.begin() + 120}),
         cannotPlay + (dir_ / "header.xm").string() + "': cut short: 120 bytes where the module needs at least 345"},
        {Write("patterns.xm", {song.begin(), song.begin() + 400}),
         cannotPlay + (dir_ / "patterns.xm").string() + "': cut short: 400 bytes where the module needs at least 452"},
        {Write("sample.xm", {song.begin(), song.end() - 1}),
         cannotPlay + (dir_ / "sample.xm").string() + "': cut short: " + std::to_string(song.size() - 1) +
             " bytes where the module needs at least " + std::to_string(song.size())},
    };
    for (const Case& c : cases) {
        testing::internal::CaptureStderr();
        EXPECT_EQ(FMUSIC_LoadSong(c.path.c_str()), nullptr) << c.path;
        EXPECT_EQ(std::string(MusicLastError()), c.reason);
        std::string error;
        EXPECT_EQ(MusicOpenOffline(c.path.c_str(), 48000, 0, &error), nullptr);
        EXPECT_EQ(error, c.reason);
        EXPECT_EQ(testing::internal::GetCapturedStderr(), "") << "the layer itself prints nothing";
    }
}

TEST_F(MusicTest, OptionPathReplacesTheNameAndMuteDoesNothingSilently)
{
    MusicOptions options;
    options.path = song_.c_str();
    MusicSetOptions(options);
    FMUSIC_MODULE* mod = FMUSIC_LoadSong("tundra.xm");
    ASSERT_NE(mod, nullptr) << MusicLastError();
    EXPECT_EQ(FMUSIC_FreeSong(mod), 1);

    setenv("SDL_AUDIODRIVER", "no-such-driver", 1);
    const std::string errorBefore = MusicLastError();
    const std::string missing = (dir_ / "missing.xm").string();
    options.path = missing.c_str();
    options.mute = true;
    MusicSetOptions(options);
    testing::internal::CaptureStderr();
    EXPECT_EQ(FSOUND_Init(44100, 64, 0), 1);
    mod = FMUSIC_LoadSong("tundra.xm");
    ASSERT_NE(mod, nullptr) << "a muted run gets a handle that plays nothing";
    EXPECT_EQ(FMUSIC_PlaySong(mod), 1);
    EXPECT_EQ(FMUSIC_SetPaused(mod, 1), 1);
    MusicSeek(mod, 12.0);
    EXPECT_EQ(FMUSIC_FreeSong(mod), 1);
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
    EXPECT_EQ(MusicLastError(), errorBefore);
}

TEST_F(MusicTest, WithoutAnAudioDeviceInitFailsInOneQuietStep)
{
    setenv("SDL_AUDIODRIVER", "no-such-driver", 1);
    testing::internal::CaptureStderr();
    EXPECT_EQ(FSOUND_Init(44100, 64, 0), 0);
    const std::string reason = MusicLastError();
    EXPECT_EQ(reason.rfind("no audio device: ", 0), 0u) << reason;
    EXPECT_GT(reason.size(), std::strlen("no audio device: "));
    EXPECT_EQ(reason.find('\n'), std::string::npos);
    FMUSIC_MODULE* mod = FMUSIC_LoadSong(song_.c_str());
    ASSERT_NE(mod, nullptr);
    EXPECT_EQ(FMUSIC_PlaySong(mod), 0);
    EXPECT_EQ(std::string(MusicLastError()), reason);
    EXPECT_EQ(FMUSIC_FreeSong(mod), 1);
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
    EXPECT_EQ(FSOUND_Init(1000, 64, 0), 0);
}

TEST_F(MusicTest, LivePlaybackIsTheOfflineRenderFromTheStart)
{
    const std::string out = UseDiskAudio();
    MusicOptions options;
    options.startSeconds = 0.3;
    MusicSetOptions(options);
    ASSERT_EQ(FSOUND_Init(44100, 64, 0), 1) << MusicLastError();
    FMUSIC_MODULE* mod = FMUSIC_LoadSong(song_.c_str());
    ASSERT_NE(mod, nullptr);
    ASSERT_EQ(FMUSIC_PlaySong(mod), 1) << MusicLastError();
    WaitForOutput(out, 0.25);
    FSOUND_Close();
    FMUSIC_FreeSong(mod);

    const Stereo live = ReadLive(out);
    const Stereo offline = RenderOffline(song_, 44100, 0.3, 44100);
    ASSERT_GT(live.frames(), 4410u);
    const size_t lead = LeadingSilence(offline);
    EXPECT_TRUE(SameFrames(live, 0, offline, lead, std::min(live.frames(), offline.frames() - lead)));
}

TEST_F(MusicTest, PauseHoldsTheSongAndResumeGoesOnWhereItStopped)
{
    const std::string out = UseDiskAudio();
    MusicOptions options;
    options.startSeconds = 0.3;
    MusicSetOptions(options);
    ASSERT_EQ(FSOUND_Init(44100, 64, 0), 1) << MusicLastError();
    FMUSIC_MODULE* mod = FMUSIC_LoadSong(song_.c_str());
    ASSERT_EQ(FMUSIC_PlaySong(mod), 1) << MusicLastError();
    WaitForOutput(out, 0.05);
    EXPECT_EQ(FMUSIC_SetPaused(mod, 1), 1);
    WaitForOutput(out, 0.2);
    EXPECT_EQ(FMUSIC_SetPaused(mod, 0), 1);
    WaitForOutput(out, 0.15);
    FSOUND_Close();
    FMUSIC_FreeSong(mod);

    // The output is the song up to frame k, silence, then the song from frame k on.
    const Stereo live = ReadLive(out);
    Stereo song = RenderOffline(song_, 44100, 0.3, 44100);
    const size_t lead = LeadingSilence(song);
    song.samples.erase(song.samples.begin(), song.samples.begin() + std::ptrdiff_t(2 * lead));
    size_t k = 0;
    while (k < live.frames() && SameFrames(live, k, song, k, 1)) ++k;
    size_t gap = 0;
    while (k + gap < live.frames() && live.samples[2 * (k + gap)] == 0 && live.samples[2 * (k + gap) + 1] == 0) ++gap;
    EXPECT_GT(gap, 44100u / 10) << "at least a tenth of a second of silence while paused";
    const size_t after = live.frames() - k - gap;
    EXPECT_GT(after, 44100u / 20);
    EXPECT_TRUE(SameFrames(live, k + gap, song, k, after));
}

TEST_F(MusicTest, SeekJumpsTheLiveSong)
{
    const std::string out = UseDiskAudio();
    ASSERT_EQ(FSOUND_Init(44100, 64, 0), 1) << MusicLastError();
    FMUSIC_MODULE* mod = FMUSIC_LoadSong(song_.c_str());
    ASSERT_EQ(FMUSIC_PlaySong(mod), 1) << MusicLastError();
    WaitForOutput(out, 0.1);
    MusicSeek(mod, 2.5);
    WaitForOutput(out, 0.15);
    FSOUND_Close();
    FMUSIC_FreeSong(mod);

    // The song from 0 up to frame k, then the song from 2.5 s.
    const Stereo live = ReadLive(out);
    const Stereo fromStart = RenderOffline(song_, 44100, 0, 44100);
    const Stereo fromSeek = RenderOffline(song_, 44100, 2.5, 44100);
    const size_t lead = LeadingSilence(fromStart);
    size_t k = 0;
    while (k < live.frames() && SameFrames(live, k, fromStart, lead + k, 1)) ++k;
    ASSERT_LT(k, live.frames());
    // A seek in a playing song keeps the voices' sub-sample phase, so the samples on the edges of
    // the square wave may differ in the last bits from a seek in a fresh song.
    EXPECT_LT(MaxDifference(live, k, fromSeek, 0, live.frames() - k), 1e-3);
    EXPECT_NEAR(Frequency(live, 44100, k, live.frames()), 8363.0 / 16, 10.0);
}

// The position the picture keeps to: exact where the song starts or jumps, then moving with what
// the device has taken (never ahead of it by more than the block it is taking), standing still
// while paused.
TEST_F(MusicTest, PositionMovesWithTheDeviceAndStandsStillWhilePaused)
{
    const std::string out = UseDiskAudio();
    MusicOptions options;
    options.startSeconds = 0.3;
    MusicSetOptions(options);
    ASSERT_EQ(FSOUND_Init(44100, 64, 0), 1) << MusicLastError();
    FMUSIC_MODULE* mod = FMUSIC_LoadSong(song_.c_str());
    double seconds = -1;
    EXPECT_FALSE(MusicPosition(mod, &seconds)) << "not before the song plays";
    EXPECT_FALSE(MusicPosition(nullptr, &seconds));
    ASSERT_EQ(FMUSIC_PlaySong(mod), 1) << MusicLastError();
    auto writtenFrames = [&] { return double(fs::exists(out) ? fs::file_size(out) : 0) / (2 * sizeof(float)); };
    const double silenceBefore = writtenFrames();
    ASSERT_TRUE(MusicPosition(mod, &seconds));
    EXPECT_GE(seconds, 0.3);
    EXPECT_LE(seconds, 0.3 + 1024 / 44100.0 + 1e-9) << "at most the block the device takes";

    const double block = 1024, slack = 256;  // SDL's block; the file is written just after the block is taken
    double last = 0.3;
    for (int i = 0; i < 60; ++i) {
        const double before = writtenFrames();
        ASSERT_TRUE(MusicPosition(mod, &seconds));
        const double after = writtenFrames();
        EXPECT_GE(seconds, last) << "never back";
        const double played = (seconds - 0.3) * 44100;
        EXPECT_LE(played, after - silenceBefore + block + slack);
        EXPECT_GE(played, before - silenceBefore - 2 * block - slack);
        last = seconds;
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    EXPECT_GT(last, 0.3 + 0.1) << "it moved on over 0.3 s";

    EXPECT_EQ(FMUSIC_SetPaused(mod, 1), 1);
    double paused = 0, later = 0;
    ASSERT_TRUE(MusicPosition(mod, &paused));
    EXPECT_GE(paused, last);
    WaitForOutput(out, 0.1);
    ASSERT_TRUE(MusicPosition(mod, &later));
    EXPECT_EQ(later, paused);
    EXPECT_EQ(FMUSIC_SetPaused(mod, 0), 1);
    WaitForOutput(out, 0.1);
    ASSERT_TRUE(MusicPosition(mod, &later));
    EXPECT_GT(later, paused);

    MusicSeek(mod, 2.5);
    ASSERT_TRUE(MusicPosition(mod, &seconds));
    EXPECT_GE(seconds, 2.5);
    EXPECT_LE(seconds, 2.5 + 1024 / 44100.0 + 1e-9);
    FSOUND_Close();
    EXPECT_FALSE(MusicPosition(mod, &seconds)) << "no device, no position";
    FMUSIC_FreeSong(mod);
}

}  // namespace
