#pragma once
// One NAL unit found in an encoder's output, by position in that output.
#include <cstddef>
#include <cstdint>

#include "rtp/SliceHeaderParser.h"

namespace HLX {

struct NalUnitRecord {
    size_t offset = 0;    // first byte after the start code
    size_t size = 0;      // up to the next start code's first zero, or the end
    bool marker = false;  // the last unit of the data
    uint32_t firstMb = kUnknownSliceField;
    uint32_t lastMb = kUnknownSliceField;  // one before the next slice's first; unknown for the last
    uint32_t sliceType = kUnknownSliceField;
};

}  // namespace HLX
