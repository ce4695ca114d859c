#pragma once
// The factory a real run uses: sinks, streams, the event channel and rate control are the real
// network and file classes; the graphics passes that have no real class bound yet keep their
// stand-ins from InertStreamObjectFactory.
#include <memory>

#include "plugin/InertStreamObjects.h"

namespace HLX {

class DefaultStreamObjectFactory : public InertStreamObjectFactory {
public:
    std::unique_ptr<IEncOutputSink> CreateFileSink(uint32_t eye, const std::string& path, bool addSEINAL) override;
    std::unique_ptr<IRateControl> CreateRateControl(int32_t level, int32_t bitrate, int32_t maxBitrate,
                                                    int32_t fps) override;
    std::unique_ptr<IEncOutputSink> CreateVideoRTPSink(uint32_t eye, int32_t port, int32_t mtu, int32_t streamingMode,
                                                       bool forceSPSPPS, int32_t codec) override;
    bool ConnectVideoRTPSink(IEncOutputSink& sink, const std::string& address, int32_t port) override;
    std::unique_ptr<IEventHandler> CreateEventHandler() override;
    std::unique_ptr<IAudioOutputSink> CreateAudioRTPSink(int32_t port, int32_t mtu, int32_t streamingMode,
                                                         int32_t audioWindow) override;
    bool ConnectAudioRTPSink(IAudioOutputSink& sink, const std::string& address, int32_t port) override;
    std::unique_ptr<IAudioOutputSink> CreateAudioFileSink(int32_t channels, int32_t sampleRate) override;
};

}  // namespace HLX
