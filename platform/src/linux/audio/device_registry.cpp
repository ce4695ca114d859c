/*
 * Installs and removes the virtual audio device by loading and unloading sound server modules.
 * Removal works on a snapshot: openDeviceSet fills it, then compatibleId and removeDevice address
 * it by index. Installation runs createDevice, setCompatibleIds, registerDevice and updateDriver
 * in that order; the first three only prepare and check a pending id, and the last one loads the
 * modules. Nearly every step ends in ok or fail, which set what lastError and errorText report.
 */
#include <sys/stat.h>

#include <cerrno>
#include <memory>
#include <optional>
#include <vector>

#include "plat/audio/device_registry.h"
#include "plat/audio/driver_inf.h"
#include "plat/audio/virtual_audio_names.h"
#include "pulse_connection.h"

namespace plat::audio {

namespace {

// Error codes beyond the sound server's own (pa_error_code stays below 100).
constexpr int kInvalidInf = 1001;
constexpr int kNoSuchDevice = 1002;
constexpr int kWrongId = 1003;
constexpr int kNoFolder = 1004;
constexpr int kStaleFifo = 1005;

// The installer's registry over the sound server: a device of the INF's class is one virtual
// device, i.e. the sources and sinks that carry the compatible-id property; installing its
// driver loads the INF's two modules with the device's fixed names.
class SoundServerRegistry : public DeviceRegistry {
public:
    SoundServerRegistry() : connection_(std::make_shared<PulseConnection>("Sndsetup")) {}

    bool classFromInf(const std::string& infPath, DeviceClass& out) override {
        DriverInf inf;
        std::string reason;
        if (!read_driver_inf(infPath, inf, reason)) return fail(kInvalidInf, reason);
        out = {inf.classGuid, inf.className};
        return ok();
    }

    bool openDeviceSet(const DeviceClass&) override {
        // Cleared before the query, so a failed one leaves an empty set and no stale indexes.
        set_.clear();
        std::vector<PulseDevice> sources;
        if (!connection_->sources(sources)) return fail(connection_->lastError());
        // Only sources are listed, so a device with a source and a sink appears once. Sources
        // without the id property are skipped, and indexes count only the rest.
        for (const auto& s : sources)
            if (!s.compatibleId.empty()) set_.push_back(s);
        return ok();
    }

    bool compatibleId(int index, std::string& out) override {
        // Marks the end of the set for a caller counting upwards; it is no failure, so error_
        // stays as it was.
        if (index < 0 || index >= static_cast<int>(set_.size())) return false;
        out = set_[index].compatibleId;
        return true;
    }

    bool removeDevice(int index) override {
        if (index < 0 || index >= static_cast<int>(set_.size())) return fail(kNoSuchDevice);
        const std::string id = set_[index].compatibleId;
        if (!connection_->unloadModule(set_[index].ownerModule)) return fail(connection_->lastError());
        // The device's render side goes with it.
        std::vector<PulseDevice> sinks;
        connection_->sinks(sinks);
        for (const auto& sink : sinks)
            if (sink.compatibleId == id) connection_->unloadModule(sink.ownerModule);
        // Later entries move down by one: after removing index 1, the former index 2 is the new 1,
        // so a caller going upwards must try the same index again.
        set_.erase(set_.begin() + index);
        return ok();
    }

    bool createDevice(const DeviceClass&) override {
        // Starts with an empty id, which registerDevice refuses until setCompatibleIds has filled
        // it. A second call drops the earlier id.
        pending_.emplace();
        return ok();
    }

    bool setCompatibleIds(const std::string& id) override {
        if (!pending_) return fail(kNoSuchDevice);
        // Only the virtual device's id has modules behind it.
        if (id != kCompatibleId) return fail(kWrongId);
        *pending_ = id;
        return ok();
    }

    bool registerDevice() override {
        if (!pending_ || pending_->empty()) return fail(kNoSuchDevice);
        return ok();
    }

    // The pending device is kept, so updateDriver still works after the set is closed.
    void closeDeviceSet() override { set_.clear(); }

    bool updateDriver(const std::string& id, const std::string& infPath) override {
        DriverInf inf;
        std::string reason;
        if (!read_driver_inf(infPath, inf, reason)) return fail(kInvalidInf, reason);
        // The id must be the one prepared through setCompatibleIds. After a successful install
        // nothing is pending, so a second call ends here with kNoSuchDevice.
        if (!pending_ || *pending_ != id || id != kCompatibleId) return fail(kNoSuchDevice);
        std::string problem;
        if (!make_virtual_device_folder(problem)) return fail(kNoFolder, problem);
        // A server that died left its FIFO behind; loading the source on that path would fail.
        if (!remove_stale_control_fifo(problem)) return fail(kStaleFifo, problem);
        // Every argument is ours; the INF only chose among the allowed modules.
        const std::string idProperty = std::string(kCompatibleIdProperty) + "=" + id;
        // The property list stands in single quotes and the description in double quotes within
        // it, so blanks do not split the value. Source and sink both carry idProperty, by which
        // removeDevice later finds the sink belonging to a source.
        const uint32_t source = connection_->loadModule(
            inf.sourceModule, std::string("source_name=") + kSourceName + " file=" + virtual_control_path() +
                                  " format=s16le rate=48000 channels=2 source_properties='device.description=\"" +
                                  kCaptureNameFull + "\" " + kHardwareIdProperty + "=" + kVirtualHardwareId + " " +
                                  idProperty + "'");
        if (source == PA_INVALID_INDEX) return fail(connection_->lastError());
        const uint32_t sink = connection_->loadModule(inf.sinkModule, std::string("sink_name=") + kSinkName +
                                                                          " sink_properties='device.description=\"" +
                                                                          kRenderName + "\" " + idProperty + "'");
        if (sink == PA_INVALID_INDEX) {
            // Read before the unload below, which uses the same connection and could replace the
            // error. Unloading the source keeps a failed install from leaving half a device.
            const int error = connection_->lastError();
            connection_->unloadModule(source);
            return fail(error);
        }
        // Reached only on success, so after a failure updateDriver can be called again without
        // creating the device anew.
        pending_.reset();
        return ok();
    }

    int lastError() const override { return error_; }

    std::string errorText(int code) const override {
        switch (code) {
            case kInvalidInf:
                // reason_ belongs to the latest failure, so ask for the text before the next call
                // that ends in ok or fail.
                return "the INF file is not valid" + (reason_.empty() ? "" : ": " + reason_);
            case kNoSuchDevice:
                return "no such device";
            case kWrongId:
                return "no driver for this device id";
            case kNoFolder:
                return "the virtual device's folder cannot be used" + (reason_.empty() ? "" : ": " + reason_);
            case kStaleFifo:
                return "an old control FIFO is in the way" + (reason_.empty() ? "" : ": " + reason_);
            default:
                // Codes below 100 are the sound server's; one such as 500 is neither its own nor
                // listed above.
                return code < 100 ? pa_strerror(code) : "unknown error";
        }
    }

private:
    bool ok() {
        error_ = 0;
        reason_.clear();
        return true;
    }
    bool fail(int code, std::string reason = {}) {
        // A failure must never read as success: if the connection reports 0, lastError still gives
        // a nonzero code.
        error_ = code == 0 ? PA_ERR_UNKNOWN : code;
        reason_ = std::move(reason);
        return false;
    }

    std::shared_ptr<PulseConnection> connection_;
    std::vector<PulseDevice> set_;
    std::optional<std::string> pending_;  // the created device's compatible id
    int error_ = 0;
    std::string reason_;
};

}  // namespace

std::unique_ptr<DeviceRegistry> make_device_registry() {
    return std::make_unique<SoundServerRegistry>();
}

}  // namespace plat::audio
