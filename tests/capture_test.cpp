// The video capture, the contact sheet and the progress report: the built program renders short
// ranges, and ffprobe/ffmpeg (Debian's ffmpeg package) read back what it wrote. The music is a
// small XM module written here. The video writer's colour conversion is checked on its own.
#include "app/options.h"
#include "app/progress.h"
#include "app/player.h"
#include "app/run.h"
#include "gfx/device.h"
#include "gfx/render_passes.h"
#include "platform/fmod/fmod.h"
#include "platform/video/video_writer.h"

#include "video_checks.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <pty.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

extern char** environ;

namespace fs = std::filesystem;

namespace {

using namespace video_checks;

// The top-level boxes of an MP4, in file order.
std::vector<std::string> Mp4Boxes(const std::string& file) {
    std::ifstream in(file, std::ios::binary);
    std::vector<std::string> boxes;
    uint64_t at = 0;
    const uint64_t size = fs::file_size(file);
    while (at + 8 <= size) {
        unsigned char header[16];
        in.seekg(static_cast<std::streamoff>(at));
        in.read(reinterpret_cast<char*>(header), 16);
        uint64_t length = (uint64_t{header[0]} << 24) | (header[1] << 16) | (header[2] << 8) | header[3];
        if (length == 1) {
            length = 0;
            for (int i = 8; i < 16; ++i) length = length << 8 | header[i];
        }
        boxes.emplace_back(reinterpret_cast<char*>(header + 4), 4);
        if (length < 8) break;
        at += length;
    }
    return boxes;
}

// A folder of its own for each test, with the small module in it as song.xm.
using CaptureTest = VideoFolderTest;

// ---- The video ----

TEST_F(CaptureTest, VideoHoldsEveryFrameAt60FpsWithTheMusic) {
    for (const char* name : {"range.mp4", "range.mkv"}) {
        SCOPED_TRACE(name);
        const Outcome o = Tundra("--render " + std::string(name) + " --from 0 --to 11 --music song.xm");
        ASSERT_EQ(o.exitCode, 0) << o.err;
        EXPECT_NE(o.err.find("tundra: 12 frames in"), std::string::npos) << o.err;
        const std::string file = In(name);
        auto video = Probe(file, "v:0");
        EXPECT_EQ(video["codec_name"], "h264");
        EXPECT_EQ(video["pix_fmt"], "yuv420p");
        EXPECT_EQ(video["width"], "1280");
        EXPECT_EQ(video["height"], "720");
        EXPECT_EQ(video["r_frame_rate"], "60/1");
        EXPECT_EQ(video["nb_read_frames"], "12");
        EXPECT_EQ(video["color_range"], "tv");
        EXPECT_EQ(video["color_space"], "bt709");
        EXPECT_EQ(video["color_primaries"], "bt709");
        EXPECT_EQ(video["color_transfer"], "bt709");
        // Matroska starts both streams at the AAC encoder's delay (1024 samples); MP4 hides it.
        EXPECT_NEAR(Number(Probe(file, "format"), "duration") - Number(video, "start_time"), 12 / 60.0, 0.005);
        auto audio = Probe(file, "a:0");
        EXPECT_EQ(audio["codec_name"], "aac");
        EXPECT_EQ(audio["sample_rate"], "48000");
        EXPECT_EQ(audio["channels"], "2");
        EXPECT_NEAR(Number(audio, "start_time"), 0.0, 0.001);
    }
    const std::vector<std::string> boxes = Mp4Boxes(In("range.mp4"));
    const auto moov = std::find(boxes.begin(), boxes.end(), "moov");
    const auto mdat = std::find(boxes.begin(), boxes.end(), "mdat");
    ASSERT_NE(moov, boxes.end());
    ASSERT_NE(mdat, boxes.end());
    EXPECT_LT(moov, mdat) << "the index comes before the data, so the file streams";
}

// The tone starts 0.24 s into the song: 0.24 s after the first picture of a video from frame 0,
// and 0.1 s (6 frames) earlier in a video from frame 6. Times are the file's own, so the
// encoder's priming (shown or hidden by the container) does not matter.
TEST_F(CaptureTest, MusicStartsWithTheFirstFrameOfTheRange) {
    const struct {
        int from;
        const char* name;
    } cases[] = {{0, "sync.mp4"}, {6, "sync.mkv"}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const Outcome o = Tundra(std::string("--render ") + c.name + " --to 19 --quiet --music song.xm --from " +
                                 std::to_string(c.from));
        ASSERT_EQ(o.exitCode, 0) << o.err;
        const std::string file = In(c.name);
        const std::vector<uint8_t> bytes = Decode(file, "-map 0:a -f f32le -ac 1 -ar 48000");
        std::vector<float> samples(bytes.size() / sizeof(float));
        std::memcpy(samples.data(), bytes.data(), samples.size() * sizeof(float));
        EXPECT_NEAR(samples.size() / 48000.0, (20 - c.from) / 60.0, 2 * 1024 / 48000.0);
        size_t onset = samples.size();
        for (size_t i = 0; i < samples.size(); ++i)
            if (std::fabs(samples[i]) > 0.1f) {
                onset = i;
                break;
            }
        const double audioStart = Number(Probe(file, "a:0"), "start_time");
        const double videoStart = Number(Probe(file, "v:0"), "start_time");
        EXPECT_NEAR(audioStart + onset / 48000.0 - videoStart, 0.24 - c.from / 60.0, 0.005);
    }
}

TEST_F(CaptureTest, WithoutMusicTheVideoIsSilentAndSaysSo) {
    const struct {
        const char* options;
        const char* says;
    } cases[] = {
        {"--mute", "--mute: the video has no sound"},
        {"--music missing.xm", "the video has no sound"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.options);
        const Outcome o = Tundra(std::string("--render silent.mp4 --to 1 --quiet ") + c.options);
        ASSERT_EQ(o.exitCode, 0) << o.err;
        EXPECT_NE(o.err.find(c.says), std::string::npos) << o.err;
        EXPECT_EQ(o.err.find('\n'), o.err.size() - 1) << "one line: " << o.err;
        EXPECT_EQ(Probe(In("silent.mp4"), "v:0")["nb_read_frames"], "2");
        EXPECT_TRUE(Probe(In("silent.mp4"), "a").empty());
    }
}

// Starts tundra with these arguments (standard error to `log`), waits until its video's header is
// written (under a temporary name beside `name`, once start-up is over), lets it render two more
// seconds and interrupts it; returns its wait status and what it said.
std::pair<int, std::string> InterruptedRender(const fs::path& dir, std::vector<std::string> args,
                                              const std::string& name) {
    const std::string log = (dir / "stopped.log").string();
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, log.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    args.insert(args.begin(), TUNDRA_BINARY);
    std::vector<char*> argv;
    for (std::string& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    pid_t pid = 0;
    if (posix_spawn(&pid, TUNDRA_BINARY, &actions, nullptr, argv.data(), environ) != 0) return {-1, "not started"};
    posix_spawn_file_actions_destroy(&actions);
    const auto giveUp = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    auto headerWritten = [&] {
        std::error_code gone;
        for (const auto& entry : fs::directory_iterator(dir))
            if (entry.path().filename().string().rfind(name + ".tmp", 0) == 0 && entry.file_size(gone) > 0 && !gone)
                return true;
        return false;
    };
    while (std::chrono::steady_clock::now() < giveUp && !headerWritten())
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    std::this_thread::sleep_for(std::chrono::seconds(2));
    kill(pid, SIGINT);
    int status = 0;
    waitpid(pid, &status, 0);
    std::ifstream in(log);
    return {status, std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>())};
}

TEST_F(CaptureTest, StopSignalLeavesAPlayableFileWithTheFramesDone) {
    const std::string file = In("stopped.mp4");
    const auto [status, err] = InterruptedRender(dir_, {"--render", file, "--mute"}, "stopped.mp4");
    ASSERT_TRUE(WIFEXITED(status)) << err;
    EXPECT_NE(WEXITSTATUS(status), 0);
    int stoppedAt = -1, firstHeld = -1, lastHeld = -1;
    const size_t line = err.find("tundra: stopped by SIGINT at frame ");
    ASSERT_NE(line, std::string::npos) << err;
    ASSERT_EQ(std::sscanf(err.c_str() + line, "tundra: stopped by SIGINT at frame %d; '%*[^']' holds frames %d to %d",
                          &stoppedAt, &firstHeld, &lastHeld),
              3)
        << err;
    EXPECT_EQ(firstHeld, 0);
    EXPECT_EQ(lastHeld, stoppedAt - 1);
    EXPECT_GT(stoppedAt, 1);
    EXPECT_LT(stoppedAt, 10930);
    auto video = Probe(file, "v:0");
    EXPECT_EQ(video.count("error"), 0u) << video["error"];
    EXPECT_EQ(video["nb_read_frames"], std::to_string(stoppedAt));
    EXPECT_NEAR(Number(Probe(file, "format"), "duration"), stoppedAt / 60.0, 0.005);
}

// A part is only ever whole: stopped, --part leaves no part, and a file that had the name stays.
TEST_F(CaptureTest, StoppedPartLeavesNoPart) {
    std::ofstream(In("part.mp4")) << "before";
    const auto [status, err] =
        InterruptedRender(dir_, {"--render", In("part.mp4"), "--part", "--size", "320x192"}, "part.mp4");
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 130) << err;
    EXPECT_NE(err.find("; no part written (a part is kept only whole), '" + In("part.mp4") + "' left as it was\n"),
              std::string::npos) << err;
    EXPECT_EQ(Shell("cat " + Quote(In("part.mp4"))).err, "before");
    for (const auto& entry : fs::directory_iterator(dir_))
        EXPECT_EQ(entry.path().filename().string().find(".tmp"), std::string::npos) << entry.path();
}

TEST_F(CaptureTest, UnwritablePathFailsBeforeRendering) {
    fs::create_directory(dir_ / "folder.mp4");
    for (const char* options : {"--render no/such/folder/out.mp4 --mute", "--render folder.mp4 --mute",
                                "--contact-sheet no/such/folder/sheet.png"}) {
        SCOPED_TRACE(options);
        const Outcome o = Tundra(options);
        EXPECT_NE(o.exitCode, 0);
        EXPECT_EQ(o.err.rfind("tundra: cannot write '", 0), 0u) << o.err;
        EXPECT_EQ(o.err.find('\n'), o.err.size() - 1) << "one line: " << o.err;
    }
}

// A full disk: a file system of its own (a private mount in a user namespace) with about 1 MB
// free beyond the writer's reserve (1 MB, and three bytes a pixel for a picture). The render stops
// with a message and what was written is a playable file that holds what the message says: the
// frames (those the encoder wrote ahead of a gap named too), or the sound's seconds. The CPU
// rasterizer renders, for speed.
TEST_F(CaptureTest, FullDiskStopsWithAPlayableFileThatHoldsWhatItSays) {
    fs::create_directory(dir_ / "small");
    const std::string small = (dir_ / "small").string();
    if (Shell("unshare -rm mount -t tmpfs tmpfs " + Quote(small) + " 2>/dev/null").exitCode != 0)
        GTEST_SKIP() << "no private mounts here (user namespaces)";
    for (const char* name : {"full.mp4", "full.mkv", "full.m4a"}) {
        SCOPED_TRACE(name);
        const bool sound = std::string(name) == "full.m4a";
        const bool mkv = std::string(name) == "full.mkv";  // and a cluster of 1 MB in memory
        const int freeKb = 1024 + (sound ? 0 : 1280 * 720 * 3 / 1024) + (mkv ? 2048 : 0) + 1024;
        const Outcome o = Shell("unshare -rm sh -c " +
                                Quote("mount -t tmpfs -o size=16m tmpfs " + Quote(small) + " && fallocate -l " +
                                      std::to_string(16 * 1024 - freeKb) + "k " + Quote(small + "/filler") + " && " +
                                      Quote(TUNDRA_BINARY) + " --render " + Quote(small + "/" + name) +
                                      " --from 2160 --quiet --backend soft --music " + Quote(song_) +
                                      (sound ? "" : " --to 2400") + " 2>&1; echo exit=$?; cp " +
                                      Quote(small + "/" + name) + " " + Quote(In(name))));
        EXPECT_NE(o.err.find("tundra: no space left writing"), std::string::npos) << o.err;
        EXPECT_EQ(o.err.find("exit=0"), std::string::npos) << o.err;
        if (sound) {
            double seconds = 0;
            const size_t at = o.err.find("holds ");
            ASSERT_NE(at, std::string::npos) << o.err;
            ASSERT_EQ(std::sscanf(o.err.c_str() + at, "holds %lf s, the sound of frames 2160 to ", &seconds), 1)
                << o.err;
            // The sound's end: that of its last packet.
            const Outcome packets =
                Shell("ffprobe -v error -select_streams a:0 -show_entries packet=pts_time,duration_time -of csv=p=0 " +
                      Quote(In(name)) + " | awk -F, '/,/ { end = $1 + $2 } END { print end }'");
            EXPECT_NEAR(std::atof(packets.err.c_str()), seconds, 0.006) << o.err;
            EXPECT_GT(seconds, 1.0);
            continue;
        }
        // "holds frames 2160 to L" and maybe ", M and N": the frames the file has.
        const size_t at = o.err.find("holds frames 2160 to ");
        ASSERT_NE(at, std::string::npos) << o.err;
        std::set<int> said;
        int last = -1;
        ASSERT_EQ(std::sscanf(o.err.c_str() + at, "holds frames 2160 to %d", &last), 1);
        for (int t = 2160; t <= last; ++t) said.insert(t);
        std::istringstream rest(o.err.substr(o.err.find_first_of(",a\n", at + 21)));
        for (std::string word; rest >> word;)
            if (std::isdigit(static_cast<unsigned char>(word[0]))) said.insert(std::atoi(word.c_str()));
        const Outcome times = Shell("ffprobe -v error -select_streams v:0 -show_entries packet=pts_time -of csv=p=0 " +
                                    Quote(In(name)));
        // Matroska starts at the AAC encoder's delay: times from the first frame's.
        std::vector<double> seconds;
        std::istringstream lines(times.err);
        for (std::string line; std::getline(lines, line);)
            if (!line.empty()) seconds.push_back(std::atof(line.c_str()));
        ASSERT_FALSE(seconds.empty());
        const double start = *std::min_element(seconds.begin(), seconds.end());
        std::set<int> held;
        for (double t : seconds) held.insert(2160 + static_cast<int>(std::lround((t - start) * 60)));
        EXPECT_EQ(held, said) << o.err;
        EXPECT_GT(last, 2160);
    }
}

// ---- --size ----

TEST_F(CaptureTest, SizeOptionRendersTheVideoAtThatSize) {
    const Outcome o = Tundra("--render big.mp4 --size 1920x1080 --to 1 --quiet --mute");
    ASSERT_EQ(o.exitCode, 0) << o.err;
    auto video = Probe(In("big.mp4"), "v:0");
    EXPECT_EQ(video["width"], "1920");
    EXPECT_EQ(video["height"], "1080");
    EXPECT_EQ(video["nb_read_frames"], "2");
}

// The glow's quads and blur steps come from the device's size: at 1280 × 720 exactly the values
// below; at 1920 × 1080 the targets and quads follow.
TEST(CaptureSize, GlowTargetsAndQuadsFollowTheSize) {
    std::unique_ptr<Player> player;
    auto start = [&](int width, int height) {
        player.reset();  // one player at a time: the first lets its device go before the second starts
        g_options.width = width;
        g_options.height = height;
        player = Player::StartHeadless(D3DBackendKind::Null);
    };
    start(1280, 720);
    const DeviceResources& r = player->assets().resources;
    const ScreenVertex quads[2][4] = {
        {
            {0.0f, 0.0f, 0.0f, 1.0f, 0.003125f, 0.0055555557f},
            {160.0f, 0.0f, 0.0f, 1.0f, 1.003125f, 0.0055555557f},
            {0.0f, 90.0f, 0.0f, 1.0f, 0.003125f, 1.0055555f},
            {160.0f, 90.0f, 0.0f, 1.0f, 1.003125f, 1.0055555f},
        },
        {
            {0.0f, 0.0f, 0.0f, 1.0f, 0.000390625f, 0.00069444446f},
            {1280.0f, 0.0f, 0.0f, 1.0f, 1.0003906f, 0.00069444446f},
            {0.0f, 720.0f, 0.0f, 1.0f, 0.000390625f, 1.0006944f},
            {1280.0f, 720.0f, 0.0f, 1.0f, 1.0003906f, 1.0006944f},
        },
    };
    const float blur[3][4] = {
        {0.0013888889f, 0.00078125f, 0.0f, 1.0f},
        {0.0075f, 0.0f, 0.0f, 2.0f},
        {0.0f, 0.013333334f, 0.0f, 2.0f},
    };
    for (int q = 0; q < 2; ++q)
        for (int v = 0; v < 4; ++v) {
            const ScreenVertex& a = r.quads[q][v];
            const ScreenVertex& b = quads[q][v];
            EXPECT_EQ((std::array<float, 6>{a.x, a.y, a.z, a.rhw, a.u, a.v}),
                      (std::array<float, 6>{b.x, b.y, b.z, b.rhw, b.u, b.v}))
                << "quad " << q << " vertex " << v;
        }
    for (int p = 0; p < 3; ++p)
        for (int i = 0; i < 4; ++i) EXPECT_EQ(r.blurConstants[p][i], blur[p][i]) << "pass " << p << " [" << i << "]";

    start(1920, 1080);
    const DeviceResources& r2 = player->assets().resources;
    const struct {
        int target;
        UINT width, height;
    } targets[] = {{0, 1920, 1080}, {1, 240, 135}, {2, 240, 135}, {3, 1920, 1080}};
    for (const auto& t : targets) {
        SCOPED_TRACE(t.target);
        ASSERT_NE(player->assets().resources.targets[t.target].surface, nullptr);
        EXPECT_EQ(player->assets().resources.targets[t.target].surface->width, t.width);
        EXPECT_EQ(player->assets().resources.targets[t.target].surface->height, t.height);
    }
    EXPECT_EQ(r2.quads[0][3].x, 240.0f);
    EXPECT_EQ(r2.quads[0][3].y, 135.0f);
    EXPECT_EQ(r2.quads[0][0].u, static_cast<float>(0.5 / 240));
    EXPECT_EQ(r2.quads[0][3].v, static_cast<float>(1 + 0.5 / 135));
    EXPECT_EQ(r2.quads[1][3].x, 1920.0f);
    EXPECT_EQ(r2.quads[1][0].v, static_cast<float>(0.5 / 1080));
}

// ---- The contact sheet ----

// Frames 3840 (the cube cloud) and 3960 (the first frame of the text spiral, still on the cloud's
// white background): two 160 × 90 cells with 2-pixel gutters, each labelled in its top-left corner.
TEST_F(CaptureTest, ContactSheetHasALabelledCellPerStep) {
    const Outcome o = Tundra("--contact-sheet sheet.png --from 3840 --to 3999 --every 120 --quiet");
    ASSERT_EQ(o.exitCode, 0) << o.err;
    auto sheet = Probe(In("sheet.png"), "v:0");
    ASSERT_EQ(sheet["width"], "326");
    ASSERT_EQ(sheet["height"], "94");
    const std::vector<uint8_t> rgb = Decode(In("sheet.png"), "-f rawvideo -pix_fmt rgb24");
    ASSERT_EQ(rgb.size(), 326u * 94u * 3u);
    auto pixel = [&](int x, int y) {
        const uint8_t* p = &rgb[(static_cast<size_t>(y) * 326 + x) * 3];
        return std::vector<int>{p[0], p[1], p[2]};
    };
    const std::vector<int> white = {255, 255, 255}, black = {0, 0, 0}, gutter = {48, 48, 48};
    EXPECT_EQ(pixel(0, 0), gutter);
    EXPECT_EQ(pixel(163, 50), gutter);
    EXPECT_EQ(pixel(325, 93), gutter);
    // The second cell runs from x 164 to 323 and y 2 to 91.
    for (const auto& [x, y] : {std::pair{323, 91}, {164, 91}, {323, 2}, {243, 46}}) EXPECT_EQ(pixel(x, y), white);
    EXPECT_NE(pixel(81, 46), white);
    // "3840": the 3's top row is full, its second row only has the right column; a black box
    // around the digits.
    EXPECT_EQ(pixel(2, 2), black);
    EXPECT_EQ(pixel(4, 4), white);
    EXPECT_EQ(pixel(8, 4), white);
    EXPECT_EQ(pixel(4, 6), black);
    EXPECT_EQ(pixel(8, 6), white);
    // "3960" in the second cell.
    EXPECT_EQ(pixel(164, 2), black);
    EXPECT_EQ(pixel(166, 6), black);
    EXPECT_EQ(pixel(170, 6), white);
}

// ---- Progress ----

TEST(Progress, ReportsFramesRateAndTimes) {
    const struct {
        int done, total;
        double seconds;
        const char* line;
    } cases[] = {
        {600, 10930, 10.0, "tundra: frame 600 of 10930 (5%), 60.0 fps, 0:10 elapsed, 2:52 left"},
        {10, 40, 4.0, "tundra: frame 10 of 40 (25%), 2.5 fps, 0:04 elapsed, 0:12 left"},
        {1, 10930, 2.0, "tundra: frame 1 of 10930 (0%), 0.5 fps, 0:02 elapsed, 6:04:18 left"},
        {0, 100, 0.0, "tundra: frame 0 of 100 (0%), 0.0 fps, 0:00 elapsed, ? left"},
    };
    for (const auto& c : cases) EXPECT_EQ(FormatProgress(c.done, c.total, c.seconds, 0), c.line);
    EXPECT_EQ(FormatProgress(50, 100, 10.0, 80), "[###############----------------] 50/100  50%  5.0 fps  0:10 elapsed  0:10 left");
    EXPECT_EQ(FormatProgress(50, 100, 10.0, 30), "50/100  50%  5.0 fps  0:10 elapsed  0:10 left");
}

// On a terminal the bar is redrawn in place; elsewhere only the summary line of a short job
// appears, and --quiet silences both.
TEST_F(CaptureTest, ProgressBarOnATerminalSummaryElsewhereNothingWhenQuiet) {
    int master = -1, slave = -1;
    ASSERT_EQ(openpty(&master, &slave, nullptr, nullptr, nullptr), 0);
    std::vector<std::string> args = {TUNDRA_BINARY, "--render", In("bar.mkv"), "--to", "2", "--mute"};
    std::vector<char*> argv;
    for (std::string& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, slave, STDERR_FILENO);
    pid_t pid = 0;
    ASSERT_EQ(posix_spawn(&pid, TUNDRA_BINARY, &actions, nullptr, argv.data(), environ), 0);
    posix_spawn_file_actions_destroy(&actions);
    close(slave);
    std::string terminal;
    char buffer[4096];
    for (ssize_t n; (n = read(master, buffer, sizeof buffer)) > 0;) terminal.append(buffer, static_cast<size_t>(n));
    close(master);
    int status = 0;
    waitpid(pid, &status, 0);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << terminal;
    EXPECT_NE(terminal.find("\r["), std::string::npos) << terminal;
    EXPECT_NE(terminal.find(" 3/3 100%"), std::string::npos) << terminal;
    EXPECT_NE(terminal.find("tundra: 3 frames in "), std::string::npos) << terminal;

    const Outcome plain = Tundra("--render plain.mkv --to 2 --mute");
    EXPECT_EQ(plain.err.find('['), std::string::npos) << plain.err;
    EXPECT_NE(plain.err.find("tundra: 3 frames in "), std::string::npos) << plain.err;
    EXPECT_NE(plain.err.find("fps), plain.mkv ("), std::string::npos) << plain.err;
    const Outcome quiet = Tundra("--render quiet.mkv --to 2 --quiet --mute");
    EXPECT_EQ(quiet.err, "tundra: --mute: the video has no sound\n");
}

// ---- Parts and the sound alone ----

// --render FILE.m4a writes the sound alone; --part writes the picture alone; both refuse what they
// cannot do with one line.
TEST_F(CaptureTest, SoundAloneAndPartsAloneAndTheirRefusals) {
    const Outcome sound = Tundra("--render sound.m4a --from 6 --to 29 --quiet --music song.xm");
    ASSERT_EQ(sound.exitCode, 0) << sound.err;
    EXPECT_TRUE(Probe(In("sound.m4a"), "v").empty());
    EXPECT_EQ(Probe(In("sound.m4a"), "a:0")["codec_name"], "aac");
    EXPECT_NEAR(DecodeSound(In("sound.m4a")).size() / 48000.0, 24 / 60.0, 2 * 1024 / 48000.0);

    const Outcome part = Tundra("--render part.mkv --from 6 --to 9 --part --quiet --size 64x64 --music song.xm");
    ASSERT_EQ(part.exitCode, 0) << part.err;
    EXPECT_EQ(part.err, "");
    EXPECT_TRUE(Probe(In("part.mkv"), "a").empty());
    EXPECT_EQ(Probe(In("part.mkv"), "v:0")["nb_read_frames"], "4");

    const struct {
        const char* options;
        int exitCode;
        const char* says;
    } refusals[] = {
        {"--render out/%05d.png --part", 2, "--part needs --render FILE.mp4 or FILE.mkv"},
        {"--render sound.m4a --mute", 2, "--mute leaves no sound"},
        {"--render sound.m4a --music missing.xm", 1, "there is no sound to write"},
        {"--render a.mp4 --quality best", 2, "--quality takes fast, standard, small or high"},
        {"--capture", 2, "--capture needs --bench"},
    };
    for (const auto& r : refusals) {
        SCOPED_TRACE(r.options);
        const Outcome o = Tundra(r.options);
        EXPECT_EQ(o.exitCode, r.exitCode) << o.err;
        EXPECT_NE(o.err.find(r.says), std::string::npos) << o.err;
        EXPECT_EQ(o.err.find('\n'), o.err.size() - 1) << "one line: " << o.err;
    }
}

TEST_F(CaptureTest, CaptureBenchPrintsItsThreeWays) {
    const Outcome o = Tundra("--bench --capture --size 64x64 --quality fast");
    ASSERT_EQ(o.exitCode, 0) << o.err;
    for (const char* row : {"rendering alone", "encoding alone", "capture ", "MB a minute"})
        EXPECT_NE(o.err.find(row), std::string::npos) << o.err;
}

// ---- The writer on its own ----

// The fixed-point conversion against the BT.709 limited-range formulas in double precision, on
// a picture of many levels of each channel: luma and the 2 × 2 chroma means rounded to the nearest step.
TEST(VideoWriterTest, ConversionRoundsTheFormulasToTheNearestStep) {
    constexpr int kWidth = 64, kHeight = 48;
    std::vector<uint8_t> rgb(kWidth * kHeight * 3);
    for (size_t i = 0; i < rgb.size(); ++i) rgb[i] = static_cast<uint8_t>((i * 97 + i / 7) & 255);
    std::vector<uint8_t> y(kWidth * kHeight), u(kWidth * kHeight / 4), v(kWidth * kHeight / 4);
    VideoConvertRgbToYuv420(rgb.data(), kWidth, kHeight, y.data(), kWidth, u.data(), kWidth / 2, v.data(), kWidth / 2);
    const double kr = 0.2126, kb = 0.0722, kg = 1 - kr - kb;
    auto pixel = [&](int x, int row, int c) { return rgb[(row * kWidth + x) * 3 + c] / 255.0; };
    for (int row = 0; row < kHeight; ++row)
        for (int x = 0; x < kWidth; ++x) {
            const double luma = kr * pixel(x, row, 0) + kg * pixel(x, row, 1) + kb * pixel(x, row, 2);
            ASSERT_NEAR(y[row * kWidth + x], 16 + 219 * luma, 0.55) << x << "," << row;
        }
    for (int row = 0; row < kHeight / 2; ++row)
        for (int x = 0; x < kWidth / 2; ++x) {
            double r = 0, g = 0, b = 0;
            for (int dy = 0; dy < 2; ++dy)
                for (int dx = 0; dx < 2; ++dx) {
                    r += pixel(2 * x + dx, 2 * row + dy, 0) / 4;
                    g += pixel(2 * x + dx, 2 * row + dy, 1) / 4;
                    b += pixel(2 * x + dx, 2 * row + dy, 2) / 4;
                }
            const double luma = kr * r + kg * g + kb * b;
            ASSERT_NEAR(u[row * kWidth / 2 + x], 128 + 224 * (b - luma) / (2 * (1 - kb)), 0.55) << x << "," << row;
            ASSERT_NEAR(v[row * kWidth / 2 + x], 128 + 224 * (r - luma) / (2 * (1 - kr)), 0.55) << x << "," << row;
        }
}

// A picture half white, half pure red comes out in BT.709 limited range: white is Y 235, U and V
// 128; red is Y 63, U 102, V 240 (16 + 219 × 0.2126, 128 − 224 × 0.1146, 128 + 224 × 0.5).
TEST(VideoWriterTest, ConvertsWithTheBt709LimitedRangeMatrix) {
    const std::string file = (fs::temp_directory_path() / ("colours_" + std::to_string(getpid()) + ".mkv")).string();
    VideoSettings settings;
    settings.width = 64;
    settings.height = 32;
    std::string error;
    VideoWriter* writer = VideoOpen(file.c_str(), settings, &error);
    ASSERT_NE(writer, nullptr) << error;
    for (int frame = 0; frame < 3; ++frame) {
        uint8_t* rgb = nullptr;
        float* audio = nullptr;
        ASSERT_TRUE(VideoNextFrame(writer, &rgb, &audio));
        EXPECT_EQ(audio, nullptr);
        for (int i = 0; i < 64 * 32; ++i) {
            const bool left = i % 64 < 32;
            rgb[3 * i] = 255;
            rgb[3 * i + 1] = rgb[3 * i + 2] = left ? 255 : 0;
        }
        VideoSubmitFrame(writer);
    }
    VideoResult result;
    ASSERT_TRUE(VideoClose(writer, &result, &error)) << error;
    EXPECT_EQ(result.frames, 3);
    EXPECT_EQ(static_cast<uintmax_t>(result.bytes), fs::file_size(file));
    const std::vector<uint8_t> yuv = Decode(file, "-frames:v 1 -f rawvideo -pix_fmt yuv420p");
    fs::remove(file);
    ASSERT_EQ(yuv.size(), 64u * 32u * 3u / 2u);
    const uint8_t* y = yuv.data();
    const uint8_t* u = y + 64 * 32;
    const uint8_t* v = u + 32 * 16;
    EXPECT_NEAR(y[8 * 64 + 8], 235, 1);
    EXPECT_NEAR(u[4 * 32 + 4], 128, 1);
    EXPECT_NEAR(v[4 * 32 + 4], 128, 1);
    EXPECT_NEAR(y[8 * 64 + 56], 63, 1);
    EXPECT_NEAR(u[4 * 32 + 28], 102, 1);
    EXPECT_NEAR(v[4 * 32 + 28], 240, 1);
}

TEST(VideoWriterTest, OpenRefusesWhatItCannotWriteAndLeavesNoFile) {
    const fs::path dir = fs::temp_directory_path();
    const std::string name = "refused_" + std::to_string(getpid());
    const struct {
        std::string path;
        int width, height;
        const char* says;
    } cases[] = {
        {(dir / "no-such-folder" / (name + ".mp4")).string(), 64, 32, "cannot write"},
        {(dir / (name + ".avi")).string(), 64, 32, "ends in .mp4 or .mkv"},
        {(dir / (name + ".mkv")).string(), 64, 33, "even width and height"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.path);
        VideoSettings settings;
        settings.width = c.width;
        settings.height = c.height;
        std::string error;
        EXPECT_EQ(VideoOpen(c.path.c_str(), settings, &error), nullptr);
        EXPECT_NE(error.find(c.says), std::string::npos) << error;
        EXPECT_FALSE(fs::exists(c.path));
    }
}

}  // namespace
