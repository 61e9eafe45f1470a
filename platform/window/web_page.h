// The page around the browser build: its animation-frame loop, what the page asks of the show
// (the start button, the scene bar's jumps, a tap's pause) and what the show tells the page.
// Browser build only (window_web.cpp); the show's own keys go through GetAsyncKeyState as natively.
#pragma once

#include "platform/base/types.h"

// Calls `step` before each picture the browser shows (any refresh rate) until it returns false.
void RunPageLoop(bool (*step)());
// An integer from the page's query string (?frame=N, ?from=N); `absent` when not given or not
// a whole number.
int PageQueryInt(const char* name, int absent);
// True once the visitor pressed the start button (or the page started the show itself).
bool PageStarted();
// The frame the page's scene bar asked to jump to since the last call, or -1.
int TakePageSeek();
// Tells the page where the show stands, for its scene bar.
void ShowPageState(int frame, bool paused);
// Sets the page's title (the test hook's signal that its frame is drawn).
void SetPageTitle(const char* title);
// The show reached its end: the page shows its start screen again.
void PageShowEnded();

// For the GL back end in the browser: the CSS selector of the canvas behind a window handle ("#canvas").
const char* CanvasOfWindow(HWND window);
