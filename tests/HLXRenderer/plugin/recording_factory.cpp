#include "recording_factory.h"

#include <sstream>

#include "plat/gpu/texture.h"

namespace plugintest {

namespace {

template <typename... Args>
std::string Call(const char* name, const Args&... args) {
    std::ostringstream out;
    out << name << "(";
    bool first = true;
    ((out << (first ? "" : ",") << args, first = false), ...);
    out << ")";
    return out.str();
}

class CountedSink : public HLX::IEncOutputSink, public Alive {
public:
    CountedSink(std::shared_ptr<FactoryLog> log, uint32_t eye) : Alive(std::move(log)), inner_(eye) {}
    size_t ProcessFrame(const uint8_t* data, size_t size, FrameConfig* cfg, const uint32_t* offsets,
                        uint32_t count) override {
        ++log_->framesDelivered;
        return inner_.ProcessFrame(data, size, cfg, offsets, count);
    }
    size_t ProcessSlice(const uint8_t* data, size_t size, FrameConfig* cfg, bool last) override {
        return inner_.ProcessSlice(data, size, cfg, last);
    }

private:
    HLX::DroppingVideoSink inner_;
};

class CountedDebugText : public HLX::IDebugText, public Alive {
public:
    CountedDebugText(std::shared_ptr<FactoryLog> log, std::unique_ptr<HLX::IDebugText> inner)
        : Alive(std::move(log)), inner_(std::move(inner)) {}
    plat::HRESULT CreateResources(ID3D11Device* d, uint32_t w, uint32_t h) override {
        log_->Add(Call("DebugText.CreateResources", w, h));
        return inner_->CreateResources(d, w, h);
    }
    void Draw(const char* t, int l, int to, int r, int b, uint32_t c) override {
        log_->Add(Call("DebugText.Draw", t, l, to, r, b, c));
        inner_->Draw(t, l, to, r, b, c);
    }
    ID3D11Texture2D* Texture() const override { return inner_->Texture(); }

private:
    std::unique_ptr<HLX::IDebugText> inner_;
};

class CountedRateControl : public HLX::IRateControl, public Alive {
public:
    CountedRateControl(std::shared_ptr<FactoryLog> log, std::unique_ptr<HLX::IRateControl> inner)
        : Alive(std::move(log)), inner_(std::move(inner)) {}
    plat::HRESULT Start() override {
        log_->Add("RateControl.Start");
        return log_->failRateControlStart ? plat::E_FAIL : inner_->Start();
    }
    void Uninitialize() override {
        log_->Add("RateControl.Uninitialize");
        inner_->Uninitialize();
    }
    uint32_t CurrentBitrate() const override { return inner_->CurrentBitrate(); }
    uint32_t CurrentMaxBitrate() const override { return inner_->CurrentMaxBitrate(); }

private:
    std::unique_ptr<HLX::IRateControl> inner_;
};

class CountedDepth : public HLX::IDepthSource, public Alive {
public:
    CountedDepth(std::shared_ptr<FactoryLog> log, std::unique_ptr<HLX::IDepthSource> inner)
        : Alive(std::move(log)), inner_(std::move(inner)) {}
    plat::HRESULT Initialize() override { return inner_->Initialize(); }
    void Uninitialize() override { inner_->Uninitialize(); }
    bool SetDepthTexture(int eye, ID3D11Texture2D* t) override { return inner_->SetDepthTexture(eye, t); }
    void Estimate(ID3D11Texture2D* l, ID3D11Texture2D* r) override { inner_->Estimate(l, r); }
    void Collect() override { inner_->Collect(); }
    float Depth(uint32_t eye) const override { return inner_->Depth(eye); }

private:
    std::unique_ptr<HLX::IDepthSource> inner_;
};

class CountedScaler : public HLX::IFoveatedScaling, public Alive {
public:
    CountedScaler(std::shared_ptr<FactoryLog> log, std::unique_ptr<HLX::IFoveatedScaling> inner)
        : Alive(std::move(log)), inner_(std::move(inner)) {}
    plat::HRESULT Init() override { return inner_->Init(); }
    plat::HRESULT Render(ID3D11Texture2D* s) override { return inner_->Render(s); }
    ID3D11Texture2D* Output() const override { return inner_->Output(); }

private:
    std::unique_ptr<HLX::IFoveatedScaling> inner_;
};

class CountedConverter : public HLX::IColorConvert, public Alive {
public:
    CountedConverter(std::shared_ptr<FactoryLog> log, std::unique_ptr<HLX::IColorConvert> inner)
        : Alive(std::move(log)), inner_(std::move(inner)), index_(log_->convertersMade++ % 2) {}
    plat::HRESULT Initialize() override { return log_->failConverterInit ? plat::E_FAIL : inner_->Initialize(); }
    void Uninitialize() override { inner_->Uninitialize(); }
    plat::HRESULT Convert(ID3D11Texture2D* s, ID3D11Texture2D* o) override {
        Keep(reinterpret_cast<plat::gpu::Texture2D*>(s));
        return inner_->Convert(s, o);
    }
    ID3D11Texture2D* Output() const override { return inner_->Output(); }
    ID3D11Texture2D* AlphaOutput() const override { return inner_->AlphaOutput(); }

private:
    void Keep(plat::gpu::Texture2D* texture) {
        auto& picture = log_->lastPicture[index_];
        picture.clear();
        if (!texture) return;
        const auto& desc = texture->desc();
        for (uint32_t y = 0; y < desc.height; ++y) {
            const uint8_t* row = texture->plane_data(0) + static_cast<size_t>(y) * texture->row_pitch();
            picture.insert(picture.end(), row, row + desc.width * 4);
        }
    }

    std::unique_ptr<HLX::IColorConvert> inner_;
    int index_;
};

class CountedEventHandler : public HLX::IEventHandler, public Alive {
public:
    explicit CountedEventHandler(std::shared_ptr<FactoryLog> log) : Alive(std::move(log)) {}
    bool Connect(const char* address, uint16_t port) override {
        log_->Add(Call("EventHandler.Connect", address, port));
        return true;
    }
    bool SendEvent(const void*, int length) override {
        log_->Add(Call("EventHandler.SendEvent", length));
        return true;
    }
};

class CountedAlpha : public HLX::IAlphaEncoder, public Alive {
public:
    explicit CountedAlpha(std::shared_ptr<FactoryLog> log) : Alive(std::move(log)) {}
    void StageTexture(ID3D11Texture2D*) override {}
    void EnqueueTexture(ID3D11Texture2D*, FrameConfig* cfg) override {
        log_->Add("AlphaEncoder.Enqueue");
        HLX::FreeFrameConfig(cfg);
    }
};

class CountedAudio : public IAudioOutputSink, public Alive {
public:
    explicit CountedAudio(std::shared_ptr<FactoryLog> log) : Alive(std::move(log)) {}
    uint64_t ProcessAudio(const float*, uint64_t count, uint64_t, int32_t, int32_t) override { return count; }
};

}  // namespace

std::unique_ptr<HLX::IDebugText> RecordingFactory::CreateDebugText() {
    log_->Add("DebugText()");
    return std::make_unique<CountedDebugText>(log_, inert_.CreateDebugText());
}

std::unique_ptr<HLX::IEncOutputSink> RecordingFactory::CreateFileSink(uint32_t eye, const std::string& path,
                                                                      bool addSEINAL) {
    log_->Add(Call("FileSink", eye, path, addSEINAL));
    return std::make_unique<CountedSink>(log_, eye);
}

std::unique_ptr<HLX::IRateControl> RecordingFactory::CreateRateControl(int32_t level, int32_t bitrate,
                                                                       int32_t maxBitrate, int32_t fps) {
    log_->Add(Call("RateControl", level, bitrate, maxBitrate, fps));
    return std::make_unique<CountedRateControl>(log_, inert_.CreateRateControl(level, bitrate, maxBitrate, fps));
}

std::unique_ptr<HLX::IDepthSource> RecordingFactory::CreateDepthEstimator(const PluginSettings* settings,
                                                                          ID3D11Device* device,
                                                                          ID3D11DeviceContext* context) {
    log_->Add(Call("DepthEstimator", settings != nullptr, device != nullptr, context != nullptr));
    return std::make_unique<CountedDepth>(log_, inert_.CreateDepthEstimator(settings, device, context));
}

std::unique_ptr<HLX::IDepthSource> RecordingFactory::CreateDepthAnalyzer(
    const PluginSettings* settings, const HLX::PluginPrivateSettings* privateSettings, ID3D11Device* device,
    ID3D11DeviceContext* context) {
    log_->Add(Call("DepthAnalyzer", settings != nullptr, device != nullptr, context != nullptr));
    return std::make_unique<CountedDepth>(log_, inert_.CreateDepthAnalyzer(settings, privateSettings, device, context));
}

std::unique_ptr<HLX::IFoveatedScaling> RecordingFactory::CreateFoveatedScaling(ID3D11Device* device,
                                                                               ID3D11DeviceContext* context,
                                                                               uint32_t outputWidth,
                                                                               uint32_t outputHeight) {
    log_->Add(Call("FoveatedScaling", outputWidth, outputHeight));
    return std::make_unique<CountedScaler>(log_,
                                           inert_.CreateFoveatedScaling(device, context, outputWidth, outputHeight));
}

std::unique_ptr<HLX::IColorConvert> RecordingFactory::CreateColorConvert(
    const PluginSettings* settings, const HLX::PluginPrivateSettings* privateSettings, bool enableYCoCg,
    ID3D11Device* device, ID3D11DeviceContext* context) {
    log_->Add(Call("ColorConvert", enableYCoCg));
    return std::make_unique<CountedConverter>(
        log_, inert_.CreateColorConvert(settings, privateSettings, enableYCoCg, device, context));
}

std::unique_ptr<HLX::IEncOutputSink> RecordingFactory::CreateVideoRTPSink(uint32_t eye, int32_t port, int32_t mtu,
                                                                          int32_t streamingMode, bool forceSPSPPS,
                                                                          int32_t codec, const std::string&) {
    log_->Add(Call("VideoRTPSink", eye, port, mtu, streamingMode, forceSPSPPS, codec));
    return std::make_unique<CountedSink>(log_, eye);
}

bool RecordingFactory::ConnectVideoRTPSink(HLX::IEncOutputSink&, const std::string& address, int32_t port) {
    log_->Add(Call("VideoRTPSink.Connect", address, port));
    return true;
}

std::unique_ptr<HLX::IEventHandler> RecordingFactory::CreateEventHandler() {
    log_->Add("EventHandler()");
    return std::make_unique<CountedEventHandler>(log_);
}

std::unique_ptr<HLX::IAlphaEncoder> RecordingFactory::CreateAlphaEncoder(uint32_t streamIndex,
                                                                         const std::string& address, int32_t port,
                                                                         int32_t width, int32_t height,
                                                                         ID3D11Device* device, bool dumpFramebuffer,
                                                                         bool dumpBitstream, int32_t gop) {
    log_->Add(Call("AlphaEncoder", streamIndex, address, port, width, height, device != nullptr, dumpFramebuffer,
                   dumpBitstream, gop));
    return std::make_unique<CountedAlpha>(log_);
}

std::unique_ptr<IAudioOutputSink> RecordingFactory::CreateAudioRTPSink(int32_t port, int32_t mtu, int32_t streamingMode,
                                                                       int32_t audioWindow, const std::string&) {
    log_->Add(Call("AudioRTPSink", port, mtu, streamingMode, audioWindow));
    return std::make_unique<CountedAudio>(log_);
}

bool RecordingFactory::ConnectAudioRTPSink(IAudioOutputSink&, const std::string& address, int32_t port) {
    log_->Add(Call("AudioRTPSink.Connect", address, port));
    return true;
}

std::unique_ptr<IAudioOutputSink> RecordingFactory::CreateAudioFileSink(int32_t channels, int32_t sampleRate) {
    log_->Add(Call("AudioFileSink", channels, sampleRate));
    return std::make_unique<CountedAudio>(log_);
}

}  // namespace plugintest
