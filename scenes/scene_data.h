// What the scenes share: the palette and the texts (and the show's number generators, gfx/random.h).
#pragma once

#include "gfx/random.h"

#include <cstdint>

// Twelve colours: red, green, blue fixed; alpha written by SetPaletteAlpha and the vortex scene.
extern float g_palette[12][4];
// The palette's alpha back to 0, as before frame 0.
void ResetPaletteAlpha();

extern const char* const g_ringText[60];
extern const char* const g_spiralText[100];  // entry 99 is null
extern const char* const g_greetHeading[11];
extern const char* const g_greetRows[14][11];
