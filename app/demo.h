// The program's runtime: the clock, start-up, shutdown.
#pragma once

struct FMUSIC_MODULE;

extern float g_frameTime;      // the frame clock; main adds 1.0 after every frame
extern const float g_endTime;  // 10930
extern FMUSIC_MODULE* g_song;  // StartMusic to the shutdown

void CreateDemoWindow();
void InitContent();
void StartMusic();
void ReleaseAll();
// The frame loop: Escape, a stop signal (StopRequested) or the end time leave it. With viewer keys (a window), Space pauses and
// Left/Right jump 10 s. Returns the frames rendered.
int RunFrameLoop(bool viewerKeys);
// One-line error on stderr ("tundra: ..."), then exit with the code: for start-up failures.
[[noreturn]] void Fatal(int exitCode, const char* format, ...);
