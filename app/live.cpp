#include "app/live.h"

#include "app/demo.h"
#include "app/schedule.h"
#include "gfx/clock.h"
#include "gfx/frame_pace.h"
#include "platform/fmod/fmod.h"

#include <algorithm>
#include <chrono>
#include <thread>

namespace {

class SystemTime final : public LiveTime {
public:
    double Seconds() override {
        return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
    }
    bool MusicSeconds(double* seconds) override { return MusicPosition(g_song, seconds); }
    void SleepUntil(double seconds) override {
        const double wait = seconds - Seconds();
        if (wait > 0) std::this_thread::sleep_for(std::chrono::duration<double>(wait));
    }
};

// How long a drawn frame waits at most for music that does not move (a stalled audio device).
constexpr double kLongestWait = 0.1;

// The 60 Hz schedule: the music's position where there is music; otherwise the wall clock, frame
// `frame0` due at `seconds0`. By the wall clock the schedule starts anew where the first frame
// after the start, a pause or a seek is shown (until then it stands at that frame).
struct Schedule {
    LiveTime* time = nullptr;
    double seconds0 = 0;
    int frame0 = 0;
    bool anchored = false;

    void Restart(int frame) {
        frame0 = frame;
        anchored = false;
    }
    void Anchor(int frame, double seconds) {
        frame0 = frame;
        seconds0 = seconds;
        anchored = true;
    }
    // The clock in frames at `seconds`; *music says whether it is the music's.
    double Frames(double seconds, bool* music) {
        double song = 0;
        *music = time->MusicSeconds(&song);
        if (*music) return song * 60.0;
        return anchored ? frame0 + (seconds - seconds0) * 60.0 : frame0;
    }
};

// The state of the frame being drawn, for HoldUntilSlot (called from inside RenderFrame, before
// the clock moves on).
struct Drawing {
    Schedule* schedule = nullptr;
    double drawn = 0;    // when its drawing was done
    double waited = 0;   // when its wait for the slot was over
    bool keepToClock = true;
};
Drawing g_drawing;  // PlayLive only, around each drawn frame

void HoldUntilSlot() {
    LiveTime& time = *g_drawing.schedule->time;
    g_drawing.drawn = g_drawing.waited = time.Seconds();
    if (!g_drawing.keepToClock) return;
    const double giveUp = g_drawing.drawn + kLongestWait;
    for (double now = g_drawing.drawn;; now = time.Seconds()) {
        bool music = false;
        const double wait = FramesUntilSlot(g_frameTime, g_drawing.schedule->Frames(now, &music)) / 60.0;
        g_drawing.waited = now;
        if (wait <= 0 || now >= giveUp) return;
        time.SleepUntil(std::min(now + wait, giveUp));
    }
}

}  // namespace

LiveTime& SystemLiveTime() {
    static SystemTime time;
    return time;
}

LiveFigures PlayLive(LiveTime& time, const LiveOptions& options) {
    Schedule schedule;
    schedule.time = &time;
    LiveFigures figures;
    const double start = time.Seconds();
    figures.Start(static_cast<int>(g_frameTime), start);
    schedule.Restart(static_cast<int>(g_frameTime));
    FrameLoop loop;
    loop.viewerKeys = options.viewerKeys;
    double drawCost = 0;  // the last drawn frame's drawing and presenting, in frames
    while (!(g_frameTime > static_cast<float>(options.lastFrame))) {
        const int frame = static_cast<int>(g_frameTime);
        const bool wasPaused = loop.paused;
        const double begin = time.Seconds();
        bool music = false;
        const double clock = schedule.Frames(begin, &music);
        // The first frame after a pause is drawn: the schedule starts anew there.
        const bool draw = !options.keepToClock || wasPaused || !(music || schedule.anchored) ||
                          DrawFrameOnTime(frame, clock, drawCost);
        g_drawing = Drawing{&schedule, begin, begin, options.keepToClock && draw};
        g_beforePresent = draw ? HoldUntilSlot : nullptr;
        const bool running = StepFrame(loop, draw);
        g_beforePresent = nullptr;
        if (!running) break;
        const double now = time.Seconds();
        if (loop.paused != wasPaused) {
            if (loop.paused) figures.Pause(begin);
            else figures.Resume(begin);
            schedule.Restart(static_cast<int>(g_frameTime) - (loop.paused ? 0 : 1));
        }
        if (loop.paused) {
            if (g_frameTime != static_cast<float>(frame)) {  // a jump while paused
                schedule.Restart(static_cast<int>(g_frameTime));
                figures.Seeked();
            }
            if (options.keepToClock) time.SleepUntil(now + 1.0 / 60.0);  // the same picture again, once a frame
            continue;
        }
        const int ran = static_cast<int>(g_frameTime) - 1;
        if (ran != frame) {  // a jump: the schedule starts anew from the frame it ran
            schedule.Restart(ran);
            figures.Seeked();
        }
        if (!draw) {
            figures.Skipped(ran);
            continue;
        }
        drawCost = ((g_drawing.drawn - begin) + (now - g_drawing.waited)) * 60.0;
        if (!schedule.anchored) schedule.Anchor(ran, now);
        const double due = schedule.Frames(now, &music);
        const double drift = ran - due;
        figures.Presented(ran, now, due - ran, music ? &drift : nullptr);
        if (options.shown) options.shown(ran);
    }
    figures.Stop(time.Seconds());
    return figures;
}
