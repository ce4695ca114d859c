/*
 * Builds the concrete objects behind the streaming interfaces and hands each to the caller, who
 * owns it through the returned pointer. Most creators only adapt arguments, such as signed to
 * unsigned, and forward them to a constructor. The RTP sinks take two steps: a sink is created
 * first and later passed back to the matching connect call, which recovers its real type, sets the
 * destination and stamps the shared SSRC. Only the alpha encoder's creator returns null, so its
 * result must be tested before use.
 */
#include "plugin/DefaultStreamObjectFactory.h"

#include "HLXUtils/Log.h"
#include "plugin/DepthAlphaAdapters.h"
#include "plugin/GpuPassAdapters.h"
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

// The largest texture side the graphics API allows; an alpha plane is never larger than an eye.
constexpr int32_t kLargestEyeSide = 16384;

}  // namespace

std::unique_ptr<IDebugText> DefaultStreamObjectFactory::CreateDebugText() {
    return std::make_unique<DebugTextAdapter>();
}

std::unique_ptr<IFoveatedScaling> DefaultStreamObjectFactory::CreateFoveatedScaling(ID3D11Device* device,
                                                                                    ID3D11DeviceContext* context,
                                                                                    uint32_t outputWidth,
                                                                                    uint32_t outputHeight) {
    return std::make_unique<FoveatedScalingAdapter>(device, context, outputWidth, outputHeight);
}

// Private settings are optional: without them the adapter gets a null codec pointer. Otherwise the
// pointer leads into the caller's own structure, as no copy is made here.
std::unique_ptr<IColorConvert> DefaultStreamObjectFactory::CreateColorConvert(
    const PluginSettings* settings, const PluginPrivateSettings* privateSettings, bool enableYCoCg,
    ID3D11Device* device, ID3D11DeviceContext* context) {
    // The null test has to come first, because forming a member's address through a null pointer
    // is undefined.
    return std::make_unique<ColorConvertAdapter>(settings, privateSettings ? &privateSettings->codec : nullptr,
                                                 enableYCoCg, device, context);
}

std::unique_ptr<IEncOutputSink> DefaultStreamObjectFactory::CreateFileSink(uint32_t eye, const std::string& path,
                                                                           bool addSEINAL) {
    // A file that cannot be created is logged by the sink, which then drops its frames: the
    // other eye still records.
    return std::make_unique<HLXFileSink>(eye, path, addSEINAL);
}

// The first argument, the level, is ignored: the rate control made here depends on the two
// bitrates and the frame rate only.
std::unique_ptr<IRateControl> DefaultStreamObjectFactory::CreateRateControl(int32_t, int32_t bitrate,
                                                                            int32_t maxBitrate, int32_t fps) {
    return std::make_unique<RateControlAdapter>(bitrate, maxBitrate, fps);
}

std::unique_ptr<IDepthSource> DefaultStreamObjectFactory::CreateDepthEstimator(const PluginSettings* settings,
                                                                               ID3D11Device* device,
                                                                               ID3D11DeviceContext* context) {
    return std::make_unique<StereoDepthAdapter>(settings, device, context);
}

// Unlike the colour converter, the analyzer receives the whole private settings pointer, and a
// null one is passed on as it is.
std::unique_ptr<IDepthSource> DefaultStreamObjectFactory::CreateDepthAnalyzer(
    const PluginSettings* settings, const PluginPrivateSettings* privateSettings, ID3D11Device* device,
    ID3D11DeviceContext* context) {
    return std::make_unique<DepthAnalyzerAdapter>(settings, privateSettings, device, context);
}

// Both sides must lie in 1 to 16384 and the port in 1 to 65535. A size of 16384x16384 is still
// accepted, while 16385 on either side is refused.
std::unique_ptr<IAlphaEncoder> DefaultStreamObjectFactory::CreateAlphaEncoder(
    uint32_t streamIndex, const std::string& address, int32_t port, int32_t width, int32_t height, ID3D11Device* device,
    bool dumpFramebuffer, bool dumpBitstream, int32_t gop) {
    // The eye size comes from the settings file and sizes the coder's buffers: a size no texture
    // can have would only allocate without end. The eye then streams without alpha.
    if (width <= 0 || height <= 0 || width > kLargestEyeSide || height > kLargestEyeSide || port <= 0 || port > 65535) {
        // The values are logged in their signed form, so a negative size or port shows up as it
        // was given.
        Log(5, nullptr, "alpha stream %u not created: eye size %dx%d, port %d", streamIndex, width, height, port);
        return nullptr;
    }
    // The range test above makes these casts lossless; without it a width of -1 would turn into
    // 4294967295.
    return std::make_unique<AlphaEncoderAdapter>(streamIndex, address, static_cast<uint32_t>(port),
                                                 static_cast<uint32_t>(width), static_cast<uint32_t>(height), device,
                                                 dumpFramebuffer, dumpBitstream, gop);
}

// The address goes in as a plain character pointer that is valid only while headsetAddress lives.
// ConnectVideoRTPSink is the separate step that gives the stream its destination and SSRC.
std::unique_ptr<IEncOutputSink> DefaultStreamObjectFactory::CreateVideoRTPSink(uint32_t eye, int32_t port, int32_t mtu,
                                                                               int32_t streamingMode, bool forceSPSPPS,
                                                                               int32_t codec,
                                                                               const std::string& headsetAddress) {
    return std::make_unique<HLXVideoRTPSink>(eye, static_cast<uint32_t>(port), mtu,
                                             static_cast<uint32_t>(streamingMode), forceSPSPPS,
                                             static_cast<uint32_t>(codec), headsetAddress.c_str());
}

// Succeeds only if the connection was made and the stream also reports itself valid afterwards.
bool DefaultStreamObjectFactory::ConnectVideoRTPSink(IEncOutputSink& sink, const std::string& address, int32_t port) {
    // Only sinks this factory made have a stream to connect.
    auto* rtp = dynamic_cast<HLXVideoRTPSink*>(&sink);
    // A sink of another class, such as a file sink, fails the cast and is left untouched.
    if (!rtp) return false;
    // The result is kept, not returned at once, because the SSRC is set whether or not connecting
    // worked.
    const bool connected = rtp->Stream().Connect(address.c_str(), static_cast<uint32_t>(port));
    rtp->Stream().SetSSRC(kStreamSSRC);
    return connected && rtp->Stream().IsValid();
}

std::unique_ptr<IEventHandler> DefaultStreamObjectFactory::CreateEventHandler() {
    return std::make_unique<EventHandlerAdapter>();
}

// A zero or negative audioWindow is passed on as 0. Casting it directly would turn -5 into
// 4294967291.
std::unique_ptr<IAudioOutputSink> DefaultStreamObjectFactory::CreateAudioRTPSink(int32_t port, int32_t mtu,
                                                                                 int32_t streamingMode,
                                                                                 int32_t audioWindow,
                                                                                 const std::string& headsetAddress) {
    return std::make_unique<HLXAudioRTPSink>(static_cast<uint32_t>(port), mtu, static_cast<uint32_t>(streamingMode),
                                             audioWindow > 0 ? static_cast<uint32_t>(audioWindow) : 0u,
                                             headsetAddress.c_str());
}

// Follows the same steps as the video version, except that the destination is set on the sink
// itself and not on its stream. An audio file sink gives false.
bool DefaultStreamObjectFactory::ConnectAudioRTPSink(IAudioOutputSink& sink, const std::string& address, int32_t port) {
    auto* rtp = dynamic_cast<HLXAudioRTPSink*>(&sink);
    if (!rtp) return false;
    const bool connected = rtp->SetDestination(address.c_str(), static_cast<uint32_t>(port));
    rtp->Stream().SetSSRC(kStreamSSRC);
    return connected && rtp->Stream().IsValid();
}

// The channel count is narrowed to 16 bits, so it has to be at most 32767 to arrive unchanged; the
// sample rate keeps its full width.
std::unique_ptr<IAudioOutputSink> DefaultStreamObjectFactory::CreateAudioFileSink(int32_t channels,
                                                                                  int32_t sampleRate) {
    return std::make_unique<HLXAudioFileSink>(static_cast<int16_t>(channels), sampleRate);
}

// Returns the factory as its abstract base, so callers can swap in another factory without
// depending on this class.
std::unique_ptr<StreamObjectFactory> MakeDefaultStreamObjectFactory() {
    return std::make_unique<DefaultStreamObjectFactory>();
}

}  // namespace HLX
