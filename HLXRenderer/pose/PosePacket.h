#pragma once
// The headset's pose datagram: little-endian, no header, variable length.
//
//   timestamp u32 | depth f32 | head pose 7 x f32 | N u32 | N controller records of 39 words
//   | A u32 | B u32 | A x 12 ignored bytes | B timing items (t0, t1, t2 u32)
//   | C u32 | D u32 | C x 8 ignored bytes  | D delay items (a, b u32)
//   | frameCounter u64 | eventCounter u64 | secondCounter u64 | stats0..3 u32 | stats4..6 f32
//
// Everything here comes from the network, so the decoder trusts no count: each part's length
// is added to a 64-bit running total and checked against the bytes received before it is read.
#include <cstddef>
#include <cstdint>

#include "records/ControllerPose.h"

namespace HLX {

inline constexpr std::size_t kPoseDatagramMaxBytes = 2048;  // the receive buffer
inline constexpr std::size_t kPosePacketFixedBytes = 108;   // a datagram with every count 0
inline constexpr std::size_t kTimingItemBytes = 12;
inline constexpr std::size_t kDelayItemBytes = 8;
inline constexpr uint32_t kMaxStoredControllers = 2;
// A datagram of at most kPoseDatagramMaxBytes cannot hold more items than these.
inline constexpr std::size_t kMaxTimingItems = (kPoseDatagramMaxBytes - kPosePacketFixedBytes) / kTimingItemBytes;
inline constexpr std::size_t kMaxDelayItems = (kPoseDatagramMaxBytes - kPosePacketFixedBytes) / kDelayItemBytes;

struct TimingItem {
    uint32_t t0;
    uint32_t t1;
    uint32_t t2;
};

struct DelayItem {
    uint32_t a;
    uint32_t b;
};

static_assert(sizeof(TimingItem) == kTimingItemBytes, "timing items are read in place");
static_assert(sizeof(DelayItem) == kDelayItemBytes, "delay items are read in place");

// One decoded datagram. Fixed size, so the receive path allocates nothing.
struct PosePacket {
    uint32_t timestamp = 0;  // the headset's time of the pose
    float depth = 0.0f;
    float orientation[4] = {};  // x, y, z, w
    float position[3] = {};
    uint32_t controllerCount = 0;  // as sent; at most kMaxStoredControllers records are kept
    uint8_t controllerRecords[kMaxStoredControllers][kControllerRecordBytes] = {};  // as sent
    uint32_t timingCount = 0;
    TimingItem timing[kMaxTimingItems] = {};
    uint32_t delayCount = 0;
    DelayItem delay[kMaxDelayItems] = {};
    uint64_t frameCounter = 0;
    uint64_t eventCounter = 0;
    uint64_t secondCounter = 0;
    uint32_t stats[4] = {};  // stats0..stats3, counters
    float stats4 = 0.0f;     // shown as a percentage
    float stats5 = 0.0f;
    float stats6 = 0.0f;  // the frame rate the headset reports

    uint32_t StoredControllers() const {
        return controllerCount < kMaxStoredControllers ? controllerCount : kMaxStoredControllers;
    }
};

// Bytes a datagram with these counts needs, computed without overflow (at most about 2^40).
uint64_t PosePacketSize(uint32_t controllers, uint32_t countA, uint32_t countB, uint32_t countC, uint32_t countD);

// Decodes data[0, size). False, with out unspecified, when the counts do not fit in the bytes
// given or the datagram is larger than the receive buffer could have held. Bytes after the
// last field are ignored.
bool ParsePosePacket(const uint8_t* data, std::size_t size, PosePacket& out);

}  // namespace HLX
