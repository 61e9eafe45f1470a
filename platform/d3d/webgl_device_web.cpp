// The WebGL 2 back end of the browser build: the OpenGL 4.5 back end's design (gl_device.cpp) on
// OpenGL ES 3.0, with the same shader wrapper (gl_shaders.h, GLSL ES dialect) and state mapping
// (gl_states.h), so it keeps Direct3D 9's rules the same way: clip y turned over and positions
// moved half a pixel (pixel centres on whole coordinates, the top-left rule), row 0 of every
// target the picture's top row, culling of clockwise front faces, the blends and the glow chain.
// What WebGL 2 lacks becomes:
// - glClipControl (depth 0..w): the wrapper maps clip z to 2z - w (same clip planes and depth);
// - border colours (D3DTADDRESS_BORDER): the sampler clamps and the pixel stage fetches and filters
//   the texels itself, returning the border colour outside (SampleS0 in gl_shaders.cpp);
// - direct state access: objects are bound to be edited, and the cached bindings forgotten;
// - glCopyImageSubData (the presented copy): a same-size glBlitFramebuffer, nearest, bit-exact;
// - glClearTexImage (new targets start black): WebGL hands out every new texture zeroed;
// - glGetTextureImage (reading the presented picture): glReadPixels from its framebuffer;
// - glPolygonMode: wireframe and point fill are drawn solid (the show fills only);
// - GLSL `precise`, `layout(binding)`, default float precision: see gl_shaders.cpp.
// The canvas is the back buffer's size; the page scales it to the window with its aspect kept.
// Not here: stencil tests, multisampling, mip levels, sampler stages other than 0, device reset.
#include "platform/d3d/auto_backend.h"
#include "platform/d3d/backend.h"
#include "platform/d3d/gl_shaders.h"
#include "platform/d3d/gl_states.h"
#include "platform/window/web_page.h"

#include <emscripten/html5.h>

#include <cstddef>
#include <cstdio>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

namespace {

// One RGBA8 texture with a single level, made by CreateColourTarget. The same object serves as a
// render target and as texture0. Its size sets the viewport and the shaders' target size.
struct ColourTarget {
    GLuint texture = 0;
    UINT width = 0, height = 0;
};

// Owned either by m_autoDepth or by m_depthSurfaces, never by both.
struct DepthTarget {
    GLuint renderbuffer = 0;  // D24S8
};

// One cached GL framebuffer per pair of colour and depth target, where depth may be null, found or
// made by FindFramebuffer. complete is checked once at creation, so an incomplete pair stays
// cached and is found again without a new check.
struct Framebuffer {
    const ColourTarget* colour = nullptr;
    const DepthTarget* depth = nullptr;
    GLuint fbo = 0;
    bool complete = false;
};

// The vertex array records both attribute layouts and the index buffer binding, so a draw only has
// to bind vao. indexCount is three per face.
struct MeshData {
    GLuint vao = 0, vertexBuffer = 0, indexBuffer = 0;
    GLsizei indexCount = 0;
};

constexpr GLenum kFrontFace = GL_CCW;  // clockwise on screen in Direct3D, turned over by clip y


// Removes item by moving the last element into its slot and popping, so the order is not kept and
// the unique_ptr frees the item. An item not in the list leaves the list unchanged.
template <typename T>
void Discard(std::vector<std::unique_ptr<T>>& owned, const T* item) {
    for (size_t i = 0; i < owned.size(); ++i)
        if (owned[i].get() == item) {
            owned[i] = std::move(owned.back());
            owned.pop_back();
            return;
        }
}

// Records the message as the layer's last error text and returns false, so failing paths can end
// with return Fail(...).
bool Fail(const std::string& what) {
    D3DSetLastErrorText(what.c_str());
    return false;
}

// The sampler as the pixel stage's SampleS0 sees it: per axis 0 (the GL sampler's own
// addressing), 1 border, 2 clamp, 3 wrap; the filter; the border colour.
struct ShaderSampler {
    // Both axes stay 0 unless at least one of U and V is D3DTADDRESS_BORDER; see SamplerForShader.
    GLint address[2] = {0, 0};
    GLint linear = 1;
    float border[4] = {0, 0, 0, 0};
};

// Example: U = BORDER and V = WRAP give address {1, 3}, while U = CLAMP and V = WRAP give {0, 0},
// which leaves addressing to the GL sampler set in ApplySampler. Once an axis is BORDER, every
// mode other than BORDER or WRAP becomes 2, clamp.
ShaderSampler SamplerForShader(const DWORD* s) {
    ShaderSampler out;
    const DWORD modes[2] = {s[D3DSAMP_ADDRESSU], s[D3DSAMP_ADDRESSV]};
    if (modes[0] == D3DTADDRESS_BORDER || modes[1] == D3DTADDRESS_BORDER)
        for (int axis = 0; axis < 2; ++axis)
            out.address[axis] = modes[axis] == D3DTADDRESS_BORDER ? 1 : modes[axis] == D3DTADDRESS_WRAP ? 3 : 2;
    // Only the magnification filter decides whether SampleS0 filters linearly; the minification
    // filter reaches only the GL sampler.
    out.linear = s[D3DSAMP_MAGFILTER] == D3DTEXF_LINEAR ? 1 : 0;
    // The border colour is converted every time, even when no axis uses it.
    ColourToFloats(s[D3DSAMP_BORDERCOLOR], out.border);
    return out;
}

// Implements DeviceBackend on a WebGL 2 context. The entry points that touch GL make the context
// current first. Clear and the draws go through ApplyState, which skips all state work while the
// device's stateVersion is unchanged.
class WebGlBackend final : public DeviceBackend {
public:
    ~WebGlBackend() override;
    const char* Name() const override { return "webgl"; }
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
    void MakeCurrent() { emscripten_webgl_make_context_current(m_context); }
    bool CreateColourTarget(ColourTarget* target, UINT width, UINT height);
    GLuint ColourOnlyFramebuffer(GLuint texture);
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

    // Handle from emscripten_webgl_create_context; a value <= 0 means no context, which the
    // destructor checks.
    EMSCRIPTEN_WEBGL_CONTEXT_HANDLE m_context = 0;
    UINT m_width = 0, m_height = 0;
    // Drawn into like any other target; BindBackBuffer hands its address to the device's
    // back-buffer surface.
    ColourTarget m_backBuffer;
    // Holds the back buffer as of the last Present. The canvas is blitted from it, and
    // ReadPresentedImage reads it.
    ColourTarget m_presented;
    GLuint m_backBufferFbo = 0, m_presentedFbo = 0;  // colour only: the copy's source and the read's
    // Null unless the present parameters asked for an automatic depth-stencil. Owned here and
    // deleted only by the destructor, never by DestroySurface.
    std::unique_ptr<DepthTarget> m_autoDepth;
    GlProgramSet m_programSet;  // the back end's own stages, the device's shader stages, their pairs linked
    // Searched linearly by FindFramebuffer. push_back and erase move elements, so a Framebuffer
    // pointer is good only until the next FindFramebuffer or ForgetFramebuffers call.
    std::vector<Framebuffer> m_framebuffers;
    std::vector<std::unique_ptr<ColourTarget>> m_textures;
    std::vector<std::unique_ptr<DepthTarget>> m_depthSurfaces;
    std::vector<std::unique_ptr<MeshData>> m_meshes;
    GLuint m_sampler = 0, m_whiteTexture = 0, m_quadArray = 0, m_quadBuffer = 0;
    // Sized to width x height x 4 in Init, enough for glReadPixels' RGBA rows.
    std::vector<uint8_t> m_readback;

    // Cache of what GL has bound and set. The Bind helpers compare against it, and kUnknown in a
    // field makes the next call go to GL.
    AppliedState m_applied;
    // The stateVersion of the last DeviceState applied; setting it to UINT64_MAX makes the next
    // ApplyState run in full.
    uint64_t m_appliedVersion = UINT64_MAX;
    // False when the current state has no colour target or its framebuffer is incomplete; Clear
    // and the draws then do nothing.
    bool m_targetReady = false;
    // Width in the high 32 bits, height in the low 32. For example, 640 x 480 gives (640 << 32) |
    // 480, which UseProgram unpacks into the uniform (640.0, 480.0).
    uint64_t m_targetKey = 0;
    ShaderSampler m_shaderSampler;
    uint64_t m_samplerSerial = 0;  // bumped when m_shaderSampler changes
    // Looked up in ApplyState. A null program makes the matching draw return early, and
    // RemoveShaderStage nulls both.
    GlProgram* m_meshProgram = nullptr;
    GlProgram* m_quadProgram = nullptr;
};

WebGlBackend::~WebGlBackend() {
    // Init may have failed before a context existed; then no GL object was made and there is
    // nothing to delete.
    if (m_context <= 0) return;
    MakeCurrent();
    m_programSet.Release();
    // glDelete* calls skip the name 0, so members a half-finished Init never created need no
    // checks.
    for (Framebuffer& fb : m_framebuffers) glDeleteFramebuffers(1, &fb.fbo);
    glDeleteFramebuffers(1, &m_backBufferFbo);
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
    // Destroyed last, after every object has been deleted with the context current.
    emscripten_webgl_destroy_context(m_context);
}

bool WebGlBackend::Init(const D3DPRESENT_PARAMETERS& params) {
    const char* canvas = CanvasOfWindow(params.hDeviceWindow);
    if (!canvas) canvas = "#canvas";
    EmscriptenWebGLContextAttributes attributes;
    emscripten_webgl_init_context_attributes(&attributes);
    attributes.majorVersion = 2;
    attributes.minorVersion = 0;
    // The canvas gets no alpha, depth, stencil or antialiasing. All drawing goes to the back end's
    // own textures and renderbuffers, and the canvas only receives Present's blit.
    attributes.alpha = EM_FALSE;
    attributes.depth = EM_FALSE;
    attributes.stencil = EM_FALSE;
    attributes.antialias = EM_FALSE;
    attributes.premultipliedAlpha = EM_FALSE;
    attributes.preserveDrawingBuffer = EM_TRUE;  // the canvas keeps the picture between presents
    attributes.powerPreference = EM_WEBGL_POWER_PREFERENCE_HIGH_PERFORMANCE;
    m_context = emscripten_webgl_create_context(canvas, &attributes);
    // m_context stays <= 0 here, so the destructor will do nothing.
    if (m_context <= 0) return Fail("this browser offers no WebGL 2");
    MakeCurrent();
    m_width = params.BackBufferWidth;
    m_height = params.BackBufferHeight;
    // The canvas matches the back buffer, so Present's blit to it is same-size.
    emscripten_set_canvas_element_size(canvas, static_cast<int>(m_width), static_cast<int>(m_height));
    if (D3DGetLayerOptions().verbose)
        std::printf("tundra: WebGL renderer: %s, %s\n", glGetString(GL_RENDERER), glGetString(GL_VERSION));
    glFrontFace(kFrontFace);
    // Alignment 1 makes glReadPixels and texture uploads use rows without padding, whatever the
    // width.
    glPixelStorei(GL_PACK_ALIGNMENT, 1);
    glPixelStorei(GL_UNPACK_ALIGNMENT, 1);

    std::string error;
    // Makes the back end's own shader stages, which ApplyState later asks for through DefaultPixel
    // and QuadVertex.
    if (!m_programSet.Init(&error)) return Fail(error);

    // Both targets are the back buffer's size; Present's 1:1 blits and ReadPresentedImage's size
    // check depend on that.
    if (!CreateColourTarget(&m_backBuffer, m_width, m_height) || !CreateColourTarget(&m_presented, m_width, m_height))
        return false;
    // Colour-only framebuffers for Present's blits and for the read. Drawing uses a separate
    // framebuffer from FindFramebuffer that carries the depth surface too.
    m_backBufferFbo = ColourOnlyFramebuffer(m_backBuffer.texture);
    m_presentedFbo = ColourOnlyFramebuffer(m_presented.texture);
    if (params.EnableAutoDepthStencil) {
        m_autoDepth = std::make_unique<DepthTarget>();
        glGenRenderbuffers(1, &m_autoDepth->renderbuffer);
        glBindRenderbuffer(GL_RENDERBUFFER, m_autoDepth->renderbuffer);
        glRenderbufferStorage(GL_RENDERBUFFER, GL_DEPTH24_STENCIL8, static_cast<GLsizei>(m_width),
                              static_cast<GLsizei>(m_height));
    }
    // Also caches the framebuffer for the back buffer with the automatic depth surface (null if
    // none), the pair ApplyTarget will look up.
    if (!FindFramebuffer(&m_backBuffer, m_autoDepth.get())->complete)
        return Fail("WebGL cannot draw into the back buffer (framebuffer incomplete)");

    glGenSamplers(1, &m_sampler);
    // One sampler object on unit 0 for the whole context; ApplySampler only changes its
    // parameters.
    glBindSampler(0, m_sampler);
    // A 1 x 1 white texel, bound when there is neither a pixel shader nor a usable texture; see
    // ApplyState.
    const uint8_t white[4] = {255, 255, 255, 255};
    glGenTextures(1, &m_whiteTexture);
    BindTexture(m_whiteTexture);
    glTexStorage2D(GL_TEXTURE_2D, 1, GL_RGBA8, 1, 1);
    glTexSubImage2D(GL_TEXTURE_2D, 0, 0, 0, 1, 1, GL_RGBA, GL_UNSIGNED_BYTE, white);

    glGenBuffers(1, &m_quadBuffer);
    glGenVertexArrays(1, &m_quadArray);
    BindVertexArray(m_quadArray);
    glBindBuffer(GL_ARRAY_BUFFER, m_quadBuffer);
    // Room for four vertices and no data yet; DrawScreenQuad refills it on each call.
    glBufferData(GL_ARRAY_BUFFER, 4 * sizeof(ScreenVertexData), nullptr, GL_DYNAMIC_DRAW);
    glEnableVertexAttribArray(0);
    glEnableVertexAttribArray(1);
    // Attribute 0 takes four floats from the start of each ScreenVertexData, and attribute 1 takes
    // two floats from its u member. The vertex array keeps these with the buffer.
    glVertexAttribPointer(0, 4, GL_FLOAT, GL_FALSE, sizeof(ScreenVertexData), nullptr);
    glVertexAttribPointer(1, 2, GL_FLOAT, GL_FALSE, sizeof(ScreenVertexData),
                          reinterpret_cast<const void*>(offsetof(ScreenVertexData, u)));

    m_readback.resize(static_cast<size_t>(m_width) * m_height * 4);
    // One glGetError covers the steps above that were not checked one by one.
    if (glGetError() != GL_NO_ERROR) return Fail("WebGL failed to create the back buffer");
    return true;
}

void WebGlBackend::BindTexture(GLuint texture) {
    // Skips the GL call when the name is already bound. Everything here uses unit 0, the only
    // sampler stage handled.
    if (m_applied.texture == texture) return;
    glActiveTexture(GL_TEXTURE0);
    glBindTexture(GL_TEXTURE_2D, texture);
    m_applied.texture = texture;
}

void WebGlBackend::BindFramebuffer(GLuint fbo) {
    // Any glBindFramebuffer issued directly, outside this helper, must update
    // m_applied.framebuffer, as Present does by marking it kUnknown.
    if (m_applied.framebuffer == fbo) return;
    glBindFramebuffer(GL_FRAMEBUFFER, fbo);
    m_applied.framebuffer = fbo;
}

void WebGlBackend::BindVertexArray(GLuint vao) {
    if (m_applied.vertexArray == vao) return;
    glBindVertexArray(vao);
    m_applied.vertexArray = vao;
}

// New textures are zeroed by WebGL itself: the black that glClearTexImage gives natively.
bool WebGlBackend::CreateColourTarget(ColourTarget* target, UINT width, UINT height) {
    // One level of RGBA8 at the given size, with no pixel data passed.
    target->width = width;
    target->height = height;
    glGenTextures(1, &target->texture);
    BindTexture(target->texture);
    glTexStorage2D(GL_TEXTURE_2D, 1, GL_RGBA8, static_cast<GLsizei>(width), static_cast<GLsizei>(height));
    if (glGetError() != GL_NO_ERROR) {
        glDeleteTextures(1, &target->texture);
        // BindTexture recorded the name just deleted, and GL's binding fell back to 0. Marking the
        // cache unknown forces the next bind to reach GL.
        m_applied.texture = kUnknown;
        target->texture = 0;
        char text[128];
        std::snprintf(text, sizeof text, "out of video memory for a %u x %u render target", width, height);
        return Fail(text);
    }
    return true;
}

// Leaves the new framebuffer bound through the cache. FindFramebuffer relies on this to attach the
// depth surface and check completeness on it.
GLuint WebGlBackend::ColourOnlyFramebuffer(GLuint texture) {
    GLuint fbo = 0;
    glGenFramebuffers(1, &fbo);
    BindFramebuffer(fbo);
    glFramebufferTexture2D(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, texture, 0);
    return fbo;
}

bool WebGlBackend::CreateTexture(IDirect3DTexture9* texture) {
    MakeCurrent();
    auto target = std::make_unique<ColourTarget>();
    if (!CreateColourTarget(target.get(), texture->width, texture->height)) return false;
    // A texture that cannot be drawn into is refused here; otherwise its colour-only framebuffer
    // stays cached as complete.
    if (!FindFramebuffer(target.get(), nullptr)->complete) {
        // Drops the incomplete framebuffer just cached before its texture goes. target itself is
        // freed when the unique_ptr leaves scope.
        ForgetFramebuffers(target.get());
        glDeleteTextures(1, &target->texture);
        m_applied.texture = kUnknown;
        return Fail("WebGL cannot draw into an RGBA8 texture (framebuffer incomplete)");
    }
    // The texture and its level-0 surface share one ColourTarget, so the same GL texture is
    // sampled as texture0 and drawn into as render target. m_textures owns it.
    texture->backendData = target.get();
    texture->level0->backendData = target.get();
    m_textures.push_back(std::move(target));
    return true;
}

// D24S8 like the automatic depth surface, sized from the surface. On a GL error the renderbuffer
// is deleted, the DepthTarget freed by its unique_ptr, and backendData left untouched.
bool WebGlBackend::CreateDepthSurface(IDirect3DSurface9* surface) {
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

void WebGlBackend::DestroyTexture(IDirect3DTexture9* texture) {
    // Null means never created or already destroyed.
    auto* target = static_cast<ColourTarget*>(texture->backendData);
    if (!target) return;
    MakeCurrent();
    // Framebuffers using the target go first, then the texture. Discard frees the ColourTarget,
    // which is why both backendData pointers are cleared.
    ForgetFramebuffers(target);
    glDeleteTextures(1, &target->texture);
    Discard(m_textures, target);
    texture->backendData = nullptr;
    texture->level0->backendData = nullptr;
    // The full cache reset also makes the next ApplyState run again. A state still naming this
    // texture then finds its backendData null.
    ForgetAppliedState();
}

void WebGlBackend::DestroySurface(IDirect3DSurface9* surface) {
    auto* depth = static_cast<DepthTarget*>(surface->backendData);
    // Cleared before the checks, so surfaces that return early also lose their pointer.
    surface->backendData = nullptr;
    // Only Depth-kind surfaces own a DepthTarget in m_depthSurfaces. The automatic one belongs to
    // m_autoDepth, and other surfaces carry a ColourTarget belonging to the back end or to their
    // texture.
    if (!depth || depth == m_autoDepth.get() || surface->kind != IDirect3DSurface9::Kind::Depth) return;
    MakeCurrent();
    ForgetFramebuffers(depth);
    glDeleteRenderbuffers(1, &depth->renderbuffer);
    Discard(m_depthSurfaces, depth);
    ForgetAppliedState();
}

// No GL work: hands the back end's own targets to the device's surfaces so ApplyTarget finds them
// through backendData. autoDepth gets null when Init made no automatic depth surface.
void WebGlBackend::BindBackBuffer(IDirect3DSurface9* backBuffer, IDirect3DSurface9* autoDepth) {
    backBuffer->backendData = &m_backBuffer;
    if (autoDepth) autoDepth->backendData = m_autoDepth.get();
}

// Example: drawing into texture T with depth D, then into T alone, caches two entries, (T, D) and
// (T, null), each with its own framebuffer object.
Framebuffer* WebGlBackend::FindFramebuffer(const ColourTarget* colour, const DepthTarget* depth) {
    for (Framebuffer& fb : m_framebuffers)
        if (fb.colour == colour && fb.depth == depth) return &fb;
    Framebuffer fb;
    fb.colour = colour;
    fb.depth = depth;
    fb.fbo = ColourOnlyFramebuffer(colour->texture);
    if (depth) glFramebufferRenderbuffer(GL_FRAMEBUFFER, GL_DEPTH_STENCIL_ATTACHMENT, GL_RENDERBUFFER, depth->renderbuffer);
    // Checked on the framebuffer ColourOnlyFramebuffer has just bound.
    fb.complete = glCheckFramebufferStatus(GL_FRAMEBUFFER) == GL_FRAMEBUFFER_COMPLETE;
    m_framebuffers.push_back(fb);
    return &m_framebuffers.back();
}

void WebGlBackend::ForgetFramebuffers(const void* attachment) {
    // Walks backwards so erasing entry i does not skip the next one. A match on either side
    // removes the entry, since attachment may be a colour or a depth target.
    for (size_t i = m_framebuffers.size(); i-- > 0;) {
        Framebuffer& fb = m_framebuffers[i];
        if (fb.colour != attachment && fb.depth != attachment) continue;
        // Deleting a bound framebuffer makes GL fall back to 0, so the cached binding is marked
        // unknown.
        if (m_applied.framebuffer == fb.fbo) m_applied.framebuffer = kUnknown;
        glDeleteFramebuffers(1, &fb.fbo);
        m_framebuffers.erase(m_framebuffers.begin() + static_cast<std::ptrdiff_t>(i));
    }
}

// ---- shader programs ----

bool WebGlBackend::AddShaderStage(const char* name, bool vertex, void** backendData) {
    MakeCurrent();
    GlStage* stage = nullptr;
    std::string error;
    const bool added = m_programSet.Add(name, vertex, "WebGL", &stage, &error);
    m_applied.program = kUnknown;  // linking left no program in use
    // On failure backendData keeps whatever it held.
    if (!added) return Fail(error);
    *backendData = stage;
    return true;
}

void WebGlBackend::RemoveShaderStage(void* backendData) {
    auto* stage = static_cast<GlStage*>(backendData);
    // Null when creation failed: nothing to remove.
    if (!stage) return;
    MakeCurrent();
    m_programSet.Remove(stage);
    // Removing a stage may take linked programs with it. So the cached program, the state version
    // and both program pointers are dropped, and the next ApplyState looks the programs up again.
    ForgetAppliedState();
    m_meshProgram = m_quadProgram = nullptr;
}

bool WebGlBackend::CreateVertexShader(IDirect3DVertexShader9* shader) {
    return AddShaderStage(shader->name, true, &shader->backendData);
}

bool WebGlBackend::CreatePixelShader(IDirect3DPixelShader9* shader) {
    return AddShaderStage(shader->name, false, &shader->backendData);
}

void WebGlBackend::DestroyVertexShader(IDirect3DVertexShader9* shader) {
    RemoveShaderStage(shader->backendData);
    shader->backendData = nullptr;
}

void WebGlBackend::DestroyPixelShader(IDirect3DPixelShader9* shader) {
    RemoveShaderStage(shader->backendData);
    shader->backendData = nullptr;
}

// ---- meshes ----

bool WebGlBackend::CreateMesh(MeshGeometry* mesh) {
    MakeCurrent();
    // DrawMesh calls this lazily; an uploaded mesh must not get a second set of objects.
    if (mesh->backendData) return true;
    auto data = std::make_unique<MeshData>();
    glGenVertexArrays(1, &data->vao);
    glGenBuffers(1, &data->vertexBuffer);
    glGenBuffers(1, &data->indexBuffer);
    BindVertexArray(data->vao);
    glBindBuffer(GL_ARRAY_BUFFER, data->vertexBuffer);
    // Example: 100 vertices take 100 x 6 x 4 = 2400 bytes. Zero vertices give an empty buffer with
    // no source pointer.
    glBufferData(GL_ARRAY_BUFFER, static_cast<GLsizeiptr>(mesh->vertexCount) * 6 * sizeof(float),
                 mesh->vertexCount ? mesh->vertices : nullptr, GL_STATIC_DRAW);
    // Bound while the vertex array is bound, so the array records this index buffer.
    glBindBuffer(GL_ELEMENT_ARRAY_BUFFER, data->indexBuffer);
    // Three WORD indices per face: 50 faces take 300 bytes.
    glBufferData(GL_ELEMENT_ARRAY_BUFFER, static_cast<GLsizeiptr>(mesh->faceCount) * 3 * sizeof(WORD),
                 mesh->faceCount ? mesh->indices : nullptr, GL_STATIC_DRAW);
    glEnableVertexAttribArray(0);
    glEnableVertexAttribArray(1);
    // Stride 24 bytes: position as attribute 0 at offset 0, normal as attribute 1 at offset 12.
    glVertexAttribPointer(0, 3, GL_FLOAT, GL_FALSE, 6 * sizeof(float), nullptr);
    glVertexAttribPointer(1, 3, GL_FLOAT, GL_FALSE, 6 * sizeof(float), reinterpret_cast<const void*>(3 * sizeof(float)));
    data->indexCount = static_cast<GLsizei>(mesh->faceCount * 3);
    if (glGetError() != GL_NO_ERROR) {
        // Unbinds through the cache first, so m_applied.vertexArray does not keep the name about
        // to be deleted.
        BindVertexArray(0);
        glDeleteVertexArrays(1, &data->vao);
        glDeleteBuffers(1, &data->vertexBuffer);
        glDeleteBuffers(1, &data->indexBuffer);
        return Fail(std::string("out of video memory for mesh '") + mesh->name + "'");
    }
    mesh->backendData = data.get();
    m_meshes.push_back(std::move(data));
    return true;
}

void WebGlBackend::DestroyMesh(MeshGeometry* mesh) {
    auto* data = static_cast<MeshData*>(mesh->backendData);
    if (!data) return;
    MakeCurrent();
    glDeleteVertexArrays(1, &data->vao);
    glDeleteBuffers(1, &data->vertexBuffer);
    glDeleteBuffers(1, &data->indexBuffer);
    // GL falls back to 0 when the bound array is deleted, so the cache is marked unknown rather
    // than left naming the old array.
    if (m_applied.vertexArray == data->vao) m_applied.vertexArray = kUnknown;
    Discard(m_meshes, data);
    mesh->backendData = nullptr;
}

// ---- state ----

void WebGlBackend::ApplyTarget(const DeviceState& state) {
    // The render target's backendData is a ColourTarget, from a texture's level 0 or the back
    // buffer. The depth surface's is a DepthTarget or null.
    const auto* colour = state.renderTarget ? static_cast<const ColourTarget*>(state.renderTarget->backendData) : nullptr;
    const auto* depth = state.depthStencil ? static_cast<const DepthTarget*>(state.depthStencil->backendData) : nullptr;
    // Starts false, so every early return leaves drawing off; m_targetKey keeps its old value
    // then.
    m_targetReady = false;
    if (!colour) return;
    Framebuffer* fb = FindFramebuffer(colour, depth);
    if (!fb->complete) {
        D3DSetLastErrorText("WebGL cannot draw into this render target with this depth surface");
        return;
    }
    m_targetReady = true;
    BindFramebuffer(fb->fbo);
    const auto width = static_cast<GLsizei>(colour->width), height = static_cast<GLsizei>(colour->height);
    // The viewport always covers the whole target and is set only when the size differs from the
    // last one.
    if (m_applied.viewportWidth != width || m_applied.viewportHeight != height) {
        glViewport(0, 0, width, height);
        m_applied.viewportWidth = width;
        m_applied.viewportHeight = height;
    }
    m_targetKey = static_cast<uint64_t>(colour->width) << 32 | colour->height;
}

void WebGlBackend::ApplySampler(const DeviceState& state) {
    const DWORD* s = state.samplerState;
    DWORD* known = m_applied.sampler;
    // After ForgetAppliedState the cached copy means nothing, so every parameter is sent.
    const bool all = !m_applied.samplerKnown;
    if (all || s[D3DSAMP_MINFILTER] != known[D3DSAMP_MINFILTER])
        glSamplerParameteri(m_sampler, GL_TEXTURE_MIN_FILTER, static_cast<GLint>(Filter(s[D3DSAMP_MINFILTER])));
    if (all || s[D3DSAMP_MAGFILTER] != known[D3DSAMP_MAGFILTER])
        glSamplerParameteri(m_sampler, GL_TEXTURE_MAG_FILTER, static_cast<GLint>(Filter(s[D3DSAMP_MAGFILTER])));
    if (all || s[D3DSAMP_ADDRESSU] != known[D3DSAMP_ADDRESSU])
        glSamplerParameteri(m_sampler, GL_TEXTURE_WRAP_S, static_cast<GLint>(AddressMode(s[D3DSAMP_ADDRESSU])));
    if (all || s[D3DSAMP_ADDRESSV] != known[D3DSAMP_ADDRESSV])
        glSamplerParameteri(m_sampler, GL_TEXTURE_WRAP_T, static_cast<GLint>(AddressMode(s[D3DSAMP_ADDRESSV])));
    // These are the four inputs of SamplerForShader. A change bumps m_samplerSerial, so each
    // program uploads the new values once, in UseProgram.
    if (all || s[D3DSAMP_ADDRESSU] != known[D3DSAMP_ADDRESSU] || s[D3DSAMP_ADDRESSV] != known[D3DSAMP_ADDRESSV] ||
        s[D3DSAMP_MAGFILTER] != known[D3DSAMP_MAGFILTER] || s[D3DSAMP_BORDERCOLOR] != known[D3DSAMP_BORDERCOLOR]) {
        m_shaderSampler = SamplerForShader(s);
        ++m_samplerSerial;
    }
    // The whole array is copied, including states not mapped here, so the next comparison sees
    // them all.
    std::memcpy(known, s, sizeof m_applied.sampler);
    m_applied.samplerKnown = true;
}

void WebGlBackend::ApplyState(const DeviceState& state) {
    // Only a new stateVersion reruns target, sampler, texture and program lookup; equal versions
    // skip all of it.
    if (state.stateVersion == m_appliedVersion) return;
    m_appliedVersion = state.stateVersion;
    const DWORD* rs = state.renderState;
    ApplyTarget(state);

    // The depth, cull and blend render states go through the shared mapping, which is told whether
    // a depth surface is set.
    ApplyDepthCullBlend(m_applied, rs, state.depthStencil != nullptr);

    ApplySampler(state);
    // Without a pixel program, texture stage 0 multiplies the texel by the diffuse colour, white
    // here; with no texture that leaves white. A pixel program reading an empty s0 gets black.
    GLuint texture = 0;
    if (state.texture0 && state.texture0->backendData)
        texture = static_cast<const ColourTarget*>(state.texture0->backendData)->texture;
    else if (!state.pixelShader)
        texture = m_whiteTexture;
    BindTexture(texture);

    // The default pixel stage stands in when the device has no pixel shader; a missing vertex
    // shader passes null on to Find.
    const auto* pixel = state.pixelShader ? static_cast<const GlStage*>(state.pixelShader->backendData) : m_programSet.DefaultPixel();
    const auto* vertex = state.vertexShader ? static_cast<const GlStage*>(state.vertexShader->backendData) : nullptr;
    // Mesh draws use the device's vertex stage and screen quads the back end's quad vertex stage,
    // both with the same pixel stage. A null result skips the matching draw.
    m_meshProgram = m_programSet.Find(vertex, pixel);
    m_quadProgram = m_programSet.Find(m_programSet.QuadVertex(), pixel);
}

void WebGlBackend::UseProgram(GlProgram* program, const DeviceState& state) {
    // Each program keeps its own upload markers, so switching programs does not resend values it
    // already holds.
    if (m_applied.program != program->program) {
        glUseProgram(program->program);
        m_applied.program = program->program;
    }
    // A location below 0 means the program lacks that uniform. Constants go out only when the
    // device's version differs from the one this program last received, and constCount limits how
    // many vec4 registers are sent.
    if (program->vsConstLocation >= 0 && program->vsConstUploaded != state.vsConstVersion) {
        glUniform4fv(program->vsConstLocation, program->vertex->constCount, state.vsConst[0]);
        program->vsConstUploaded = state.vsConstVersion;
    }
    if (program->psConstLocation >= 0 && program->psConstUploaded != state.psConstVersion) {
        glUniform4fv(program->psConstLocation, program->pixel->constCount, state.psConst[0]);
        program->psConstUploaded = state.psConstVersion;
    }
    // Example: after a switch from a 640 x 480 target to 256 x 256, m_targetKey changes and the
    // next program used uploads (256.0, 256.0).
    if (program->targetSizeLocation >= 0 && program->targetUploaded != m_targetKey) {
        glUniform2f(program->targetSizeLocation, static_cast<float>(m_targetKey >> 32),
                    static_cast<float>(m_targetKey & 0xFFFFFFFFu));
        program->targetUploaded = m_targetKey;
    }
    // Keyed on the address uniform: the border colour and the filter flag are sent only along with
    // it.
    if (program->addressLocation >= 0 && program->samplerUploaded != m_samplerSerial) {
        glUniform2i(program->addressLocation, m_shaderSampler.address[0], m_shaderSampler.address[1]);
        if (program->borderLocation >= 0) glUniform4fv(program->borderLocation, 1, m_shaderSampler.border);
        if (program->linearLocation >= 0) glUniform1i(program->linearLocation, m_shaderSampler.linear);
        program->samplerUploaded = m_samplerSerial;
    }
}

// ---- drawing ----

void WebGlBackend::Clear(const DeviceState& state, DWORD flags, D3DCOLOR colour, float z, DWORD stencil) {
    MakeCurrent();
    // Clear goes through ApplyState too, so it clears whatever target the device state names.
    ApplyState(state);
    if (!m_targetReady) return;
    if (flags & D3DCLEAR_TARGET) {
        float rgba[4];
        ColourToFloats(colour, rgba);
        // glClearBufferfv honours the colour write mask, so the mask is opened to all four
        // channels for the clear and then restored.
        const DWORD mask = m_applied.colourMask;
        SetColourMask(m_applied, 0xF);
        glClearBufferfv(GL_COLOR, 0, rgba);
        SetColourMask(m_applied, mask);
    }
    // Needs a depth surface in the state; without one, the depth and stencil flags are ignored.
    if (state.depthStencil && (flags & (D3DCLEAR_ZBUFFER | D3DCLEAR_STENCIL))) {
        // The depth write mask likewise must be on for the depth part of the clear; the previous
        // value is restored afterwards.
        const int depthMask = m_applied.depthMask;
        SetDepthMask(m_applied, true);
        // Only the low 8 bits fit the D24S8 stencil.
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

void WebGlBackend::DrawMesh(const DeviceState& state, const MeshGeometry& mesh) {
    MakeCurrent();
    ApplyState(state);
    // Nothing is drawn without a ready target, a program and faces. A mesh not yet uploaded is
    // uploaded here, and a failed upload skips the draw.
    if (!m_targetReady || !m_meshProgram || mesh.faceCount == 0) return;
    if (!mesh.backendData && !CreateMesh(const_cast<MeshGeometry*>(&mesh))) return;
    UseProgram(m_meshProgram, state);
    BindVertexArray(static_cast<const MeshData*>(mesh.backendData)->vao);
    // Indices are 16-bit WORDs, hence GL_UNSIGNED_SHORT; indexCount was stored as faceCount x 3 at
    // upload.
    glDrawElements(GL_TRIANGLES, static_cast<const MeshData*>(mesh.backendData)->indexCount, GL_UNSIGNED_SHORT, nullptr);
}

void WebGlBackend::DrawScreenQuad(const DeviceState& state, const ScreenVertexData quad[4]) {
    MakeCurrent();
    ApplyState(state);
    if (!m_targetReady || !m_quadProgram) return;
    UseProgram(m_quadProgram, state);
    BindVertexArray(m_quadArray);
    // The GL_ARRAY_BUFFER binding is not part of a vertex array, so it is bound explicitly before
    // the refill.
    glBindBuffer(GL_ARRAY_BUFFER, m_quadBuffer);
    glBufferSubData(GL_ARRAY_BUFFER, 0, 4 * sizeof(ScreenVertexData), quad);
    // As a strip, vertices 0, 1, 2 and 1, 2, 3 form the two triangles.
    glDrawArrays(GL_TRIANGLE_STRIP, 0, 4);
}

// Keeps a copy of the back buffer as presented and shows it on the canvas, whose rows run
// bottom-up: the blit turns them over.
void WebGlBackend::Present() {
    MakeCurrent();
    const auto width = static_cast<GLint>(m_width), height = static_cast<GLint>(m_height);
    // Opens all four colour channels through SetColourMask, which is given m_applied, before the
    // two blits.
    SetColourMask(m_applied, 0xF);
    // Binds the read and draw framebuffers directly rather than through BindFramebuffer; the
    // cached binding is marked unknown at the end.
    glBindFramebuffer(GL_READ_FRAMEBUFFER, m_backBufferFbo);
    glBindFramebuffer(GL_DRAW_FRAMEBUFFER, m_presentedFbo);
    // A same-size nearest blit: an exact copy of the back buffer into m_presented.
    glBlitFramebuffer(0, 0, width, height, 0, 0, width, height, GL_COLOR_BUFFER_BIT, GL_NEAREST);
    glBindFramebuffer(GL_READ_FRAMEBUFFER, m_presentedFbo);
    glBindFramebuffer(GL_DRAW_FRAMEBUFFER, 0);
    // Destination y runs from height down to 0, so the rows land turned over in the default
    // framebuffer, the canvas.
    glBlitFramebuffer(0, 0, width, height, 0, height, width, 0, GL_COLOR_BUFFER_BIT, GL_NEAREST);
    m_applied.framebuffer = kUnknown;
    m_appliedVersion = UINT64_MAX;  // the target must be bound again
}

bool WebGlBackend::ReadPresentedImage(uint8_t* rgb, UINT width, UINT height) {
    // Only the back buffer's size is served, which is exactly what m_readback was sized for.
    if (width != m_width || height != m_height) return false;
    MakeCurrent();
    // Reading rebinds the framebuffer, so the state version is reset and the next ApplyState binds
    // the device's target again.
    BindFramebuffer(m_presentedFbo);
    glReadPixels(0, 0, static_cast<GLsizei>(width), static_cast<GLsizei>(height), GL_RGBA, GL_UNSIGNED_BYTE,
                 m_readback.data());
    m_appliedVersion = UINT64_MAX;
    if (glGetError() != GL_NO_ERROR) return false;
    const size_t pixels = static_cast<size_t>(width) * height;
    const uint8_t* from = m_readback.data();
    // The RGBA rows become tightly packed RGB: alpha is dropped, four bytes read for each three
    // written, rows in storage order.
    for (size_t i = 0; i < pixels; ++i, from += 4, rgb += 3) {
        rgb[0] = from[0];
        rgb[1] = from[1];
        rgb[2] = from[2];
    }
    return true;
}

}  // namespace

DeviceBackend* CreateGlBackend() { return new WebGlBackend(); }
DeviceBackend* CreateSoftBackend() { return nullptr; }  // the CPU rasterizer is not in the browser build

// In the browser the only renderer is WebGL 2.
D3DBackendKind ChooseAutoBackend(bool) { return D3DBackendKind::Gl; }
