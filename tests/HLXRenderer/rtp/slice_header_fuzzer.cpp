// Slice headers of both codecs, with any HEVC geometry an SPS could give.
#include <cstdint>

#include "rtp/SliceHeaderParser.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 2) return 0;
    HLX::HevcSliceGeometry geometry;
    geometry.sliceAddressBits = data[0] & 31;
    geometry.ctbLog2Size = 4 + data[1] % 3;
    HLX::ParseH264SliceHeader(data + 2, size - 2);
    if (size > 2) HLX::ParseHevcSliceHeader(data + 2, size - 2, (data[2] >> 1) & 0x3F, geometry);
    return 0;
}
