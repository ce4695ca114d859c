#include "FramecastLumo.h"

#include <cstring>
#include <string>

#include "Destination.h"
#include "EncoderSettings.h"
#include "FramecastLog.h"
#include "RtpSender.h"
#include "plat/dynamic_library.h"
#include "plat/hresult.h"

namespace {

std::atomic<uint32_t> g_instanceCounter{0};

// The send thread timestamps frames for this many frames per second.
constexpr int32_t kRtpFrameRate = 72;

}  // namespace

using framecast::LogText;

FramecastLumo::FramecastLumo() : instanceText_(std::to_string(reinterpret_cast<uintptr_t>(this))) {}

FramecastLumo::~FramecastLumo() {
    LogText(1, "FramecastLumo::Uninitialize");
    ShutdownBackend();
}

uint32_t FramecastLumo::InstanceCounter() {
    return g_instanceCounter.load();
}
void FramecastLumo::ResetInstanceCounterForTest() {
    g_instanceCounter.store(0);
}

int32_t FramecastLumo::Initialize(const EncoderInitParams* params) {
    LogText(1, "FramecastLumo::Initialize");
    if (params == nullptr) {
        LogText(6, "FramecastLumo::Initialize: no parameters given");
        return plat::E_POINTER;
    }
    LoadSettings();
    eye_ = g_instanceCounter.load();
    startEvent_.reset();
    std::memcpy(&params_, params, sizeof params_);
    BuildBackend();
    PrepareRtpSender();
    // The send thread and the debug-key thread belong to a working back-end and
    // start with it.
    const uint32_t counter = g_instanceCounter.fetch_add(1) + 1;
    LogText(1, "encoder index=" + std::to_string(counter));
    return plat::S_OK;
}

void FramecastLumo::LoadSettings() {
    const std::string path =
        framecast::SettingsPathForLibrary(plat::module_path_of(reinterpret_cast<const void*>(&g_instanceCounter)));
    LogText(6, path);
    framecast::ProcessEncoderSettings() = framecast::ReadEncoderSettings(path);
}

void FramecastLumo::BuildBackend() {
    backend_ = framecast::CreateVideoEncoderBackend(eye_);
    if (backend_ && backend_->Initialize(params_)) {
        LogText(6, "encoder build");
        return;
    }
    LogText(6, "encoder cuda test");
    ShutdownBackend();
}

void FramecastLumo::PrepareRtpSender() {
    const auto& settings = framecast::ProcessEncoderSettings();
    char destination[framecast::Destination::kTextSize];
    framecast::Destination::Process().CopyText(destination);
    auto& sender = framecast::RtpSender::Instance(eye_);
    sender.SetFrameRate(kRtpFrameRate);
    sender.SetCrcEnabled(settings.crc == 1);
    sender.SetShortStartCodes(settings.rtpSlices == 1);
    // Before the host's first SetIp there is no address; the sender drops its
    // packets until the send thread retargets it.
    sender.Connect(destination, eye_ == 0 ? settings.portl : settings.portr);
    LogText(6, std::string("gDstIp:") + destination);
}

void FramecastLumo::ShutdownBackend() {
    if (!backend_) return;
    backend_->Shutdown();
    backend_.reset();
}

int32_t FramecastLumo::Uninitialize() {
    LogText(1, "FramecastLumo::Uninitialize");
    ShutdownBackend();
    return plat::S_OK;
}

int32_t FramecastLumo::QueueBuffer(ID3D11Texture2D* texture, FrameConfig* cfg) {
    LogText(1, "FramecastLumo::QueueBuffer");
    if (cfg == nullptr) {
        LogText(6, "FramecastLumo::QueueBuffer: no frame record given");
        return plat::E_POINTER;
    }
    if (!backend_) return plat::S_OK;
    framecast::QueuedFrameConfig record;
    std::memcpy(record.encoderPart, cfg, sizeof record.encoderPart);
    record.source = cfg;
    backend_->Transmit(texture, record);
    return plat::S_OK;
}

int32_t FramecastLumo::Flush() {
    LogText(1, "FramecastLumo::Flush");
    if (backend_) backend_->Flush();
    return plat::S_OK;
}
