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
