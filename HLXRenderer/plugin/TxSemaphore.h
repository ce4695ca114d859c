#pragma once
// A counting semaphore with a maximum count that can be put back to its initial count, which the
// standard one cannot: Unload must restore the eyes' transmit order for the next run.
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <mutex>

namespace HLX {

class TxSemaphore {
public:
    TxSemaphore(int32_t initial, int32_t maximum) : initial_(initial), maximum_(maximum), count_(initial) {}

    // Adds one, up to the maximum.
    void Release() {
        {
            std::lock_guard lock(mutex_);
            if (count_ < maximum_) ++count_;
        }
        cv_.notify_one();
    }
    // Takes one, waiting at most timeout; false on time-out.
    bool Acquire(std::chrono::nanoseconds timeout) {
        std::unique_lock lock(mutex_);
        if (!cv_.wait_for(lock, timeout, [this] { return count_ > 0; })) return false;
        --count_;
        return true;
    }
    bool TryAcquire() { return Acquire(std::chrono::nanoseconds(0)); }
    void Reset() {
        std::lock_guard lock(mutex_);
        count_ = initial_;
    }
    int32_t Count() const {
        std::lock_guard lock(mutex_);
        return count_;
    }

private:
    const int32_t initial_;
    const int32_t maximum_;
    mutable std::mutex mutex_;
    std::condition_variable cv_;
    int32_t count_;
};

}  // namespace HLX
