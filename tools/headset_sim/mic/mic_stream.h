#pragma once
// The headset's microphone stream: 16-bit stereo PCM at 48 kHz, 240 frames (960 bytes) per RTP
// datagram of 972 bytes, 200 datagrams a second.
#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace headset_sim {

inline constexpr std::size_t kMicPayloadBytes = 960;
inline constexpr std::size_t kMicDatagramBytes = 12 + kMicPayloadBytes;
inline constexpr int kMicSampleRate = 48000;
inline constexpr int kMicChannels = 2;
inline constexpr double kMicDatagramsPerSecond = kMicSampleRate / 240.0;

// Numbers successive payloads as an RTP stream (version 2, payload type 97, one SSRC).
class MicPacketizer {
public:
    explicit MicPacketizer(uint32_t ssrc, uint16_t firstSequence = 0, uint32_t firstTimestamp = 0);
    // The next datagram carrying these 960 bytes.
    std::array<uint8_t, kMicDatagramBytes> Next(const uint8_t* payload);

private:
    uint32_t ssrc_;
    uint16_t sequence_;
    uint32_t timestamp_;
};

// Reads the sample data of a WAV file that holds 16-bit PCM, 2 channels, 48000 Hz.
// False with a reason in error for anything else.
bool ReadMicWav(const std::string& path, std::vector<uint8_t>& pcm, std::string& error);

// A stereo sine tone of the given length, both channels alike.
std::vector<uint8_t> MakeTone(double frequency, double seconds, double amplitude = 0.3);

}  // namespace headset_sim
