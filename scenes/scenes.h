// The five scenes' routines, called by the frame schedule and InitContent. Each draws with the
// frame's device, assets and state (scenes/show.h).
#pragma once

struct Frame;
struct ShowAssets;

// Vortex
void SetVortexTransform(const Frame& f);
void UpdateParticles(const Frame& f);
void DrawParticles(const Frame& f);
void SetRingGlyphTransform(const Frame& f, float angle);
void DrawTextRing(const Frame& f);

// Cube cloud
void InitCloudOffsets(ShowAssets& assets);
void SetCubeCloudTransform(const Frame& f);
void DrawCubeCloud(const Frame& f);

// Text spiral
void InitSpiralJitter(ShowAssets& assets);
void DrawTextSpiral(const Frame& f);
void SetSpiralGlyphTransform(const Frame& f, float angle);

// Cube sea
void SetCubeSeaTransform(const Frame& f);
void DrawCubeSea(const Frame& f);

// Greetings
void SetGreetCamera(const Frame& f);
void SetGreetCubeTransform(const Frame& f);
void DrawCubeRow(const Frame& f);
void SetGreetGlyphTransform(const Frame& f);
void DrawGreetHeading(const Frame& f);
void DrawGreetRow(const Frame& f);
