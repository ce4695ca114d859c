/*
 * Pure functions without shared state: one group turns histogram bins or disparity sums into
 * distances, the other replaces unusable values before they are passed on.
 */
#include "depth/DepthMath.h"

#include <cmath>

namespace HLX::depth {

float HistogramMean(const uint32_t* bins) {
    float total = 0.0f;
    float weighted = 0.0f;
    for (uint32_t i = 0; i < kHistogramBins; ++i) {
        const float count = static_cast<float>(bins[i]);
        total += count;
        // Each bin counts at its centre, in steps of 1/256: bin 0 weighs about 0.998 and bin 255
        // about 0.002, so a filled histogram never averages to 0.
        weighted += count * (1.0f - (static_cast<float>(i) + 0.5f) * 0.00390625f);
    }
    return total == 0.0f ? 1.0f : weighted / total;
}

Groups HistogramGroups(int32_t eyeWidth, int32_t eyeHeight) {
    const auto tiles = [](int32_t side) {
        // Rounds up to whole tiles: 1000 pixels need 32 tiles, 1025 need 33.
        return side <= 0 ? 0u : (static_cast<uint32_t>(side) + kHistogramTile - 1) / kHistogramTile;
    };
    return {tiles(eyeWidth), tiles(eyeHeight)};
}

std::optional<float> StereoDepthSample(uint32_t disparitySum, uint32_t matchCount, float fovDegrees, int32_t eyeWidth,
                                       float interPupilDistance) {
    if (disparitySum == 0 || matchCount == 0 || eyeWidth <= 0) return std::nullopt;
    const float t = std::tan(fovDegrees * 0.5f * 3.1415927f / 180.0f);
    const float meanDisparity = static_cast<float>(disparitySum) / static_cast<float>(matchCount);
    // The shift as a share of the quarter-size width, scaled by the view's width at distance 1.
    // Sum 40 over 10 matches, 90 degrees and eye width 1600 give 4 * 2 / 400 = 0.02; an eye
    // distance of 0.064 then gives 3.2.
    const float disparity = meanDisparity * 2.0f * t / (static_cast<float>(eyeWidth) * 0.25f);
    const float sample = 1.0f / (disparity / interPupilDistance);
    if (!std::isfinite(sample)) return std::nullopt;
    return sample;
}

float MeanOfSamples(const std::array<float, kDepthSampleWindow>& samples) {
    float sum = 0.0f;
    int count = 0;
    for (float s : samples) {
        // Skips slots still holding -1, so 2, 4 and three empty ones average to 3.
        if (s > -0.5f) {
            sum += s;
            ++count;
        }
    }
    const float mean = count == 0 ? 0.0f : sum / static_cast<float>(count);
    return mean <= 0.0001f ? 0.1f : mean;
}

float DepthToSend(std::optional<float> estimate) {
    if (!estimate) return kDefaultDepth;
    // NaN must be caught here, because the comparison below is false for it and would let it
    // through.
    if (!std::isfinite(*estimate)) return kDefaultDepth;
    return *estimate <= kNearestSentDepth ? kTooNearReplacement : *estimate;
}

std::optional<plat::gpu::PixelFormat> DepthViewFormat(plat::gpu::PixelFormat textureFormat) {
    // Of the depth layouts a host may hand over, the CPU texture layer holds only the 16-bit one.
    if (textureFormat == plat::gpu::PixelFormat::R16_UNORM) return plat::gpu::PixelFormat::R16_UNORM;
    return std::nullopt;
}

}  // namespace HLX::depth
