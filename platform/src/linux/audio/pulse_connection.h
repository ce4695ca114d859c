#pragma once
// One connection to the sound server (PulseAudio, or PipeWire's pulse server) on a threaded main
// loop, with the synchronous calls the audio system needs. Every call that reaches the server
// takes the loop's lock; callbacks run on the loop's thread.
#include <pulse/pulseaudio.h>

#include <functional>
#include <string>
#include <vector>

namespace plat::audio {

struct PulseDevice {
    uint32_t index = 0;
    std::string name;
    std::string description;
    std::string hardwareId;    // the hardware-id property, empty when absent
    std::string compatibleId;  // the installer's compatible-id property, empty when absent
    uint32_t ownerModule = PA_INVALID_INDEX;
    bool monitor = false;  // a sink's monitor source
    pa_sample_spec sample_spec{};
};

class PulseConnection {
public:
    explicit PulseConnection(std::string clientName = "Micbridge");
    ~PulseConnection();
    PulseConnection(const PulseConnection&) = delete;
    PulseConnection& operator=(const PulseConnection&) = delete;

    // Connects once (to $PULSE_SERVER or the user's server); false when no server answers.
    bool connected();

    bool sources(std::vector<PulseDevice>& out);
    bool sinks(std::vector<PulseDevice>& out);
    bool setDefaultSource(const std::string& name);
    bool setSinkInputMute(uint32_t index, bool mute);
    bool setSinkInputVolume(uint32_t index, uint8_t channels, pa_volume_t volume);
    // Loads a module; its index, or PA_INVALID_INDEX on failure.
    uint32_t loadModule(const std::string& name, const std::string& arguments);
    bool unloadModule(uint32_t index);
    // The server's last error (a pa_error_code).
    int lastError();

    // Runs fn with the loop locked (for stream set-up and tear-down).
    void locked(const std::function<void()>& fn);
    // With the lock held: waits until the condition holds or the connection has failed.
    bool waitLocked(const std::function<bool()>& done);
    pa_context* context() { return context_; }
    pa_threaded_mainloop* loop() { return loop_; }

private:
    bool waitOperation(pa_operation* operation);
    bool listDevices(bool sinks, std::vector<PulseDevice>& out);

    pa_threaded_mainloop* loop_ = nullptr;
    pa_context* context_ = nullptr;
    std::string clientName_;
    bool tried_ = false;
    bool ready_ = false;
};

}  // namespace plat::audio
