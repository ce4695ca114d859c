#pragma once
// The host side of an encoder's output: frames or slices handed back with their
// FrameConfig. A sink that receives a FrameConfig frees it and its SEIData.
#include <cstddef>
#include <cstdint>

#include "Framecast/FrameConfig.h"

namespace HLX {

struct IEncOutputSink {
    // sliceOffsets, when not null, holds sliceCount byte offsets into data, each
    // the start of one slice's start code.
    virtual size_t ProcessFrame(const uint8_t* data, size_t size, FrameConfig* cfg, const uint32_t* sliceOffsets,
                                uint32_t sliceCount) = 0;
    virtual size_t ProcessSlice(const uint8_t* data, size_t size, FrameConfig* cfg, bool lastSlice) = 0;
    virtual ~IEncOutputSink() = default;
};

}  // namespace HLX
