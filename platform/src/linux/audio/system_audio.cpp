/*
 * Presents the sound server as the program's audio system by turning its lists of sources and
 * sinks into endpoints and devices. Requests fetch the current connection from a shared server
 * object, look the wanted name up in a fresh list where needed, and hand stream creation to the
 * stream functions. Opened streams and outputs keep the connection they started on, while the
 * system object itself holds no device state beyond the last reason a control channel gave.
 */
#include <memory>
#include <mutex>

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
// Each call works on the server's current connection, so a restarted server (or one that came up
// after the program) is reached again.
class PulseAudioSystem : public AudioSystem {
public:
    PulseAudioSystem() : server_(std::make_shared<PulseServer>("Micbridge")) {}

    // Succeeds when both lists could be read. One device offering a source and a sink can appear
    // twice, since duplicates are kept; devices without an id are left out.
    bool presentHardwareIds(std::vector<std::string>& out) override {
        out.clear();
        // One connection serves both queries, so the two lists come from the same server even if
        // it restarts in between.
        const auto connection = server_->connection();
        std::vector<PulseDevice> devices, sinks;
        if (!connection->sources(devices) || !connection->sinks(sinks)) return false;
        devices.insert(devices.end(), sinks.begin(), sinks.end());
        for (const auto& d : devices)
            if (!d.hardwareId.empty()) out.push_back(d.hardwareId);
        return true;
    }

    // The flag has no effect, as there are no disabled endpoints to include. A failed query is not
    // reported apart: it gives whatever was listed, normally an empty result.
    std::vector<CaptureEndpoint> captureEndpoints(bool) override {
        std::vector<CaptureEndpoint> endpoints;
        std::vector<PulseDevice> sources;
        server_->connection()->sources(sources);
        for (const auto& s : sources)
            if (!s.monitor) endpoints.push_back({s.name, s.description, true});
        return endpoints;
    }

    bool setDefaultCaptureEndpoint(const std::string& id, int) override {
        return server_->connection()->setDefaultSource(id);
    }

    // Nothing can be hidden here, so there is nothing to change and success is reported.
    bool makeEndpointVisible(const std::string&) override { return true; }

    std::unique_ptr<ControlDevice> openControlDevice(const std::string& name) override {
        if (name != kControlDeviceName) return nullptr;
        // The probe below may be kept by the control device, so it holds the server weakly and
        // does not prolong its life. Once the server object is gone the probe answers false.
        std::weak_ptr<PulseServer> weak = server_;
        std::string reason;
        auto control = open_fifo_control(
            virtual_control_path(),
            [weak] {
                auto server = weak.lock();
                std::vector<PulseDevice> sources;
                if (!server || !server->connection()->sources(sources)) return false;
                for (const auto& s : sources)
                    if (s.name == kSourceName) return true;
                return false;
            },
            reason);
        // The reason is stored after each attempt that gets past the name check, replacing the
        // previous one. The lock covers a concurrent controlOpenFailure().
        std::lock_guard lock(failureMutex_);
        openFailure_ = reason;
        return control;
    }

    std::string controlOpenFailure() const override {
        std::lock_guard lock(failureMutex_);
        return openFailure_;
    }

    // The name must match exactly, and the full source entry is needed because the stream records
    // in that source's own format. Monitors are not filtered out here, unlike in captureEndpoints.
    // An unknown name gives null.
    std::unique_ptr<CaptureStream> startCapture(const std::string& endpointId) override {
        const auto connection = server_->connection();
        std::vector<PulseDevice> sources;
        connection->sources(sources);
        for (const auto& s : sources)
            if (s.name == endpointId) return start_pulse_capture(connection, s);
        return nullptr;
    }

    // False means the server could not be asked; true with an empty list means it has no sinks.
    bool playbackDevices(std::vector<PlaybackDeviceInfo>& out) override {
        out.clear();
        std::vector<PulseDevice> sinks;
        if (!server_->connection()->sinks(sinks)) return false;
        for (const auto& s : sinks) out.push_back({s.name, s.description});
        return true;
    }

    std::unique_ptr<PlaybackOutput> openPlayback(const std::string& id) override {
        const auto connection = server_->connection();
        if (!connection->connected()) return nullptr;
        // An empty id stands for the default sink and is passed on without a lookup. A named sink
        // must exist now, so a vanished device fails here and not when playback starts.
        if (!id.empty()) {
            std::vector<PulseDevice> sinks;
            connection->sinks(sinks);
            bool found = false;
            for (const auto& s : sinks) found = found || s.name == id;
            if (!found) return nullptr;
        }
        return std::make_unique<Output>(connection, id);
    }

    bool serverAnswers() override { return server_->connection()->connected(); }

private:
    // Remembers where to play and creates buffers on request. It stays tied to its connection, so
    // after a server restart a new output has to be opened.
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

    std::shared_ptr<PulseServer> server_;
    // Mutable because the const getter must lock it too.
    mutable std::mutex failureMutex_;
    std::string openFailure_;
};

}  // namespace

std::unique_ptr<AudioSystem> make_system_audio() {
    return std::make_unique<PulseAudioSystem>();
}

}  // namespace plat::audio
