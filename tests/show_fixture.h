// Test support: the show started once per test program on a chosen back end, and a frame's
// calls as trace lines.
#pragma once

#include "app/options.h"
#include "app/player.h"
#include "app/run.h"
#include "app/schedule.h"
#include "gfx/device.h"
#include "gfx/timeline.h"
#include "platform/d3d/backend.h"
#include "platform/window/window.h"
#include "scenes/scenes.h"
#include "mesh_checks.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

// The test program's player, started by StartShowOnce and held to the end of the process (never
// released: the back ends' own statics may be gone by the time a static player's destructor ran).
inline Player*& TestPlayerSlot() {
    static Player* player = nullptr;
    return player;
}
inline Player& TestPlayer() { return *TestPlayerSlot(); }
inline IDirect3DDevice9* TestDevice() { return TestPlayer().device(); }
inline ShowState& TestState() { return TestPlayer().state(); }
inline const ShowAssets& TestAssets() { return TestPlayer().assets(); }

// The frame at the player's clock drawn and presented, the clock left where it is.
inline void RenderShowFrame() {
    RenderFrame(TestState(), TestAssets(), TestDevice());
    TestDevice()->Present(nullptr, nullptr, nullptr, nullptr);
}
// The test player's frame, for calling scene routines directly.
inline Frame TestFrame() { return Frame{TestDevice(), TestAssets(), TestState()}; }

// Starts the show headless once (window, device, content) on `backend`.
inline Player& StartShowOnce(D3DBackendKind backend) {
    if (!TestPlayerSlot()) TestPlayerSlot() = Player::StartHeadless(backend).release();
    return TestPlayer();
}

// Runs frames up to `frame` without drawing (restarting when the clock is past it), then traces it.
inline std::vector<std::string> TraceFrame(int frame) {
    Player& player = TestPlayer();
    if (player.frameTime() > static_cast<float>(frame)) player.RestartShow();
    player.SkipToFrame(frame);
    LineRecorder sink;
    player.device()->SetTraceSink(&sink);
    player.RunFrame();
    player.device()->SetTraceSink(nullptr);
    return sink.lines;
}

inline bool StartsWith(const std::string& s, const char* prefix) { return s.rfind(prefix, 0) == 0; }
