// The kernel table for any x86-64 CPU (SSE2): the eight-lane vectors run as pairs of SSE2
// operations. Also the choice of table at run time: the widest instruction set the CPU has,
// unless TUNDRA_SOFT_KERNELS names a narrower one (portable or avx2).
#define SOFT_ISA portable
#include "platform/soft/kernels_impl.h"

#include <cstdlib>
#include <cstring>

namespace soft {

const Kernels& PortableKernels() {
    static const Kernels kernels = portable::MakeKernels("x86-64");
    return kernels;
}

const Kernels& SelectKernels() {
    const char* forced = std::getenv("TUNDRA_SOFT_KERNELS");
    if (forced && std::strcmp(forced, "portable") == 0) return PortableKernels();
    __builtin_cpu_init();
    if ((!forced || std::strcmp(forced, "avx2") != 0) && __builtin_cpu_supports("avx512f") &&
        __builtin_cpu_supports("avx512vl") && __builtin_cpu_supports("avx512bw") && __builtin_cpu_supports("avx512dq"))
        return Avx512Kernels();
    if (__builtin_cpu_supports("avx2")) return Avx2Kernels();
    return PortableKernels();
}

}  // namespace soft
