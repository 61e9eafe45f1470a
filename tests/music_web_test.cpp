// The browser's music player against the native one: the program's music code and libopenmpt built
// for the browser run under Node.js (tests/web/music_check_node.cjs, with a stand-in for the
// browser's audio clock), on a small module this test writes, and every sample they give must be
// the native player's: the offline render, and what the worklet plays through starts, seeks and a
// pause (the native player's reads and seeks of the same song, which the live native player makes
// from its audio callback).
#include "platform/fmod/fmod.h"
#include "platform/fmod/song.h"
#include "xm_module.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

namespace fs = std::filesystem;

namespace {

std::vector<float> ReadRaw(const fs::path& path)
{
    std::vector<float> samples(fs::exists(path) ? size_t(fs::file_size(path)) / sizeof(float) : 0);
    std::ifstream(path, std::ios::binary).read(reinterpret_cast<char*>(samples.data()), std::streamsize(samples.size() * sizeof(float)));
    return samples;
}

// The first stereo frame at which `got` differs from `want` (bitwise), or -1.
long FirstDifference(const float* got, const float* want, size_t frames)
{
    for (size_t i = 0; i < frames; ++i)
        if (std::memcmp(got + 2 * i, want + 2 * i, 2 * sizeof(float)) != 0) return long(i);
    return -1;
}

class MusicWebTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        std::string pattern = (fs::temp_directory_path() / "music_web_test.XXXXXX").string();
        ASSERT_NE(mkdtemp(pattern.data()), nullptr);
        dir_ = pattern;
        const std::vector<uint8_t> song = TwoPartSong();
        song_ = (dir_ / "song.xm").string();
        std::ofstream(song_, std::ios::binary).write(reinterpret_cast<const char*>(song.data()), std::streamsize(song.size()));
        MusicSetOptions(MusicOptions{});
    }
    void TearDown() override { fs::remove_all(dir_); }

    fs::path dir_;
    std::string song_;
};

TEST_F(MusicWebTest, TheBrowserPlaysTheNativeSamples)
{
    const std::string command = std::string(TUNDRA_NODE) + " " + TUNDRA_SOURCE_DIR + "/tests/web/music_check_node.cjs " +
                                TUNDRA_MUSIC_CHECK_JS + " " + song_ + " " + dir_.string();
    ASSERT_EQ(std::system(command.c_str()), 0) << command;
    std::ifstream description(dir_ / "description.txt");
    ASSERT_TRUE(description) << "the check wrote no description";

    // The live part is rebuilt as the native player plays it: one song, sought and read.
    std::string error;
    std::unique_ptr<Song> song = OpenSong(song_.c_str(), &error);
    ASSERT_TRUE(song) << error;
    const int rate = 44100;
    std::vector<float> expected, segment;  // all the output; what the song rendered since the last seek
    size_t segmentPlayed = 0;
    bool sought = false;
    int offlineCases = 0, positions = 0;
    std::string line;
    while (std::getline(description, line)) {
        std::istringstream in(line);
        std::string what;
        in >> what;
        if (what == "refused") {
            std::string reason;
            std::getline(in >> std::ws, reason);
            EXPECT_EQ(reason, "\"cannot play music module 'noise.xm': not a module libopenmpt can read\"");
        } else if (what == "offline") {
            int offlineRate;
            double start;
            size_t frames;
            std::string file;
            in >> offlineRate >> start >> frames >> file;
            MusicRenderer* renderer = MusicOpenOffline(song_.c_str(), offlineRate, start, &error);
            ASSERT_NE(renderer, nullptr) << error;
            std::vector<float> want(2 * frames);
            for (size_t at = 0; at < want.size(); at += 2 * 4096)
                MusicRead(renderer, &want[at], std::min<size_t>(4096, (want.size() - at) / 2));
            MusicCloseOffline(renderer);
            const std::vector<float> got = ReadRaw(dir_ / file);
            ASSERT_EQ(got.size(), want.size()) << line;
            EXPECT_EQ(FirstDifference(got.data(), want.data(), frames), -1) << line;
            ++offlineCases;
        } else if (what == "seek") {
            double seconds;
            in >> seconds;
            SeekSong(*song, rate, seconds);
            segment.clear();
            segmentPlayed = 0;
            sought = true;
        } else if (what == "play") {
            size_t frames, rendered;
            in >> frames >> rendered;
            ASSERT_TRUE(sought);
            ASSERT_GE(rendered, segmentPlayed + frames) << line;
            const size_t have = segment.size() / 2;
            segment.resize(2 * rendered);
            ReadSong(*song, rate, &segment[2 * have], rendered - have);
            expected.insert(expected.end(), segment.begin() + std::ptrdiff_t(2 * segmentPlayed),
                            segment.begin() + std::ptrdiff_t(2 * (segmentPlayed + frames)));
            segmentPlayed += frames;
        } else if (what == "silence") {
            size_t frames;
            in >> frames;
            expected.resize(expected.size() + 2 * frames, 0.0f);
        } else if (what == "position") {
            double got, want;
            in >> got >> want;
            EXPECT_NEAR(got, want, 1e-9) << "the clock after " << expected.size() / 2 << " frames";
            ++positions;
        } else if (what == "freed") {
            double got;
            in >> got;
            EXPECT_LT(got, 0) << "a freed song has no clock";
        } else if (what == "live") {
            std::string file;
            in >> file;
            const std::vector<float> got = ReadRaw(dir_ / file);
            ASSERT_EQ(got.size(), expected.size());
            EXPECT_EQ(FirstDifference(got.data(), expected.data(), got.size() / 2), -1);
            EXPECT_GT(got.size(), size_t(4 * rate * 2));
        }
    }
    EXPECT_EQ(offlineCases, 3);
    EXPECT_GE(positions, 8);
}

}  // namespace
