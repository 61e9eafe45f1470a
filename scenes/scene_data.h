// What the scenes share: the two number generators, the palette and the texts.
#pragma once

#include <cstdint>

extern uint32_t g_seed;         // NextSeed only; 0 at start
extern uint32_t g_rand15State;  // NextRand15 only; 1 at start
// Twelve colours: red, green, blue fixed; alpha written by SetPaletteAlpha and the vortex scene.
extern float g_palette[12][4];

extern const char* const g_ringText[60];
extern const char* const g_spiralText[100];  // entry 99 is null
extern const char* const g_greetHeading[11];
extern const char* const g_greetRows[14][11];

uint32_t NextSeed();
int NextRand15();
