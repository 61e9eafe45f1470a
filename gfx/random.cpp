// The show's two number generators (random.h): linear congruential, wrapping at 2^32.
#include "gfx/random.h"

uint32_t g_seed = 0;         // NextSeed only
uint32_t g_rand15State = 1;  // NextRand15 and ResetRand15 only

uint32_t NextSeed() {
    g_seed = g_seed * 196314165u + 907633515u;
    return g_seed;
}

int NextRand15() {
    g_rand15State = g_rand15State * 214013u + 2531011u;
    return static_cast<int>((g_rand15State >> 16) & 0x7FFFu);
}

void ResetRand15() { g_rand15State = 1; }
