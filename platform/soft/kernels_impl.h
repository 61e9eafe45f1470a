// The body of a kernel table for the instruction set named by SOFT_ISA; included only by the
// kernels_*.cpp files, each of which sets its target before including it.
#include "platform/soft/frontend.h"
#include "platform/soft/glow.h"
#include "platform/soft/kernels.h"
#include "platform/soft/raster.h"

namespace soft::SOFT_ISA {

inline Kernels MakeKernels(const char* name) {
    return Kernels{name, &TransformMesh, &FrontEndJob, &RunTile, &QuadRows};
}

}  // namespace soft::SOFT_ISA
