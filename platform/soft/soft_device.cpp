// The CPU rasterizer back end ("soft"): device objects as surfaces and meshes in memory, the
// device state checked against the subset, the draws into the bound target recorded into the
// frame (frame.h) and flushed when something needs their pixels, screen quads, present and
// read-back. Outside the subset (README.md) a call draws nothing and says so once.
#include "platform/base/report.h"
#include "platform/d3d/backend.h"
#include "platform/soft/frame.h"
#include "platform/soft/kernels.h"
#include "platform/soft/quad.h"
#include "platform/soft/soft_types.h"
#include "platform/soft/workers.h"
#include "platform/window/present.h"

#include <algorithm>
#include <array>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <memory>
#include <string>
#include <thread>

namespace soft {
namespace {

// Resolves a surface interface to its memory surface through backendData, set by CreateTexture (on
// the level-0 surface), CreateDepthSurface and BindBackBuffer. A null interface gives null.
Surface* SurfaceOf(IDirect3DSurface9* s) { return s ? static_cast<Surface*>(s->backendData) : nullptr; }

uint32_t QuantizeDepth(float z) { return static_cast<uint32_t>(std::clamp(z, 0.0f, 1.0f) * kDepthScale + 0.5f); }

// Accepts the contiguous run of factors from zero to inverse destination colour, plus the two
// blend-factor entries; every other factor makes DeriveDrawState refuse the draw.
bool BlendSupported(DWORD f) {
    return (f >= D3DBLEND_ZERO && f <= D3DBLEND_INVDESTCOLOR) || f == D3DBLEND_BLENDFACTOR ||
           f == D3DBLEND_INVBLENDFACTOR;
}

// The device back end that renders on the CPU. Mesh draws are recorded into m_frame and rendered
// only at Flush. Flush runs when the target pair changes, on a clear, before a screen quad, at
// EndScene and Present, and before resources the workers may read change. m_backBuffer and
// m_presented swap storage on Present, and either may borrow another surface's pixels through
// lender.
class SoftBackend final : public DeviceBackend {
public:
    const char* Name() const override { return "soft"; }

    // Must run before any other call: it creates the pool, the kernels and the back-buffer-sized
    // surfaces that every later call uses.
    bool Init(const D3DPRESENT_PARAMETERS& params) override {
        m_kernels = &SelectKernels();
        int threads = D3DGetLayerOptions().threads;
        // A thread option of zero or less falls back to the hardware count, and to 1 when that
        // count is reported as 0.
        if (threads <= 0) threads = static_cast<int>(std::max(1u, std::thread::hardware_concurrency()));
        // For example, an option of 100 becomes 64; on a 12-thread machine with no option the
        // result is 12.
        threads = std::min(threads, 64);
        m_pool = std::make_unique<WorkerPool>(threads);
        m_quad.pool = m_pool.get();
        m_quad.kernels = m_kernels;
        // One row scratch per worker thread for the screen-quad passes.
        m_quad.scratch.resize(threads);
        m_frame.Init(m_pool.get(), m_kernels);
        m_backBuffer.Allocate(static_cast<int>(params.BackBufferWidth), static_cast<int>(params.BackBufferHeight));
        m_presented.Allocate(m_backBuffer.width, m_backBuffer.height);
        m_autoDepth.AllocateDepth(m_backBuffer.width, m_backBuffer.height);
        // Sizes the frame's tile tables and the quad tables for the back buffer before the first
        // draw.
        GrowForSurface(m_backBuffer.width, m_backBuffer.height);
        m_window = params.hDeviceWindow;
        if (D3DGetLayerOptions().verbose)
            Report("soft back end: %d thread%s, %s kernels", threads, threads == 1 ? "" : "s",
                         m_kernels->name);
        return true;
    }

    bool CreateTexture(IDirect3DTexture9* texture) override {
        Flush();  // the tile tables may grow, and workers may be using them
        auto* s = new Surface();
        s->Allocate(static_cast<int>(texture->width), static_cast<int>(texture->height));
        // The texture and its level-0 surface share one Surface, so a draw into the level can
        // later be sampled as the texture.
        texture->backendData = s;
        texture->level0->backendData = s;
        // A texture larger than the back buffer widens the tile and quad tables; the Flush above
        // keeps workers off them while they grow.
        GrowForSurface(s->width, s->height);
        return true;
    }
    bool CreateDepthSurface(IDirect3DSurface9* surface) override {
        auto* s = new Surface();
        s->AllocateDepth(static_cast<int>(surface->width), static_cast<int>(surface->height));
        surface->backendData = s;
        return true;
    }
    // Only the scene vertex program is accepted. It needs no backend data, because DeriveDrawState
    // only checks that a vertex shader is bound.
    bool CreateVertexShader(IDirect3DVertexShader9* shader) override {
        if (std::strcmp(shader->name, "scene_vs") == 0) return true;
        return RefuseProgram("vertex", shader->name);
    }
    bool CreatePixelShader(IDirect3DPixelShader9* shader) override {
        // The program id is stored in backendData as a pointer-sized integer; DeriveDrawState and
        // DrawScreenQuad read it back through intptr_t.
        if (std::strcmp(shader->name, "scene_ps") == 0) { shader->backendData = reinterpret_cast<void*>(kProgramScene); return true; }
        if (std::strcmp(shader->name, "glow_ps") == 0) { shader->backendData = reinterpret_cast<void*>(kProgramGlow); return true; }
        return RefuseProgram("pixel", shader->name);
    }
    bool CreateMesh(MeshGeometry* geometry) override {
        // Every index is checked before anything changes, so a failing rebuild leaves the old mesh
        // in place. For example, with 4 vertices, an index of 4 fails.
        for (UINT i = 0; i < geometry->faceCount * 3; ++i)
            if (geometry->indices[i] >= geometry->vertexCount) {
                D3DSetLastErrorText("soft back end: mesh index out of range");
                return false;
            }
        // Recorded draws may use a mesh being rebuilt, and workers the scratch that has to grow.
        auto* mesh = static_cast<Mesh*>(geometry->backendData);
        // This is the padded vertex count BuildMesh will use. For example, 13 vertices pad to 16,
        // and 0 vertices pad to 8.
        if (mesh || !m_frame.ScratchHolds(std::max(8, (static_cast<int>(geometry->vertexCount) + 7) & ~7))) Flush();
        if (!mesh) mesh = new Mesh();
        BuildMesh(*geometry, *mesh);
        geometry->backendData = mesh;
        // Runs after any needed Flush, so the scratch grows while no worker uses it.
        m_frame.ReserveScratch(mesh->paddedVertices);
        return true;
    }
    void DestroyTexture(IDirect3DTexture9* texture) override {
        Surface* s = static_cast<Surface*>(texture->backendData);
        // Surfaces showing this texture's pixels copy them before the storage is freed.
        for (Surface* b : {&m_backBuffer, &m_presented})
            if (b->lender == s) Own(*b);
        if (s == m_frame.Colour()) Flush();
        // Only the colour binding is dropped; the bound depth stays.
        if (s == m_frame.Colour()) m_frame.Target(nullptr, m_frame.Depth());
        delete s;
        texture->backendData = nullptr;
        texture->level0->backendData = nullptr;
    }
    void DestroySurface(IDirect3DSurface9* surface) override {
        Surface* s = static_cast<Surface*>(surface->backendData);
        // The automatic depth surface is a member of the back end, not a heap object, so it is
        // never deleted.
        if (s == &m_autoDepth) return;
        // Draws recorded against this depth must render before it is freed; the colour binding
        // stays.
        if (s == m_frame.Depth()) { Flush(); m_frame.Target(m_frame.Colour(), nullptr); }
        delete s;
        surface->backendData = nullptr;
    }
    void DestroyMesh(MeshGeometry* geometry) override {
        // Flushes unconditionally, because any recorded draw may point at this mesh and its
        // transform block.
        Flush();
        delete static_cast<Mesh*>(geometry->backendData);
        geometry->backendData = nullptr;
    }
    void BindBackBuffer(IDirect3DSurface9* backBuffer, IDirect3DSurface9* autoDepth) override {
        // Both map to members of the back end, not to allocated surfaces; DestroySurface skips the
        // automatic depth for this reason.
        backBuffer->backendData = &m_backBuffer;
        if (autoDepth) autoDepth->backendData = &m_autoDepth;
    }

    // Stencil clearing is ignored. Without a colour target nothing happens, not even a depth
    // clear.
    void Clear(const DeviceState& state, DWORD flags, D3DCOLOR colour, float z, DWORD) override {
        Surface* target = SurfaceOf(state.renderTarget);
        Surface* depth = SurfaceOf(state.depthStencil);
        if (!target) return;
        Bind(target, depth);
        // Draws recorded before the clear must render first, so the clear comes after them in the
        // frame.
        if (!m_frame.Empty()) Flush();
        if (flags & D3DCLEAR_TARGET) m_frame.ClearColour(colour);
        // A depth clear is skipped when no depth surface is bound.
        if ((flags & D3DCLEAR_ZBUFFER) && depth) m_frame.ClearDepth(QuantizeDepth(z));
    }

    void DrawMesh(const DeviceState& state, const MeshGeometry& geometry) override {
        // State is derived again only when its version changes. A refused state keeps m_drawValid
        // false, so later draws under it return at once.
        if (state.stateVersion != m_stateVersion) DeriveDrawState(state);
        if (!m_drawValid) return;
        Mesh* mesh = static_cast<Mesh*>(geometry.backendData);
        if (!mesh) return Refuse("meshes that were not registered with the device");
        // A change of target flushes the draws recorded for the old one.
        Bind(SurfaceOf(state.renderTarget), SurfaceOf(state.depthStencil));
        if (!m_frame.Holds(*mesh)) return Refuse("meshes too large for the transform buffer");
        const float* registers = &state.vsConst[0][0];
        // When the frame lacks room for this mesh under these registers, what it holds is rendered
        // first and recording starts over.
        if (!m_frame.HasRoom(*mesh, registers)) Flush();
        DrawRecord& d = m_frame.Record(*mesh, registers);
        // c5.xyz is the instance offset, added to clip x, y and w.
        d.offset[0] = state.vsConst[5][0];
        d.offset[1] = state.vsConst[5][1];
        d.offset[2] = state.vsConst[5][2];
        d.cull = m_cull;
        d.pixel = m_pixel;
        // c0 of the scene pixel program is the draw's colour, copied per draw because it is not
        // part of the versioned state.
        std::memcpy(d.pixel.colour, state.psConst[0], sizeof d.pixel.colour);
        m_frame.Recorded();
    }

    void DrawScreenQuad(const DeviceState& state, const ScreenVertexData quad[4]) override {
        Surface* target = SurfaceOf(state.renderTarget);
        if (!target) return;
        // The quad draws directly rather than through the frame, so all recorded mesh draws must
        // land first.
        Flush();
        Surface* depth = SurfaceOf(state.depthStencil);
        // A depth surface smaller than the target is dropped, so the quad runs without a depth
        // test instead of being refused.
        if (depth && (depth->width < target->width || depth->height < target->height)) depth = nullptr;
        const Surface* texture = state.texture0 ? static_cast<const Surface*>(state.texture0->backendData) : nullptr;
        // With no pixel shader the texel is drawn as sampled (kProgramNone).
        const int program = state.pixelShader ? static_cast<int>(reinterpret_cast<intptr_t>(state.pixelShader->backendData)) : kProgramNone;
        const char* refusal = nullptr;
        const auto start = std::chrono::steady_clock::now();
        // The target stops borrowing, and its borrowers take copies, before the quad writes part
        // or all of it.
        BeforeWrite(*target, false);
        if (!DrawQuad(state, quad, *target, depth, texture, program, m_quad, target == &m_backBuffer, &refusal))
            Refuse(refusal);
        m_statQuadNs += std::chrono::duration<double, std::nano>(std::chrono::steady_clock::now() - start).count();
    }

    void EndScene() override { Flush(); }

    void Present() override {
        Flush();
        ++m_statFrames;
        // Swapping the storage, pixels and lender gives the finished frame to m_presented without
        // copying. A back buffer that was borrowing hands that borrow on as well.
        std::swap(m_backBuffer.storage, m_presented.storage);
        std::swap(m_backBuffer.pixels, m_presented.pixels);
        std::swap(m_backBuffer.lender, m_presented.lender);
        if (m_window) PresentPixels(m_window, m_presented.pixels, m_presented.width, m_presented.height);
    }

    bool ReadPresentedImage(uint8_t* rgb, UINT width, UINT height) override {
        // Only an exact size match is read; a mismatch returns false and writes nothing.
        if (static_cast<int>(width) != m_presented.width || static_cast<int>(height) != m_presented.height) return false;
        // Stored in members because ReadTask gets only this pointer and its band number.
        m_readTarget = rgb;
        m_readBands = QuadBands(m_presented.height, m_pool->Threads());
        m_pool->Run(m_readBands, &ReadTask, this);
        return true;
    }

    ~SoftBackend() override {
        // The statistics below are averaged over presented frames and reported only in verbose
        // mode.
        if (m_pool) m_pool->Wait();  // workers may still be on jobs that read the members below (none before Init)
        const Frame::Stats& f = m_frame.Statistics();
        if (D3DGetLayerOptions().verbose && m_statFrames > 0)
            Report("soft back end: per frame %.0f draws, %.0f triangles set up, %.0f pixels shaded "
                   "in the front end, %.0f tile entries",
                   double(f.draws) / m_statFrames, double(f.records) / m_statFrames,
                   double(f.fragments) / m_statFrames, double(f.binned) / m_statFrames);
        if (D3DGetLayerOptions().verbose && m_statFrames > 0)
            Report("soft back end: per frame %.2f ms front end (after recording), %.2f ms tiles, %.2f ms "
                   "screen quads",
                   f.frontNs * 1e-6 / m_statFrames, f.tileNs * 1e-6 / m_statFrames,
                         m_statQuadNs * 1e-6 / m_statFrames);
    }

private:
    void Refuse(const char* what) {
        // Each distinct refusal text is reported once. After 32 distinct texts the list stops
        // growing, and new texts are reported on every call.
        for (const std::string& s : m_refused)
            if (s == what) return;
        if (m_refused.size() < 32) m_refused.emplace_back(what);
        Report("soft back end: %s are not supported; not drawn", what);
    }

    bool RefuseProgram(const char* kind, const char* name) {
        char text[160];
        // Longer shader names are cut to fit the 160-byte buffer. The false return makes the
        // create call fail.
        std::snprintf(text, sizeof text, "soft back end: no native %s program named '%s'", kind, name);
        D3DSetLastErrorText(text);
        return false;
    }

    // A surface that borrows pixels takes its own copy of them.
    static void Own(Surface& s) {
        if (!s.lender) return;
        // Copies the full width × height image that the lender holds into the surface's own
        // storage.
        std::memcpy(s.storage.data(), s.pixels, sizeof(uint32_t) * s.width * s.height);
        s.pixels = s.storage.data();
        s.lender = nullptr;
    }

    // Before the pixels of s change: s stops borrowing, and the surfaces that borrow from s get
    // their own copies. When all of s is about to be cleared, a borrower takes s's storage instead
    // and leaves s its own (the copy to the back buffer, presented, then the next frame's clear).
    void BeforeWrite(Surface& s, bool clearsAll) {
        // A surface about to be fully cleared needs none of the borrowed pixels, so it only points
        // back at its own storage.
        if (s.lender) {
            if (clearsAll) { s.pixels = s.storage.data(); s.lender = nullptr; }
            else Own(s);
        }
        // Only the back buffer and the presented image ever borrow, so only they are checked.
        for (Surface* b : {&m_backBuffer, &m_presented}) {
            if (b->lender != &s) continue;
            // The swap needs equal storage sizes and a borrower showing the lender from its first
            // pixel. The borrower then keeps the image it shows, and the lender receives storage
            // it is about to overwrite anyway.
            if (clearsAll && b->storage.size() == s.storage.size() && b->pixels == s.storage.data()) {
                std::swap(b->storage, s.storage);
                b->pixels = b->storage.data();
                s.pixels = s.storage.data();
                b->lender = nullptr;
            } else {
                Own(*b);
            }
        }
    }

    void GrowForSurface(int width, int height) {
        m_frame.GrowForSurface(width, height);
        m_quad.Grow(width, height);
        for (auto& s : m_quad.scratch)
            if (s.row0.size() < static_cast<size_t>(width + 8) * 4) { s.row0.resize((width + 8) * 4); s.row1.resize((width + 8) * 4); }
    }

    static void BuildMesh(const MeshGeometry& g, Mesh& m) {
        m.vertexCount = static_cast<int>(g.vertexCount);
        m.paddedVertices = std::max(8, (m.vertexCount + 7) & ~7);
        m.faceCount = static_cast<int>(g.faceCount);
        // For example, 20 faces pad to 32, and 0 faces stay 0.
        m.paddedFaces = (m.faceCount + 15) & ~15;  // whole groups of sixteen for the widest face loop
        for (auto* v : {&m.px, &m.py, &m.pz, &m.nx, &m.ny, &m.nz}) v->assign(m.paddedVertices, 0.0f);
        for (int i = 0; i < m.paddedVertices; ++i) {
            // Padding vertices repeat vertex 0. An empty mesh stops before reading any vertex,
            // which leaves the zeros set above.
            const float* v = g.vertices + 6 * (i < m.vertexCount ? i : 0);
            if (m.vertexCount == 0) break;
            m.px[i] = v[0]; m.py[i] = v[1]; m.pz[i] = v[2];
            m.nx[i] = v[3]; m.ny[i] = v[4]; m.nz[i] = v[5];
        }
        m.corners.assign(static_cast<size_t>(m.paddedVertices) * kCornerRow, 0.0f);
        for (int i = 0; i < m.paddedVertices; ++i) {
            float* row = &m.corners[static_cast<size_t>(i) * kCornerRow];
            row[0] = m.nx[i]; row[1] = m.ny[i]; row[2] = m.nz[i];
            row[3] = m.px[i]; row[4] = m.py[i]; row[5] = m.pz[i];
        }
        // At least sixteen entries even with no faces, and padding faces stay (0, 0, 0).
        for (auto* v : {&m.i0, &m.i1, &m.i2}) v->assign(std::max(16, m.paddedFaces), 0);
        for (int f = 0; f < m.faceCount; ++f) {
            m.i0[f] = g.indices[3 * f];
            m.i1[f] = g.indices[3 * f + 1];
            m.i2[f] = g.indices[3 * f + 2];
        }
        m.pairsWithNext.assign(m.paddedFaces, 0);
        for (int f = 0; f + 1 < m.faceCount; ++f)
            if (FlatQuadrilateral(m, f)) m.pairsWithNext[f++] = 1;
        m.window.assign(m.paddedFaces / 16, -1);
        for (int group = 0; group < m.paddedFaces / 16; ++group) {
            int least = INT32_MAX, most = 0;
            // Only real faces count. The last group always holds at least one, because paddedFaces
            // rounds faceCount up to the next multiple of 16.
            for (int f = group * 16; f < std::min(group * 16 + 16, m.faceCount); ++f)
                for (int32_t v : {m.i0[f], m.i1[f], m.i2[f]}) { least = std::min(least, v); most = std::max(most, v); }
            // For example, indices spanning 100 to 130 give a window of 100, while a span from 100
            // to 132 gives -1.
            if (most - least < 32) m.window[group] = least;
        }
        m.runs.assign(m.paddedFaces / 8, Mesh::EightRuns{});
        for (int group = 0; group < m.paddedFaces / 8; ++group) {
            Mesh::EightRuns& r = m.runs[group];
            bool fits = true;
            for (int k = 0; k < 3 && fits; ++k) {
                // Unlike window, this scan covers all eight lanes, padding faces included. In a
                // partly padded group, index 0 must therefore share the two runs with the real
                // faces.
                const int32_t* index = (k == 0 ? m.i0 : k == 1 ? m.i1 : m.i2).data() + group * 8;
                // The first run starts at the least index; the second at the least one it leaves out.
                int32_t first = *std::min_element(index, index + 8), second = INT32_MAX;
                for (int l = 0; l < 8; ++l)
                    if (index[l] - first >= 8) second = std::min(second, index[l]);
                // When every index lies within eight of the least one, both runs start there. For
                // example, {40..46, 60} gives bases 40 and 60, and 60 maps to rel 8.
                if (second == INT32_MAX) second = first;
                r.base[k][0] = first; r.base[k][1] = second;
                for (int l = 0; l < 8; ++l) {
                    if (index[l] - first < 8) r.rel[k][l] = index[l] - first;
                    else if (index[l] - second < 8) r.rel[k][l] = 8 + index[l] - second;
                    else fits = false;
                }
            }
            // A corner whose indices need a third run marks the whole group with -1.
            if (!fits) r.base[0][0] = -1;
        }
        // Reset to its initial value, as for a new mesh, so no transform block from an earlier
        // flush is taken as the rebuilt mesh's.
        m.cacheFlush = 0xFFFFFFFFu;
    }

    // Whether faces f and f + 1 are the two halves of one flat quadrilateral over which every
    // vertex attribute is one affine function (a box side, flat- or smooth-shaded): they share an
    // edge, run along it in opposite directions, the fourth corner lies in the first face's plane
    // on the far side of that edge, and its normal is what the first face's normals give there.
    // The first face's planes then serve the second too, and the two never overlap.
    static bool FlatQuadrilateral(const Mesh& m, int f) {
        const int32_t a[3] = {m.i0[f], m.i1[f], m.i2[f]}, b[3] = {m.i0[f + 1], m.i1[f + 1], m.i2[f + 1]};
        // A face that repeats a vertex cannot be half of a quadrilateral.
        if (a[0] == a[1] || a[1] == a[2] || a[0] == a[2] || b[0] == b[1] || b[1] == b[2] || b[0] == b[2]) return false;
        // The shared edge from a[k] to a[k + 1] must be b's edge from a[k + 1] to a[k].
        int apex = -1, other = -1;
        // For example, a = (0, 1, 2) and b = (2, 1, 3) share edge 1–2 in opposite directions. This
        // gives apex 0 (the corner of a off that edge) and other 3.
        for (int k = 0; k < 3 && apex < 0; ++k)
            for (int l = 0; l < 3; ++l)
                if (b[l] == a[(k + 1) % 3] && b[(l + 1) % 3] == a[k]) {
                    apex = (k + 2) % 3;
                    other = b[(l + 2) % 3];
                    break;
                }
        // other equal to a's apex means b covers the same three vertices as a.
        if (apex < 0 || other == a[apex]) return false;
        using Vec = std::array<double, 3>;
        auto sub = [](const Vec& p, const Vec& q) { return Vec{p[0] - q[0], p[1] - q[1], p[2] - q[2]}; };
        auto dot = [](const Vec& p, const Vec& q) { return p[0] * q[0] + p[1] * q[1] + p[2] * q[2]; };
        auto position = [&](int32_t v) { return Vec{m.px[v], m.py[v], m.pz[v]}; };
        auto normal = [&](int32_t v) { return Vec{m.nx[v], m.ny[v], m.nz[v]}; };
        // The fourth corner as p0 + s u + t w in the first face's plane, by least squares.
        const Vec p0 = position(a[0]), u = sub(position(a[1]), p0), w = sub(position(a[2]), p0);
        const Vec d = sub(position(other), p0);
        const double uu = dot(u, u), uw = dot(u, w), ww = dot(w, w), det = uu * ww - uw * uw;
        // Rejects a first face whose two edges are nearly parallel. The negated test also rejects
        // NaN.
        if (!(det > 1e-12 * uu * ww)) return false;
        const double s = (dot(u, d) * ww - dot(w, d) * uw) / det, t = (dot(w, d) * uu - dot(u, d) * uw) / det;
        const double weight[3] = {1.0 - s - t, s, t};  // of the first face's corners at the fourth one
        // The apex weight must be negative: the fourth corner must lie across the shared edge from
        // the apex. For example, with corners (0,0,0), (1,0,0), (0,1,0) and fourth corner (1,1,0),
        // s = t = 1 and the apex weight is -1.
        if (!(weight[apex] < -1e-6)) return false;
        const double size = std::sqrt(uu + ww);
        for (int k = 0; k < 3; ++k)
            if (std::fabs(s * u[k] + t * w[k] - d[k]) > 1e-6 * size) return false;
        const Vec n0 = normal(a[0]), nu = sub(normal(a[1]), n0), nw = sub(normal(a[2]), n0), n3 = normal(other);
        for (int k = 0; k < 3; ++k)
            if (std::fabs(n0[k] + s * nu[k] + t * nw[k] - n3[k]) > 1e-6) return false;
        return true;
    }

    // What every draw of the current state shares; refuses what the subset lacks.
    void DeriveDrawState(const DeviceState& state) {
        // The version is recorded before any refusal, so a refused state is not derived again on
        // every draw.
        m_stateVersion = state.stateVersion;
        m_drawValid = false;
        const DWORD* rs = state.renderState;
        if (!state.vertexShader) return Refuse("mesh draws without the vertex program");
        if (!state.pixelShader || reinterpret_cast<intptr_t>(state.pixelShader->backendData) != kProgramScene)
            return Refuse("mesh draws without the scene pixel program");
        // A draw with no target is dropped without a report.
        if (!state.renderTarget || !SurfaceOf(state.renderTarget)) return;
        const Surface* target = SurfaceOf(state.renderTarget);
        const Surface* depth = SurfaceOf(state.depthStencil);
        if (depth && (depth->width < target->width || depth->height < target->height))
            return Refuse("depth surfaces smaller than the render target");
        if (rs[D3DRS_FILLMODE] != D3DFILL_SOLID) return Refuse("fill modes other than solid");
        if (rs[D3DRS_STENCILENABLE] || rs[D3DRS_ALPHATESTENABLE]) return Refuse("stencil and alpha tests");
        // All four channels must be written; any other mask is refused.
        if (rs[D3DRS_COLORWRITEENABLE] != 0xF) return Refuse("colour write masks");
        if (rs[D3DRS_BLENDOP] != D3DBLENDOP_ADD) return Refuse("blend operations other than add");
        if (rs[D3DRS_ALPHABLENDENABLE] && (!BlendSupported(rs[D3DRS_SRCBLEND]) || !BlendSupported(rs[D3DRS_DESTBLEND])))
            return Refuse("blend factors outside zero, one, colour, alpha and blend factor");
        if (rs[D3DRS_ZFUNC] < D3DCMP_NEVER || rs[D3DRS_ZFUNC] > D3DCMP_ALWAYS) return Refuse("unknown depth functions");
        if (rs[D3DRS_CULLMODE] < D3DCULL_NONE || rs[D3DRS_CULLMODE] > D3DCULL_CCW) return Refuse("unknown cull modes");
        // The range check above keeps this value within none, clockwise and counter-clockwise.
        m_cull = static_cast<uint8_t>(rs[D3DRS_CULLMODE]);
        m_pixel = PixelStateOf(state);
        m_drawValid = true;
    }

    void Bind(Surface* colour, Surface* depth) {
        // The flush happens only when the pair changes, so recorded draws land on the surfaces
        // they were recorded for.
        if (colour == m_frame.Colour() && depth == m_frame.Depth()) return;
        Flush();
        m_frame.Target(colour, depth);
    }

    static void ReadTask(void* context, int band, int) {
        auto* self = static_cast<SoftBackend*>(context);
        const Surface& p = self->m_presented;
        // Bands are row ranges from QuadBandStart, turned into pixel offsets. The output has three
        // bytes per pixel, starting at 3 × begin.
        const size_t begin = static_cast<size_t>(QuadBandStart(p.height, self->m_readBands, band)) * p.width;
        const size_t end = static_cast<size_t>(QuadBandStart(p.height, self->m_readBands, band + 1)) * p.width;
        self->m_kernels->toRgb(p.pixels + begin, self->m_readTarget + 3 * begin, end - begin);
    }
    // Renders what the frame recorded, the target's pixels made its own first.
    void Flush() {
        // Work still running from the previous flush must finish before the target's pixels are
        // touched.
        m_frame.Wait();
        // A frame that clears all colour lets a borrower take the target's storage instead of
        // copying it.
        if (m_frame.WritesColour()) BeforeWrite(*m_frame.Colour(), m_frame.ClearsAllColour());
        // A positive result means some draws did not fit the triangle buffers and were not drawn.
        if (m_frame.Flush() > 0) Refuse("draws too large for the triangle buffers");
    }

    const Kernels* m_kernels = nullptr;
    std::unique_ptr<WorkerPool> m_pool;
    HWND m_window = nullptr;
    // The output buffer of the current ReadPresentedImage, read by ReadTask.
    uint8_t* m_readTarget = nullptr;
    int m_readBands = 0;
    // Owned by the back end; the interfaces point to them through BindBackBuffer.
    Surface m_backBuffer, m_presented, m_autoDepth;
    std::vector<std::string> m_refused;
    uint64_t m_statFrames = 0;
    double m_statQuadNs = 0;  // wall time of the screen quads

    Frame m_frame;  // the draws recorded since the last flush, and what renders them

    // What the draws of the current device state share.
    uint64_t m_stateVersion = ~uint64_t{0};
    bool m_drawValid = false;
    uint8_t m_cull = D3DCULL_CCW;
    PixelState m_pixel{};

    QuadResources m_quad;
};

}  // namespace
}  // namespace soft

// The back end returned here is not initialised; Init must run before any other call.
DeviceBackend* CreateSoftBackend() { return new soft::SoftBackend(); }
