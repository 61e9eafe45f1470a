// The show's two number generators (random.h): linear congruential, wrapping at 2^32.
#include "gfx/random.h"

uint32_t NextSeed(uint32_t& seed) {
    seed = seed * 196314165u + 907633515u;
    return seed;
}

int NextRand15(uint32_t& state) {
    state = state * 214013u + 2531011u;
    return static_cast<int>((state >> 16) & 0x7FFFu);
}
