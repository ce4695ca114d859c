#pragma once
// Stand-ins that succeed and do nothing, for tests that drive the plug-in without its real passes,
// sinks and streams (the default factory makes the real ones). The video sinks honour the
// record-ownership rule: a sink that receives a frame record frees it and its SEIData, or every
// frame would leak.
#include <memory>

#include "plugin/FrameRecord.h"
#include "plugin/StreamObjectFactory.h"

namespace HLX {

class InertStreamObjectFactory : public StreamObjectFactory {
public:
    std::unique_ptr<IDebugText> CreateDebugText() override;
    std::unique_ptr<IEncOutputSink> CreateFileSink(uint32_t eye, const std::string& path, bool addSEINAL) override;
    std::unique_ptr<IRateControl> CreateRateControl(int32_t level, int32_t bitrate, int32_t maxBitrate,
                                                    int32_t fps) override;
    std::unique_ptr<IDepthSource> CreateDepthEstimator(const PluginSettings* settings, ID3D11Device* device,
                                                       ID3D11DeviceContext* context) override;
    std::unique_ptr<IDepthSource> CreateDepthAnalyzer(const PluginSettings* settings,
                                                      const PluginPrivateSettings* privateSettings,
                                                      ID3D11Device* device, ID3D11DeviceContext* context) override;
    std::unique_ptr<IFoveatedScaling> CreateFoveatedScaling(ID3D11Device* device, ID3D11DeviceContext* context,
                                                            uint32_t outputWidth, uint32_t outputHeight) override;
    std::unique_ptr<IColorConvert> CreateColorConvert(const PluginSettings* settings,
                                                      const PluginPrivateSettings* privateSettings, bool enableYCoCg,
                                                      ID3D11Device* device, ID3D11DeviceContext* context) override;
    std::unique_ptr<IEncOutputSink> CreateVideoRTPSink(uint32_t eye, int32_t port, int32_t mtu, int32_t streamingMode,
                                                       bool forceSPSPPS, int32_t codec,
                                                       const std::string& headsetAddress) override;
    bool ConnectVideoRTPSink(IEncOutputSink& sink, const std::string& address, int32_t port) override;
    std::unique_ptr<IEventHandler> CreateEventHandler() override;
    std::unique_ptr<IAlphaEncoder> CreateAlphaEncoder(uint32_t streamIndex, const std::string& address, int32_t port,
                                                      int32_t width, int32_t height, ID3D11Device* device,
                                                      bool dumpFramebuffer, bool dumpBitstream, int32_t gop) override;
    std::unique_ptr<IAudioOutputSink> CreateAudioRTPSink(int32_t port, int32_t mtu, int32_t streamingMode,
                                                         int32_t audioWindow, const std::string& headsetAddress) override;
    bool ConnectAudioRTPSink(IAudioOutputSink& sink, const std::string& address, int32_t port) override;
    std::unique_ptr<IAudioOutputSink> CreateAudioFileSink(int32_t channels, int32_t sampleRate) override;
};

// A video sink that takes every frame and drops it, calling the transmit callback around it as
// a sending sink would, so the eyes' pairing behaves as in a real run.
class DroppingVideoSink : public IEncOutputSink {
public:
    explicit DroppingVideoSink(uint32_t eye) : eye_(eye) {}
    size_t ProcessFrame(const uint8_t* data, size_t size, FrameConfig* cfg, const uint32_t* sliceOffsets,
                        uint32_t sliceCount) override;
    size_t ProcessSlice(const uint8_t* data, size_t size, FrameConfig* cfg, bool lastSlice) override;

private:
    void Begin(FrameConfig* cfg);
    void End(FrameConfig* cfg);

    const uint32_t eye_;
    bool inFrame_ = false;
};

}  // namespace HLX
