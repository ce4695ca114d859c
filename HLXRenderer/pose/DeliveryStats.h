#pragma once
// What share of the headset's frames arrived, from the counters the headset reports in every
// pose datagram. Written by the receiver's thread; every value is an atomic the overlay and
// the host's statistics read at any time.
#include <atomic>
#include <cstdint>

namespace HLX {

struct DeliveryCounters {
    uint64_t eventCounter = 0;
    uint64_t secondCounter = 0;
    uint32_t stats[4] = {};  // stats0..3
    float stats4 = 0.0f;
    float stats5 = 0.0f;
    float stats6 = 0.0f;
};

class DeliveryStats {
public:
    // One datagram's counters at nowNs, with the current headset frame rate (> 0).
    void Observe(const DeliveryCounters& counters, int64_t nowNs, float frameRate);

    float PercentLastSecond() const { return percentLastSecond_.load(std::memory_order_relaxed); }
    float PercentLastFrame() const { return percentLastFrame_.load(std::memory_order_relaxed); }
    float ReportedMean() const { return reportedMean_.load(std::memory_order_relaxed); }
    float ReportedFrameRate() const { return reportedFrameRate_.load(std::memory_order_relaxed); }
    float EventPercent() const { return eventPercent_.load(std::memory_order_relaxed); }
    float SecondPercent() const { return secondPercent_.load(std::memory_order_relaxed); }

private:
    void ObserveEvents(const DeliveryCounters& counters, int64_t nowMs, float frameRate);
    void ObserveSums(uint32_t sumA, uint32_t sumB, int64_t nowMs, float frameRate);

    bool started_ = false;  // the timers start at the first datagram
    // Event and second counters, every 4000 ms.
    int64_t eventTimerMs_ = 0;
    bool eventBaseTaken_ = false;
    uint64_t lastEventCounter_ = 0;
    uint64_t lastSecondCounter_ = 0;
    // Delivered (A) and missed (B) frame sums, per headset frame and per second.
    int64_t frameStepMs_ = 0;
    uint32_t frameSumA_ = 0;
    uint32_t frameSumB_ = 0;
    int64_t secondTimerMs_ = 0;
    uint32_t secondSumA_ = 0;
    uint32_t secondSumB_ = 0;

    std::atomic<float> percentLastSecond_{0.0f};
    std::atomic<float> percentLastFrame_{0.0f};
    std::atomic<float> reportedMean_{0.0f};
    std::atomic<float> reportedFrameRate_{0.0f};
    std::atomic<float> eventPercent_{0.0f};
    std::atomic<float> secondPercent_{0.0f};
};

}  // namespace HLX
