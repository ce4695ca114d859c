// The plug-in object's lifetime, Load and Unload, and the exports that only forward.
#include "plugin/HLXPlugin.h"

#include <chrono>
#include <cstring>

#include "HLXUtils/Log.h"
#include "plugin/FrameRecord.h"
#include "plugin/HostGraphics.h"
#include "settings/SettingKeys.h"

namespace HLX {

namespace {

// The engine's device-event callback carries no context; there is one plug-in object per library.
std::atomic<HLXPlugin*> gDeviceEventTarget{nullptr};

// Whether the pose time lies less than this before now: the headset counts as connected.
constexpr int64_t kConnectedWithinUs = 100000;

// A steady clock keeps ages right when the wall clock is changed; times compared with this one
// must come from the same clock.
int64_t NowUs() {
    return std::chrono::duration_cast<std::chrono::microseconds>(std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

// An address inside the module that holds the plug-in (the object itself lives on the heap).
const void* ModuleAnchor() {
    return reinterpret_cast<const void*>(&gDeviceEventTarget);
}

}  // namespace

// The audio path gets a callback rather than a finished sink, because the choice of sink depends
// on the settings and headset address at the time it asks. The callback holds this object's
// address, which stays valid because the object cannot be copied or moved.
HLXPlugin::HLXPlugin(HLXPluginOptions options)
    : factory_(options.factory ? std::move(options.factory) : MakeDefaultStreamObjectFactory()),
      library_(options.encoderLibraryPath.empty() ? EncoderLibraryPathBeside(ModuleAnchor())
                                                  : options.encoderLibraryPath),
      settings_(options.settingsPath),
      inputRate_{HLXProfileRate{&profiler_, "HLXPlugin-InputFPS(L)", 30},
                 HLXProfileRate{&profiler_, "HLXPlugin-InputFPS(R)", 30}},
      audio_([this](int channels, int sampleRate) { return MakeAudioSink(channels, sampleRate); }) {}

// The encoders must be gone before the library is unloaded, since their destructors are code
// inside it.
HLXPlugin::~HLXPlugin() {
    Uninitialize();
    library_.Release();
    Log(2, nullptr, "HLXPlugin::Server stopped");
}

plat::HRESULT HLXPlugin::Initialize(uint32_t hostKind, void* argument) {
    // A host that loads twice without unloading must not leave the first set-up running beside
    // the second (threads, sockets and encoders would be lost).
    if (encoderLeft_ || encoderRight_ || poseReceiver_) Uninitialize();

    // Binding comes before any other set-up, so a failure returns with no encoders, device or pose
    // receiver from this attempt.
    auto binding = library_.Bind();
    if (plat::failed(binding.result)) return binding.result;
    encoderLeft_ = std::move(binding.left);
    encoderRight_ = std::move(binding.right);

    hostKind_ = hostKind;
    if (hostKind == kHostUnity)
        BindUnity(static_cast<unity::IInterfaces*>(argument));
    else
        SetDevice(static_cast<ID3D11Device*>(argument));

    // Read before the pose receiver is made, which takes its address, frame rate and sync mode
    // from these values.
    settings_.Read(nullptr);
    // Only the first Load takes the mode from the settings; a mode changed since then survives an
    // Unload and the next Load.
    if (!overlayModeRead_) {
        overlayMode_ = settings_.Values().overlayTextMode;
        overlayModeRead_ = true;
    }
    CreatePoseReceiver();
    gopHalf_ = settings_.Values().codec.gop / 2;
    mfEncoder_ = binding.name == "MFFramecast";
    return plat::S_OK;
}

// A missing interface ends the binding early but does not fail the Load, since Initialize gets no
// result from here and carries on.
void HLXPlugin::BindUnity(unity::IInterfaces* interfaces) {
    unityInterfaces_ = interfaces;
    if (!interfaces || !interfaces->GetInterface) return;
    unityGraphics_ = reinterpret_cast<unity::IGraphics*>(interfaces->GetInterface(unity::kGraphicsGuid));
    if (!unityGraphics_) return;
    // Stored before the callback is registered, so an event that arrives at once already finds its
    // target.
    gDeviceEventTarget.store(this);
    if (unityGraphics_->RegisterDeviceEventCallback)
        unityGraphics_->RegisterDeviceEventCallback(&HLXPlugin::DeviceEventTrampoline);
    // The engine may have made its device before loading the plug-in.
    OnDeviceInitialize();
}

void HLXPlugin::DeviceEventTrampoline(int32_t eventType) {
    // After Uninitialize has cleared the target, a late event is dropped here.
    if (HLXPlugin* plugin = gDeviceEventTarget.load()) plugin->OnDeviceEvent(eventType);
}

// Reached both from BindUnity and from the engine's initialize event, so it must cope with a
// device that does not exist yet: any renderer other than Direct3D 11 returns without touching the
// device.
void HLXPlugin::OnDeviceInitialize() {
    if (!unityGraphics_ || !unityGraphics_->GetRenderer) return;
    renderer_ = unityGraphics_->GetRenderer();
    if (renderer_ != unity::kRendererD3D11) {
        Log(5, nullptr, "Unsupported UnityGfxRenderer %d", renderer_);
        return;
    }
    auto* d3d11 = reinterpret_cast<unity::IGraphicsD3D11*>(unityInterfaces_->GetInterface(unity::kGraphicsD3D11Guid));
    SetDevice(d3d11 && d3d11->GetDevice ? d3d11->GetDevice() : nullptr);
}

void HLXPlugin::OnDeviceEvent(int32_t eventType) {
    if (eventType == unity::kDeviceEventInitialize) {
        OnDeviceInitialize();
    } else if (eventType == unity::kDeviceEventShutdown) {
        // The encoders are stopped while the device is still set. Clearing the flag makes
        // UpdateConfig refuse updates and keeps a following Uninitialize from stopping them again.
        if (streamingSetUp_) StopEncoders();
        streamingSetUp_ = false;
        renderer_ = unity::kRendererNull;
        // The old device's objects must not be used with the next one.
        ReleaseEyeTextures();
        SetDevice(nullptr);
    }
}

// The device is kept as a plain pointer without a reference of its own, so the host must keep it
// alive until it is replaced here. Null clears both the device and the context.
void HLXPlugin::SetDevice(ID3D11Device* device) {
    device_ = device;
    context_ = nullptr;
    if (plat::gpu::Device* gpu = AsGpuDevice(device)) {
        plat::gpu::DeviceContext* context = nullptr;
        gpu->GetImmediateContext(&context);
        // GetImmediateContext hands over a reference that the caller must release; adopting it
        // takes that one over without adding a second, which would leak the context.
        context_ = plat::gpu::Ref<plat::gpu::DeviceContext>::adopt(context);
    }
}

void HLXPlugin::CreatePoseReceiver() {
    poseReceiver_.reset();  // its port must be free before the next receiver binds it
    // The receiver is given a pointer to the settings block; settings_ is declared before
    // poseReceiver_ and is therefore destroyed after it.
    poseReceiver_ = std::make_unique<HLXPoseReceiver>(hostKind_, &settings_.Block(), settings_.Values().remoteIPAddr);
    poseReceiver_->SetSynchronizeToHMDVSync(settings_.Values().synchronizeToHMDVSync == 1);
    poseReceiver_->SetFrameRate(static_cast<float>(settings_.Block().fps));
}

// Also runs on an object that was never loaded or is only partly set up, so each step tolerates
// null or empty members.
void HLXPlugin::Uninitialize() {
    settings_.Unlock();
    {
        std::lock_guard lock(updateMutex_);
        for (auto& list : pendingUpdates_) list.clear();
    }
    poseReceiver_.reset();
    if (unityGraphics_ && unityGraphics_->UnregisterDeviceEventCallback)
        unityGraphics_->UnregisterDeviceEventCallback(&HLXPlugin::DeviceEventTrampoline);
    HLXPlugin* self = this;
    // Clears the target only if it is still this object; another object that has registered since
    // keeps its events.
    gDeviceEventTarget.compare_exchange_strong(self, nullptr);
    unityGraphics_ = nullptr;
    unityInterfaces_ = nullptr;

    if (streamingSetUp_) StopEncoders();
    // The encoders' output threads call the sinks until the encoders are gone: sinks go after.
    encoderLeft_.reset();
    encoderRight_.reset();
    ReleaseStreamObjects();
    ReleaseEyeTextures();
    audio_.Reset();
    ResetFramePath();
    streamingSetUp_ = false;
}

void HLXPlugin::ResetFramePath() {
    // A frame that was set but never queued still owns its SEIData.
    for (auto& cfg : frameConfig_) {
        FreeSEIData(cfg.SEIData);
        // Nulled after the free so that a second reset, such as the destructor's after an Unload,
        // does not free the buffer again.
        cfg.SEIData = nullptr;
        cfg.SEISize = 0;
    }
    frameReady_ = {};
    leftDone_.Reset();
    rightDone_.Reset();
    for (auto& s : nextTx_) s.Reset();
    {
        std::lock_guard lock(beginTimeMutex_);
        beginTimes_.clear();
    }
    lastFrameStart_ = 0;
}

// True means queued, not yet applied. Each eye gets its own copy of the update, so taking it for
// one eye does not remove it for the other. The lock guards the lists, which Uninitialize clears
// as well.
bool HLXPlugin::UpdateConfig(const EncoderUpdate* update) {
    if (!update || !encoderLeft_ || !encoderRight_ || !streamingSetUp_) return false;
    std::lock_guard lock(updateMutex_);
    for (auto& list : pendingUpdates_) list.push_back(*update);
    return true;
}

void HLXPlugin::GetStats(PluginStats* stats) const {
    // Without a pose receiver the caller's record is left as it was, not zeroed.
    if (!stats || !poseReceiver_) return;
    const auto& tracker = poseReceiver_->Tracker();
    const PoseRecord pose = tracker.Pose();
    std::memset(stats, 0, sizeof *stats);
    const int64_t age = NowUs() - static_cast<int64_t>(pose.poseTime);
    // A pose time of 0 means no pose has arrived. A pose 40,000 us old counts as connected; one
    // exactly 100,000 us old does not.
    stats->connected = pose.poseTime != 0 && age < kConnectedWithinUs ? 1 : 0;
    stats->latencyMs = static_cast<float>(tracker.LatencyAverageUs() / 1000);
    stats->percentLastSecond = tracker.Delivery().PercentLastSecond();
    stats->percentLastFrame = tracker.Delivery().PercentLastFrame();
}

void HLXPlugin::GetPluginSettings(PluginSettings* out) {
    settings_.Read(out);
}

int HLXPlugin::SetPluginSettings(const PluginSettings* settings) {
    const auto result = settings_.Replace(settings);
    // The receiver is rebuilt only when the change concerns it and one is running; before a Load
    // there is none, and Initialize will make it from the new values.
    if (result.result == 0 && result.poseReceiverAffected && poseReceiver_) CreatePoseReceiver();
    return result.result;
}

int HLXPlugin::ProcessAudioFrame(const float* samples, size_t count, double time, int channels, int sampleRate) {
    return audio_.ProcessAudioFrame(samples, count, time, channels, sampleRate,
                                    poseReceiver_ ? &poseReceiver_->TimePair() : nullptr);
}

// A file sink wins whenever the setting says "file" or the audio mode is 1, whatever else is set.
// Otherwise only "rtp" yields a sink, and only once the headset's address is known; until then the
// result is null.
std::unique_ptr<IAudioOutputSink> HLXPlugin::MakeAudioSink(int channels, int sampleRate) {
    const PluginSettings& block = settings_.Block();
    // The length is bounded by the field, so a name that fills it without a terminating zero is
    // not read past its end.
    const std::string sink(block.sink, strnlen(block.sink, sizeof block.sink));
    if (sink == "file") return factory_->CreateAudioFileSink(channels, sampleRate);
    if (block.audioMode == 1) return factory_->CreateAudioFileSink(channels, sampleRate);
    if (sink != "rtp" || !poseReceiver_ || !poseReceiver_->HasHeadsetAddress()) return nullptr;
    const HLXSettings& file = settings_.File();
    const std::string headset = poseReceiver_->GetHeadsetAddress();
    auto audio = factory_->CreateAudioRTPSink(block.audioPort, ReadSetting(file, Keys::AudioMtu), block.audioMode,
                                              ReadSetting(file, Keys::AudioWindow), headset);
    if (audio) factory_->ConnectAudioRTPSink(*audio, headset, block.audioPort);
    return audio;
}

void HLXPlugin::GetHMDPose(PoseRecord* out) {
    // With no receiver the caller's record stays unchanged, so it should hold usable values
    // beforehand.
    if (out && poseReceiver_) poseReceiver_->GetPose(out);
}

void HLXPlugin::GetControllerPose(uint32_t index, ControllerPose* out) {
    if (out && poseReceiver_) poseReceiver_->GetControllerPose(out, index);
}

void HLXPlugin::SetPoseCallback(IPoseCallback* callback) {
    if (poseReceiver_) poseReceiver_->SetPoseCallback(callback);
}

void HLXPlugin::SendEvent(const void* data, int length) {
    // A missing handler, null data, a negative length and a failed send all end in the same log
    // line; a length of 0 is passed on to the handler.
    if (!objects_.eventHandler || !data || length < 0 || !objects_.eventHandler->SendEvent(data, length))
        Log(5, nullptr, "HLXEventHandler : Failed to send event");
}

}  // namespace HLX
