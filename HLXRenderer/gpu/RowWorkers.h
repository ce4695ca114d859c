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
    // Returns once every item is done, whether or not every worker woke up
    // for it: a worker that wakes late finds the pass over and takes nothing.
    void RunShared(RowJob job, void* context, uint32_t count);

    unsigned Threads() const { return unsigned(threads_.size()) + 1; }

    // The number the passes use: the processor's threads, at most four (two
    // eyes, and the host renders meanwhile).
    static unsigned DefaultThreads();

private:
    void Work(unsigned index);
    // Takes items of the shared pass tagged pass until none is left.
    void TakeItems(uint32_t pass, RowJob job, void* context, uint32_t count);

    std::mutex lock_;
    std::condition_variable start_, finished_;
    std::vector<std::thread> threads_;
    uint64_t generation_ = 0;
    unsigned pending_ = 0;
    bool stop_ = false;
    RowJob job_ = nullptr;
    void* context_ = nullptr;
    uint32_t rows_ = 0, band_ = 0;  // band_ 0: items are taken one at a time from next_
    // A shared pass's next item, under the pass's tag (the high half): a
    // worker still on an earlier pass cannot take an item of this one.
    std::atomic<uint64_t> next_{0};
    std::atomic<uint32_t> done_{0};  // items of the shared pass finished
};

}  // namespace HLX
