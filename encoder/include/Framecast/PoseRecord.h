#pragma once
// The 56-byte pose record hosts hand to the encoder's pose cache.
#include <cstddef>
#include <cstdint>

struct PoseRecord {
    uint8_t valid;  // 1 when the record holds a pose (the encoder ignores it)
    uint8_t reserved0[3];
    float orientation[4];  // quaternion x, y, z, w
    float position[3];     // x, y, z
    uint64_t timestamp;    // host time stamp; the cache replaces it by its sequence number
    float depth;           // scene depth of the frame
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
