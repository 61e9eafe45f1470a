// `tundra --bench --capture`: the same sample of every scene three ways in one run: rendered
// alone (pictures kept in memory), encoded alone (those pictures, through the video writer), and
// captured for real (rendering and encoding at once, as --render FILE.mp4 does). For each: frames
// per second, processor milliseconds a frame, processor seconds per second of show. The two halves
// share the processors, so the capture's wall time is at best their processor time added up and
// divided by the processors; the last lines compare the two. Headless, without sound; the video
// goes to a temporary file that is removed.
#include "app/bench.h"

#include "app/capture.h"
#include "app/options.h"
#include "app/player.h"
#include "gfx/timeline.h"
#include "platform/base/report.h"
#include "platform/d3d/d3d9.h"
#include "platform/video/video_writer.h"

#include <sched.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace {

constexpr const int (&kSampleStarts)[Timeline::kSceneCount] = Timeline::kBenchFrames;
constexpr int kSceneCount = Timeline::kSceneCount;
constexpr int kFramesPerScene = 24;
constexpr double kShowFps = 60.0;

double Seconds(clockid_t clock) {
    timespec t;
    clock_gettime(clock, &t);
    return static_cast<double>(t.tv_sec) + t.tv_nsec * 1e-9;
}

// Wall and processor seconds from a start.
struct Span {
    double wall0 = Seconds(CLOCK_MONOTONIC), cpu0 = Seconds(CLOCK_PROCESS_CPUTIME_ID);
    double wall = 0, cpu = 0;
    void Add(const Span& other) {
        wall += other.wall;
        cpu += other.cpu;
    }
    void Stop() {
        wall += Seconds(CLOCK_MONOTONIC) - wall0;
        cpu += Seconds(CLOCK_PROCESS_CPUTIME_ID) - cpu0;
    }
};

int Processors() {
    cpu_set_t set;
    if (sched_getaffinity(0, sizeof set, &set) == 0) return std::max(1, CPU_COUNT(&set));
    return std::max(1L, sysconf(_SC_NPROCESSORS_ONLN));
}

void PrintRow(const char* name, const Span& s, int frames) {
    std::printf("%-18s %9.1f %14.2f %16.3f %10.2f %10.2f\n", name, frames / s.wall, s.cpu * 1e3 / frames,
                s.cpu * kShowFps / frames, s.cpu, s.wall);
}

// Renders every scene's sample, handing each picture to `take`; the time of the skips between
// samples (state only, no drawing) is returned apart.
template <typename Take>
bool RenderSample(Player& player, int framesPerScene, Span* skipping, Take take) {
    player.RestartShow();
    for (int scene = 0; scene < kSceneCount; ++scene) {
        Span skip;
        player.SkipToFrame(kSampleStarts[scene]);
        skip.Stop();
        skipping->Add(skip);
        for (int f = 0; f < framesPerScene; ++f)
            if (!take(scene * framesPerScene + f)) return false;
    }
    return true;
}

}  // namespace

int RunCaptureBench() {
    const int width = g_options.width, height = g_options.height;
    const size_t pictureBytes = static_cast<size_t>(width) * height * 3;
    // Keep the pictures of the sample in memory under about 400 MB at any size.
    const int framesPerScene =
        std::clamp(static_cast<int>((400u << 20) / (pictureBytes * kSceneCount)), 4, kFramesPerScene);
    const int frames = framesPerScene * kSceneCount;
    const std::unique_ptr<Player> player = Player::StartHeadless();
    const VideoSettings settings = CaptureVideoSettings(false);
    char path[] = "/tmp/tundra-capture-bench-XXXXXX.mp4";
    const int fd = mkstemps(path, 4);
    if (fd < 0) Fatal(1, "cannot create a temporary file in /tmp: %s", std::strerror(errno));
    close(fd);

    // 1. Rendering alone, each picture kept.
    std::vector<uint8_t> pictures(pictureBytes * static_cast<size_t>(frames));
    Span skipOne;
    Span render;  // the sum of the frames' spans alone
    bool ok = RenderSample(*player, framesPerScene, &skipOne, [&](int i) {
        Span one;
        const bool read = player->RenderFrameAndRead(pictures.data() + pictureBytes * static_cast<size_t>(i));
        one.Stop();
        render.Add(one);
        return read;
    });
    if (!ok) Fatal(1, "the renderer cannot read its pictures back: %s", D3DGetLastErrorText());

    // 2. Encoding alone: the same pictures through the writer, from open to the file closed.
    std::string error;
    VideoResult result;
    Span encode;
    VideoWriter* writer = VideoOpen(path, settings, &error);
    if (!writer) Fatal(1, "%s", error.c_str());
    for (int i = 0; i < frames && ok; ++i) {
        uint8_t* rgb = nullptr;
        float* audio = nullptr;
        ok = VideoNextFrame(writer, &rgb, &audio);
        if (ok) {
            std::memcpy(rgb, pictures.data() + pictureBytes * static_cast<size_t>(i), pictureBytes);
            VideoSubmitFrame(writer);
        }
    }
    ok = VideoClose(writer, &result, &error) && ok;
    encode.Stop();
    if (!ok) Fatal(1, "%s", error.c_str());
    const int64_t bytes = result.bytes;
    std::vector<uint8_t>().swap(pictures);

    // 3. The real capture: each picture rendered straight into the writer's queue.
    Span skipThree;
    Span capture;
    writer = VideoOpen(path, settings, &error);
    if (!writer) Fatal(1, "%s", error.c_str());
    ok = RenderSample(*player, framesPerScene, &skipThree, [&](int) {
        uint8_t* rgb = nullptr;
        float* audio = nullptr;
        if (!VideoNextFrame(writer, &rgb, &audio) || !player->RenderFrameAndRead(rgb)) return false;
        VideoSubmitFrame(writer);
        return true;
    });
    ok = VideoClose(writer, &result, &error) && ok;
    capture.Stop();
    unlink(path);
    if (!ok) Fatal(1, "the capture failed: %s", error.empty() ? D3DGetLastErrorText() : error.c_str());
    // The skips between samples ran on this thread alone, wall time as processor time.
    capture.wall -= skipThree.wall;
    capture.cpu -= skipThree.cpu;

    const int processors = Processors();
    std::printf("capture bench: %d frames (%d of each scene from frame %d, %d, %d, %d, %d), %dx%d, x264 %s CRF %d, "
                "%d processors\n",
                frames, framesPerScene, kSampleStarts[0], kSampleStarts[1], kSampleStarts[2], kSampleStarts[3],
                kSampleStarts[4], width, height, settings.preset, settings.crf, processors);
    std::printf("%-18s %9s %14s %16s %10s %10s\n", "", "frames/s", "cpu ms/frame", "cpu s/show s", "cpu s", "wall s");
    PrintRow("rendering alone", render, frames);
    PrintRow("encoding alone", encode, frames);
    PrintRow("capture", capture, frames);
    const double best = (render.cpu + encode.cpu) / processors;
    std::printf("capture processor time / (rendering + encoding): %.2f\n", capture.cpu / (render.cpu + encode.cpu));
    std::printf("capture wall time / ((rendering + encoding) processor time / %d processors): %.2f (1.00 is the "
                "best sharing; a busy machine adds to it)\n",
                processors, capture.wall / best);
    std::printf("capture wall time / (rendering + encoding wall time): %.2f (below 1.00 the two overlap)\n",
                capture.wall / (render.wall + encode.wall));
    std::printf("encoded size: %.1f KB a frame, %.1f MB a minute of show\n", bytes / 1024.0 / frames,
                bytes / 1048576.0 / frames * kShowFps * 60);
    return 0;
}
