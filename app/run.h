// What every run shares before a player starts: the back end and the layer's configuration from
// the options, and the stop signals that long loops poll.
#pragma once

#include "platform/d3d/d3d9.h"

// SIGINT, SIGTERM and SIGHUP set a flag instead of killing the process; long loops poll it. A
// signal that the process inherited as ignored stays ignored.
void InstallStopHandlers();
bool StopRequested();
int StopSignal();  // the signal that asked to stop, 0 if none

// The back end that --backend names (auto resolved).
enum class D3DBackendKind;
D3DBackendKind ResolveBackend();
// Window, pacing, back end and font for the layer, from g_options; the device's parameters at
// the size --size chose. Before the window opens.
enum class WindowMode;
D3DPRESENT_PARAMETERS ConfigureLayer(WindowMode window, D3DBackendKind backend);
