/*
 * Declares a factory that replaces the inert stream objects of its base class with working ones.
 * Callers work through the abstract interfaces and own what they get back. The class adds no data
 * of its own, so creators can be called in whatever order the set-up needs. The exception is a
 * connect call, which needs a sink that the matching creator made earlier.
 */
#pragma once
// The factory a real run uses: every stream object is its real class (sinks, streams, the event
// channel, rate control, the graphics passes, the depth estimators and the alpha encoders).
#include <memory>

#include "plugin/InertStreamObjects.h"

namespace HLX {

// A creator that is not overridden here falls back to the inert version in the base class, so a
// newly added kind of stream object does nothing until it is overridden here too.
class DefaultStreamObjectFactory : public InertStreamObjectFactory {
public:
    std::unique_ptr<IDebugText> CreateDebugText() override;
    std::unique_ptr<IFoveatedScaling> CreateFoveatedScaling(ID3D11Device* device, ID3D11DeviceContext* context,
                                                            uint32_t outputWidth, uint32_t outputHeight) override;
    // privateSettings may be null; the converter is then made without codec settings.
    std::unique_ptr<IColorConvert> CreateColorConvert(const PluginSettings* settings,
                                                      const PluginPrivateSettings* privateSettings, bool enableYCoCg,
                                                      ID3D11Device* device, ID3D11DeviceContext* context) override;
    std::unique_ptr<IEncOutputSink> CreateFileSink(uint32_t eye, const std::string& path, bool addSEINAL) override;
    // level has no effect in this implementation.
    std::unique_ptr<IRateControl> CreateRateControl(int32_t level, int32_t bitrate, int32_t maxBitrate,
                                                    int32_t fps) override;
    std::unique_ptr<IDepthSource> CreateDepthEstimator(const PluginSettings* settings, ID3D11Device* device,
                                                       ID3D11DeviceContext* context) override;
    std::unique_ptr<IDepthSource> CreateDepthAnalyzer(const PluginSettings* settings,
                                                      const PluginPrivateSettings* privateSettings,
                                                      ID3D11Device* device, ID3D11DeviceContext* context) override;
    // Returns null for a size or port out of range, and the caller then has to carry on without an
    // alpha stream for that eye.
    std::unique_ptr<IAlphaEncoder> CreateAlphaEncoder(uint32_t streamIndex, const std::string& address, int32_t port,
                                                      int32_t width, int32_t height, ID3D11Device* device,
                                                      bool dumpFramebuffer, bool dumpBitstream, int32_t gop) override;
    std::unique_ptr<IEncOutputSink> CreateVideoRTPSink(uint32_t eye, int32_t port, int32_t mtu, int32_t streamingMode,
                                                       bool forceSPSPPS, int32_t codec,
                                                       const std::string& headsetAddress) override;
    // Returns false both for a sink of a foreign type and for a failed connection; the sink stays
    // with the caller in either case.
    bool ConnectVideoRTPSink(IEncOutputSink& sink, const std::string& address, int32_t port) override;
    std::unique_ptr<IEventHandler> CreateEventHandler() override;
    // An audioWindow of zero or less is treated as 0.
    std::unique_ptr<IAudioOutputSink> CreateAudioRTPSink(int32_t port, int32_t mtu, int32_t streamingMode,
                                                         int32_t audioWindow, const std::string& headsetAddress) override;
    bool ConnectAudioRTPSink(IAudioOutputSink& sink, const std::string& address, int32_t port) override;
    std::unique_ptr<IAudioOutputSink> CreateAudioFileSink(int32_t channels, int32_t sampleRate) override;
};

}  // namespace HLX
