// Live play: the frame loop that keeps the picture to its music. Each frame is drawn and held
// until its slot on the 60 Hz schedule (the music's position where there is music, the wall
// clock otherwise); when the picture falls behind, frames run their state without drawing until
// it is on time again. The music never waits for the picture.
#pragma once

#include "app/live_figures.h"
#include "gfx/timeline.h"

#include <functional>

class Player;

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
// The steady clock and `player`'s music.
class SystemLiveTime final : public LiveTime {
public:
    explicit SystemLiveTime(const Player& player) : player_(player) {}
    double Seconds() override;
    bool MusicSeconds(double* seconds) override;
    void SleepUntil(double seconds) override;

private:
    const Player& player_;
};

struct LiveOptions {
    bool viewerKeys = false;   // Space pauses and resumes, Left and Right jump 10 s
    bool keepToClock = true;   // false: the display paces, one frame per retrace, none skipped
    int lastFrame = Timeline::kLastFrame;  // the loop ends after this frame of the clock
    void (*shown)(int frame) = nullptr;  // called after each frame presented
};

// Runs `player`'s frames from where it stands until Escape (or the window's closing), a stop
// signal, the end of the show or options.lastFrame; returns the run's figures.
LiveFigures PlayLive(Player& player, LiveTime& time, const LiveOptions& options);

// The step of a loop that shows frames: runs one frame of `player` a call and moves the clock on
// (paused: shows the same picture again), so that a blocking loop, a browser's animation callback
// or a loop that catches up when late can drive it alike.
struct FrameLoop {
    bool viewerKeys = false;  // a window: Space pauses, Left/Right jump 10 s
    bool paused = false;
    int frames = 0;           // frames run
};
// With `draw` false the frame changes the show's state only, nothing drawn or presented: for
// catching up when the picture is late. `beforePresent` as Player::RunFrame takes it. False, with
// nothing run, once Escape, a stop signal (StopRequested) or the end time ends the show.
bool StepFrame(Player& player, FrameLoop& loop, bool draw = true,
               const std::function<void()>& beforePresent = nullptr);
