// Pre-transformed screen quads (D3DFVF_XYZRHW | D3DFVF_TEX1, two triangles as a strip): the passes
// of the glow chain and the copy to the back buffer. Only axis-aligned rectangles whose texture
// coordinates run along the axes, with one depth and one rhw, are in the subset.
#pragma once

#include "platform/d3d/backend.h"
#include "platform/soft/kernels.h"
#include "platform/soft/soft_types.h"
#include "platform/soft/workers.h"

#include <vector>

namespace soft {

enum Program : int { kProgramNone = 0, kProgramScene = 1, kProgramGlow = 2 };

struct QuadResources {
    std::vector<AxisTap> columns, rows;
    std::vector<int32_t> columnI0, columnI1;
    std::vector<float> columnF;
    std::vector<QuadScratch> scratch;  // one per thread
    WorkerPool* pool = nullptr;
    const Kernels* kernels = nullptr;
};

// Draws the quad; false with *refusal set when it lies outside the subset. With `mayLend`, an
// exact copy of the whole texture onto a target of its size only makes the target borrow the
// texture's pixels (Surface::lender).
bool DrawQuad(const DeviceState& state, const ScreenVertexData quad[4], Surface& colour, Surface* depth,
              const Surface* texture, int program, QuadResources& res, bool mayLend, const char** refusal);

PixelState PixelStateOf(const DeviceState& state);

}  // namespace soft
