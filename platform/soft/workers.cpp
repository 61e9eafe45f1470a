// Worker pool: workers sleep on a generation counter (futex wait), take Run() items by a ticket
// counter and submitted items by compare-and-swap; the caller works too, then spins a moment for
// the last ones and sleeps on the done counter (futex wait), woken by the item that completes it.
// Nobody spins for long: another thread (a video encoder) may want the processor. Threads live
// from construction to destruction.
#include "platform/soft/workers.h"

#include <immintrin.h>

namespace soft {

namespace {

constexpr int kSpins = 1000;  // about a microsecond or two of pause instructions

// Returns once counter equals target: spins briefly, then sleeps until it changes.
void AwaitCount(std::atomic<int>& counter, int target) {
    for (int spin = 0; spin < kSpins; ++spin) {
        if (counter.load(std::memory_order_acquire) == target) return;
        _mm_pause();
    }
    for (int seen; (seen = counter.load(std::memory_order_acquire)) != target;) counter.wait(seen, std::memory_order_acquire);
}

}  // namespace

WorkerPool::WorkerPool(int threads) : m_threads(threads < 1 ? 1 : threads) {
    for (int t = 1; t < m_threads; ++t) m_workers.emplace_back([this, t] { WorkerLoop(t); });
}

WorkerPool::~WorkerPool() {
    Wait();
    m_stop.store(true);
    Wake();
    for (auto& w : m_workers) w.join();
}

void WorkerPool::Wake() {
    m_generation.fetch_add(1, std::memory_order_release);
    m_generation.notify_all();
}

void WorkerPool::Work(int thread) {
    for (;;) {
        const uint64_t ticket = m_tickets.fetch_add(1, std::memory_order_acq_rel);
        const int item = static_cast<int>(ticket & 0x3FFFFF), count = static_cast<int>(ticket >> 22);
        if (item >= count) break;
        m_task(m_context, item, thread);
        if (m_done.fetch_add(1, std::memory_order_acq_rel) + 1 == count) m_done.notify_all();
    }
}

bool WorkerPool::RunQueued(int thread) {
    int taken = m_taken.load(std::memory_order_acquire);
    while (taken < m_submitted.load(std::memory_order_acquire)) {
        if (m_taken.compare_exchange_weak(taken, taken + 1, std::memory_order_acq_rel)) {
            const Queued& q = m_queue[taken];
            q.task(q.context, q.item, thread);
            m_finished.fetch_add(1, std::memory_order_acq_rel);
            m_finished.notify_all();
            return true;
        }
    }
    return false;
}

void WorkerPool::WorkerLoop(int thread) {
    uint32_t seen = 0;
    for (;;) {
        // Spin a little before sleeping: passes follow each other closely within a frame.
        for (int spin = 0; spin < kSpins && m_generation.load(std::memory_order_acquire) == seen; ++spin) _mm_pause();
        m_generation.wait(seen, std::memory_order_acquire);
        seen = m_generation.load(std::memory_order_acquire);
        if (m_stop.load()) return;
        Work(thread);
        while (RunQueued(thread)) {}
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
    m_done.store(0, std::memory_order_relaxed);
    m_tickets.store(static_cast<uint64_t>(count) << 22, std::memory_order_release);
    Wake();
    Work(0);
    AwaitCount(m_done, count);
}

bool WorkerPool::Submit(Task task, void* context, int item) {
    const int at = m_submitted.load(std::memory_order_relaxed);
    if (m_threads == 1 || at == kQueueSize) return false;
    m_queue[at] = Queued{task, context, item};
    m_submitted.store(at + 1, std::memory_order_release);
    Wake();
    return true;
}

void WorkerPool::Wait() {
    while (RunQueued(0)) {}
    const int submitted = m_submitted.load(std::memory_order_acquire);
    AwaitCount(m_finished, submitted);
    m_submitted.store(0, std::memory_order_relaxed);
    m_taken.store(0, std::memory_order_relaxed);
    m_finished.store(0, std::memory_order_relaxed);
}

}  // namespace soft
