// `tundra --bench`: one player per back end in turn, in this process (TUNDRA_BENCH_BACKEND times
// one back end alone and prints its raw lines; TUNDRA_BENCH_SCENES limits the scenes): headless,
// nothing written, the same frames for every back end, each timed from RenderFrame to the picture
// read back (which makes an asynchronous renderer finish). The table: scene, back end, median ms
// per frame, frames per second, speed-up of soft over gl, processor time per frame.
#include "app/bench.h"

#include "app/options.h"
#include "app/player.h"
#include "gfx/timeline.h"
#include "platform/base/report.h"
#include "platform/window/window.h"

#include <time.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace {

struct BenchScene {
    const char* name;
    int first;  // first timed frame: well inside the scene's window, its animation under way
};
constexpr BenchScene kScenes[] = {
    {"1 vortex", Timeline::kBenchFrames[0]},     {"2 cube cloud", Timeline::kBenchFrames[1]},
    {"3 text spiral", Timeline::kBenchFrames[2]}, {"4 cube sea", Timeline::kBenchFrames[3]},
    {"5 greetings", Timeline::kBenchFrames[4]},
};
constexpr int kWarmFrames = 3;
constexpr int kTimedFrames = 24;
constexpr const char* kOneBackendVariable = "TUNDRA_BENCH_BACKEND";

double CpuMs() {
    timespec t;
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
    return t.tv_sec * 1e3 + t.tv_nsec * 1e-6;
}

// The frames timed per scene: kTimedFrames, or TUNDRA_BENCH_FRAMES (for profiling, 1 to 1000).
int TimedFrames() {
    const char* count = std::getenv("TUNDRA_BENCH_FRAMES");
    return count ? std::clamp(std::atoi(count), 1, 1000) : kTimedFrames;
}

// Times each scene's frames on a player of `backend` ("gl" or "soft"): the medians into `medians`
// and `cpuMedians` (left alone for scenes not run), or false with the reason in `error` when the
// back end cannot start here.
bool TimeBackend(const char* backend, double* medians, double* cpuMedians, std::string& error) {
    const D3DBackendKind kind = std::strcmp(backend, "soft") == 0 ? D3DBackendKind::Soft : D3DBackendKind::Gl;
    const std::unique_ptr<Player> player = Player::TryStart(WindowMode::Headless, kind, &error);
    if (!player) return false;
    std::vector<uint8_t> rgb(static_cast<size_t>(player->ScreenWidth()) * player->ScreenHeight() * 3);
    std::vector<double> ms, cpu;
    const char* only = std::getenv("TUNDRA_BENCH_SCENES");  // for profiling: digits of the scenes to run
    const int timedFrames = TimedFrames();
    for (size_t s = 0; s < sizeof kScenes / sizeof kScenes[0]; ++s) {
        if (only && !std::strchr(only, static_cast<char>('1' + s))) continue;
        player->SkipToFrame(kScenes[s].first - kWarmFrames);
        ms.clear();
        cpu.clear();
        for (int f = 0; f < kWarmFrames + timedFrames; ++f) {
            const double cpuStart = CpuMs();
            const auto start = std::chrono::steady_clock::now();
            if (!player->RenderFrameAndRead(rgb.data())) Fatal(1, "the %s back end cannot read its pictures back", backend);
            const double elapsed = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
            if (f >= kWarmFrames) {
                ms.push_back(elapsed);
                cpu.push_back(CpuMs() - cpuStart);
            }
        }
        std::sort(ms.begin(), ms.end());
        std::sort(cpu.begin(), cpu.end());
        medians[s] = ms[ms.size() / 2];
        cpuMedians[s] = cpu[cpu.size() / 2];
    }
    return true;
}

// One back end alone, for profiling (TUNDRA_BENCH_BACKEND): one line per scene,
// "scene <index> <median ms> <median cpu ms>".
int RunOneBackend(const char* backend) {
    if (std::strcmp(backend, "gl") != 0 && std::strcmp(backend, "soft") != 0)
        Fatal(2, "%s chooses the one back end --bench times, gl or soft, not '%s'", kOneBackendVariable, backend);
    double medians[5], cpu[5];
    std::fill(medians, medians + 5, -1.0);
    std::string error;
    if (!TimeBackend(backend, medians, cpu, error)) Fatal(1, "%s", error.c_str());
    for (int s = 0; s < 5; ++s)
        if (medians[s] >= 0) std::printf("scene %d %.4f %.4f\n", s, medians[s], cpu[s]);
    return 0;
}

}  // namespace

int RunBench() {
    if (const char* one = std::getenv(kOneBackendVariable)) return RunOneBackend(one);
    const char* backends[2] = {"gl", "soft"};
    double medians[2][5], cpu[2][5];
    bool ran[2];
    std::string errors[2];
    for (int b = 0; b < 2; ++b) {
        std::fill(medians[b], medians[b] + 5, -1.0);
        if (g_options.verbose) Report("bench: %s back end", backends[b]);
        ran[b] = TimeBackend(backends[b], medians[b], cpu[b], errors[b]);
        if (!ran[b]) Report("%s", errors[b].c_str());
    }
    std::printf("%-15s %-8s %10s %10s %10s %12s\n", "scene", "backend", "ms/frame", "fps", "soft/gl", "cpu ms/frame");
    for (int s = 0; s < 5; ++s)
        for (int b = 0; b < 2; ++b) {
            if (medians[b][s] < 0) {
                std::printf("%-15s %-8s %10s\n", kScenes[s].name, backends[b], "-");
                continue;
            }
            std::printf("%-15s %-8s %10.2f %10.1f", kScenes[s].name, backends[b], medians[b][s], 1000.0 / medians[b][s]);
            if (b == 1 && medians[0][s] > 0) std::printf(" %9.1fx", medians[0][s] / medians[1][s]);
            else std::printf(" %10s", "");
            std::printf(" %12.2f\n", cpu[b][s]);
        }
    for (int b = 0; b < 2; ++b)
        if (!ran[b]) std::printf("%s back end: did not run (see the line above)\n", backends[b]);
    std::printf("median of %d frames per scene from frame %d, %d, %d, %d, %d; %dx%d, headless, picture read back\n",
                TimedFrames(), kScenes[0].first, kScenes[1].first, kScenes[2].first, kScenes[3].first, kScenes[4].first,
                g_options.width, g_options.height);
    return ran[0] || ran[1] ? 0 : 1;
}
