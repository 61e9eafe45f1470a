// Keeping the picture to a clock (the music's position where there is music, the wall clock
// otherwise): which frames are drawn and which only run their state, and how long a drawn frame
// waits before it is shown. Every time here is in frames of 1/60 s on the clock's scale, where
// frame f's slot is the clock reading f. Plain arithmetic without state, so that every loop that
// shows frames (the blocking live loop, a browser's animation callback) decides alike.
#pragma once

// True when `frame` is to be drawn: drawn now (the clock reads `clock`) at a cost of `drawCost`,
// it is shown at most one frame after its slot. Otherwise its drawing is skipped (its state still
// runs, so the next frame drawn is exactly the one a full run shows) and the picture catches up.
// On a machine fast enough every frame is drawn.
bool DrawFrameOnTime(double frame, double clock, double drawCost);

// How long a drawn `frame` waits before it is shown when the clock reads `clock`: the time to its
// slot, 0 once the slot has come (a picture ahead of its clock waits; a late one never does).
double FramesUntilSlot(double frame, double clock);
