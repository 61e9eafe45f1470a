// The progress reporter of the headless jobs (video, PNG frames, contact sheet).
// One job at a time, on the thread that renders; everything goes to standard error.
#include "app/progress.h"

#include "app/options.h"
#include "platform/base/report.h"

#include <sys/ioctl.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>

namespace {

using Clock = std::chrono::steady_clock;

constexpr double kBarInterval = 0.1;   // seconds between redraws of the bar
constexpr double kLineInterval = 5.0;  // seconds between plain lines

struct ProgressState {
    int total = 0;
    bool enabled = false;
    bool terminal = false;
    bool barShown = false;
    Clock::time_point start;
    // Seconds from the start to the last report printed; starting at 0 makes the first plain line
    // wait kLineInterval.
    double lastReport = 0;
};
ProgressState g_progress;  // written by ProgressBegin, ProgressStep and ProgressEnd only

double SecondsSinceStart() {
    return std::chrono::duration<double>(Clock::now() - g_progress.start).count();
}

int TerminalColumns() {
    winsize size = {};
    // The width of standard error, or 80 when it is not a terminal or reports no width.
    if (ioctl(STDERR_FILENO, TIOCGWINSZ, &size) == 0 && size.ws_col > 0) return size.ws_col;
    return 80;
}

std::string FormatBytes(int64_t bytes) {
    char text[32];
    // Decimal units: 1500000 bytes print as "1.5 MB".
    if (bytes >= 1000 * 1000 * 1000) std::snprintf(text, sizeof text, "%.2f GB", bytes / 1e9);
    else if (bytes >= 1000 * 1000) std::snprintf(text, sizeof text, "%.1f MB", bytes / 1e6);
    else if (bytes >= 1000) std::snprintf(text, sizeof text, "%.1f kB", bytes / 1e3);
    else std::snprintf(text, sizeof text, "%lld bytes", static_cast<long long>(bytes));
    return text;
}

}  // namespace

std::string FormatDuration(double seconds) {
    // Rounds to the nearest second and negatives to 0: 3725.4 s gives 3726, which prints as
    // "1:02:06".
    long whole = seconds > 0 ? static_cast<long>(seconds + 0.5) : 0;
    char text[32];
    if (whole >= 3600) std::snprintf(text, sizeof text, "%ld:%02ld:%02ld", whole / 3600, whole / 60 % 60, whole % 60);
    else std::snprintf(text, sizeof text, "%ld:%02ld", whole / 60, whole % 60);
    return text;
}

std::string FormatProgress(int done, int total, double seconds, int columns) {
    // 30 of 120 frames in 10 s give 3 fps, "0:30" left and 25%; "?" stands for the time left while
    // no frame is done.
    const double fps = seconds > 0 ? done / seconds : 0.0;
    const std::string left = fps > 0 ? FormatDuration((total - done) / fps) : "?";
    // The 64-bit product keeps 100 * done from overflowing an int.
    const int percent = total > 0 ? static_cast<int>(100LL * done / total) : 100;
    char text[160];
    if (columns <= 0) {
        std::snprintf(text, sizeof text, "tundra: frame %d of %d (%d%%), %.1f fps, %s elapsed, %s left", done, total,
                      percent, fps, FormatDuration(seconds).c_str(), left.c_str());
        return text;
    }
    std::snprintf(text, sizeof text, " %d/%d %3d%%  %.1f fps  %s elapsed  %s left", done, total, percent, fps,
                  FormatDuration(seconds).c_str(), left.c_str());
    const std::string figures = text;
    // Two columns go to the brackets and one is left free at the line's end. With fewer than 10
    // columns for the bar, only the figures are shown, without their leading space.
    const int barWidth = std::min(40, columns - 1 - 2 - static_cast<int>(figures.size()));
    if (barWidth < 10) return figures.substr(1);
    // A 40-column bar at 25% has 10 columns filled; a job with no frames shows a full bar.
    const int filled = total > 0 ? static_cast<int>(static_cast<long long>(barWidth) * done / total) : barWidth;
    std::string bar = "[";
    bar.append(static_cast<size_t>(filled), '#');
    bar.append(static_cast<size_t>(barWidth - filled), '-');
    bar += ']';
    return bar + figures;
}

void ProgressBegin(int total) {
    g_progress = ProgressState();
    g_progress.total = total;
    g_progress.enabled = !g_options.quiet;
    g_progress.terminal = isatty(STDERR_FILENO) == 1;
    g_progress.start = Clock::now();
    // On a terminal the bar appears at once, at 0 done.
    if (g_progress.enabled && g_progress.terminal) ProgressStep(0);
}

void ProgressStep(int done) {
    if (!g_progress.enabled) return;
    const double now = SecondsSinceStart();
    if (g_progress.terminal) {
        // Redraws are held to one per kBarInterval, except at the last frame, so the bar always
        // ends at 100%. "\r" goes back to the line's start and "\x1b[K" clears what is left of a
        // longer earlier text.
        if (g_progress.barShown && now - g_progress.lastReport < kBarInterval && done < g_progress.total) return;
        std::fprintf(stderr, "\r%s\x1b[K", FormatProgress(done, g_progress.total, now, TerminalColumns()).c_str());
        g_progress.barShown = true;
    } else {
        if (now - g_progress.lastReport < kLineInterval) return;
        std::fprintf(stderr, "%s\n", FormatProgress(done, g_progress.total, now, 0).c_str());
    }
    std::fflush(stderr);
    g_progress.lastReport = now;
}

void ProgressEnd(int done, const char* output, int64_t outputBytes) {
    if (!g_progress.enabled) return;
    const double seconds = SecondsSinceStart();
    // The bar's line is erased so the summary takes its place.
    if (g_progress.terminal && g_progress.barShown) std::fputs("\r\x1b[K", stderr);
    std::string size;
    if (outputBytes >= 0 && output) size = std::string(", ") + output + " (" + FormatBytes(outputBytes) + ")";
    Report("%d frame%s in %.1f s (%.1f fps)%s", done, done == 1 ? "" : "s", seconds,
                 seconds > 0 ? done / seconds : 0.0, size.c_str());
    std::fflush(stderr);
    // Disabled so that later steps or a second end print nothing until the next ProgressBegin.
    g_progress.enabled = false;
}
