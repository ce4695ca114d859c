#pragma once
// What the headset reads from the encoder plug-in: the RTP packet with its
// 56-byte pose record, and the 62-byte header of every TCP frame.
#include <cstddef>
#include <cstdint>
#include <optional>

namespace headset {

// The pose record as it arrives (little-endian fields).
struct WirePose {
    float orientation[4];
    float position[3];
    uint64_t sequence;
    float depth;         // or the packet's CRC (RTP with the CRC switched on)
    uint32_t depthBits;  // the same four bytes as an integer
    int64_t latencyMs;   // pose time to the moment of sending
};

struct RtpPacketView {
    bool marker = false;
    uint8_t payloadType = 0;
    uint16_t sequence = 0;
    uint32_t timestamp = 0;
    uint32_t ssrc = 0;
    WirePose pose{};
    const uint8_t* payload = nullptr;
    size_t payloadSize = 0;
};

inline constexpr size_t kRtpHeaderSize = 72;
inline constexpr size_t kTcpFrameHeaderSize = 62;
inline constexpr uint8_t kPayloadTypeH264 = 96;
inline constexpr uint8_t kPayloadTypeHevc = 98;

// Reads a pose record from 56 bytes.
WirePose ReadWirePose(const uint8_t* at);
// Checks version, extension and sizes; nullopt for anything malformed.
std::optional<RtpPacketView> ParseRtpPacket(const uint8_t* data, size_t size);
// CRC-32 (polynomial 0x1EDC6F41, MSB first, start 0, no final XOR) of the payload.
uint32_t PayloadCrc(const uint8_t* data, size_t size);

struct TcpFrameHeader {
    int32_t length = 0;
    uint8_t payloadType = 0;
    uint8_t flag = 0;
    WirePose pose{};
};
TcpFrameHeader ReadTcpFrameHeader(const uint8_t* at);

}  // namespace headset
