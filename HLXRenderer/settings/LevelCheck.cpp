#include "settings/LevelCheck.h"

#include <cstdint>

#include "HLXUtils/Log.h"

namespace HLX {

// Width and height are the plug-in's own maxima; MaxFS and MaxMBPS are the standard's.
const std::array<H264LevelLimits, 9> kH264LevelTable{{
    {40, 2048, 1024, 8192, 245760},
    {41, 2048, 1024, 8192, 245760},
    {42, 2048, 1080, 8704, 522240},
    {50, 3680, 1536, 22080, 589824},
    {51, 4096, 2048, 36864, 983040},
    {52, 4096, 2160, 36864, 2073600},
    {60, 8192, 4320, 139264, 4177920},
    {61, 8192, 4320, 139264, 8355840},
    {62, 8192, 4320, 139264, 16711680},
}};

int32_t FindH264Level(int32_t width, int32_t height, int32_t fps) {
    // 64 bits: large sizes must not wrap into a small, "fitting" number. The rate can still
    // exceed 64 bits (a 2^54-macroblock frame at 2^31 fps): it saturates, which fits no row.
    const int64_t frameMbs = static_cast<int64_t>(width) * height / 256;
    int64_t mbsPerSecond = 0;
    if (__builtin_mul_overflow(static_cast<int64_t>(fps), frameMbs, &mbsPerSecond))
        mbsPerSecond = (fps < 0) != (frameMbs < 0) ? INT64_MIN : INT64_MAX;
    for (const H264LevelLimits& row : kH264LevelTable) {
        if (width <= row.maxWidth && height <= row.maxHeight && frameMbs <= row.maxFrameMbs &&
            mbsPerSecond <= row.maxMbsPerSecond)
            return row.levelIdc;
    }
    return 0;
}

int32_t CheckH264Level(int32_t width, int32_t height, int32_t fps, int32_t configuredLevel) {
    const int32_t needed = FindH264Level(width, height, fps);
    if (needed == 0 || configuredLevel >= needed) return configuredLevel;
    Log(4, nullptr, "fps exceeds the limit for current level.Level changed to %d", needed);
    return needed;
}

}  // namespace HLX
