// Test support: the show started once per test program on a chosen back end, and a frame's
// calls as trace lines.
#pragma once

#include "app/demo.h"
#include "app/options.h"
#include "app/run.h"
#include "app/schedule.h"
#include "gfx/clock.h"
#include "gfx/device.h"
#include "platform/d3d/backend.h"
#include "platform/window/window.h"
#include "scenes/scenes.h"
#include "mesh_checks.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

// Starts the show headless once (window, device, content) on `backend`.
inline void StartShowOnce(D3DBackendKind backend) {
    static bool started = false;
    if (started) return;
    started = true;
    ConfigureLayer(WindowMode::Headless, backend);
    CreateDemoWindow();
    InitDevice();
    StartContent();
}

// Runs frames up to `frame` without drawing (restarting when the clock is past it), then traces it.
inline std::vector<std::string> TraceFrame(int frame) {
    if (g_frameTime > static_cast<float>(frame)) RestartShow();
    SkipToFrame(frame);
    LineRecorder sink;
    g_device->SetTraceSink(&sink);
    RenderFrame();
    g_device->SetTraceSink(nullptr);
    AdvanceFrame();
    return sink.lines;
}

inline bool StartsWith(const std::string& s, const char* prefix) { return s.rfind(prefix, 0) == 0; }
