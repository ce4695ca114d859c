/*
 * Lets the pose tests look at both ends of the receiver: datagrams built here go in, and the calls
 * made to the host are kept for checking. The callback may be called on a receiver's thread while
 * a test reads the events, so one mutex guards the list.
 */
#pragma once
// Shared by the pose tests: a callback that records what it hears and datagram helpers.
#include <cstdint>
#include <mutex>
#include <string>
#include <vector>

#include "pose_datagram.h"
#include "records/IPoseCallback.h"

namespace posetest {

// A null call leaves the state and controller members zeroed, so look at null before reading them.
struct CallbackEvent {
    std::string kind;  // "hmd" or "controller"
    uint32_t index = 0;
    bool null = false;
    PoseState state{};
    ControllerPose controller{};
};

class RecordingCallback : public IPoseCallback {
public:
    void OnHmdPose(const PoseState* state) override {
        CallbackEvent e{"hmd", 0, state == nullptr};
        // The record is copied because the test reads it after the call has returned.
        if (state) e.state = *state;
        Add(e);
    }
    void OnControllerPose(uint32_t index, const ControllerPose* pose) override {
        CallbackEvent e{"controller", index, pose == nullptr};
        if (pose) e.controller = *pose;
        Add(e);
    }
    // Returns a copy, so a test can index it without holding the lock; later events do not appear
    // in it.
    std::vector<CallbackEvent> Events() const {
        std::lock_guard lock(mutex_);
        return events_;
    }
    void Clear() {
        std::lock_guard lock(mutex_);
        events_.clear();
    }

private:
    void Add(const CallbackEvent& e) {
        std::lock_guard lock(mutex_);
        events_.push_back(e);
    }
    mutable std::mutex mutex_;
    std::vector<CallbackEvent> events_;
};

inline headset_sim::PoseDatagram Datagram(uint32_t timestamp, float x = 0.0f, int controllers = 0) {
    headset_sim::PoseDatagram d;
    d.timestamp = timestamp;
    d.position[0] = x;
    for (int i = 0; i < controllers; ++i) {
        const float q[4] = {0.0f, 0.0f, 0.0f, 1.0f};
        const float p[3] = {0.5f * static_cast<float>(i + 1), 1.0f, 0.0f};
        d.controllers.push_back(headset_sim::MakeControllerRecord(q, p, 1000u * static_cast<uint32_t>(i + 1)));
    }
    return d;
}

}  // namespace posetest
