#pragma once
// Shared by the plug-in object's tests: the test encoder library and its controls, a settings
// folder, a device with eye textures, and a headset that makes its address known.
#include <chrono>
#include <functional>
#include <memory>
#include <string>
#include <thread>

#include "TestEncoderControl.h"
#include "plat/dynamic_library.h"
#include "plat/gpu/device.h"
#include "plugin/HLXPlugin.h"
#include "recording_factory.h"
#include "process.h"
#include "temp_dir.h"

namespace plugintest {

inline std::string TestEncoderPath() {
    return testsupport::bin_dir() + "/TestFramecast.so";
}
inline std::string TestEncoderNoCreatePath() {
    return testsupport::bin_dir() + "/TestFramecastNoCreate.so";
}
inline std::string RealEncoderPath() {
    return testsupport::bin_dir() + "/Framecast.so";
}

// Holds the test encoder library open (the plug-in's own load then shares this instance) and
// reaches its control exports.
class TestEncoder {
public:
    explicit TestEncoder(const std::string& path = TestEncoderPath());
    bool Loaded() const { return library_.is_open(); }
    void SetSwitches(const TestEncoderSwitches& s) { setSwitches_(&s); }
    void Reset() {
        setSwitches_(nullptr);
        reset_();
    }
    TestEncoderCounts Counts() { return counts_(); }
    bool InitParams(uint32_t index, EncoderInitParams* out) { return initParams_(index, out); }
    bool Frame(uint32_t index, TestEncoderFrame* out) { return frame_(index, out); }
    std::vector<uint8_t> Stream(uint32_t eye);

private:
    plat::DynamicLibrary library_;
    TestEncoderSetSwitchesFn setSwitches_ = nullptr;
    TestEncoderResetFn reset_ = nullptr;
    TestEncoderGetCountsFn counts_ = nullptr;
    TestEncoderGetInitParamsFn initParams_ = nullptr;
    TestEncoderGetFrameFn frame_ = nullptr;
    TestEncoderGetStreamFn stream_ = nullptr;
};

// Waits for a condition, polling; the bound is generous for a loaded machine.
bool WaitFor(const std::function<bool()>& condition, std::chrono::milliseconds bound = std::chrono::seconds(10));

plat::gpu::Ref<plat::gpu::Device> MakeDevice(const plat::gpu::AdapterDesc* adapter = nullptr);
plat::gpu::Ref<plat::gpu::Texture2D> MakeTexture(plat::gpu::Device* device, uint32_t width, uint32_t height);

// Sends one pose datagram from the address (127.0.0.1 unless given) to the port on 127.0.0.1,
// so the receiver learns the headset address.
bool SendPoseDatagram(uint16_t port, const char* from = "127.0.0.1");

// Whether a UDP port on every address is free to bind right now.
bool UdpPortFree(uint16_t port);

// Threads of this process.
int ThreadCount();
// Threads of this process once a sanitizer runtime has started its own helper thread (it does so
// at the first thread the program makes), so later counts compare like with like.
int ThreadBaseline();

// A plug-in object over a settings file of its own, with a recording factory.
class PluginFixture {
public:
    // extraIni is appended to the file; the pose port is a fresh one unless the text sets it.
    // With realObjects the plug-in makes its real sinks and streams instead of recording them.
    explicit PluginFixture(const std::string& extraIni = "", const std::string& encoderPath = TestEncoderPath(),
                           bool realObjects = false);
    // A plug-in that makes its stream objects with the given factory.
    PluginFixture(const std::string& extraIni, std::unique_ptr<HLX::StreamObjectFactory> factory);
    ~PluginFixture();

    HLX::HLXPlugin& Plugin() { return *plugin_; }
    FactoryLog& Factory() { return *log_; }
    plat::gpu::Device* Device() { return device_.get(); }
    uint16_t PosePort() const { return posePort_; }
    const testsupport::TempDir& Dir() const { return dir_; }

    plat::HRESULT LoadDriverHost(uint32_t hostKind = HLX::kHostUnreal) {
        return plugin_->Initialize(hostKind, device_.get());
    }
    // Both eyes of one frame (and the host's depth texture, when one is set), then both queued,
    // with one ProcessTexture or (eyesApart) one per eye; the SetTexture result of the left eye.
    plat::HRESULT Frame(uint32_t width = 64, uint32_t height = 64, bool eyesApart = false);
    void SetHostDepthTexture(plat::gpu::Texture2D* depth) { depthTexture_ = depth; }
    // The eye pictures Frame submits from now on (each of the frame's size), instead of its own.
    void SetEyeTextures(plat::gpu::Texture2D* left, plat::gpu::Texture2D* right) {
        textures_[0] = plat::gpu::Ref<plat::gpu::Texture2D>::share(left);
        textures_[1] = plat::gpu::Ref<plat::gpu::Texture2D>::share(right);
    }
    bool MakeHeadsetKnown(const char* from = "127.0.0.1");

    PoseRecord Pose() {
        PoseRecord pose{};
        pose.timestamp = ++stamp_;
        pose.orientation[3] = 1.0f;
        return pose;
    }

private:
    // With recording, the recording factory over log_; else factory (null: the default one).
    PluginFixture(const std::string& extraIni, const std::string& encoderPath,
                  std::unique_ptr<HLX::StreamObjectFactory> factory, bool recording);

    testsupport::TempDir dir_;
    uint16_t posePort_;
    std::shared_ptr<FactoryLog> log_ = std::make_shared<FactoryLog>();
    plat::gpu::Ref<plat::gpu::Device> device_;
    plat::gpu::Ref<plat::gpu::Texture2D> textures_[2];
    plat::gpu::Texture2D* depthTexture_ = nullptr;
    std::unique_ptr<HLX::HLXPlugin> plugin_;
    uint64_t stamp_ = 0;
};

}  // namespace plugintest
