// Window output of the soft back end. Until the window layer exposes its surface, pictures stay
// off screen (headless rendering, capture and tests read them through ReadPresentedImage).
#include "platform/soft/present.h"

namespace soft {

void PresentToWindow(HWND, const uint32_t*, int, int) {}

}  // namespace soft
