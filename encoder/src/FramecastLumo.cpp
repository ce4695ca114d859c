/*
 * Runs one eye's encoding session from settings to shutdown. Initialize drops what the session
 * still holds, loads the settings, claims an eye, builds a back-end, readies that eye's RTP sender
 * and only then starts the threads. QueueBuffer and Flush pass work to the back-end and succeed
 * without effect when there is none. The held eyes, the instance counter and the vendor flag are
 * shared by all sessions of the process, while the back-end and its threads belong to one session.
 */
#include "FramecastLumo.h"

#include <cstring>
#include <mutex>
#include <set>
#include <string>

#include "AdapterVendor.h"
#include "Destination.h"
#include "FramecastLog.h"
#include "RtpSender.h"
#include "StreamCodec.h"
#include "VideoEncoderNVENC.h"
#include "VideoEncoderVCE.h"
#include "plat/dynamic_library.h"
#include "plat/hresult.h"

namespace {

std::atomic<uint32_t> g_instanceCounter{0};

// Eyes held by live sessions. A host that restarts streaming re-creates or
// re-initialises its pair of sessions; each must find its own eye again rather
// than count on, or two send threads would share one eye's sender.
std::mutex g_eyesMutex;
std::set<uint32_t> g_heldEyes;

// Search and insert happen under one lock, so two sessions cannot pick the same number. With eyes
// 0 and 1 held and 0 given back, the next caller gets 0.
uint32_t TakeLowestFreeEye() {
    std::lock_guard lock(g_eyesMutex);
    uint32_t eye = 0;
    while (g_heldEyes.count(eye) != 0) ++eye;
    g_heldEyes.insert(eye);
    return eye;
}

void GiveBackEye(uint32_t eye) {
    std::lock_guard lock(g_eyesMutex);
    g_heldEyes.erase(eye);
}
std::atomic<bool> g_nvidia{false};
std::string g_settingsPathForTest;

// The send thread timestamps frames for this many frames per second.
constexpr int32_t kRtpFrameRate = 72;

}  // namespace

using framecast::LogText;

FramecastLumo::FramecastLumo() : instanceText_(std::to_string(reinterpret_cast<uintptr_t>(this))) {}

FramecastLumo::~FramecastLumo() {
    LogText(1, "FramecastLumo::Uninitialize");
    ShutdownBackend();
    ReleaseEye();
}

uint32_t FramecastLumo::InstanceCounter() {
    return g_instanceCounter.load();
}
void FramecastLumo::ResetInstanceCounterForTest() {
    g_instanceCounter.store(0);
    std::lock_guard lock(g_eyesMutex);
    g_heldEyes.clear();
}
bool FramecastLumo::NvidiaChosen() {
    return g_nvidia.load();
}
void FramecastLumo::SetSettingsPathForTest(const std::string& path) {
    g_settingsPathForTest = path;
}

int32_t FramecastLumo::Initialize(const EncoderInitParams* params) {
    LogText(1, "FramecastLumo::Initialize");
    if (params == nullptr) {
        LogText(6, "FramecastLumo::Initialize: no parameters given");
        return plat::E_POINTER;
    }
    // A session initialised again starts from scratch: its threads and back-end go first.
    ShutdownBackend();
    // Must come before TakeLowestFreeEye: otherwise a session initialised again would still hold
    // its old eye and be given a different one.
    ReleaseEye();
    LoadSettings();
    eye_ = TakeLowestFreeEye();
    holdsEye_ = true;
    startEvent_.reset();
    std::memcpy(&params_, params, sizeof params_);
    BuildBackend();
    PrepareRtpSender();
    // Without a back-end no thread starts, yet the call still counts the session and returns S_OK;
    // has_backend() tells the difference.
    if (backend_) StartThreads();
    const uint32_t counter = g_instanceCounter.fetch_add(1) + 1;
    LogText(1, "encoder index=" + std::to_string(counter));
    return plat::S_OK;
}

void FramecastLumo::LoadSettings() {
    // The address of a variable inside this library is what identifies the library's own path.
    const std::string path = !g_settingsPathForTest.empty() ? g_settingsPathForTest
                                                            : framecast::SettingsPathForLibrary(plat::module_path_of(
                                                                  reinterpret_cast<const void*>(&g_instanceCounter)));
    LogText(6, path);
    settings_ = framecast::ReadEncoderSettings(path);
    // The record is shared, so the session initialised last sets the values for both eyes.
    framecast::ProcessEncoderSettings() = settings_;
    // Puts the shared GOP state back to the configured value, whatever it had become before.
    framecast::GopState().store(settings_.codegop);
}

std::unique_ptr<framecast::VideoEncoder> FramecastLumo::MakeBackend(bool nvenc) {
    std::unique_ptr<framecast::VideoEncoder> backend;
    if (nvenc)
        backend = std::make_unique<framecast::VideoEncoderNVENC>();
    else
        backend = std::make_unique<framecast::VideoEncoderVCE>();
    if (!backend->Prepare(eye_, settings_)) {
        LogText(6, "output slots cannot be allocated");
        return nullptr;
    }
    // The outcome is not returned here; BuildBackend asks initialised() afterwards. A null result
    // means only that Prepare failed.
    backend->Initialize(params_);
    return backend;
}

void FramecastLumo::BuildBackend() {
    const bool nvidia = framecast::AdapterListNamesNvidia();
    g_nvidia = nvidia;
    backend_ = MakeBackend(nvidia);
    // Falls back to NVENC when the VCE back-end exists but did not initialise. The failed one is
    // shut down before it is replaced. A back-end that is null because Prepare failed gets no
    // second try.
    if (backend_ && !backend_->IsNvenc() && !backend_->initialised()) {
        g_nvidia = true;
        backend_->Shutdown();
        backend_ = MakeBackend(true);
    }
    if (backend_ && backend_->initialised()) {
        LogText(6, "encoder build");
        return;
    }
    LogText(6, "encoder cuda test");
    ShutdownBackend();
}

void FramecastLumo::PrepareRtpSender() {
    char destination[framecast::Destination::kTextSize];
    framecast::Destination::Process().CopyText(destination);
    auto& sender = framecast::RtpSender::Instance(eye_);
    // The sender divides its 90000 Hz clock by this rate, so 72 moves the timestamp by 1250 per
    // frame.
    sender.SetFrameRate(kRtpFrameRate);
    sender.SetCrcEnabled(settings_.crc == 1);
    sender.SetShortStartCodes(settings_.rtpSlices == 1);
    // Before the host's first SetIp there is no address; the sender drops its
    // packets until the send thread retargets it.
    sender.Connect(destination, eye_ == 0 ? settings_.portl : settings_.portr);
    LogText(6, std::string("gDstIp:") + destination);
}

void FramecastLumo::StartThreads() {
    startEvent_.reset();
    sendThread_ = std::make_unique<framecast::RtpThread>(*backend_);
    // A false result is only logged; the session carries on and still registers the thread's id
    // with the back-end.
    if (!sendThread_->Start(startEvent_)) LogText(6, "SetThreadPriority errror");
    backend_->set_send_thread(sendThread_->id());
    // Only eye 0 gets a debug key thread, so a pair of sessions has one rather than two.
    if (eye_ == 0) {
        debugKeys_ = std::make_unique<framecast::DebugKeyThread>(*backend_);
        debugKeys_->Start();
    }
}

// Every thread that touches the back-end ends before it is destroyed: Shutdown
// stops the output side and tells the send thread to stop, then both helper
// threads are joined.
void FramecastLumo::ShutdownBackend() {
    if (!backend_) return;
    backend_->Shutdown();
    if (sendThread_) sendThread_->Join();
    if (debugKeys_) debugKeys_->Stop();
    // Both helpers were built with a reference to *backend_, so they are destroyed before it.
    sendThread_.reset();
    debugKeys_.reset();
    backend_.reset();
}

void FramecastLumo::ReleaseEye() {
    // Makes a second call harmless. The destructor also runs after Uninitialize, and without the
    // flag it would free an eye that another session may have taken in the meantime.
    if (!holdsEye_) return;
    holdsEye_ = false;
    GiveBackEye(eye_);
}

int32_t FramecastLumo::Uninitialize() {
    LogText(1, "FramecastLumo::Uninitialize");
    ShutdownBackend();
    ReleaseEye();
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
    // Copies just the leading bytes that fill encoderPart; source keeps the host's own pointer
    // beside that copy.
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
