// The CPU rasterizer back end ("soft"): render targets in memory; the draws into the bound target
// are recorded and rendered in two parallel passes (a front end that turns ranges of draws into
// records binned by 128 × 128 tile, then the tiles, each drawing its bins in submission order), so
// the picture does not depend on the thread count. Storage is sized at start-up; frames
// allocate nothing. Outside the subset (README.md) a call draws nothing and says so once.
#include "platform/base/report.h"
#include "platform/d3d/backend.h"
#include "platform/soft/kernels.h"
#include "platform/soft/quad.h"
#include "platform/soft/soft_types.h"
#include "platform/soft/workers.h"
#include "platform/window/present.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <memory>
#include <string>
#include <thread>

namespace soft {
namespace {

constexpr uint32_t kMaxDraws = 1 << 16;
constexpr size_t kBlockFloats = size_t{6} << 20;
constexpr uint32_t kRecordCapacity = 384 * 1024;
constexpr uint32_t kFragmentCapacity = 1024 * 1024;
constexpr uint32_t kLogCapacity = 4 * kRecordCapacity;
constexpr int kMaxJobs = 16;
// While draws are being recorded, every kStreamDraws of them go to a worker at once (up to
// kStreamJobs jobs per flush), so the front end overlaps the program's own work.
constexpr uint32_t kStreamDraws = 512;
constexpr int kStreamJobs = 12;

Surface* SurfaceOf(IDirect3DSurface9* s) { return s ? static_cast<Surface*>(s->backendData) : nullptr; }

uint32_t QuantizeDepth(float z) { return static_cast<uint32_t>(std::clamp(z, 0.0f, 1.0f) * kDepthScale + 0.5f); }

bool BlendSupported(DWORD f) {
    return (f >= D3DBLEND_ZERO && f <= D3DBLEND_INVDESTCOLOR) || f == D3DBLEND_BLENDFACTOR ||
           f == D3DBLEND_INVBLENDFACTOR;
}

class SoftBackend final : public DeviceBackend {
public:
    const char* Name() const override { return "soft"; }

    bool Init(const D3DPRESENT_PARAMETERS& params) override {
        m_kernels = &SelectKernels();
        int threads = D3DGetLayerOptions().threads;
        if (threads <= 0) threads = static_cast<int>(std::max(1u, std::thread::hardware_concurrency()));
        threads = std::min(threads, 64);
        m_pool = std::make_unique<WorkerPool>(threads);
        m_quad.pool = m_pool.get();
        m_quad.kernels = m_kernels;
        m_quad.scratch.resize(threads);
        m_scratch.resize(threads);
        m_backBuffer.Allocate(static_cast<int>(params.BackBufferWidth), static_cast<int>(params.BackBufferHeight));
        m_presented.Allocate(m_backBuffer.width, m_backBuffer.height);
        m_autoDepth.AllocateDepth(m_backBuffer.width, m_backBuffer.height);
        m_draws.resize(kMaxDraws);
        m_blocks.resize(kBlockFloats);
        m_records.resize(kRecordCapacity);
        m_fragments.resize(kFragmentCapacity);
        m_logTile.resize(kLogCapacity);
        m_logRecord.resize(kLogCapacity);
        m_sorted.resize(kLogCapacity);
        m_jobs.resize(kMaxJobs);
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
        texture->backendData = s;
        texture->level0->backendData = s;
        GrowForSurface(s->width, s->height);
        return true;
    }
    bool CreateDepthSurface(IDirect3DSurface9* surface) override {
        auto* s = new Surface();
        s->AllocateDepth(static_cast<int>(surface->width), static_cast<int>(surface->height));
        surface->backendData = s;
        return true;
    }
    bool CreateVertexShader(IDirect3DVertexShader9* shader) override {
        if (std::strcmp(shader->name, "scene_vs") == 0) return true;
        return RefuseProgram("vertex", shader->name);
    }
    bool CreatePixelShader(IDirect3DPixelShader9* shader) override {
        if (std::strcmp(shader->name, "scene_ps") == 0) { shader->backendData = reinterpret_cast<void*>(kProgramScene); return true; }
        if (std::strcmp(shader->name, "glow_ps") == 0) { shader->backendData = reinterpret_cast<void*>(kProgramGlow); return true; }
        return RefuseProgram("pixel", shader->name);
    }
    bool CreateMesh(MeshGeometry* geometry) override {
        for (UINT i = 0; i < geometry->faceCount * 3; ++i)
            if (geometry->indices[i] >= geometry->vertexCount) {
                D3DSetLastErrorText("soft back end: mesh index out of range");
                return false;
            }
        // Recorded draws may use a mesh being rebuilt, and workers the scratch that has to grow.
        auto* mesh = static_cast<Mesh*>(geometry->backendData);
        if (mesh || std::max(8, (static_cast<int>(geometry->vertexCount) + 7) & ~7) > m_scratchVertices) Flush();
        if (!mesh) mesh = new Mesh();
        BuildMesh(*geometry, *mesh);
        geometry->backendData = mesh;
        for (auto& s : m_scratch) s.Reserve(mesh->paddedVertices);
        m_scratchVertices = std::max(m_scratchVertices, mesh->paddedVertices);
        return true;
    }
    void DestroyTexture(IDirect3DTexture9* texture) override {
        Surface* s = static_cast<Surface*>(texture->backendData);
        for (Surface* b : {&m_backBuffer, &m_presented})
            if (b->lender == s) Own(*b);
        if (s == m_recColour) Flush();
        if (s == m_recColour) m_recColour = nullptr;
        delete s;
        texture->backendData = nullptr;
        texture->level0->backendData = nullptr;
    }
    void DestroySurface(IDirect3DSurface9* surface) override {
        Surface* s = static_cast<Surface*>(surface->backendData);
        if (s == &m_autoDepth) return;
        if (s == m_recDepth) { Flush(); m_recDepth = nullptr; }
        delete s;
        surface->backendData = nullptr;
    }
    void DestroyMesh(MeshGeometry* geometry) override {
        Flush();
        delete static_cast<Mesh*>(geometry->backendData);
        geometry->backendData = nullptr;
    }
    void BindBackBuffer(IDirect3DSurface9* backBuffer, IDirect3DSurface9* autoDepth) override {
        backBuffer->backendData = &m_backBuffer;
        if (autoDepth) autoDepth->backendData = &m_autoDepth;
    }

    void Clear(const DeviceState& state, DWORD flags, D3DCOLOR colour, float z, DWORD) override {
        Surface* target = SurfaceOf(state.renderTarget);
        Surface* depth = SurfaceOf(state.depthStencil);
        if (!target) return;
        Bind(target, depth);
        if (m_drawCount > 0) Flush();
        if (flags & D3DCLEAR_TARGET) { m_clearColour = true; m_clearColourValue = colour; }
        if ((flags & D3DCLEAR_ZBUFFER) && depth) { m_clearDepth = true; m_clearDepthValue = QuantizeDepth(z); }
    }

    void DrawMesh(const DeviceState& state, const MeshGeometry& geometry) override {
        if (state.stateVersion != m_stateVersion) DeriveDrawState(state);
        if (!m_drawValid) return;
        const Mesh* mesh = static_cast<const Mesh*>(geometry.backendData);
        if (!mesh) return Refuse("meshes that were not registered with the device");
        Bind(SurfaceOf(state.renderTarget), SurfaceOf(state.depthStencil));
        if (m_drawCount == kMaxDraws) Flush();
        if (BlockFloats(mesh->paddedVertices) > m_blocks.size())
            return Refuse("meshes too large for the transform buffer");
        const float* block = BlockFor(const_cast<Mesh&>(*mesh), &state.vsConst[0][0]);
        DrawRecord& d = m_draws[m_drawCount++];
        d.mesh = mesh;
        d.block = block;
        d.offset[0] = state.vsConst[5][0];
        d.offset[1] = state.vsConst[5][1];
        d.offset[2] = state.vsConst[5][2];
        d.cull = m_cull;
        d.pixel = m_pixel;
        std::memcpy(d.pixel.colour, state.psConst[0], sizeof d.pixel.colour);
        if (m_drawCount - m_streamStart >= kStreamDraws && m_streamJobs < kStreamJobs && m_pool->Threads() > 1) Stream();
    }

    void DrawScreenQuad(const DeviceState& state, const ScreenVertexData quad[4]) override {
        Surface* target = SurfaceOf(state.renderTarget);
        if (!target) return;
        Flush();
        Surface* depth = SurfaceOf(state.depthStencil);
        if (depth && (depth->width < target->width || depth->height < target->height)) depth = nullptr;
        const Surface* texture = state.texture0 ? static_cast<const Surface*>(state.texture0->backendData) : nullptr;
        const int program = state.pixelShader ? static_cast<int>(reinterpret_cast<intptr_t>(state.pixelShader->backendData)) : kProgramNone;
        const char* refusal = nullptr;
        const auto start = std::chrono::steady_clock::now();
        BeforeWrite(*target, false);
        if (!DrawQuad(state, quad, *target, depth, texture, program, m_quad, target == &m_backBuffer, &refusal))
            Refuse(refusal);
        m_statQuadNs += std::chrono::duration<double, std::nano>(std::chrono::steady_clock::now() - start).count();
    }

    void EndScene() override { Flush(); }

    void Present() override {
        Flush();
        ++m_statFrames;
        std::swap(m_backBuffer.storage, m_presented.storage);
        std::swap(m_backBuffer.pixels, m_presented.pixels);
        std::swap(m_backBuffer.lender, m_presented.lender);
        if (m_window) PresentPixels(m_window, m_presented.pixels, m_presented.width, m_presented.height);
    }

    bool ReadPresentedImage(uint8_t* rgb, UINT width, UINT height) override {
        if (static_cast<int>(width) != m_presented.width || static_cast<int>(height) != m_presented.height) return false;
        m_readTarget = rgb;
        m_pool->Run((m_presented.height + 15) / 16, &ReadTask, this);
        return true;
    }

    ~SoftBackend() override {
        m_pool->Wait();  // workers may still be on jobs that read the members below
        if (D3DGetLayerOptions().verbose && m_statFrames > 0)
            Report("soft back end: per frame %.0f draws, %.0f triangles set up, %.0f pixels shaded "
                         "in the front end, %.0f tile entries",
                         double(m_statDraws) / m_statFrames, double(m_statRecords) / m_statFrames,
                         double(m_statFragments) / m_statFrames, double(m_statBinned) / m_statFrames);
        if (D3DGetLayerOptions().verbose && m_statFrames > 0)
            Report("soft back end: per frame %.2f ms front end (after recording), %.2f ms tiles, %.2f ms "
                         "screen quads",
                         m_statFrontNs * 1e-6 / m_statFrames, m_statTileNs * 1e-6 / m_statFrames,
                         m_statQuadNs * 1e-6 / m_statFrames);
    }

private:
    void Refuse(const char* what) {
        for (const std::string& s : m_refused)
            if (s == what) return;
        if (m_refused.size() < 32) m_refused.emplace_back(what);
        Report("soft back end: %s are not supported; not drawn", what);
    }

    bool RefuseProgram(const char* kind, const char* name) {
        char text[160];
        std::snprintf(text, sizeof text, "soft back end: no native %s program named '%s'", kind, name);
        D3DSetLastErrorText(text);
        return false;
    }

    // A surface that borrows pixels takes its own copy of them.
    static void Own(Surface& s) {
        if (!s.lender) return;
        std::memcpy(s.storage.data(), s.pixels, sizeof(uint32_t) * s.width * s.height);
        s.pixels = s.storage.data();
        s.lender = nullptr;
    }

    // Before the pixels of s change: s stops borrowing, and the surfaces that borrow from s get
    // their own copies. When all of s is about to be cleared, a borrower takes s's storage instead
    // and leaves s its own (the copy to the back buffer, presented, then the next frame's clear).
    void BeforeWrite(Surface& s, bool clearsAll) {
        if (s.lender) {
            if (clearsAll) { s.pixels = s.storage.data(); s.lender = nullptr; }
            else Own(s);
        }
        for (Surface* b : {&m_backBuffer, &m_presented}) {
            if (b->lender != &s) continue;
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
        const int tiles = ((width + kTileSize - 1) >> kTileShift) * ((height + kTileSize - 1) >> kTileShift);
        if (tiles + 1 > m_tileSlots) {
            m_tileSlots = tiles + 1;
            m_tileOrder.resize(tiles);
            m_tileWeight.resize(tiles);
            m_tileStart.assign(static_cast<size_t>(m_tileSlots) * kMaxJobs, 0);
            m_tileCursor.assign(static_cast<size_t>(m_tileSlots) * kMaxJobs, 0);
        }
        const size_t taps = static_cast<size_t>(std::max(width, height)) * 7;
        if (m_quad.columns.size() < taps) {
            m_quad.columns.resize(taps);
            m_quad.rows.resize(taps);
            m_quad.columnI0.resize(taps + 56);
            m_quad.columnI1.resize(taps + 56);
            m_quad.columnF.resize(taps + 56);
        }
        for (auto& s : m_quad.scratch)
            if (s.row0.size() < static_cast<size_t>(width + 8) * 4) { s.row0.resize((width + 8) * 4); s.row1.resize((width + 8) * 4); }
    }

    static void BuildMesh(const MeshGeometry& g, Mesh& m) {
        m.vertexCount = static_cast<int>(g.vertexCount);
        m.paddedVertices = std::max(8, (m.vertexCount + 7) & ~7);
        m.faceCount = static_cast<int>(g.faceCount);
        m.paddedFaces = (m.faceCount + 15) & ~15;  // whole groups of sixteen for the widest face loop
        for (auto* v : {&m.px, &m.py, &m.pz, &m.nx, &m.ny, &m.nz}) v->assign(m.paddedVertices, 0.0f);
        for (int i = 0; i < m.paddedVertices; ++i) {
            const float* v = g.vertices + 6 * (i < m.vertexCount ? i : 0);
            if (m.vertexCount == 0) break;
            m.px[i] = v[0]; m.py[i] = v[1]; m.pz[i] = v[2];
            m.nx[i] = v[3]; m.ny[i] = v[4]; m.nz[i] = v[5];
        }
        for (auto* v : {&m.i0, &m.i1, &m.i2}) v->assign(std::max(16, m.paddedFaces), 0);
        for (int f = 0; f < m.faceCount; ++f) {
            m.i0[f] = g.indices[3 * f];
            m.i1[f] = g.indices[3 * f + 1];
            m.i2[f] = g.indices[3 * f + 2];
        }
        m.window.assign(m.paddedFaces / 16, -1);
        for (int group = 0; group < m.paddedFaces / 16; ++group) {
            int least = INT32_MAX, most = 0;
            for (int f = group * 16; f < std::min(group * 16 + 16, m.faceCount); ++f)
                for (int32_t v : {m.i0[f], m.i1[f], m.i2[f]}) { least = std::min(least, v); most = std::max(most, v); }
            if (most - least < 32) m.window[group] = least;
        }
        m.cacheFlush = 0xFFFFFFFFu;
    }

    // What every draw of the current state shares; refuses what the subset lacks.
    void DeriveDrawState(const DeviceState& state) {
        m_stateVersion = state.stateVersion;
        m_drawValid = false;
        const DWORD* rs = state.renderState;
        if (!state.vertexShader) return Refuse("mesh draws without the vertex program");
        if (!state.pixelShader || reinterpret_cast<intptr_t>(state.pixelShader->backendData) != kProgramScene)
            return Refuse("mesh draws without the scene pixel program");
        if (!state.renderTarget || !SurfaceOf(state.renderTarget)) return;
        const Surface* target = SurfaceOf(state.renderTarget);
        const Surface* depth = SurfaceOf(state.depthStencil);
        if (depth && (depth->width < target->width || depth->height < target->height))
            return Refuse("depth surfaces smaller than the render target");
        if (rs[D3DRS_FILLMODE] != D3DFILL_SOLID) return Refuse("fill modes other than solid");
        if (rs[D3DRS_STENCILENABLE] || rs[D3DRS_ALPHATESTENABLE]) return Refuse("stencil and alpha tests");
        if (rs[D3DRS_COLORWRITEENABLE] != 0xF) return Refuse("colour write masks");
        if (rs[D3DRS_BLENDOP] != D3DBLENDOP_ADD) return Refuse("blend operations other than add");
        if (rs[D3DRS_ALPHABLENDENABLE] && (!BlendSupported(rs[D3DRS_SRCBLEND]) || !BlendSupported(rs[D3DRS_DESTBLEND])))
            return Refuse("blend factors outside zero, one, colour, alpha and blend factor");
        if (rs[D3DRS_ZFUNC] < D3DCMP_NEVER || rs[D3DRS_ZFUNC] > D3DCMP_ALWAYS) return Refuse("unknown depth functions");
        if (rs[D3DRS_CULLMODE] < D3DCULL_NONE || rs[D3DRS_CULLMODE] > D3DCULL_CCW) return Refuse("unknown cull modes");
        m_cull = static_cast<uint8_t>(rs[D3DRS_CULLMODE]);
        m_pixel = PixelStateOf(state);
        m_drawValid = true;
    }

    void Bind(Surface* colour, Surface* depth) {
        if (colour == m_recColour && depth == m_recDepth) return;
        Flush();
        m_recColour = colour;
        m_recDepth = depth;
        if (!colour) return;
        Viewport& vp = m_viewport;
        vp.width = colour->width;
        vp.height = colour->height;
        vp.halfWidth = static_cast<float>(vp.width) * 0.5f;
        vp.halfHeight = static_cast<float>(vp.height) * 0.5f;
        vp.tilesX = (vp.width + kTileSize - 1) >> kTileShift;
        vp.tilesY = (vp.height + kTileSize - 1) >> kTileShift;
    }

    // Hands the draws recorded since the last job to a worker.
    void Stream() {
        Job& job = m_jobs[m_streamJobs];
        job.drawBegin = m_streamStart;
        job.drawEnd = m_drawCount;
        AssignStorage(job, static_cast<size_t>(m_streamJobs) * (kRecordCapacity / kMaxJobs), kRecordCapacity / kMaxJobs,
                      m_streamJobs);
        if (!m_pool->Submit(&FrontEndTask, this, m_streamJobs)) return;
        ++m_streamJobs;
        m_streamStart = m_drawCount;
    }

    const float* BlockFor(Mesh& mesh, const float* registers) {
        if (mesh.cacheFlush == m_flushSerial && std::memcmp(mesh.cacheRegisters, registers, sizeof mesh.cacheRegisters) == 0)
            return m_blocks.data() + mesh.cacheBlock;
        const size_t need = BlockFloats(mesh.paddedVertices);
        if (m_blockUsed + need > m_blocks.size()) Flush();
        const uint32_t at = static_cast<uint32_t>(m_blockUsed);
        m_blockUsed += need;
        m_kernels->transformMesh(mesh, registers, m_blocks.data() + at);
        mesh.cacheFlush = m_flushSerial;
        mesh.cacheBlock = at;
        std::memcpy(mesh.cacheRegisters, registers, sizeof mesh.cacheRegisters);
        return m_blocks.data() + at;
    }

    static void FrontEndTask(void* context, int job, int thread) {
        auto* self = static_cast<SoftBackend*>(context);
        self->m_kernels->frontEndJob(self->m_jobs[job], self->m_viewport, self->m_draws.data(), self->m_scratch[thread]);
    }
    static void PlannedTask(void* context, int item, int thread) { FrontEndTask(context, item + static_cast<SoftBackend*>(context)->m_jobBase, thread); }
    static void ReadTask(void* context, int band, int) {
        auto* self = static_cast<SoftBackend*>(context);
        const Surface& p = self->m_presented;
        const size_t begin = static_cast<size_t>(band) * 16 * p.width;
        const size_t end = std::min<size_t>(begin + static_cast<size_t>(16) * p.width, static_cast<size_t>(p.width) * p.height);
        self->m_kernels->toRgb(p.pixels + begin, self->m_readTarget + 3 * begin, end - begin);
    }
    static void TileTask(void* context, int item, int) {
        auto* self = static_cast<SoftBackend*>(context);
        self->m_kernels->runTile(self->m_tilePass, static_cast<int>(self->m_tileOrder[item]));
    }

    // Tiles with the most bin entries first, so that no thread is left with a heavy last one.
    void OrderTiles(int jobs, int tiles) {
        for (int t = 0; t < tiles; ++t) {
            uint32_t entries = 0;
            for (int j = 0; j < jobs; ++j) entries += m_jobs[j].tileStart[t + 1] - m_jobs[j].tileStart[t];
            m_tileWeight[t] = entries;
            m_tileOrder[t] = static_cast<uint32_t>(t);
        }
        std::sort(m_tileOrder.begin(), m_tileOrder.begin() + tiles, [this](uint32_t a, uint32_t b) {
            return m_tileWeight[a] != m_tileWeight[b] ? m_tileWeight[a] > m_tileWeight[b] : a < b;
        });
    }

    // Gives a job `records` triangle records from `at` on, and the same share of the other storage.
    void AssignStorage(Job& job, size_t at, uint32_t records, int slot) {
        const double share = double(records) / kRecordCapacity;
        const size_t fragmentsAt = static_cast<size_t>(double(at) / kRecordCapacity * kFragmentCapacity);
        const size_t logAt = static_cast<size_t>(double(at) / kRecordCapacity * kLogCapacity);
        job.records = m_records.data() + at;
        job.recordCapacity = records;
        job.fragments = m_fragments.data() + fragmentsAt;
        job.fragmentCapacity = static_cast<uint32_t>(share * kFragmentCapacity);
        job.logTile = m_logTile.data() + logAt;
        job.logRecord = m_logRecord.data() + logAt;
        job.sorted = m_sorted.data() + logAt;
        job.logCapacity = static_cast<uint32_t>(share * kLogCapacity);
        job.tileStart = m_tileStart.data() + static_cast<size_t>(slot) * m_tileSlots;
        job.tileCursor = m_tileCursor.data() + static_cast<size_t>(slot) * m_tileSlots;
    }

    // Splits draws [start, m_drawCount) into at most `count` jobs of about equal face counts,
    // placed from slot `first` on and sharing the storage that the jobs before them leave.
    int PlanJobs(uint32_t start, int count, int first) {
        uint64_t faces = 0;
        for (uint32_t d = start; d < m_drawCount; ++d) faces += static_cast<uint64_t>(m_draws[d].mesh->faceCount) + 8;
        count = static_cast<int>(std::min<uint64_t>(count, m_drawCount - start));
        const size_t base = static_cast<size_t>(first) * (kRecordCapacity / kMaxJobs);
        const uint32_t records = static_cast<uint32_t>((kRecordCapacity - base) / count);
        uint32_t d = start;
        uint64_t done = 0;
        for (int j = 0; j < count; ++j) {
            Job& job = m_jobs[first + j];
            job.drawBegin = d;
            const uint64_t goal = faces * (j + 1) / count;
            while (d < m_drawCount && (done < goal || j == count - 1)) {
                done += static_cast<uint64_t>(m_draws[d].mesh->faceCount) + 8;
                ++d;
            }
            job.drawEnd = d;
            AssignStorage(job, base + static_cast<size_t>(j) * records, records, first + j);
        }
        return count;
    }

    void Flush() {
        const auto waitStart = std::chrono::steady_clock::now();
        m_pool->Wait();
        m_statFrontNs += std::chrono::duration<double, std::nano>(std::chrono::steady_clock::now() - waitStart).count();
        if (!m_recColour || (m_drawCount == 0 && !m_clearColour && !m_clearDepth)) {
            ResetRecording();
            return;
        }
        int ready = m_streamJobs;          // jobs [0, ready) hold the draws [0, covered)
        uint32_t covered = m_streamStart;
        uint32_t restart = UINT32_MAX;
        int jobCount = 4 * m_pool->Threads();
        bool first = true;
        for (;;) {
            // The first job that ran out of room ends what this pass draws.
            int drawn = ready;
            uint32_t next = covered;
            for (int j = 0; j < ready; ++j)
                if (m_jobs[j].cut != m_jobs[j].drawEnd) {
                    drawn = j + 1;
                    next = m_jobs[j].cut;
                    break;
                }
            if (drawn == ready && covered < m_drawCount) {
                const auto start = std::chrono::steady_clock::now();
                m_jobBase = ready;
                const int n = PlanJobs(covered, std::min(jobCount, kMaxJobs - ready), ready);
                m_pool->Run(n, &PlannedTask, this);
                m_statFrontNs += std::chrono::duration<double, std::nano>(std::chrono::steady_clock::now() - start).count();
                ready += n;
                covered = m_drawCount;
                continue;
            }
            for (int j = 0; j < drawn; ++j) {
                m_statRecords += m_jobs[j].recordCount;
                m_statFragments += m_jobs[j].fragmentCount;
                m_statBinned += m_jobs[j].logCount;
            }
            if (m_recDepth && m_recDepth->uniform) {
                // A clear of the whole surface writes every pixel and block bound anyway.
                if (first && m_clearDepth && m_recDepth->width == m_viewport.width && m_recDepth->height == m_viewport.height)
                    m_recDepth->uniform = false;
                else
                    m_recDepth->Materialize();
            }
            if (first) BeforeWrite(*m_recColour, m_clearColour);
            TilePass& pass = m_tilePass;
            pass.jobs = m_jobs.data();
            pass.jobCount = drawn;
            pass.draws = m_draws.data();
            pass.vp = m_viewport;
            pass.colour = m_recColour;
            pass.depth = m_recDepth;
            pass.clearColour = first && m_clearColour;
            pass.clearDepth = first && m_clearDepth;
            pass.clearColourValue = m_clearColourValue;
            pass.clearDepthValue = m_clearDepthValue;
            const auto tileStart = std::chrono::steady_clock::now();
            OrderTiles(drawn, m_viewport.tilesX * m_viewport.tilesY);
            m_pool->Run(m_viewport.tilesX * m_viewport.tilesY, &TileTask, this);
            m_statTileNs += std::chrono::duration<double, std::nano>(std::chrono::steady_clock::now() - tileStart).count();
            first = false;
            if (next >= m_drawCount) break;
            // Start again from the draw that did not fit; with no progress, give one job all the
            // storage, and skip a draw that does not fit even then.
            if (next == restart) {
                if (jobCount > 1) {
                    jobCount = 1;
                } else {
                    Refuse("draws too large for the triangle buffers");
                    ++next;
                    if (next >= m_drawCount) break;
                }
            }
            restart = next;
            ready = 0;
            covered = next;
        }
        ResetRecording();
    }

    void ResetRecording() {
        m_statDraws += m_drawCount;
        m_drawCount = 0;
        m_streamStart = 0;
        m_streamJobs = 0;
        m_blockUsed = 0;
        ++m_flushSerial;
        m_clearColour = m_clearDepth = false;
    }

    const Kernels* m_kernels = nullptr;
    std::unique_ptr<WorkerPool> m_pool;
    HWND m_window = nullptr;
    uint8_t* m_readTarget = nullptr;
    Surface m_backBuffer, m_presented, m_autoDepth;
    std::vector<std::string> m_refused;
    uint64_t m_statFrames = 0, m_statDraws = 0, m_statRecords = 0, m_statBinned = 0, m_statFragments = 0;
    double m_statFrontNs = 0, m_statTileNs = 0, m_statQuadNs = 0;  // wall time of the passes at flushes

    // The recording: draws into m_recColour / m_recDepth since the last flush, a clear first.
    Surface* m_recColour = nullptr;
    Surface* m_recDepth = nullptr;
    std::vector<DrawRecord> m_draws;
    uint32_t m_drawCount = 0;
    uint32_t m_streamStart = 0;  // the first draw not yet handed to a job
    int m_streamJobs = 0;        // jobs handed out while recording
    int m_jobBase = 0;           // the first job of a Run() of planned jobs
    std::vector<float> m_blocks;
    size_t m_blockUsed = 0;
    uint32_t m_flushSerial = 0;
    bool m_clearColour = false, m_clearDepth = false;
    uint32_t m_clearColourValue = 0, m_clearDepthValue = 0;

    // What the draws of the current device state share.
    uint64_t m_stateVersion = ~uint64_t{0};
    bool m_drawValid = false;
    uint8_t m_cull = D3DCULL_CCW;
    PixelState m_pixel{};

    // Binning storage, shared out among the jobs of a flush.
    Viewport m_viewport;
    std::vector<TriangleRecord> m_records;
    std::vector<FragmentRecord> m_fragments;
    std::vector<uint16_t> m_logTile;
    std::vector<uint32_t> m_logRecord, m_sorted, m_tileStart, m_tileCursor;
    int m_tileSlots = 0;
    std::vector<uint32_t> m_tileOrder, m_tileWeight;
    std::vector<Job> m_jobs;
    std::vector<Scratch> m_scratch;
    int m_scratchVertices = 0;  // what every Scratch holds
    TilePass m_tilePass;
    QuadResources m_quad;
};

}  // namespace
}  // namespace soft

DeviceBackend* CreateSoftBackend() { return new soft::SoftBackend(); }
