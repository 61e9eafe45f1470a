// The device and its fixed resources: created once by InitDevice, held to the end.
#pragma once

#include "platform/d3d/d3d9.h"

struct RenderTarget {
    IDirect3DTexture9* texture;       // null for the back buffer
    IDirect3DSurface9* surface;       // level 0 of texture, or the back buffer
    IDirect3DSurface9* depthSurface;
};

extern D3DPRESENT_PARAMETERS g_presentParams;  // static values; ConfigureLayer writes the size, CreateDemoWindow hDeviceWindow
extern IDirect3D9* g_d3d;                       // written by InitDevice; released by ReleaseAll
extern IDirect3DDevice9* g_device;              // written by InitDevice; used by every draw
// The vertex layout and the three shader programs (gfx/programs.h): written by InitDevice,
// released by ReleaseAll.
extern IDirect3DVertexDeclaration9* g_vertexDecl;
extern IDirect3DVertexShader9* g_vertexShader;
extern IDirect3DPixelShader9* g_scenePixelShader;
extern IDirect3DPixelShader9* g_glowPixelShader;
extern RenderTarget g_targets[4];  // written by InitDevice: 0 main, 1 and 2 glow, 3 the back buffer; never released

// Creates the device at g_presentParams' size, its fixed resources, and the glow's tables for
// that size (SetScreenSize).
void InitDevice();
// The size of the device's back buffer: the size of every picture the show presents.
unsigned ScreenWidth();
unsigned ScreenHeight();
void CreateRenderTarget(RenderTarget* target, unsigned width, unsigned height);
