// What the scenes share: the palette and the texts.
#pragma once

// Twelve colours, alpha 0: the show's state starts its palette from them (ShowState::palette).
extern const float kPalette[12][4];

extern const char* const g_ringText[60];
extern const char* const g_spiralText[100];  // entry 99 is null
extern const char* const g_greetHeading[11];
extern const char* const g_greetRows[14][11];
