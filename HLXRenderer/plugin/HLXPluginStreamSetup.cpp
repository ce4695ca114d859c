// Stream set-up at the first frame, and its teardown.
#include <cstring>

#include "HLXUtils/Log.h"
#include "plugin/ForcedParameterSets.h"
#include "plugin/HLXPlugin.h"
#include "plugin/HostGraphics.h"
#include "settings/SettingKeys.h"

namespace HLX {

namespace {

// The sink field holds exactly this word and its terminating zero.
bool SinkIs(const PluginSettings& block, const char* word) {
    // The length is checked first so that the comparison, which includes the zero, cannot read
    // past the sink field.
    const size_t n = std::strlen(word);
    return n < sizeof block.sink && std::memcmp(block.sink, word, n + 1) == 0;
}

// The encoders' GOP when the library marks its own key frames: never start one of its own.
constexpr uint32_t kEndlessGop = 0x7FFFFFFF;

}  // namespace

// Fills the parameters for the left eye. InitializeEncoders reuses the same structure for the
// right eye and changes only the index and the sink, so whatever is set here applies to both
// streams.
EncoderInitParams HLXPlugin::MakeInitParams(uint32_t width, uint32_t height) const {
    const CodecSettings& c = settings_.Values().codec;
    EncoderInitParams p;
    // Fields not assigned below reach the encoder as zero rather than as stack contents.
    std::memset(&p, 0, sizeof p);
    p.eyeIndex = 0;
    p.device = device_;
    p.outputSink = objects_.sinks[0].get();
    p.level = static_cast<uint32_t>(c.level);
    p.profile = static_cast<uint32_t>(c.profile);
    p.entropyCodingMode = static_cast<uint32_t>(c.entropyCodingMode);
    p.width = width;
    p.height = height;
    p.fps = static_cast<uint32_t>(settings_.Block().fps);
    p.format = static_cast<uint32_t>(c.format);
    p.gop = mfEncoder_ ? kEndlessGop : static_cast<uint32_t>(c.gop);
    p.enableForceIntraRefresh = c.enableForceIntraRefresh ? 1 : 0;
    p.intraRefreshLength = c.intraRefreshLength;
    p.intraRefreshPeriod = c.intraRefreshPeriod;
    // Equal to the GOP length, so an encoder running its own GOP starts each one with an IDR
    // picture, from which a decoder can begin.
    p.idrPeriod = p.gop;
    p.bitrate = static_cast<uint32_t>(c.bitrate);
    p.maxBitrate = static_cast<uint32_t>(c.maxBitrate);
    p.bufferSizeVBV = c.bufferSizeVBV;
    p.rcMode = static_cast<uint32_t>(c.rcMode);
    p.codec = static_cast<uint32_t>(c.codec);
    p.minIQP = static_cast<uint32_t>(c.minIQP);
    p.minPQP = static_cast<uint32_t>(c.minPQP);
    p.maxIQP = static_cast<uint32_t>(c.maxIQP);
    p.maxPQP = static_cast<uint32_t>(c.maxPQP);
    p.sliceMode = static_cast<uint32_t>(c.sliceMode);
    p.sliceSize = static_cast<uint32_t>(c.sliceSize);
    p.independentSliceEncode = c.independentSliceEncode ? 1 : 0;
    p.enableHWAccel = c.enableHWAccel ? 1 : 0;
    p.encoderOutputMode = static_cast<uint32_t>(c.encoderOutputMode);
    p.lowLatencyMode = c.lowLatencyMode ? 1 : 0;
    return p;
}

// Builds the whole stream for the first frame. SubmitTexture calls it again with each new frame
// until it succeeds, so a failure must leave nothing behind that would disturb the next attempt.
plat::HRESULT HLXPlugin::InitEncoder(uint32_t width, uint32_t height) {
    if (!encoderLeft_ || !encoderRight_) return plat::E_POINTER;
    // A set-up left by an earlier device (its encoders already stopped) goes before the new one.
    ReleaseStreamObjects();
    // Has to come before BuildStreamObjects, which passes the detected parameter sets to the RTP
    // sinks.
    DetectForcedParameterSets(device_, ReadSetting(settings_.File(), Keys::CodecEnableForceSPSPPS),
                              forcedParameterSets_);

    plat::HRESULT hr = BuildStreamObjects(objects_);
    if (plat::succeeded(hr)) {
        // The size can be chosen only once the converters exist, as their output may decide it,
        // and the encoders are then initialized with that size.
        ChooseEncoderSize(width, height, objects_);
        hr = InitializeEncoders(encoderWidth_, encoderHeight_, objects_);
    }
    if (plat::failed(hr)) {
        // The retry at the next frame starts clean.
        ReleaseStreamObjects();
        // The scalers are members outside objects_, so ReleaseStreamObjects does not reach them.
        for (auto& scaler : scalers_) scaler.reset();
        foveated_ = false;
    }
    return hr;
}

// Fixes the size for both encoders from the left converter; both converters are created from the
// same settings. A host picture of 2000x2000 with converter targets of 1800x1900 gives a stream of
// 1800x1900. ConvertEye later refuses pictures that do not match this size.
void HLXPlugin::ChooseEncoderSize(uint32_t hostWidth, uint32_t hostHeight, const StreamObjects& built) {
    encoderWidth_ = hostWidth;
    encoderHeight_ = hostHeight;
    // A converter with targets of its own scales every picture to their size (the settings' eye
    // size); one that hands the picture on as it is (none of its own yet) keeps the host's.
    const IColorConvert* converter = built.converters[0].get();
    plat::gpu::Texture2D* output = converter ? AsGpuTexture(converter->Output()) : nullptr;
    if (!output) return;
    encoderWidth_ = output->desc().width;
    encoderHeight_ = output->desc().height;
    if (encoderWidth_ != hostWidth || encoderHeight_ != hostHeight)
        Log(4, nullptr,
            "HLXPlugin: the host's eye pictures are %ux%u, the stream's %ux%u (session/eyeWidth, eyeHeight): "
            "each picture is scaled to the stream's size",
            hostWidth, hostHeight, encoderWidth_, encoderHeight_);
}

// Creates and connects one RTP sink per eye, each on its own port. It stops at the first eye that
// fails; a sink already made stays in built until InitEncoder releases it.
plat::HRESULT HLXPlugin::MakeVideoSinks(StreamObjects& built, const std::string& address) {
    const PluginSettings& block = settings_.Block();
    const HLXSettings& file = settings_.File();
    const int32_t streamingMode = ReadSetting(file, Keys::RtpStreamingMode);
    const int32_t codec = ReadSetting(file, Keys::CodecCodec);
    const std::array<int32_t, 2> ports{block.portL, block.portR};
    for (uint32_t eye = 0; eye < 2; ++eye) {
        built.sinks[eye] = factory_->CreateVideoRTPSink(eye, ports[eye], block.mtu, streamingMode, forcedParameterSets_,
                                                        codec, address);
        if (built.sinks[eye] && factory_->ConnectVideoRTPSink(*built.sinks[eye], address, ports[eye])) continue;
        // A stream that cannot send (its port is held by another program, say) would stream
        // nothing while the host believes it streams: the set-up fails and is tried again.
        if (videoStreamLines_.due())
            Log(5, nullptr,
                "HLXPlugin: the %s eye's video stream on port %d cannot send; streaming is set up again at the "
                "next frame (%llu tries)",
                eye == 0 ? "left" : "right", ports[eye], static_cast<unsigned long long>(videoStreamLines_.count()));
        return plat::E_FAIL;
    }
    // Once both eyes can send, the tally of failed tries starts afresh for the next time trouble
    // occurs.
    videoStreamLines_.reset();
    return plat::S_OK;
}

// Creates everything the stream needs except the encoders' own set-up. On an error it returns with
// built partly filled and leaves the clean-up to InitEncoder. Debug text, depth, rate control and
// the event handler may be missing, but a missing converter or a requested scaler ends the set-up.
plat::HRESULT HLXPlugin::BuildStreamObjects(StreamObjects& built) {
    const PluginSettings& block = settings_.Block();
    const PluginPrivateSettings& values = settings_.Values();
    const HLXSettings& file = settings_.File();
    ID3D11DeviceContext* context = AsHostContext(context_.get());
    bool enableYCoCg = values.enableYCoCg;

    if (block.debugOverlay != 0) built.debugText = factory_->CreateDebugText();

    if (SinkIs(block, "file")) {
        bool addSEINAL = ReadSetting(file, Keys::FileAddSEINAL);
        if (values.codec.codec == 1) addSEINAL = false;  // the SEI unit is written in H.264 form only
        // Has to be settled before the converters are created further down, since they receive
        // this flag.
        enableYCoCg = false;
        built.sinks[0] = factory_->CreateFileSink(0, ReadSetting(file, Keys::FileFileL), addSEINAL);
        built.sinks[1] = factory_->CreateFileSink(1, ReadSetting(file, Keys::FileFileR), addSEINAL);
    }

    if (ReadSetting(file, Keys::SessionBitRateControl) != 0)
        built.rateControl =
            factory_->CreateRateControl(0, values.codec.bitrate, ReadSetting(file, Keys::CodecMaxBitrate), block.fps);

    // The flag set here is also read on the frame path: it decides whether eye pictures are copied
    // for depth, whether host depth textures are accepted and whether Estimate runs.
    if (hostKind_ == kHostSteam) {
        Log(2, nullptr, "DFS %s for steam!", values.dfsEnable ? "enabled" : "disabled");
        depthEstimatorActive_ = values.dfsEnable;
    } else {
        depthEstimatorActive_ = false;
    }
    built.depth = depthEstimatorActive_ ? factory_->CreateDepthEstimator(&block, device_, context)
                                        : factory_->CreateDepthAnalyzer(&block, &values, device_, context);
    // Without a depth source streaming still works, and OnTxBegin falls back to a default depth.
    if (built.depth) {
        const plat::HRESULT hr = built.depth->Initialize();
        if (plat::failed(hr)) return hr;
    }

    // Both dimensions must be set; with either at 0, SubmitTexture hands the host's picture to the
    // converter unscaled.
    foveated_ = block.streamingWidth > 0 && block.streamingHeight > 0;
    if (foveated_) {
        for (auto& scaler : scalers_) {
            scaler = factory_->CreateFoveatedScaling(device_, context, static_cast<uint32_t>(block.streamingWidth),
                                                     static_cast<uint32_t>(block.streamingHeight));
            if (!scaler) return plat::E_OUTOFMEMORY;
            const plat::HRESULT hr = scaler->Init();
            if (plat::failed(hr)) return hr;
        }
    }

    // Each eye has a converter of its own because SubmitTexture keeps a pointer to its output
    // until ProcessTexture queues it. With a shared one, submitting the right eye could overwrite
    // a left picture still waiting.
    for (auto& converter : built.converters) {
        converter = factory_->CreateColorConvert(&block, &values, enableYCoCg, device_, context);
        if (!converter) return plat::E_OUTOFMEMORY;
        const plat::HRESULT hr = converter->Initialize();
        if (plat::failed(hr)) return hr;
    }

    const bool hasAddress = poseReceiver_ && poseReceiver_->HasHeadsetAddress();
    // Empty when no headset is known, which can happen here with a file sink; SetTexture refuses
    // RTP frames without an address.
    const std::string address = hasAddress ? poseReceiver_->GetHeadsetAddress() : std::string();
    if (SinkIs(block, "rtp")) {
        const plat::HRESULT made = MakeVideoSinks(built, address);
        if (plat::failed(made)) return made;
        built.eventHandler = factory_->CreateEventHandler();
        if (built.eventHandler) built.eventHandler->Connect(address.c_str(), static_cast<uint16_t>(block.portEvent));
    }

    // Alpha goes over the network whichever sink the colour uses, so it needs the headset's
    // address even when colour is written to files.
    if (values.enableAlpha && hasAddress) {
        const bool dumpFramebuffer = ReadSetting(file, Keys::SessionDumpAlphaFramebuffer);
        const bool dumpBitstream = ReadSetting(file, Keys::SessionDumpAlphaBitstream);
        const std::array<int32_t, 2> ports{ReadSetting(file, Keys::SessionAlphaPortL),
                                           ReadSetting(file, Keys::SessionAlphaPortR)};
        for (uint32_t eye = 0; eye < 2; ++eye)
            built.alphaEncoders[eye] =
                factory_->CreateAlphaEncoder(2 + eye, address, ports[eye], block.eyeWidth, block.eyeHeight, device_,
                                             dumpFramebuffer, dumpBitstream, values.codec.gop);
    }
    return plat::S_OK;
}

// Starts the left encoder, the right encoder and then rate control, undoing the earlier ones when
// a later one fails. A failure therefore leaves neither encoder initialized, and InitEncoder can
// release the sinks they were given.
plat::HRESULT HLXPlugin::InitializeEncoders(uint32_t width, uint32_t height, StreamObjects& built) {
    EncoderInitParams params = MakeInitParams(width, height);
    params.outputSink = built.sinks[0].get();
    const plat::HRESULT left = encoderLeft_->Initialize(&params);
    if (plat::failed(left)) {
        Log(5, nullptr, "mVEncoderLeft->Initialize failed %d", left);
        return left;
    }
    params.eyeIndex = 1;
    params.outputSink = built.sinks[1].get();
    const plat::HRESULT right = encoderRight_->Initialize(&params);
    if (plat::failed(right)) {
        encoderLeft_->Uninitialize();
        Log(5, nullptr, "mVEncoderRight->Initialize failed %d", right);
        return right;
    }
    // Without rate control the encoders keep the bitrates from their parameters, and set-up is
    // complete once the right encoder has started.
    if (!built.rateControl) return right;
    const plat::HRESULT started = built.rateControl->Start();
    if (plat::failed(started)) {
        encoderLeft_->Uninitialize();
        encoderRight_->Uninitialize();
    }
    return started;
}

// Has to run before ReleaseStreamObjects when the stream was set up, because the encoders were
// given plain pointers to the sinks. The encoder objects themselves are kept, so a later
// InitEncoder can initialize them again.
void HLXPlugin::StopEncoders() {
    if (objects_.rateControl) {
        Log(2, nullptr, "in RateControl::Uninitialize");
        objects_.rateControl->Uninitialize();
    }
    if (encoderLeft_) {
        encoderLeft_->Flush();
        encoderLeft_->Uninitialize();
    }
    if (encoderRight_) {
        encoderRight_->Flush();
        encoderRight_->Uninitialize();
    }
}

// Tears down what BuildStreamObjects made and may be called when some or all of it is absent.
// Depth and converters are uninitialized before they are destroyed.
void HLXPlugin::ReleaseStreamObjects() {
    for (auto& sink : objects_.sinks) sink.reset();
    objects_.eventHandler.reset();
    objects_.rateControl.reset();
    if (objects_.depth) objects_.depth->Uninitialize();
    objects_.depth.reset();
    for (auto& converter : objects_.converters) {
        if (converter) converter->Uninitialize();
        converter.reset();
    }
    for (auto& alpha : objects_.alphaEncoders) alpha.reset();
    objects_.debugText.reset();
    // These are plain pointers that can refer to textures owned by the converters just destroyed,
    // so they must not outlive them.
    encoderTexture_ = {};
    alphaTexture_ = {};
}

// Dropping the textures lets the next frames create them anew, at the size those frames have;
// until then the first size stays in force.
void HLXPlugin::ReleaseEyeTextures() {
    for (auto& t : eyeTextures_) t = nullptr;
    for (auto& t : depthCopies_) t = nullptr;
}

}  // namespace HLX
