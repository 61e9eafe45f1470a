// The GL back end, one for OpenGL 4.5 core natively and WebGL 2 in the browser build: both run
// the OpenGL ES 3.0 calls here, and what they do not share (the context, showing the picture and
// the few calls WebGL lacks) is behind gl_context.h. Direct3D 9's conventions on GL: clip depth
// 0..w (the context's SetUp, or the shader wrapper in WebGL), and the shader wrapper
// (gl_shaders.h) turns clip y over and moves positions half a pixel, so row 0 of every target and
// texture is the picture's top row (texture v = 0 reads it), pixel centres lie on whole
// coordinates and edges through them follow the top-left rule. Objects are bound to be edited
// (WebGL has no direct state access), and the bindings that moves are kept in AppliedState.
// Program texts use c0.., v0, v1, oPos, oT0, oT1, t0, t1, s0, oC0.
// Not here: stencil tests, multisampling, mip levels, sampler stages other than 0, device reset.
#include "platform/d3d/backend.h"
#include "platform/d3d/gl_context.h"
#include "platform/d3d/gl_shaders.h"
#include "platform/d3d/gl_states.h"

#include <cstddef>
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

// A vertex array with its buffers: a mesh's, or the screen quad's.
struct MeshData {
    GLuint vao = 0, vertexBuffer = 0, indexBuffer = 0;
    GLsizei indexCount = 0;
};

// How a vertex array reads its vertices: two float attributes of `size` floats at `offset`.
struct VertexFormat {
    GLsizei stride;
    GLint size[2];
    size_t offset[2];
};
constexpr VertexFormat kMeshFormat = {6 * sizeof(float), {3, 3}, {0, 3 * sizeof(float)}};  // position, normal
constexpr VertexFormat kQuadFormat = {sizeof(ScreenVertexData), {4, 2}, {0, offsetof(ScreenVertexData, u)}};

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

// The sampler as the pixel stage's SampleS0 sees it where the API has no border addressing
// (WebGL): per axis 0 (the GL sampler's own addressing), 1 border, 2 clamp, 3 wrap; the filter;
// the border colour. Natively no program reads it.
struct ShaderSampler {
    GLint address[2] = {0, 0};
    GLint linear = 1;
    float border[4] = {0, 0, 0, 0};
};

ShaderSampler SamplerForShader(const DWORD* s) {
    ShaderSampler out;
    const DWORD modes[2] = {s[D3DSAMP_ADDRESSU], s[D3DSAMP_ADDRESSV]};
    if (modes[0] == D3DTADDRESS_BORDER || modes[1] == D3DTADDRESS_BORDER)
        for (int axis = 0; axis < 2; ++axis)
            out.address[axis] = modes[axis] == D3DTADDRESS_BORDER ? 1 : modes[axis] == D3DTADDRESS_WRAP ? 3 : 2;
    out.linear = s[D3DSAMP_MAGFILTER] == D3DTEXF_LINEAR ? 1 : 0;
    ColourToFloats(s[D3DSAMP_BORDERCOLOR], out.border);
    return out;
}

class GlBackend;
GlBackend* g_currentBackend = nullptr;  // owned here: whose context is current on this thread

class GlBackend final : public DeviceBackend {
public:
    ~GlBackend() override;
    const char* Name() const override { return TUNDRA_GLES ? "webgl" : "gl"; }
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
    GLuint ColourOnlyFramebuffer(GLuint texture);
    bool CreateVertexArray(const VertexFormat& format, const void* vertices, GLsizeiptr vertexBytes, GLenum usage,
                           const WORD* indices, GLsizeiptr indexBytes, MeshData* data);
    void DeleteVertexArray(const MeshData& data);
    bool AddShaderStage(const char* name, bool vertex, void** backendData);
    void RemoveShaderStage(void* backendData);
    Framebuffer* FindFramebuffer(const ColourTarget* colour, const DepthTarget* depth);
    void ForgetFramebuffers(const void* attachment);
    void ForgetAppliedState() { m_applied = AppliedState(); m_appliedVersion = UINT64_MAX; }
    void BindTexture(GLuint texture);
    void BindFramebuffer(GLuint fbo);
    void BindVertexArray(GLuint vao);
    void ApplyState(const DeviceState& state);
    void ApplyTarget(const DeviceState& state);
    void ApplySampler(const DeviceState& state);
    void UseProgram(GlProgram* program, const DeviceState& state);

    GlContext m_context;
    UINT m_width = 0, m_height = 0;
    ColourTarget m_backBuffer;
    ColourTarget m_presented;  // the back buffer as the last Present showed it
    GLuint m_backBufferFbo = 0, m_presentedFbo = 0;  // colour only: the copy's source, the shown and read
    std::unique_ptr<DepthTarget> m_autoDepth;
    GlProgramSet m_programSet;  // the back end's own stages, the device's shader stages, their pairs linked
    std::vector<Framebuffer> m_framebuffers;
    // What the device's objects point to through backendData; freed with them or with the back end.
    std::vector<std::unique_ptr<ColourTarget>> m_textures;
    std::vector<std::unique_ptr<DepthTarget>> m_depthSurfaces;
    std::vector<std::unique_ptr<MeshData>> m_meshes;
    GLuint m_sampler = 0, m_whiteTexture = 0;
    MeshData m_quad;  // the screen quad's vertex array, its buffer written at each draw
    std::vector<uint8_t> m_readback;

    AppliedState m_applied;
    uint64_t m_appliedVersion = UINT64_MAX;  // DeviceState::stateVersion that m_applied reflects
    bool m_targetReady = false;              // the bound framebuffer is complete
    uint64_t m_targetKey = 0;                // width << 32 | height of the bound colour target
    ShaderSampler m_shaderSampler;
    uint64_t m_samplerSerial = 0;            // bumped when m_shaderSampler changes
    GlProgram* m_meshProgram = nullptr;      // for the bound shaders, null when they cannot link
    GlProgram* m_quadProgram = nullptr;
};

GlBackend::~GlBackend() {
    if (!m_context.Valid()) return;
    MakeCurrent();
    m_programSet.Release();
    for (Framebuffer& fb : m_framebuffers) glDeleteFramebuffers(1, &fb.fbo);
    glDeleteFramebuffers(1, &m_backBufferFbo);
    glDeleteFramebuffers(1, &m_presentedFbo);
    glDeleteTextures(1, &m_backBuffer.texture);
    glDeleteTextures(1, &m_presented.texture);
    glDeleteTextures(1, &m_whiteTexture);
    if (m_autoDepth) glDeleteRenderbuffers(1, &m_autoDepth->renderbuffer);
    glDeleteSamplers(1, &m_sampler);
    DeleteVertexArray(m_quad);
    for (auto& target : m_textures) glDeleteTextures(1, &target->texture);
    for (auto& depth : m_depthSurfaces) glDeleteRenderbuffers(1, &depth->renderbuffer);
    for (auto& mesh : m_meshes) DeleteVertexArray(*mesh);
    g_currentBackend = nullptr;
}

bool GlBackend::Init(const D3DPRESENT_PARAMETERS& params) {
    m_width = params.BackBufferWidth;
    m_height = params.BackBufferHeight;
    if (!m_context.Create(params.hDeviceWindow, m_width, m_height)) return false;
    m_context.MakeCurrent();
    g_currentBackend = this;
    if (!m_context.SetUp()) return false;
    glFrontFace(kFrontFace);
    glPixelStorei(GL_PACK_ALIGNMENT, 1);
    glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
    glActiveTexture(GL_TEXTURE0);  // the only unit used

    std::string error;
    if (!m_programSet.Init(&error)) return Fail(error);

    if (!CreateColourTarget(&m_backBuffer, m_width, m_height) || !CreateColourTarget(&m_presented, m_width, m_height))
        return false;
    m_backBufferFbo = ColourOnlyFramebuffer(m_backBuffer.texture);
    m_presentedFbo = ColourOnlyFramebuffer(m_presented.texture);
    if (params.EnableAutoDepthStencil) {
        m_autoDepth = std::make_unique<DepthTarget>();
        glGenRenderbuffers(1, &m_autoDepth->renderbuffer);
        glBindRenderbuffer(GL_RENDERBUFFER, m_autoDepth->renderbuffer);
        glRenderbufferStorage(GL_RENDERBUFFER, GL_DEPTH24_STENCIL8, static_cast<GLsizei>(m_width),
                              static_cast<GLsizei>(m_height));
    }
    if (!FindFramebuffer(&m_backBuffer, m_autoDepth.get())->complete)
        return Fail(std::string(GlContext::kDriver) + " cannot draw into the back buffer (framebuffer incomplete)");

    glGenSamplers(1, &m_sampler);
    glBindSampler(0, m_sampler);
    const uint8_t white[4] = {255, 255, 255, 255};
    glGenTextures(1, &m_whiteTexture);
    BindTexture(m_whiteTexture);
    glTexStorage2D(GL_TEXTURE_2D, 1, GL_RGBA8, 1, 1);
    glTexSubImage2D(GL_TEXTURE_2D, 0, 0, 0, 1, 1, GL_RGBA, GL_UNSIGNED_BYTE, white);

    if (!CreateVertexArray(kQuadFormat, nullptr, 4 * sizeof(ScreenVertexData), GL_DYNAMIC_DRAW, nullptr, 0, &m_quad)) return false;
    m_readback.resize(static_cast<size_t>(m_width) * m_height * 4);
    if (glGetError() != GL_NO_ERROR) return Fail(std::string(GlContext::kDriver) + " failed to create the back buffer");
    return true;
}

void GlBackend::BindTexture(GLuint texture) {
    if (m_applied.texture == texture) return;
    glBindTexture(GL_TEXTURE_2D, texture);
    m_applied.texture = texture;
}

// The draw binding is the one cached; reads bind their source themselves.
void GlBackend::BindFramebuffer(GLuint fbo) {
    if (m_applied.framebuffer == fbo) return;
    glBindFramebuffer(GL_DRAW_FRAMEBUFFER, fbo);
    m_applied.framebuffer = fbo;
}

void GlBackend::BindVertexArray(GLuint vao) {
    if (m_applied.vertexArray == vao) return;
    glBindVertexArray(vao);
    m_applied.vertexArray = vao;
}

bool GlBackend::CreateColourTarget(ColourTarget* target, UINT width, UINT height) {
    target->width = width;
    target->height = height;
    glGenTextures(1, &target->texture);
    BindTexture(target->texture);
    glTexStorage2D(GL_TEXTURE_2D, 1, GL_RGBA8, static_cast<GLsizei>(width), static_cast<GLsizei>(height));
    GlClearNewTexture(target->texture);
    if (glGetError() != GL_NO_ERROR) {
        glDeleteTextures(1, &target->texture);
        m_applied.texture = kUnknown;
        target->texture = 0;
        char text[128];
        std::snprintf(text, sizeof text, "out of video memory for a %u x %u render target", width, height);
        return Fail(text);
    }
    return true;
}

GLuint GlBackend::ColourOnlyFramebuffer(GLuint texture) {
    GLuint fbo = 0;
    glGenFramebuffers(1, &fbo);
    BindFramebuffer(fbo);
    glFramebufferTexture2D(GL_DRAW_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, texture, 0);
    return fbo;
}

bool GlBackend::CreateTexture(IDirect3DTexture9* texture) {
    MakeCurrent();
    auto target = std::make_unique<ColourTarget>();
    if (!CreateColourTarget(target.get(), texture->width, texture->height)) return false;
    if (!FindFramebuffer(target.get(), nullptr)->complete) {
        ForgetFramebuffers(target.get());
        glDeleteTextures(1, &target->texture);
        m_applied.texture = kUnknown;
        return Fail(std::string(GlContext::kDriver) + " cannot draw into an RGBA8 texture (framebuffer incomplete)");
    }
    texture->backendData = target.get();
    texture->level0->backendData = target.get();
    m_textures.push_back(std::move(target));
    return true;
}

bool GlBackend::CreateDepthSurface(IDirect3DSurface9* surface) {
    MakeCurrent();
    auto depth = std::make_unique<DepthTarget>();
    glGenRenderbuffers(1, &depth->renderbuffer);
    glBindRenderbuffer(GL_RENDERBUFFER, depth->renderbuffer);
    glRenderbufferStorage(GL_RENDERBUFFER, GL_DEPTH24_STENCIL8, static_cast<GLsizei>(surface->width),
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
    fb.fbo = ColourOnlyFramebuffer(colour->texture);
    if (depth)
        glFramebufferRenderbuffer(GL_DRAW_FRAMEBUFFER, GL_DEPTH_STENCIL_ATTACHMENT, GL_RENDERBUFFER, depth->renderbuffer);
    fb.complete = glCheckFramebufferStatus(GL_DRAW_FRAMEBUFFER) == GL_FRAMEBUFFER_COMPLETE;
    m_framebuffers.push_back(fb);
    return &m_framebuffers.back();
}

void GlBackend::ForgetFramebuffers(const void* attachment) {
    for (size_t i = m_framebuffers.size(); i-- > 0;) {
        Framebuffer& fb = m_framebuffers[i];
        if (fb.colour != attachment && fb.depth != attachment) continue;
        if (m_applied.framebuffer == fb.fbo) m_applied.framebuffer = kUnknown;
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
    const bool added = m_programSet.Add(name, vertex, GlContext::kApi, &stage, &error);
    m_applied.program = kUnknown;  // linking may leave no program in use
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

// The vertex array is bound before its index buffer, which it keeps (and which WebGL then holds to
// indices); without indices it has no index buffer.
bool GlBackend::CreateVertexArray(const VertexFormat& format, const void* vertices, GLsizeiptr vertexBytes,
                                  GLenum usage, const WORD* indices, GLsizeiptr indexBytes, MeshData* data) {
    glGenVertexArrays(1, &data->vao);
    glGenBuffers(1, &data->vertexBuffer);
    BindVertexArray(data->vao);
    glBindBuffer(GL_ARRAY_BUFFER, data->vertexBuffer);
    glBufferData(GL_ARRAY_BUFFER, vertexBytes, vertices, usage);
    if (indexBytes) {
        glGenBuffers(1, &data->indexBuffer);
        glBindBuffer(GL_ELEMENT_ARRAY_BUFFER, data->indexBuffer);
        glBufferData(GL_ELEMENT_ARRAY_BUFFER, indexBytes, indices, GL_STATIC_DRAW);
    }
    for (GLuint i = 0; i < 2; ++i) {
        glEnableVertexAttribArray(i);
        glVertexAttribPointer(i, format.size[i], GL_FLOAT, GL_FALSE, format.stride,
                              reinterpret_cast<const void*>(format.offset[i]));
    }
    data->indexCount = static_cast<GLsizei>(indexBytes / sizeof(WORD));
    if (glGetError() == GL_NO_ERROR) return true;
    DeleteVertexArray(*data);
    return false;
}

void GlBackend::DeleteVertexArray(const MeshData& data) {
    if (m_applied.vertexArray == data.vao) m_applied.vertexArray = kUnknown;
    glDeleteVertexArrays(1, &data.vao);
    glDeleteBuffers(1, &data.vertexBuffer);
    glDeleteBuffers(1, &data.indexBuffer);
}

bool GlBackend::CreateMesh(MeshGeometry* mesh) {
    MakeCurrent();
    if (mesh->backendData) return true;
    auto data = std::make_unique<MeshData>();
    const GLsizeiptr vertexBytes = static_cast<GLsizeiptr>(mesh->vertexCount) * 6 * sizeof(float);
    const GLsizeiptr indexBytes = static_cast<GLsizeiptr>(mesh->faceCount) * 3 * sizeof(WORD);
    if (!CreateVertexArray(kMeshFormat, mesh->vertexCount ? mesh->vertices : nullptr, vertexBytes, GL_STATIC_DRAW,
                           mesh->faceCount ? mesh->indices : nullptr, indexBytes, data.get()))
        return Fail(std::string("out of video memory for mesh '") + mesh->name + "'");
    mesh->backendData = data.get();
    m_meshes.push_back(std::move(data));
    return true;
}

void GlBackend::DestroyMesh(MeshGeometry* mesh) {
    auto* data = static_cast<MeshData*>(mesh->backendData);
    if (!data) return;
    MakeCurrent();
    DeleteVertexArray(*data);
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
        Fail(std::string(GlContext::kDriver) + " cannot draw into this render target with this depth surface");
        return;
    }
    m_targetReady = true;
    BindFramebuffer(fb->fbo);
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
        GlSetBorderColour(m_sampler, border);
    }
    if (all || s[D3DSAMP_ADDRESSU] != known[D3DSAMP_ADDRESSU] || s[D3DSAMP_ADDRESSV] != known[D3DSAMP_ADDRESSV] ||
        s[D3DSAMP_MAGFILTER] != known[D3DSAMP_MAGFILTER] || s[D3DSAMP_BORDERCOLOR] != known[D3DSAMP_BORDERCOLOR]) {
        m_shaderSampler = SamplerForShader(s);
        ++m_samplerSerial;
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
    GlApplyFillMode(m_applied, rs[D3DRS_FILLMODE]);

    ApplySampler(state);
    // Without a pixel program, texture stage 0 multiplies the texel by the diffuse colour, white
    // here; with no texture that leaves white. A pixel program reading an empty s0 gets black.
    GLuint texture = 0;
    if (state.texture0 && state.texture0->backendData)
        texture = static_cast<const ColourTarget*>(state.texture0->backendData)->texture;
    else if (!state.pixelShader)
        texture = m_whiteTexture;
    BindTexture(texture);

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
    if (program->addressLocation >= 0 && program->samplerUploaded != m_samplerSerial) {
        glUniform2i(program->addressLocation, m_shaderSampler.address[0], m_shaderSampler.address[1]);
        if (program->borderLocation >= 0) glUniform4fv(program->borderLocation, 1, m_shaderSampler.border);
        if (program->linearLocation >= 0) glUniform1i(program->linearLocation, m_shaderSampler.linear);
        program->samplerUploaded = m_samplerSerial;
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
    BindVertexArray(data->vao);
    glDrawElements(GL_TRIANGLES, data->indexCount, GL_UNSIGNED_SHORT, nullptr);
}

// The vertices bypass any vertex program; the pixel program, or texture stage 0, shades them.
void GlBackend::DrawScreenQuad(const DeviceState& state, const ScreenVertexData quad[4]) {
    MakeCurrent();
    ApplyState(state);
    if (!m_targetReady || !m_quadProgram) return;
    UseProgram(m_quadProgram, state);
    BindVertexArray(m_quad.vao);
    glBindBuffer(GL_ARRAY_BUFFER, m_quad.vertexBuffer);
    glBufferSubData(GL_ARRAY_BUFFER, 0, 4 * sizeof(ScreenVertexData), quad);
    glDrawArrays(GL_TRIANGLE_STRIP, 0, 4);
}

// Keeps a copy of the back buffer as presented, then shows it where the context shows.
void GlBackend::Present() {
    MakeCurrent();
    const auto width = static_cast<int>(m_width), height = static_cast<int>(m_height);
    SetColourMask(m_applied, 0xF);
    GlCopyPicture(m_backBuffer.texture, m_backBufferFbo, m_presented.texture, m_presentedFbo, width, height);
    m_context.Show(m_presentedFbo, width, height);
    m_applied.framebuffer = kUnknown;
    m_appliedVersion = UINT64_MAX;  // the target must be bound again
}

bool GlBackend::ReadPresentedImage(uint8_t* rgb, UINT width, UINT height) {
    if (width != m_width || height != m_height) return false;
    MakeCurrent();
    glBindFramebuffer(GL_READ_FRAMEBUFFER, m_presentedFbo);
    glReadPixels(0, 0, static_cast<GLsizei>(width), static_cast<GLsizei>(height), GL_RGBA, GL_UNSIGNED_BYTE,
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
