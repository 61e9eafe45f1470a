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

// What a quad's tap tables depend on: the corners' coordinates along one axis, the covered
// pixels, the texture's size, the filter, the addressing and the glow program's step.
struct TapKey {
    float t0 = 0, t1 = 0, step = 0;
    int32_t snapped0 = 0, snapped1 = 0;
    int first = 0, end = 0, size = 0, taps = 0;
    DWORD address = 0;
    bool linear = false;
    bool operator==(const TapKey&) const = default;
};

// The tap tables of one quad, kept while the next quads with the same key reuse them (the glow
// chain draws the same five quads every frame).
struct TapTables {
    TapKey columnKey, rowKey;
    bool valid = false;
    std::vector<AxisTap> columns, rows;
    std::vector<int32_t> columnI0, columnI1;
    std::vector<float> columnF;
};

struct QuadResources {
    static constexpr int kTables = 6;
    TapTables tables[kTables];
    int nextTable = 0;  // the set a quad with new keys replaces
    std::vector<QuadScratch> scratch;  // one per thread
    WorkerPool* pool = nullptr;
    const Kernels* kernels = nullptr;
    // Sizes every table set for targets and textures up to width × height (not during a pass).
    void Grow(int width, int height);
};

// A pass of `height` rows runs as bands of up to sixteen rows, at least two per thread and as
// many for every thread, the rows shared out evenly (band b starts at row height * b / bands),
// so that the threads finish together.
int QuadBands(int height, int threads);
inline int QuadBandStart(int height, int bands, int band) {
    return static_cast<int>(int64_t{height} * band / bands);
}

// Draws the quad; false with *refusal set when it lies outside the subset. With `mayLend`, an
// exact copy of the whole texture onto a target of its size only makes the target borrow the
// texture's pixels (Surface::lender).
bool DrawQuad(const DeviceState& state, const ScreenVertexData quad[4], Surface& colour, Surface* depth,
              const Surface* texture, int program, QuadResources& res, bool mayLend, const char** refusal);

PixelState PixelStateOf(const DeviceState& state);

}  // namespace soft
