// The OpenGL 4.5 core back end. Direct3D 9's conventions on GL: glClipControl(GL_LOWER_LEFT,
// GL_ZERO_TO_ONE) for clip depth 0..w, and the shader wrapper (gl_shaders.h) turns clip y over and
// moves positions half a pixel, so row 0 of every target and texture is the picture's top row
// (texture v = 0 reads it), pixel centres lie on whole coordinates and edges through them follow
// the top-left rule. Program texts use c0.., v0, v1, oPos, oT0, oT1, t0, t1, s0, oC0.
// Not here: stencil tests, multisampling, mip levels, sampler stages other than 0, device reset.
#include "platform/base/report.h"
#include "platform/d3d/backend.h"
#include "platform/d3d/gl_context.h"
#include "platform/d3d/gl_shaders.h"
#include "platform/d3d/gl_states.h"
#include "platform/window/present.h"

#include <cstdio>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

namespace {

// A colour render target (a texture of the device or the back buffer): RGBA8, one level.
struct ColourTarget {
    GLuint texture = 0;
    UINT width = 0, height = 0;
};

struct DepthTarget {
    GLuint renderbuffer = 0;  // D24S8
};

// A colour target with the depth surface bound beside it.
struct Framebuffer {
    const ColourTarget* colour = nullptr;
    const DepthTarget* depth = nullptr;
    GLuint fbo = 0;
    bool complete = false;
};

struct MeshData {
    GLuint vao = 0, vertexBuffer = 0, indexBuffer = 0;
    GLsizei indexCount = 0;
};

// Direct3D 9's front faces are clockwise on screen; with clip y turned over, GL sees them
// counter-clockwise.
constexpr GLenum kFrontFace = GL_CCW;



// Removes and frees `item` from the list that owns it.
template <typename T>
void Discard(std::vector<std::unique_ptr<T>>& owned, const T* item) {
    for (size_t i = 0; i < owned.size(); ++i)
        if (owned[i].get() == item) {
            owned[i] = std::move(owned.back());
            owned.pop_back();
            return;
        }
}

bool Fail(const std::string& what) {
    D3DSetLastErrorText(what.c_str());
    return false;
}

class GlBackend;
GlBackend* g_currentBackend = nullptr;  // whose context is current on this thread
bool g_rendererShown = false;

class GlBackend final : public DeviceBackend {
public:
    ~GlBackend() override;
    const char* Name() const override { return "gl"; }
    bool Init(const D3DPRESENT_PARAMETERS& params) override;
    bool CreateTexture(IDirect3DTexture9* texture) override;
    bool CreateDepthSurface(IDirect3DSurface9* surface) override;
    bool CreateVertexShader(IDirect3DVertexShader9* shader) override;
    bool CreatePixelShader(IDirect3DPixelShader9* shader) override;
    bool CreateMesh(MeshGeometry* mesh) override;
    void DestroyTexture(IDirect3DTexture9* texture) override;
    void DestroySurface(IDirect3DSurface9* surface) override;
    void DestroyVertexShader(IDirect3DVertexShader9* shader) override;
    void DestroyPixelShader(IDirect3DPixelShader9* shader) override;
    void DestroyMesh(MeshGeometry* mesh) override;
    void BindBackBuffer(IDirect3DSurface9* backBuffer, IDirect3DSurface9* autoDepth) override;

    void Clear(const DeviceState& state, DWORD flags, D3DCOLOR colour, float z, DWORD stencil) override;
    void DrawMesh(const DeviceState& state, const MeshGeometry& mesh) override;
    void DrawScreenQuad(const DeviceState& state, const ScreenVertexData quad[4]) override;
    void Present() override;
    bool ReadPresentedImage(uint8_t* rgb, UINT width, UINT height) override;

private:
    void MakeCurrent() {
        if (g_currentBackend != this) {
            m_context.MakeCurrent();
            g_currentBackend = this;
        }
    }
    bool CreateColourTarget(ColourTarget* target, UINT width, UINT height);
    bool AddShaderStage(const char* name, bool vertex, void** backendData);
    void RemoveShaderStage(void* backendData);
    Framebuffer* FindFramebuffer(const ColourTarget* colour, const DepthTarget* depth);
    void ForgetFramebuffers(const void* attachment);
    void ForgetAppliedState() { m_applied = AppliedState(); m_appliedVersion = UINT64_MAX; }
    void ApplyState(const DeviceState& state);
    void ApplyTarget(const DeviceState& state);
    void ApplySampler(const DeviceState& state);
    void UseProgram(GlProgram* program, const DeviceState& state);

    GlContext m_context;
    UINT m_width = 0, m_height = 0;
    ColourTarget m_backBuffer;
    ColourTarget m_presented;   // the back buffer as the last Present showed it
    GLuint m_presentedFbo = 0;  // reads m_presented
    std::unique_ptr<DepthTarget> m_autoDepth;
    GlProgramSet m_programSet;  // the back end's own stages, the device's shader stages, their pairs linked
    std::vector<Framebuffer> m_framebuffers;
    // What the device's objects point to through backendData; freed with them or with the back end.
    std::vector<std::unique_ptr<ColourTarget>> m_textures;
    std::vector<std::unique_ptr<DepthTarget>> m_depthSurfaces;
    std::vector<std::unique_ptr<MeshData>> m_meshes;
    GLuint m_sampler = 0, m_whiteTexture = 0, m_quadArray = 0, m_quadBuffer = 0;
    std::vector<uint8_t> m_readback;

    AppliedState m_applied;
    uint64_t m_appliedVersion = UINT64_MAX;  // DeviceState::stateVersion that m_applied reflects
    bool m_targetReady = false;              // the bound framebuffer is complete
    uint64_t m_targetKey = 0;                // width << 32 | height of the bound colour target
    GlProgram* m_meshProgram = nullptr;      // for the bound shaders, null when they cannot link
    GlProgram* m_quadProgram = nullptr;
};

GlBackend::~GlBackend() {
    if (!m_context.Valid()) return;
    MakeCurrent();
    m_programSet.Release();
    for (Framebuffer& fb : m_framebuffers) glDeleteFramebuffers(1, &fb.fbo);
    glDeleteFramebuffers(1, &m_presentedFbo);
    glDeleteTextures(1, &m_backBuffer.texture);
    glDeleteTextures(1, &m_presented.texture);
    glDeleteTextures(1, &m_whiteTexture);
    if (m_autoDepth) glDeleteRenderbuffers(1, &m_autoDepth->renderbuffer);
    glDeleteSamplers(1, &m_sampler);
    glDeleteVertexArrays(1, &m_quadArray);
    glDeleteBuffers(1, &m_quadBuffer);
    for (auto& target : m_textures) glDeleteTextures(1, &target->texture);
    for (auto& depth : m_depthSurfaces) glDeleteRenderbuffers(1, &depth->renderbuffer);
    for (auto& mesh : m_meshes) {
        glDeleteVertexArrays(1, &mesh->vao);
        glDeleteBuffers(1, &mesh->vertexBuffer);
        glDeleteBuffers(1, &mesh->indexBuffer);
    }
    g_currentBackend = nullptr;
}

bool GlBackend::Init(const D3DPRESENT_PARAMETERS& params) {
    if (!m_context.Create(params.hDeviceWindow)) return false;
    g_currentBackend = this;
    GLint major = 0, minor = 0;
    glGetIntegerv(GL_MAJOR_VERSION, &major);
    glGetIntegerv(GL_MINOR_VERSION, &minor);
    if (major < 4 || (major == 4 && minor < 5)) {
        char text[128];
        std::snprintf(text, sizeof text, "OpenGL 4.5 is needed, but the driver offers %d.%d", major, minor);
        return Fail(text);
    }
    if (D3DGetLayerOptions().verbose && !g_rendererShown) {
        Report("OpenGL renderer: %s, %s", glGetString(GL_RENDERER), glGetString(GL_VERSION));
        g_rendererShown = true;
    }
    glClipControl(GL_LOWER_LEFT, GL_ZERO_TO_ONE);
    glFrontFace(kFrontFace);
    glPixelStorei(GL_PACK_ALIGNMENT, 1);
    glPixelStorei(GL_UNPACK_ALIGNMENT, 1);

    std::string error;
    if (!m_programSet.Init(&error)) return Fail(error);

    m_width = params.BackBufferWidth;
    m_height = params.BackBufferHeight;
    if (!CreateColourTarget(&m_backBuffer, m_width, m_height) || !CreateColourTarget(&m_presented, m_width, m_height))
        return false;
    glCreateFramebuffers(1, &m_presentedFbo);
    glNamedFramebufferTexture(m_presentedFbo, GL_COLOR_ATTACHMENT0, m_presented.texture, 0);
    if (params.EnableAutoDepthStencil) {
        m_autoDepth = std::make_unique<DepthTarget>();
        glCreateRenderbuffers(1, &m_autoDepth->renderbuffer);
        glNamedRenderbufferStorage(m_autoDepth->renderbuffer, GL_DEPTH24_STENCIL8, static_cast<GLsizei>(m_width),
                                   static_cast<GLsizei>(m_height));
    }
    if (!FindFramebuffer(&m_backBuffer, m_autoDepth.get())->complete)
        return Fail("the OpenGL driver cannot draw into the back buffer (framebuffer incomplete)");

    glCreateSamplers(1, &m_sampler);
    glBindSampler(0, m_sampler);
    const uint8_t white[4] = {255, 255, 255, 255};
    glCreateTextures(GL_TEXTURE_2D, 1, &m_whiteTexture);
    glTextureStorage2D(m_whiteTexture, 1, GL_RGBA8, 1, 1);
    glTextureSubImage2D(m_whiteTexture, 0, 0, 0, 1, 1, GL_RGBA, GL_UNSIGNED_BYTE, white);

    glCreateBuffers(1, &m_quadBuffer);
    glNamedBufferStorage(m_quadBuffer, 4 * sizeof(ScreenVertexData), nullptr, GL_DYNAMIC_STORAGE_BIT);
    glCreateVertexArrays(1, &m_quadArray);
    glVertexArrayVertexBuffer(m_quadArray, 0, m_quadBuffer, 0, sizeof(ScreenVertexData));
    glEnableVertexArrayAttrib(m_quadArray, 0);
    glEnableVertexArrayAttrib(m_quadArray, 1);
    glVertexArrayAttribFormat(m_quadArray, 0, 4, GL_FLOAT, GL_FALSE, 0);
    glVertexArrayAttribFormat(m_quadArray, 1, 2, GL_FLOAT, GL_FALSE, offsetof(ScreenVertexData, u));
    glVertexArrayAttribBinding(m_quadArray, 0, 0);
    glVertexArrayAttribBinding(m_quadArray, 1, 0);

    m_readback.resize(static_cast<size_t>(m_width) * m_height * 4);
    if (glGetError() != GL_NO_ERROR) return Fail("the OpenGL driver failed to create the back buffer");
    return true;
}

bool GlBackend::CreateColourTarget(ColourTarget* target, UINT width, UINT height) {
    target->width = width;
    target->height = height;
    glCreateTextures(GL_TEXTURE_2D, 1, &target->texture);
    glTextureStorage2D(target->texture, 1, GL_RGBA8, static_cast<GLsizei>(width), static_cast<GLsizei>(height));
    glClearTexImage(target->texture, 0, GL_RGBA, GL_UNSIGNED_BYTE, nullptr);
    if (glGetError() != GL_NO_ERROR) {
        glDeleteTextures(1, &target->texture);
        target->texture = 0;
        char text[128];
        std::snprintf(text, sizeof text, "out of video memory for a %u x %u render target", width, height);
        return Fail(text);
    }
    return true;
}

bool GlBackend::CreateTexture(IDirect3DTexture9* texture) {
    MakeCurrent();
    auto target = std::make_unique<ColourTarget>();
    if (!CreateColourTarget(target.get(), texture->width, texture->height)) return false;
    if (!FindFramebuffer(target.get(), nullptr)->complete) {
        ForgetFramebuffers(target.get());
        glDeleteTextures(1, &target->texture);
        return Fail("the OpenGL driver cannot draw into an RGBA8 texture (framebuffer incomplete)");
    }
    texture->backendData = target.get();
    texture->level0->backendData = target.get();
    m_textures.push_back(std::move(target));
    return true;
}

bool GlBackend::CreateDepthSurface(IDirect3DSurface9* surface) {
    MakeCurrent();
    auto depth = std::make_unique<DepthTarget>();
    glCreateRenderbuffers(1, &depth->renderbuffer);
    glNamedRenderbufferStorage(depth->renderbuffer, GL_DEPTH24_STENCIL8, static_cast<GLsizei>(surface->width),
                               static_cast<GLsizei>(surface->height));
    if (glGetError() != GL_NO_ERROR) {
        glDeleteRenderbuffers(1, &depth->renderbuffer);
        return Fail("out of video memory for a depth surface");
    }
    surface->backendData = depth.get();
    m_depthSurfaces.push_back(std::move(depth));
    return true;
}

void GlBackend::DestroyTexture(IDirect3DTexture9* texture) {
    auto* target = static_cast<ColourTarget*>(texture->backendData);
    if (!target) return;
    MakeCurrent();
    ForgetFramebuffers(target);
    glDeleteTextures(1, &target->texture);
    Discard(m_textures, target);
    texture->backendData = nullptr;
    texture->level0->backendData = nullptr;
    ForgetAppliedState();
}

void GlBackend::DestroySurface(IDirect3DSurface9* surface) {
    auto* depth = static_cast<DepthTarget*>(surface->backendData);
    surface->backendData = nullptr;
    if (!depth || depth == m_autoDepth.get() || surface->kind != IDirect3DSurface9::Kind::Depth) return;
    MakeCurrent();
    ForgetFramebuffers(depth);
    glDeleteRenderbuffers(1, &depth->renderbuffer);
    Discard(m_depthSurfaces, depth);
    ForgetAppliedState();
}

void GlBackend::BindBackBuffer(IDirect3DSurface9* backBuffer, IDirect3DSurface9* autoDepth) {
    backBuffer->backendData = &m_backBuffer;
    if (autoDepth) autoDepth->backendData = m_autoDepth.get();
}

Framebuffer* GlBackend::FindFramebuffer(const ColourTarget* colour, const DepthTarget* depth) {
    for (Framebuffer& fb : m_framebuffers)
        if (fb.colour == colour && fb.depth == depth) return &fb;
    Framebuffer fb;
    fb.colour = colour;
    fb.depth = depth;
    glCreateFramebuffers(1, &fb.fbo);
    glNamedFramebufferTexture(fb.fbo, GL_COLOR_ATTACHMENT0, colour->texture, 0);
    if (depth) glNamedFramebufferRenderbuffer(fb.fbo, GL_DEPTH_STENCIL_ATTACHMENT, GL_RENDERBUFFER, depth->renderbuffer);
    fb.complete = glCheckNamedFramebufferStatus(fb.fbo, GL_DRAW_FRAMEBUFFER) == GL_FRAMEBUFFER_COMPLETE;
    m_framebuffers.push_back(fb);
    return &m_framebuffers.back();
}

void GlBackend::ForgetFramebuffers(const void* attachment) {
    for (size_t i = m_framebuffers.size(); i-- > 0;) {
        Framebuffer& fb = m_framebuffers[i];
        if (fb.colour != attachment && fb.depth != attachment) continue;
        glDeleteFramebuffers(1, &fb.fbo);
        m_framebuffers.erase(m_framebuffers.begin() + static_cast<std::ptrdiff_t>(i));
    }
}

// ---- shader programs ----

// Compiles the stage and links it with every stage of the other kind, so that a program pair
// that cannot work is reported when the shader is created, not at a draw.
bool GlBackend::AddShaderStage(const char* name, bool vertex, void** backendData) {
    MakeCurrent();
    GlStage* stage = nullptr;
    std::string error;
    const bool added = m_programSet.Add(name, vertex, "OpenGL", &stage, &error);
    if (!added) return Fail(error);
    *backendData = stage;
    return true;
}

void GlBackend::RemoveShaderStage(void* backendData) {
    auto* stage = static_cast<GlStage*>(backendData);
    if (!stage) return;
    MakeCurrent();
    m_programSet.Remove(stage);
    ForgetAppliedState();
    m_meshProgram = m_quadProgram = nullptr;
}

bool GlBackend::CreateVertexShader(IDirect3DVertexShader9* shader) {
    return AddShaderStage(shader->name, true, &shader->backendData);
}

bool GlBackend::CreatePixelShader(IDirect3DPixelShader9* shader) {
    return AddShaderStage(shader->name, false, &shader->backendData);
}

void GlBackend::DestroyVertexShader(IDirect3DVertexShader9* shader) {
    RemoveShaderStage(shader->backendData);
    shader->backendData = nullptr;
}

void GlBackend::DestroyPixelShader(IDirect3DPixelShader9* shader) {
    RemoveShaderStage(shader->backendData);
    shader->backendData = nullptr;
}

// ---- meshes ----

bool GlBackend::CreateMesh(MeshGeometry* mesh) {
    MakeCurrent();
    if (mesh->backendData) return true;
    auto data = std::make_unique<MeshData>();
    glCreateBuffers(1, &data->vertexBuffer);
    glCreateBuffers(1, &data->indexBuffer);
    glNamedBufferStorage(data->vertexBuffer, static_cast<GLsizeiptr>(mesh->vertexCount) * 6 * sizeof(float),
                         mesh->vertexCount ? mesh->vertices : nullptr, 0);
    glNamedBufferStorage(data->indexBuffer, static_cast<GLsizeiptr>(mesh->faceCount) * 3 * sizeof(WORD),
                         mesh->faceCount ? mesh->indices : nullptr, 0);
    glCreateVertexArrays(1, &data->vao);
    glVertexArrayVertexBuffer(data->vao, 0, data->vertexBuffer, 0, 6 * sizeof(float));
    glVertexArrayElementBuffer(data->vao, data->indexBuffer);
    glEnableVertexArrayAttrib(data->vao, 0);
    glEnableVertexArrayAttrib(data->vao, 1);
    glVertexArrayAttribFormat(data->vao, 0, 3, GL_FLOAT, GL_FALSE, 0);
    glVertexArrayAttribFormat(data->vao, 1, 3, GL_FLOAT, GL_FALSE, 3 * sizeof(float));
    glVertexArrayAttribBinding(data->vao, 0, 0);
    glVertexArrayAttribBinding(data->vao, 1, 0);
    data->indexCount = static_cast<GLsizei>(mesh->faceCount * 3);
    if (glGetError() != GL_NO_ERROR) {
        glDeleteVertexArrays(1, &data->vao);
        glDeleteBuffers(1, &data->vertexBuffer);
        glDeleteBuffers(1, &data->indexBuffer);
        return Fail(std::string("out of video memory for mesh '") + mesh->name + "'");
    }
    mesh->backendData = data.get();
    m_meshes.push_back(std::move(data));
    return true;
}

void GlBackend::DestroyMesh(MeshGeometry* mesh) {
    auto* data = static_cast<MeshData*>(mesh->backendData);
    if (!data) return;
    MakeCurrent();
    glDeleteVertexArrays(1, &data->vao);
    glDeleteBuffers(1, &data->vertexBuffer);
    glDeleteBuffers(1, &data->indexBuffer);
    if (m_applied.vertexArray == data->vao) m_applied.vertexArray = kUnknown;
    Discard(m_meshes, data);
    mesh->backendData = nullptr;
}

// ---- state ----

void GlBackend::ApplyTarget(const DeviceState& state) {
    const auto* colour = state.renderTarget ? static_cast<const ColourTarget*>(state.renderTarget->backendData) : nullptr;
    const auto* depth = state.depthStencil ? static_cast<const DepthTarget*>(state.depthStencil->backendData) : nullptr;
    m_targetReady = false;
    if (!colour) return;
    Framebuffer* fb = FindFramebuffer(colour, depth);
    if (!fb->complete) {
        D3DSetLastErrorText("the OpenGL driver cannot draw into this render target with this depth surface");
        return;
    }
    m_targetReady = true;
    if (m_applied.framebuffer != fb->fbo) {
        glBindFramebuffer(GL_DRAW_FRAMEBUFFER, fb->fbo);
        m_applied.framebuffer = fb->fbo;
    }
    const auto width = static_cast<GLsizei>(colour->width), height = static_cast<GLsizei>(colour->height);
    if (m_applied.viewportWidth != width || m_applied.viewportHeight != height) {
        glViewport(0, 0, width, height);
        m_applied.viewportWidth = width;
        m_applied.viewportHeight = height;
    }
    m_targetKey = static_cast<uint64_t>(colour->width) << 32 | colour->height;
}

void GlBackend::ApplySampler(const DeviceState& state) {
    const DWORD* s = state.samplerState;
    DWORD* known = m_applied.sampler;
    const bool all = !m_applied.samplerKnown;
    if (all || s[D3DSAMP_MINFILTER] != known[D3DSAMP_MINFILTER])
        glSamplerParameteri(m_sampler, GL_TEXTURE_MIN_FILTER, static_cast<GLint>(Filter(s[D3DSAMP_MINFILTER])));
    if (all || s[D3DSAMP_MAGFILTER] != known[D3DSAMP_MAGFILTER])
        glSamplerParameteri(m_sampler, GL_TEXTURE_MAG_FILTER, static_cast<GLint>(Filter(s[D3DSAMP_MAGFILTER])));
    if (all || s[D3DSAMP_ADDRESSU] != known[D3DSAMP_ADDRESSU])
        glSamplerParameteri(m_sampler, GL_TEXTURE_WRAP_S, static_cast<GLint>(AddressMode(s[D3DSAMP_ADDRESSU])));
    if (all || s[D3DSAMP_ADDRESSV] != known[D3DSAMP_ADDRESSV])
        glSamplerParameteri(m_sampler, GL_TEXTURE_WRAP_T, static_cast<GLint>(AddressMode(s[D3DSAMP_ADDRESSV])));
    if (all || s[D3DSAMP_BORDERCOLOR] != known[D3DSAMP_BORDERCOLOR]) {
        float border[4];
        ColourToFloats(s[D3DSAMP_BORDERCOLOR], border);
        glSamplerParameterfv(m_sampler, GL_TEXTURE_BORDER_COLOR, border);
    }
    std::memcpy(known, s, sizeof m_applied.sampler);
    m_applied.samplerKnown = true;
}

// Re-applies what the device state says when it changed since the last draw; each GL call only
// when its value differs from the one already set.
void GlBackend::ApplyState(const DeviceState& state) {
    if (state.stateVersion == m_appliedVersion) return;
    m_appliedVersion = state.stateVersion;
    const DWORD* rs = state.renderState;
    ApplyTarget(state);

    ApplyDepthCullBlend(m_applied, rs, state.depthStencil != nullptr);
    const GLenum polygonMode = rs[D3DRS_FILLMODE] == D3DFILL_WIREFRAME ? GL_LINE
                               : rs[D3DRS_FILLMODE] == D3DFILL_POINT   ? GL_POINT
                                                                       : GL_FILL;
    if (m_applied.polygonMode != polygonMode) {
        glPolygonMode(GL_FRONT_AND_BACK, polygonMode);
        m_applied.polygonMode = polygonMode;
    }

    ApplySampler(state);
    // Without a pixel program, texture stage 0 multiplies the texel by the diffuse colour, white
    // here; with no texture that leaves white. A pixel program reading an empty s0 gets black.
    GLuint texture = 0;
    if (state.texture0 && state.texture0->backendData)
        texture = static_cast<const ColourTarget*>(state.texture0->backendData)->texture;
    else if (!state.pixelShader)
        texture = m_whiteTexture;
    if (m_applied.texture != texture) {
        glBindTextureUnit(0, texture);
        m_applied.texture = texture;
    }

    const auto* pixel = state.pixelShader ? static_cast<const GlStage*>(state.pixelShader->backendData) : m_programSet.DefaultPixel();
    const auto* vertex = state.vertexShader ? static_cast<const GlStage*>(state.vertexShader->backendData) : nullptr;
    m_meshProgram = m_programSet.Find(vertex, pixel);
    m_quadProgram = m_programSet.Find(m_programSet.QuadVertex(), pixel);
}

void GlBackend::UseProgram(GlProgram* program, const DeviceState& state) {
    if (m_applied.program != program->program) {
        glUseProgram(program->program);
        m_applied.program = program->program;
    }
    if (program->vsConstLocation >= 0 && program->vsConstUploaded != state.vsConstVersion) {
        glUniform4fv(program->vsConstLocation, program->vertex->constCount, state.vsConst[0]);
        program->vsConstUploaded = state.vsConstVersion;
    }
    if (program->psConstLocation >= 0 && program->psConstUploaded != state.psConstVersion) {
        glUniform4fv(program->psConstLocation, program->pixel->constCount, state.psConst[0]);
        program->psConstUploaded = state.psConstVersion;
    }
    if (program->targetSizeLocation >= 0 && program->targetUploaded != m_targetKey) {
        glUniform2f(program->targetSizeLocation, static_cast<float>(m_targetKey >> 32),
                    static_cast<float>(m_targetKey & 0xFFFFFFFFu));
        program->targetUploaded = m_targetKey;
    }
}

// ---- drawing ----

void GlBackend::Clear(const DeviceState& state, DWORD flags, D3DCOLOR colour, float z, DWORD stencil) {
    MakeCurrent();
    ApplyState(state);
    if (!m_targetReady) return;
    if (flags & D3DCLEAR_TARGET) {
        float rgba[4];
        ColourToFloats(colour, rgba);
        const DWORD mask = m_applied.colourMask;
        SetColourMask(m_applied, 0xF);
        glClearBufferfv(GL_COLOR, 0, rgba);
        SetColourMask(m_applied, mask);
    }
    if (state.depthStencil && (flags & (D3DCLEAR_ZBUFFER | D3DCLEAR_STENCIL))) {
        const int depthMask = m_applied.depthMask;
        SetDepthMask(m_applied, true);
        const GLint s = static_cast<GLint>(stencil & 0xFF);
        if ((flags & D3DCLEAR_ZBUFFER) && (flags & D3DCLEAR_STENCIL))
            glClearBufferfi(GL_DEPTH_STENCIL, 0, z, s);
        else if (flags & D3DCLEAR_ZBUFFER)
            glClearBufferfv(GL_DEPTH, 0, &z);
        else
            glClearBufferiv(GL_STENCIL, 0, &s);
        SetDepthMask(m_applied, depthMask != 0);
    }
}

void GlBackend::DrawMesh(const DeviceState& state, const MeshGeometry& mesh) {
    MakeCurrent();
    ApplyState(state);
    if (!m_targetReady || !m_meshProgram || mesh.faceCount == 0) return;
    if (!mesh.backendData && !CreateMesh(const_cast<MeshGeometry*>(&mesh))) return;
    UseProgram(m_meshProgram, state);
    const auto* data = static_cast<const MeshData*>(mesh.backendData);
    if (m_applied.vertexArray != data->vao) {
        glBindVertexArray(data->vao);
        m_applied.vertexArray = data->vao;
    }
    glDrawElements(GL_TRIANGLES, data->indexCount, GL_UNSIGNED_SHORT, nullptr);
}

// The vertices bypass any vertex program; the pixel program, or texture stage 0, shades them.
void GlBackend::DrawScreenQuad(const DeviceState& state, const ScreenVertexData quad[4]) {
    MakeCurrent();
    ApplyState(state);
    if (!m_targetReady || !m_quadProgram) return;
    UseProgram(m_quadProgram, state);
    glNamedBufferSubData(m_quadBuffer, 0, 4 * sizeof(ScreenVertexData), quad);
    if (m_applied.vertexArray != m_quadArray) {
        glBindVertexArray(m_quadArray);
        m_applied.vertexArray = m_quadArray;
    }
    glDrawArrays(GL_TRIANGLE_STRIP, 0, 4);
}

// Keeps a copy of the back buffer as presented; on a window, draws it into the drawable where the
// window fits it (black bars around), then the window shows it.
void GlBackend::Present() {
    MakeCurrent();
    const auto width = static_cast<GLsizei>(m_width), height = static_cast<GLsizei>(m_height);
    glCopyImageSubData(m_backBuffer.texture, GL_TEXTURE_2D, 0, 0, 0, 0, m_presented.texture, GL_TEXTURE_2D, 0, 0, 0,
                       0, width, height, 1);
    if (!m_context.HasWindow()) {
        glFlush();
        return;
    }
    int drawableWidth = 0, drawableHeight = 0;
    m_context.DrawableSize(&drawableWidth, &drawableHeight);
    glBindFramebuffer(GL_DRAW_FRAMEBUFFER, 0);
    m_applied.framebuffer = 0;
    SetColourMask(m_applied, 0xF);
    const float black[4] = {0.0f, 0.0f, 0.0f, 1.0f};
    glClearBufferfv(GL_COLOR, 0, black);
    if (drawableWidth > 0 && drawableHeight > 0) {
        const PictureRect fit = FitPicture(drawableWidth, drawableHeight, width, height);
        const GLint x = fit.x, y = fit.y, w = fit.width, h = fit.height;
        // Rows of the back buffer run top-down; the window's bottom-up: the blit turns them over.
        glBlitNamedFramebuffer(m_presentedFbo, 0, 0, 0, width, height, x, y + h, x + w, y, GL_COLOR_BUFFER_BIT,
                               w == width && h == height ? GL_NEAREST : GL_LINEAR);
    }
    m_context.Swap();
    m_appliedVersion = UINT64_MAX;  // the target must be bound again
}

bool GlBackend::ReadPresentedImage(uint8_t* rgb, UINT width, UINT height) {
    if (width != m_width || height != m_height) return false;
    MakeCurrent();
    glGetTextureImage(m_presented.texture, 0, GL_RGBA, GL_UNSIGNED_BYTE, static_cast<GLsizei>(m_readback.size()),
                      m_readback.data());
    if (glGetError() != GL_NO_ERROR) return false;
    const size_t pixels = static_cast<size_t>(width) * height;
    const uint8_t* from = m_readback.data();
    for (size_t i = 0; i < pixels; ++i, from += 4, rgb += 3) {
        rgb[0] = from[0];
        rgb[1] = from[1];
        rgb[2] = from[2];
    }
    return true;
}

}  // namespace

DeviceBackend* CreateGlBackend() { return new GlBackend(); }
