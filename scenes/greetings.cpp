// The greetings scene: a row of 11 cubes, the bouncing heading "°GREETINGS°" above it and one
// bouncing row of greetings below it, seen from a camera that circles the z axis.
// Single-precision arithmetic in the order written, float constants. The glyphs take their alpha
// from g_fade, the cubes through the palette; the fade itself belongs to RenderFrame. Before the
// first row switch (t < 8400) no row is selected and the row's slots upload but draw nothing.
#include "app/demo.h"
#include "app/schedule.h"
#include "gfx/camera.h"
#include "gfx/device.h"
#include "gfx/mesh_set.h"
#include "gfx/programs.h"
#include "scenes/scene_data.h"
#include "scenes/scenes.h"

int8_t g_greetRow = -1;  // DrawGreetRow only, RestartShow resets it; -1: no row yet

namespace {

constexpr int kGreetRowCount = 14;

// The clip-w offset shared by cubes, heading and row; same period and phase as the camera orbit.
float GreetDepth(float t) { return 4.8f * Cos(t / 30.0f) + 4.8f; }

void DrawGlyphCell(const char* entry) {
    const int glyph = FindGlyph(entry);
    if (glyph >= 0) g_glyphMeshes[glyph]->DrawSubset(0);
}

}  // namespace

void SetGreetCamera() {
    const float t = g_frameTime;
    const D3DXVECTOR3 eye(0.7853982f * Cos(t / 30.0f), 0.7853982f * Sin(t / 30.0f), 0.5f);
    const D3DXVECTOR3 at(0.0f, 0.0f, 0.0f);
    const D3DXVECTOR3 up(0.0f, 1.0f, 0.0f);
    D3DXMatrixLookAtLH(&g_view, &eye, &at, &up);
    g_device->SetTransform(D3DTS_VIEW, &g_view);
}

void SetGreetCubeTransform() {
    D3DXMatrixTranslation(&g_translate, 0.0f, 0.0f, 0.0f);
    D3DXMatrixRotationYawPitchRoll(&g_rotate, 3.1415927f, 0.0f, 0.0f);
    const D3DXMATRIX world = g_rotate * g_translate;
    D3DXMATRIX light;
    D3DXMatrixRotationY(&light, -1.5707964f);
    SetObjectConstants(world, light);
}

void SetGreetGlyphTransform() {
    D3DXMatrixTranslation(&g_translate, 0.0f, 0.0f, 0.0f);
    D3DXMatrixRotationYawPitchRoll(&g_rotate, 3.1415927f, 0.0f, 0.0f);
    g_world = g_rotate * g_translate;
    D3DXMATRIX light;
    D3DXMatrixRotationY(&light, -1.5707964f);
    SetObjectConstants(g_world, light);
}

void DrawCubeRow() {
    const float t = g_frameTime;
    const int8_t last = 10;
    for (int k = last; k >= 0; --k) {
        const float offset[4] = {static_cast<float>(2 * k - last), 0.0f, GreetDepth(t), 0.0f};
        g_device->SetVertexShaderConstantF(kVsInstanceOffset, offset, 1);
        g_device->SetPixelShaderConstantF(kPsInstanceColour, g_palette[k % 11], 1);
        g_cubeMesh->DrawSubset(0);
    }
}

void DrawGreetHeading() {
    const float t = g_frameTime;
    for (int i = 0; i < 11; ++i) {
        float s = 3.0f * Sin((static_cast<float>(8 * i) + t) / 12.0f);
        if (s < 0.0f) s = -s;
        const float offset[4] = {static_cast<float>(2 * i) - 10.5f, s + 0.5f, GreetDepth(t), 0.0f};
        g_device->SetVertexShaderConstantF(kVsInstanceOffset, offset, 1);
        const float colour[4] = {0.137f * Cos(t / 120.0f / 20.0f) + 0.24f,
                                 0.167f * Cos((t + 100.0f) / 15.0f) + 0.34f,
                                 0.067f * Cos((t + 150.0f) / 25.0f) + 0.24f, g_fade};
        g_device->SetPixelShaderConstantF(kPsInstanceColour, colour, 1);
        SetGreetGlyphTransform();
        DrawGlyphCell(g_greetHeading[i]);
    }
}

void DrawGreetRow() {
    const float t = g_frameTime;
    const int d = static_cast<int>(t - 8400.0f);
    if (d % 185 == 0) g_greetRow = static_cast<int8_t>(g_greetRow + 1);
    for (int i = 0; i < 11; ++i) {
        float s = 3.0f * Sin((static_cast<float>(4 * i) + t) / 12.0f);
        if (s < 0.0f) s = -s;
        const float offset[4] = {static_cast<float>(2 * i) - 10.5f, -1.5f - s, GreetDepth(t), 0.0f};
        g_device->SetVertexShaderConstantF(kVsInstanceOffset, offset, 1);
        const float colour[4] = {0.137f * Cos((t + 120.0f) / 20.0f) + 0.24f,
                                 0.167f * Cos((t + 100.0f) / 15.0f) + 0.34f,
                                 0.067f * Cos(t / 150.0f / 25.0f) + 0.24f, g_fade};
        g_device->SetPixelShaderConstantF(kPsInstanceColour, colour, 1);
        SetGreetGlyphTransform();
        if (g_greetRow >= 0 && g_greetRow < kGreetRowCount) DrawGlyphCell(g_greetRows[g_greetRow][i]);
    }
}
