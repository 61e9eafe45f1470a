// A fixed pool of worker threads for the rasterizer's parallel passes. Run() hands out the items
// 0..count-1 to the calling thread and the workers and returns when all are done; which thread
// takes which item varies, so items must not depend on each other. Submit() queues one item for
// the workers to start at once while the caller goes on; Wait() finishes every submitted item,
// the caller helping. Allocates nothing.
#pragma once

#include <atomic>
#include <cstdint>
#include <thread>
#include <vector>

namespace soft {

class WorkerPool {
public:
    using Task = void (*)(void* context, int item, int thread);
    explicit WorkerPool(int threads);  // threads including the caller; at least 1
    ~WorkerPool();
    WorkerPool(const WorkerPool&) = delete;
    WorkerPool& operator=(const WorkerPool&) = delete;
    int Threads() const { return m_threads; }
    void Run(int count, Task task, void* context);
    static constexpr int kQueueSize = 32;
    bool Submit(Task task, void* context, int item);  // false when the queue is full
    void Wait();

private:
    struct Queued {
        Task task;
        void* context;
        int item;
    };
    void WorkerLoop(int thread);
    void Work(int thread);
    bool RunQueued(int thread);  // one submitted item, if any is waiting
    void Wake();
    int m_threads;
    std::vector<std::thread> m_workers;
    std::atomic<uint32_t> m_generation{0};
    std::atomic<bool> m_stop{false};
    // Run(): a ticket word holding the item count (high bits) and the next item (low 22 bits), so
    // a ticket taken late from a finished run is seen to be past its count.
    std::atomic<uint64_t> m_tickets{0};
    std::atomic<int> m_done{0};
    Task m_task = nullptr;
    void* m_context = nullptr;
    // Submit(): a queue that only grows until Wait() empties it.
    Queued m_queue[kQueueSize] = {};
    std::atomic<int> m_submitted{0}, m_taken{0}, m_finished{0};
};

}  // namespace soft
