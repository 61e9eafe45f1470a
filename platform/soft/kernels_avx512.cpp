// The kernel table for CPUs with AVX-512: the eight-lane code with the wider register file and
// encodings, and the front end's face loop sixteen lanes wide. Standard headers come first,
// outside the target region, so that no library template gets code a plain CPU might reach.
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
#pragma GCC target("avx2,avx512f,avx512vl,avx512bw,avx512dq")
#define SOFT_ISA avx512
#define SOFT_AVX2 1  // the target pragma does not define __AVX2__ for the preprocessor
#define SOFT_AVX512 1
#include "platform/soft/kernels_impl.h"

namespace soft {

const Kernels& Avx512Kernels() {
    static const Kernels kernels = avx512::MakeKernels("AVX-512");
    return kernels;
}

}  // namespace soft
#pragma GCC pop_options
