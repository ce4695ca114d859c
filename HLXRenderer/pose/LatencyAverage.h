#pragma once
// A moving average over the last 30 latency values, kept as a running sum of value / 30
// (each division truncating) so one update costs two divisions. The sum is written by the
// receiver's thread and read by others at any time.
#include <array>
#include <atomic>
#include <cstddef>
#include <cstdint>

namespace HLX {

class LatencyAverage {
public:
    static constexpr std::size_t kCount = 30;

    void Add(int64_t value) {
        const int64_t sum = sum_.load(std::memory_order_relaxed) + value / kDivisor - ring_[index_] / kDivisor;
        ring_[index_] = value;
        index_ = (index_ + 1) % kCount;
        sum_.store(sum, std::memory_order_relaxed);
    }
    int64_t Average() const { return sum_.load(std::memory_order_relaxed); }

private:
    static constexpr int64_t kDivisor = static_cast<int64_t>(kCount);
    std::array<int64_t, kCount> ring_{};
    std::size_t index_ = 0;
    std::atomic<int64_t> sum_{0};
};

}  // namespace HLX
