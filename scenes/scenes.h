// The five scenes' routines, called by the frame schedule and InitContent.
#pragma once

#include <cstdint>

// Vortex
struct Particle {
    float x, y, depth;  // the first three are the instance offset
    float speed, radius, spin;
};
extern Particle g_particles[8000];  // InitParticles, then UpdateParticles only
extern float g_ringPhase;           // DrawTextRing only; -1.5 at start
void InitParticles();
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
extern float g_spiralPhase;        // DrawTextSpiral only; 8.0 at start
void InitSpiralJitter();
void DrawTextSpiral();
void SetSpiralGlyphTransform(float angle);

// Cube sea
void SetCubeSeaTransform();
void DrawCubeSea();

// Greetings
extern int8_t g_greetRow;  // DrawGreetRow only; -1 at start
void SetGreetCamera();
void SetGreetCubeTransform();
void DrawCubeRow();
void SetGreetGlyphTransform();
void DrawGreetHeading();
void DrawGreetRow();
