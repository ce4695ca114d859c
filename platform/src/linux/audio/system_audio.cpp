#include "plat/audio/audio_system.h"

namespace plat::audio {

namespace {

// A machine without a sound server: nothing present, nothing opens.
class NoSoundSystem : public AudioSystem {
public:
    bool presentHardwareIds(std::vector<std::string>& out) override {
        out.clear();
        return true;
    }
    std::vector<CaptureEndpoint> captureEndpoints(bool) override { return {}; }
    bool setDefaultCaptureEndpoint(const std::string&, int) override { return false; }
    bool makeEndpointVisible(const std::string&) override { return false; }
    std::unique_ptr<ControlDevice> openControlDevice(const std::string&) override { return nullptr; }
    std::unique_ptr<CaptureStream> startCapture(const std::string&) override { return nullptr; }
    bool playbackDevices(std::vector<PlaybackDeviceInfo>& out) override {
        out.clear();
        return true;
    }
    std::unique_ptr<PlaybackOutput> openPlayback(const std::string&) override { return nullptr; }
};

}  // namespace

std::unique_ptr<AudioSystem> make_system_audio() {
    return std::make_unique<NoSoundSystem>();
}

}  // namespace plat::audio
