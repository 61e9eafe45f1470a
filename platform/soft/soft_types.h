// Data shared by the stages of the CPU rasterizer: surfaces, meshes and the recorded frame.
// Colour pixels are uint32 0xAARRGGBB (bytes B, G, R, A in memory), rows top-down; depth pixels are
// uint32 holding the 24-bit unsigned depth (0 near, 0xFFFFFF far). Fixed-point screen positions
// carry 8 fraction bits; pixel centres lie on whole coordinates, y grows downwards.
// Everything here is sized when objects are created; nothing grows while frames run.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <new>
#include <vector>

namespace soft {

constexpr int kTileShift = 7;
constexpr int kTileSize = 1 << kTileShift;
constexpr int kSubpixelBits = 8;
constexpr float kGuardBand = 4.0f;   // a vertex with |x| or |y| above 4w is clipped; inside, the scissor does it
constexpr float kDepthScale = 16777215.0f;  // 2^24 - 1

// Storage that starts on a cache line. Surfaces keep their pixels in it: with rows a multiple of
// 64 bytes long, a tile's part of every row then begins and ends on a line, so threads drawing
// neighbouring tiles never write to one line, and no load of eight or sixteen pixels at a block's
// column straddles two lines. (The allocator's own alignment is 16 bytes.)
template <typename T>
struct LineAligned {
    using value_type = T;
    static constexpr std::align_val_t kAlignment{64};
    LineAligned() = default;
    template <typename U>
    LineAligned(const LineAligned<U>&) {}
    T* allocate(size_t n) { return static_cast<T*>(::operator new(n * sizeof(T), kAlignment)); }
    void deallocate(T* p, size_t n) { ::operator delete(p, n * sizeof(T), kAlignment); }
    template <typename U>
    bool operator==(const LineAligned<U>&) const { return true; }
};

template <typename T>
using AlignedVector = std::vector<T, LineAligned<T>>;

struct Surface {
    uint32_t* pixels = nullptr;
    int width = 0, height = 0;
    AlignedVector<uint32_t> storage;
    // Depth surfaces: an upper bound of the depth in each 8 × 8 block, rows of coarseWidth blocks.
    AlignedVector<uint32_t> coarse;
    int coarseWidth = 0;
    // A depth surface that holds uniformValue everywhere without it being stored: a quad writing
    // one depth over all of it leaves it so (the copy to the back buffer), and the next pass that
    // reads it fills it in, unless a clear of all of it comes first.
    bool uniform = false;
    uint32_t uniformValue = 0;
    // A colour surface that shows another one's pixels (an exact copy of all of it) without having
    // copied them: pixels points into the lender's storage while the lender stays unchanged.
    const Surface* lender = nullptr;
    void Allocate(int w, int h) {
        uniform = false;
        lender = nullptr;
        width = w;
        height = h;
        storage.assign(static_cast<size_t>(w) * h + 16, 0);
        pixels = storage.data();
    }
    void AllocateDepth(int w, int h) {
        Allocate(w, h);
        coarseWidth = (w + 7) >> 3;
        coarse.assign(static_cast<size_t>(coarseWidth) * ((h + 7) >> 3), 0);
    }
    void Materialize() {
        if (!uniform) return;
        std::fill(storage.begin(), storage.end(), uniformValue);
        std::fill(coarse.begin(), coarse.end(), uniformValue);
        uniform = false;
    }
    uint32_t& Coarse(int x, int y) { return coarse[static_cast<size_t>(y >> 3) * coarseWidth + (x >> 3)]; }
    // Raises the bound of the blocks of [x0, x1) × [y0, y1) to at least v.
    void RaiseCoarse(int x0, int y0, int x1, int y1, uint32_t v) {
        for (int by = y0 >> 3; by <= (y1 - 1) >> 3; ++by)
            for (int bx = x0 >> 3; bx <= (x1 - 1) >> 3; ++bx) {
                uint32_t& c = coarse[static_cast<size_t>(by) * coarseWidth + bx];
                if (c < v) c = v;
            }
    }
};

// Depth functions under which a write never raises a pixel's depth, so block bounds stay valid.
constexpr bool WritesLower(int zFunc) { return zFunc >= 1 && zFunc <= 4; }  // NEVER, LESS, EQUAL, LESSEQUAL

// A mesh in structure-of-arrays form: vertices padded to a whole group of 8 with copies of the
// first, faces to a whole group of 16 with (0, 0, 0), whose area is zero.
struct Mesh {
    int vertexCount = 0, paddedVertices = 0, faceCount = 0, paddedFaces = 0;
    AlignedVector<float> px, py, pz, nx, ny, nz;
    AlignedVector<float> corners;  // a row of kCornerRow floats per vertex
    AlignedVector<int32_t> i0, i1, i2;
    // Per face: 1 where it and the next face are the two halves of one flat quadrilateral over
    // which every vertex attribute is one affine function (soft_device.cpp, FlatQuadrilateral), so
    // that the tile pass may draw them as one shape with the first one's planes.
    std::vector<uint8_t> pairsWithNext;
    // Per group of sixteen faces: the least vertex index when all its real faces' vertices lie
    // within 32 of it (the face loop then picks them by permutes, not gathers), else -1.
    std::vector<int32_t> window;
    // Per group of eight faces, for the eight-lane face loop: each corner's vertices found in two
    // runs of eight from base[k][0] and base[k][1]; lane l of corner k is word rel[k][l] & 7 of
    // run rel[k][l] >> 3. base[0][0] is -1 where some corner needs more than two runs.
    struct EightRuns {
        int32_t base[3][2];
        alignas(32) int32_t rel[3][8];
    };
    std::vector<EightRuns> runs;
    // Transform cache: the block of the current flush that holds this mesh under these registers.
    uint32_t cacheFlush = 0xFFFFFFFFu;
    uint32_t cacheBlock = 0;
    float cacheRegisters[20] = {};
};

// The vertex program's results that do not depend on the instance offset, for one mesh under one
// set of registers c0..c4: a = c0·p, b = c1·p, d = c3·p, z = c2·p, l = c4.xyz - p.xyz.
enum BlockArray { kA, kB, kD, kZ, kLx, kLy, kLz, kBlockArrays };
// After the arrays, their bounds over the mesh: least and greatest a, b, d and z.
enum BlockBound { kLeastA, kMostA, kLeastB, kMostB, kLeastD, kMostD, kLeastZ, kMostZ, kBlockBounds };
// After the bounds, c4.xyz, from which the front end's pixel shading forms l at a corner.
constexpr int kBlockLight = kBlockBounds;
inline size_t BlockFloats(int paddedVertices) {  // sixteen floats at a time: every block aligned as the first
    return (static_cast<size_t>(paddedVertices) * kBlockArrays + kBlockBounds + 3 + 15) & ~size_t{15};
}
inline float* BlockLight(float* block, int paddedVertices) {
    return block + static_cast<size_t>(paddedVertices) * kBlockArrays + kBlockLight;
}
inline const float* BlockLight(const float* block, int paddedVertices) {
    return BlockLight(const_cast<float*>(block), paddedVertices);
}

// Per vertex of a mesh, kCornerRow floats: its normal and position side by side (nx, ny, nz, px,
// py, pz, 0, 0), so that the front end's pixel shading reads a corner with two loads (Mesh::corners).
constexpr int kCornerRow = 8;

// Everything a draw's pixels depend on besides its triangles.
struct PixelState {
    float colour[4];       // scene pixel program c0
    uint32_t blendFactor;  // 0xAARRGGBB
    uint8_t zEnable, zWrite, zFunc, blendEnable, srcBlend, destBlend;
};

// Up to eight pixels of triangles so small that the front end shaded them, from one draw, in the
// order they are drawn: the tile pass only tests depth and blends. A packet holds no pixel of a
// face that comes after a triangle record of the same draw (it is closed before the record), so
// its one bin entry per tile it touches keeps the submission order. Binned with the top bit of
// its index set (kFragmentBit).
constexpr int kPacketPixels = 8;
struct FragmentPacket {
    uint32_t draw;
    uint32_t count;  // pixels held, 1 to kPacketPixels
    int16_t x[kPacketPixels], y[kPacketPixels];
    uint32_t depth[kPacketPixels];            // 24-bit depth; kDeadFragment when cut by the near or far plane
    float colour[kPacketPixels][4];           // saturated program output, red, green, blue, alpha
};
constexpr uint32_t kFragmentBit = 0x80000000u;
constexpr uint32_t kDeadFragment = 0xFFFFFFFFu;

struct DrawRecord {
    const Mesh* mesh;
    const float* block;  // kBlockArrays arrays of mesh->paddedVertices floats, then kBlockBounds, then c4.xyz
    float offset[3];     // c5.xyz: added to clip x, y and w
    uint8_t cull;        // D3DCULL
    PixelState pixel;
};

// A triangle that covers at least one pixel centre inside the scissor, ready for any tile.
// Edge k runs from corner k to corner k+1 of a clockwise triangle; a pixel centre p is inside when
// c[k] + 256 (dX[k] (p.y - minY) - dY[k] (p.x - minX)) >= 0, the fill rule's bias folded into c.
// Planes give a value at pixel (x, y) as base + dx (x - minX) + dy (y - minY). Near and far
// clipping of a triangle whose corners all have w > 0 is done per pixel, since z/w is linear on screen.
struct TriangleRecord {
    int32_t dX[3], dY[3];
    int64_t c[3];
    int16_t minX, minY, maxX, maxY;
    int16_t planeX, planeY;  // the pixel the planes below are relative to
    uint32_t draw : 30;
    uint32_t pairFirst : 1;  // the next record is the other triangle of the same face
    uint32_t depthClip : 1;  // a corner lies beyond the near or far plane: pixels outside 0 <= z <= 1 are cut
    float z[3];         // depth z/w
    float iw[3];        // 1/w
    float attr[6][3];   // t0.xyz / w, t1.xyz / w
};

}  // namespace soft

namespace soft {

struct Viewport {
    int width = 0, height = 0;
    float halfWidth = 0, halfHeight = 0;
    int tilesX = 0, tilesY = 0;
};

// A contiguous range of draws that one front-end task turns into triangle records and tile bins.
struct Job {
    uint32_t drawBegin = 0, drawEnd = 0;
    uint32_t cut = 0;  // the draw at which the job stopped for lack of room; drawEnd when it finished
    TriangleRecord* records = nullptr;
    uint32_t recordCapacity = 0, recordCount = 0;
    FragmentPacket* packets = nullptr;
    uint32_t packetCapacity = 0, packetCount = 0;
    uint32_t fragmentCount = 0;  // pixels in the packets
    uint16_t* logTile = nullptr;  // one entry per (triangle, tile) in submission order
    uint32_t* logRecord = nullptr;  // a record index, or kFragmentBit | a packet index
    uint32_t logCapacity = 0, logCount = 0;
    uint32_t* sorted = nullptr;     // record indices grouped by tile, submission order kept
    uint32_t* tileStart = nullptr;  // tiles + 1 offsets into sorted
    uint32_t* tileCursor = nullptr;
};

// Per-thread scratch of the front end: one mesh's vertices after the instance offset.
struct Scratch {
    AlignedVector<int32_t> X, Y, code, packed;
    AlignedVector<float> z, iw;
    void Reserve(int vertices) {
        if (static_cast<int>(X.size()) >= vertices) return;
        X.resize(vertices); Y.resize(vertices); code.resize(vertices); packed.resize(vertices + 32);  // a window's 32
        z.resize(vertices); iw.resize(vertices);
    }
};

// What the tile pass reads: the bins of jobs [0, jobCount), the draws, the surfaces, a clear first.
struct TilePass {
    const Job* jobs = nullptr;
    int jobCount = 0;
    const DrawRecord* draws = nullptr;
    Viewport vp;
    Surface* colour = nullptr;
    Surface* depth = nullptr;
    bool clearColour = false, clearDepth = false;
    uint32_t clearColourValue = 0, clearDepthValue = 0;
    // Each tile drawn as this many bands of rows, each a work item of its own (1 or 2).
    int tileParts = 1;
};

// One tap of a screen-quad sample along one axis: texel indices (-1 for the border) and weight.
struct AxisTap {
    int32_t i0, i1;
    float f;
};

// A screen quad pass over an axis-aligned rectangle of the target: up to 7 taps per pixel, their
// positions tabulated per column and per row.
struct QuadPass {
    Surface* colour = nullptr;
    Surface* depth = nullptr;     // null: no depth test or write
    int x0 = 0, y0 = 0, x1 = 0, y1 = 0;  // covered pixels [x0, x1) × [y0, y1)
    const Surface* texture = nullptr;
    uint32_t border = 0;
    bool glow = false;            // the glow program; otherwise the texel as sampled
    int taps = 1;
    const AxisTap* columns = nullptr;  // (x - x0) * taps + k
    // The same column taps as planes for eight or sixteen columns at a time: entry k * columnStride + (x - x0),
    // padded past the last column with copies of it.
    const int32_t* columnI0 = nullptr;
    const int32_t* columnI1 = nullptr;
    const float* columnF = nullptr;
    int columnStride = 0;
    const AxisTap* rows = nullptr;     // (y - y0) * taps + k
    float constant[4] = {};            // glow program c0
    uint32_t depthValue = 0;
    PixelState pixel = {};
};

// Per-thread scratch of the quad passes: two horizontally filtered texture rows.
struct QuadScratch {
    AlignedVector<float> row0, row1;
    int have0 = -2, have1 = -2;
};

}  // namespace soft
