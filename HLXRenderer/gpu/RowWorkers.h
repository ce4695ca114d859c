#pragma once
// A few threads that share the rows of one picture: the per-eye passes run
// every frame and one core does not keep up at full eye size. The calling
// thread takes the first band itself, so a pass costs one hand-off, and no
// call allocates.
#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <thread>
#include <vector>

namespace HLX {

class RowWorkers {
public:
    using RowJob = void (*)(void* context, uint32_t firstRow, uint32_t endRow);

    // threads counts the caller too: 1 runs everything on the caller.
    explicit RowWorkers(unsigned threads);
    // Stops and joins the workers.
    ~RowWorkers();
    RowWorkers(const RowWorkers&) = delete;
    RowWorkers& operator=(const RowWorkers&) = delete;

    // Runs job over rows [0, rows) in bands whose starts are multiples of
    // align, one band per thread; returns when every band is done.
    void Run(RowJob job, void* context, uint32_t rows, uint32_t align);

    // Runs job on the items [0, count), one item (first, first + 1) at a
    // time, each taken by whichever thread is free: work that is uneven over
    // the rows, or a thread the system holds up, does not hold up the pass.
    void RunShared(RowJob job, void* context, uint32_t count);

    unsigned Threads() const { return unsigned(threads_.size()) + 1; }

    // The number the passes use: the processor's threads, at most four (two
    // eyes, and the host renders meanwhile).
    static unsigned DefaultThreads();

private:
    void Work(unsigned index);
    void TakeItems();

    std::mutex lock_;
    std::condition_variable start_, finished_;
    std::vector<std::thread> threads_;
    uint64_t generation_ = 0;
    unsigned pending_ = 0;
    bool stop_ = false;
    RowJob job_ = nullptr;
    void* context_ = nullptr;
    uint32_t rows_ = 0, band_ = 0;  // band_ 0: items are taken one at a time from next_
    std::atomic<uint32_t> next_{0};
};

}  // namespace HLX
