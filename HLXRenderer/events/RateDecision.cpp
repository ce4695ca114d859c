#include "events/RateDecision.h"

#include <algorithm>

#include "HLXUtils/Log.h"

namespace HLX {

std::optional<uint32_t> ParseRateReport(const uint8_t* data, size_t size) {
    // A report that does not reach its count tells nothing; reading past it would read the
    // previous datagram's bytes.
    if (!data || size < 8) return std::nullopt;
    return uint32_t{data[4]} | (uint32_t{data[5]} << 8) | (uint32_t{data[6]} << 16) | (uint32_t{data[7]} << 24);
}

RateDecision::RateDecision(int32_t fps)
    // A frame rate of 0 or less (a broken setting) is taken as 1 rather than dividing by it.
    : frameIntervalMs_(1000 / std::max<int32_t>(fps, 1)),
      // Above 1000 fps the interval is 0 ms: a window still needs one report, or it would grow
      // for ever without a measurement.
      windowLength_(static_cast<size_t>(std::max<int32_t>(frameIntervalMs_, 1))) {
    reportWindow_.reserve(windowLength_);
    const float interval = static_cast<float>(frameIntervalMs_);
    up_[0] = frameIntervalMs_;
    up_[1] = static_cast<int32_t>(interval * 11.0f * 0.0625f);
    up_[2] = static_cast<int32_t>(interval * 13.0f * 0.0625f);
    down_[0] = static_cast<int32_t>(interval * 8.0f * 0.0625f);
    down_[1] = static_cast<int32_t>(interval * 12.0f * 0.0625f);
    down_[2] = 0;
    std::fill(std::begin(measurements_), std::end(measurements_), frameIntervalMs_);
}

bool RateDecision::AddReport(uint32_t txPending) {
    Log(1, nullptr, "RateControl report tx pending is %zu", static_cast<size_t>(txPending));
    reportWindow_.push_back(txPending);
    if (reportWindow_.size() < windowLength_) return false;
    const size_t emptyQueue = static_cast<size_t>(std::count(reportWindow_.begin(), reportWindow_.end(), 0u));
    Log(1, nullptr, "RateControl measurements is %zu", emptyQueue);
    std::copy(std::begin(measurements_) + 1, std::end(measurements_), std::begin(measurements_));
    measurements_[3] = static_cast<int32_t>(emptyQueue);
    for (int32_t m : measurements_) Log(1, nullptr, "RateControl mFrameMetricVector is  %d", m);
    Decide();
    reportWindow_.clear();
    return true;
}

void RateDecision::Decide() {
    if (holdOff_ > 0) {
        --holdOff_;
        return;
    }
    const bool allGood =
        std::all_of(std::begin(measurements_), std::end(measurements_), [this](int32_t m) { return m >= up_[level_]; });
    int32_t next = level_;
    if (measurements_[3] < down_[level_])
        next = kLevels - 1;
    else if (allGood)
        next = std::max(level_ - 1, 0);
    if (next != level_) holdOff_ = kHoldOffLength;
    level_ = next;
}

}  // namespace HLX
