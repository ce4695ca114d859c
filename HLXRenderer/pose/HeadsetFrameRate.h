#pragma once
// The headset's display frame rate, estimated from its frame counter: every time the counter
// reaches a multiple of 1000, exactly 1000 frames after the previous multiple, the rate is
// 1000 frames over the time between the two datagrams.
//
// The render thread paces frames with a period of 1e9 / rate ns and the statistics divide by
// the rate, so only estimates in [kMinFrameRate, kMaxFrameRate] are taken; anything else (zero
// elapsed time, a burst of crafted counters) leaves the previous value in place.
#include <cstdint>

#include "plat/repeated_line.h"

namespace HLX {

inline constexpr float kMinFrameRate = 10.0f;
inline constexpr float kMaxFrameRate = 1000.0f;

bool IsPlausibleFrameRate(float fps);

class HeadsetFrameRate {
public:
    explicit HeadsetFrameRate(float initial = 60.0f) { Set(initial); }

    // From the fps setting; false (and no change) when not plausible.
    bool Set(float fps);
    float Get() const { return rate_; }

    // One datagram's frame counter at nowNs (steady clock). True when a new estimate was taken.
    bool Observe(uint64_t frameCounter, int64_t nowNs);

private:
    float rate_ = 60.0f;
    uint64_t lastFrameCounter_ = 0;
    int64_t estimateTimeNs_ = 0;
    bool haveEstimateTime_ = false;
    plat::RepeatedLine implausibleLines_;
};

}  // namespace HLX
