#pragma once
// Two encoder sessions linked in, a settings file of the test's own, eye
// textures on the platform's device and the headset simulator's receiver on
// free loopback ports: everything a test needs to stream and look at the result.
#include <cstdint>
#include <memory>
#include <string>

#include "FramecastLumo.h"
#include "framecast_host.h"
#include "plat/gpu/device.h"
#include "temp_dir.h"
#include "video_receiver.h"

namespace fctest {

inline constexpr int kLeft = 1;
inline constexpr int kRight = 2;
inline constexpr int kBothEyes = kLeft | kRight;

class SessionRig {
public:
    SessionRig();
    ~SessionRig();

    // Writes HLXPlugin.ini: [LUMO] with the rig's ports and tcp settings, then lumoLines
    // (key=value lines), then any further sections.
    void WriteSettings(int tcp = 0, int tcpchannel = 1, const std::string& lumoLines = "",
                       const std::string& otherSections = "");
    // Starts the receiver for the settings written (transport and ports).
    void StartReceiver(bool crc = false, const std::string& dumpPrefix = "");
    void CreateSessions(int eyes = kBothEyes, uint32_t width = 256, uint32_t height = 256);
    // One frame: the pose into the cache, then the chosen eyes drawn and queued.
    void Frame(uint32_t flags = 0, int eyes = kBothEyes);
    void Frames(int count, uint32_t flags = 0, int eyes = kBothEyes);
    void SetIp(const char* address = "127.0.0.1");
    // Queues a texture of another size on the left session.
    void QueueForeignTexture(uint32_t width, uint32_t height);
    void DestroySessions();
    // Counts in-flight frames from here on: what was dropped is not waited for.
    // New sessions start a new count of their own.
    void RestartFlowControl();
    // Initialize again on a live session (a host restarting its stream).
    void ReinitializeSession(int eye);

    FramecastLumo* session(int eye) { return sessions_[eye].get(); }
    headset::VideoReceiver& receiver() { return receiver_; }
    bool WaitForDecoded(uint64_t frames, int timeoutMs = 5000) { return receiver_.WaitForDecoded(frames, timeoutMs); }
    // Waits until one eye decoded at least this many pictures.
    bool WaitForEye(int eye, uint64_t frames, int timeoutMs = 5000);
    headset::EyeStatistics Eye(int eye) { return receiver_.Snapshot(eye); }
    plat::gpu::Device* device() const { return device_.get(); }
    EncoderInitParams params() const { return params_; }
    const testsupport::TempDir& dir() const { return dir_; }
    uint16_t portLeft() const { return portLeft_; }
    uint16_t portRight() const { return portRight_; }
    uint64_t frames() const { return frames_; }
    int frameIntervalMs = 4;
    // Once the address is given, a frame waits until the receiver is at most this
    // many frames behind, so a busy machine slows the test instead of filling the
    // encoder's queue (which drops frames, as it should).
    bool flowControl = true;
    uint64_t maxFramesInFlight = 3;
    // Frame() caches a pose before queuing; off, the frames go without one.
    bool cachePoses = true;
    // EncoderInitParams::level for the sessions created next.
    uint32_t level = 0;

private:
    void MakeTextures(uint32_t width, uint32_t height);

    testsupport::TempDir dir_;
    int tcp_ = 0;
    int tcpchannel_ = 1;
    uint16_t portLeft_ = 0, portRight_ = 0;
    headset::VideoReceiver receiver_;
    demo::PoseBook poses_;
    plat::gpu::Ref<plat::gpu::Device> device_;
    plat::gpu::Ref<plat::gpu::DeviceContext> context_;
    plat::gpu::Ref<plat::gpu::Texture2D> upload_;
    plat::gpu::Ref<plat::gpu::Texture2D> target_;
    EncoderInitParams params_{};
    std::unique_ptr<FramecastLumo> sessions_[2];
    uint64_t frames_ = 0;
    bool addressGiven_ = false;
    int eyesSent_ = 0;  // which eyes have queued frames since the address was given
    uint64_t sentSinceAddress_[2] = {0, 0};
};

// Key-frame flags of the decoded stream in a file, from ffprobe.
std::vector<bool> ProbeKeyFrames(const std::string& path, bool hevc = false);

}  // namespace fctest
