#pragma once
// Where the audio path hands each finished packet of game audio: RTP towards the headset or
// a WAV file. Always 240 interleaved stereo floats and the packet's time on the headset's
// clock in microseconds; the caller ignores the result.
#include <cstdint>

class IAudioOutputSink {
public:
    virtual uint64_t ProcessAudio(const float* samples, uint64_t count, uint64_t headsetTime, int32_t channels,
                                  int32_t sampleRate) = 0;
    virtual ~IAudioOutputSink() = default;
};
