// The figures of a live run, gathered frame by frame and printed at its end under --verbose as
// one line for people and scripts:
//   tundra: played N frames (A to B) in S s: L late, worst W ms, skipped K, music drift D ms
// N frames presented (skipped ones not counted); A and B the first and last frame of the clock;
// S seconds played; L presented frames shown more than half a frame after their slot on the
// 60 Hz schedule; W the longest interval between two presents; K frames whose drawing was
// skipped; D the largest distance between the frame shown and the music's position (0 without
// music). Time spent paused is left out, and no interval runs across a pause or a seek.
#pragma once

#include <string>

class LiveFigures {
public:
    // The run starts at clock frame `frame`, at `seconds` on a steady clock.
    void Start(int frame, double seconds);
    // Frame `frame` was shown at `seconds`, `late` frames after its slot (negative: before it);
    // `drift`, when there is music, is the frame's time less the music's position, in frames.
    void Presented(int frame, double seconds, double late, const double* drift);
    void Skipped(int frame);
    void Pause(double seconds);
    void Resume(double seconds);
    // A seek: the next present starts a new chain of intervals.
    void Seeked();
    void Stop(double seconds);

    int presented() const { return presented_; }
    int skipped() const { return skipped_; }
    int late() const { return late_; }
    double worstDriftMs() const { return worstDriftMs_; }
    // The line above, without a newline.
    std::string Line() const;

private:
    int first_ = 0, last_ = 0;
    int presented_ = 0, skipped_ = 0, late_ = 0;
    double start_ = 0, stop_ = 0, pausedSince_ = -1, paused_ = 0;
    double lastPresent_ = -1;  // -1: no interval runs into the next present
    double worstIntervalMs_ = 0, worstDriftMs_ = 0;
};
