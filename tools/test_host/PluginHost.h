#pragma once
// Drives HLXPlugin.so through its exports as each kind of host does: loads the library by path,
// calls the host's Load export (Unity with the fake engine's interface registry, Unreal and the
// VR runtime's driver with a device), runs frames of CPU textures in the hosts' calling order,
// and unloads.
#include <cstdint>
#include <string>

#include "Framecast/PoseRecord.h"
#include "Framecast/PlatformTypes.h"
#include "plat/dynamic_library.h"
#include "plat/gpu/device.h"
#include "plat/gpu/ref_counted.h"
#include "records/ControllerPose.h"
#include "records/EncoderUpdate.h"
#include "records/IPoseCallback.h"
#include "records/PluginStats.h"
#include "settings/PluginSettings.h"
#include "unity/UnityInterfaces.h"

namespace testhost {

enum class HostKind { Unity, Unreal, Steam };

// The export table, looked up by name.
struct PluginExports {
    int (*UnityPluginLoad)(unity::IInterfaces*) = nullptr;
    int (*UnrealPluginLoad)(ID3D11Device*) = nullptr;
    int (*SteamPluginLoad)(ID3D11Device*) = nullptr;
    void (*UnityPluginUnload)() = nullptr;
    void (*UnrealPluginUnload)() = nullptr;
    void (*SteamPluginUnload)() = nullptr;
    void (*(*GetPluginEventCB)())(int) = nullptr;
    bool (*UpdateConfig)(const EncoderUpdate*) = nullptr;
    void (*GetStats)(PluginStats*) = nullptr;
    bool (*SetTexture)(uint32_t, ID3D11Texture2D*, uint32_t, uint32_t, const PoseRecord*) = nullptr;
    bool (*SetDepthTexture)(int, ID3D11Texture2D*) = nullptr;
    bool (*ProcessTexture)(int) = nullptr;
    void (*OnPreRender)(int) = nullptr;
    void (*OnPostRender)() = nullptr;
    void (*GetPluginSettings)(PluginSettings*) = nullptr;
    int (*SetPluginSettings)(const PluginSettings*) = nullptr;
    int (*ProcessAudioFrame)(const float*, size_t, double, int, int) = nullptr;
    void (*GetHMDPose)(PoseRecord*) = nullptr;
    void (*GetControllerPose)(uint32_t, ControllerPose*) = nullptr;
    void (*SetPoseCallback)(IPoseCallback*) = nullptr;
    void (*SendEvent)(const void*, int) = nullptr;
};

struct FrameResult {
    bool left = false;  // SetTexture results
    bool right = false;
    bool processed = false;  // ProcessTexture's result
};

class PluginHost {
public:
    PluginHost();
    ~PluginHost();
    PluginHost(const PluginHost&) = delete;
    PluginHost& operator=(const PluginHost&) = delete;

    // Loads the library (its constructor binds the encoder library beside it).
    bool Open(const std::string& pluginPath);
    // Unloads the library (its destructor tears everything down).
    void Close();
    const std::string& error() const { return error_; }
    const PluginExports& Exports() const { return exports_; }
    // An export looked up by name, for the tests of the table itself.
    void* Symbol(const char* name) { return library_.symbol(name); }

    // Calls the host kind's Load export. Unity gets the fake engine, with this host's device.
    int Load(HostKind kind);
    void Unload();

    plat::gpu::Device* Device() const { return device_.get(); }
    // Makes a new device (the engine's device was lost and made again).
    void ReplaceDevice();

    // One frame in the hosts' order: pose, pacing (when pace is set), one texture per eye (or
    // one side by side), ProcessTexture for both, OnPostRender. The eye pictures are an RGBA test
    // pattern that changes with the frame index.
    FrameResult RunFrame(uint32_t width, uint32_t height, bool sideBySide = false, bool pace = false);
    uint64_t FramesRun() const { return frames_; }

    // The pose handed with each frame (timestamp 0 is refused by the plug-in).
    PoseRecord NextPose();

private:
    plat::gpu::Texture2D* EyeTexture(int index, uint32_t width, uint32_t height);

    plat::DynamicLibrary library_;
    PluginExports exports_;
    std::string error_;
    HostKind kind_ = HostKind::Unreal;
    plat::gpu::Ref<plat::gpu::Device> device_;
    plat::gpu::Ref<plat::gpu::Texture2D> textures_[3];  // left, right, side by side
    uint64_t frames_ = 0;
};

// Fills an RGBA texture with a pattern that tells the eyes and the frames apart: a gradient
// shifted by frame, with eye-specific colour in the left and right halves of a side-by-side one.
void FillTestPattern(plat::gpu::Texture2D* texture, uint64_t frame, uint32_t eyeWidth);

}  // namespace testhost
