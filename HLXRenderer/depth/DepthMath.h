#pragma once
// The arithmetic that turns the estimators' GPU results into a scene depth in metres.
#include <array>
#include <cstdint>
#include <optional>

#include "plat/gpu/format.h"

namespace HLX::depth {

inline constexpr uint32_t kHistogramBins = 256;
inline constexpr uint32_t kHistogramTile = 32;
inline constexpr uint32_t kDepthSampleWindow = 5;
inline constexpr float kEmptySample = -1.0f;
// The frame path's fall-backs: no estimate at all, and an estimate too close to be believed.
inline constexpr float kDefaultDepth = 1.5f;
inline constexpr float kNearestSentDepth = 0.001f;
inline constexpr float kTooNearReplacement = 0.5f;

// Weighted mean of a depth histogram, 1 = nearest bin, 0 = farthest; 1.0 for an empty histogram.
float HistogramMean(const uint32_t* bins);

// Thread groups of the histogram pass: whole 32-pixel tiles over the eye size.
struct Groups {
    uint32_t x = 0;
    uint32_t y = 0;
};
Groups HistogramGroups(int32_t eyeWidth, int32_t eyeHeight);

// Distance of one stereo sample from the disparity sum a over b matches of the quarter-size
// images. Nothing when the sum or the count is zero: no disparity means no measurable depth,
// and an infinite or undefined distance must never reach the headset.
std::optional<float> StereoDepthSample(uint32_t disparitySum, uint32_t matchCount, float fovDegrees, int32_t eyeWidth,
                                       float interPupilDistance);

// Mean of the samples that are not empty; a mean of 0.0001 or less becomes 0.1.
float MeanOfSamples(const std::array<float, kDepthSampleWindow>& samples);

// What the frame path sends for an estimator's depth (or for none).
float DepthToSend(std::optional<float> estimate);

// The format a depth texture is read as; nothing for formats the histogram cannot read.
std::optional<plat::gpu::PixelFormat> DepthViewFormat(plat::gpu::PixelFormat textureFormat);

}  // namespace HLX::depth
