#pragma once
// The sound system as the microphone bridge and the installer see it: present devices, capture
// endpoints and the default recording device, the virtual device's control channel, and looping
// playback on a render device. Linux implements it over the sound server (libpulse); tests use
// the fake in plat/audio/fake_audio_system.h.
#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <vector>

namespace plat::audio {

struct CaptureEndpoint {
    std::string id;
    std::string friendlyName;
    bool active = true;  // false: present but disabled (hidden)
};

struct PlaybackDeviceInfo {
    std::string id;
    std::string description;
};

struct PcmFormat {
    int rate = 48000;
    int channels = 2;
    int bits = 16;
};

// The virtual device's control channel (one I/O control call per operation).
class ControlDevice {
public:
    virtual ~ControlDevice() = default;
    // True when the call succeeded; *returned gets the bytes written to out.
    virtual bool control(uint32_t code, const void* in, uint32_t inSize, void* out, uint32_t outSize,
                         uint32_t* returned) = 0;
};

// A started capture stream; it runs while the object lives.
class CaptureStream {
public:
    virtual ~CaptureStream() = default;
};

// A looping playback buffer on a render device.
class LoopingBuffer {
public:
    virtual ~LoopingBuffer() = default;
    // Volume in hundredths of a decibel: 0 is full, -10000 silent.
    virtual bool setVolume(int32_t hundredthsDb) = 0;
    // Starts looping playback from the buffer's start.
    virtual bool play() = 0;
    virtual bool write(uint32_t offset, const void* data, uint32_t size) = 0;
    // Waits until playback passes one of the notification offsets; its index, or -1 on time-out.
    virtual int waitForPosition(uint32_t timeoutMs) = 0;
    // True when the buffer no longer plays, or its playback could not start: its device or the
    // sound server went away. A lost buffer stays lost; its owner makes a new one.
    virtual bool lost() { return false; }
};

// An opened render device.
class PlaybackOutput {
public:
    virtual ~PlaybackOutput() = default;
    virtual bool setPriorityLevel() = 0;
    virtual std::unique_ptr<LoopingBuffer> createLoopingBuffer(const PcmFormat& format, uint32_t bytes,
                                                               std::span<const uint32_t> notifyOffsets) = 0;
};

class AudioSystem {
public:
    virtual ~AudioSystem() = default;
    // Hardware ids of the present devices; false when the list cannot be had.
    virtual bool presentHardwareIds(std::vector<std::string>& out) = 0;
    // Capture endpoints: the active ones, plus the disabled ones when asked.
    virtual std::vector<CaptureEndpoint> captureEndpoints(bool includeDisabled) = 0;
    // Makes an endpoint the default recording device for a role (0 console, 1 multimedia,
    // 2 communications).
    virtual bool setDefaultCaptureEndpoint(const std::string& id, int role) = 0;
    virtual bool makeEndpointVisible(const std::string& id) = 0;
    // Opens the control channel by the device's name; null when it is absent.
    virtual std::unique_ptr<ControlDevice> openControlDevice(const std::string& name) = 0;
    // Why the last openControlDevice returned null, when the system can tell (else empty).
    virtual std::string controlOpenFailure() const { return {}; }
    // Starts a shared capture stream on an endpoint in its own format; null on failure.
    virtual std::unique_ptr<CaptureStream> startCapture(const std::string& endpointId) = 0;
    // Render devices; false when the enumeration reported a problem (the list may still hold some).
    virtual bool playbackDevices(std::vector<PlaybackDeviceInfo>& out) = 0;
    // Opens a render device; an empty id means the default one. Null on failure.
    virtual std::unique_ptr<PlaybackOutput> openPlayback(const std::string& id) = 0;
    // False when the sound server cannot be reached now: none runs (yet), or it does not answer.
    // A system whose sound service is always there answers true.
    virtual bool serverAnswers() { return true; }
};

// The system's own sound system (the sound server on Linux); made on first use.
std::unique_ptr<AudioSystem> make_system_audio();

}  // namespace plat::audio
