#pragma once
// The plug-in's source of head and controller poses, from one of three feeders
// (poseFeeder/mode): 2 the headset's pose datagrams (the normal case), 1 a text file of poses,
// 0 the PC's mouse and keyboard.
//
// Whatever the feeder, a UDP socket listens on the pose port and a thread named
// "HLXPPoseReceiver" turns every datagram into the pose state, the headset's address, its frame
// rate, frame-start corrections, latency and delivery figures and the audio time pair (all in
// PoseTracker), and calls the host's IPoseCallback. When no datagram comes for a second the pose
// becomes invalid and the callback hears null.
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>

#include "HLXUtils/HLXThread.h"
#include "pose/MouseFeeder.h"
#include "pose/PoseFileFeeder.h"
#include "pose/PoseFileWriter.h"
#include "pose/PoseTracker.h"
#include "records/ControllerPose.h"
#include "records/IPoseCallback.h"
#include "records/PoseRecord.h"
#include "settings/PluginSettings.h"

namespace HLX {

class HLXPoseReceiver {
public:
    static constexpr int kModeMouse = 0;
    static constexpr int kModeFile = 1;
    static constexpr int kModeNetwork = 2;
    static constexpr uint16_t kDefaultPort = 8888;
    static constexpr int kReceiveTimeoutMs = 1000;

    // Steady clock in ns; tests may give their own.
    using ClockNs = std::function<int64_t()>;

    // settings may be null (network mode on the default port, no files). remoteIPAddr, when not
    // empty, gets the start-up message that tells a waiting headset where the PC is.
    HLXPoseReceiver(uint32_t hostKind, const PluginSettings* settings, const std::string& remoteIPAddr = {},
                    ClockNs nowNs = {});
    ~HLXPoseReceiver();
    HLXPoseReceiver(const HLXPoseReceiver&) = delete;
    HLXPoseReceiver& operator=(const HLXPoseReceiver&) = delete;

    void SetSynchronizeToHMDVSync(bool on) { tracker_.SetSynchronize(on); }
    // The headset frame-rate estimate, from the fps setting; implausible values are ignored.
    void SetFrameRate(float fps) { tracker_.SetFrameRate(fps); }
    void SetPoseCallback(IPoseCallback* callback) { tracker_.SetCallback(callback); }

    // The pose to render with, from the feeder of the mode; recorded in the pose output file.
    void GetPose(PoseRecord* out);
    void GetControllerPose(ControllerPose* out, uint32_t index);
    float GetFrameRate() const { return tracker_.FrameRate(); }
    float TakeCorrection() { return tracker_.TakeCorrection(); }

    // The sender of the newest pose datagram; empty until one came.
    std::string GetHeadsetAddress() const { return tracker_.HeadsetAddress(); }
    bool HasHeadsetAddress() const { return tracker_.HasHeadsetAddress(); }
    const PoseTracker& Tracker() const { return tracker_; }
    const HeadsetTimePair& TimePair() const { return tracker_.TimePairSource(); }

    // True while the receive thread runs (false after a socket failure).
    bool IsReceiving() const { return thread_ && thread_->IsRunning(); }
    uint16_t Port() const { return port_; }

private:
    void OpenFiles(const PluginSettings* settings);
    bool OpenSocket();
    void SendStartupMessage(const std::string& remoteIPAddr);
    bool ReceiveOne();
    int64_t NowNs() const;

    const uint32_t hostKind_;
    int mode_ = kModeNetwork;
    uint16_t port_ = kDefaultPort;
    ClockNs nowNs_;
    PoseTracker tracker_;

    int socket_ = -1;
    std::atomic<bool> stopping_{false};
    uint8_t buffer_[kPoseDatagramMaxBytes] = {};
    std::unique_ptr<HLXThread> thread_;

    std::mutex fileMutex_;  // the feeders and the output files
    std::unique_ptr<PoseFileFeeder> input_;
    std::unique_ptr<PoseLineFile> poseOutput_;
    std::unique_ptr<PoseLineFile> controllerOutput_;
    MouseFeeder mouse_;
};

}  // namespace HLX
