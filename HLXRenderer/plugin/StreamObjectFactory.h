#pragma once
// Makes every object a streaming set-up needs. The plug-in names no concrete sink, stream or
// pass: it asks this factory, whose methods take exactly the arguments those objects are built
// with. The default factory (MakeDefaultStreamObjectFactory) is the one place that binds them to
// their classes; tests give a factory of their own to see what the plug-in asks for.
#include <cstdint>
#include <memory>
#include <string>

#include "Framecast/IEncOutputSink.h"
#include "Framecast/PlatformTypes.h"
#include "audio/IAudioOutputSink.h"
#include "plugin/StreamObjects.h"
#include "settings/PluginPrivateSettings.h"
#include "settings/PluginSettings.h"

namespace HLX {

class StreamObjectFactory {
public:
    virtual ~StreamObjectFactory() = default;

    // The overlay text; sized later by the first frame.
    virtual std::unique_ptr<IDebugText> CreateDebugText() = 0;

    // A video sink that writes one eye's stream into a file (eye 0 left, 1 right).
    virtual std::unique_ptr<IEncOutputSink> CreateFileSink(uint32_t eye, const std::string& path, bool addSEINAL) = 0;

    // Rate control over the ladder from bitrate and maxBitrate.
    virtual std::unique_ptr<IRateControl> CreateRateControl(int32_t level, int32_t bitrate, int32_t maxBitrate,
                                                            int32_t fps) = 0;

    // Depth: the stereo estimator (driver hosts with it enabled) or the depth-texture analyzer.
    virtual std::unique_ptr<IDepthSource> CreateDepthEstimator(const PluginSettings* settings, ID3D11Device* device,
                                                               ID3D11DeviceContext* context) = 0;
    // The analyzer also reads the depth mode (defaultAtwMode) from the private settings.
    virtual std::unique_ptr<IDepthSource> CreateDepthAnalyzer(const PluginSettings* settings,
                                                              const PluginPrivateSettings* privateSettings,
                                                              ID3D11Device* device, ID3D11DeviceContext* context) = 0;

    virtual std::unique_ptr<IFoveatedScaling> CreateFoveatedScaling(ID3D11Device* device, ID3D11DeviceContext* context,
                                                                    uint32_t outputWidth, uint32_t outputHeight) = 0;

    // The converter reads the eye size from the settings block and the output form (codec/format)
    // from the private settings.
    virtual std::unique_ptr<IColorConvert> CreateColorConvert(const PluginSettings* settings,
                                                              const PluginPrivateSettings* privateSettings,
                                                              bool enableYCoCg, ID3D11Device* device,
                                                              ID3D11DeviceContext* context) = 0;

    // A video sink that sends one eye over RTP; ConnectVideoRTPSink points its stream at the
    // headset and marks it active (false when the stream cannot send). Over TCP the sink waits
    // for the headset at headsetAddress (or loopback) to connect.
    virtual std::unique_ptr<IEncOutputSink> CreateVideoRTPSink(uint32_t eye, int32_t port, int32_t mtu,
                                                               int32_t streamingMode, bool forceSPSPPS,
                                                               int32_t codec, const std::string& headsetAddress) = 0;
    virtual bool ConnectVideoRTPSink(IEncOutputSink& sink, const std::string& address, int32_t port) = 0;

    // The event channel; the plug-in connects it.
    virtual std::unique_ptr<IEventHandler> CreateEventHandler() = 0;

    // One eye's alpha coder (stream index 2 left, 3 right); it connects its own stream.
    virtual std::unique_ptr<IAlphaEncoder> CreateAlphaEncoder(uint32_t streamIndex, const std::string& address,
                                                              int32_t port, int32_t width, int32_t height,
                                                              ID3D11Device* device, bool dumpFramebuffer,
                                                              bool dumpBitstream, int32_t gop) = 0;

    // Game audio: over RTP (connected to the headset by ConnectAudioRTPSink) or into a WAV file.
    virtual std::unique_ptr<IAudioOutputSink> CreateAudioRTPSink(int32_t port, int32_t mtu, int32_t streamingMode,
                                                                 int32_t audioWindow,
                                                                 const std::string& headsetAddress) = 0;
    virtual bool ConnectAudioRTPSink(IAudioOutputSink& sink, const std::string& address, int32_t port) = 0;
    virtual std::unique_ptr<IAudioOutputSink> CreateAudioFileSink(int32_t channels, int32_t sampleRate) = 0;
};

// The factory the plug-in uses unless it is given another.
std::unique_ptr<StreamObjectFactory> MakeDefaultStreamObjectFactory();

}  // namespace HLX
