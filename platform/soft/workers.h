// A fixed pool of worker threads for the rasterizer's parallel passes. Run() hands out the items
// 0..count-1 to the calling thread and the workers and returns when all are done; which thread
// takes which item varies, so items must not depend on each other. Allocates nothing per run.
#pragma once

#include <atomic>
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

private:
    void WorkerLoop(int thread);
    void Work(int thread);
    int m_threads;
    std::vector<std::thread> m_workers;
    std::atomic<uint32_t> m_generation{0};
    std::atomic<int> m_next{0};
    std::atomic<int> m_busy{0};
    std::atomic<bool> m_stop{false};
    int m_count = 0;
    Task m_task = nullptr;
    void* m_context = nullptr;
};

}  // namespace soft
