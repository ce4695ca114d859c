/*
 * Answers the calls of the streaming interfaces with fixed or echoed results and opens no file,
 * socket or worker. A picture passes through scaling and colour conversion as the same texture
 * pointer, so whatever reads Output() gets what was put in. Coded video ends in DroppingVideoSink,
 * which brackets each frame with the transmit callback and then releases the record; the alpha
 * coder releases its record at once. The factory methods pass on only the arguments their objects
 * keep, such as the eye or the bit rates, and ignore the rest.
 */
#include "plugin/InertStreamObjects.h"

#include "sinks/ITxCallback.h"

namespace HLX {

namespace {

// Creation succeeds yet Texture() stays null, so success does not promise a texture.
// IColorConvert::Convert accepts a null overlay as "nothing to draw".
class InertDebugText : public IDebugText {
public:
    plat::HRESULT CreateResources(ID3D11Device*, uint32_t, uint32_t) override { return plat::S_OK; }
    void Draw(const char*, int, int, int, int, uint32_t) override {}
    ID3D11Texture2D* Texture() const override { return nullptr; }
};

class InertRateControl : public IRateControl {
public:
    // Both rates must be non-negative: the casts do no range check, and -1 would become
    // 4294967295.
    InertRateControl(int32_t bitrate, int32_t maxBitrate)
        : bitrate_(static_cast<uint32_t>(bitrate)), maxBitrate_(static_cast<uint32_t>(maxBitrate)) {}
    plat::HRESULT Start() override { return plat::S_OK; }
    void Uninitialize() override {}
    // Stays at the constructor's value for the object's whole life, since no report ever moves it.
    uint32_t CurrentBitrate() const override { return bitrate_; }
    uint32_t CurrentMaxBitrate() const override { return maxBitrate_; }

private:
    uint32_t bitrate_;
    uint32_t maxBitrate_;
};

class InertDepthSource : public IDepthSource {
public:
    plat::HRESULT Initialize() override { return plat::S_OK; }
    void Uninitialize() override {}
    // Refuses the texture whether the object was made as estimator or as analyzer. Depth()
    // therefore gives the same value for either eye, before and after Estimate and Collect.
    bool SetDepthTexture(int, ID3D11Texture2D*) override { return false; }
    void Estimate(ID3D11Texture2D*, ID3D11Texture2D*) override {}
    void Collect() override {}
    // The value a frame carries when no depth is known.
    float Depth(uint32_t) const override { return 1.5f; }
};

class InertFoveatedScaling : public IFoveatedScaling {
public:
    plat::HRESULT Init() override { return plat::S_OK; }
    // Keeps the bare pointer without taking a reference, so the source must outlive the use of
    // Output(). The picture keeps its own size, because the factory drops the requested output
    // size.
    plat::HRESULT Render(ID3D11Texture2D* source) override {
        output_ = source;
        return plat::S_OK;
    }
    // Null until the first Render, then the latest source.
    ID3D11Texture2D* Output() const override { return output_; }

private:
    ID3D11Texture2D* output_ = nullptr;
};

// Hands the source on unchanged, so an encoder that takes RGB pictures still sees the frame.
class PassThroughColorConvert : public IColorConvert {
public:
    plat::HRESULT Initialize() override { return plat::S_OK; }
    void Uninitialize() override {}
    // The overlay is ignored rather than drawn, and a later call replaces the pointer kept from
    // the one before.
    plat::HRESULT Convert(ID3D11Texture2D* source, ID3D11Texture2D*) override {
        output_ = source;
        return plat::S_OK;
    }
    ID3D11Texture2D* Output() const override { return output_; }
    // Null even when an alpha picture was asked for, so a caller has to check before staging it.
    ID3D11Texture2D* AlphaOutput() const override { return nullptr; }

private:
    ID3D11Texture2D* output_ = nullptr;
};

class InertEventHandler : public IEventHandler {
public:
    bool Connect(const char*, uint16_t) override { return true; }
    bool SendEvent(const void*, int) override { return true; }
};

class InertAlphaEncoder : public IAlphaEncoder {
public:
    void StageTexture(ID3D11Texture2D*) override {}
    // Ownership of cfg arrives with the call, so the record is released here. The transmit
    // callback is not run on this path.
    void EnqueueTexture(ID3D11Texture2D*, FrameConfig* cfg) override { FreeFrameConfig(cfg); }
};

class InertAudioSink : public IAudioOutputSink {
public:
    // Reports the full count as taken, so the caller sees no short write.
    uint64_t ProcessAudio(const float*, uint64_t count, uint64_t, int32_t, int32_t) override { return count; }
};

}  // namespace

// A frame without a record or without a callback is passed over silently. The eye comes from the
// sink, not from the record.
void DroppingVideoSink::Begin(FrameConfig* cfg) {
    if (cfg && cfg->txCallback) cfg->txCallback->OnTxBegin(eye_, cfg);
}

// The callback must run before the release because it receives cfg; the other order would hand it
// a freed record. The caller must not touch cfg afterwards.
void DroppingVideoSink::End(FrameConfig* cfg) {
    if (cfg && cfg->txCallback) cfg->txCallback->OnTxDone(eye_, cfg);
    FreeFrameConfig(cfg);
}

// A whole frame opens and closes in one call, so inFrame_ is not involved. Returning size tells
// the caller that all bytes were consumed.
size_t DroppingVideoSink::ProcessFrame(const uint8_t*, size_t size, FrameConfig* cfg, const uint32_t*, uint32_t) {
    Begin(cfg);
    End(cfg);
    return size;
}

// Slices of one frame share one record, which stays alive until the last slice. With three slices,
// the first runs Begin, the second only returns its size, and the third runs End. A frame of a
// single slice with lastSlice set runs both in the same call.
size_t DroppingVideoSink::ProcessSlice(const uint8_t*, size_t size, FrameConfig* cfg, bool lastSlice) {
    if (!inFrame_) {
        Begin(cfg);
        inFrame_ = true;
    }
    if (lastSlice) {
        // Cleared so that the next slice counts as the start of a new frame and runs Begin again.
        inFrame_ = false;
        End(cfg);
    }
    return size;
}

std::unique_ptr<IDebugText> InertStreamObjectFactory::CreateDebugText() {
    return std::make_unique<InertDebugText>();
}

// Neither the path nor the SEI choice is used, so no file appears. The object is the same kind as
// the RTP sink.
std::unique_ptr<IEncOutputSink> InertStreamObjectFactory::CreateFileSink(uint32_t eye, const std::string&, bool) {
    return std::make_unique<DroppingVideoSink>(eye);
}

// Level and frame rate are dropped; only the two rates reach the object.
std::unique_ptr<IRateControl> InertStreamObjectFactory::CreateRateControl(int32_t, int32_t bitrate, int32_t maxBitrate,
                                                                          int32_t) {
    return std::make_unique<InertRateControl>(bitrate, maxBitrate);
}

std::unique_ptr<IDepthSource> InertStreamObjectFactory::CreateDepthEstimator(const PluginSettings*, ID3D11Device*,
                                                                             ID3D11DeviceContext*) {
    return std::make_unique<InertDepthSource>();
}

std::unique_ptr<IDepthSource> InertStreamObjectFactory::CreateDepthAnalyzer(const PluginSettings*,
                                                                            const PluginPrivateSettings*, ID3D11Device*,
                                                                            ID3D11DeviceContext*) {
    return std::make_unique<InertDepthSource>();
}

std::unique_ptr<IFoveatedScaling> InertStreamObjectFactory::CreateFoveatedScaling(ID3D11Device*, ID3D11DeviceContext*,
                                                                                  uint32_t, uint32_t) {
    return std::make_unique<InertFoveatedScaling>();
}

std::unique_ptr<IColorConvert> InertStreamObjectFactory::CreateColorConvert(const PluginSettings*,
                                                                            const PluginPrivateSettings*, bool,
                                                                            ID3D11Device*, ID3D11DeviceContext*) {
    return std::make_unique<PassThroughColorConvert>();
}

std::unique_ptr<IEncOutputSink> InertStreamObjectFactory::CreateVideoRTPSink(uint32_t eye, int32_t, int32_t, int32_t,
                                                                             bool, int32_t, const std::string&) {
    return std::make_unique<DroppingVideoSink>(eye);
}

// Leaves the sink untouched and reports that it can send, so set-up carries on as if a headset
// were there.
bool InertStreamObjectFactory::ConnectVideoRTPSink(IEncOutputSink&, const std::string&, int32_t) {
    return true;
}

std::unique_ptr<IEventHandler> InertStreamObjectFactory::CreateEventHandler() {
    return std::make_unique<InertEventHandler>();
}

std::unique_ptr<IAlphaEncoder> InertStreamObjectFactory::CreateAlphaEncoder(uint32_t, const std::string&, int32_t,
                                                                            int32_t, int32_t, ID3D11Device*, bool, bool,
                                                                            int32_t) {
    return std::make_unique<InertAlphaEncoder>();
}

std::unique_ptr<IAudioOutputSink> InertStreamObjectFactory::CreateAudioRTPSink(int32_t, int32_t, int32_t, int32_t,
                                                                             const std::string&) {
    return std::make_unique<InertAudioSink>();
}

bool InertStreamObjectFactory::ConnectAudioRTPSink(IAudioOutputSink&, const std::string&, int32_t) {
    return true;
}

// No WAV file is written; channels and sample rate have no effect.
std::unique_ptr<IAudioOutputSink> InertStreamObjectFactory::CreateAudioFileSink(int32_t, int32_t) {
    return std::make_unique<InertAudioSink>();
}

}  // namespace HLX
