#pragma once
// The headset's microphone datagram: a 12-byte RTP header and 960 bytes of PCM audio. Only the
// RTP version is examined; everything after the fixed header is the payload, whatever the CSRC
// count and extension bits say (the headset sends none).
#include <cstddef>
#include <cstdint>

namespace micbridge {

inline constexpr int kMicDatagramBytes = 972;
inline constexpr int kRtpHeaderBytes = 12;
inline constexpr int kMicPayloadBytes = kMicDatagramBytes - kRtpHeaderBytes;
// The largest datagram the receiver reads; also the size of a receive slot.
inline constexpr int kMaxDatagramBytes = 1450;
static_assert(kMicPayloadBytes == 960);

// Copies the payload of an RTP datagram (version 2) to payloadOut, which holds at least
// kMaxDatagramBytes bytes. False for another version, a datagram shorter than the header or
// longer than kMaxDatagramBytes; *payloadLength is then 0.
bool parseMicRtp(const uint8_t* datagram, int length, uint8_t* payloadOut, int* payloadLength);

}  // namespace micbridge
