#pragma once
// Game audio to the headset over RTP: each packet of 240 interleaved stereo floats goes as it is,
// or, with the cross-fade window, as 360 floats that repeat the previous packet's second half
// fading in and end with this packet's second half fading out, so the headset can conceal a lost
// packet by overlap-adding its neighbours.
#include <cstdint>

#include "audio/IAudioOutputSink.h"
#include "rtp/HLXRTPStream.h"

namespace HLX {

class HLXAudioRTPSink : public IAudioOutputSink {
public:
    static constexpr int kPacketSamples = 240;
    static constexpr int kWindowSamples = 360;

    // Over TCP the constructor waits for the headset at headsetAddress (or loopback) to connect.
    HLXAudioRTPSink(uint32_t port, int32_t mtu, uint32_t streamingMode, uint32_t audioWindow,
                    const char* headsetAddress = nullptr);
    ~HLXAudioRTPSink() override;

    bool SetDestination(const char* ip, uint32_t port);
    HLXRTPStream& Stream() { return stream_; }

    uint64_t ProcessAudio(const float* samples, uint64_t count, uint64_t headsetTime, int32_t channels,
                          int32_t sampleRate) override;

    const float* FadeIn() const { return fadeIn_; }

private:
    char name_[48];
    HLXRTPStream stream_;
    uint32_t audioWindow_;
    float previous_[kPacketSamples] = {};
    float output_[kWindowSamples] = {};
    float fadeIn_[kPacketSamples / 2];
    float fadeOut_[kPacketSamples / 2];
};

}  // namespace HLX
