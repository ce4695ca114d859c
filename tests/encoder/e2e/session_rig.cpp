/*
 * Runs a whole encode, send and decode loop inside one test process and feeds it synthetic frames.
 * Settings come first, because they fix the ports and transport that the receiver then opens;
 * sessions and the address follow. A frame is drawn by the CPU into an upload texture, copied to a
 * render target and queued to the chosen eyes. Its pose goes both to the host and into a book that
 * the receiver looks up, so decoded frames can be checked against it. Sent and decoded counts per
 * eye limit how far the encoder may run ahead.
 */
#include "session_rig.h"

#include <gtest/gtest.h>

#include <sstream>

#include "DebugFlags.h"
#include "Destination.h"
#include "HostCalls.h"
#include "PoseCache.h"
#include "RtpSender.h"
#include "RtpThread.h"
#include "TcpSender.h"
#include "plat/clock.h"
#include "process.h"
#include "synthetic_scene.h"

namespace fctest {

using namespace plat::gpu;
using framecast::Destination;
using framecast::PoseCache;
using plat::succeeded;

// The instance counter, destination, pose cache, retarget state and debug flags belong to the
// process, not to the rig, so they are reset here; otherwise a test would start from what the
// previous one left behind.
SessionRig::SessionRig() {
    FramecastLumo::ResetInstanceCounterForTest();
    Destination::Process().ResetForTest();
    PoseCache::Process().ResetForTest();
    framecast::RtpThread::ResetRetargetForTest();
    framecast::Debug().ClearAll();
    FramecastLumo::SetSettingsPathForTest(dir_.file("HLXPlugin.ini"));
    create_device(nullptr, device_.put());
    device_->GetImmediateContext(context_.put());
}

SessionRig::~SessionRig() {
    // Sessions are flushed while the receiver still runs and the senders still exist; only then
    // are those two taken down.
    DestroySessions();
    receiver_.Stop();
    framecast::TcpSender::ReleaseInstances();
    framecast::RtpSender::ReleaseInstances();
    FramecastLumo::SetSettingsPathForTest("");
    framecast::Debug().ClearAll();
}

void SessionRig::WriteSettings(int tcp, int tcpchannel, const std::string& lumoLines,
                               const std::string& otherSections) {
    tcp_ = tcp;
    tcpchannel_ = tcpchannel;
    const bool useTcp = tcp != 0;
    portLeft_ = useTcp ? testsupport::free_tcp_port() : testsupport::free_udp_port();
    // Two separate requests for a free port may return the same number, so the right port is drawn
    // again until it differs from the left.
    do portRight_ = useTcp ? testsupport::free_tcp_port() : testsupport::free_udp_port();
    while (portRight_ == portLeft_);
    std::ostringstream ini;
    ini << "[LUMO]\nportl=" << portLeft_ << "\nportr=" << portRight_ << "\ntcp=" << tcp << "\ntcpchannel=" << tcpchannel
        << "\n"
        << lumoLines << "\n"
        << otherSections << "\n";
    dir_.write("HLXPlugin.ini", ini.str());
}

// Needs WriteSettings() first, since the ports are 0 until then. A failed start ends only this
// helper, as ASSERT does in a called function; the test itself goes on unless it checks.
void SessionRig::StartReceiver(bool crc, const std::string& dumpPrefix) {
    headset::ReceiverConfig config;
    config.transport = tcp_ != 0 ? headset::ReceiverConfig::Transport::Tcp : headset::ReceiverConfig::Transport::Udp;
    config.portLeft = portLeft_;
    config.portRight = portRight_;
    config.tcpPerEye = tcpchannel_ == 2;
    config.crc = crc;
    config.dumpPrefix = dumpPrefix;
    // The callback holds a pointer to the rig, so the receiver must be stopped before poses_ goes
    // away; the destructor sees to that.
    config.poses = [this](uint64_t sequence, headset::ExpectedPose* out) { return poses_.Lookup(sequence, out); };
    std::string error;
    ASSERT_TRUE(receiver_.Start(config, &error)) << error;
}

void SessionRig::MakeTextures(uint32_t width, uint32_t height) {
    TextureDesc desc;
    desc.width = width;
    desc.height = height;
    desc.format = PixelFormat::R8G8B8A8_UNORM;
    desc.usage = Usage::Dynamic;
    desc.cpu_access = kCpuAccessWrite;
    ASSERT_TRUE(succeeded(device_->CreateTexture2D(desc, upload_.put())));
    // The descriptor is reused: size and format carry over, while the CPU access of the upload
    // texture is replaced by the render target binding.
    desc.usage = Usage::Default;
    desc.cpu_access = 0;
    desc.bind_flags = kBindRenderTarget;
    ASSERT_TRUE(succeeded(device_->CreateTexture2D(desc, target_.put())));
}

void SessionRig::CreateSessions(int eyes, uint32_t width, uint32_t height) {
    MakeTextures(width, height);
    params_ = EncoderInitParams{};
    params_.device = reinterpret_cast<ID3D11Device*>(device_.get());
    params_.width = width;
    params_.height = height;
    params_.fps = 72;
    params_.bitrate = 4'000'000;
    params_.maxBitrate = 8'000'000;
    params_.level = level;
    // Counting restarts before any session exists, so frames the previous sessions left
    // undelivered do not hold up the new ones.
    RestartFlowControl();
    for (int eye = 0; eye < 2; ++eye) {
        // The mask has one bit per eye: 1 selects index 0, 2 selects index 1 and 3 selects both.
        // An eye left out keeps whatever session it had.
        if (!(eyes & (1 << eye))) continue;
        sessions_[eye] = std::make_unique<FramecastLumo>();
        ASSERT_EQ(sessions_[eye]->Initialize(&params_), 0);
    }
}

void SessionRig::RestartFlowControl() {
    // With 10 frames sent and 7 decoded, the sent count drops to 7, so the gap of 3 becomes 0.
    for (int eye = 0; eye < 2; ++eye) sentSinceAddress_[eye] = receiver_.DecodedCount(eye);
}

void SessionRig::ReinitializeSession(int eye) {
    ASSERT_TRUE(sessions_[eye]);
    // Both eyes start counting afresh, even though only one session is initialised again.
    RestartFlowControl();
    ASSERT_EQ(sessions_[eye]->Initialize(&params_), 0);
}

bool SessionRig::WaitForEye(int eye, uint64_t frames, int timeoutMs) {
    const int64_t deadline = plat::now_ms() + timeoutMs;
    // The count is the receiver's running total, so a caller waiting for new pictures adds them to
    // the count it read before.
    while (receiver_.DecodedCount(eye) < frames) {
        if (plat::now_ms() > deadline) return false;
        plat::sleep_ms(5);
    }
    return true;
}

void SessionRig::SetIp(const char* address) {
    framecast::HostSetIp(address);
    addressGiven_ = true;
}

void SessionRig::Frame(uint32_t flags, int eyes) {
    if (flowControl && addressGiven_) {
        for (int eye = 0; eye < 2; ++eye) {
            const uint64_t sent = sentSinceAddress_[eye];
            if (sent <= maxFramesInFlight) continue;
            const int64_t deadline = plat::now_ms() + 3000;
            // With 10 sent and a limit of 3, this waits until 7 are decoded; a limit of 0 waits
            // for all 10. After three seconds the frame goes out anyway, so a lost picture slows
            // the test but cannot hang it.
            while (receiver_.DecodedCount(eye) + maxFramesInFlight < sent && plat::now_ms() < deadline)
                plat::sleep_ms(1);
        }
    }
    const uint64_t poseTime = static_cast<uint64_t>(plat::now_us());
    const PoseRecord pose = demo::SyntheticPose(frames_, poseTime);
    headset::ExpectedPose expected{};
    for (int i = 0; i < 4; ++i) expected.orientation[i] = pose.orientation[i];
    for (int i = 0; i < 3; ++i) expected.position[i] = pose.position[i];
    expected.depth = demo::SyntheticDepth(frames_) + 1.0f;
    expected.poseTimeUs = poseTime;
    if (cachePoses) {
        // The expectation is stored before anything is queued, because the receiver may look it up
        // as soon as the picture arrives. Both eyes of one call share this pose.
        poses_.Add(expected);
        framecast::HostSetPoseCache(&pose);
        framecast::HostSetPoseDepth(expected.depth);
    }
    for (int eye = 0; eye < 2; ++eye) {
        if (!(eyes & (1 << eye)) || !sessions_[eye]) continue;
        MappedSubresource mapped;
        ASSERT_TRUE(succeeded(context_->Map(upload_.get(), 0, MapType::WriteDiscard, 0, &mapped)));
        // Both eyes use the same two textures in turn. Rows are addressed by the mapped pitch,
        // which may be larger than the width in bytes.
        demo::DrawEye(static_cast<uint8_t*>(mapped.data), mapped.row_pitch, params_.width, params_.height, frames_,
                      static_cast<uint32_t>(eye));
        context_->Unmap(upload_.get(), 0);
        context_->CopyResource(target_.get(), upload_.get());
        FrameConfig cfg{};
        cfg.flags = flags;
        cfg.frameNumber = static_cast<uint32_t>(frames_);
        EXPECT_EQ(sessions_[eye]->QueueBuffer(reinterpret_cast<ID3D11Texture2D*>(target_.get()), &cfg), 0);
        // Frames queued before the address is given are not counted, as flow control would wait
        // for pictures that had nowhere to go.
        if (addressGiven_) ++sentSinceAddress_[eye];
    }
    // Advances once per call, not per eye, and is not reset with the sessions, so scene and frame
    // number run on across a restart.
    ++frames_;
    if (frameIntervalMs > 0) plat::sleep_ms(static_cast<uint32_t>(frameIntervalMs));
}

void SessionRig::Frames(int count, uint32_t flags, int eyes) {
    for (int i = 0; i < count; ++i) Frame(flags, eyes);
}

void SessionRig::QueueForeignTexture(uint32_t width, uint32_t height) {
    Ref<Texture2D> other;
    TextureDesc desc;
    desc.width = width;
    desc.height = height;
    desc.format = PixelFormat::R8G8B8A8_UNORM;
    ASSERT_TRUE(succeeded(device_->CreateTexture2D(desc, other.put())));
    FrameConfig cfg{};
    // Needs a left session. The result is ignored and no counter moves, so flow control does not
    // wait for this picture.
    sessions_[0]->QueueBuffer(reinterpret_cast<ID3D11Texture2D*>(other.get()), &cfg);
}

void SessionRig::DestroySessions() {
    for (auto& session : sessions_) {
        // Skipping empty slots lets the destructor call this again after a test has already done
        // so.
        if (!session) continue;
        session->Flush();
        session->Uninitialize();
        session.reset();
    }
}

std::vector<bool> ProbeKeyFrames(const std::string& path, bool hevc) {
    const auto result = testsupport::run_process({"ffprobe", "-v", "error", "-f", hevc ? "hevc" : "h264",
                                                  "-show_entries", "frame=key_frame", "-of", "csv=p=0", path});
    std::vector<bool> keys;
    std::istringstream lines(result.output);
    for (std::string line; std::getline(lines, line);)
        if (!line.empty()) keys.push_back(line[0] == '1');
    return keys;
}

}  // namespace fctest
