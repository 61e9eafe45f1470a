// The rasterizer's vectorised stages behind one table, built three times: for any x86-64 CPU, for
// AVX2 and for AVX-512 (kernels_portable.cpp, kernels_avx2.cpp, kernels_avx512.cpp). All builds
// compute the same bits; the table is chosen once at run time from the CPU's features
// (TUNDRA_SOFT_KERNELS=portable or =avx2 forces a narrower one).
#pragma once

#include "platform/soft/soft_types.h"

namespace soft {

struct Kernels {
    const char* name;
    void (*transformMesh)(const Mesh& mesh, const float* registers, float* block);
    void (*frontEndJob)(Job& job, const Viewport& vp, const DrawRecord* draws, Scratch& scratch);
    void (*runTile)(const TilePass& pass, int item);  // a band of a tile (TilePass::tileParts)
    void (*quadRows)(const QuadPass& pass, int rowBegin, int rowEnd, QuadScratch& scratch);
    void (*toRgb)(const uint32_t* pixels, uint8_t* rgb, size_t count);  // 0xAARRGGBB to R, G, B bytes
};

const Kernels& PortableKernels();
const Kernels& Avx2Kernels();
const Kernels& Avx512Kernels();
const Kernels& SelectKernels();

}  // namespace soft
