#pragma once
// Game audio into "OutputAudioFile.wav" in the current folder: 16-bit PCM, interleaved as given.
// The header's two lengths are rewritten after every packet, so a run that ends abruptly still
// leaves a file that readers take up to the last packet written.
#include <cstdint>
#include <cstdio>
#include <vector>

#include "audio/IAudioOutputSink.h"

namespace HLX {

class HLXAudioFileSink : public IAudioOutputSink {
public:
    static constexpr const char* kFileName = "OutputAudioFile.wav";
    static constexpr long kHeaderSize = 44;

    HLXAudioFileSink(int16_t channels, int32_t sampleRate);
    ~HLXAudioFileSink() override;
    HLXAudioFileSink(const HLXAudioFileSink&) = delete;
    HLXAudioFileSink& operator=(const HLXAudioFileSink&) = delete;

    uint64_t ProcessAudio(const float* samples, uint64_t count, uint64_t headsetTime, int32_t channels,
                          int32_t sampleRate) override;

    // A float sample as 16 bits: scaled by 32767 and truncated toward zero, values beyond full
    // scale clamped to it (instead of wrapping round to the opposite sign).
    static int16_t ToPcm16(float sample);

private:
    void WriteHeader();
    void PatchLengths();

    std::FILE* file_ = nullptr;
    std::vector<int16_t> buffer_;
    int16_t channels_;
    int32_t sampleRate_;
};

}  // namespace HLX
