// Headless outputs: PNG frames (--render PATTERN.png) and the trace of one frame (--trace N).
#pragma once

int RunPngFrames();
int RunTrace();
