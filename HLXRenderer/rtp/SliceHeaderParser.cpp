#include "rtp/SliceHeaderParser.h"

#include <bit>

#include "HLXUtils/Log.h"
#include "rtp/BitstreamSource.h"

namespace HLX {
namespace {

// Every field read here lies within the first bytes of the header: a small unescaped copy on
// the stack keeps the per-slice path free of allocations.
constexpr size_t kSliceHeaderBytes = 32;
// An SPS with the largest profile_tier_level (seven sub-layers) still has its block sizes within
// this many bytes.
constexpr size_t kSpsBytes = 192;

}  // namespace

SliceFields ParseH264SliceHeader(const uint8_t* unit, size_t size) {
    SliceFields fields;
    if (size < 2) return fields;
    // A 64-bit window of the header's first bytes; bytes past the unit read as 0.
    uint8_t bytes[8] = {};
    RemoveEmulationPrevention(unit + 1, size - 1, bytes, sizeof bytes);
    uint64_t window = 0;
    for (uint8_t b : bytes) window = (window << 8) | b;

    // Each field is kept as soon as it is read: the alpha stream's slices carry a first unit
    // but no readable slice type, and the headset still needs where each slice starts.
    uint32_t* const order[] = {&fields.firstMb, &fields.sliceType};
    for (uint32_t* field : order) {
        if (window == 0) {
            Log(5, nullptr, "(%s, %d) GolombIn in 0", "HLX::HLXVideoRTPSink::ParseSliceHeader", __LINE__);
            return fields;
        }
        const int leadingZeros = std::countl_zero(window);
        // A code that does not fit the window (or the 32-bit result) reads as unknown.
        if (leadingZeros > 31) return fields;
        const int codeBits = 2 * leadingZeros + 1;
        *field = static_cast<uint32_t>((window >> (64 - codeBits)) - 1);
        window = codeBits == 64 ? 0 : window << codeBits;
    }
    return fields;
}

SliceFields ParseHevcSliceHeader(const uint8_t* unit, size_t size, uint32_t nalType,
                                 const HevcSliceGeometry& geometry) {
    SliceFields fields;
    if (size < 3) return fields;
    uint8_t bytes[kSliceHeaderBytes];
    const size_t length = RemoveEmulationPrevention(unit + 2, size - 2, bytes, sizeof bytes);
    BitstreamSource bits(bytes, length);
    const uint32_t firstSliceInPicture = bits.ReadBits(1);
    if (nalType >= 16) bits.SkipBits(1);  // no_output_of_prior_pics_flag of random-access pictures
    bits.DecodeExpGolomb();               // slice_pic_parameter_set_id
    uint32_t firstMb = 0;
    if (!firstSliceInPicture) {
        // The address counts coding-tree blocks; the headset counts 16x16 units.
        const uint32_t address = bits.ReadBits(geometry.sliceAddressBits);
        const uint32_t shift = 2 * geometry.ctbLog2Size - 8;
        firstMb = shift < 32 ? address << shift : 0;
    }
    const uint32_t sliceType = bits.DecodeExpGolomb();
    if (bits.Failed()) return fields;
    fields.firstMb = firstMb;
    fields.sliceType = sliceType;
    return fields;
}

namespace {

void SkipProfileTierLevel(BitstreamSource& bits, uint32_t maxSubLayersMinus1) {
    bits.SkipBits(8);   // profile space, tier, profile idc
    bits.SkipBits(32);  // profile compatibility flags
    bits.SkipBits(4);   // progressive, interlaced, non-packed, frame-only
    bits.SkipBits(32);  // 43 bits of constraint flags and 1 reserved ...
    bits.SkipBits(12);  // ... bit
    bits.SkipBits(8);   // general_level_idc
    bool profilePresent[8] = {};
    bool levelPresent[8] = {};
    for (uint32_t i = 0; i < maxSubLayersMinus1; ++i) {
        profilePresent[i] = bits.ReadBits(1);
        levelPresent[i] = bits.ReadBits(1);
    }
    if (maxSubLayersMinus1 > 0)
        for (uint32_t i = maxSubLayersMinus1; i < 8; ++i) bits.SkipBits(2);
    for (uint32_t i = 0; i < maxSubLayersMinus1; ++i) {
        if (profilePresent[i]) {
            bits.SkipBits(32);  // 88 bits of sub-layer profile
            bits.SkipBits(32);
            bits.SkipBits(24);
        }
        if (levelPresent[i]) bits.SkipBits(8);
    }
}

uint32_t CeilLog2(uint64_t n) {
    uint32_t bits = 0;
    while ((uint64_t{1} << bits) < n) ++bits;
    return bits;
}

}  // namespace

bool ParseHevcSps(const uint8_t* unit, size_t size, HevcSliceGeometry& geometry) {
    if (size < 3) return false;
    uint8_t bytes[kSpsBytes];
    const size_t length = RemoveEmulationPrevention(unit + 2, size - 2, bytes, sizeof bytes);
    BitstreamSource bits(bytes, length);
    bits.SkipBits(4);  // sps_video_parameter_set_id
    const uint32_t maxSubLayersMinus1 = bits.ReadBits(3);
    bits.SkipBits(1);  // sps_temporal_id_nesting_flag
    if (maxSubLayersMinus1 > 6) return false;
    SkipProfileTierLevel(bits, maxSubLayersMinus1);
    bits.DecodeExpGolomb();  // sps_seq_parameter_set_id
    const uint32_t chromaFormat = bits.DecodeExpGolomb();
    if (chromaFormat == 3) bits.SkipBits(1);  // separate_colour_plane_flag
    const uint32_t width = bits.DecodeExpGolomb();
    const uint32_t height = bits.DecodeExpGolomb();
    if (bits.ReadBits(1))  // conformance window
        for (int i = 0; i < 4; ++i) bits.DecodeExpGolomb();
    bits.DecodeExpGolomb();  // bit_depth_luma_minus8
    bits.DecodeExpGolomb();  // bit_depth_chroma_minus8
    bits.DecodeExpGolomb();  // log2_max_pic_order_cnt_lsb_minus4
    const bool orderingForAllSubLayers = bits.ReadBits(1);
    for (uint32_t i = orderingForAllSubLayers ? 0 : maxSubLayersMinus1; i <= maxSubLayersMinus1; ++i)
        for (int j = 0; j < 3; ++j) bits.DecodeExpGolomb();
    const uint32_t log2MinCodingBlockMinus3 = bits.DecodeExpGolomb();
    const uint32_t log2DiffMaxMin = bits.DecodeExpGolomb();
    if (bits.Failed()) return false;
    // Coding-tree blocks are 16, 32 or 64 pixels, and no level allows a side over 16888 pixels;
    // anything else is a broken SPS that would leave no slice address readable.
    constexpr uint32_t kLargestSide = 16888;
    const uint64_t ctbLog2Size = uint64_t{log2MinCodingBlockMinus3} + 3 + log2DiffMaxMin;
    if (ctbLog2Size < 4 || ctbLog2Size > 6 || width == 0 || height == 0 || width > kLargestSide ||
        height > kLargestSide)
        return false;
    const uint64_t ctbSize = uint64_t{1} << ctbLog2Size;
    const uint64_t columns = (uint64_t{width} - 1 + ctbSize) >> ctbLog2Size;
    const uint64_t rows = (uint64_t{height} - 1 + ctbSize) >> ctbLog2Size;
    geometry.ctbLog2Size = static_cast<uint32_t>(ctbLog2Size);
    geometry.sliceAddressBits = CeilLog2(columns * rows);
    return true;
}

uint32_t ParameterSetId(bool hevc, bool sps, const uint8_t* unit, size_t size) {
    const size_t header = hevc ? 2 : 1;
    if (size <= header) return kUnknownSliceField;
    uint8_t bytes[kSpsBytes];
    const size_t length = RemoveEmulationPrevention(unit + header, size - header, bytes, sizeof bytes);
    BitstreamSource bits(bytes, length);
    if (sps && hevc) {
        bits.SkipBits(4);
        const uint32_t maxSubLayersMinus1 = bits.ReadBits(3);
        bits.SkipBits(1);
        if (maxSubLayersMinus1 > 6) return kUnknownSliceField;
        SkipProfileTierLevel(bits, maxSubLayersMinus1);
    } else if (sps) {
        bits.SkipBits(24);  // profile_idc, constraint flags, level_idc
    }
    const uint32_t id = bits.DecodeExpGolomb();
    return bits.Failed() ? kUnknownSliceField : id;
}

}  // namespace HLX
