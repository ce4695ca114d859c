#pragma once
// Derives frame-start corrections for the render thread's pacing from the headset's frame
// event counter. After every window of 50 timing items, the growth of the event counter over
// that window decides a step (larger growth, larger step towards an earlier start); the
// direction flips when the growth got worse and the step halves when it stayed the same.
// After each correction the next 5 timing items are let pass so the headset can settle.
//
// Steps are at most 3 ms either way whatever the counters say.
#include <cstdint>

namespace HLX {

class FrameStartCorrector {
public:
    static constexpr int32_t kBaseWindow = 50;
    static constexpr int32_t kSettleWindow = 5;
    static constexpr float kMaxStepMs = 3.0f;

    // One datagram with timingItems (> 0) timing items and its eventCounter.
    // True when a correction (ms, negative = start earlier) results.
    bool Observe(uint32_t timingItems, uint64_t eventCounter, float& correctionMs);

private:
    uint64_t history_ = 0;  // timing items counted in the current window
    int32_t window_ = kBaseWindow;
    bool settling_ = false;
    float direction_ = 1.0f;
    float scale_ = 1.0f;
    uint64_t lastEventCounter_ = 0;
    uint64_t previousDelta_ = 0;
};

}  // namespace HLX
