/*
 * Builds a callable that owns its copy of the choice and decides at each call which audio sink to
 * create. The file sink wins, by name or by audio mode 1; otherwise "rtp" with a known headset
 * address gives an RTP sink, and the remaining cases give nullptr.
 */
#include "sinks/AudioSinkFactory.h"

#include "HLXUtils/HLXSettings.h"
#include "sinks/HLXAudioFileSink.h"
#include "sinks/HLXAudioRTPSink.h"

namespace HLX {

HLXAudioPath::SinkFactory MakeAudioSinkFactory(AudioSinkChoice choice) {
    return [choice = std::move(choice)](int channels, int sampleRate) -> std::unique_ptr<IAudioOutputSink> {
        if (choice.sink == "file" || choice.audioMode == 1)
            return std::make_unique<HLXAudioFileSink>(static_cast<int16_t>(channels), sampleRate);
        if (choice.sink != "rtp") return nullptr;
        // Calling an empty std::function would throw, so an unset one counts as an unknown
        // address.
        const std::string address = choice.headsetAddress ? choice.headsetAddress() : std::string();
        if (address.empty()) return nullptr;
        // Read at the moment of making, so a value the desk program wrote meanwhile is taken.
        const HLXSettings settings(choice.settingsFile);
        const int mtu = settings.GetValue("audio", "mtu", 13000);
        const int window = settings.GetValue("audio", "audioWindow", 0);
        // A negative window becomes 0 here; a bare cast would wrap it to a huge number.
        auto sink = std::make_unique<HLXAudioRTPSink>(choice.audioPort, mtu, choice.audioMode,
                                                      window > 0 ? static_cast<uint32_t>(window) : 0u);
        sink->SetDestination(address.c_str(), choice.audioPort);
        sink->Stream().SetSSRC(1);
        return sink;
    };
}

}  // namespace HLX
