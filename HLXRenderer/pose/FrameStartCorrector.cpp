/*
 * Counts timing items until a window is full, then turns the event counter's growth into one
 * signed step and starts a short settling window whose end yields no correction.
 */
#include "pose/FrameStartCorrector.h"

namespace HLX {

bool FrameStartCorrector::Observe(uint32_t timingItems, uint64_t eventCounter, float& correctionMs) {
    history_ += timingItems;
    if (history_ < static_cast<uint64_t>(window_)) return false;

    if (settling_) {
        settling_ = false;
        window_ = kBaseWindow;
        history_ = 0;
        return false;
    }

    // The first full window has no earlier counter to compare with, so its growth counts as 0.
    const uint64_t delta = lastEventCounter_ == 0 ? 0 : eventCounter - lastEventCounter_;
    lastEventCounter_ = eventCounter;
    if (delta > previousDelta_) {
        direction_ = -direction_;
        scale_ = 1.0f;
    } else if (delta < previousDelta_) {
        scale_ = 1.0f;
    } else {
        scale_ = 0.5f;
    }

    // With a window of 50 the limits are 10, 7, 5 and 2. Growth above 5 forces an earlier start
    // whatever the flip chose: 8 after 0 gives 2 * -1 * 1 = -2 ms.
    const uint64_t w = static_cast<uint64_t>(window_);
    float step = 0.1f;
    if (delta > w / 5) {
        step = 3.0f;
        direction_ = -1.0f;
    } else if (delta > w / 7) {
        step = 2.0f;
        direction_ = -1.0f;
    } else if (delta > w / 10) {
        step = 1.0f;
        direction_ = -1.0f;
    } else if (delta > w / 20) {
        step = 1.0f;
    } else if (delta != 0) {
        step = 0.5f;
    } else {
        direction_ = 1.0f;
    }
    correctionMs = step * direction_ * scale_;

    settling_ = true;
    window_ = kSettleWindow;
    history_ = 0;
    previousDelta_ = delta;
    return true;
}

}  // namespace HLX
