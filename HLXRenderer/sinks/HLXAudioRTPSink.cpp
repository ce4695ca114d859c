#include "sinks/HLXAudioRTPSink.h"

#include <cstdio>

#include "HLXUtils/Log.h"

namespace HLX {

HLXAudioRTPSink::HLXAudioRTPSink(uint32_t port, int32_t mtu, uint32_t streamingMode, uint32_t audioWindow,
                                 const char* headsetAddress)
    : stream_(port, mtu, streamingMode, headsetAddress), audioWindow_(audioWindow) {
    std::snprintf(name_, sizeof name_, "HLXAudioRTPSink-%u", port);
    // One gain per stereo frame for both channels, summed in single precision: the headset's
    // overlap-add uses the same 60 steps, whose last is just below 1.
    float gain = 0.0f;
    for (int frame = 0; frame < kPacketSamples / 4; ++frame) {
        gain += 1.0f / 60.0f;
        fadeIn_[2 * frame] = gain;
        fadeIn_[2 * frame + 1] = gain;
    }
    for (int k = 0; k < kPacketSamples / 2; ++k) fadeOut_[k] = 1.0f - fadeIn_[k];
}

HLXAudioRTPSink::~HLXAudioRTPSink() = default;

bool HLXAudioRTPSink::SetDestination(const char* ip, uint32_t port) {
    Log(2, nullptr, "%s : destination = %s:%d", name_, ip ? ip : "", static_cast<int>(port));
    return stream_.Connect(ip, port);
}

uint64_t HLXAudioRTPSink::ProcessAudio(const float* samples, uint64_t count, uint64_t headsetTime, int32_t, int32_t) {
    if (!samples) return 0;
    // Every audio packet stands alone: a headset that connected again is taken at once.
    stream_.TakeNewConnection();
    RTPPacketParts parts;
    parts.timestamp = headsetTime;
    if (!audioWindow_) {
        parts.payload = reinterpret_cast<const uint8_t*>(samples);
        parts.payloadSize = static_cast<size_t>(count) * sizeof(float);
        return stream_.SendPacket(parts);
    }
    // The window works on whole packets; the audio path always hands over exactly one.
    if (count != kPacketSamples) return 0;
    constexpr int half = kPacketSamples / 2;
    for (int k = 0; k < half; ++k) {
        output_[k] = fadeIn_[k] * previous_[half + k];
        output_[half + k] = samples[k];
        output_[2 * half + k] = fadeOut_[k] * samples[half + k];
    }
    for (int k = 0; k < kPacketSamples; ++k) previous_[k] = samples[k];
    parts.payload = reinterpret_cast<const uint8_t*>(output_);
    parts.payloadSize = sizeof output_;
    return stream_.SendPacket(parts);
}

}  // namespace HLX
