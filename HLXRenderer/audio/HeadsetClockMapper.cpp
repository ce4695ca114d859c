#include "audio/HeadsetClockMapper.h"

#include <cmath>
#include <limits>

#include "plat/clock.h"

namespace HLX {

HeadsetClockMapper::HeadsetClockMapper(ClockUs nowUs) : nowUs_(std::move(nowUs)) {
    if (!nowUs_) nowUs_ = [] { return static_cast<double>(plat::now_us()); };
}

double HeadsetClockMapper::Map(double time, const TimePair& pair) {
    // One bad host time stamp would otherwise stay in the smoothed clock for good.
    if (!std::isfinite(time)) return std::numeric_limits<double>::quiet_NaN();

    double oldest = 0.0;
    // The window holds the last 100 times; the 101st and later advance the clock by the mean step.
    if (times_.Push(time, oldest)) {
        smoothed_ += (time - oldest) / static_cast<double>(kWindow);
    } else {
        smoothed_ = nowUs_();
    }

    if (pair.localUs > 0.0 && pair.headsetTime > 0.0 && std::isfinite(pair.localUs) &&
        std::isfinite(pair.headsetTime)) {
        TimePair dropped;
        if (pairs_.Push(pair, dropped)) Refit();
    }
    return smoothed_ * slope_ + intercept_;
}

void HeadsetClockMapper::Refit() {
    const double n = static_cast<double>(pairs_.size());
    double sumX = 0.0;
    double sumY = 0.0;
    for (std::size_t i = 0; i < pairs_.size(); ++i) {
        sumX += pairs_[i].localUs;
        sumY += pairs_[i].headsetTime;
    }
    const double meanX = sumX / n;
    const double meanY = sumY / n;
    // Centred sums: the same line as sum(x * (x - mean)), without cancelling large clock values.
    double sxx = 0.0;
    double sxy = 0.0;
    for (std::size_t i = 0; i < pairs_.size(); ++i) {
        const double dx = pairs_[i].localUs - meanX;
        sxx += dx * dx;
        sxy += dx * (pairs_[i].headsetTime - meanY);
    }
    const double slope = sxy / sxx;
    const double intercept = pairs_[0].headsetTime - slope * pairs_[0].localUs;
    // A window of identical local times has no slope: keep the last good line rather than
    // sending every following packet to a NaN time (which would drop all audio).
    if (sxx <= 0.0 || !std::isfinite(slope) || !std::isfinite(intercept)) return;
    slope_ = slope;
    intercept_ = intercept;
}

}  // namespace HLX
