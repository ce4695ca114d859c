#pragma once
// Cuts the host's audio, given in buffers of any length, into packets of exactly 240 floats
// (120 stereo frames).
//
// Packets that lie wholly inside the host's buffer point into it (no copy), so they must be
// used before the host's call returns. Only the packet that completes the previous call's
// leftover is assembled in a buffer of our own. Every packet carries a time in host microseconds:
// the one completing a leftover is stamped with the time of its first sample, the others with
// the time just after their last frame (the headset's player expects exactly these times).
#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

namespace HLX {

inline constexpr std::size_t kAudioPacketFloats = 240;

struct AudioPacket {
    const float* samples = nullptr;
    uint64_t count = 0;  // always kAudioPacketFloats
    double time = 0.0;   // host microseconds
};

class AudioRechunker {
public:
    // Cuts samples[0, count) stamped t0 (host µs) at sampleRate (> 0, the caller checks).
    // Returns the number of packets now in Packets(); they stay valid until the next call.
    std::size_t Rechunk(const float* samples, std::size_t count, double t0, int sampleRate);

    const AudioPacket& Packet(std::size_t i) const { return packets_[i]; }
    std::size_t LeftoverCount() const { return leftoverCount_; }

    // Frees the buffers and forgets the leftover (the plug-in's unload).
    void Reset();

private:
    static double FloatsToUs(double floats, int sampleRate) { return floats * 0.5 / sampleRate * 1000000.0; }

    std::unique_ptr<float[]> leftover_;
    std::unique_ptr<float[]> assembly_;
    std::size_t leftoverCount_ = 0;     // always < kAudioPacketFloats between calls
    std::vector<AudioPacket> packets_;  // reused from call to call
};

}  // namespace HLX
