/*
 * Gathers a live run's figures from calls in time order: Start clears every field, Presented or
 * Skipped follows each frame, Pause and Resume bracket a pause, Seeked marks a jump, and Stop
 * closes the run before Line formats it. Resume and Seeked set lastPresent_ to -1, so a gap across
 * a pause or jump never counts as the worst interval.
 */
#include "app/live_figures.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

void LiveFigures::Start(int frame, double seconds) {
    *this = LiveFigures{};
    first_ = last_ = frame;
    start_ = stop_ = seconds;
}

void LiveFigures::Presented(int frame, double seconds, double late, const double* drift) {
    ++presented_;
    last_ = frame;
    if (late > 0.5) ++late_;
    if (lastPresent_ >= 0) worstIntervalMs_ = std::max(worstIntervalMs_, (seconds - lastPresent_) * 1000.0);
    lastPresent_ = seconds;
    // A drift of 3 frames either way is 3 * 1000 / 60 = 50 ms.
    if (drift) worstDriftMs_ = std::max(worstDriftMs_, std::fabs(*drift) * 1000.0 / 60.0);
}

void LiveFigures::Skipped(int frame) {
    ++skipped_;
    last_ = frame;
}

void LiveFigures::Pause(double seconds) {
    if (pausedSince_ < 0) pausedSince_ = seconds;
}

void LiveFigures::Resume(double seconds) {
    if (pausedSince_ < 0) return;
    paused_ += seconds - pausedSince_;
    pausedSince_ = -1;
    lastPresent_ = -1;
}

void LiveFigures::Seeked() { lastPresent_ = -1; }

void LiveFigures::Stop(double seconds) {
    Resume(seconds);
    stop_ = seconds;
}

std::string LiveFigures::Line() const {
    char line[256];
    std::snprintf(line, sizeof line,
                  "tundra: played %d frames (%d to %d) in %.1f s: %d late, worst %.1f ms, skipped %d, music drift %.0f ms",
                  presented_, first_, last_, std::max(0.0, stop_ - start_ - paused_), late_, worstIntervalMs_, skipped_,
                  worstDriftMs_);
    return line;
}
