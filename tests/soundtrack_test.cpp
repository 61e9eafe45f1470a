// The built-in soundtrack: the shipped module is what its score and generator make; it lasts the
// show, changes section on each scene's first frame, is mixed within its peak and loudness and
// never falls silent; and a run without tundra.xm plays it, saying so in one line.
#include "app/options.h"
#include "app/soundtrack.h"
#include "platform/fmod/fmod.h"
#include "video_checks.h"

#include <libopenmpt/libopenmpt.hpp>

#include <gtest/gtest.h>

#include <unistd.h>

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace fs = std::filesystem;

namespace {

constexpr int kRate = 48000;
constexpr double kShowSeconds = 10930 / 60.0;
const fs::path kModule = fs::path(TUNDRA_SOURCE_DIR) / "app/soundtrack/polar-night.xm";

std::vector<char> ReadBytes(const fs::path& path)
{
    std::ifstream in(path, std::ios::binary);
    return std::vector<char>(std::istreambuf_iterator<char>(in), {});
}

using video_checks::Outcome;

// A shell command's exit code and what it printed, standard output and error together (in err).
video_checks::Outcome Shell(const std::string& command)
{
    return video_checks::Shell(command + " 2>&1");
}

// A folder of its own, made current for the test's life: no tundra.xm in it.
class InEmptyFolder : public ::testing::Test {
protected:
    void SetUp() override
    {
        previous_ = fs::current_path();
        dir_ = fs::temp_directory_path() / ("tundra-soundtrack-" + std::to_string(getpid()));
        fs::create_directories(dir_);
        fs::current_path(dir_);
    }
    void TearDown() override
    {
        fs::current_path(previous_);
        fs::remove_all(dir_);
        g_options = Options{};
        MusicSetOptions(MusicOptions{});
    }
    fs::path previous_, dir_;
};

using SoundtrackTest = InEmptyFolder;

TEST(Soundtrack, TheShippedModuleIsWhatItsSourceMakes)
{
    const fs::path out = fs::temp_directory_path() / ("tundra-soundtrack-" + std::to_string(getpid()) + ".xm");
    const Outcome made = Shell("python3 '" + std::string(TUNDRA_SOURCE_DIR) + "/app/soundtrack/make_xm.py' '" +
                               out.string() + "'");
    ASSERT_EQ(made.exitCode, 0) << made.err;
    const std::vector<char> shipped = ReadBytes(kModule), remade = ReadBytes(out);
    fs::remove(out);
    ASSERT_FALSE(shipped.empty());
    EXPECT_TRUE(shipped == remade) << "app/soundtrack/polar-night.xm differs from what make_xm.py writes ("
                                   << shipped.size() << " and " << remade.size() << " bytes): regenerate it";
}

// The show's length to a frame; each scene's first frame plays the first row of a section of its
// own, which starts within a frame of it.
TEST(Soundtrack, LastsTheShowAndChangesSectionWithEachScene)
{
    const std::vector<char> bytes = ReadBytes(kModule);
    openmpt::module module(bytes);
    EXPECT_NEAR(module.get_duration_seconds(), kShowSeconds, 1 / 60.0);
    const struct {
        int frame, order;
    } scenes[] = {{0, 0}, {2160, 18}, {3960, 34}, {6540, 50}, {8340, 67}};
    for (const auto& scene : scenes) {
        const double t = scene.frame / 60.0;
        module.set_position_seconds(t);
        EXPECT_EQ(module.get_current_order(), scene.order) << "at frame " << scene.frame;
        EXPECT_EQ(module.get_current_row(), 0) << "at frame " << scene.frame;
        EXPECT_NEAR(module.set_position_order_row(scene.order, 0), t, 1 / 60.0) << "at frame " << scene.frame;
    }
}

// The whole soundtrack rendered offline as the show renders it: at most -1 dBFS (true peak)
// and -18 to -12 LUFS integrated (FFmpeg's EBU R128 meter), and no second of silence after the
// first sound.
TEST_F(SoundtrackTest, IsMixedWithinItsPeakAndLoudnessAndNeverFallsSilent)
{
    ASSERT_TRUE(ChooseMusic(0));
    std::string error;
    MusicRenderer* renderer = MusicOpenOffline(nullptr, kRate, 0, &error);
    ASSERT_NE(renderer, nullptr) << error;
    const size_t frames = size_t(std::llround(kShowSeconds * kRate));
    std::vector<float> sound(2 * frames);
    MusicRead(renderer, sound.data(), frames);
    MusicCloseOffline(renderer);

    // Silence: a stretch where no sample reaches -60 dBFS.
    size_t quietSince = 0, longestQuiet = 0;
    bool started = false;
    for (size_t i = 0; i < frames; ++i) {
        if (std::fabs(sound[2 * i]) >= 0.001f || std::fabs(sound[2 * i + 1]) >= 0.001f) {
            if (started) longestQuiet = std::max(longestQuiet, i - quietSince);
            started = true;
            quietSince = i + 1;
        }
    }
    if (started) longestQuiet = std::max(longestQuiet, frames - quietSince);
    EXPECT_TRUE(started);
    EXPECT_LE(longestQuiet, size_t(kRate)) << "silent for " << double(longestQuiet) / kRate << " s";

    const fs::path wav = dir_ / "soundtrack.wav";
    {
        std::ofstream out(wav, std::ios::binary);
        auto u32 = [&](uint32_t v) { out.write(reinterpret_cast<const char*>(&v), 4); };
        auto u16 = [&](uint16_t v) { out.write(reinterpret_cast<const char*>(&v), 2); };
        const uint32_t dataBytes = uint32_t(sound.size() * sizeof(float));
        out.write("RIFF", 4);
        u32(36 + dataBytes);
        out.write("WAVEfmt ", 8);
        u32(16);
        u16(3);  // IEEE float
        u16(2);
        u32(kRate);
        u32(kRate * 8);
        u16(8);
        u16(32);
        out.write("data", 4);
        u32(dataBytes);
        out.write(reinterpret_cast<const char*>(sound.data()), std::streamsize(dataBytes));
    }
    const Outcome meter = Shell("ffmpeg -hide_banner -nostats -i '" + wav.string() +
                                "' -filter_complex ebur128=peak=true:framelog=verbose -f null -");
    ASSERT_EQ(meter.exitCode, 0) << meter.err;
    const std::string summary = meter.err.substr(meter.err.rfind("Summary:"));
    double loudness = 0, peak = 0;
    ASSERT_EQ(std::sscanf(summary.c_str() + summary.find("I:"), "I: %lf LUFS", &loudness), 1) << summary;
    ASSERT_EQ(std::sscanf(summary.c_str() + summary.find("Peak:"), "Peak: %lf dBFS", &peak), 1) << summary;
    EXPECT_LE(peak, -1.0);
    EXPECT_GE(loudness, -18.0);
    EXPECT_LE(loudness, -12.0);
    std::printf("soundtrack: integrated loudness %.1f LUFS, true peak %.1f dBFS, longest silence %.2f s\n", loudness,
                peak, double(longestQuiet) / kRate);
}

// Which music a run chooses: --music and tundra.xm come first, --mute means none, and the
// built-in soundtrack plays only when nothing is named and tundra.xm is absent.
TEST_F(SoundtrackTest, PlaysOnlyWhenNoModuleIsFoundOrNamed)
{
    EXPECT_TRUE(ChooseMusic(12.5));
    EXPECT_STREQ(MusicGetOptions().path, kSoundtrackName);
    EXPECT_NE(MusicGetOptions().moduleBytes, nullptr);
    EXPECT_EQ(MusicGetOptions().startSeconds, 12.5);
    FMUSIC_MODULE* song = FMUSIC_LoadSong("tundra.xm");
    ASSERT_NE(song, nullptr) << MusicLastError();
    FMUSIC_FreeSong(song);

    MusicSetOptions(MusicOptions{});
    g_options.mute = true;
    EXPECT_FALSE(ChooseMusic(0));
    EXPECT_TRUE(MusicGetOptions().mute);

    MusicSetOptions(MusicOptions{});
    g_options = Options{};
    g_options.music = "other.xm";
    EXPECT_FALSE(ChooseMusic(0));
    EXPECT_STREQ(MusicGetOptions().path, "other.xm");
    EXPECT_EQ(MusicGetOptions().moduleBytes, nullptr);

    MusicSetOptions(MusicOptions{});
    g_options = Options{};
    std::ofstream("tundra.xm") << "not a module";
    EXPECT_FALSE(ChooseMusic(0));
    EXPECT_EQ(MusicGetOptions().moduleBytes, nullptr);
    EXPECT_EQ(FMUSIC_LoadSong("tundra.xm"), nullptr);
    EXPECT_NE(std::string(MusicLastError()).find("'tundra.xm'"), std::string::npos) << MusicLastError();
}

// A capture without tundra.xm has the built-in soundtrack's sound, after one information line.
TEST_F(SoundtrackTest, CapturesWithoutAModuleHaveItsSound)
{
    const Outcome sound = Shell(std::string("'") + TUNDRA_BINARY + "' --render sound.m4a --from 0 --to 59 --quiet");
    ASSERT_EQ(sound.exitCode, 0) << sound.err;
    EXPECT_EQ(sound.err, std::string("tundra: music: the built-in soundtrack \"") + kSoundtrackTitle +
                                "\" (put tundra.xm in the working folder for the show's own)\n");
    const Outcome probe = Shell("ffprobe -v error -select_streams a:0 -show_entries stream=codec_name -of csv=p=0 sound.m4a");
    EXPECT_EQ(probe.err, "aac\n");
}

}  // namespace
