/*
 * Splits work between the calling thread and workers that sleep until a pass begins. Both kinds of
 * pass publish their job under lock_ and raise generation_, which wakes the workers; the caller
 * then does a share itself and waits on finished_. A nonzero band_ means fixed bands, zero means
 * items claimed one by one through next_. There is one set of pass fields, so a pass must have
 * returned before another is started.
 */
#include "gpu/RowWorkers.h"

#include <algorithm>

namespace HLX {

// Index 0 is the caller's share, so workers count from 1; with 0 or 1 threads none is created.
RowWorkers::RowWorkers(unsigned threads) {
    for (unsigned i = 1; i < threads; ++i) threads_.emplace_back([this, i] { Work(i); });
}

RowWorkers::~RowWorkers() {
    {
        // Setting stop_ under the lock keeps a worker from missing it between testing its
        // condition and falling asleep.
        std::lock_guard<std::mutex> guard(lock_);
        stop_ = true;
    }
    start_.notify_all();
    for (std::thread& t : threads_) t.join();
}

unsigned RowWorkers::DefaultThreads() {
    return std::clamp(std::thread::hardware_concurrency(), 1u, 4u);
}

void RowWorkers::Run(RowJob job, void* context, uint32_t rows, uint32_t align) {
    align = std::max(align, 1u);
    const uint32_t parts = uint32_t(threads_.size()) + 1;
    // Rounds up twice, to cover all rows and then to align: 1080 rows in 4 parts aligned to 16
    // give 270, then 272, so the last band is 816 to 1080.
    const uint32_t band = ((rows + parts - 1) / parts + align - 1) / align * align;
    if (threads_.empty() || band >= rows) {
        job(context, 0, rows);
        return;
    }
    {
        std::lock_guard<std::mutex> guard(lock_);
        job_ = job;
        context_ = context;
        rows_ = rows;
        band_ = band;
        // Counts every worker, even one whose band turns out empty, because each of them reports
        // back.
        pending_ = unsigned(threads_.size());
        ++generation_;
    }
    start_.notify_all();
    job(context, 0, band);
    std::unique_lock<std::mutex> guard(lock_);
    finished_.wait(guard, [this] { return pending_ == 0; });
}

void RowWorkers::RunShared(RowJob job, void* context, uint32_t count) {
    if (threads_.empty() || count <= 1) {
        for (uint32_t i = 0; i < count; ++i) job(context, i, i + 1);
        return;
    }
    uint32_t pass;
    {
        std::lock_guard<std::mutex> guard(lock_);
        job_ = job;
        context_ = context;
        rows_ = count;
        band_ = 0;
        pass = uint32_t(++generation_);
        done_.store(0, std::memory_order_relaxed);
        next_.store(uint64_t(pass) << 32, std::memory_order_relaxed);
    }
    start_.notify_all();
    TakeItems(pass, job, context, count);
    std::unique_lock<std::mutex> guard(lock_);
    finished_.wait(guard, [&] { return done_.load(std::memory_order_acquire) == count; });
}

void RowWorkers::TakeItems(uint32_t pass, RowJob job, void* context, uint32_t count) {
    for (;;) {
        uint64_t next = next_.load(std::memory_order_relaxed);
        do {
            // The high half is the pass tag, the low half the next index. The index is tested
            // before the increment, so it stops at count and never carries into the tag.
            if (uint32_t(next >> 32) != pass || uint32_t(next) >= count) return;
        } while (!next_.compare_exchange_weak(next, next + 1, std::memory_order_relaxed));
        job(context, uint32_t(next), uint32_t(next) + 1);
        // The last item wakes the caller; nothing of the pass is touched after it.
        if (done_.fetch_add(1, std::memory_order_acq_rel) + 1 == count) {
            // Taking the lock keeps this wake-up from falling between the caller's test of done_
            // and its sleep.
            std::lock_guard<std::mutex> guard(lock_);
            finished_.notify_all();
        }
    }
}

void RowWorkers::Work(unsigned index) {
    uint64_t seen = 0;
    std::unique_lock<std::mutex> guard(lock_);
    for (;;) {
        start_.wait(guard, [&] { return stop_ || generation_ != seen; });
        if (stop_) return;
        seen = generation_;
        // Copied while the lock is held: a shared pass can end without this worker, and the next
        // pass then overwrites these fields.
        const RowJob job = job_;
        void* context = context_;
        const uint64_t first = uint64_t(index) * band_;
        const uint32_t rows = rows_;
        const uint64_t end = std::min<uint64_t>(first + band_, rows);
        const bool shared = band_ == 0;
        const auto pass = uint32_t(generation_);
        guard.unlock();
        if (shared)
            TakeItems(pass, job, context, rows);
        else if (first < end)
            job(context, uint32_t(first), uint32_t(end));
        guard.lock();
        // A banded run waits for every worker; a shared pass only for its items.
        if (!shared && --pending_ == 0) finished_.notify_all();
    }
}

}  // namespace HLX
