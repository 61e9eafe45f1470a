// The recorded frame: recording, the job plan, the storage shares and the flush loop (frame.h).
#include "platform/soft/frame.h"

#include <algorithm>
#include <chrono>
#include <cstring>

namespace soft {
namespace {

constexpr size_t kBlockFloats = size_t{6} << 20;
constexpr uint32_t kRecordCapacity = 384 * 1024;
constexpr uint32_t kPacketCapacity = 160 * 1024;
constexpr uint32_t kLogCapacity = 4 * kRecordCapacity;
// While draws are being recorded, every kStreamDraws of them go to a worker at once (up to
// kStreamJobs jobs per flush), so the front end overlaps the program's own work.
constexpr uint32_t kStreamDraws = 512;
constexpr int kStreamJobs = 12;
constexpr int kMostTileParts = 2;

double NanosecondsSince(std::chrono::steady_clock::time_point start) {
    return std::chrono::duration<double, std::nano>(std::chrono::steady_clock::now() - start).count();
}

}  // namespace

void Frame::Init(WorkerPool* pool, const Kernels* kernels) {
    m_pool = pool;
    m_kernels = kernels;
    m_scratch.resize(pool->Threads());
    m_draws.resize(kMaxDraws);
    m_blocks.resize(kBlockFloats);
    m_records.resize(kRecordCapacity);
    m_packets.resize(kPacketCapacity);
    m_logTile.resize(kLogCapacity);
    m_logRecord.resize(kLogCapacity);
    m_sorted.resize(kLogCapacity);
    m_jobs.resize(kMaxJobs);
}

void Frame::GrowForSurface(int width, int height) {
    const int tiles = ((width + kTileSize - 1) >> kTileShift) * ((height + kTileSize - 1) >> kTileShift);
    if (tiles + 1 <= m_tileSlots) return;
    m_tileSlots = tiles + 1;
    m_tileOrder.resize(static_cast<size_t>(tiles) * kMostTileParts);
    m_tileWeight.resize(tiles);
    m_tileStart.assign(static_cast<size_t>(m_tileSlots) * kMaxJobs, 0);
    m_tileCursor.assign(static_cast<size_t>(m_tileSlots) * kMaxJobs, 0);
}

void Frame::ReserveScratch(int paddedVertices) {
    for (auto& s : m_scratch) s.Reserve(paddedVertices);
    m_scratchVertices = std::max(m_scratchVertices, paddedVertices);
}

void Frame::Target(Surface* colour, Surface* depth) {
    m_colour = colour;
    m_depth = depth;
    if (!colour) return;
    Viewport& vp = m_viewport;
    vp.width = colour->width;
    vp.height = colour->height;
    vp.halfWidth = static_cast<float>(vp.width) * 0.5f;
    vp.halfHeight = static_cast<float>(vp.height) * 0.5f;
    vp.tilesX = (vp.width + kTileSize - 1) >> kTileShift;
    vp.tilesY = (vp.height + kTileSize - 1) >> kTileShift;
}

bool Frame::HasRoom(const Mesh& mesh, const float* registers) const {
    if (m_drawCount == kMaxDraws) return false;
    if (mesh.cacheFlush == m_flushSerial && std::memcmp(mesh.cacheRegisters, registers, sizeof mesh.cacheRegisters) == 0)
        return true;
    return m_blockUsed + BlockFloats(mesh.paddedVertices) <= m_blocks.size();
}

DrawRecord& Frame::Record(Mesh& mesh, const float* registers) {
    // A mesh transformed once under registers c0..c4 serves every following draw of the
    // recording with the same registers (only c5 and the colour differ).
    if (mesh.cacheFlush != m_flushSerial || std::memcmp(mesh.cacheRegisters, registers, sizeof mesh.cacheRegisters) != 0) {
        const uint32_t at = static_cast<uint32_t>(m_blockUsed);
        m_blockUsed += BlockFloats(mesh.paddedVertices);
        m_kernels->transformMesh(mesh, registers, m_blocks.data() + at);
        mesh.cacheFlush = m_flushSerial;
        mesh.cacheBlock = at;
        std::memcpy(mesh.cacheRegisters, registers, sizeof mesh.cacheRegisters);
    }
    DrawRecord& d = m_draws[m_drawCount++];
    d.mesh = &mesh;
    d.block = m_blocks.data() + mesh.cacheBlock;
    return d;
}

void Frame::Recorded() {
    if (m_drawCount - m_streamStart >= kStreamDraws && m_streamJobs < kStreamJobs && m_pool->Threads() > 1) Stream();
}

// Hands the draws recorded since the last job to a worker.
void Frame::Stream() {
    Job& job = m_jobs[m_streamJobs];
    job.drawBegin = m_streamStart;
    job.drawEnd = m_drawCount;
    AssignStorage(job, static_cast<size_t>(m_streamJobs) * (kRecordCapacity / kMaxJobs), kRecordCapacity / kMaxJobs,
                  m_streamJobs);
    if (!m_pool->Submit(&FrontEndTask, this, m_streamJobs)) return;
    ++m_streamJobs;
    m_streamStart = m_drawCount;
}

void Frame::FrontEndTask(void* context, int job, int thread) {
    auto* self = static_cast<Frame*>(context);
    self->m_kernels->frontEndJob(self->m_jobs[job], self->m_viewport, self->m_draws.data(), self->m_scratch[thread]);
}

void Frame::PlannedTask(void* context, int item, int thread) {
    FrontEndTask(context, item + static_cast<Frame*>(context)->m_jobBase, thread);
}

void Frame::TileTask(void* context, int item, int) {
    auto* self = static_cast<Frame*>(context);
    self->m_kernels->runTile(self->m_tilePass, static_cast<int>(self->m_tileOrder[item]));
}

// The tiles' work items (`parts` per tile), those of the tiles with the most bin entries first, so
// that no thread is left with a heavy last one.
void Frame::OrderTiles(int jobs, int tiles, int parts) {
    for (int t = 0; t < tiles; ++t) {
        uint32_t entries = 0;
        for (int j = 0; j < jobs; ++j) entries += m_jobs[j].tileStart[t + 1] - m_jobs[j].tileStart[t];
        m_tileWeight[t] = entries;
    }
    const int items = tiles * parts;
    for (int i = 0; i < items; ++i) m_tileOrder[i] = static_cast<uint32_t>(i);
    std::sort(m_tileOrder.begin(), m_tileOrder.begin() + items, [&](uint32_t a, uint32_t b) {
        const uint32_t wa = m_tileWeight[a / parts], wb = m_tileWeight[b / parts];
        return wa != wb ? wa > wb : a < b;
    });
}

// Gives a job `records` triangle records from `at` on, and the same share of the other storage.
void Frame::AssignStorage(Job& job, size_t at, uint32_t records, int slot) {
    const double share = double(records) / kRecordCapacity;
    const size_t packetsAt = static_cast<size_t>(double(at) / kRecordCapacity * kPacketCapacity);
    const size_t logAt = static_cast<size_t>(double(at) / kRecordCapacity * kLogCapacity);
    job.records = m_records.data() + at;
    job.recordCapacity = records;
    job.packets = m_packets.data() + packetsAt;
    job.packetCapacity = static_cast<uint32_t>(share * kPacketCapacity);
    job.logTile = m_logTile.data() + logAt;
    job.logRecord = m_logRecord.data() + logAt;
    job.sorted = m_sorted.data() + logAt;
    job.logCapacity = static_cast<uint32_t>(share * kLogCapacity);
    job.tileStart = m_tileStart.data() + static_cast<size_t>(slot) * m_tileSlots;
    job.tileCursor = m_tileCursor.data() + static_cast<size_t>(slot) * m_tileSlots;
}

// Splits draws [start, m_drawCount) into at most `count` jobs of about equal face counts,
// placed from slot `first` on and sharing the storage that the jobs before them leave.
int Frame::PlanJobs(uint32_t start, int count, int first) {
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

void Frame::Wait() {
    const auto start = std::chrono::steady_clock::now();
    m_pool->Wait();
    m_stats.frontNs += NanosecondsSince(start);
}

int Frame::Flush() {
    Wait();
    if (!WritesColour()) {
        Reset();
        return 0;
    }
    int skipped = 0;
    int ready = m_streamJobs;  // jobs [0, ready) hold the draws [0, covered)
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
            // The draws not yet handed out, as jobs planned for the whole pool.
            const auto start = std::chrono::steady_clock::now();
            m_jobBase = ready;
            const int n = PlanJobs(covered, std::min(jobCount, kMaxJobs - ready), ready);
            m_pool->Run(n, &PlannedTask, this);
            m_stats.frontNs += NanosecondsSince(start);
            ready += n;
            covered = m_drawCount;
            continue;
        }
        for (int j = 0; j < drawn; ++j) {
            m_stats.records += m_jobs[j].recordCount;
            m_stats.fragments += m_jobs[j].fragmentCount;
            m_stats.binned += m_jobs[j].logCount;
        }
        if (m_depth && m_depth->uniform) {
            // A clear of the whole surface writes every pixel and block bound anyway.
            if (first && m_clearDepth && m_depth->width == m_viewport.width && m_depth->height == m_viewport.height)
                m_depth->uniform = false;
            else
                m_depth->Materialize();
        }
        TilePass& pass = m_tilePass;
        pass.jobs = m_jobs.data();
        pass.jobCount = drawn;
        pass.draws = m_draws.data();
        pass.vp = m_viewport;
        pass.colour = m_colour;
        pass.depth = m_depth;
        pass.clearColour = first && m_clearColour;
        pass.clearDepth = first && m_clearDepth;
        pass.clearColourValue = m_clearColourValue;
        pass.clearDepthValue = m_clearDepthValue;
        const auto tileStart = std::chrono::steady_clock::now();
        // With many threads a tile's two halves are work items of their own: the heaviest tile of a
        // frame can take a tenth of the pass, which would leave most threads waiting on it. (Each
        // half reads all the tile's records, a few percent more work, which fewer threads do
        // not win back.)
        pass.tileParts = m_pool->Threads() >= 12 ? kMostTileParts : 1;
        static_assert(kTileSize % (8 * kMostTileParts) == 0);  // whole 8 × 8 blocks in each part
        OrderTiles(drawn, m_viewport.tilesX * m_viewport.tilesY, pass.tileParts);
        m_pool->Run(m_viewport.tilesX * m_viewport.tilesY * pass.tileParts, &TileTask, this);
        m_stats.tileNs += NanosecondsSince(tileStart);
        first = false;
        if (next >= m_drawCount) break;
        // Start again from the draw that did not fit; with no progress, give one job all the
        // storage, and skip a draw that does not fit even then.
        if (next == restart) {
            if (jobCount > 1) {
                jobCount = 1;
            } else {
                ++skipped;
                ++next;
                if (next >= m_drawCount) break;
            }
        }
        restart = next;
        ready = 0;
        covered = next;
    }
    Reset();
    return skipped;
}

void Frame::Reset() {
    m_stats.draws += m_drawCount;
    m_drawCount = 0;
    m_streamStart = 0;
    m_streamJobs = 0;
    m_blockUsed = 0;
    ++m_flushSerial;
    m_clearColour = m_clearDepth = false;
}

}  // namespace soft
