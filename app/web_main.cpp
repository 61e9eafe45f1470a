// The entry of the browser build. The page's canvas is the window; the show runs one step before
// each picture the browser shows. While the start screen waits for its button, the show runs ahead
// without drawing to take its scene snapshots (so jumps replay at most one scene); once started it
// keeps to its clock, one unit per 1/60 s on any refresh rate: a step draws the frame the clock
// has reached, running the frames it could not draw in time without drawing them, and holds the
// picture when the clock has not moved on. With ?frame=N it draws frame N once and stops.
#include "app/player.h"
#include "app/soundtrack.h"
#include "gfx/frame_pace.h"
#include "gfx/timeline.h"
#include "platform/fmod/fmod.h"
#include "platform/fmod/fmod_web.h"
#include "platform/window/web_page.h"
#include "platform/window/window.h"

#include <chrono>
#include <cinttypes>
#include <cstdio>

namespace {

constexpr int kLastFrame = Timeline::kLastFrame;
constexpr double kAheadBudgetSeconds = 0.008;  // of each start-screen step spent running ahead

// The show's clock in frames: the music's position as heard while it plays, else seconds since
// the clock's origin times 60, stopped while paused. The music seeks with it.
struct ShowClock {
    double origin = 0;  // the time at which frame 0 would have been shown
    double pausedAt = -1;
};

std::unique_ptr<Player> g_player;  // main, for the page's life
ShowClock g_clock;      // Step and its helpers only
bool g_running = false;  // the start button was pressed and the show is playing
bool g_jumped = false;   // a jump's frame is drawn at once, even while paused
int g_startFrame = 0;    // ?from=N

double Now() {
    return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

bool Paused() { return g_clock.pausedAt >= 0; }

int ClockFrame() {
    if (const double heard = MusicPosition(g_player->song()); heard >= 0) {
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
    g_player->PauseMusic(paused);
}

void JumpTo(int frame) {
    frame = Timeline::Clamp(frame);
    const double now = Now();
    g_clock.origin = now - frame / 60.0;
    if (Paused()) g_clock.pausedAt = now;
    g_player->JumpTo(frame);
    g_jumped = true;
}

// Before the start: runs the show ahead without drawing, for a slice of each step, until every
// scene has its snapshot.
void RunAhead() {
    const int lastStart = Timeline::kSceneStarts[Timeline::kSceneCount - 1];
    if (g_player->HasSceneSnapshot(lastStart)) return;
    const double until = Now() + kAheadBudgetSeconds;
    while (Now() < until && !g_player->HasSceneSnapshot(lastStart))
        g_player->SkipToFrame(static_cast<int>(g_player->frameTime()) + 1);
}

bool Step() {
    if (!g_running) {
        if (!PageStarted()) {
            RunAhead();
            return true;
        }
        g_running = true;
        ChooseMusic(g_startFrame / 60.0);
        g_player->StartMusic();
        JumpTo(g_startFrame);
    }
    if (GetAsyncKeyState(VK_SPACE) & 1) SetPaused(!Paused());
    const int jump = (GetAsyncKeyState(VK_RIGHT) & 1) ? 600 : (GetAsyncKeyState(VK_LEFT) & 1) ? -600 : 0;
    if (jump) JumpTo(ClockFrame() + jump);
    if (const int seek = TakePageSeek(); seek >= 0) JumpTo(seek);

    const int target = ClockFrame();
    if (target > kLastFrame) {
        g_player->PauseMusic(true);
        ShowPageState(kLastFrame, true);
        PageShowEnded();
        return false;
    }
    // Paced as the live loop paces (gfx/frame_pace): the next frame waits for its slot, and frames
    // that could not be drawn in time run their state only. What a step draws the browser shows at
    // its next refresh: a drawing costs one frame, so the frame drawn is the one the clock reached.
    constexpr double kDrawCost = 1.0;
    const double next = g_player->frameTime();
    if (g_jumped || FramesUntilSlot(next, target) <= 0) {
        if (!DrawFrameOnTime(next, target, kDrawCost)) g_player->SeekShow(target);
        g_player->RunFrame();
        g_jumped = false;
    }
    ShowPageState(target, Paused());
    return true;
}

void StartShow() { g_player = Player::Start(WindowMode::Windowed, D3DBackendKind::Gl); }

}  // namespace

// The page asks before the start which music will play: the built-in soundtrack's title, or "" when
// a module was offered (or the show is muted). Kept and exported as the page's own calls are.
extern "C" [[gnu::used]] const char* tundra_builtin_music() {
    return BuiltInSoundtrackChosen() ? kSoundtrackTitle : "";
}

int main() {
    const int frame = PageQueryInt("frame", -1);
    if (frame >= 0) {
        // The test hook: frame N alone, drawn once at the back buffer's size.
        StartShow();
        std::printf("tundra: mesh set checksum %016" PRIx64 "\n", MeshSetChecksum(g_player->assets().meshes));
        g_player->SkipToFrame(frame > kLastFrame ? kLastFrame : frame);
        g_player->RunFrame();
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
