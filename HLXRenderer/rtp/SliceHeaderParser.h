#pragma once
// The first fields of H.264 and HEVC slice headers and the HEVC sequence parameters they need.
//
// The headset uses a slice's position and type to conceal a lost slice; a header that cannot be
// read gives kUnknown for both, and the slice still goes out.
#include <cstddef>
#include <cstdint>

namespace HLX {

inline constexpr uint32_t kUnknownSliceField = 0xFFFFFFFFu;

struct SliceFields {
    uint32_t firstMb = kUnknownSliceField;    // first macroblock, or first 16x16 unit for HEVC
    uint32_t sliceType = kUnknownSliceField;  // slice_type as coded
};

// unit starts with the one-byte NAL header.
SliceFields ParseH264SliceHeader(const uint8_t* unit, size_t size);

// What an HEVC slice header needs from the sequence parameters.
struct HevcSliceGeometry {
    uint32_t sliceAddressBits = 0;  // bits of slice_segment_address; 0 until an SPS was read
    uint32_t ctbLog2Size = 5;       // log2 of the coding-tree-block size
};

// unit starts with the two-byte NAL header; nalType is its type.
SliceFields ParseHevcSliceHeader(const uint8_t* unit, size_t size, uint32_t nalType, const HevcSliceGeometry& geometry);

// Reads the picture size and block sizes of an HEVC SPS (unit with its two-byte header).
// False when the SPS cannot be read; geometry is then unchanged.
bool ParseHevcSps(const uint8_t* unit, size_t size, HevcSliceGeometry& geometry);

// The id of an SPS or PPS (unit with its NAL header); kUnknownSliceField when unreadable.
uint32_t ParameterSetId(bool hevc, bool sps, const uint8_t* unit, size_t size);

}  // namespace HLX
