/*
 * Keeps a frame rate that changes only to plausible values, either set directly or measured over
 * 1000 counted frames.
 */
#include "pose/HeadsetFrameRate.h"

#include <cmath>

#include "HLXUtils/Log.h"

namespace HLX {

bool IsPlausibleFrameRate(float fps) {
    return std::isfinite(fps) && fps >= kMinFrameRate && fps <= kMaxFrameRate;
}

bool HeadsetFrameRate::Set(float fps) {
    if (!IsPlausibleFrameRate(fps)) return false;
    rate_ = fps;
    return true;
}

// Skips a repeated counter, so several datagrams with the same multiple don't move the start time.
// Example: 5000 and then 6000 arriving 12.5 s later give 80 fps.
bool HeadsetFrameRate::Observe(uint64_t frameCounter, int64_t nowNs) {
    if (frameCounter % 1000 != 0 || frameCounter == lastFrameCounter_) return false;
    bool taken = false;
    if (haveEstimateTime_ && frameCounter - 1000 == lastFrameCounter_) {
        const double seconds = static_cast<double>(nowNs - estimateTimeNs_) / 1e9;
        const float rate = static_cast<float>(static_cast<double>(frameCounter - lastFrameCounter_) / seconds);
        // Zero elapsed time makes the quotient infinite, which is turned down here.
        if (seconds > 0.0 && IsPlausibleFrameRate(rate)) {
            rate_ = rate;
            taken = true;
        } else {
            // The headset's datagrams carry the counter: a sender can make every one implausible.
            if (implausibleLines_.due())
                Log(4, nullptr, "HLXPoseReceiver : ignoring implausible headset frame rate %f (%llu ignored)",
                    static_cast<double>(rate), static_cast<unsigned long long>(implausibleLines_.count()));
        }
    }
    // Done even without a new estimate: after a jump from 5000 to 9000, measuring restarts at 9000
    // and 10000 can give a rate.
    estimateTimeNs_ = nowNs;
    haveEstimateTime_ = true;
    lastFrameCounter_ = frameCounter;
    return taken;
}

}  // namespace HLX
