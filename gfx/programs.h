// The show's three shader programs, by the names the device knows them by, and the registers each
// reads. The programs are the show's; their implementations are the back ends' own (GLSL for
// OpenGL, C++ in the CPU rasterizer), so what the show hands the device names a program and
// carries no code.
#pragma once

#include "platform/d3d/shader_code.h"

// scene_vs (vs_1_1). In: v0 the position (x, y, z, 1), v1 the normal. Out: oPos, oT0 the normal,
// oT1 the vector to the light.
constexpr UINT kVsWorldViewProjection = 0;  // c0..c3: the transposed world-view-projection rows
constexpr UINT kVsLightPoint = 4;           // c4: the light point
constexpr UINT kVsInstanceOffset = 5;       // c5: x, y added to clip x and y, z added to clip w
// scene_ps (ps_2_0). In: t0 the interpolated normal, t1 the light vector. Out: oC0, not clamped.
constexpr UINT kPsInstanceColour = 0;       // c0: the instance colour
// glow_ps (ps_2_0): one pass of a seven-tap blur gated by the centre's brightness. In: t0, s0.
constexpr UINT kGlowParameters = 0;         // c0: x, y the tap step; z the threshold; w the gain

constexpr auto kVertexProgram = PackShaderCode(D3DVS_VERSION_1_1, "scene_vs");
constexpr auto kScenePixelProgram = PackShaderCode(D3DPS_VERSION_2_0, "scene_ps");
constexpr auto kGlowPixelProgram = PackShaderCode(D3DPS_VERSION_2_0, "glow_ps");
