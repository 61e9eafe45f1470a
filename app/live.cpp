#include "app/live.h"

#include "app/demo.h"
#include "app/run.h"
#include "app/schedule.h"
#include "gfx/device.h"
#include "gfx/frame_pace.h"
#include "platform/fmod/fmod.h"
#include "platform/window/window.h"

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

bool Pressed(int key) { return (GetAsyncKeyState(key) & 1) != 0; }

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

// The state of the frame being drawn, for HoldUntilSlot (called from inside RenderFrame).
struct Drawing {
    Schedule* schedule = nullptr;
    int frame = 0;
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
        const double wait = FramesUntilSlot(g_drawing.frame, g_drawing.schedule->Frames(now, &music)) / 60.0;
        g_drawing.waited = now;
        if (wait <= 0 || now >= giveUp) return;
        time.SleepUntil(std::min(now + wait, giveUp));
    }
}

// Jumps the picture and the music to `frame`: forward by running frames without drawing, back by
// running them again from the start.
void SeekTo(int frame) {
    frame = std::clamp(frame, 0, 10929);
    if (static_cast<float>(frame) < g_frameTime) RestartShow();
    SkipToFrame(frame);
    if (g_song) MusicSeek(g_song, frame / 60.0);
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
    double drawCost = 0;  // the last drawn frame's drawing and presenting, in frames
    bool paused = false;
    for (;;) {
        if (GetAsyncKeyState(VK_ESCAPE)) break;
        if (!(g_endTime > g_frameTime) || g_frameTime > static_cast<float>(options.lastFrame)) break;
        if (options.viewerKeys) {
            if (Pressed(VK_SPACE)) {
                paused = !paused;
                if (g_song) FMUSIC_SetPaused(g_song, paused ? 1 : 0);
                const double now = time.Seconds();
                if (paused) figures.Pause(now);
                else {
                    figures.Resume(now);
                    schedule.Restart(static_cast<int>(g_frameTime));
                }
            }
            const int jump = Pressed(VK_RIGHT) ? 600 : Pressed(VK_LEFT) ? -600 : 0;
            if (jump) {
                SeekTo(static_cast<int>(g_frameTime) + jump);
                schedule.Restart(static_cast<int>(g_frameTime));
                figures.Seeked();
            }
            if (paused) {
                g_device->Present(nullptr, nullptr, nullptr, nullptr);  // the same picture again
                if (options.keepToClock) time.SleepUntil(time.Seconds() + 1.0 / 60.0);
                continue;
            }
        }
        const int frame = static_cast<int>(g_frameTime);
        const double begin = time.Seconds();
        bool music = false;
        const double clock = schedule.Frames(begin, &music);
        if (options.keepToClock && (music || schedule.anchored) && !DrawFrameOnTime(frame, clock, drawCost)) {
            g_device->SetDrawingEnabled(false);
            RenderFrame();
            g_device->SetDrawingEnabled(true);
            g_frameTime = g_frameTime + 1.0f;
            figures.Skipped(frame);
            continue;
        }
        g_drawing = Drawing{&schedule, frame, begin, begin, options.keepToClock};
        g_beforePresent = HoldUntilSlot;
        RenderFrame();
        g_beforePresent = nullptr;
        g_frameTime = g_frameTime + 1.0f;
        const double shown = time.Seconds();
        drawCost = ((g_drawing.drawn - begin) + (shown - g_drawing.waited)) * 60.0;
        if (!schedule.anchored) schedule.Anchor(frame, shown);
        const double due = schedule.Frames(shown, &music);
        const double drift = frame - due;
        figures.Presented(frame, shown, due - frame, music ? &drift : nullptr);
        if (options.shown) options.shown(frame);
    }
    figures.Stop(time.Seconds());
    return figures;
}
