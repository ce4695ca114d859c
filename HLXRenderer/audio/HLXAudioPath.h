#pragma once
// The plug-in's game-audio path: the host's buffers are cut into 240-float packets, each
// packet's time is mapped onto the headset's clock, and the packet goes to the audio sink.
//
// Which sink to use (RTP towards the headset, a WAV file) is the plug-in's choice; the path
// asks the sink factory at the first packet and, when the factory makes one, drops that packet
// (the sink is not ready to be heard yet). A factory that makes nothing (no headset address
// yet) is asked again at the next packet. Runs on the host's audio thread only.
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>

#include "audio/AudioRechunker.h"
#include "audio/HeadsetClockMapper.h"
#include "audio/IAudioOutputSink.h"
#include "pose/HeadsetTimePair.h"

namespace HLX {

class HLXAudioPath {
public:
    using SinkFactory = std::function<std::unique_ptr<IAudioOutputSink>(int channels, int sampleRate)>;

    explicit HLXAudioPath(SinkFactory makeSink, HeadsetClockMapper::ClockUs nowUs = {});

    // The host's buffer: count interleaved floats stamped time (µs). timePair is the pose
    // receiver's, or null when none runs (then no pair reaches the clock mapping).
    // 1 for a channel count other than 2, else the result of the last packet sent (0 when none).
    int ProcessAudioFrame(const float* samples, std::size_t count, double time, int channels, int sampleRate,
                          const HeadsetTimePair* timePair);

    // One 240-float packet to the sink; E_FAIL for any other size.
    int32_t SendAudioPacket(const float* samples, uint64_t count, double time, int channels, int sampleRate,
                            const HeadsetTimePair* timePair);

    // The plug-in's unload: the sink goes, the buffers are freed, the leftover is forgotten.
    // The clock mapping stays, as it lives as long as the plug-in.
    void Reset();

    IAudioOutputSink* Sink() const { return sink_.get(); }
    const AudioRechunker& Rechunker() const { return rechunker_; }
    const HeadsetClockMapper& Mapper() const { return mapper_; }

private:
    SinkFactory makeSink_;
    std::unique_ptr<IAudioOutputSink> sink_;
    AudioRechunker rechunker_;
    HeadsetClockMapper mapper_;
};

}  // namespace HLX
