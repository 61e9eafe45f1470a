// Headless work shared by the outputs (PNG frames, video, contact sheet, benchmark):
// start-up without a window or music, running frames without drawing, rendering one frame.
#pragma once

#include <cstdint>

// CreateDemoWindow (headless), InitDevice with the back end that --backend chose (or `backend`),
// InitContent. Exits through Fatal with a one-line error when something cannot be created.
enum class D3DBackendKind;
void StartHeadless();
void StartHeadless(D3DBackendKind backend);
// One frame of the show: RenderFrame for the frame at g_frameTime, then AdvanceFrame.
void RunFrame();
// Runs the frames from g_frameTime up to (not including) `frame` with drawing off: only their
// state changes, so the next frame drawn is exactly what a full run shows. Ends early when a stop
// signal comes (StopRequested), short of `frame`.
void SkipToFrame(int frame);
// Renders frame g_frameTime, advances the clock, and reads the presented picture (RGB rows
// top-down, ScreenWidth() × ScreenHeight()). False if the back end cannot read it back.
bool RenderFrameAndRead(uint8_t* rgb);
// SIGINT, SIGTERM and SIGHUP set a flag instead of killing the process; long loops poll it. A
// signal that the process inherited as ignored stays ignored.
void InstallStopHandlers();
bool StopRequested();
int StopSignal();  // the signal that asked to stop, 0 if none

// The back end that --backend names (auto resolved).
enum class D3DBackendKind;
D3DBackendKind ResolveBackend();
// Window, pacing, back end and the device's size (g_presentParams) for the layer, from g_options.
// Before CreateDemoWindow.
enum class WindowMode;
void ConfigureLayer(WindowMode window, D3DBackendKind backend);
// InitContent, with its time printed under --verbose.
void StartContent();
// Puts every value that frames change back to its start, as before frame 0 (for seeking back):
// the clock, the generators, and each scene's own state through its reset.
void RestartShow();

// Seeking by snapshots of the show's state at the start of each scene, taken as frames run past
// those starts: a seek loads the latest snapshot at or before the frame (or keeps going from the
// current one when that is nearer) and runs only the frames after it, so no seek replays more
// than one scene once the scenes have been passed. The first frames of the five scenes.
constexpr int kSceneStarts[5] = {0, 2160, 3960, 6540, 8340};
// Runs the frames from g_frameTime up to `frame` without drawing, snapshotting scene starts.
void SeekShow(int frame);
// Snapshots the current state if g_frameTime is the first frame of a scene not yet snapshotted.
void NoteSceneStart();
// True when the scene that `frame` lies in has its snapshot.
bool HasSceneSnapshot(int frame);
void ForgetSceneSnapshots();
