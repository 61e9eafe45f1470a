// The show as values: ShowAssets, what start-up builds and frames only read (the device's
// resources, the meshes, the scenes' tables), and ShowState, everything a frame changes that a
// later frame reads. A restart assigns a fresh state (FreshShowState); a snapshot is a copy.
// A scene's state is declared here with its value at the show's start, and read and written by
// that scene's file alone.
#pragma once

#include "gfx/camera.h"
#include "gfx/device.h"
#include "gfx/mesh_set.h"
#include "gfx/random.h"

#include <cstdint>

// Vortex
struct Particle {
    float x = 0.0f, y = 0.0f, depth = -1.0f;  // the instance offset; depth -1: a new path in frame 0
    float speed = 0.0f, radius = 0.0f, spin = 0.0f;
};
struct VortexState {
    Particle particles[8000];
    float ringPhase = -1.5f;      // the clip-w offset of glyph 0 of the ring
    float particleAlpha = 0.0f;   // the schedule's ramp in the first window
};

// Text spiral
struct TextSpiralState {
    float spiralPhase = 8.0f;  // the x offset of glyph 0
};

// Greetings
struct GreetingsState {
    int8_t greetRow = -1;  // -1: no row yet
    float fade = 1.0f;     // the schedule's fade in the last window
};

struct ShowState {
    float frameTime = 0.0f;                // the frame being run: every frame moves it on by one
    uint32_t rand15State = kRand15Start;  // the vortex's 15-bit sequence
    float palette[12][4];                 // kPalette's colours; alpha as the schedule and the vortex set it
    Camera camera = ShowCamera();        // the view the greetings scene replaces every frame
    VortexState vortex;
    TextSpiralState textSpiral;
    GreetingsState greetings;

    ShowState();
};
// The state before frame 0.
const ShowState& FreshShowState();

struct ShowAssets {
    DeviceResources resources;  // InitDevice
    ShowMeshes meshes;          // InitContent: built from the seed sequence, with normals
    float cloudOffsets[10000];  // InitCloudOffsets: each box's radius offset
    float spiralJitter[100];    // InitSpiralJitter: each glyph's extra turn
    uint32_t seed = kSeedStart; // the seed sequence as start-up left it
};

// What one frame's drawing reads and writes.
struct Frame {
    IDirect3DDevice9* device;
    const ShowAssets& assets;
    ShowState& state;
};

// Builds the meshes and the tables on the device of assets.resources (already made by
// InitDevice), and hands the device the fixed camera.
void InitContent(ShowAssets& assets);
// The meshes, the device's resources and the device, released once each.
void ReleaseShowAssets(ShowAssets& assets);
