// The device front end: validates calls (a refused call says which rule it broke, in
// D3DGetLastErrorText), keeps the device state with Direct3D 9's defaults, writes the trace
// (trace_line.h) and forwards clears, draws and presents to the back end chosen at creation.
#include "platform/base/report.h"
#include "platform/d3d/backend.h"
#include "platform/d3d/shader_code.h"
#include "platform/d3d/trace_line.h"

#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <string>

namespace {

// The options D3DSetLayerOptions last stored. CreateDevice reads the back-end kind from here, so a
// change reaches only devices created afterwards.
D3DLayerOptions g_layerOptions;

// Every render state, sampler state and shader constant is zeroed first, then only the non-zero
// defaults are written. Depth testing starts on only when the device made an automatic depth
// surface; otherwise it starts as D3DZB_FALSE.
void SetDefaultStates(DeviceState& s, bool autoDepth) {
    std::memset(s.renderState, 0, sizeof s.renderState);
    s.renderState[D3DRS_ZENABLE] = autoDepth ? D3DZB_TRUE : D3DZB_FALSE;
    s.renderState[D3DRS_FILLMODE] = D3DFILL_SOLID;
    s.renderState[D3DRS_SHADEMODE] = D3DSHADE_GOURAUD;
    s.renderState[D3DRS_ZWRITEENABLE] = TRUE;
    s.renderState[D3DRS_SRCBLEND] = D3DBLEND_ONE;
    s.renderState[D3DRS_DESTBLEND] = D3DBLEND_ZERO;
    s.renderState[D3DRS_CULLMODE] = D3DCULL_CCW;
    s.renderState[D3DRS_ZFUNC] = D3DCMP_LESSEQUAL;
    s.renderState[D3DRS_ALPHABLENDENABLE] = FALSE;
    // 0xF enables writes to all four colour channels.
    s.renderState[D3DRS_COLORWRITEENABLE] = 0xF;
    s.renderState[D3DRS_BLENDOP] = D3DBLENDOP_ADD;
    s.renderState[D3DRS_BLENDFACTOR] = 0xFFFFFFFF;
    std::memset(s.samplerState, 0, sizeof s.samplerState);
    s.samplerState[D3DSAMP_ADDRESSU] = D3DTADDRESS_WRAP;
    s.samplerState[D3DSAMP_ADDRESSV] = D3DTADDRESS_WRAP;
    s.samplerState[D3DSAMP_ADDRESSW] = D3DTADDRESS_WRAP;
    s.samplerState[D3DSAMP_BORDERCOLOR] = 0;
    s.samplerState[D3DSAMP_MAGFILTER] = D3DTEXF_POINT;
    s.samplerState[D3DSAMP_MINFILTER] = D3DTEXF_POINT;
    s.samplerState[D3DSAMP_MIPFILTER] = D3DTEXF_NONE;
    std::memset(s.vsConst, 0, sizeof s.vsConst);
    std::memset(s.psConst, 0, sizeof s.psConst);
}

// Records the reason for D3DGetLastErrorText and passes the code through, so each refusal is a
// single return Fail(...).
HRESULT Fail(HRESULT hr, const char* what) {
    D3DSetLastErrorText(what);
    return hr;
}

}  // namespace

// ---- layer set-up ----

void D3DSetLayerOptions(const D3DLayerOptions& options) {
    g_layerOptions = options;
    // Verbose reporting follows the new options at once, while the back-end choice waits for the
    // next CreateDevice.
    SetVerboseReports(options.verbose);
}
const D3DLayerOptions& D3DGetLayerOptions() { return g_layerOptions; }

// ---- objects ----

ULONG D3DObject::Release() {
    // The count is kept in a local because after delete this no member may be read.
    ULONG left = --m_refs;
    if (left == 0) delete this;
    return left;
}

// snprintf with "%s" cuts a long name to the buffer and terminates it instead of writing past the
// end.
void D3DObject::SetDebugName(const char* name) { std::snprintf(m_name, sizeof m_name, "%s", name); }

D3DObject::~D3DObject() = default;

IDirect3DSurface9::~IDirect3DSurface9() {
    // Only depth surfaces with a device hand their back-end resource back. Back buffers and
    // texture levels never get a device, and the device destructor clears the automatic depth
    // surface's pointer before its back end is deleted.
    if (device && kind == Kind::Depth) device->Backend()->DestroySurface(this);
}

HRESULT IDirect3DTexture9::GetSurfaceLevel(UINT level, IDirect3DSurface9** surface) {
    // A texture has only its level-0 surface. The caller receives a new reference and must Release
    // it.
    if (level != 0 || !surface) return Fail(D3DERR_INVALIDCALL, "GetSurfaceLevel: textures have level 0 only, and the result pointer is needed");
    level0->AddRef();
    *surface = level0;
    return D3D_OK;
}

IDirect3DTexture9::~IDirect3DTexture9() {
    if (device) device->Backend()->DestroyTexture(this);
    // The level is detached before it is released, so a surface the program still holds no longer
    // points at the freed texture.
    level0->texture = nullptr;
    level0->Release();
}

IDirect3DVertexShader9::~IDirect3DVertexShader9() {
    if (device) device->Backend()->DestroyVertexShader(this);
}

IDirect3DPixelShader9::~IDirect3DPixelShader9() {
    if (device) device->Backend()->DestroyPixelShader(this);
}

// ---- Direct3D object ----

IDirect3D9* Direct3DCreate9(UINT sdkVersion) {
    // A mismatched SDK version gets no object and no error text.
    if (sdkVersion != D3D_SDK_VERSION) return nullptr;
    return new IDirect3D9();
}

HRESULT IDirect3D9::CreateDevice(UINT adapter, D3DDEVTYPE type, HWND, DWORD, D3DPRESENT_PARAMETERS* params,
                                 IDirect3DDevice9** device) {
    // Only the default adapter and the hardware device type are accepted; the window and behaviour
    // flags are ignored.
    if (!params || !device || adapter != D3DADAPTER_DEFAULT || type != D3DDEVTYPE_HAL)
        return Fail(D3DERR_INVALIDCALL, "unsupported device parameters");
    // Each side must be 1 to 16384: 1920 x 1080 passes, while 0 x 600 or 20000 x 100 is refused.
    if (params->BackBufferWidth == 0 || params->BackBufferHeight == 0 || params->BackBufferWidth > 16384 ||
        params->BackBufferHeight > 16384)
        return Fail(D3DERR_INVALIDCALL, "unsupported back buffer size");
    DeviceBackend* backend = nullptr;
    // The back end is picked once, here. From then on the device owns it and deletes it in its
    // destructor.
    switch (g_layerOptions.backend) {
    case D3DBackendKind::Null: backend = CreateNullBackend(); break;
    case D3DBackendKind::Gl: backend = CreateGlBackend(); break;
    case D3DBackendKind::Soft: backend = CreateSoftBackend(); break;
    }
    // A kind the program was built without yields a null back end.
    if (!backend) return Fail(D3DERR_NOTAVAILABLE, "this back end is not built into the program");
    // Init records its own reason, so no Fail here. The refused back end is deleted because no
    // device has taken it.
    if (!backend->Init(*params)) {
        delete backend;
        return D3DERR_NOTAVAILABLE;  // Init said why
    }
    *device = new IDirect3DDevice9(backend, *params);
    return D3D_OK;
}

// ---- device ----

IDirect3DDevice9::IDirect3DDevice9(DeviceBackend* backend, const D3DPRESENT_PARAMETERS& params)
    : m_backend(backend), m_state(new DeviceState()) {
    SetDefaultStates(*m_state, params.EnableAutoDepthStencil != 0);
    m_backBuffer = new IDirect3DSurface9();
    m_backBuffer->width = params.BackBufferWidth;
    m_backBuffer->height = params.BackBufferHeight;
    // The back buffer is always A8R8G8B8, whatever format the parameters ask for.
    m_backBuffer->format = D3DFMT_A8R8G8B8;
    m_backBuffer->kind = IDirect3DSurface9::Kind::BackBuffer;
    m_backBuffer->SetDebugName("backbuffer");
    if (params.EnableAutoDepthStencil) {
        m_autoDepth = new IDirect3DSurface9();
        m_autoDepth->width = params.BackBufferWidth;
        m_autoDepth->height = params.BackBufferHeight;
        m_autoDepth->format = params.AutoDepthStencilFormat;
        m_autoDepth->kind = IDirect3DSurface9::Kind::Depth;
        m_autoDepth->SetDebugName("autodepth");
    }
    // The back end receives both surfaces, the depth one possibly null, before the depth surface
    // gets its device pointer.
    m_backend->BindBackBuffer(m_backBuffer, m_autoDepth);
    // With the device set, the last Release of this surface calls the back end's DestroySurface.
    if (m_autoDepth) m_autoDepth->device = this;
    // Both targets start bound, so a Clear or draw straight after creation goes to the back
    // buffer.
    m_state->renderTarget = m_backBuffer;
    m_state->depthStencil = m_autoDepth;
}

IDirect3DDevice9::~IDirect3DDevice9() {
    // Surfaces the program still holds keep their memory, but their back end goes with the device.
    m_backBuffer->Release();
    // The device pointer is cleared first, so the surface's destructor, whether it runs now or
    // when the program drops its reference, makes no call into the back end deleted below.
    if (m_autoDepth) { m_autoDepth->device = nullptr; m_autoDepth->Release(); }
    delete m_state;
    // The back end goes last, after the surfaces that could still call it.
    delete m_backend;
}

HRESULT IDirect3DDevice9::CreateVertexDeclaration(const D3DVERTEXELEMENT9* elements,
                                                  IDirect3DVertexDeclaration9** decl) {
    if (!elements || !decl) return Fail(D3DERR_INVALIDCALL, "CreateVertexDeclaration: the elements and the result pointer are needed");
    auto* d = new IDirect3DVertexDeclaration9();
    // The list ends at the element whose Stream is 0xFF. At most seven elements may come before
    // it; reaching an eighth (i == 7) releases the partial declaration and fails.
    for (UINT i = 0; elements[i].Stream != 0xFF; ++i) {
        if (i == 7) { d->Release(); return Fail(D3DERR_INVALIDCALL, "vertex declaration too long"); }
        d->elements[i] = elements[i];
        d->count = i + 1;
    }
    d->SetDebugName("decl");
    *decl = d;
    return D3D_OK;
}

HRESULT IDirect3DDevice9::CreateVertexShader(const DWORD* function, IDirect3DVertexShader9** shader) {
    ShaderCodeView code;
    // The vertex flag that ParseShaderCode fills must mark a vertex shader, so pixel bytecode is
    // refused here, just as vertex bytecode is refused in CreatePixelShader.
    if (!shader || !ParseShaderCode(function, code) || !code.vertex)
        return Fail(D3DERR_INVALIDCALL, "malformed vertex shader bytecode");
    auto* s = new IDirect3DVertexShader9();
    s->name = code.name;
    s->SetDebugName(code.name);
    // device is set only after the back end accepts the shader. Releasing a refused shader
    // therefore skips DestroyVertexShader for an object the back end never created.
    if (!m_backend->CreateVertexShader(s)) { s->Release(); return D3DERR_INVALIDCALL; }  // the back end said why
    s->device = this;
    *shader = s;
    return D3D_OK;
}

HRESULT IDirect3DDevice9::CreatePixelShader(const DWORD* function, IDirect3DPixelShader9** shader) {
    ShaderCodeView code;
    if (!shader || !ParseShaderCode(function, code) || code.vertex)
        return Fail(D3DERR_INVALIDCALL, "malformed pixel shader bytecode");
    auto* s = new IDirect3DPixelShader9();
    s->name = code.name;
    s->SetDebugName(code.name);
    // As with vertex shaders, device stays null on refusal, so the destructor calls no
    // DestroyPixelShader.
    if (!m_backend->CreatePixelShader(s)) { s->Release(); return D3DERR_INVALIDCALL; }  // the back end said why
    s->device = this;
    *shader = s;
    return D3D_OK;
}

HRESULT IDirect3DDevice9::CreateTexture(UINT width, UINT height, UINT levels, DWORD usage, D3DFORMAT format,
                                        D3DPOOL pool, IDirect3DTexture9** texture, HANDLE*) {
    if (!texture || width == 0 || height == 0 || width > 16384 || height > 16384)
        return Fail(D3DERR_INVALIDCALL, "bad texture size");
    // The texture needs exactly one level, render-target usage, A8R8G8B8 and the default pool; any
    // other combination is refused.
    if (levels != 1 || usage != D3DUSAGE_RENDERTARGET || format != D3DFMT_A8R8G8B8 || pool != D3DPOOL_DEFAULT)
        return Fail(D3DERR_INVALIDCALL, "only single-level A8R8G8B8 render-target textures are supported");
    auto* t = new IDirect3DTexture9();
    t->width = width;
    t->height = height;
    t->format = format;
    // The single level surface is made with the texture and points back at it. The texture holds
    // that reference and releases it in its destructor.
    t->level0 = new IDirect3DSurface9();
    t->level0->width = width;
    t->level0->height = height;
    t->level0->format = format;
    t->level0->kind = IDirect3DSurface9::Kind::Colour;
    t->level0->texture = t;
    // On back-end failure device is still null, so Release frees the texture and its level without
    // calling DestroyTexture.
    if (!m_backend->CreateTexture(t)) {
        t->Release();
        return D3DERR_OUTOFVIDEOMEMORY;
    }
    t->device = this;
    *texture = t;
    return D3D_OK;
}

HRESULT IDirect3DDevice9::CreateDepthStencilSurface(UINT width, UINT height, D3DFORMAT format,
                                                    D3DMULTISAMPLE_TYPE multiSample, DWORD, BOOL,
                                                    IDirect3DSurface9** surface, HANDLE*) {
    if (!surface || width == 0 || height == 0 || width > 16384 || height > 16384)
        return Fail(D3DERR_INVALIDCALL, "bad depth surface size");
    // Only single-sample D24S8 is accepted; the unnamed DWORD and BOOL arguments and the handle
    // are ignored.
    if (format != D3DFMT_D24S8 || multiSample != D3DMULTISAMPLE_NONE)
        return Fail(D3DERR_INVALIDCALL, "only D24S8 depth surfaces without multisampling are supported");
    auto* s = new IDirect3DSurface9();
    s->width = width;
    s->height = height;
    s->format = format;
    s->kind = IDirect3DSurface9::Kind::Depth;
    // Same pattern as textures: device stays null until the back end succeeds.
    if (!m_backend->CreateDepthSurface(s)) {
        s->Release();
        return D3DERR_OUTOFVIDEOMEMORY;
    }
    s->device = this;
    *surface = s;
    return D3D_OK;
}

HRESULT IDirect3DDevice9::GetRenderTarget(DWORD index, IDirect3DSurface9** surface) {
    if (index != 0 || !surface) return Fail(D3DERR_INVALIDCALL, "GetRenderTarget: render target 0 only, and the result pointer is needed");
    // The result is a new reference to the back buffer, which the caller must Release.
    m_backBuffer->AddRef();
    *surface = m_backBuffer;
    return D3D_OK;
}

HRESULT IDirect3DDevice9::GetDepthStencilSurface(IDirect3DSurface9** surface) {
    if (!surface) return Fail(D3DERR_INVALIDCALL, "GetDepthStencilSurface: the result pointer is needed");
    // Without an automatic depth surface this returns D3DERR_NOTAVAILABLE and leaves *surface
    // untouched.
    if (!m_autoDepth) return D3DERR_NOTAVAILABLE;
    m_autoDepth->AddRef();
    *surface = m_autoDepth;
    return D3D_OK;
}

HRESULT IDirect3DDevice9::BeginScene() {
    // Tracing comes before validation, so refused calls appear in the trace too. Every traced
    // method here keeps this order.
    if (m_trace) TraceLine("BeginScene").Send(m_trace);
    // Scenes do not nest: a second BeginScene fails and the scene stays begun.
    if (m_state->inScene) return Fail(D3DERR_INVALIDCALL, "BeginScene: a scene is already begun");
    m_state->inScene = true;
    return D3D_OK;
}

HRESULT IDirect3DDevice9::EndScene() {
    if (m_trace) TraceLine("EndScene").Send(m_trace);
    if (!m_state->inScene) return Fail(D3DERR_INVALIDCALL, "EndScene: no scene is begun");
    m_state->inScene = false;
    // m_drawing gates every back-end call from scenes, clears, draws and presents. When it is
    // false, calls are only validated and traced.
    if (m_drawing) m_backend->EndScene();
    return D3D_OK;
}

HRESULT IDirect3DDevice9::Present(const void* sourceRect, const void* destRect, HWND destWindow,
                                  const void* dirtyRegion) {
    // The trace writes NULL for all four arguments, since any non-null one is refused just below.
    if (m_trace) TraceLine("Present").Word("NULL").Word("NULL").Word("NULL").Word("NULL").Send(m_trace);
    if (sourceRect || destRect || destWindow || dirtyRegion)
        return Fail(D3DERR_INVALIDCALL, "Present: rectangles, another window and dirty regions are not supported");
    // A frame runs BeginScene, draws, EndScene, then Present; presenting inside a scene fails.
    if (m_state->inScene) return Fail(D3DERR_INVALIDCALL, "Present: inside a scene (EndScene first)");
    if (m_drawing) m_backend->Present();
    return D3D_OK;
}

HRESULT IDirect3DDevice9::SetRenderTarget(DWORD index, IDirect3DSurface9* surface) {
    if (m_trace) TraceLine("SetRenderTarget").Uint(index).Name(surface).Send(m_trace);
    // Only slot 0 exists, and a depth surface cannot be a colour target. The state keeps the
    // pointer without taking a reference, so the program keeps the surface alive while it is
    // bound.
    if (index != 0 || !surface || surface->kind == IDirect3DSurface9::Kind::Depth)
        return Fail(D3DERR_INVALIDCALL, "SetRenderTarget: render target 0 only, a colour surface");
    m_state->renderTarget = surface;
    // stateVersion counts changes to the state that clears and draws receive, and each setter
    // below increments it.
    ++m_state->stateVersion;
    return D3D_OK;
}

HRESULT IDirect3DDevice9::SetDepthStencilSurface(IDirect3DSurface9* surface) {
    if (m_trace) TraceLine("SetDepthStencilSurface").Name(surface).Send(m_trace);
    // Null is accepted and unbinds depth; a later Clear with D3DCLEAR_ZBUFFER is then refused.
    if (surface && surface->kind != IDirect3DSurface9::Kind::Depth)
        return Fail(D3DERR_INVALIDCALL, "SetDepthStencilSurface: not a depth surface");
    m_state->depthStencil = surface;
    ++m_state->stateVersion;
    return D3D_OK;
}

HRESULT IDirect3DDevice9::SetTexture(DWORD stage, IDirect3DTexture9* texture) {
    if (m_trace) TraceLine("SetTexture").Uint(stage).Name(texture).Send(m_trace);
    // Only stage 0 exists; a null texture is accepted and unbinds it.
    if (stage != 0) return Fail(D3DERR_INVALIDCALL, "SetTexture: texture stage 0 only");
    m_state->texture0 = texture;
    ++m_state->stateVersion;
    return D3D_OK;
}

HRESULT IDirect3DDevice9::Clear(DWORD count, const D3DRECT* rects, DWORD flags, D3DCOLOR colour, float z,
                                DWORD stencil) {
    if (m_trace)
        TraceLine("Clear").Uint(count).Word(rects ? "rects" : "NULL").Word(ClearFlagsName(flags).c_str())
            .Hex(colour).Float(z).Uint(stencil).Send(m_trace);
    // Only whole-target clears are supported, so count must be 0 and rects null.
    if (count != 0 || rects) return Fail(D3DERR_INVALIDCALL, "Clear: rectangles are not supported (the whole target only)");
    if ((flags & D3DCLEAR_ZBUFFER) && !m_state->depthStencil)
        return Fail(D3DERR_INVALIDCALL, "Clear: D3DCLEAR_ZBUFFER without a depth surface");
    // Zero flags pass validation but reach no back end: Clear(0, NULL, 0, ...) returns D3D_OK and
    // does nothing.
    if (flags && m_drawing) m_backend->Clear(*m_state, flags, colour, z, stencil);
    return D3D_OK;
}

HRESULT IDirect3DDevice9::SetRenderState(D3DRENDERSTATETYPE state, DWORD value) {
    if (m_trace) {
        TraceLine line("SetRenderState");
        const char* name = RenderStateName(state);
        // A state with no name is traced as its number, so even refused states are recorded.
        if (name) line.Word(name); else line.Uint(state);
        RenderStateValue(line, state, value);
        line.Send(m_trace);
    }
    // States at or past D3DRS_COUNT would index past renderState, so they are refused after being
    // traced.
    if (state >= D3DRS_COUNT) return Fail(D3DERR_INVALIDCALL, "SetRenderState: not a render state of the subset");
    m_state->renderState[state] = value;
    ++m_state->stateVersion;
    return D3D_OK;
}

HRESULT IDirect3DDevice9::SetSamplerState(DWORD sampler, D3DSAMPLERSTATETYPE type, DWORD value) {
    if (m_trace) {
        TraceLine line("SetSamplerState");
        line.Uint(sampler);
        const char* name = SamplerStateName(type);
        if (name) line.Word(name); else line.Uint(type);
        SamplerStateValue(line, type, value);
        line.Send(m_trace);
    }
    // Only sampler 0 exists, and the type must index within samplerState.
    if (sampler != 0 || type >= D3DSAMP_COUNT)
        return Fail(D3DERR_INVALIDCALL, "SetSamplerState: sampler 0 only, a sampler state of the subset");
    m_state->samplerState[type] = value;
    ++m_state->stateVersion;
    return D3D_OK;
}

HRESULT IDirect3DDevice9::SetFVF(DWORD fvf) {
    if (m_trace) TraceLine("SetFVF").Word(FvfName(fvf).c_str()).Send(m_trace);
    m_state->fvf = fvf;
    // An FVF replaces any declaration as the vertex format, which DrawPrimitiveUP requires.
    m_state->declIsCurrent = false;
    ++m_state->stateVersion;
    return D3D_OK;
}

HRESULT IDirect3DDevice9::SetVertexDeclaration(IDirect3DVertexDeclaration9* decl) {
    if (m_trace) TraceLine("SetVertexDeclaration").Name(decl).Send(m_trace);
    m_state->decl = decl;
    // A null declaration hands the vertex format back to the last FVF.
    m_state->declIsCurrent = decl != nullptr;
    ++m_state->stateVersion;
    return D3D_OK;
}

HRESULT IDirect3DDevice9::SetVertexShader(IDirect3DVertexShader9* shader) {
    if (m_trace) TraceLine("SetVertexShader").Name(shader).Send(m_trace);
    // Null is accepted, and DrawMesh then refuses to draw.
    m_state->vertexShader = shader;
    ++m_state->stateVersion;
    return D3D_OK;
}

HRESULT IDirect3DDevice9::SetPixelShader(IDirect3DPixelShader9* shader) {
    if (m_trace) TraceLine("SetPixelShader").Name(shader).Send(m_trace);
    m_state->pixelShader = shader;
    ++m_state->stateVersion;
    return D3D_OK;
}

namespace {

// Constants usually arrive from a local vector written a float at a time just before the call: a
// float at a time, each load is served by its own store, where one wide load spanning four stores
// would wait for them to reach the cache. (A string copy would cost more than that.)
void CopyConstants(float* to, const float* from, UINT registers) {
    const volatile float* source = from;
    // Each register holds four floats, so 3 registers copy 12 floats.
    for (UINT i = 0; i < registers * 4; ++i) to[i] = source[i];
}

}  // namespace

HRESULT IDirect3DDevice9::SetVertexShaderConstantF(UINT start, const float* data, UINT count) {
    if (m_trace && data) TraceLine("SetVertexShaderConstantF").Uint(start).Uint(count).Floats(data, count * 4).Send(m_trace);
    // Comparing against the remainder keeps start + count from overflowing. With 256 registers (c0
    // to c255), start 250 allows a count of up to 6, and count 7 is refused.
    if (!data || start >= kVertexConstantCount || count > kVertexConstantCount - start)
        return Fail(D3DERR_INVALIDCALL, "SetVertexShaderConstantF: no data, or registers past c255");
    CopyConstants(&m_state->vsConst[start][0], data, count);
    ++m_state->vsConstVersion;
    // vsConstVersion changes on every write, but vsTransformVersion only when the write starts
    // below c5: start 4 with count 8 increments both, start 5 only the first.
    if (start < 5) ++m_state->vsTransformVersion;
    return D3D_OK;
}

HRESULT IDirect3DDevice9::SetPixelShaderConstantF(UINT start, const float* data, UINT count) {
    if (m_trace && data) TraceLine("SetPixelShaderConstantF").Uint(start).Uint(count).Floats(data, count * 4).Send(m_trace);
    // The same check with 32 registers: start 30 allows a count of up to 2.
    if (!data || start >= kPixelConstantCount || count > kPixelConstantCount - start)
        return Fail(D3DERR_INVALIDCALL, "SetPixelShaderConstantF: no data, or registers past c31");
    CopyConstants(&m_state->psConst[start][0], data, count);
    ++m_state->psConstVersion;
    return D3D_OK;
}

HRESULT IDirect3DDevice9::DrawPrimitiveUP(D3DPRIMITIVETYPE type, UINT primitiveCount, const void* vertices,
                                          UINT stride) {
    // The one supported draw is a strip of two triangles (four vertices), with stride equal to
    // ScreenVertexData and pre-transformed XYZRHW|TEX1 vertices from SetFVF, while no declaration
    // is current.
    const bool quad = type == D3DPT_TRIANGLESTRIP && primitiveCount == 2 && stride == sizeof(ScreenVertexData) &&
                      vertices && m_state->fvf == (D3DFVF_XYZRHW | D3DFVF_TEX1) && !m_state->declIsCurrent;
    if (m_trace) {
        TraceLine line("DrawPrimitiveUP");
        line.Word(type == D3DPT_TRIANGLESTRIP ? "D3DPT_TRIANGLESTRIP" : type == D3DPT_TRIANGLELIST ? "D3DPT_TRIANGLELIST" : "?");
        line.Uint(primitiveCount);
        // Only a recognised quad has its data traced, as 24 floats over its four vertices; any
        // other call writes the word "vertices".
        if (quad) line.Floats(static_cast<const float*>(vertices), 24); else line.Word("vertices");
        line.Uint(stride).Send(m_trace);
    }
    // Outside BeginScene/EndScene even a valid quad is refused, with the same message.
    if (!quad || !m_state->inScene) return Fail(D3DERR_INVALIDCALL, "only pre-transformed two-triangle strips are supported");
    if (m_drawing) m_backend->DrawScreenQuad(*m_state, static_cast<const ScreenVertexData*>(vertices));
    return D3D_OK;
}

HRESULT IDirect3DDevice9::SetTransform(D3DTRANSFORMSTATETYPE state, const D3DMATRIX* matrix) {
    if (m_trace && matrix) {
        TraceLine line("SetTransform");
        line.Word(state == D3DTS_VIEW ? "D3DTS_VIEW" : state == D3DTS_PROJECTION ? "D3DTS_PROJECTION" : "D3DTS_WORLD");
        line.Floats(&matrix->m[0][0], 16).Send(m_trace);
    }
    // Without fixed-function vertex processing in the subset, the transforms have no effect.
    return matrix ? D3D_OK : Fail(D3DERR_INVALIDCALL, "SetTransform: no matrix");
}

HRESULT IDirect3DDevice9::DrawMesh(const MeshGeometry* geometry) {
    if (!geometry) return Fail(D3DERR_INVALIDCALL, "DrawMesh: no mesh");
    if (!m_state->inScene) return Fail(D3DERR_INVALIDCALL, "DrawMesh: outside a scene (BeginScene first)");
    // An open scene and a vertex shader are required, but a pixel shader is not.
    if (!m_state->vertexShader) return Fail(D3DERR_INVALIDCALL, "DrawMesh: no vertex shader set");
    if (m_drawing) m_backend->DrawMesh(*m_state, *geometry);
    return D3D_OK;
}

HRESULT IDirect3DDevice9::RegisterMesh(MeshGeometry* geometry) {
    if (!geometry) return Fail(D3DERR_INVALIDCALL, "RegisterMesh: no mesh");
    // The back end's CreateMesh decides the result; false becomes D3DERR_OUTOFVIDEOMEMORY.
    return m_backend->CreateMesh(geometry) ? D3D_OK : D3DERR_OUTOFVIDEOMEMORY;
}

void IDirect3DDevice9::UnregisterMesh(MeshGeometry* geometry) { m_backend->DestroyMesh(geometry); }

const char* IDirect3DDevice9::BackendName() const { return m_backend->Name(); }

bool IDirect3DDevice9::ReadPresentedImage(uint8_t* rgb, UINT width, UINT height) {
    // The size must equal the back buffer's exactly; otherwise the result is false and the back
    // end is not asked.
    if (width != m_backBuffer->width || height != m_backBuffer->height) return false;
    return m_backend->ReadPresentedImage(rgb, width, height);
}
