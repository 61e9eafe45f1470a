// The greetings scene: a row of 11 cubes, the bouncing heading "°GREETINGS°" above it and one
// bouncing row of greetings below it, seen from a camera that circles the z axis.
// Single-precision arithmetic in the order written, float constants. The glyphs take their alpha
// from the fade, the cubes through the palette; the fade itself belongs to RenderFrame. Before the
// first row switch (t < 8400) no row is selected and the row's slots upload but draw nothing.
#include "gfx/programs.h"
#include "scenes/scene_data.h"
#include "scenes/scenes.h"
#include "scenes/show.h"

namespace {

constexpr int kGreetRowCount = 14;

// The clip-w offset shared by cubes, heading and row; same period and phase as the camera orbit.
float GreetDepth(float t) { return 4.8f * Cos(t / 30.0f) + 4.8f; }

void DrawGlyphCell(const Frame& f, const char* entry) {
    const int glyph = FindGlyph(entry);
    if (glyph >= 0) f.assets.meshes.glyphMeshes[glyph]->DrawSubset(0);
}

}  // namespace

void SetGreetCamera(const Frame& f) {
    const float t = f.state.frameTime;
    const D3DXVECTOR3 eye(0.7853982f * Cos(t / 30.0f), 0.7853982f * Sin(t / 30.0f), 0.5f);
    const D3DXVECTOR3 at(0.0f, 0.0f, 0.0f);
    const D3DXVECTOR3 up(0.0f, 1.0f, 0.0f);
    D3DXMatrixLookAtLH(&f.state.camera.view, &eye, &at, &up);
    f.device->SetTransform(D3DTS_VIEW, &f.state.camera.view);
}

void SetGreetCubeTransform(const Frame& f) {
    D3DXMATRIX translate, rotate;
    D3DXMatrixTranslation(&translate, 0.0f, 0.0f, 0.0f);
    D3DXMatrixRotationYawPitchRoll(&rotate, 3.1415927f, 0.0f, 0.0f);
    const D3DXMATRIX world = rotate * translate;
    D3DXMATRIX light;
    D3DXMatrixRotationY(&light, -1.5707964f);
    SetObjectConstants(f.device, f.state.camera, world, light);
}

void SetGreetGlyphTransform(const Frame& f) {
    D3DXMATRIX translate, rotate;
    D3DXMatrixTranslation(&translate, 0.0f, 0.0f, 0.0f);
    D3DXMatrixRotationYawPitchRoll(&rotate, 3.1415927f, 0.0f, 0.0f);
    D3DXMATRIX world = rotate * translate;
    D3DXMATRIX light;
    D3DXMatrixRotationY(&light, -1.5707964f);
    SetObjectConstants(f.device, f.state.camera, world, light);
}

void DrawCubeRow(const Frame& f) {
    const float t = f.state.frameTime;
    const int8_t last = 10;
    for (int k = last; k >= 0; --k) {
        const float offset[4] = {static_cast<float>(2 * k - last), 0.0f, GreetDepth(t), 0.0f};
        f.device->SetVertexShaderConstantF(kVsInstanceOffset, offset, 1);
        f.device->SetPixelShaderConstantF(kPsInstanceColour, f.state.palette[k % 11], 1);
        f.assets.meshes.cubeMesh->DrawSubset(0);
    }
}

void DrawGreetHeading(const Frame& f) {
    const float t = f.state.frameTime;
    for (int i = 0; i < 11; ++i) {
        float s = 3.0f * Sin((static_cast<float>(8 * i) + t) / 12.0f);
        if (s < 0.0f) s = -s;
        const float offset[4] = {static_cast<float>(2 * i) - 10.5f, s + 0.5f, GreetDepth(t), 0.0f};
        f.device->SetVertexShaderConstantF(kVsInstanceOffset, offset, 1);
        const float colour[4] = {0.137f * Cos(t / 120.0f / 20.0f) + 0.24f,
                                 0.167f * Cos((t + 100.0f) / 15.0f) + 0.34f,
                                 0.067f * Cos((t + 150.0f) / 25.0f) + 0.24f, f.state.greetings.fade};
        f.device->SetPixelShaderConstantF(kPsInstanceColour, colour, 1);
        SetGreetGlyphTransform(f);
        DrawGlyphCell(f, g_greetHeading[i]);
    }
}

void DrawGreetRow(const Frame& f) {
    const float t = f.state.frameTime;
    const int d = static_cast<int>(t - 8400.0f);
    int8_t& greetRow = f.state.greetings.greetRow;
    if (d % 185 == 0) greetRow = static_cast<int8_t>(greetRow + 1);
    for (int i = 0; i < 11; ++i) {
        float s = 3.0f * Sin((static_cast<float>(4 * i) + t) / 12.0f);
        if (s < 0.0f) s = -s;
        const float offset[4] = {static_cast<float>(2 * i) - 10.5f, -1.5f - s, GreetDepth(t), 0.0f};
        f.device->SetVertexShaderConstantF(kVsInstanceOffset, offset, 1);
        const float colour[4] = {0.137f * Cos((t + 120.0f) / 20.0f) + 0.24f,
                                 0.167f * Cos((t + 100.0f) / 15.0f) + 0.34f,
                                 0.067f * Cos(t / 150.0f / 25.0f) + 0.24f, f.state.greetings.fade};
        f.device->SetPixelShaderConstantF(kPsInstanceColour, colour, 1);
        SetGreetGlyphTransform(f);
        if (greetRow >= 0 && greetRow < kGreetRowCount) DrawGlyphCell(f, g_greetRows[greetRow][i]);
    }
}
