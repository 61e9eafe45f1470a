// Builds without the CPU rasterizer (it needs an x86-64 processor): there is no soft back end.
#include "platform/d3d/backend.h"

DeviceBackend* CreateSoftBackend() { return nullptr; }
