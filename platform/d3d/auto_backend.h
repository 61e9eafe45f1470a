// The choice behind `--backend auto`: OpenGL on a hardware GPU, the CPU rasterizer where the only
// OpenGL is a software renderer (llvmpipe, softpipe, SwiftShader) or none starts.
// Probing creates and drops an off-screen context; nothing is drawn.
#pragma once

#include "platform/d3d/d3d9.h"

// Probes an off-screen OpenGL context once; with verbose, says on stderr what it found and chose.
D3DBackendKind ChooseAutoBackend(bool verbose);
