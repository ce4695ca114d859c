#pragma once
// What the headset reads of the streaming plug-in's alpha stream: each frame is nine slices
// that look like H.264 NAL units (a start code, a one-byte header of type 5 on key frames and 1
// otherwise, a 32-bit first-unit field holding a left-aligned ue(v) code, a 24-bit payload
// length, the payload). Only the headers are read here; the payloads are counted, not decoded.
#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>

namespace headset {

inline constexpr uint32_t kAlphaSlicesPerFrame = 9;
inline constexpr uint8_t kAlphaKeyNal = 5;
inline constexpr uint8_t kAlphaOtherNal = 1;

// The two mode bits after a payload's 111 marker.
enum class AlphaSliceMode : uint8_t { Transparent = 0, Uniform = 1, Blocks = 2, Unchanged = 3 };

struct AlphaSliceHeader {
    uint8_t nalType = 0;
    uint32_t firstUnit = 0;  // the first 16 x 16 block of the slice
    uint32_t payloadBytes = 0;
    AlphaSliceMode mode = AlphaSliceMode::Transparent;
};

struct AlphaFrameHeaders {
    bool key = false;
    std::array<AlphaSliceHeader, kAlphaSlicesPerFrame> slices{};
};

// One frame as the RTP side rebuilds it (each slice behind a 3- or 4-byte start code). Nothing
// for anything malformed: a wrong start code or NAL type, slices of both types, a first-unit
// field that is no ue(v) code or does not grow from 0, a length past the end, a payload without
// its marker or with a mode its length or the frame type cannot have, fewer or more slices.
std::optional<AlphaFrameHeaders> ParseAlphaFrame(const uint8_t* data, size_t size);

// The value of a left-aligned ue(v) code in 32 bits whose remaining bits are zero.
std::optional<uint32_t> ParseLeftAlignedUe(uint32_t field);

}  // namespace headset
