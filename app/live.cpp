// Live play (live.h): the frame step with the viewer's keys, and the loop that keeps the picture
// to its music.
#include "app/live.h"

#include "app/player.h"
#include "app/run.h"
#include "gfx/frame_pace.h"
#include "platform/fmod/fmod.h"
#include "platform/window/window.h"

#include <algorithm>
#include <chrono>
#include <thread>

namespace {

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

// The frame being drawn, held until its slot between its drawing and its presenting.
struct Drawing {
    Schedule* schedule = nullptr;
    double drawn = 0;    // when its drawing was done
    double waited = 0;   // when its wait for the slot was over
    bool keepToClock = true;
};

void HoldUntilSlot(Drawing& drawing, float frame) {
    LiveTime& time = *drawing.schedule->time;
    drawing.drawn = drawing.waited = time.Seconds();
    if (!drawing.keepToClock) return;
    const double giveUp = drawing.drawn + kLongestWait;
    for (double now = drawing.drawn;; now = time.Seconds()) {
        bool music = false;
        const double wait = FramesUntilSlot(frame, drawing.schedule->Frames(now, &music)) / 60.0;
        drawing.waited = now;
        if (wait <= 0 || now >= giveUp) return;
        time.SleepUntil(std::min(now + wait, giveUp));
    }
}

bool Pressed(int key) { return (GetAsyncKeyState(key) & 1) != 0; }

}  // namespace

double SystemLiveTime::Seconds() {
    return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

bool SystemLiveTime::MusicSeconds(double* seconds) { return MusicPosition(player_.song(), seconds); }

void SystemLiveTime::SleepUntil(double seconds) {
    const double wait = seconds - Seconds();
    if (wait > 0) std::this_thread::sleep_for(std::chrono::duration<double>(wait));
}

bool StepFrame(Player& player, FrameLoop& loop, bool draw, const std::function<void()>& beforePresent) {
    if (GetAsyncKeyState(VK_ESCAPE) || StopRequested()) return false;
    if (!(Timeline::EndTime() > player.frameTime())) return false;
    if (loop.viewerKeys) {
        if (Pressed(VK_SPACE)) {
            loop.paused = !loop.paused;
            player.PauseMusic(loop.paused);
        }
        const int jump = Pressed(VK_RIGHT) ? 600 : Pressed(VK_LEFT) ? -600 : 0;
        if (jump) player.JumpTo(static_cast<int>(player.frameTime()) + jump);
        if (loop.paused) {
            player.device()->Present(nullptr, nullptr, nullptr, nullptr);  // the same picture again
            return true;
        }
    }
    player.RunFrame(draw, beforePresent);
    ++loop.frames;
    return true;
}

LiveFigures PlayLive(Player& player, LiveTime& time, const LiveOptions& options) {
    Schedule schedule;
    schedule.time = &time;
    LiveFigures figures;
    const double start = time.Seconds();
    const float& frameTime = player.state().frameTime;
    figures.Start(static_cast<int>(frameTime), start);
    schedule.Restart(static_cast<int>(frameTime));
    FrameLoop loop;
    loop.viewerKeys = options.viewerKeys;
    double drawCost = 0;  // the last drawn frame's drawing and presenting, in frames
    while (!(frameTime > static_cast<float>(options.lastFrame))) {
        const int frame = static_cast<int>(frameTime);
        const bool wasPaused = loop.paused;
        const double begin = time.Seconds();
        bool music = false;
        const double clock = schedule.Frames(begin, &music);
        // The first frame after a pause is drawn: the schedule starts anew there.
        const bool draw = !options.keepToClock || wasPaused || !(music || schedule.anchored) ||
                          DrawFrameOnTime(frame, clock, drawCost);
        Drawing drawing{&schedule, begin, begin, options.keepToClock && draw};
        const std::function<void()> hold = [&] { HoldUntilSlot(drawing, frameTime); };
        if (!StepFrame(player, loop, draw, draw ? hold : nullptr)) break;
        const double now = time.Seconds();
        if (loop.paused != wasPaused) {
            if (loop.paused) figures.Pause(begin);
            else figures.Resume(begin);
            schedule.Restart(static_cast<int>(frameTime) - (loop.paused ? 0 : 1));
        }
        if (loop.paused) {
            if (frameTime != static_cast<float>(frame)) {  // a jump while paused
                schedule.Restart(static_cast<int>(frameTime));
                figures.Seeked();
            }
            if (options.keepToClock) time.SleepUntil(now + 1.0 / 60.0);  // the same picture again, once a frame
            continue;
        }
        const int ran = static_cast<int>(frameTime) - 1;
        if (ran != frame) {  // a jump: the schedule starts anew from the frame it ran
            schedule.Restart(ran);
            figures.Seeked();
        }
        if (!draw) {
            figures.Skipped(ran);
            continue;
        }
        drawCost = ((drawing.drawn - begin) + (now - drawing.waited)) * 60.0;
        if (!schedule.anchored) schedule.Anchor(ran, now);
        const double due = schedule.Frames(now, &music);
        const double drift = ran - due;
        figures.Presented(ran, now, due - ran, music ? &drift : nullptr);
        if (options.shown) options.shown(ran);
    }
    figures.Stop(time.Seconds());
    return figures;
}
