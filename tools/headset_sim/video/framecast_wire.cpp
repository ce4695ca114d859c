/*
 * Decodes the two headers that carry video to the headset, RTP packets and TCP frames, and
 * computes the payload checksum. Both header readers share ReadWirePose for the embedded 56-byte
 * record. RTP's own fields are big-endian while the pose record and the TCP length are
 * little-endian, hence the two sets of helpers.
 */
#include "framecast_wire.h"

#include <array>
#include <cstring>

namespace headset {
namespace {

uint16_t Be16(const uint8_t* p) {
    return static_cast<uint16_t>(p[0] << 8 | p[1]);
}
uint32_t Be32(const uint8_t* p) {
    return uint32_t{p[0]} << 24 | uint32_t{p[1]} << 16 | uint32_t{p[2]} << 8 | p[3];
}

// Copying instead of casting the pointer allows unaligned fields, such as the pose at offset 6 of
// a TCP frame.
template <typename T>
T Le(const uint8_t* p) {
    T value;
    std::memcpy(&value, p, sizeof value);  // the headset is little-endian too
    return value;
}

std::array<uint32_t, 256> MakeCrcTable() {
    std::array<uint32_t, 256> table{};
    for (uint32_t i = 0; i < 256; ++i) {
        uint32_t c = i << 24;
        // Each step shifts out the top bit and folds in the polynomial if it was set, so entry 1
        // is 0x1EDC6F41 itself.
        for (int b = 0; b < 8; ++b) c = (c & 0x80000000u) ? (c << 1) ^ 0x1EDC6F41u : c << 1;
        table[i] = c;
    }
    return table;
}

}  // namespace

WirePose ReadWirePose(const uint8_t* at) {
    WirePose pose{};
    for (int i = 0; i < 4; ++i) pose.orientation[i] = Le<float>(at + size_t{4} * i);
    for (int i = 0; i < 3; ++i) pose.position[i] = Le<float>(at + 16 + size_t{4} * i);
    pose.sequence = Le<uint64_t>(at + 32);
    pose.depth = Le<float>(at + 40);
    // Read again as an integer so that a CRC can be compared bit for bit, whatever float those
    // bits would form.
    pose.depthBits = Le<uint32_t>(at + 40);
    pose.latencyMs = Le<int64_t>(at + 48);
    return pose;
}

std::optional<RtpPacketView> ParseRtpPacket(const uint8_t* data, size_t size) {
    // A packet of exactly 72 bytes is refused too, so an accepted view has at least one payload
    // byte.
    if (data == nullptr || size <= kRtpHeaderSize) return std::nullopt;
    if (data[0] != 0x90) return std::nullopt;                                // version 2, extension, no CSRC
    // The extension length counts 32-bit words: 14 * 4 = 56, and 16 + 56 gives the 72-byte header.
    if (Be16(data + 12) != 0 || Be16(data + 14) != 14) return std::nullopt;  // the 56-byte pose record
    RtpPacketView view;
    view.marker = (data[1] & 0x80) != 0;
    view.payloadType = data[1] & 0x7F;
    view.sequence = Be16(data + 2);
    view.timestamp = Be32(data + 4);
    view.ssrc = Be32(data + 8);
    view.pose = ReadWirePose(data + 16);
    // Points into the caller's data, which must outlive the view.
    view.payload = data + kRtpHeaderSize;
    view.payloadSize = size - kRtpHeaderSize;
    return view;
}

uint32_t PayloadCrc(const uint8_t* data, size_t size) {
    static const auto table = MakeCrcTable();
    uint32_t crc = 0;
    for (size_t i = 0; i < size; ++i) crc = (crc << 8) ^ table[((crc >> 24) ^ data[i]) & 0xFF];
    return crc;
}

TcpFrameHeader ReadTcpFrameHeader(const uint8_t* at) {
    TcpFrameHeader header;
    header.length = Le<int32_t>(at);
    header.payloadType = at[4];
    header.flag = at[5];
    header.pose = ReadWirePose(at + 6);
    return header;
}

}  // namespace headset
