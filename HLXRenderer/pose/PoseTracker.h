#pragma once
// Everything the pose receiver learns from the headset's datagrams: the head pose and the
// controllers, the headset's address, its frame rate and the frame-start corrections, the
// latency and delivery figures and the time pair for the audio clock.
//
// The receiver's thread feeds it (HandleDatagram, HandleTimeout); the render, audio and host
// threads read it at any time. The pose, the frame rate and the corrections sit under the pose
// lock; the statistics are atomics; the time pair has its own spin flag. Time comes in from the
// caller, so the whole behaviour can be driven by a test clock.
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <mutex>
#include <string>
#include <thread>

#include "plat/repeated_line.h"
#include "pose/DeliveryStats.h"
#include "pose/FrameStartCorrector.h"
#include "pose/HeadsetFrameRate.h"
#include "pose/HeadsetTimePair.h"
#include "pose/LatencyAverage.h"
#include "pose/PosePacket.h"
#include "records/IPoseCallback.h"
#include "records/PoseState.h"

namespace HLX {

inline constexpr std::size_t kHeadsetAddressChars = 21;

class PoseTracker {
public:
    explicit PoseTracker(float initialFrameRate = 60.0f);
    PoseTracker(const PoseTracker&) = delete;
    PoseTracker& operator=(const PoseTracker&) = delete;

    // Whether the frame rate is estimated and corrections are made (synchronizeToHMDVSync).
    void SetSynchronize(bool on) { synchronize_.store(on, std::memory_order_relaxed); }
    bool Synchronize() const { return synchronize_.load(std::memory_order_relaxed); }
    // From the fps setting; an implausible value (0, negative, not finite) is ignored.
    bool SetFrameRate(float fps);
    // Once this returns, the previous callback is no longer being called, so the host may free it.
    // May also be called from inside the callback itself.
    void SetCallback(IPoseCallback* callback);

    // Receiver thread: one datagram from the IPv4 address `sender`, received at nowNs (steady
    // clock). False, with nothing changed, when it does not parse.
    bool HandleDatagram(const uint8_t* data, std::size_t size, const char* sender, int64_t nowNs);
    // Receiver thread: no datagram for a whole receive time-out.
    void HandleTimeout();

    PoseRecord Pose() const;
    PoseState State() const;
    // A copy of controller slot index, or an absent controller when the headset sent fewer.
    ControllerPose Controller(uint32_t index) const;
    float FrameRate() const;
    // The newest pending frame-start correction in ms (0 when none); the older ones are dropped.
    float TakeCorrection();

    // The sender of the newest datagram; empty before the first one.
    std::string HeadsetAddress() const;
    bool HasHeadsetAddress() const;

    int64_t LatencyAverageUs() const { return latencyA_.Average(); }
    int64_t DelayAverage() const { return latencyD_.Average(); }
    const DeliveryStats& Delivery() const { return delivery_; }
    const HeadsetTimePair& TimePairSource() const { return timePair_; }

private:
    void DecodeState(int64_t nowNs);
    void UpdateLatency(float rate);
    void Notify(const PoseState* state);
    void Call(const PoseState* state);

    std::atomic<bool> synchronize_{true};
    std::atomic<IPoseCallback*> callback_{nullptr};
    std::mutex callbackMutex_;  // held while the callback runs
    std::atomic<std::thread::id> notifyingThread_{};

    mutable std::mutex poseMutex_;
    PoseState state_{};
    HeadsetFrameRate frameRate_;
    float pendingCorrection_ = 0.0f;
    bool hasPendingCorrection_ = false;

    mutable std::mutex addressMutex_;
    char address_[kHeadsetAddressChars + 1] = {};

    // The receiver thread's own.
    FrameStartCorrector corrector_;
    LatencyAverage latencyA_;
    LatencyAverage latencyD_;
    DeliveryStats delivery_;
    HeadsetTimePair timePair_;
    PosePacket packet_;     // decode scratch, kept here so a datagram allocates nothing
    PoseState incoming_{};  // the datagram's pose state
    plat::RepeatedLine malformedLines_;
};

}  // namespace HLX
