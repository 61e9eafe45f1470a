// The show's two number generators: the seed sequence that the mesh set and the scenes' tables
// draw from at start-up, and the 15-bit sequence that the vortex draws new particle paths from.
#pragma once

#include <cstdint>

extern uint32_t g_seed;         // NextSeed only; 0 at start
extern uint32_t g_rand15State;  // NextRand15 and ResetRand15 only; 1 at start

uint32_t NextSeed();
int NextRand15();
// The 15-bit sequence back to its start, for running the show again from frame 0.
void ResetRand15();
