#pragma once
// Raises the H.264 level when the eye size and frame rate need a higher one.
#include <array>
#include <cstdint>

namespace HLX {

struct H264LevelLimits {
    int32_t levelIdc;
    int32_t maxWidth;  // the plug-in's own maxima for the level
    int32_t maxHeight;
    int64_t maxFrameMbs;      // MaxFS, macroblocks per frame
    int64_t maxMbsPerSecond;  // MaxMBPS
};

// Rows in the order they are tried.
extern const std::array<H264LevelLimits, 9> kH264LevelTable;

// The level_idc of the first row that fits width x height at fps, or 0 when none does.
int32_t FindH264Level(int32_t width, int32_t height, int32_t fps);

// Returns the level to use: the configured one, or the fitting row's level when that is
// higher (then logs "fps exceeds the limit for current level.Level changed to %d" at level 4).
// A configured level is never lowered.
int32_t CheckH264Level(int32_t width, int32_t height, int32_t fps, int32_t configuredLevel);

}  // namespace HLX
