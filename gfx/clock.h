// The show's clock: the frame being run, from 0 to the end time. Everything a frame draws follows
// from it.
#pragma once

extern float g_frameTime;      // written by AdvanceFrame and RestartClock only
extern const float g_endTime;  // 10930: the first frame past the show

// After a frame has run: the clock moves on by one frame.
void AdvanceFrame();
// Back to frame 0, for running the show again from its start, or to a frame whose saved state
// the show takes up again (a seek to a scene's snapshot).
void RestartClock(float frame = 0.0f);
