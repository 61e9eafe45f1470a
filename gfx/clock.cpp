// The show's clock (clock.h).
#include "gfx/clock.h"

float g_frameTime = 0.0f;  // AdvanceFrame and RestartClock only
const float g_endTime = 10930.0f;

void AdvanceFrame() { g_frameTime = g_frameTime + 1.0f; }

void RestartClock(float frame) { g_frameTime = frame; }
