#include "hlx_alpha.h"

namespace headset {
namespace {

// Start code, NAL header, first unit, payload length.
constexpr size_t kSliceHeaderBytes = 1 + 4 + 3;
constexpr uint8_t kPayloadMarker = 0x7;  // 111

// Length of the start code at data (3 or 4 bytes), 0 when there is none.
size_t StartCodeLength(const uint8_t* data, size_t size) {
    if (size >= 3 && data[0] == 0 && data[1] == 0 && data[2] == 1) return 3;
    if (size >= 4 && data[0] == 0 && data[1] == 0 && data[2] == 0 && data[3] == 1) return 4;
    return 0;
}

// Whether a payload of this length can hold this mode in a frame of this type: the short forms
// take exactly one byte (two with the uniform value); unchanged exists between key frames only.
bool ModeFits(AlphaSliceMode mode, uint32_t bytes, bool key) {
    switch (mode) {
        case AlphaSliceMode::Transparent:
            return bytes == 1;
        case AlphaSliceMode::Uniform:
            return bytes == 2;
        case AlphaSliceMode::Blocks:
            return bytes >= 1;
        case AlphaSliceMode::Unchanged:
            return !key && bytes == 1;
    }
    return false;
}

}  // namespace

std::optional<uint32_t> ParseLeftAlignedUe(uint32_t field) {
    // z leading zeros, a one, z more bits: value = those z + 1 bits - 1. With 32 bits z is at
    // most 15.
    uint32_t zeros = 0;
    while (zeros < 32 && (field & (0x80000000u >> zeros)) == 0) ++zeros;
    if (zeros > 15) return std::nullopt;
    const uint32_t codeBits = 2 * zeros + 1;
    const uint32_t code = field >> (32 - codeBits);
    if (codeBits < 32 && (field & (0xFFFFFFFFu >> codeBits)) != 0) return std::nullopt;
    return code - 1;
}

std::optional<AlphaFrameHeaders> ParseAlphaFrame(const uint8_t* data, size_t size) {
    if (data == nullptr) return std::nullopt;
    AlphaFrameHeaders frame;
    size_t at = 0;
    for (uint32_t s = 0; s < kAlphaSlicesPerFrame; ++s) {
        const size_t startCode = StartCodeLength(data + at, size - at);
        if (startCode == 0) return std::nullopt;
        at += startCode;
        if (size - at < kSliceHeaderBytes) return std::nullopt;
        const uint8_t* h = data + at;
        AlphaSliceHeader& slice = frame.slices[s];
        slice.nalType = h[0];
        if (slice.nalType != kAlphaKeyNal && slice.nalType != kAlphaOtherNal) return std::nullopt;
        if (s == 0) frame.key = slice.nalType == kAlphaKeyNal;
        if ((slice.nalType == kAlphaKeyNal) != frame.key) return std::nullopt;
        const uint32_t field = (uint32_t{h[1]} << 24) | (uint32_t{h[2]} << 16) | (uint32_t{h[3]} << 8) | h[4];
        const auto firstUnit = ParseLeftAlignedUe(field);
        if (!firstUnit) return std::nullopt;
        slice.firstUnit = *firstUnit;
        // Slice 0 starts at block 0 and every later slice after the one before it.
        if (s == 0 ? slice.firstUnit != 0 : slice.firstUnit <= frame.slices[s - 1].firstUnit) return std::nullopt;
        slice.payloadBytes = (uint32_t{h[5]} << 16) | (uint32_t{h[6]} << 8) | h[7];
        at += kSliceHeaderBytes;
        if (slice.payloadBytes == 0 || slice.payloadBytes > size - at) return std::nullopt;
        const uint8_t first = data[at];
        if ((first >> 5) != kPayloadMarker) return std::nullopt;
        slice.mode = static_cast<AlphaSliceMode>((first >> 3) & 0x3);
        if (!ModeFits(slice.mode, slice.payloadBytes, frame.key)) return std::nullopt;
        at += slice.payloadBytes;
    }
    if (at != size) return std::nullopt;
    return frame;
}

}  // namespace headset
