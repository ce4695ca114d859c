// Encoder output of any shape through the NAL splitter, with and without slice offsets: every
// record must lie within the data, and reading its slice fields must stay within it too.
#include <cstdint>
#include <cstdlib>
#include <vector>

#include "rtp/NalSplitter.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 2) return 0;
    const bool hevc = data[0] & 1;
    const bool withOffsets = data[0] & 2;
    const uint32_t offsetCount = data[1] & 7;
    data += 2;
    size -= 2;
    std::vector<uint32_t> offsets;
    // Offsets are taken from the front of the data as 16-bit values, in any order.
    for (uint32_t i = 0; withOffsets && i < offsetCount && size >= 2; ++i) {
        offsets.push_back(static_cast<uint32_t>(data[0] | (data[1] << 8)));
        data += 2;
        size -= 2;
    }
    HLX::NalSplitter splitter(hevc ? HLX::VideoCodec::HEVC : HLX::VideoCodec::H264);
    std::vector<HLX::NalUnitRecord> records;
    // Twice, so the second pass runs with whatever geometry an SPS in the data left behind.
    for (int pass = 0; pass < 2; ++pass) {
        if (withOffsets)
            splitter.SplitBySliceOffsets(data, size, offsets.data(), static_cast<uint32_t>(offsets.size()), records);
        else
            splitter.SplitNalUnits(data, size, records);
        for (const auto& r : records) {
            if (r.offset > size || r.size > size - r.offset) std::abort();
            splitter.ReadSliceFields(data + r.offset, r.size);
        }
    }
    return 0;
}
