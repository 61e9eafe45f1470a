// The five scenes' routines, called by the frame schedule and InitContent.
#pragma once

#include <cstdint>

// Vortex
struct Particle {
    float x, y, depth;  // the first three are the instance offset
    float speed, radius, spin;
};
extern Particle g_particles[8000];  // InitParticles and ResetVortex, then UpdateParticles only
extern float g_ringPhase;           // DrawTextRing and ResetVortex only; -1.5 at start
extern float g_particleAlpha;       // the schedule's ramp in the first window (RenderFrame), and ResetVortex
void InitParticles();
// The scene's state back to its start, as before frame 0 (for seeking back).
void ResetVortex();
void SetVortexTransform();
void UpdateParticles();
void DrawParticles();
void SetRingGlyphTransform(float angle);
void DrawTextRing();

// Cube cloud
extern float g_cloudOffsets[10000];  // InitCloudOffsets only
void InitCloudOffsets();
void SetCubeCloudTransform();
void DrawCubeCloud();

// Text spiral
extern float g_spiralJitter[100];  // InitSpiralJitter only
extern float g_spiralPhase;        // DrawTextSpiral and ResetTextSpiral only; 8.0 at start
void InitSpiralJitter();
void ResetTextSpiral();
void DrawTextSpiral();
void SetSpiralGlyphTransform(float angle);

// Cube sea
void SetCubeSeaTransform();
void DrawCubeSea();

// Greetings
extern int8_t g_greetRow;  // DrawGreetRow and ResetGreetings only; -1 at start
extern float g_fade;       // the schedule's fade in the last window (RenderFrame), and ResetGreetings
void ResetGreetings();
void SetGreetCamera();
void SetGreetCubeTransform();
void DrawCubeRow();
void SetGreetGlyphTransform();
void DrawGreetHeading();
void DrawGreetRow();
