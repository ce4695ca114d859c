/*
 * Turns each datagram into the current pose, controllers, frame rate, correction and statistics,
 * and passes the pose on to the callback. HandleDatagram parses into packet_, decodes that into
 * incoming_, updates the figures, and copies incoming_ to state_ if it is new enough; the getters
 * return copies of state_ under poseMutex_. The pose and address locks are never held together,
 * and both are free while the callback runs, so the callback may use the getters.
 */
#include "pose/PoseTracker.h"

#include <cstring>

#include "HLXUtils/Log.h"

namespace HLX {
namespace {

// Word 31 says the controller is absent; words 32..33 all ones mark a lost controller.
constexpr std::size_t kAbsentWord = 31 - 7;

}  // namespace

// Both slots start as absent controllers, since an all-zero one would read as present at the
// origin.
PoseTracker::PoseTracker(float initialFrameRate) : frameRate_(initialFrameRate) {
    state_.controllers[0] = AbsentControllerPose();
    state_.controllers[1] = AbsentControllerPose();
}

bool PoseTracker::SetFrameRate(float fps) {
    std::lock_guard lock(poseMutex_);
    if (frameRate_.Set(fps)) return true;
    Log(5, nullptr, "HLXPoseReceiver : Ignoring frame rate %f", static_cast<double>(fps));
    return false;
}

bool PoseTracker::HandleDatagram(const uint8_t* data, std::size_t size, const char* sender, int64_t nowNs) {
    if (!ParsePosePacket(data, size, packet_)) {
        // Anyone can send to the pose port: report the first and then every 1000th, not each.
        if (malformedLines_.due()) {
            Log(4, nullptr, "HLXPoseReceiver : Ignoring malformed pose datagram of %zu bytes (%llu so far)", size,
                static_cast<unsigned long long>(malformedLines_.count()));
        }
        return false;
    }
    // Fills incoming_, which the later steps store, hand to the callback and take the time pair
    // from.
    DecodeState(nowNs);
    {
        // Whoever sends pose datagrams is the headset: every stream of the plug-in follows it.
        std::lock_guard lock(addressMutex_);
        std::strncpy(address_, sender ? sender : "", kHeadsetAddressChars);
        // strncpy adds no terminator when the source fills all 21 characters, so it is set here. A
        // null sender gives an empty address.
        address_[kHeadsetAddressChars] = '\0';
    }

    // Read once, so that a concurrent SetSynchronize cannot change the choice halfway through the
    // datagram.
    const bool sync = Synchronize();
    float rate = 0.0f;
    {
        // The new frame counter is observed before the rate is read, so the latency and delivery
        // figures below use the updated rate.
        std::lock_guard lock(poseMutex_);
        if (sync) frameRate_.Observe(packet_.frameCounter, nowNs);
        rate = frameRate_.Get();
    }
    float correction = 0.0f;
    // The corrector belongs to the receiver thread and runs outside the lock; only its result is
    // shared. A correction not yet taken is overwritten, not added to.
    if (sync && packet_.timingCount > 0 && corrector_.Observe(packet_.timingCount, packet_.eventCounter, correction)) {
        std::lock_guard lock(poseMutex_);
        pendingCorrection_ = correction;
        hasPendingCorrection_ = true;
    }

    UpdateLatency(rate);
    DeliveryCounters counters;
    counters.eventCounter = packet_.eventCounter;
    counters.secondCounter = packet_.secondCounter;
    std::memcpy(counters.stats, packet_.stats, sizeof counters.stats);
    counters.stats4 = packet_.stats4;
    counters.stats5 = packet_.stats5;
    counters.stats6 = packet_.stats6;
    delivery_.Observe(counters, nowNs, rate);

    {
        // Datagrams overtaken on the way are not stored: only a newer timestamp, or one far
        // enough back to be a restarted headset clock, replaces the pose.
        std::lock_guard lock(poseMutex_);
        // The difference is unsigned 64-bit, so a newer timestamp wraps to a huge value and
        // passes. With 1000000 stored, 1000001 passes, 999000 (difference 1000) and an equal
        // timestamp do not, and 400000 (difference 600000) passes as a restarted clock.
        if (state_.pose.timestamp - uint64_t{packet_.timestamp} > 500000) {
            state_.pose = incoming_.pose;
            state_.controllerCount = incoming_.controllerCount;
            state_.controllers[0] = incoming_.controllers[0];
            state_.controllers[1] = incoming_.controllers[1];
        }
    }
    // The callback gets this datagram's own state, whether or not it replaced state_.
    Notify(&incoming_);
    timePair_.Publish({static_cast<double>(incoming_.pose.poseTime), static_cast<double>(packet_.timestamp)});
    return true;
}

void PoseTracker::DecodeState(int64_t nowNs) {
    PoseRecord& pose = incoming_.pose;
    // Cleared first, so that fields the datagram does not supply read as zero and not as left over
    // from the previous one.
    pose = PoseRecord{};
    pose.valid = 1;
    std::memcpy(pose.orientation, packet_.orientation, sizeof pose.orientation);
    std::memcpy(pose.position, packet_.position, sizeof pose.position);
    pose.timestamp = packet_.timestamp;
    pose.depth = packet_.depth;
    // Nanoseconds to microseconds, on the receiver's clock; timestamp stays on the headset's.
    pose.poseTime = static_cast<uint64_t>(nowNs / 1000);
    incoming_.controllerCount = packet_.StoredControllers();
    // Slots past the count are overwritten too, or a controller that has gone would linger from an
    // earlier datagram.
    for (uint32_t i = 0; i < kMaxStoredControllers; ++i) {
        incoming_.controllers[i] = i < incoming_.controllerCount
                                       ? ControllerPoseFromRecord(packet_.controllerRecords[i])
                                       : AbsentControllerPose();
    }
}

void PoseTracker::UpdateLatency(float rate) {
    // rate must not be zero. At 60 frames per second half a frame is 8333 us, so t0 = 1000 and t2
    // = 13000 add 8333 + 12000 = 20333.
    const int64_t halfFrameUs = static_cast<int64_t>(500000.0f / rate);
    for (uint32_t i = 0; i < packet_.timingCount; ++i) {
        // Widened to signed 64-bit, so a t2 before t0 gives a negative span that is left out, not
        // a huge one.
        const int64_t span = int64_t{packet_.timing[i].t2} - int64_t{packet_.timing[i].t0};
        if (span > 0) latencyA_.Add(halfFrameUs + span);
    }
    for (uint32_t i = 0; i < packet_.delayCount; ++i) {
        const DelayItem& item = packet_.delay[i];
        // Here the 32-bit difference is meant to wrap: a = 0xFFFFFFF0 and b = 0x10 give 32.
        if (item.b != item.a) latencyD_.Add(static_cast<uint32_t>(item.b - item.a));
    }
}

void PoseTracker::HandleTimeout() {
    {
        std::lock_guard lock(poseMutex_);
        // The last position and orientation stay readable, only marked invalid. controllerCount
        // stays as well, so Controller() returns the marked slots until a newer datagram is
        // stored.
        state_.pose.valid = 0;
        for (ControllerPose& controller : state_.controllers) {
            controller.words7to31[kAbsentWord] = 1;
            controller.words32to33 = ~uint64_t{0};
        }
    }
    Notify(nullptr);
}

void PoseTracker::SetCallback(IPoseCallback* callback) {
    // Inside the callback this thread already holds callbackMutex_, and locking it again would
    // deadlock. The sequence of calls in progress still finishes with the pointer Call loaded.
    if (notifyingThread_.load(std::memory_order_acquire) == std::this_thread::get_id()) {
        callback_.store(callback, std::memory_order_release);  // from inside the callback: the lock is ours
        return;
    }
    // Waits for a running callback to return; that is what lets the host free the old one
    // afterwards.
    std::lock_guard lock(callbackMutex_);
    callback_.store(callback, std::memory_order_release);
}

void PoseTracker::Notify(const PoseState* state) {
    if (callback_.load(std::memory_order_acquire) == nullptr) return;
    std::lock_guard lock(callbackMutex_);
    notifyingThread_.store(std::this_thread::get_id(), std::memory_order_release);
    // Clears the thread id even if the callback throws. Being declared after the lock, it is
    // destroyed first, so the id is reset while the mutex is still held.
    struct Done {
        std::atomic<std::thread::id>& id;
        ~Done() { id.store(std::thread::id{}, std::memory_order_release); }
    } done{notifyingThread_};
    Call(state);
}

void PoseTracker::Call(const PoseState* state) {
    // One pointer for the whole sequence of calls of this datagram.
    IPoseCallback* callback = callback_.load(std::memory_order_acquire);
    if (callback == nullptr) return;
    callback->OnHmdPose(state);
    if (state == nullptr) {
        callback->OnControllerPose(0, nullptr);
        callback->OnControllerPose(1, nullptr);
        return;
    }
    if (state->controllerCount >= 1) callback->OnControllerPose(0, &state->controllers[0]);
    if (state->controllerCount >= 2) callback->OnControllerPose(1, &state->controllers[1]);
}

PoseRecord PoseTracker::Pose() const {
    std::lock_guard lock(poseMutex_);
    return state_.pose;
}

PoseState PoseTracker::State() const {
    std::lock_guard lock(poseMutex_);
    return state_;
}

ControllerPose PoseTracker::Controller(uint32_t index) const {
    std::lock_guard lock(poseMutex_);
    // Indexes at or past the count, which is 0 before the first datagram, read as absent.
    return index < state_.controllerCount ? state_.controllers[index] : AbsentControllerPose();
}

float PoseTracker::FrameRate() const {
    std::lock_guard lock(poseMutex_);
    return frameRate_.Get();
}

float PoseTracker::TakeCorrection() {
    std::lock_guard lock(poseMutex_);
    // Taking clears the flag, so a correction is handed out once and the next call returns 0 until
    // a new one arrives.
    const float correction = hasPendingCorrection_ ? pendingCorrection_ : 0.0f;
    hasPendingCorrection_ = false;
    return correction;
}

std::string PoseTracker::HeadsetAddress() const {
    std::lock_guard lock(addressMutex_);
    return address_;
}

bool PoseTracker::HasHeadsetAddress() const {
    std::lock_guard lock(addressMutex_);
    return address_[0] != '\0';
}

}  // namespace HLX
