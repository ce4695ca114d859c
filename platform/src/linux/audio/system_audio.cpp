#include <memory>

#include "fifo_control_device.h"
#include "plat/audio/audio_system.h"
#include "plat/audio/virtual_audio_names.h"
#include "pulse_connection.h"
#include "pulse_streams.h"

namespace plat::audio {

namespace {

// The sound server as the audio system. Capture endpoints are its sources (not the monitors of
// its sinks), render devices its sinks; there is one default source for every role, and no
// disabled endpoints. The virtual device's control channel is the FIFO its pipe source reads.
class PulseAudioSystem : public AudioSystem {
public:
    PulseAudioSystem() : connection_(std::make_shared<PulseConnection>()) {}

    bool presentHardwareIds(std::vector<std::string>& out) override {
        out.clear();
        std::vector<PulseDevice> devices, sinks;
        if (!connection_->sources(devices) || !connection_->sinks(sinks)) return false;
        devices.insert(devices.end(), sinks.begin(), sinks.end());
        for (const auto& d : devices)
            if (!d.hardwareId.empty()) out.push_back(d.hardwareId);
        return true;
    }

    std::vector<CaptureEndpoint> captureEndpoints(bool) override {
        std::vector<CaptureEndpoint> endpoints;
        std::vector<PulseDevice> sources;
        connection_->sources(sources);
        for (const auto& s : sources)
            if (!s.monitor) endpoints.push_back({s.name, s.description, true});
        return endpoints;
    }

    bool setDefaultCaptureEndpoint(const std::string& id, int) override { return connection_->setDefaultSource(id); }

    bool makeEndpointVisible(const std::string&) override { return true; }

    std::unique_ptr<ControlDevice> openControlDevice(const std::string& name) override {
        if (name != kControlDeviceName) return nullptr;
        std::weak_ptr<PulseConnection> weak = connection_;
        return open_fifo_control(virtual_control_path(), [weak] {
            auto connection = weak.lock();
            std::vector<PulseDevice> sources;
            if (!connection || !connection->sources(sources)) return false;
            for (const auto& s : sources)
                if (s.name == kSourceName) return true;
            return false;
        });
    }

    std::unique_ptr<CaptureStream> startCapture(const std::string& endpointId) override {
        std::vector<PulseDevice> sources;
        connection_->sources(sources);
        for (const auto& s : sources)
            if (s.name == endpointId) return start_pulse_capture(connection_, s);
        return nullptr;
    }

    bool playbackDevices(std::vector<PlaybackDeviceInfo>& out) override {
        out.clear();
        std::vector<PulseDevice> sinks;
        if (!connection_->sinks(sinks)) return false;
        for (const auto& s : sinks) out.push_back({s.name, s.description});
        return true;
    }

    std::unique_ptr<PlaybackOutput> openPlayback(const std::string& id) override {
        if (!connection_->connected()) return nullptr;
        if (!id.empty()) {
            std::vector<PulseDevice> sinks;
            connection_->sinks(sinks);
            bool found = false;
            for (const auto& s : sinks) found = found || s.name == id;
            if (!found) return nullptr;
        }
        return std::make_unique<Output>(connection_, id);
    }

private:
    class Output : public PlaybackOutput {
    public:
        Output(std::shared_ptr<PulseConnection> connection, std::string sink)
            : connection_(std::move(connection)), sink_(std::move(sink)) {}
        // The server shares its devices; there is no exclusive level to ask for.
        bool setPriorityLevel() override { return true; }
        std::unique_ptr<LoopingBuffer> createLoopingBuffer(const PcmFormat& format, uint32_t bytes,
                                                           std::span<const uint32_t> notifyOffsets) override {
            return make_pulse_looping_buffer(connection_, sink_, format, bytes, notifyOffsets);
        }

    private:
        std::shared_ptr<PulseConnection> connection_;
        std::string sink_;
    };

    std::shared_ptr<PulseConnection> connection_;
};

}  // namespace

std::unique_ptr<AudioSystem> make_system_audio() {
    return std::make_unique<PulseAudioSystem>();
}

}  // namespace plat::audio
