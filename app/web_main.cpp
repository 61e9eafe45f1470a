// The entry of the browser build. The page's canvas is the window; the show runs one step before
// each picture the browser shows. While the start screen waits for its button, the show runs ahead
// without drawing to take its scene snapshots (so jumps replay at most one scene); once started it
// keeps to its clock, one unit per 1/60 s on any refresh rate: a step draws the frame the clock
// has reached, running the frames it could not draw in time without drawing them, and holds the
// picture when the clock has not moved on. With ?frame=N it draws frame N once and stops.
#include "app/demo.h"
#include "app/options.h"
#include "app/run.h"
#include "app/schedule.h"
#include "gfx/clock.h"
#include "gfx/device.h"
#include "gfx/mesh_set.h"
#include "platform/base/report.h"
#include "platform/fmod/fmod.h"
#include "platform/fmod/fmod_web.h"
#include "platform/window/web_page.h"
#include "platform/window/window.h"

#include <chrono>
#include <cinttypes>
#include <cstdio>

namespace {

constexpr int kLastFrame = 10929;
constexpr double kAheadBudgetSeconds = 0.008;  // of each start-screen step spent running ahead

// The show's clock in frames: the music's position as heard while it plays, else seconds since
// the clock's origin times 60, stopped while paused. The music seeks with it.
struct ShowClock {
    double origin = 0;  // the time at which frame 0 would have been shown
    double pausedAt = -1;
};

ShowClock g_clock;      // Step and its helpers only
bool g_running = false;  // the start button was pressed and the show is playing
int g_lastDrawn = -1;    // the frame on the canvas
int g_startFrame = 0;    // ?from=N

double Now() {
    return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

bool Paused() { return g_clock.pausedAt >= 0; }

int ClockFrame() {
    if (const double heard = MusicPosition(g_song); heard >= 0) {
        g_clock.origin = (Paused() ? g_clock.pausedAt : Now()) - heard;  // where the music leaves off
        return static_cast<int>(heard * 60.0);
    }
    const double at = Paused() ? g_clock.pausedAt : Now();
    return static_cast<int>((at - g_clock.origin) * 60.0);
}

void SetPaused(bool paused) {
    if (paused == Paused()) return;
    if (paused) {
        g_clock.pausedAt = Now();
    } else {
        g_clock.origin += Now() - g_clock.pausedAt;
        g_clock.pausedAt = -1;
    }
    if (g_song) FMUSIC_SetPaused(g_song, paused ? 1 : 0);
}

void JumpTo(int frame) {
    if (frame < 0) frame = 0;
    if (frame > kLastFrame) frame = kLastFrame;
    const double now = Now();
    g_clock.origin = now - frame / 60.0;
    if (Paused()) g_clock.pausedAt = now;
    SeekShow(frame);
    g_lastDrawn = -1;  // draw the frame jumped to even while paused
    if (g_song) MusicSeek(g_song, frame / 60.0);
}

// Before the start: runs the show ahead without drawing, for a slice of each step, until every
// scene has its snapshot.
void RunAhead() {
    if (HasSceneSnapshot(kSceneStarts[4])) return;
    const double until = Now() + kAheadBudgetSeconds;
    while (Now() < until && !HasSceneSnapshot(kSceneStarts[4]))
        SkipToFrame(static_cast<int>(g_frameTime) + 1);
}

bool Step() {
    if (!g_running) {
        if (!PageStarted()) {
            RunAhead();
            return true;
        }
        g_running = true;
        MusicOptions music = MusicGetOptions();  // the module the visitor gave, if any
        music.startSeconds = g_startFrame / 60.0;
        MusicSetOptions(music);
        StartMusic();
        JumpTo(g_startFrame);
    }
    if (GetAsyncKeyState(VK_SPACE) & 1) SetPaused(!Paused());
    const int jump = (GetAsyncKeyState(VK_RIGHT) & 1) ? 600 : (GetAsyncKeyState(VK_LEFT) & 1) ? -600 : 0;
    if (jump) JumpTo(ClockFrame() + jump);
    if (const int seek = TakePageSeek(); seek >= 0) JumpTo(seek);

    const int target = ClockFrame();
    if (target > kLastFrame) {
        if (g_song) FMUSIC_SetPaused(g_song, 1);
        ShowPageState(kLastFrame, true);
        PageShowEnded();
        return false;
    }
    if (target != g_lastDrawn) {
        if (static_cast<float>(target) != g_frameTime) SeekShow(target);  // frames not drawn in time
        RunFrame();
        g_lastDrawn = target;
    }
    ShowPageState(target, Paused());
    return true;
}

void StartShow() {
    ConfigureLayer(WindowMode::Windowed, D3DBackendKind::Gl);
    CreateDemoWindow();
    InitDevice();
    StartContent();
}

}  // namespace

int main() {
    const int frame = PageQueryInt("frame", -1);
    if (frame >= 0) {
        // The test hook: frame N alone, drawn once at the back buffer's size.
        StartShow();
        std::printf("tundra: mesh set checksum %016" PRIx64 "\n", MeshSetChecksum());
        SkipToFrame(frame > kLastFrame ? kLastFrame : frame);
        RenderFrame();
        char title[32];
        std::snprintf(title, sizeof title, "tundra frame %d", frame);
        SetPageTitle(title);
        return 0;
    }
    g_startFrame = PageQueryInt("from", 0);
    if (g_startFrame > kLastFrame) g_startFrame = kLastFrame;
    StartShow();
    RunPageLoop(Step);
    return 0;
}
