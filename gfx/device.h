// The device and its fixed resources: created once by InitDevice, held to the end.
#pragma once

#include "platform/d3d/d3d9.h"

#include <string>

struct RenderTarget {
    IDirect3DTexture9* texture;       // null for the back buffer
    IDirect3DSurface9* surface;       // level 0 of texture, or the back buffer
    IDirect3DSurface9* depthSurface;
};

struct ScreenVertex {
    float x, y, z, rhw, u, v;
};

// The device's parameters: 1280 × 720, a 24-bit depth buffer, no window (the caller sets the
// size and the window).
D3DPRESENT_PARAMETERS DefaultPresentParams();

// The device and what InitDevice makes for it: the vertex layout, the three shader programs
// (gfx/programs.h), the render targets and the glow's tables (SetScreenSize). Released by
// ReleaseDevice.
struct DeviceResources {
    IDirect3D9* d3d = nullptr;
    IDirect3DDevice9* device = nullptr;
    IDirect3DVertexDeclaration9* vertexDecl = nullptr;
    IDirect3DVertexShader9* vertexShader = nullptr;
    IDirect3DPixelShader9* scenePixelShader = nullptr;
    IDirect3DPixelShader9* glowPixelShader = nullptr;
    RenderTarget targets[4] = {};  // 0 main, 1 and 2 glow, 3 the back buffer
    ScreenVertex quads[2][4] = {};  // 0: a glow target (1/8 of the screen), 1: the screen
    // Per glow pass: the pixel program's c0 (tap step in u and v, brightness threshold, gain).
    float blurConstants[3][4] = {
        {0.0f, 0.0f, 0.0f, 1.0f},
        {0.0f, 0.0f, 0.0f, 2.0f},
        {0.0f, 0.0f, 0.0f, 2.0f},
    };

    // The size of the device's back buffer: the size of every picture the show presents.
    unsigned ScreenWidth() const { return targets[3].surface->width; }
    unsigned ScreenHeight() const { return targets[3].surface->height; }
};

// Creates the device at `params`' size, its fixed resources, and the glow's tables for that size
// (SetScreenSize). Ends the program with one line naming what cannot be created.
void InitDevice(DeviceResources& resources, D3DPRESENT_PARAMETERS params);
// As InitDevice, but a back end that cannot make its device (no OpenGL here, say) is not the
// end: false, with the line InitDevice would end with in *error, and nothing made.
bool TryInitDevice(DeviceResources& resources, D3DPRESENT_PARAMETERS params, std::string* error);
void CreateRenderTarget(IDirect3DDevice9* device, RenderTarget* target, int index, unsigned width, unsigned height);
// Releases the targets, the programs, the layout, the device and the Direct3D object (each once).
void ReleaseDevice(DeviceResources& resources);
