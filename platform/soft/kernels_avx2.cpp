// The kernel table for CPUs with AVX2. The standard headers come first, outside the target
// region, so that no library template is instantiated with AVX2 code that a plain CPU might
// reach; only the rasterizer's own inline functions, in namespace soft::avx2, are AVX2 code.
#include "platform/d3d/d3d9.h"
#include "platform/soft/soft_types.h"

#include <immintrin.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <utility>
#include <vector>

#pragma GCC push_options
#pragma GCC target("avx2")
#define SOFT_ISA avx2
#define SOFT_AVX2 1  // the target pragma does not define __AVX2__ for the preprocessor
#include "platform/soft/kernels_impl.h"

namespace soft {

const Kernels& Avx2Kernels() {
    static const Kernels kernels = avx2::MakeKernels("AVX2");
    return kernels;
}

}  // namespace soft
#pragma GCC pop_options
