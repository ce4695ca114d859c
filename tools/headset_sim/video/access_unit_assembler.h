#pragma once
// Rebuilds access units (Annex B, 4-byte start codes) from one eye's RTP
// packets: single NAL unit packets and fragments (H.264 FU-A, HEVC type 49).
// A frame ends at the marker bit. A frame with a lost packet is given up.
#include <cstddef>
#include <cstdint>
#include <vector>

#include "framecast_wire.h"

namespace headset {

struct AccessUnit {
    const uint8_t* data = nullptr;  // valid until the next Add
    size_t size = 0;
    bool hevc = false;
    bool key = false;            // begins with parameter sets
    WirePose pose{};             // of the frame's first packet
    bool poseConsistent = true;  // every packet carried the same pose sequence
};

class AccessUnitAssembler {
public:
    static constexpr size_t kMaxUnitBytes = size_t{8} * 1024 * 1024;

    AccessUnitAssembler();
    // Adds a packet; returns the finished unit when this packet completed one.
    const AccessUnit* Add(const RtpPacketView& packet);

    uint64_t lost_packets() const { return lost_; }
    uint64_t damaged_units() const { return damaged_; }

private:
    void StartUnit(const RtpPacketView& packet);
    void Append(const uint8_t* data, size_t size);
    void AppendStartCode();
    bool AddH264(const RtpPacketView& packet);
    bool AddHevc(const RtpPacketView& packet);

    std::vector<uint8_t> buffer_;
    size_t size_ = 0;
    AccessUnit unit_;
    bool inUnit_ = false;
    bool damaged_now_ = false;
    bool inFragment_ = false;
    bool haveSequence_ = false;
    uint16_t nextSequence_ = 0;
    uint32_t timestamp_ = 0;
    uint64_t lost_ = 0;
    uint64_t damaged_ = 0;
};

}  // namespace headset
