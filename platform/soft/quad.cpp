// Screen quads: coverage by the fill rule (left and top edges in, right and bottom out), texture
// coordinates interpolated from the snapped corners, tap tables per column and row with the
// sampler's filter and addressing, then the rows drawn in bands by the worker pool. A copy whose
// taps land on texel centres (to within 1/1024) is done as row copies, with the same result.
#include "platform/soft/quad.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace soft {
namespace {

// Maps texel index i on an axis of n texels (n ≥ 1) by the addressing mode. Wrap and mirror take a
// non-negative modulo: with n = 4, wrap sends -1 to 3, and mirror sends -1 to 0 and 5 to 2. Any
// other mode returns -1 outside the texture, and Fetch8 reads the border colour for a negative
// index.
int Address(int i, int n, DWORD mode) {
    switch (mode) {
    case D3DTADDRESS_CLAMP: return std::clamp(i, 0, n - 1);
    case D3DTADDRESS_WRAP: return ((i % n) + n) % n;
    case D3DTADDRESS_MIRROR: {
        const int m = ((i % (2 * n)) + 2 * n) % (2 * n);
        return m < n ? m : 2 * n - 1 - m;
    }
    default: return i < 0 || i >= n ? -1 : i;
    }
}

// Linear sampling puts texel centres at (i + 0.5) / size. For coord 0.5 and size 4, s = 1.5, which
// gives taps 1 and 2 with weight 0.5. Point sampling sets f = 0, so Sample8 never fetches the
// second texel.
AxisTap MakeTap(float coord, int size, bool linear, DWORD mode) {
    AxisTap tap;
    if (linear) {
        const float s = coord * static_cast<float>(size) - 0.5f;
        const float base = std::floor(s);
        tap.f = s - base;
        const int i = static_cast<int>(base);
        tap.i0 = Address(i, size, mode);
        tap.i1 = Address(i + 1, size, mode);
    } else {
        const int i = static_cast<int>(std::floor(coord * static_cast<float>(size)));
        tap.i0 = tap.i1 = Address(i, size, mode);
        tap.f = 0.0f;
    }
    return tap;
}

// The texel that a one-tap table reads at entry n, when it reads exactly one (else -1).
int SingleTexel(const AxisTap& t) {
    constexpr float eps = 1.0f / 1024.0f;
    // A weight within 1/1024 of 1 reads i1 alone.
    if (t.f < eps) return t.i0;
    if (t.f > 1.0f - eps) return t.i1;
    return -1;
}

// Is true when entry n reads exactly texel first + n for every covered pixel, which is a
// one-to-one pixel-for-texel copy. It needs count ≥ 1 and a one-tap table. The upper bound of the
// texels is checked by the caller.
bool Consecutive(const AxisTap* taps, int count) {
    const int first = SingleTexel(taps[0]);
    if (first < 0) return false;
    for (int n = 0; n < count; ++n)
        if (SingleTexel(taps[n]) != first + n) return false;
    return true;
}

// Converts to fixed point in 1/256 pixel, rounding to nearest: 10.5 becomes 2688.
int32_t Snap(float v) { return static_cast<int32_t>(std::nearbyint(v * 256.0f)); }

// Holds the context shared by every band task of one pass.
struct Band {
    const QuadPass* pass;
    QuadResources* res;
    bool copy;
    int bands;
};

// Band number band covers rows [QuadBandStart(band), QuadBandStart(band + 1)) of the pass. thread
// selects that worker's own scratch.
void BandTask(void* context, int band, int thread) {
    const Band& b = *static_cast<Band*>(context);
    const QuadPass& q = *b.pass;
    const int height = q.y1 - q.y0;
    const int y0 = q.y0 + QuadBandStart(height, b.bands, band), y1 = q.y0 + QuadBandStart(height, b.bands, band + 1);
    if (b.copy) {
        // On the copy path, each target row is a straight memcpy from one texture row, starting at
        // the first column's texel. DrawQuad has already checked that every column and row index
        // lies inside the texture.
        const int firstColumn = SingleTexel(q.columns[0]);
        for (int y = y0; y < y1; ++y) {
            const int row = SingleTexel(q.rows[y - q.y0]);
            std::memcpy(q.colour->pixels + static_cast<size_t>(y) * q.colour->width + q.x0,
                        q.texture->pixels + static_cast<size_t>(row) * q.texture->width + firstColumn,
                        sizeof(uint32_t) * (q.x1 - q.x0));
            // A copy is chosen only when depth is depth-free, so every pixel passes and just takes
            // the quad's constant depth.
            if (q.depth && q.pixel.zEnable && q.pixel.zWrite) {
                uint32_t* row = q.depth->pixels + static_cast<size_t>(y) * q.depth->width + q.x0;
                // When the depth is zero, every byte is zero, so memset gives the same result.
                if (q.depthValue == 0) std::memset(row, 0, sizeof(uint32_t) * (q.x1 - q.x0));
                else std::fill_n(row, q.x1 - q.x0, q.depthValue);
            }
        }
        return;
    }
    QuadScratch& s = b.res->scratch[thread];
    // -2 marks an empty row cache. -1 cannot serve as the marker, because it is a real tap index
    // meaning a border row. The reset is needed because the same thread's scratch is reused across
    // bands and passes.
    s.have0 = s.have1 = -2;
    b.res->kernels->quadRows(q, y0, y1, s);
}

// The tap table of one axis: entry n * taps + k for the n-th covered pixel, tap k.
void BuildTaps(const TapKey& key, float origin, float delta, float offset, AxisTap* out) {
    // The coordinate at pixel centre p = first + n is t0 + delta · (p − origin), with origin at
    // the snapped edge. For example, with u0 = 0 at edge 0 and delta = 1/640, pixel 1 samples at
    // 1/640.
    for (int n = 0; n < key.end - key.first; ++n) {
        const float t = key.t0 + delta * (static_cast<float>(key.first + n) - origin);
        for (int k = 0; k < key.taps; ++k) {
            // Glow taps k = 0..6 sit at offsets (k − 3) · offset, so k = 3 is the centre tap that
            // Glow8 tests.
            const float tk = key.taps > 1 ? t + static_cast<float>(k - 3) * offset : t;
            out[n * key.taps + k] = MakeTap(tk, key.size, key.linear, key.address);
        }
    }
}

}  // namespace

// Aims for at least two bands per thread and about sixteen rows per band. For height 720 and 8
// threads, perThread = max(2, ceil(720/128)) = 6, giving 48 bands of 15 rows. The count is capped
// at height so that no band is empty.
int QuadBands(int height, int threads) {
    threads = std::max(threads, 1);
    const int perThread = std::max(2, (height + 16 * threads - 1) / (16 * threads));
    return std::max(1, std::min(height, threads * perThread));
}

// Each axis table needs at most max(width, height) × 7 entries. The column arrays hold 7 taps ×
// (width + 16) padded columns, which adds 7 · 16. The tables only grow, and columns.size() stands
// in for all five arrays.
void QuadResources::Grow(int width, int height) {
    const size_t taps = static_cast<size_t>(std::max(width, height)) * 7;
    for (TapTables& t : tables) {
        if (t.columns.size() >= taps) continue;
        t.columns.resize(taps);
        t.rows.resize(taps);
        t.columnI0.resize(taps + 7 * 16);
        t.columnI1.resize(taps + 7 * 16);
        t.columnF.resize(taps + 7 * 16);
    }
}

PixelState PixelStateOf(const DeviceState& state) {
    PixelState p{};
    p.blendFactor = state.renderState[D3DRS_BLENDFACTOR];
    // Any z-buffer mode other than D3DZB_FALSE counts as enabled.
    p.zEnable = state.renderState[D3DRS_ZENABLE] != D3DZB_FALSE;
    p.zWrite = state.renderState[D3DRS_ZWRITEENABLE] != 0;
    p.zFunc = static_cast<uint8_t>(state.renderState[D3DRS_ZFUNC]);
    p.blendEnable = state.renderState[D3DRS_ALPHABLENDENABLE] != 0;
    p.srcBlend = static_cast<uint8_t>(state.renderState[D3DRS_SRCBLEND]);
    p.destBlend = static_cast<uint8_t>(state.renderState[D3DRS_DESTBLEND]);
    return p;
}

// Returns false with *refusal set for quads it does not handle. It returns true once the quad is
// drawn, culled or found empty.
bool DrawQuad(const DeviceState& state, const ScreenVertexData q[4], Surface& colour, Surface* depth,
              const Surface* texture, int program, QuadResources& res, bool mayLend, const char** refusal) {
    // Vertices 0 and 1 share the top or bottom edge, and vertices 0 and 2 share a side. u varies
    // only along x and v only along y, and z and rhw are constant across the quad.
    const bool aligned = q[0].y == q[1].y && q[2].y == q[3].y && q[0].x == q[2].x && q[1].x == q[3].x &&
                         q[0].u == q[2].u && q[1].u == q[3].u && q[0].v == q[1].v && q[2].v == q[3].v &&
                         q[0].rhw == q[1].rhw && q[0].rhw == q[2].rhw && q[0].rhw == q[3].rhw &&
                         q[0].z == q[1].z && q[0].z == q[2].z && q[0].z == q[3].z;
    if (!aligned) { *refusal = "screen quads that are not axis-aligned rectangles"; return false; }
    if (!texture) { *refusal = "screen quads without a texture"; return false; }
    if (program == kProgramScene) { *refusal = "the scene pixel program on screen quads"; return false; }
    const int32_t X0 = Snap(q[0].x), X1 = Snap(q[1].x), Y0 = Snap(q[0].y), Y1 = Snap(q[2].y);
    // The sign of the signed area gives the winding that culling tests. A zero-area quad draws
    // nothing.
    const int64_t orientation = int64_t{X1 - X0} * (Y1 - Y0);
    const DWORD cull = state.renderState[D3DRS_CULLMODE];
    if (orientation == 0 || (cull == D3DCULL_CCW && orientation < 0) || (cull == D3DCULL_CW && orientation > 0))
        return true;
    // Pixel centres p with left <= 256 p < right (and the same downwards) are covered.
    auto first = [](int32_t v) { return (v + 255) >> 8; };
    const int32_t left = std::min(X0, X1), right = std::max(X0, X1), top = std::min(Y0, Y1), bottom = std::max(Y0, Y1);
    QuadPass pass;
    pass.colour = &colour;
    pass.x0 = std::max(first(left), 0);
    pass.x1 = std::min(first(right), colour.width);
    pass.y0 = std::max(first(top), 0);
    pass.y1 = std::min(first(bottom), colour.height);
    if (pass.x0 >= pass.x1 || pass.y0 >= pass.y1) return true;

    pass.texture = texture;
    pass.border = state.samplerState[D3DSAMP_BORDERCOLOR];
    pass.glow = program == kProgramGlow;
    pass.taps = pass.glow ? 7 : 1;
    std::memcpy(pass.constant, state.psConst[0], sizeof pass.constant);
    pass.pixel = PixelStateOf(state);
    if (depth && pass.pixel.zEnable) {
        pass.depth = depth;
        const float z = std::clamp(q[0].z, 0.0f, 1.0f);
        pass.depthValue = static_cast<uint32_t>(z * kDepthScale + 0.5f);
    }

    const float xs0 = static_cast<float>(X0) / 256.0f, xs1 = static_cast<float>(X1) / 256.0f;
    const float ys0 = static_cast<float>(Y0) / 256.0f, ys1 = static_cast<float>(Y1) / 256.0f;
    // Texture units per pixel. The divisor is non-zero because the area is non-zero.
    const float du = (q[1].u - q[0].u) / (xs1 - xs0);
    const float dv = (q[2].v - q[0].v) / (ys1 - ys0);
    const float texelsPerPixel = std::max(std::fabs(du) * texture->width, std::fabs(dv) * texture->height);
    // More than one texel per pixel on either axis selects the minification filter; otherwise the
    // magnification filter is used.
    const DWORD filter = state.samplerState[texelsPerPixel > 1.0f ? D3DSAMP_MINFILTER : D3DSAMP_MAGFILTER];
    const bool linear = filter == D3DTEXF_LINEAR;
    const int width = pass.x1 - pass.x0, height = pass.y1 - pass.y0;
    const float stepU = pass.glow ? pass.constant[0] : 0.0f, stepV = pass.glow ? pass.constant[1] : 0.0f;
    const TapKey columnKey{q[0].u, q[1].u, stepU, X0, X1, pass.x0, pass.x1, texture->width, pass.taps,
                           state.samplerState[D3DSAMP_ADDRESSU], linear};
    const TapKey rowKey{q[0].v, q[2].v, stepV, Y0, Y1, pass.y0, pass.y1, texture->height, pass.taps,
                        state.samplerState[D3DSAMP_ADDRESSV], linear};
    // Tap tables are cached by their full keys in a small ring of kTables entries. A miss
    // overwrites the oldest slot.
    TapTables* tables = nullptr;
    for (TapTables& t : res.tables)
        if (t.valid && t.columnKey == columnKey && t.rowKey == rowKey) tables = &t;
    pass.columnStride = width + 16;  // padded for loads of sixteen columns
    if (!tables) {
        tables = &res.tables[res.nextTable];
        res.nextTable = (res.nextTable + 1) % QuadResources::kTables;
        tables->columnKey = columnKey;
        tables->rowKey = rowKey;
        tables->valid = true;
        BuildTaps(columnKey, xs0, du, stepU, tables->columns.data());
        BuildTaps(rowKey, ys0, dv, stepV, tables->rows.data());
        // Lays the column taps out as separate arrays per tap k. Entries past width repeat the
        // last column, so full 8- or 16-lane loads at a row's end read valid indices.
        for (int k = 0; k < pass.taps; ++k)
            for (int i = 0; i < pass.columnStride; ++i) {
                const AxisTap& tap = tables->columns[std::min(i, width - 1) * pass.taps + k];
                tables->columnI0[k * pass.columnStride + i] = tap.i0;
                tables->columnI1[k * pass.columnStride + i] = tap.i1;
                tables->columnF[k * pass.columnStride + i] = tap.f;
            }
    }
    pass.columns = tables->columns.data();
    pass.rows = tables->rows.data();
    pass.columnI0 = tables->columnI0.data();
    pass.columnI1 = tables->columnI1.data();
    pass.columnF = tables->columnF.data();

    // Depth-free means every pixel passes whatever is stored. That holds for ALWAYS, or for depth
    // 0 under LESSEQUAL, since 0 ≤ any stored value.
    const bool depthFree = !pass.depth || pass.pixel.zFunc == D3DCMP_ALWAYS ||
                           (pass.depthValue == 0 && pass.pixel.zFunc == D3DCMP_LESSEQUAL);
    if (pass.depth) {
        Surface& d = *pass.depth;
        // A write covering the whole depth surface is recorded as one uniform value. The pass then
        // skips depth entirely.
        if (depthFree && pass.pixel.zWrite && pass.x0 == 0 && pass.y0 == 0 && pass.x1 == d.width && pass.y1 == d.height) {
            d.uniform = true;  // every pixel passes and takes the quad's depth: nothing to store
            d.uniformValue = pass.depthValue;
            pass.depth = nullptr;
        } else {
            d.Materialize();
        }
    }
    Band band{&pass, &res, false, QuadBands(height, res.pool->Threads())};
    // A plain copy needs no blending, no glow and no depth test, plus one-to-one consecutive taps
    // whose last texel lies inside the texture.
    band.copy = !pass.glow && !pass.pixel.blendEnable && depthFree && Consecutive(pass.columns, width) &&
                Consecutive(pass.rows, height) && SingleTexel(pass.columns[width - 1]) < texture->width &&
                SingleTexel(pass.rows[height - 1]) < texture->height;
    // When the copy maps the whole texture onto the whole same-sized target, the target borrows
    // the texture's pixels instead of copying them, if mayLend allows it.
    if (band.copy && mayLend && !pass.depth && pass.x0 == 0 && pass.y0 == 0 && pass.x1 == colour.width &&
        pass.y1 == colour.height && texture->width == colour.width && texture->height == colour.height &&
        SingleTexel(pass.columns[0]) == 0 && SingleTexel(pass.rows[0]) == 0) {
        colour.pixels = texture->pixels;
        colour.lender = texture;
        return true;
    }
    res.pool->Run(band.bands, &BandTask, &band);
    if (pass.depth && pass.pixel.zWrite && !WritesLower(pass.pixel.zFunc))
        pass.depth->RaiseCoarse(pass.x0, pass.y0, pass.x1, pass.y1, pass.depthValue);
    return true;
}

}  // namespace soft
