#include "VirtualMicrophone.h"

#include <chrono>
#include <cstdio>
#include <memory>
#include <mutex>

#include "BridgeRuntime.h"
#include "KeptPointer.h"
#include "plat/audio/virtual_audio_names.h"
#include "plat/event.h"

namespace micbridge {

namespace {

namespace names = plat::audio;

constexpr int kFindTries = 6;
constexpr uint32_t kFindRetryMs = 1000;

// The device's control channel and the capture stream that keeps the sound server reading it.
// tryInitMicrophone may be called from any thread of the host, so they are guarded.
std::mutex gDeviceMutex;
KeptPointer<plat::audio::ControlDevice> gControl;
KeptPointer<plat::audio::CaptureStream> gCapture;
// An outage: blocks are refused until the device is open again. Reported once.
bool gOutageReported = false;
// The next time KeepVirtualMicrophone looks at the device.
std::chrono::steady_clock::time_point gNextCare{};
constexpr auto kCareInterval = std::chrono::seconds(1);

// With gDeviceMutex held.
void dropDevice() {
    gControl.reset();
    gCapture.reset();
}

bool contains(const std::string& text, const char* part) {
    return text.find(part) != std::string::npos;
}

bool controlCall(plat::audio::ControlDevice& device, uint32_t code, const void* in, uint32_t inSize, uint32_t* out) {
    uint32_t returned = 0;
    return device.control(code, in, inSize, out, out ? sizeof *out : 0, &returned);
}

// Steps after opening the channel; false leaves nothing kept.
bool startDriver(plat::audio::AudioSystem& audio, plat::audio::ControlDevice& control,
                 std::unique_ptr<plat::audio::CaptureStream>& capture) {
    uint32_t answer = 0;
    if (!controlCall(control, names::kControlCheck, nullptr, 0, &answer)) return false;
    const auto endpoint = FindCaptureEndpoint();
    if (!endpoint) return false;
    // Without a running capture stream the device does not take audio.
    capture = audio.startCapture(endpoint->id);
    if (!capture) return false;
    answer = 0;
    if (!controlCall(control, names::kControlQueryRunning, nullptr, 0, &answer) || answer != 1) return false;
    return controlCall(control, names::kControlAccess, names::kAccessValue, sizeof names::kAccessValue, nullptr);
}

}  // namespace

std::optional<plat::audio::CaptureEndpoint> FindCaptureEndpoint() {
    auto& audio = audioSystem();
    for (const auto& endpoint : audio.captureEndpoints(true)) {
        std::printf("%s\n", endpoint.friendlyName.c_str());
        if (!contains(endpoint.friendlyName, names::kCaptureNameShort)) continue;
        if (!endpoint.active) audio.makeEndpointVisible(endpoint.id);  // its result does not matter
        return endpoint;
    }
    return std::nullopt;
}

int tryInitMicrophone() {
    // The device exists for 64-bit systems only.
    if constexpr (sizeof(void*) != 8) return 0;
    std::lock_guard lock(gDeviceMutex);
    if (gControl) return 1;
    auto& audio = audioSystem();
    auto control = audio.openControlDevice(names::kControlDeviceName);
    if (!control) return 0;
    std::unique_ptr<plat::audio::CaptureStream> capture;
    if (!startDriver(audio, *control, capture)) return 0;  // both are released; the next call reopens
    gControl = std::move(control);
    gCapture = std::move(capture);
    return 1;
}

int tryWriteToMicrophone(const void* pcm, int length) {
    if (!pcm || length != static_cast<int>(names::kMicBlockBytes)) return 0;
    std::lock_guard lock(gDeviceMutex);
    if (!gControl) return 0;
    if (controlCall(*gControl, names::kControlWriteBlock, pcm, names::kMicBlockBytes, nullptr)) {
        gOutageReported = false;
        return 1;
    }
    // The handle leads nowhere now (the server that read it is gone, or the device was made
    // anew): it is dropped, so the device is opened again when it is back.
    dropDevice();
    return 0;
}

void NoteMicrophoneWriteFailed() {
    {
        std::lock_guard lock(gDeviceMutex);
        if (gOutageReported) return;
        gOutageReported = true;
    }
    writeMicRecord("vac write error");
    logError("vac write error: the virtual microphone takes no audio; it is opened again once the sound server has it");
}

bool KeepVirtualMicrophone() {
    {
        std::lock_guard lock(gDeviceMutex);
        const auto now = std::chrono::steady_clock::now();
        if (now < gNextCare) return false;
        gNextCare = now + kCareInterval;
        if (gControl) {
            uint32_t answer = 0;
            if (controlCall(*gControl, names::kControlCheck, nullptr, 0, &answer)) return true;
            dropDevice();
        }
    }
    NoteMicrophoneWriteFailed();
    if (!tryInitMicrophone()) return false;
    SetDefaultMicDevice();
    writeMicRecord("vac init ok");
    logInfo("vac init ok: the virtual microphone is open again");
    std::lock_guard lock(gDeviceMutex);
    gOutageReported = false;
    return true;
}

bool FindVirtualDevice() {
    std::vector<std::string> ids;
    if (!audioSystem().presentHardwareIds(ids)) return false;
    for (const auto& id : ids) {
        if (contains(id, names::kVirtualHardwareId)) {
            std::printf("find %s\n", names::kVirtualHardwareId);
            return true;
        }
    }
    return false;
}

bool SetDefaultEndpointAllRoles(const std::string& endpointId) {
    auto& audio = audioSystem();
    // Console, multimedia, communications; a role that cannot be set does not stop the others.
    for (int role = 0; role <= 2; ++role) audio.setDefaultCaptureEndpoint(endpointId, role);
    return true;
}

void SetDefaultMicDevice() {
    for (const auto& endpoint : audioSystem().captureEndpoints(false)) {
        if (contains(endpoint.friendlyName, names::kCaptureNameFull)) {
            SetDefaultEndpointAllRoles(endpoint.id);
            return;
        }
    }
}

int PrepareVirtualMicrophone(plat::Event* stop) {
    for (int attempt = 1; attempt <= kFindTries; ++attempt) {
        if (FindVirtualDevice()) break;
        if (attempt < kFindTries) logError("not find vac");
        // Waiting on the stop event, not sleeping: a session end does not wait for the search.
        if (stop ? stop->wait(kFindRetryMs) : false) return 1;
    }
    std::printf("find device\n");
    SetDefaultMicDevice();
    std::printf("SetDefaultMicDevice\n");
    std::fflush(stdout);
    const bool ready = tryInitMicrophone() == 1;
    writeMicRecord(ready ? "vac init ok" : "vac init error");
    if (!ready) {
        const std::string reason = audioSystem().controlOpenFailure();
        logError("vac init error" + (reason.empty() ? std::string() : ": " + reason));
    }
    std::lock_guard lock(gDeviceMutex);
    // The first look at the device comes a second from now; a failed start is its own report.
    gNextCare = std::chrono::steady_clock::now() + kCareInterval;
    gOutageReported = !ready;
    return 1;
}

void releaseVirtualMicrophone() {
    std::lock_guard lock(gDeviceMutex);
    dropDevice();
    gOutageReported = false;
    gNextCare = {};
}

}  // namespace micbridge
