#pragma once
// A stream-object factory for tests: records every request with its arguments, keeps count of
// the objects alive, and can make a chosen step fail.
#include <atomic>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "plugin/FrameRecord.h"
#include "plugin/InertStreamObjects.h"
#include "plugin/StreamObjectFactory.h"

namespace plugintest {

struct FactoryLog {
    std::mutex mutex;
    std::vector<std::string> calls;
    std::atomic<int> alive{0};
    std::atomic<int> framesDelivered{0};
    // The last picture each converter (0 left, 1 right) was given: tightly packed RGBA rows.
    std::vector<uint8_t> lastPicture[2];
    int convertersMade = 0;
    // Failures to inject.
    std::atomic<bool> failConverterInit{false};
    std::atomic<bool> failRateControlStart{false};

    void Add(std::string call) {
        std::lock_guard lock(mutex);
        calls.push_back(std::move(call));
    }
    std::vector<std::string> Calls() {
        std::lock_guard lock(mutex);
        return calls;
    }
    bool Has(const std::string& call) {
        std::lock_guard lock(mutex);
        for (const auto& c : calls)
            if (c == call) return true;
        return false;
    }
    size_t CountPrefix(const std::string& prefix) {
        std::lock_guard lock(mutex);
        size_t n = 0;
        for (const auto& c : calls) n += c.rfind(prefix, 0) == 0;
        return n;
    }
    void Clear() {
        std::lock_guard lock(mutex);
        calls.clear();
    }
};

// Counts itself among the live objects.
class Alive {
public:
    explicit Alive(std::shared_ptr<FactoryLog> log) : log_(std::move(log)) { ++log_->alive; }
    ~Alive() { --log_->alive; }
    Alive(const Alive&) = delete;
    Alive& operator=(const Alive&) = delete;

protected:
    std::shared_ptr<FactoryLog> log_;
};

class RecordingFactory : public HLX::StreamObjectFactory {
public:
    explicit RecordingFactory(std::shared_ptr<FactoryLog> log) : log_(std::move(log)) {}

    std::unique_ptr<HLX::IDebugText> CreateDebugText() override;
    std::unique_ptr<HLX::IEncOutputSink> CreateFileSink(uint32_t eye, const std::string& path, bool addSEINAL) override;
    std::unique_ptr<HLX::IRateControl> CreateRateControl(int32_t level, int32_t bitrate, int32_t maxBitrate,
                                                         int32_t fps) override;
    std::unique_ptr<HLX::IDepthSource> CreateDepthEstimator(const PluginSettings* settings, ID3D11Device* device,
                                                            ID3D11DeviceContext* context) override;
    std::unique_ptr<HLX::IDepthSource> CreateDepthAnalyzer(const PluginSettings* settings,
                                                           const HLX::PluginPrivateSettings* privateSettings,
                                                           ID3D11Device* device, ID3D11DeviceContext* context) override;
    std::unique_ptr<HLX::IFoveatedScaling> CreateFoveatedScaling(ID3D11Device* device, ID3D11DeviceContext* context,
                                                                 uint32_t outputWidth, uint32_t outputHeight) override;
    std::unique_ptr<HLX::IColorConvert> CreateColorConvert(const PluginSettings* settings,
                                                           const HLX::PluginPrivateSettings* privateSettings,
                                                           bool enableYCoCg, ID3D11Device* device,
                                                           ID3D11DeviceContext* context) override;
    std::unique_ptr<HLX::IEncOutputSink> CreateVideoRTPSink(uint32_t eye, int32_t port, int32_t mtu,
                                                            int32_t streamingMode, bool forceSPSPPS,
                                                            int32_t codec, const std::string& headsetAddress) override;
    bool ConnectVideoRTPSink(HLX::IEncOutputSink& sink, const std::string& address, int32_t port) override;
    std::unique_ptr<HLX::IEventHandler> CreateEventHandler() override;
    std::unique_ptr<HLX::IAlphaEncoder> CreateAlphaEncoder(uint32_t streamIndex, const std::string& address,
                                                           int32_t port, int32_t width, int32_t height,
                                                           ID3D11Device* device, bool dumpFramebuffer,
                                                           bool dumpBitstream, int32_t gop) override;
    std::unique_ptr<IAudioOutputSink> CreateAudioRTPSink(int32_t port, int32_t mtu, int32_t streamingMode,
                                                         int32_t audioWindow, const std::string& headsetAddress) override;
    bool ConnectAudioRTPSink(IAudioOutputSink& sink, const std::string& address, int32_t port) override;
    std::unique_ptr<IAudioOutputSink> CreateAudioFileSink(int32_t channels, int32_t sampleRate) override;

private:
    std::shared_ptr<FactoryLog> log_;
    HLX::InertStreamObjectFactory inert_;
};

}  // namespace plugintest
