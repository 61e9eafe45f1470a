// The player (player.h): start-up, running and seeking frames, the music, the releases.
#include "app/player.h"

#include "app/options.h"
#include "app/run.h"
#include "app/schedule.h"
#include "gfx/timeline.h"
#include "platform/base/report.h"
#include "platform/fmod/fmod.h"
#include "platform/window/window.h"

#include <chrono>

namespace {

HWND CreateDemoWindow() {
    // A null window is accepted when headless; any other mode ends the program through Fatal with
    // exit code 1. The cursor is hidden in both cases.
    HWND window = CreateWindowExA(WS_EX_APPWINDOW | WS_EX_TOPMOST, "EDIT", "EDIT", WS_POPUP | WS_VISIBLE, 0, 0,
                                  1280, 720, nullptr, nullptr, nullptr, nullptr);
    if (!window && GetWindowOptions().mode != WindowMode::Headless)
        Fatal(1, "cannot open the window: %s", D3DGetLastErrorText());
    ShowCursor(FALSE);
    return window;
}

}  // namespace

std::unique_ptr<Player> Player::Start(WindowMode window, D3DBackendKind backend) {
    std::string error;
    std::unique_ptr<Player> player = TryStart(window, backend, &error);
    if (!player) Fatal(1, "%s", error.c_str());
    return player;
}

std::unique_ptr<Player> Player::TryStart(WindowMode window, D3DBackendKind backend, std::string* error) {
    // new rather than make_unique, because the constructor is private.
    std::unique_ptr<Player> player(new Player);
    // The layer's options are set before the window opens and the device is made.
    D3DPRESENT_PARAMETERS params = ConfigureLayer(window, backend);
    params.hDeviceWindow = CreateDemoWindow();
    // On failure the partly built player is freed by its unique_ptr, and *error keeps the line
    // that Start reports.
    if (!TryInitDevice(player->assets_.resources, params, error)) return nullptr;
    const auto start = std::chrono::steady_clock::now();
    InitContent(player->assets_);
    if (g_options.verbose) {
        const double ms = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
        Report("content built in %.0f ms (146 meshes with normals, camera, tables)", ms);
    }
    return player;
}

std::unique_ptr<Player> Player::StartHeadless() { return StartHeadless(ResolveBackend()); }

std::unique_ptr<Player> Player::StartHeadless(D3DBackendKind backend) {
    return Start(WindowMode::Headless, backend);
}

Player::~Player() {
    ReleaseShowAssets(assets_);
    if (song_) FMUSIC_FreeSong(song_);
}

void Player::RunFrame(bool draw, const std::function<void()>& beforePresent) {
    IDirect3DDevice9* const d = device();
    // The drawing flag is saved and restored, so a frame run with draw false leaves drawing as the
    // caller had it.
    const bool drawing = d->DrawingEnabled();
    if (!draw) d->SetDrawingEnabled(false);
    // The snapshot is taken before RenderFrame, so it holds the state as it stood before the
    // scene's first frame ran.
    NoteSceneStart();
    RenderFrame(state_, assets_, d);
    if (beforePresent) beforePresent();
    d->Present(nullptr, nullptr, nullptr, nullptr);
    state_.frameTime = state_.frameTime + 1.0f;
    d->SetDrawingEnabled(drawing);
}

void Player::SkipToFrame(int frame) {
    while (state_.frameTime < static_cast<float>(frame) && !StopRequested()) RunFrame(false);
}

bool Player::RenderFrameAndRead(uint8_t* rgb) {
    RunFrame();
    return device()->ReadPresentedImage(rgb, ScreenWidth(), ScreenHeight());
}

void Player::RestartShow() {
    state_ = FreshShowState();
    SetupCamera(device(), state_.camera);
}

void Player::NoteSceneStart() {
    const float t = state_.frameTime;
    // Only the first pass over a scene's start is kept; later passes find the slot already filled.
    for (int i = 0; i < Timeline::kSceneCount; ++i)
        if (t == Timeline::SceneStart(i) && !snapshots_[i]) snapshots_[i] = std::make_unique<ShowState>(state_);
}

bool Player::HasSceneSnapshot(int frame) const { return snapshots_[Timeline::SceneOf(frame)] != nullptr; }

void Player::ForgetSceneSnapshots() {
    for (auto& s : snapshots_) s.reset();
}

void Player::SeekShow(int frame) {
    if (frame < 0) frame = 0;
    // The latest snapshot at or before the frame; running on from where the show stands instead
    // when that lies between it and the frame.
    for (int scene = Timeline::SceneOf(frame); scene >= 0; --scene) {
        const ShowState* s = snapshots_[scene].get();
        if (!s) continue;
        // The current state is kept when it lies between the snapshot and the target, because it
        // then needs fewer frames. With a snapshot at 1000 and a seek to 1100, a show at 1050 runs
        // 50 frames, while a show at 1150 or 900 loads the snapshot and runs 100.
        if (!(state_.frameTime <= static_cast<float>(frame) && state_.frameTime >= s->frameTime)) state_ = *s;
        SkipToFrame(frame);
        return;
    }
    // Without any snapshot the show can only run forward, so a target behind the current frame
    // restarts it from the beginning.
    if (state_.frameTime > static_cast<float>(frame)) RestartShow();
    SkipToFrame(frame);
}

void Player::ShowFirstPicture() {
    IDirect3DDevice9* const d = device();
    // Render target 3 is cleared to opaque black (ARGB 0xFF000000) and presented.
    d->SetRenderTarget(0, assets_.resources.targets[3].surface);
    d->Clear(0, nullptr, D3DCLEAR_TARGET, 0xFF000000u, 1.0f, 0);
    d->Present(nullptr, nullptr, nullptr, nullptr);
}

void Player::StartMusic() {
    // Each failure is reported unless --mute is given, and play goes on without sound. song_ stays
    // null when loading fails, so JumpTo and PauseMusic then do nothing.
    auto playWithout = [] {
        if (!g_options.mute) Report("%s (playing without music)", MusicLastError());
    };
    if (!FSOUND_Init(44100, 64, 0)) return playWithout();
    song_ = FMUSIC_LoadSong("tundra.xm");
    if (!song_) return playWithout();
    if (!FMUSIC_PlaySong(song_)) playWithout();
}

void Player::JumpTo(int frame) {
    // The frame is clamped first so that the picture and the music get the same frame; at sixty
    // frames a second, frame 300 puts the music at 5.0 seconds.
    frame = Timeline::Clamp(frame);
    SeekShow(frame);
    if (song_) MusicSeek(song_, frame / 60.0);
}

void Player::PauseMusic(bool paused) {
    if (song_) FMUSIC_SetPaused(song_, paused ? 1 : 0);
}
