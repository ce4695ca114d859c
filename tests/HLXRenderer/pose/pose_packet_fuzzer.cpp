// libFuzzer entry for the pose datagram decoder: any bytes must decode or be refused without
// reading outside the datagram, and what decodes must respect the receiver's fixed capacities.
#include <cstddef>
#include <cstdint>
#include <cstdlib>

#include "pose/PosePacket.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static HLX::PosePacket packet;
    if (!HLX::ParsePosePacket(data, size, packet)) return 0;
    const bool sane = size >= HLX::kPosePacketFixedBytes && size <= HLX::kPoseDatagramMaxBytes &&
                      packet.StoredControllers() <= HLX::kMaxStoredControllers &&
                      packet.timingCount <= HLX::kMaxTimingItems && packet.delayCount <= HLX::kMaxDelayItems &&
                      HLX::PosePacketSize(packet.controllerCount, 0, packet.timingCount, 0, packet.delayCount) <= size;
    if (!sane) std::abort();
    return 0;
}
