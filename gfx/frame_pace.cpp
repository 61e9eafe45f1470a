/*
 * Stateless: frame 10, clock 9.5, cost 1.2 is drawn (0.7 ≤ 1).
 */
#include "gfx/frame_pace.h"

bool DrawFrameOnTime(double frame, double clock, double drawCost) {
    return clock + drawCost - frame <= 1.0;
}

double FramesUntilSlot(double frame, double clock) {
    return frame > clock ? frame - clock : 0.0;
}
