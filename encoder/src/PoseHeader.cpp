#include "PoseHeader.h"

#include <cstring>

namespace framecast {
namespace {

// Flips only the sign bit, so the headset gets the exact bit pattern of -x
// (also for zeros and non-numbers).
float NegatedBits(float value) {
    uint32_t bits;
    std::memcpy(&bits, &value, sizeof bits);
    bits ^= 0x80000000u;
    std::memcpy(&value, &bits, sizeof bits);
    return value;
}

}  // namespace

int64_t PoseLatencyMs(uint64_t poseTimeUs, int64_t nowNs) {
    return nowNs / 1'000'000 - static_cast<int64_t>(poseTimeUs / 1000);
}

PoseHeader MakePoseHeader(const PoseRecord& cached, int64_t nowNs) {
    PoseHeader header{};
    for (int i = 0; i < 4; ++i) header.orientation[i] = NegatedBits(cached.orientation[i]);
    for (int i = 0; i < 3; ++i) header.position[i] = cached.position[i];
    header.sequence = cached.timestamp;
    header.depth = cached.depth;
    header.latencyMs = PoseLatencyMs(cached.poseTime, nowNs);
    return header;
}

}  // namespace framecast
