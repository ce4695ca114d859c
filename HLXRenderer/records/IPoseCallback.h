#pragma once
// Implemented by the host, handed over with SetPoseCallback, called on the pose
// receiver's thread. After a receive time-out both slots are called with null:
// OnHmdPose(null), OnControllerPose(0, null), OnControllerPose(1, null).
//
// Exactly two virtual slots in this order; hosts built elsewhere depend on it,
// so there is no virtual destructor.
#include <cstdint>

#include "records/ControllerPose.h"
#include "records/PoseState.h"

class IPoseCallback {
public:
    virtual void OnHmdPose(const PoseState* state) = 0;
    virtual void OnControllerPose(uint32_t index, const ControllerPose* pose) = 0;

protected:
    ~IPoseCallback() = default;
};
