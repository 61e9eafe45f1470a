// The body of a kernel table for the instruction set named by SOFT_ISA: every vectorised stage
// of the rasterizer gathered into one Kernels value. Included only by the kernels_*.cpp files,
// each of which sets its compiler target before including it; not a header for other code.
#include "platform/soft/frontend.h"
#include "platform/soft/quad_passes.h"
#include "platform/soft/kernels.h"
#include "platform/soft/raster.h"

namespace soft::SOFT_ISA {

inline void ToRgb(const uint32_t* pixels, uint8_t* rgb, size_t count) {
    size_t i = 0;
#ifdef SOFT_AVX2
    // Four pixels of each 128-bit lane to twelve bytes; each store's last four bytes are
    // overwritten by the next, so the last eight pixels go the plain way.
    const __m256i order = _mm256_setr_epi8(2, 1, 0, 6, 5, 4, 10, 9, 8, 14, 13, 12, -1, -1, -1, -1,
                                           2, 1, 0, 6, 5, 4, 10, 9, 8, 14, 13, 12, -1, -1, -1, -1);
    for (; i + 16 <= count; i += 8) {
        const __m256i p = _mm256_shuffle_epi8(_mm256_loadu_si256(reinterpret_cast<const __m256i*>(pixels + i)), order);
        _mm_storeu_si128(reinterpret_cast<__m128i*>(rgb + 3 * i), _mm256_castsi256_si128(p));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(rgb + 3 * i + 12), _mm256_extracti128_si256(p, 1));
    }
#endif
    for (; i < count; ++i) {
        const uint32_t v = pixels[i];
        rgb[3 * i] = static_cast<uint8_t>(v >> 16);
        rgb[3 * i + 1] = static_cast<uint8_t>(v >> 8);
        rgb[3 * i + 2] = static_cast<uint8_t>(v);
    }
}

inline Kernels MakeKernels(const char* name) {
    return Kernels{name, &TransformMesh, &FrontEndJob, &RunTile, &QuadRows, &ToRgb};
}

}  // namespace soft::SOFT_ISA
