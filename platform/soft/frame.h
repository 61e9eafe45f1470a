// The recorded frame of the CPU rasterizer (what Mesa's llvmpipe calls its scene): the draws into
// one colour and depth target since the last flush, the transformed meshes they share, the bins
// and storage the front end fills, the plan of front-end jobs and the flush that renders it all.
// The device (soft_device.cpp) records into it; the stages (frontend.h, raster.h) do the work.
//
// Rendering runs in two parallel passes: the front end turns contiguous ranges of draws (jobs)
// into triangle records binned by 128 × 128 tile, then each tile draws the bins of the jobs in
// order, so every pixel sees the draws in submission order whatever the thread count. While draws
// are recorded, every 512 of them go to a worker at once, so the front end overlaps the program's
// own work. When a job runs out of storage it stops at a draw boundary; what came before is drawn
// and the front end starts again from there. Storage is sized at start-up: frames allocate nothing.
#pragma once

#include "platform/soft/kernels.h"
#include "platform/soft/soft_types.h"
#include "platform/soft/workers.h"

#include <cstdint>
#include <vector>

namespace soft {

class Frame {
public:
    // Counters over the frame's life, for --verbose.
    struct Stats {
        uint64_t draws = 0, records = 0, fragments = 0, binned = 0;
        double frontNs = 0, tileNs = 0;  // wall time of the passes at flushes
    };

    void Init(WorkerPool* pool, const Kernels* kernels);
    // Tile tables for targets up to width × height; only between flushes.
    void GrowForSurface(int width, int height);
    // Whether the front end's scratch holds meshes of this many padded vertices; Reserve makes it
    // so (only between flushes).
    bool ScratchHolds(int paddedVertices) const { return paddedVertices <= m_scratchVertices; }
    void ReserveScratch(int paddedVertices);

    Surface* Colour() const { return m_colour; }
    Surface* Depth() const { return m_depth; }
    bool Empty() const { return m_drawCount == 0; }
    // Targets the following draws at colour and depth; only when nothing is recorded.
    void Target(Surface* colour, Surface* depth);
    // A clear before the draws.
    void ClearColour(uint32_t value) { m_clearColour = true; m_clearColourValue = value; }
    void ClearDepth(uint32_t value) { m_clearDepth = true; m_clearDepthValue = value; }

    // Whether a mesh of this size can be drawn at all, and whether the frame has room for one
    // more draw of it under these registers (else it must be flushed first).
    bool Holds(const Mesh& mesh) const { return BlockFloats(mesh.paddedVertices) <= m_blocks.size(); }
    bool HasRoom(const Mesh& mesh, const float* registers) const;
    // Records a draw (HasRoom must hold) and returns it for the caller to fill in its instance
    // offset, cull mode and pixel state; then Recorded() hands draws to the workers in batches.
    DrawRecord& Record(Mesh& mesh, const float* registers);
    void Recorded();

    // Whether a flush would write the colour target (draws or a clear of it are recorded). The
    // caller makes the target's pixels its own before that.
    bool WritesColour() const { return m_colour && (m_drawCount > 0 || m_clearColour || m_clearDepth); }
    bool ClearsAllColour() const { return m_clearColour; }
    // Waits for the streamed jobs, renders everything recorded and starts a new recording.
    // Returns the number of draws left out because they do not fit even the whole storage.
    int Flush();
    // Waits for the workers still on streamed jobs (they read the frame's storage).
    void Wait();

    const Stats& Statistics() const { return m_stats; }

private:
    static constexpr uint32_t kMaxDraws = 1 << 16;
    static constexpr int kMaxJobs = 16;

    void Stream();
    void AssignStorage(Job& job, size_t at, uint32_t records, int slot);
    int PlanJobs(uint32_t start, int count, int first);
    void OrderTiles(int jobs, int tiles, int parts);
    void Reset();
    static void FrontEndTask(void* context, int job, int thread);
    static void PlannedTask(void* context, int item, int thread);
    static void TileTask(void* context, int item, int thread);

    WorkerPool* m_pool = nullptr;
    const Kernels* m_kernels = nullptr;
    Stats m_stats;

    // The recording: draws into m_colour / m_depth since the last flush, a clear first.
    Surface* m_colour = nullptr;
    Surface* m_depth = nullptr;
    Viewport m_viewport;
    std::vector<DrawRecord> m_draws;
    uint32_t m_drawCount = 0;
    uint32_t m_streamStart = 0;  // the first draw not yet handed to a job
    int m_streamJobs = 0;        // jobs handed out while recording
    int m_jobBase = 0;           // the first job of a Run() of planned jobs
    AlignedVector<float> m_blocks;  // transformed meshes (Mesh::cacheBlock)
    size_t m_blockUsed = 0;
    uint32_t m_flushSerial = 0;
    bool m_clearColour = false, m_clearDepth = false;
    uint32_t m_clearColourValue = 0, m_clearDepthValue = 0;

    // Binning storage, shared out among the jobs of a flush.
    AlignedVector<TriangleRecord> m_records;
    AlignedVector<FragmentPacket> m_packets;
    std::vector<uint16_t> m_logTile;
    std::vector<uint32_t> m_logRecord, m_sorted, m_tileStart, m_tileCursor;
    int m_tileSlots = 0;
    std::vector<uint32_t> m_tileOrder, m_tileWeight;  // work items in drawing order; bin entries per tile
    std::vector<Job> m_jobs;
    std::vector<Scratch> m_scratch;  // one per thread
    int m_scratchVertices = 0;       // what every Scratch holds
    TilePass m_tilePass;
};

}  // namespace soft
