#pragma once
// One connection to the sound server (PulseAudio, or PipeWire's pulse server) on a threaded main
// loop, with the synchronous calls the audio system needs. Every call that reaches the server
// takes the loop's lock; callbacks run on the loop's thread.
//
// Every wait for the server is bounded: a server that says nothing for kCallLimit (stopped or
// hung) fails the call instead of holding the caller (the desk program's window thread among
// them); one that answers slowly under load is waited for. A connection is
// tried once; one that failed, died with its server or ran out of time stays failed, and its
// owner makes a new one (PulseServer) when the server is wanted again.
#include <pulse/pulseaudio.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <memory>
#include <mutex>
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

// How long one synchronous call (or the connection itself) waits for an answer of the server.
inline constexpr std::chrono::milliseconds kCallLimit{2000};

class PulseConnection {
public:
    explicit PulseConnection(std::string clientName = "Micbridge", std::chrono::milliseconds callLimit = kCallLimit);
    ~PulseConnection();
    PulseConnection(const PulseConnection&) = delete;
    PulseConnection& operator=(const PulseConnection&) = delete;

    // Connects on the first call (to $PULSE_SERVER or the user's server); false when no server
    // answers in time, and from then on. Later calls answer whether the connection still works.
    bool connected();
    // True once the connection failed, its server went away, or a call ran out of time.
    bool failed();
    // True when a call (or the connection) ran out of time: the server is there but stuck.
    bool timedOut() const { return timedOut_; }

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
    // With the lock held: waits until the condition holds, the connection has failed or the call
    // limit has passed.
    bool waitLocked(const std::function<bool()>& done);
    pa_context* context() { return context_; }
    pa_threaded_mainloop* loop() { return loop_; }

private:
    bool connect();
    bool waitOperation(pa_operation* operation);
    bool listDevices(bool sinks, std::vector<PulseDevice>& out);

    pa_threaded_mainloop* loop_ = nullptr;
    pa_context* context_ = nullptr;
    std::string clientName_;
    std::chrono::milliseconds callLimit_;
    std::mutex connectMutex_;  // the first connection attempt against callers on other threads
    bool tried_ = false;
    bool ready_ = false;
    std::atomic<bool> timedOut_{false};
};

// The sound server as its clients see it over time: the current connection while it works, a
// new one once it has failed (the server restarted, or came up after the program). After a
// time-out the failed connection is kept for a short while, so a stuck server costs a caller
// one call limit, not one per call.
class PulseServer {
public:
    explicit PulseServer(std::string clientName) : clientName_(std::move(clientName)) {}
    // The working connection, or a failed one when the server cannot be reached now.
    std::shared_ptr<PulseConnection> connection();

private:
    std::string clientName_;
    std::mutex mutex_;
    std::shared_ptr<PulseConnection> current_;
    bool heldOff_ = false;  // the current connection timed out and waits for retryAfter_
    std::chrono::steady_clock::time_point retryAfter_{};
};

}  // namespace plat::audio
