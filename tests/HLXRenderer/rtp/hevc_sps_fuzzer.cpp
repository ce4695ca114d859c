// Sequence and picture parameter sets: the geometry read from an SPS, and the ids.
#include <cstdint>
#include <cstdlib>
#include <initializer_list>

#include "rtp/SliceHeaderParser.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    HLX::HevcSliceGeometry geometry;
    if (HLX::ParseHevcSps(data, size, geometry)) {
        // Whatever the SPS says, the geometry is one a slice header can be read with.
        if (geometry.ctbLog2Size < 4 || geometry.ctbLog2Size > 6 || geometry.sliceAddressBits > 32) std::abort();
    }
    for (bool hevc : {false, true})
        for (bool sps : {false, true}) HLX::ParameterSetId(hevc, sps, data, size);
    return 0;
}
