// The device front end on the null device: every refused call says which rule it broke.
#include "platform/d3d/backend.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>

namespace {

// Every case runs on this one device in list order, and some need state left by earlier ones: the
// BeginScene case leaves a scene begun for the Present and second DrawMesh cases.
TEST(DeviceFrontEnd, RefusedCallsSayWhichRuleTheyBroke) {
    D3DLayerOptions options;
    // This is set before Direct3DCreate9, so the device is made on the null backend, as the
    // BackendName check confirms.
    options.backend = D3DBackendKind::Null;
    D3DSetLayerOptions(options);
    IDirect3D9* d3d = Direct3DCreate9(D3D_SDK_VERSION);
    D3DPRESENT_PARAMETERS params = {};
    params.BackBufferWidth = 64;
    params.BackBufferHeight = 32;
    params.BackBufferFormat = D3DFMT_A8R8G8B8;
    // With an automatic depth surface the device starts with one, so the last case detaches it
    // before its Clear.
    params.EnableAutoDepthStencil = TRUE;
    params.AutoDepthStencilFormat = D3DFMT_D24S8;
    IDirect3DDevice9* dev = nullptr;
    ASSERT_EQ(d3d->CreateDevice(D3DADAPTER_DEFAULT, D3DDEVTYPE_HAL, nullptr, 0, &params, &dev), D3D_OK);
    EXPECT_STREQ(dev->BackendName(), "null");
    IDirect3DSurface9* backBuffer = nullptr;
    // This is a valid surface that is not a depth surface, which the SetRenderTarget and
    // SetDepthStencilSurface cases pass; it is released at the end.
    ASSERT_EQ(dev->GetRenderTarget(0, &backBuffer), D3D_OK);
    // One register of four floats: the vertex case asks for 2 registers from c255, reaching c256,
    // and the pixel case starts at c32.
    const float data[4] = {};
    D3DRECT rect = {0, 0, 1, 1};
    // A default mesh, refused first outside a scene and later, inside one, for lacking a vertex
    // shader.
    MeshGeometry mesh;

    // The rule is looked for as a substring of the error text, so it need only be the part of the
    // message that names the rule.
    const struct {
        const char* rule;  // words the error text must hold
        std::function<HRESULT()> call;
    } cases[] = {
        {"GetRenderTarget: render target 0 only", [&] { IDirect3DSurface9* s; return dev->GetRenderTarget(1, &s); }},
        {"GetDepthStencilSurface: the result pointer", [&] { return dev->GetDepthStencilSurface(nullptr); }},
        {"EndScene: no scene is begun", [&] { return dev->EndScene(); }},
        {"Present: rectangles", [&] { return dev->Present(&rect, nullptr, nullptr, nullptr); }},
        {"SetRenderTarget: render target 0 only", [&] { return dev->SetRenderTarget(1, backBuffer); }},
        {"SetDepthStencilSurface: not a depth surface", [&] { return dev->SetDepthStencilSurface(backBuffer); }},
        {"SetTexture: texture stage 0 only", [&] { return dev->SetTexture(1, nullptr); }},
        {"Clear: rectangles", [&] { return dev->Clear(1, &rect, D3DCLEAR_TARGET, 0, 1.0f, 0); }},
        {"SetRenderState: not a render state",
         [&] { return dev->SetRenderState(static_cast<D3DRENDERSTATETYPE>(D3DRS_COUNT), 0); }},
        {"SetSamplerState: sampler 0 only", [&] { return dev->SetSamplerState(1, D3DSAMP_MAGFILTER, 0); }},
        {"SetVertexShaderConstantF: no data, or registers past c255",
         [&] { return dev->SetVertexShaderConstantF(255, data, 2); }},
        {"SetPixelShaderConstantF: no data, or registers past c31",
         [&] { return dev->SetPixelShaderConstantF(32, data, 1); }},
        {"SetTransform: no matrix", [&] { return dev->SetTransform(D3DTS_VIEW, nullptr); }},
        {"DrawMesh: outside a scene", [&] { return dev->DrawMesh(&mesh); }},
        {"RegisterMesh: no mesh", [&] { return dev->RegisterMesh(nullptr); }},
        {"shader bytecode", [&] { IDirect3DPixelShader9* s; return dev->CreatePixelShader(nullptr, &s); }},
        {"BeginScene: a scene is already begun", [&] { dev->BeginScene(); return dev->BeginScene(); }},
        {"Present: inside a scene", [&] { return dev->Present(nullptr, nullptr, nullptr, nullptr); }},
        {"DrawMesh: no vertex shader set", [&] { return dev->DrawMesh(&mesh); }},
        {"Clear: D3DCLEAR_ZBUFFER without a depth surface",
         [&] { dev->SetDepthStencilSurface(nullptr); return dev->Clear(0, nullptr, D3DCLEAR_ZBUFFER, 0, 1.0f, 0); }},
    };
    for (const auto& c : cases) {
        // Emptying the text first keeps a message left by an earlier call from satisfying this
        // case.
        D3DSetLastErrorText("");
        EXPECT_EQ(c.call(), D3DERR_INVALIDCALL) << c.rule;
        EXPECT_NE(std::string(D3DGetLastErrorText()).find(c.rule), std::string::npos)
            << "expected '" << c.rule << "', got '" << D3DGetLastErrorText() << "'";
    }
    // Closes the scene the BeginScene case left begun, before the device is released.
    dev->EndScene();
    backBuffer->Release();
    dev->Release();
    d3d->Release();
}

}  // namespace
