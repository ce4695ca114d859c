#pragma once
// The streaming plug-in: one object per loaded library, driven through the flat export table by
// the game engines and the VR runtime's driver.
//
// It binds the encoder plug-in at construction, creates one encoder per eye at every Load, sets
// streaming up at the first frame (encoders, output sinks, event channel, rate control, passes)
// and tears it all down at Unload. Load and Unload never overlap other calls (the hosts' rule);
// frames come on the render thread, audio on the host's audio thread, poses on the pose
// receiver's thread and transmit callbacks on the encoders' output threads.
#include <array>
#include <atomic>
#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "Framecast/FrameConfig.h"
#include "HLXUtils/HLXProfiler.h"
#include "audio/HLXAudioPath.h"
#include "plat/gpu/device.h"
#include "plugin/EncoderLibrary.h"
#include "sinks/ITxCallback.h"
#include "plugin/StreamObjectFactory.h"
#include "plugin/TxSemaphore.h"
#include "plat/repeated_line.h"
#include "pose/HLXPoseReceiver.h"
#include "records/ControllerPose.h"
#include "records/EncoderUpdate.h"
#include "records/IPoseCallback.h"
#include "records/PluginStats.h"
#include "records/PoseRecord.h"
#include "settings/PluginSettingsStore.h"
#include "unity/UnityInterfaces.h"

namespace HLX {

enum HostKind : uint32_t { kHostUnity = 0, kHostUnreal = 1, kHostSteam = 3 };

struct HLXPluginOptions {
    // The encoder library; empty means "Framecast.so" beside the module holding the plug-in.
    std::string encoderLibraryPath;
    std::string settingsPath = kPluginSettingsFile;
    // Makes the sinks, streams and passes; null means the default factory.
    std::unique_ptr<StreamObjectFactory> factory;
};

class HLXPlugin final : public ITxCallback {
public:
    explicit HLXPlugin(HLXPluginOptions options = {});
    ~HLXPlugin();
    HLXPlugin(const HLXPlugin&) = delete;
    HLXPlugin& operator=(const HLXPlugin&) = delete;

    // Load: argument is the engine's interface registry (Unity) or the host's device (others).
    plat::HRESULT Initialize(uint32_t hostKind, void* argument);
    // Unload: back to the freshly built state; the encoder library stays loaded.
    void Uninitialize();

    // The exports' work.
    bool UpdateConfig(const EncoderUpdate* update);
    void GetStats(PluginStats* stats) const;
    plat::HRESULT SetTexture(uint32_t which, ID3D11Texture2D* texture, uint32_t width, uint32_t height,
                             const PoseRecord* pose);
    bool SetDepthTexture(int eye, ID3D11Texture2D* depth);
    plat::HRESULT ProcessTexture(bool left);
    // Both eyes (left then right) for any value but 1 and 2, then the depth estimate.
    plat::HRESULT ProcessTextureExport(int eye);
    void OnPreRender(int eye);
    void PaceFrame(bool left);
    void OnPostRender();
    void GetPluginSettings(PluginSettings* out);
    int SetPluginSettings(const PluginSettings* settings);
    int ProcessAudioFrame(const float* samples, size_t count, double time, int channels, int sampleRate);
    void GetHMDPose(PoseRecord* out);
    void GetControllerPose(uint32_t index, ControllerPose* out);
    void SetPoseCallback(IPoseCallback* callback);
    void SendEvent(const void* data, int length);

    // The engine's device events (initialise, shutdown).
    void OnDeviceEvent(int32_t eventType);

    // Stream set-up at the first frame; every object this attempt made is released on failure.
    plat::HRESULT InitEncoder(uint32_t width, uint32_t height);
    void StopEncoders();

    void OnTxBegin(uint32_t eye, FrameConfig* cfg) override;
    void OnTxDone(uint32_t eye, FrameConfig* cfg) override;
    // A sink whose headset cannot decode the next pictures: the eye's next frame is a key frame.
    void OnKeyFrameNeeded(uint32_t eye) override;

    // State, for the tests and the test host.
    bool IsStreamingSetUp() const { return streamingSetUp_; }
    bool IsMFEncoder() const { return mfEncoder_; }
    bool ForcedParameterSetsOn() const { return forcedParameterSets_; }
    bool HasEncoders() const { return encoderLeft_ && encoderRight_; }
    bool HasPoseReceiver() const { return poseReceiver_ != nullptr; }
    const HLXPoseReceiver* PoseReceiver() const { return poseReceiver_.get(); }
    int32_t Renderer() const { return renderer_; }
    ID3D11Device* Device() const { return device_; }
    uint32_t FrameCounter(bool left) const { return frameCounter_[left ? 0 : 1]; }
    uint32_t OverlayMode() const { return overlayMode_; }
    const PluginSettingsStore& Settings() const { return settings_; }

private:
    // Everything one stream set-up creates, released together. The foveated scalers are kept
    // apart: they outlive a teardown and are replaced by the next set-up.
    struct StreamObjects {
        std::array<std::unique_ptr<IEncOutputSink>, 2> sinks;
        std::unique_ptr<IEventHandler> eventHandler;
        std::unique_ptr<IRateControl> rateControl;
        std::unique_ptr<IDepthSource> depth;
        std::array<std::unique_ptr<IColorConvert>, 2> converters;
        std::array<std::unique_ptr<IAlphaEncoder>, 2> alphaEncoders;
        std::unique_ptr<IDebugText> debugText;
    };

    static void DeviceEventTrampoline(int32_t eventType);
    void BindUnity(unity::IInterfaces* interfaces);
    void OnDeviceInitialize();
    void SetDevice(ID3D11Device* device);
    void CreatePoseReceiver();

    plat::HRESULT BuildStreamObjects(StreamObjects& built);
    // Both eyes' RTP sinks, connected to the headset; fails when a stream cannot send.
    plat::HRESULT MakeVideoSinks(StreamObjects& built, const std::string& address);
    // The size the encoders take: what the converters make of any host picture.
    void ChooseEncoderSize(uint32_t hostWidth, uint32_t hostHeight, const StreamObjects& built);
    // Converts the eye's picture to the encoder's input; false (logged) when it cannot be.
    bool ConvertEye(int eye, ID3D11Texture2D* source, ID3D11Texture2D* overlay);
    plat::HRESULT InitializeEncoders(uint32_t width, uint32_t height, StreamObjects& built);
    EncoderInitParams MakeInitParams(uint32_t width, uint32_t height) const;
    void ReleaseStreamObjects();
    void ReleaseEyeTextures();
    void ResetFramePath();

    plat::HRESULT SubmitTexture(bool left, ID3D11Texture2D* texture, uint32_t width, uint32_t height,
                                const PoseRecord& pose);
    plat::HRESULT AllocateEyeTexture(bool left, plat::gpu::Texture2D* source);
    void CopyDepth(plat::gpu::Ref<plat::gpu::Texture2D>& copy, plat::gpu::Texture2D* source, bool copyNow);
    void ApplyPendingUpdates(int eye, FrameConfig& cfg);
    void MarkKeyFrame(int eye, FrameConfig& cfg);
    int64_t RightEyeTxDelay(int64_t period) const;
    int64_t FramePeriodNs() const;
    bool IsKeyFramePosition(int eye, uint32_t counter) const;
    std::unique_ptr<IAudioOutputSink> MakeAudioSink(int channels, int sampleRate);
    ID3D11Texture2D* DrawOverlay(int eye, uint32_t width, uint32_t height, const PoseRecord& pose);

    // Encoder binding.
    std::unique_ptr<StreamObjectFactory> factory_;
    EncoderLibrary library_;
    FramecastPtr encoderLeft_;
    FramecastPtr encoderRight_;
    bool mfEncoder_ = false;
    std::atomic<bool> streamingSetUp_{false};
    bool forcedParameterSets_ = false;

    // Host binding.
    unity::IInterfaces* unityInterfaces_ = nullptr;
    unity::IGraphics* unityGraphics_ = nullptr;
    int32_t renderer_ = unity::kRendererNull;
    ID3D11Device* device_ = nullptr;
    plat::gpu::Ref<plat::gpu::DeviceContext> context_;
    uint32_t hostKind_ = kHostUnity;

    PluginSettingsStore settings_;

    HLXProfiler profiler_;
    std::array<HLXProfileRate, 2> inputRate_;

    // Stream set-up.
    StreamObjects objects_;
    std::array<std::unique_ptr<IFoveatedScaling>, 2> scalers_;
    bool foveated_ = false;
    bool depthEstimatorActive_ = false;

    // Frame path.
    std::array<FrameConfig, 2> frameConfig_{};
    std::array<uint32_t, 2> frameCounter_{};
    // A frame was submitted and not yet queued: ProcessTexture queues each frame once.
    std::array<bool, 2> frameReady_{};
    uint32_t encoderWidth_ = 0;
    uint32_t encoderHeight_ = 0;
    // Lines the host or the headset can cause at every frame.
    plat::RepeatedLine noHeadsetLines_;
    plat::RepeatedLine videoStreamLines_;
    plat::RepeatedLine unconvertedLines_;
    std::array<plat::RepeatedLine, 2> noNewFrameLines_;
    std::array<plat::RepeatedLine, 2> keyFrameNeededLines_;  // each eye's encoder thread
    int32_t gopHalf_ = 0;
    int32_t gopPhase_ = 0;
    bool rightKeyFrameMarked_ = false;
    std::array<ID3D11Texture2D*, 2> encoderTexture_{};
    std::array<ID3D11Texture2D*, 2> alphaTexture_{};
    std::array<plat::gpu::Ref<plat::gpu::Texture2D>, 2> eyeTextures_;
    std::array<plat::gpu::Ref<plat::gpu::Texture2D>, 2> depthCopies_;
    int64_t lastFrameStart_ = 0;
    float inputFrameRate_ = 0.0f;
    uint32_t rateCountAtMeasure_ = 0;
    int64_t rateTimeAtMeasureMs_ = 0;
    std::mutex updateMutex_;
    std::array<std::vector<EncoderUpdate>, 2> pendingUpdates_;
    TxSemaphore leftDone_{0, 1};
    TxSemaphore rightDone_{1, 1};
    std::array<TxSemaphore, 2> nextTx_{TxSemaphore{0, 1}, TxSemaphore{0, 1}};
    // Debug overlay: the mode (from the settings, changed by the hot keys) and its latency values,
    // refreshed at most once a second so they can be read.
    uint32_t overlayMode_ = 0;
    bool overlayModeRead_ = false;
    bool debugKeysArmed_ = false;
    int64_t latencyRefreshMs_ = 0;
    long long overlayLatency_[2] = {0, 0};
    std::mutex beginTimeMutex_;
    std::deque<int64_t> beginTimes_;

    HLXAudioPath audio_;
    std::unique_ptr<HLXPoseReceiver> poseReceiver_;
};

}  // namespace HLX
