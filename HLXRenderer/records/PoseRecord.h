#pragma once
// The 56-byte pose that hosts exchange with the plug-in (GetHMDPose, SetTexture) and that
// the encoder plug-in keeps in its pose cache. Both libraries must agree on every byte, so
// the layout is pinned below; any other header that defines this record uses the same
// guard, so the two definitions can meet in one translation unit.
#include <cstddef>
#include <cstdint>

#ifndef HLX_POSE_RECORD_DEFINED
#define HLX_POSE_RECORD_DEFINED

struct PoseRecord {
    uint8_t valid;  // 1 when the record holds a pose
    uint8_t reserved0[3];
    float orientation[4];  // quaternion x, y, z, w
    float position[3];     // x, y, z
    uint64_t timestamp;    // the pose's time stamp (the headset's, or the host's)
    float depth;           // scene depth for the frame
    uint32_t reserved1;
    uint64_t poseTime;  // when the pose was taken, microseconds of the monotonic clock
};

static_assert(sizeof(PoseRecord) == 56);
static_assert(offsetof(PoseRecord, valid) == 0);
static_assert(offsetof(PoseRecord, reserved0) == 1);
static_assert(offsetof(PoseRecord, orientation) == 4);
static_assert(offsetof(PoseRecord, position) == 20);
static_assert(offsetof(PoseRecord, timestamp) == 32);
static_assert(offsetof(PoseRecord, depth) == 40);
static_assert(offsetof(PoseRecord, reserved1) == 44);
static_assert(offsetof(PoseRecord, poseTime) == 48);

#endif  // HLX_POSE_RECORD_DEFINED
