// Worker pool: workers sleep on a generation counter (futex wait), take items by atomic counter
// and count themselves out; the caller works too and spins briefly for the last ones.
#include "platform/soft/workers.h"

#include <immintrin.h>

namespace soft {

WorkerPool::WorkerPool(int threads) : m_threads(threads < 1 ? 1 : threads) {
    for (int t = 1; t < m_threads; ++t) m_workers.emplace_back([this, t] { WorkerLoop(t); });
}

WorkerPool::~WorkerPool() {
    m_stop.store(true);
    m_generation.fetch_add(1);
    m_generation.notify_all();
    for (auto& w : m_workers) w.join();
}

void WorkerPool::Work(int thread) {
    for (;;) {
        const int item = m_next.fetch_add(1, std::memory_order_relaxed);
        if (item >= m_count) break;
        m_task(m_context, item, thread);
    }
}

void WorkerPool::WorkerLoop(int thread) {
    uint32_t seen = 0;
    for (;;) {
        // Spin a little before sleeping: passes follow each other closely within a frame.
        for (int spin = 0; spin < 4000 && m_generation.load(std::memory_order_acquire) == seen; ++spin) _mm_pause();
        m_generation.wait(seen, std::memory_order_acquire);
        seen = m_generation.load(std::memory_order_acquire);
        if (m_stop.load()) return;
        Work(thread);
        m_busy.fetch_sub(1, std::memory_order_acq_rel);
    }
}

void WorkerPool::Run(int count, Task task, void* context) {
    if (count <= 0) return;
    if (m_threads == 1 || count == 1) {
        for (int i = 0; i < count; ++i) task(context, i, 0);
        return;
    }
    m_task = task;
    m_context = context;
    m_count = count;
    m_next.store(0, std::memory_order_relaxed);
    m_busy.store(m_threads - 1, std::memory_order_relaxed);
    m_generation.fetch_add(1, std::memory_order_release);
    m_generation.notify_all();
    Work(0);
    for (int spin = 0; m_busy.load(std::memory_order_acquire) != 0; ++spin) {
        if (spin < 20000) _mm_pause();
        else std::this_thread::yield();
    }
}

}  // namespace soft
