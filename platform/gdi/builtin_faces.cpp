// Georgia is a commercial face that no free system ships. Gelasio (SIL Open Font License 1.1,
// platform/gdi/fonts/) is drawn to its metrics: the same advance widths, cap height and x-height.
// The embedded file carries Georgia's cell height too (fonts/README.md), so the letters also have
// the size that Georgia gives them.
#include "platform/gdi/builtin_faces.h"

#include "gelasio_regular.h"  // generated from fonts/gelasio-regular.ttf

#include <strings.h>

namespace {

constexpr BuiltinFace kBuiltinFaces[] = {
    {"georgia", "Gelasio Regular", "gelasio-regular.ttf", kGelasioRegular, sizeof kGelasioRegular},
};

}  // namespace

const BuiltinFace* FindBuiltinFace(const char* face) {
    if (!face) return nullptr;
    for (const BuiltinFace& f : kBuiltinFaces)
        if (strcasecmp(f.face, face) == 0) return &f;
    return nullptr;
}
