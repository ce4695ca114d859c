/*
 * Turns the counters of each pose datagram into delivery percentages. Observe keeps the timers and
 * last counter values in plain members, so it must stay on one thread; results leave through
 * relaxed atomics, and a reader may see figures from different datagrams side by side. Event
 * figures renew every 4000 ms, frame shares about once per headset frame and once per second.
 */
#include "pose/DeliveryStats.h"

namespace HLX {
namespace {

constexpr int64_t kEventPeriodMs = 4000;
constexpr int64_t kSecondMs = 1000;

// Share of a in a + b, in percent; `none` when both are 0.
float Percent(uint32_t a, uint32_t b, float none) {
    // Added in 64 bits, since a + b could wrap in 32.
    const uint64_t total = uint64_t{a} + b;
    return total == 0 ? none : static_cast<float>(static_cast<double>(a) / static_cast<double>(total) * 100.0);
}

}  // namespace

void DeliveryStats::Observe(const DeliveryCounters& c, int64_t nowNs, float frameRate) {
    const int64_t nowMs = nowNs / 1'000'000;
    // Without this the first elapsed time would count from the clock's zero.
    if (!started_) {
        started_ = true;
        eventTimerMs_ = nowMs;
        secondTimerMs_ = nowMs;
    }
    ObserveEvents(c, nowMs, frameRate);
    reportedFrameRate_.store(c.stats6, std::memory_order_relaxed);
    // The headset's counters wrap as 32-bit values; so do their sums and differences.
    ObserveSums(c.stats[0] + c.stats[2], c.stats[1] + c.stats[3], nowMs, frameRate);
    reportedMean_.store((c.stats4 + c.stats5) * 0.5f, std::memory_order_relaxed);
}

void DeliveryStats::ObserveEvents(const DeliveryCounters& c, int64_t nowMs, float frameRate) {
    if (nowMs - eventTimerMs_ < kEventPeriodMs) return;
    // The first period only takes a base: both differences are 0, so totals from before it don't
    // show up as a spike.
    if (!eventBaseTaken_) {
        eventBaseTaken_ = true;
        lastEventCounter_ = c.eventCounter;
        lastSecondCounter_ = c.secondCounter;
    }
    // For example, 24 events in 4 s at 60 fps give 24 / 4 / 60 * 100 = 10 percent.
    const double elapsedS = static_cast<double>(nowMs - eventTimerMs_) / 1000.0;
    eventPercent_.store(
        static_cast<float>(static_cast<double>(c.eventCounter - lastEventCounter_) / elapsedS / frameRate * 100.0),
        std::memory_order_relaxed);
    secondPercent_.store(
        static_cast<float>(static_cast<double>(c.secondCounter - lastSecondCounter_) / elapsedS / frameRate * 100.0),
        std::memory_order_relaxed);
    lastEventCounter_ = c.eventCounter;
    lastSecondCounter_ = c.secondCounter;
    eventTimerMs_ = nowMs;
}

void DeliveryStats::ObserveSums(uint32_t sumA, uint32_t sumB, int64_t nowMs, float frameRate) {
    if (static_cast<float>(nowMs - frameStepMs_) >= 1000.0f / frameRate) {
        // Unsigned differences survive a counter wrap: 5 - 4294967290 gives 11.
        percentLastFrame_.store(Percent(sumA - frameSumA_, sumB - frameSumB_, 0.0f), std::memory_order_relaxed);
        frameSumA_ = sumA;
        frameSumB_ = sumB;
        frameStepMs_ = nowMs;
    }
    if (nowMs - secondTimerMs_ >= kSecondMs) {
        // A second without counted frames reads 100, whereas a frame step without any reads 0.
        percentLastSecond_.store(Percent(sumA - secondSumA_, sumB - secondSumB_, 100.0f), std::memory_order_relaxed);
        secondSumA_ = sumA;
        secondSumB_ = sumB;
        secondTimerMs_ = nowMs;
    }
}

}  // namespace HLX
