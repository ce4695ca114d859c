/*
 * Lays out the head pose and two controller slots as one fixed 384-byte block, whose offsets the
 * assertions pin because hosts read it directly.
 */
#pragma once
// What IPoseCallback::OnHmdPose receives: the head pose and up to two controllers.
#include <cstddef>
#include <cstdint>

#include "records/ControllerPose.h"
#include "records/PoseRecord.h"

struct PoseState {
    PoseRecord pose;
    uint32_t controllerCount;  // 0..2
    // Fills bytes 60 to 63, so the controllers start at 64, aligned for their 64-bit field.
    uint32_t padding;
    ControllerPose controllers[2];
};

static_assert(sizeof(PoseState) == 384);
static_assert(offsetof(PoseState, pose) == 0);
static_assert(offsetof(PoseState, controllerCount) == 56);
static_assert(offsetof(PoseState, padding) == 60);
static_assert(offsetof(PoseState, controllers) == 64);
static_assert(offsetof(PoseState, controllers) + sizeof(ControllerPose) == 224);
