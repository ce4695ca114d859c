#include "audio/HLXAudioPath.h"

#include <cmath>

#include "HLXUtils/Log.h"
#include "plat/hresult.h"

namespace HLX {
namespace {
constexpr double kTwoTo64 = 18446744073709551616.0;
}

HLXAudioPath::HLXAudioPath(SinkFactory makeSink, HeadsetClockMapper::ClockUs nowUs)
    : makeSink_(std::move(makeSink)), mapper_(std::move(nowUs)) {}

int HLXAudioPath::ProcessAudioFrame(const float* samples, std::size_t count, double time, int channels, int sampleRate,
                                    const HeadsetTimePair* timePair) {
    if (channels != 2) {
        Log(5, nullptr, "Donot support more than two channels");
        return 1;
    }
    // Packet times divide by the rate: a rate of 0 or below would stamp every packet with
    // infinity or a negative time.
    if (sampleRate <= 0) {
        Log(5, nullptr, "Unsupported audio sample rate %d", sampleRate);
        return plat::E_FAIL;
    }
    if (samples == nullptr && count > 0) {
        Log(5, nullptr, "Audio frame without samples");
        return plat::E_POINTER;
    }
    if (count == kAudioPacketFloats) return SendAudioPacket(samples, count, time, 2, sampleRate, timePair);

    const std::size_t n = rechunker_.Rechunk(samples, count, time, sampleRate);
    int result = 0;
    // Every packet is sent before returning: most of them point into the host's buffer.
    for (std::size_t i = 0; i < n; ++i) {
        const AudioPacket& packet = rechunker_.Packet(i);
        result = SendAudioPacket(packet.samples, packet.count, packet.time, 2, sampleRate, timePair);
    }
    return result;
}

int32_t HLXAudioPath::SendAudioPacket(const float* samples, uint64_t count, double time, int channels, int sampleRate,
                                      const HeadsetTimePair* timePair) {
    if (count != kAudioPacketFloats) {
        Log(5, nullptr, "Unexpected audio frame size %d", static_cast<int>(count));
        return plat::E_FAIL;
    }
    if (!sink_) {
        if (makeSink_) sink_ = makeSink_(channels, sampleRate);
        return 0;
    }
    const TimePair pair = timePair ? timePair->Read() : TimePair{};
    const double mapped = mapper_.Map(time, pair);
    // Not greater than 0 also catches NaN; a time beyond 64 bits has no meaning on the wire.
    if (!(mapped > 0.0) || mapped >= kTwoTo64) return 0;
    sink_->ProcessAudio(samples, kAudioPacketFloats, static_cast<uint64_t>(mapped), channels, sampleRate);
    return 0;
}

void HLXAudioPath::Reset() {
    sink_.reset();
    rechunker_.Reset();
}

}  // namespace HLX
