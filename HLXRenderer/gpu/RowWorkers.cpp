#include "gpu/RowWorkers.h"

#include <algorithm>

namespace HLX {

RowWorkers::RowWorkers(unsigned threads) {
    for (unsigned i = 1; i < threads; ++i) threads_.emplace_back([this, i] { Work(i); });
}

RowWorkers::~RowWorkers() {
    {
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
    {
        std::lock_guard<std::mutex> guard(lock_);
        job_ = job;
        context_ = context;
        rows_ = count;
        band_ = 0;
        next_.store(0, std::memory_order_relaxed);
        pending_ = unsigned(threads_.size());
        ++generation_;
    }
    start_.notify_all();
    TakeItems();
    std::unique_lock<std::mutex> guard(lock_);
    finished_.wait(guard, [this] { return pending_ == 0; });
}

void RowWorkers::TakeItems() {
    for (uint32_t i = next_.fetch_add(1, std::memory_order_relaxed); i < rows_;
         i = next_.fetch_add(1, std::memory_order_relaxed))
        job_(context_, i, i + 1);
}

void RowWorkers::Work(unsigned index) {
    uint64_t seen = 0;
    std::unique_lock<std::mutex> guard(lock_);
    for (;;) {
        start_.wait(guard, [&] { return stop_ || generation_ != seen; });
        if (stop_) return;
        seen = generation_;
        const RowJob job = job_;
        void* context = context_;
        const uint64_t first = uint64_t(index) * band_;
        const uint32_t rows = rows_;
        const uint64_t end = std::min<uint64_t>(first + band_, rows);
        const bool shared = band_ == 0;
        guard.unlock();
        if (shared)
            TakeItems();
        else if (first < end)
            job(context, uint32_t(first), uint32_t(end));
        guard.lock();
        if (--pending_ == 0) finished_.notify_one();
    }
}

}  // namespace HLX
