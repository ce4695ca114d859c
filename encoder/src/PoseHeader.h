#pragma once
// The 56-byte pose record sent to the headset with every frame, in the RTP
// header extension or the TCP frame. Little-endian, as the headset reads it.
#include <cstddef>
#include <cstdint>

#include "Framecast/PoseRecord.h"

namespace framecast {

struct PoseHeader {
    float orientation[4];  // the cached quaternion with every sign bit flipped (-q, same rotation)
    float position[3];
    uint32_t reserved0;
    uint64_t sequence;  // the pose's sequence number, also the frame's tag
    float depth;        // replaced by the packet CRC on RTP when the CRC is on
    uint32_t reserved1;
    int64_t latencyMs;  // from the pose's poseTime to the moment of sending
};

static_assert(sizeof(PoseHeader) == 56);
static_assert(offsetof(PoseHeader, orientation) == 0);
static_assert(offsetof(PoseHeader, position) == 16);
static_assert(offsetof(PoseHeader, reserved0) == 28);
static_assert(offsetof(PoseHeader, sequence) == 32);
static_assert(offsetof(PoseHeader, depth) == 40);
static_assert(offsetof(PoseHeader, reserved1) == 44);
static_assert(offsetof(PoseHeader, latencyMs) == 48);

// Builds the header from a cached pose; nowNs is the monotonic clock in nanoseconds.
PoseHeader MakePoseHeader(const PoseRecord& cached, int64_t nowNs);

// Latency in whole milliseconds (truncated toward zero) from a pose time in
// microseconds to a clock reading in nanoseconds.
int64_t PoseLatencyMs(uint64_t poseTimeUs, int64_t nowNs);

}  // namespace framecast
