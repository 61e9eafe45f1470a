// Headless work shared by the outputs: start-up without window or music, skipping frames
// without drawing, rendering and reading one frame, restarting the show, stop signals.
#include "app/run.h"

#include "app/demo.h"
#include "app/options.h"
#include "app/schedule.h"
#include "gfx/camera.h"
#include "gfx/clock.h"
#include "gfx/random.h"
#include "gfx/device.h"
#include "gfx/render_passes.h"
#include "platform/base/report.h"
#include "platform/d3d/auto_backend.h"
#include "platform/gdi/gdi.h"
#include "platform/window/window.h"
#include "scenes/scene_data.h"
#include "scenes/scenes.h"

#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstring>

namespace {

volatile std::sig_atomic_t g_stopSignal = 0;  // written by the signal handler only

void OnStopSignal(int signal) { g_stopSignal = signal; }

}  // namespace

D3DBackendKind ResolveBackend() {
    switch (g_options.backend) {
    case BackendChoice::Gl: return D3DBackendKind::Gl;
    case BackendChoice::Soft: return D3DBackendKind::Soft;
    case BackendChoice::Trace: return D3DBackendKind::Null;
    case BackendChoice::Auto: break;
    }
    // The OpenGL back end on a GPU; our CPU rasterizer where OpenGL is itself a CPU renderer.
    static const D3DBackendKind chosen = ChooseAutoBackend(g_options.verbose);
    return chosen;
}

void ConfigureLayer(WindowMode window, D3DBackendKind backend) {
    WindowOptions windowOptions;
    windowOptions.mode = window;
    windowOptions.pace = g_options.pace;
    windowOptions.callerPaces = g_options.pace == PaceMode::Clock60;  // the live loop keeps to its clock
    SetWindowOptions(windowOptions);
    D3DLayerOptions layer;
    layer.backend = backend;
    layer.threads = g_options.threads;
    layer.verbose = g_options.verbose;
    D3DSetLayerOptions(layer);
    GdiSetFontOverride(g_options.font.c_str());
    g_presentParams.BackBufferWidth = static_cast<UINT>(g_options.width);
    g_presentParams.BackBufferHeight = static_cast<UINT>(g_options.height);
}

void StartContent() {
    const auto start = std::chrono::steady_clock::now();
    InitContent();
    if (g_options.verbose) {
        const double ms = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
        Report("content built in %.0f ms (146 meshes with normals, camera, tables)", ms);
    }
}

void StartHeadless() { StartHeadless(ResolveBackend()); }

void StartHeadless(D3DBackendKind backend) {
    ConfigureLayer(WindowMode::Headless, backend);
    CreateDemoWindow();
    InitDevice();
    StartContent();
}

void RunFrame() {
    NoteSceneStart();
    RenderFrame();
    AdvanceFrame();
}

void SkipToFrame(int frame) {
    const bool drawing = g_device->DrawingEnabled();
    g_device->SetDrawingEnabled(false);
    while (g_frameTime < static_cast<float>(frame) && !StopRequested()) RunFrame();
    g_device->SetDrawingEnabled(drawing);
}

bool RenderFrameAndRead(uint8_t* rgb) {
    RunFrame();
    return g_device->ReadPresentedImage(rgb, ScreenWidth(), ScreenHeight());
}

void RestartShow() {
    RestartClock();
    ResetRand15();
    ResetPaletteAlpha();
    ResetVortex();
    ResetTextSpiral();
    ResetGreetings();
    SetupCamera();
}

namespace {

// Everything a frame changes that a later frame reads (as RestartShow lists it), plus the view
// that the last scene replaces every frame.
struct ShowSnapshot {
    bool taken = false;
    float frameTime, particleAlpha, fade, ringPhase, spiralPhase;
    uint32_t rand15State;
    int8_t greetRow;
    float paletteAlpha[12];
    Particle particles[8000];
    D3DXMATRIX view;
};
ShowSnapshot g_snapshots[5];  // one a scene; SeekShow and NoteSceneStart only

int SceneOf(int frame) {
    int scene = 0;
    for (int i = 1; i < 5; ++i)
        if (frame >= kSceneStarts[i]) scene = i;
    return scene;
}

void Save(ShowSnapshot& s) {
    s.frameTime = g_frameTime;
    s.particleAlpha = g_particleAlpha;
    s.fade = g_fade;
    s.ringPhase = g_ringPhase;
    s.spiralPhase = g_spiralPhase;
    s.rand15State = g_rand15State;
    s.greetRow = g_greetRow;
    for (int i = 0; i < 12; ++i) s.paletteAlpha[i] = g_palette[i][3];
    std::memcpy(s.particles, g_particles, sizeof g_particles);
    s.view = g_view;
    s.taken = true;
}

void Load(const ShowSnapshot& s) {
    RestartClock(s.frameTime);
    g_particleAlpha = s.particleAlpha;
    g_fade = s.fade;
    g_ringPhase = s.ringPhase;
    g_spiralPhase = s.spiralPhase;
    g_rand15State = s.rand15State;
    g_greetRow = s.greetRow;
    for (int i = 0; i < 12; ++i) g_palette[i][3] = s.paletteAlpha[i];
    std::memcpy(g_particles, s.particles, sizeof g_particles);
    g_view = s.view;
}

}  // namespace

void NoteSceneStart() {
    const float t = g_frameTime;
    for (int i = 0; i < 5; ++i)
        if (t == static_cast<float>(kSceneStarts[i]) && !g_snapshots[i].taken) Save(g_snapshots[i]);
}

bool HasSceneSnapshot(int frame) { return g_snapshots[SceneOf(frame)].taken; }

void ForgetSceneSnapshots() {
    for (ShowSnapshot& s : g_snapshots) s.taken = false;
}

void SeekShow(int frame) {
    if (frame < 0) frame = 0;
    // The latest snapshot at or before the frame; running on from where the show stands instead
    // when that lies between it and the frame.
    for (int scene = SceneOf(frame); scene >= 0; --scene) {
        const ShowSnapshot& s = g_snapshots[scene];
        if (!s.taken) continue;
        if (!(g_frameTime <= static_cast<float>(frame) && g_frameTime >= s.frameTime)) Load(s);
        SkipToFrame(frame);
        return;
    }
    if (g_frameTime > static_cast<float>(frame)) RestartShow();
    SkipToFrame(frame);
}

void InstallStopHandlers() {
    struct sigaction action = {};
    action.sa_handler = OnStopSignal;
    sigemptyset(&action.sa_mask);
    for (int signal : {SIGINT, SIGTERM, SIGHUP}) {
        // A signal the program was started with ignored stays ignored (nohup, a background job).
        struct sigaction inherited = {};
        if (sigaction(signal, nullptr, &inherited) == 0 && inherited.sa_handler == SIG_IGN) continue;
        sigaction(signal, &action, nullptr);
    }
}

bool StopRequested() { return g_stopSignal != 0; }

int StopSignal() { return g_stopSignal; }
