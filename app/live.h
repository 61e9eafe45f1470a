// Live play: the frame loop that keeps the picture to its music. Each frame is drawn and held
// until its slot on the 60 Hz schedule (the music's position where there is music, the wall
// clock otherwise); when the picture falls behind, frames run their state without drawing until
// it is on time again. The music never waits for the picture.
#pragma once

#include "app/live_figures.h"

// Where the live loop reads time and waits: the program's own reads the steady clock and the
// playing song; tests give their own.
class LiveTime {
public:
    virtual ~LiveTime() = default;
    virtual double Seconds() = 0;  // a steady clock
    // The music's position in seconds of song; false when there is no music to keep to.
    virtual bool MusicSeconds(double* seconds) = 0;
    virtual void SleepUntil(double seconds) = 0;
};
LiveTime& SystemLiveTime();

struct LiveOptions {
    bool viewerKeys = false;   // Space pauses and resumes, Left and Right jump 10 s
    bool keepToClock = true;   // false: the display paces, one frame per retrace, none skipped
    int lastFrame = 10929;     // the loop ends after this frame of the clock
    void (*shown)(int frame) = nullptr;  // called after each frame presented
};

// Runs frames from g_frameTime until Escape (or the window's closing), the end of the show or
// options.lastFrame; returns the run's figures.
LiveFigures PlayLive(LiveTime& time, const LiveOptions& options);
