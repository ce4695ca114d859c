#pragma once
// A host that drives Framecast.so as the VR runtime's streaming driver does:
// loads it by path with its HLXPlugin.ini beside it, creates two sessions
// (left first), gives the headset's address with SetIp, and per frame caches
// the pose, then renders and queues both eyes.
#include <atomic>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "Framecast/FramecastExports.h"
#include "plat/dynamic_library.h"
#include "plat/gpu/device.h"
#include "video_receiver.h"

namespace demo {

struct HostOptions {
    uint32_t width = 640;
    uint32_t height = 640;
    uint32_t fps = 72;
    uint32_t bitrate = 8'000'000;
};

// The poses the host cached, by sequence number, for the headset side's checks.
class PoseBook {
public:
    static constexpr size_t kCapacity = 1 << 16;
    PoseBook() : entries_(kCapacity) {}
    void Add(const headset::ExpectedPose& pose);
    bool Lookup(uint64_t sequence, headset::ExpectedPose* out) const;
    uint64_t size() const { return count_.load(std::memory_order_acquire); }

private:
    std::vector<headset::ExpectedPose> entries_;
    std::atomic<uint64_t> count_{0};
};

class FramecastHost {
public:
    FramecastHost();
    ~FramecastHost();
    FramecastHost(const FramecastHost&) = delete;
    FramecastHost& operator=(const FramecastHost&) = delete;

    // Copies the library into folder, writes iniText beside it as HLXPlugin.ini and loads it.
    bool Load(const std::string& library, const std::string& folder, const std::string& iniText, std::string* error);
    // Device, eye textures and the two sessions.
    bool Start(const HostOptions& options, std::string* error);
    void SetIp(const char* address);
    // One frame: the pose into the cache (and its depth), both eyes drawn and queued.
    void QueueFrame(uint32_t flags = 0);
    // Flush, Uninitialize and delete both sessions.
    void Stop();
    void Unload();

    headset::PoseLookup Poses() const;
    uint64_t frames() const { return frames_; }
    HLX::IFramecast* session(int eye) const { return sessions_[eye == 0 ? 0 : 1]; }
    plat::DynamicLibrary& library() { return library_; }

private:
    void Render(int eye);

    plat::DynamicLibrary library_;
    CreateFramecastFn createLumo_ = nullptr;
    SetIpFn setIp_ = nullptr;
    SetPoseCacheFn setPoseCache_ = nullptr;
    SetPoseDepthFn setPoseDepth_ = nullptr;
    HLX::IFramecast* sessions_[2] = {nullptr, nullptr};
    HostOptions options_;
    plat::gpu::Ref<plat::gpu::Device> device_;
    plat::gpu::Ref<plat::gpu::DeviceContext> context_;
    plat::gpu::Ref<plat::gpu::Texture2D> upload_[2];
    plat::gpu::Ref<plat::gpu::Texture2D> target_[2];
    std::shared_ptr<PoseBook> poses_;
    uint64_t frames_ = 0;
};

}  // namespace demo
