// The subset of the Direct3D 9 device API that the show calls, over interchangeable back ends.
// Conventions are Direct3D 9's: pixel centres on whole coordinates, rows top-down, clip depth 0..w,
// clockwise triangles are front faces, colours 0xAARRGGBB. Names, values and argument orders are
// the platform's own. Not here: vertex/index buffers, stencil, fixed-function lighting, locking,
// multisampling, device reset. A call outside the subset returns D3DERR_INVALIDCALL.
#pragma once

#include "platform/base/types.h"

#include <cstddef>
#include <cstdint>

using D3DCOLOR = DWORD;

constexpr HRESULT D3D_OK = 0;
constexpr HRESULT D3DERR_INVALIDCALL = static_cast<HRESULT>(0x8876086Cu);
constexpr HRESULT D3DERR_NOTAVAILABLE = static_cast<HRESULT>(0x8876091Au);
constexpr HRESULT D3DERR_OUTOFVIDEOMEMORY = static_cast<HRESULT>(0x8876017Cu);
constexpr HRESULT D3DERR_DRIVERINTERNALERROR = static_cast<HRESULT>(0x88760827u);
constexpr inline bool FAILED(HRESULT hr) { return hr < 0; }
constexpr inline bool SUCCEEDED(HRESULT hr) { return hr >= 0; }

constexpr DWORD D3D_SDK_VERSION = 32;
constexpr UINT D3DADAPTER_DEFAULT = 0;

enum D3DDEVTYPE : DWORD { D3DDEVTYPE_HAL = 1, D3DDEVTYPE_REF = 2, D3DDEVTYPE_SW = 3 };

constexpr DWORD D3DCREATE_FPU_PRESERVE = 0x00000002;
constexpr DWORD D3DCREATE_PUREDEVICE = 0x00000010;
constexpr DWORD D3DCREATE_SOFTWARE_VERTEXPROCESSING = 0x00000020;
constexpr DWORD D3DCREATE_HARDWARE_VERTEXPROCESSING = 0x00000040;

enum D3DFORMAT : DWORD {
    D3DFMT_UNKNOWN = 0,
    D3DFMT_A8R8G8B8 = 21,
    D3DFMT_X8R8G8B8 = 22,
    D3DFMT_D24S8 = 75,
};

enum D3DMULTISAMPLE_TYPE : DWORD { D3DMULTISAMPLE_NONE = 0 };
enum D3DSWAPEFFECT : DWORD { D3DSWAPEFFECT_DISCARD = 1, D3DSWAPEFFECT_FLIP = 2, D3DSWAPEFFECT_COPY = 3 };
enum D3DPOOL : DWORD { D3DPOOL_DEFAULT = 0, D3DPOOL_MANAGED = 1, D3DPOOL_SYSTEMMEM = 2 };
enum D3DBACKBUFFER_TYPE : DWORD { D3DBACKBUFFER_TYPE_MONO = 0 };

constexpr DWORD D3DUSAGE_RENDERTARGET = 0x00000001;
constexpr DWORD D3DUSAGE_DEPTHSTENCIL = 0x00000002;
constexpr UINT D3DPRESENT_RATE_DEFAULT = 0;
constexpr UINT D3DPRESENT_INTERVAL_DEFAULT = 0;
constexpr UINT D3DPRESENT_INTERVAL_ONE = 1;
constexpr UINT D3DPRESENT_INTERVAL_IMMEDIATE = 0x80000000u;

struct D3DPRESENT_PARAMETERS {
    UINT BackBufferWidth;
    UINT BackBufferHeight;
    D3DFORMAT BackBufferFormat;
    UINT BackBufferCount;
    D3DMULTISAMPLE_TYPE MultiSampleType;
    DWORD MultiSampleQuality;
    D3DSWAPEFFECT SwapEffect;
    HWND hDeviceWindow;
    BOOL Windowed;
    BOOL EnableAutoDepthStencil;
    D3DFORMAT AutoDepthStencilFormat;
    DWORD Flags;
    UINT FullScreen_RefreshRateInHz;
    UINT PresentationInterval;
};

enum D3DRENDERSTATETYPE : DWORD {
    D3DRS_ZENABLE = 7,
    D3DRS_FILLMODE = 8,
    D3DRS_SHADEMODE = 9,
    D3DRS_ZWRITEENABLE = 14,
    D3DRS_ALPHATESTENABLE = 15,
    D3DRS_SRCBLEND = 19,
    D3DRS_DESTBLEND = 20,
    D3DRS_CULLMODE = 22,
    D3DRS_ZFUNC = 23,
    D3DRS_ALPHABLENDENABLE = 27,
    D3DRS_STENCILENABLE = 52,
    D3DRS_COLORWRITEENABLE = 168,
    D3DRS_BLENDOP = 171,
    D3DRS_BLENDFACTOR = 193,
};
constexpr DWORD D3DRS_COUNT = 256;  // size of the device's render-state table

enum D3DBLEND : DWORD {
    D3DBLEND_ZERO = 1,
    D3DBLEND_ONE = 2,
    D3DBLEND_SRCCOLOR = 3,
    D3DBLEND_INVSRCCOLOR = 4,
    D3DBLEND_SRCALPHA = 5,
    D3DBLEND_INVSRCALPHA = 6,
    D3DBLEND_DESTALPHA = 7,
    D3DBLEND_INVDESTALPHA = 8,
    D3DBLEND_DESTCOLOR = 9,
    D3DBLEND_INVDESTCOLOR = 10,
    D3DBLEND_SRCALPHASAT = 11,
    D3DBLEND_BLENDFACTOR = 14,
    D3DBLEND_INVBLENDFACTOR = 15,
};
enum D3DBLENDOP : DWORD { D3DBLENDOP_ADD = 1 };
enum D3DCULL : DWORD { D3DCULL_NONE = 1, D3DCULL_CW = 2, D3DCULL_CCW = 3 };
enum D3DCMPFUNC : DWORD {
    D3DCMP_NEVER = 1, D3DCMP_LESS = 2, D3DCMP_EQUAL = 3, D3DCMP_LESSEQUAL = 4,
    D3DCMP_GREATER = 5, D3DCMP_NOTEQUAL = 6, D3DCMP_GREATEREQUAL = 7, D3DCMP_ALWAYS = 8,
};
enum D3DZBUFFERTYPE : DWORD { D3DZB_FALSE = 0, D3DZB_TRUE = 1 };
enum D3DFILLMODE : DWORD { D3DFILL_POINT = 1, D3DFILL_WIREFRAME = 2, D3DFILL_SOLID = 3 };
enum D3DSHADEMODE : DWORD { D3DSHADE_FLAT = 1, D3DSHADE_GOURAUD = 2 };

enum D3DSAMPLERSTATETYPE : DWORD {
    D3DSAMP_ADDRESSU = 1,
    D3DSAMP_ADDRESSV = 2,
    D3DSAMP_ADDRESSW = 3,
    D3DSAMP_BORDERCOLOR = 4,
    D3DSAMP_MAGFILTER = 5,
    D3DSAMP_MINFILTER = 6,
    D3DSAMP_MIPFILTER = 7,
};
constexpr DWORD D3DSAMP_COUNT = 14;  // size of a sampler's state table
enum D3DTEXTUREADDRESS : DWORD {
    D3DTADDRESS_WRAP = 1, D3DTADDRESS_MIRROR = 2, D3DTADDRESS_CLAMP = 3, D3DTADDRESS_BORDER = 4,
};
enum D3DTEXTUREFILTERTYPE : DWORD { D3DTEXF_NONE = 0, D3DTEXF_POINT = 1, D3DTEXF_LINEAR = 2 };

enum D3DTRANSFORMSTATETYPE : DWORD { D3DTS_VIEW = 2, D3DTS_PROJECTION = 3, D3DTS_WORLD = 256 };
enum D3DPRIMITIVETYPE : DWORD { D3DPT_TRIANGLELIST = 4, D3DPT_TRIANGLESTRIP = 5 };

constexpr DWORD D3DCLEAR_TARGET = 0x1;
constexpr DWORD D3DCLEAR_ZBUFFER = 0x2;
constexpr DWORD D3DCLEAR_STENCIL = 0x4;

constexpr DWORD D3DFVF_XYZ = 0x002;
constexpr DWORD D3DFVF_XYZRHW = 0x004;
constexpr DWORD D3DFVF_NORMAL = 0x010;
constexpr DWORD D3DFVF_TEX1 = 0x100;

enum D3DDECLTYPE : BYTE { D3DDECLTYPE_FLOAT3 = 2, D3DDECLTYPE_UNUSED = 17 };
enum D3DDECLMETHOD : BYTE { D3DDECLMETHOD_DEFAULT = 0 };
enum D3DDECLUSAGE : BYTE { D3DDECLUSAGE_POSITION = 0, D3DDECLUSAGE_NORMAL = 3, D3DDECLUSAGE_TEXCOORD = 5 };

struct D3DVERTEXELEMENT9 {
    WORD Stream;
    WORD Offset;
    BYTE Type;
    BYTE Method;
    BYTE Usage;
    BYTE UsageIndex;
};
#define D3DDECL_END() {0xFF, 0, D3DDECLTYPE_UNUSED, 0, 0, 0}

struct D3DMATRIX {
    union {
        struct {
            float _11, _12, _13, _14;
            float _21, _22, _23, _24;
            float _31, _32, _33, _34;
            float _41, _42, _43, _44;
        };
        float m[4][4];
    };
};

struct D3DRECT {
    long x1, y1, x2, y2;
};

// Reference-counted objects. Release() returns the remaining count and deletes at zero.
class D3DObject {
public:
    ULONG AddRef() { return ++m_refs; }
    ULONG Release();
    // Layer extension: a name shown by the trace (`target0`, `sphere`, `glyph 12`).
    void SetDebugName(const char* name);
    const char* DebugName() const { return m_name; }
    // Back end's own data for this object.
    void* backendData = nullptr;

protected:
    D3DObject() = default;
    virtual ~D3DObject();
    D3DObject(const D3DObject&) = delete;
    D3DObject& operator=(const D3DObject&) = delete;

private:
    ULONG m_refs = 1;
    char m_name[24] = {};
};

class IDirect3DDevice9;

class IDirect3DSurface9 : public D3DObject {
public:
    enum class Kind { Colour, Depth, BackBuffer };
    UINT width = 0, height = 0;
    D3DFORMAT format = D3DFMT_UNKNOWN;
    Kind kind = Kind::Colour;
    class IDirect3DTexture9* texture = nullptr;  // owner of a colour surface; null otherwise
    IDirect3DDevice9* device = nullptr;
    ~IDirect3DSurface9() override;
};

class IDirect3DTexture9 : public D3DObject {
public:
    UINT width = 0, height = 0;
    D3DFORMAT format = D3DFMT_UNKNOWN;
    IDirect3DSurface9* level0 = nullptr;
    IDirect3DDevice9* device = nullptr;
    HRESULT GetSurfaceLevel(UINT level, IDirect3DSurface9** surface);
    ~IDirect3DTexture9() override;
};

// Shader bytecode here is the layer's own container (shader_code.h): a version token, a comment
// block with the program's name, the end token. The back end brings the program's implementation.
class IDirect3DVertexShader9 : public D3DObject {
public:
    const char* name = nullptr;  // points into the caller's bytecode, which lives for the program
    IDirect3DDevice9* device = nullptr;
    ~IDirect3DVertexShader9() override;
};

class IDirect3DPixelShader9 : public D3DObject {
public:
    const char* name = nullptr;
    IDirect3DDevice9* device = nullptr;
    ~IDirect3DPixelShader9() override;
};

class IDirect3DVertexDeclaration9 : public D3DObject {
public:
    D3DVERTEXELEMENT9 elements[8] = {};
    UINT count = 0;  // elements before the end marker
};

struct DeviceState;
class DeviceBackend;

// ---- Layer extensions, not Direct3D 9 ----
// Mesh data that a back end draws: position + normal vertices (24 bytes), 16-bit triangle-list indices.
struct MeshGeometry {
    const float* vertices = nullptr;  // 6 floats a vertex: x y z nx ny nz
    const WORD* indices = nullptr;    // 3 a face
    UINT vertexCount = 0;
    UINT faceCount = 0;
    const char* name = "mesh";  // for the trace
    void* backendData = nullptr;
};

// Receives the trace, one call a line, without the newline.
class TraceSink {
public:
    virtual ~TraceSink() = default;
    virtual void Line(const char* text, size_t length) = 0;
};

class IDirect3DDevice9 : public D3DObject {
public:
    HRESULT CreateVertexDeclaration(const D3DVERTEXELEMENT9* elements, IDirect3DVertexDeclaration9** decl);
    HRESULT CreateVertexShader(const DWORD* function, IDirect3DVertexShader9** shader);
    HRESULT CreatePixelShader(const DWORD* function, IDirect3DPixelShader9** shader);
    HRESULT CreateTexture(UINT width, UINT height, UINT levels, DWORD usage, D3DFORMAT format, D3DPOOL pool,
                          IDirect3DTexture9** texture, HANDLE* sharedHandle);
    HRESULT CreateDepthStencilSurface(UINT width, UINT height, D3DFORMAT format, D3DMULTISAMPLE_TYPE multiSample,
                                      DWORD multisampleQuality, BOOL discard, IDirect3DSurface9** surface,
                                      HANDLE* sharedHandle);
    HRESULT GetRenderTarget(DWORD index, IDirect3DSurface9** surface);
    HRESULT GetDepthStencilSurface(IDirect3DSurface9** surface);

    HRESULT BeginScene();
    HRESULT EndScene();
    HRESULT Present(const void* sourceRect, const void* destRect, HWND destWindow, const void* dirtyRegion);

    HRESULT SetRenderTarget(DWORD index, IDirect3DSurface9* surface);
    HRESULT SetDepthStencilSurface(IDirect3DSurface9* surface);
    HRESULT SetTexture(DWORD stage, IDirect3DTexture9* texture);
    HRESULT Clear(DWORD count, const D3DRECT* rects, DWORD flags, D3DCOLOR colour, float z, DWORD stencil);
    HRESULT SetRenderState(D3DRENDERSTATETYPE state, DWORD value);
    HRESULT SetSamplerState(DWORD sampler, D3DSAMPLERSTATETYPE type, DWORD value);
    HRESULT SetFVF(DWORD fvf);
    HRESULT SetVertexDeclaration(IDirect3DVertexDeclaration9* decl);
    HRESULT SetVertexShader(IDirect3DVertexShader9* shader);
    HRESULT SetPixelShader(IDirect3DPixelShader9* shader);
    HRESULT SetVertexShaderConstantF(UINT start, const float* data, UINT count);
    HRESULT SetPixelShaderConstantF(UINT start, const float* data, UINT count);
    HRESULT DrawPrimitiveUP(D3DPRIMITIVETYPE type, UINT primitiveCount, const void* vertices, UINT stride);
    HRESULT SetTransform(D3DTRANSFORMSTATETYPE state, const D3DMATRIX* matrix);

    // ---- Layer extensions, not Direct3D 9 ----
    // Draws a whole mesh (ID3DXMesh::DrawSubset goes through here); traced by the mesh itself.
    HRESULT DrawMesh(const MeshGeometry* geometry);
    // Uploads mesh geometry to the back end once; the geometry must outlive the device's use of it.
    HRESULT RegisterMesh(MeshGeometry* geometry);
    void UnregisterMesh(MeshGeometry* geometry);
    // With drawing off, state calls are tracked but nothing is cleared, drawn or presented.
    void SetDrawingEnabled(bool enabled) { m_drawing = enabled; }
    bool DrawingEnabled() const { return m_drawing; }
    // Sends every call to the sink as one text line (null: no trace).
    void SetTraceSink(TraceSink* sink) { m_trace = sink; }
    TraceSink* Trace() const { return m_trace; }
    // The picture of the last Present, as RGB rows top-down; false if the back end cannot read it.
    bool ReadPresentedImage(uint8_t* rgb, UINT width, UINT height);
    const DeviceState& State() const { return *m_state; }
    DeviceBackend* Backend() const { return m_backend; }
    const char* BackendName() const;  // "gl", "soft" or "null"

    IDirect3DDevice9(DeviceBackend* backend, const D3DPRESENT_PARAMETERS& params);
    ~IDirect3DDevice9() override;

private:
    DeviceBackend* m_backend;
    DeviceState* m_state;
    TraceSink* m_trace = nullptr;
    IDirect3DSurface9* m_backBuffer = nullptr;
    IDirect3DSurface9* m_autoDepth = nullptr;
    bool m_drawing = true;
};

class IDirect3D9 : public D3DObject {
public:
    HRESULT CreateDevice(UINT adapter, D3DDEVTYPE type, HWND focusWindow, DWORD behaviourFlags,
                         D3DPRESENT_PARAMETERS* params, IDirect3DDevice9** device);
};

IDirect3D9* Direct3DCreate9(UINT sdkVersion);

// ---- Layer set-up, not Direct3D 9: chosen by the program before Direct3DCreate9 ----
enum class D3DBackendKind { Gl, Null, Soft };
struct D3DLayerOptions {
    D3DBackendKind backend = D3DBackendKind::Gl;
    int threads = 0;       // soft back end: worker threads, 0 = all cores
    bool verbose = false;  // print what the back end found (renderer, font files) to stderr
};
void D3DSetLayerOptions(const D3DLayerOptions& options);
const D3DLayerOptions& D3DGetLayerOptions();
