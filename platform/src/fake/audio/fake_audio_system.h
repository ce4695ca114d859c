#pragma once
// A scripted sound system for tests: every step can be made to fail, every call is recorded,
// and a test can wait for a condition on the recorded state.
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "plat/audio/audio_system.h"

namespace plat::audio {

struct FakeAudioState {
    // Present devices: the hardware ids appear from this call of presentHardwareIds on (1 = first).
    std::vector<std::string> hardwareIds;
    int hardwareIdsFromCall = 1;
    int hardwareIdCalls = 0;

    std::vector<CaptureEndpoint> endpoints;
    std::vector<std::pair<std::string, int>> defaultSets;  // (endpoint id, role) in call order
    std::vector<std::string> madeVisible;

    // Control device.
    bool controlPresent = true;
    int controlOpens = 0;
    int controlCloses = 0;
    std::map<uint32_t, bool> controlFails;  // code -> the call fails
    uint32_t runningAnswer = 1;             // output of the running query
    std::vector<uint32_t> controlCalls;     // every code, in order
    std::vector<uint8_t> accessValue;       // input of the last access call
    std::vector<std::vector<uint8_t>> blocks;

    // Capture stream.
    bool captureFails = false;
    std::vector<std::string> captureStarts;
    int liveCaptures = 0;

    // Playback.
    std::vector<PlaybackDeviceInfo> playbackList;
    bool enumerationFails = false;
    bool openFails = false, priorityFails = false, bufferFails = false, volumeFails = false;
    std::vector<std::string> opened;  // ids given to openPlayback, in order
    PcmFormat format;
    uint32_t bufferBytes = 0;
    std::vector<uint32_t> notifyOffsets;
    std::vector<int32_t> volumes;  // every volume set, in order
    int plays = 0;
    int liveBuffers = 0;
};

class FakeAudioSystem : public AudioSystem {
public:
    FakeAudioSystem();

    // Changes or reads the state under its lock; waiters are woken after a change.
    void change(const std::function<void(FakeAudioState&)>& edit);
    template <typename Fn>
    auto read(Fn fn) const {
        std::lock_guard lock(shared_->mutex);
        return fn(shared_->state);
    }
    // Waits until the predicate holds on the state; false on time-out.
    bool waitFor(const std::function<bool(const FakeAudioState&)>& predicate, std::chrono::milliseconds limit);

    bool presentHardwareIds(std::vector<std::string>& out) override;
    std::vector<CaptureEndpoint> captureEndpoints(bool includeDisabled) override;
    bool setDefaultCaptureEndpoint(const std::string& id, int role) override;
    bool makeEndpointVisible(const std::string& id) override;
    std::unique_ptr<ControlDevice> openControlDevice(const std::string& name) override;
    std::unique_ptr<CaptureStream> startCapture(const std::string& endpointId) override;
    bool playbackDevices(std::vector<PlaybackDeviceInfo>& out) override;
    std::unique_ptr<PlaybackOutput> openPlayback(const std::string& id) override;

    // Shared with the objects the fake hands out, so they may outlive it.
    struct Shared {
        mutable std::mutex mutex;
        std::condition_variable changed;
        FakeAudioState state;
    };

private:
    std::shared_ptr<Shared> shared_;
};

}  // namespace plat::audio
