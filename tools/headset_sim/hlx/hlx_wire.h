#pragma once
// What the headset reads from the streaming plug-in's video packets: an RTP header with a
// 56-byte extension of profile 0xBCAD (40 bytes of frame metadata, then the slice descriptor).
#include <cstddef>
#include <cstdint>
#include <optional>

#include "framecast_wire.h"

namespace headset {

inline constexpr size_t kHlxHeaderSize = 72;
inline constexpr uint16_t kHlxExtensionProfile = 0xBCAD;
inline constexpr uint8_t kHlxPayloadType = 96;

struct HlxPacket {
    // The assembler tells the codec by payload type; the plug-in sends 96 for both, so the
    // receiver's configured codec is written in.
    RtpPacketView view;
    const uint8_t* metadata = nullptr;  // 40 bytes
    uint32_t sliceWords[4] = {};        // frame start and wrap count, macroblocks, type, number
    bool FrameStart() const { return (sliceWords[0] & 0x80000000u) != 0; }
    uint16_t WrapCount() const { return static_cast<uint16_t>(sliceWords[0] & 0xFFFF); }
};

// Checks version, extension profile and size; nullopt for anything malformed.
std::optional<HlxPacket> ParseHlxPacket(const uint8_t* data, size_t size, bool hevc);

}  // namespace headset
