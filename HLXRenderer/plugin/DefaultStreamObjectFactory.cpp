#include "plugin/DefaultStreamObjectFactory.h"

#include "plugin/NetworkObjectAdapters.h"
#include "rtp/HLXVideoRTPSink.h"
#include "sinks/HLXAudioFileSink.h"
#include "sinks/HLXAudioRTPSink.h"
#include "sinks/HLXFileSink.h"

namespace HLX {

namespace {

// Every stream of a set-up carries the same synchronisation source; the headset tells the eyes
// apart by port.
constexpr uint32_t kStreamSSRC = 1;

}  // namespace

std::unique_ptr<IEncOutputSink> DefaultStreamObjectFactory::CreateFileSink(uint32_t eye, const std::string& path,
                                                                           bool addSEINAL) {
    // A file that cannot be created is logged by the sink, which then drops its frames: the
    // other eye still records.
    return std::make_unique<HLXFileSink>(eye, path, addSEINAL);
}

std::unique_ptr<IRateControl> DefaultStreamObjectFactory::CreateRateControl(int32_t, int32_t bitrate,
                                                                            int32_t maxBitrate, int32_t fps) {
    return std::make_unique<RateControlAdapter>(bitrate, maxBitrate, fps);
}

std::unique_ptr<IEncOutputSink> DefaultStreamObjectFactory::CreateVideoRTPSink(uint32_t eye, int32_t port, int32_t mtu,
                                                                               int32_t streamingMode, bool forceSPSPPS,
                                                                               int32_t codec) {
    return std::make_unique<HLXVideoRTPSink>(eye, static_cast<uint32_t>(port), mtu,
                                             static_cast<uint32_t>(streamingMode), forceSPSPPS,
                                             static_cast<uint32_t>(codec));
}

bool DefaultStreamObjectFactory::ConnectVideoRTPSink(IEncOutputSink& sink, const std::string& address, int32_t port) {
    // Only sinks this factory made have a stream to connect.
    auto* rtp = dynamic_cast<HLXVideoRTPSink*>(&sink);
    if (!rtp) return false;
    const bool connected = rtp->Stream().Connect(address.c_str(), static_cast<uint32_t>(port));
    rtp->Stream().SetSSRC(kStreamSSRC);
    return connected && rtp->Stream().IsValid();
}

std::unique_ptr<IEventHandler> DefaultStreamObjectFactory::CreateEventHandler() {
    return std::make_unique<EventHandlerAdapter>();
}

std::unique_ptr<IAudioOutputSink> DefaultStreamObjectFactory::CreateAudioRTPSink(int32_t port, int32_t mtu,
                                                                                 int32_t streamingMode,
                                                                                 int32_t audioWindow) {
    return std::make_unique<HLXAudioRTPSink>(static_cast<uint32_t>(port), mtu, static_cast<uint32_t>(streamingMode),
                                             audioWindow > 0 ? static_cast<uint32_t>(audioWindow) : 0u);
}

bool DefaultStreamObjectFactory::ConnectAudioRTPSink(IAudioOutputSink& sink, const std::string& address, int32_t port) {
    auto* rtp = dynamic_cast<HLXAudioRTPSink*>(&sink);
    if (!rtp) return false;
    const bool connected = rtp->SetDestination(address.c_str(), static_cast<uint32_t>(port));
    rtp->Stream().SetSSRC(kStreamSSRC);
    return connected && rtp->Stream().IsValid();
}

std::unique_ptr<IAudioOutputSink> DefaultStreamObjectFactory::CreateAudioFileSink(int32_t channels,
                                                                                  int32_t sampleRate) {
    return std::make_unique<HLXAudioFileSink>(static_cast<int16_t>(channels), sampleRate);
}

std::unique_ptr<StreamObjectFactory> MakeDefaultStreamObjectFactory() {
    return std::make_unique<DefaultStreamObjectFactory>();
}

}  // namespace HLX
