// What every run shares before a player starts: the back end and the layer from the options,
// and the stop signals.
#include "app/run.h"

#include "app/options.h"
#include "gfx/device.h"
#include "platform/d3d/auto_backend.h"
#include "platform/gdi/gdi.h"
#include "platform/window/window.h"

#include <csignal>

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

D3DPRESENT_PARAMETERS ConfigureLayer(WindowMode window, D3DBackendKind backend) {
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
    D3DPRESENT_PARAMETERS params = DefaultPresentParams();
    params.BackBufferWidth = static_cast<UINT>(g_options.width);
    params.BackBufferHeight = static_cast<UINT>(g_options.height);
    return params;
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
