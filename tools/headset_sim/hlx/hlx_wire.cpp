/*
 * Turns one datagram into an HlxPacket by testing the fixed header bytes and then reading
 * big-endian fields at fixed offsets. Payload and metadata are pointers into the caller's buffer,
 * so a packet is valid only as long as that buffer is unchanged.
 */
#include "hlx_wire.h"

namespace headset {
namespace {

uint16_t Be16(const uint8_t* p) {
    return static_cast<uint16_t>((p[0] << 8) | p[1]);
}
uint32_t Be32(const uint8_t* p) {
    return (uint32_t{p[0]} << 24) | (uint32_t{p[1]} << 16) | (uint32_t{p[2]} << 8) | p[3];
}

}  // namespace

std::optional<HlxPacket> ParseHlxPacket(const uint8_t* data, size_t size, bool hevc) {
    if (data == nullptr || size <= kHlxHeaderSize) return std::nullopt;
    if (data[0] != 0x90 || (data[1] & 0x7F) != kHlxPayloadType) return std::nullopt;
    // The length 14 counts 32-bit words: 12 bytes of RTP header, 4 of extension header and 14 * 4
    // = 56 make the 72 of kHlxHeaderSize.
    if (Be16(data + 12) != kHlxExtensionProfile || Be16(data + 14) != 14) return std::nullopt;
    HlxPacket packet;
    packet.view.marker = (data[1] & 0x80) != 0;
    packet.view.payloadType = hevc ? kPayloadTypeHevc : kPayloadTypeH264;
    packet.view.sequence = Be16(data + 2);
    packet.view.timestamp = Be32(data + 4);
    packet.view.ssrc = Be32(data + 8);
    packet.view.payload = data + kHlxHeaderSize;
    packet.view.payloadSize = size - kHlxHeaderSize;
    packet.metadata = data + 16;
    for (int i = 0; i < 4; ++i) packet.sliceWords[i] = Be32(data + 56 + 4 * i);
    return packet;
}

}  // namespace headset
