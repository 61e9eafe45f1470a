// The show's two number generators: the seed sequence that the mesh set and the scenes' tables
// draw from at start-up, and the 15-bit sequence that the vortex draws new particle paths from.
// Each generator's state is a value its user holds (the start-up, the show's state).
#pragma once

#include <cstdint>

constexpr uint32_t kSeedStart = 0;    // the seed sequence before its first value
constexpr uint32_t kRand15Start = 1;  // the 15-bit sequence before its first value

uint32_t NextSeed(uint32_t& seed);
int NextRand15(uint32_t& state);
