// `tundra --bench`: the parent runs itself once per back end (/proc/self/exe with
// TUNDRA_BENCH_BACKEND set; TUNDRA_BENCH_SCENES limits the scenes) and reads one line per scene:
// headless, nothing written, the same frames for every back end, each timed from RenderFrame to
// the picture read back (which makes an asynchronous renderer finish). The table: scene, back
// end, median ms per frame, frames per second, speed-up of soft over gl, processor time per frame.
#include "app/bench.h"

#include "app/demo.h"
#include "app/options.h"
#include "app/run.h"
#include "gfx/device.h"
#include "platform/base/report.h"

#include <sys/wait.h>
#include <unistd.h>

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
    {"1 vortex", 1200}, {"2 cube cloud", 2700}, {"3 text spiral", 4500}, {"4 cube sea", 7000}, {"5 greetings", 9000},
};
constexpr int kWarmFrames = 3;
constexpr int kTimedFrames = 24;
constexpr const char* kChildVariable = "TUNDRA_BENCH_BACKEND";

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

// In the child: renders each scene's frames and prints "scene <index> <median ms> <median cpu ms>".
int RunBenchChild(const char* backend) {
    if (std::strcmp(backend, "gl") != 0 && std::strcmp(backend, "soft") != 0)
        Fatal(2, "%s is set by --bench for its own runs, to gl or soft, not '%s'", kChildVariable, backend);
    StartHeadless(std::strcmp(backend, "soft") == 0 ? D3DBackendKind::Soft : D3DBackendKind::Gl);
    std::vector<uint8_t> rgb(static_cast<size_t>(ScreenWidth()) * ScreenHeight() * 3);
    std::vector<double> ms, cpu;
    const char* only = std::getenv("TUNDRA_BENCH_SCENES");  // for profiling: digits of the scenes to run
    const int timedFrames = TimedFrames();
    for (size_t s = 0; s < sizeof kScenes / sizeof kScenes[0]; ++s) {
        if (only && !std::strchr(only, static_cast<char>('1' + s))) continue;
        SkipToFrame(kScenes[s].first - kWarmFrames);
        ms.clear();
        cpu.clear();
        for (int f = 0; f < kWarmFrames + timedFrames; ++f) {
            const double cpuStart = CpuMs();
            const auto start = std::chrono::steady_clock::now();
            if (!RenderFrameAndRead(rgb.data())) Fatal(1, "the %s back end cannot read its pictures back", backend);
            const double elapsed = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
            if (f >= kWarmFrames) {
                ms.push_back(elapsed);
                cpu.push_back(CpuMs() - cpuStart);
            }
        }
        std::sort(ms.begin(), ms.end());
        std::sort(cpu.begin(), cpu.end());
        std::printf("scene %zu %.4f %.4f\n", s, ms[ms.size() / 2], cpu[cpu.size() / 2]);
        std::fflush(stdout);
    }
    ReleaseAll();
    return 0;
}

// Runs one child; fills medians (ms, negative when missing) and false when it failed.
bool RunChild(const char* backend, double* medians, double* cpuMedians, std::string& error) {
    int pipeFds[2];
    if (pipe(pipeFds) != 0) { error = "cannot create a pipe"; return false; }
    const pid_t pid = fork();
    if (pid < 0) { error = "cannot start a process"; return false; }
    if (pid == 0) {
        dup2(pipeFds[1], STDOUT_FILENO);
        close(pipeFds[0]);
        close(pipeFds[1]);
        setenv(kChildVariable, backend, 1);
        std::vector<std::string> args = {"tundra", "--bench", "--size",
                                         std::to_string(g_options.width) + "x" + std::to_string(g_options.height)};
        if (g_options.threads > 0) { args.push_back("--threads"); args.push_back(std::to_string(g_options.threads)); }
        if (g_options.verbose) args.push_back("--verbose");
        std::vector<char*> argv;
        for (auto& a : args) argv.push_back(a.data());
        argv.push_back(nullptr);
        execv("/proc/self/exe", argv.data());
        _exit(127);
    }
    close(pipeFds[1]);
    FILE* in = fdopen(pipeFds[0], "r");
    char line[256];
    while (in && std::fgets(line, sizeof line, in)) {
        unsigned index = 0;
        double ms = 0, cpu = 0;
        if (std::sscanf(line, "scene %u %lf %lf", &index, &ms, &cpu) == 3 && index < 5) {
            medians[index] = ms;
            cpuMedians[index] = cpu;
        }
    }
    if (in) std::fclose(in);
    int status = 0;
    waitpid(pid, &status, 0);
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) {
        error = "did not run (see the line above)";
        return false;
    }
    return true;
}

}  // namespace

int RunBench() {
    if (const char* child = std::getenv(kChildVariable)) return RunBenchChild(child);
    const char* backends[2] = {"gl", "soft"};
    double medians[2][5], cpu[2][5];
    bool ran[2];
    std::string errors[2];
    for (int b = 0; b < 2; ++b) {
        std::fill(medians[b], medians[b] + 5, -1.0);
        if (g_options.verbose) Report("bench: %s back end", backends[b]);
        ran[b] = RunChild(backends[b], medians[b], cpu[b], errors[b]);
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
        if (!ran[b]) std::printf("%s back end: %s\n", backends[b], errors[b].c_str());
    std::printf("median of %d frames per scene from frame %d, %d, %d, %d, %d; %dx%d, headless, picture read back\n",
                TimedFrames(), kScenes[0].first, kScenes[1].first, kScenes[2].first, kScenes[3].first, kScenes[4].first,
                g_options.width, g_options.height);
    return ran[0] || ran[1] ? 0 : 1;
}
