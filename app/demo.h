// The program's runtime: the clock, start-up, shutdown.
#pragma once

struct FMUSIC_MODULE;

extern FMUSIC_MODULE* g_song;  // written by StartMusic and the shutdown

void CreateDemoWindow();
void InitContent();
void ShowFirstPicture();  // a black picture in the window, before the music and the clock start
void StartMusic();
void ReleaseAll();
// The frame loop, as a step that runs one frame per call, so that a blocking loop (RunFrameLoop),
// a browser's animation callback or a loop that catches up when late can drive it alike.
struct FrameLoop {
    bool viewerKeys = false;  // a window: Space pauses, Left/Right jump 10 s
    bool paused = false;
    int frames = 0;           // frames run
};
// Runs the frame at g_frameTime and moves the clock on (paused: shows the same picture again).
// With `draw` false the frame changes the show's state only, nothing drawn or presented: for
// catching up when the picture is late. False, with nothing run, once Escape, a stop signal
// (StopRequested) or the end time ends the show.
bool StepFrame(FrameLoop& loop, bool draw = true);
// The live loop (PlayLive with the steady clock and the playing song) until Escape, the end time
// or --to. Returns the frames presented.
int RunFrameLoop(bool viewerKeys);
