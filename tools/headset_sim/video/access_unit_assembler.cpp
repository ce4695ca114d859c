/*
 * Joins the payloads of successive RTP packets into one video frame in Annex B form. Add checks
 * the sequence, opens a unit when none is open, and hands the payload to the H.264 or HEVC path,
 * both of which write through Append into one shared buffer. Trouble inside a unit only sets a
 * flag; the verdict falls at the marker bit, where the unit is either returned or counted as
 * damaged.
 */
#include "access_unit_assembler.h"

#include <cstring>

namespace headset {

// Allocated once at full size, so the buffer never moves while a unit is being built.
AccessUnitAssembler::AccessUnitAssembler() : buffer_(kMaxUnitBytes) {}

void AccessUnitAssembler::StartUnit(const RtpPacketView& packet) {
    size_ = 0;
    inUnit_ = true;
    damaged_now_ = false;
    inFragment_ = false;
    timestamp_ = packet.timestamp;
    unit_ = AccessUnit{};
    unit_.hevc = packet.payloadType == kPayloadTypeHevc;
    unit_.pose = packet.pose;
}

void AccessUnitAssembler::Append(const uint8_t* data, size_t size) {
    // A piece that does not fit is dropped whole and the unit marked, so size_ never exceeds the
    // buffer.
    if (size_ + size > buffer_.size()) {
        damaged_now_ = true;
        return;
    }
    std::memcpy(buffer_.data() + size_, data, size);
    size_ += size;
}

void AccessUnitAssembler::AppendStartCode() {
    static constexpr uint8_t kStartCode[4] = {0, 0, 0, 1};
    Append(kStartCode, sizeof kStartCode);
}

bool AccessUnitAssembler::AddH264(const RtpPacketView& p) {
    // Reading payload[0] relies on a non-empty payload, which ParseRtpPacket ensures by refusing
    // packets without one.
    const uint8_t type = p.payload[0] & 0x1F;
    if (type >= 1 && type <= 23) {
        if (inFragment_) return false;
        AppendStartCode();
        Append(p.payload, p.payloadSize);
        return true;
    }
    if (type != 28 || p.payloadSize < 3) return false;
    const uint8_t fu = p.payload[1];
    if (fu & 0x80) {
        if (inFragment_) return false;
        AppendStartCode();
        // The fragment lacks the original NAL header, so it is rebuilt from the upper three bits
        // of the first byte and the type in the second: 0x7C and 0x85 give 0x65.
        const uint8_t header = static_cast<uint8_t>((p.payload[0] & 0xE0) | (fu & 0x1F));
        Append(&header, 1);
        inFragment_ = true;
    } else if (!inFragment_) {
        return false;
    }
    Append(p.payload + 2, p.payloadSize - 2);
    if (fu & 0x40) inFragment_ = false;
    return true;
}

bool AccessUnitAssembler::AddHevc(const RtpPacketView& p) {
    if (p.payloadSize < 3) return false;
    const uint8_t type = (p.payload[0] >> 1) & 0x3F;
    if (type != 49) {
        if (inFragment_) return false;
        AppendStartCode();
        Append(p.payload, p.payloadSize);
        return true;
    }
    const uint8_t fu = p.payload[2];
    if (fu & 0x80) {
        if (inFragment_) return false;
        AppendStartCode();
        // The 6-bit type sits one bit higher in HEVC: 0x62 with fu 0x93 (type 19) gives 0x26. The
        // second header byte is kept as it is.
        const uint8_t header[2] = {static_cast<uint8_t>((p.payload[0] & 0x81) | ((fu & 0x3F) << 1)), p.payload[1]};
        Append(header, 2);
        inFragment_ = true;
    } else if (!inFragment_) {
        return false;
    }
    Append(p.payload + 3, p.payloadSize - 3);
    if (fu & 0x40) inFragment_ = false;
    return true;
}

const AccessUnit* AccessUnitAssembler::Add(const RtpPacketView& packet) {
    if (haveSequence_ && packet.sequence != nextSequence_) {
        // The 16-bit cast makes the gap right across the wrap: expecting 65535 and getting 1
        // counts 2 lost.
        lost_ += static_cast<uint16_t>(packet.sequence - nextSequence_);
        if (inUnit_) damaged_now_ = true;
    }
    haveSequence_ = true;
    nextSequence_ = static_cast<uint16_t>(packet.sequence + 1);

    // A new time stamp while a frame is open: its end was lost.
    if (inUnit_ && packet.timestamp != timestamp_) {
        ++damaged_;
        inUnit_ = false;
    }
    if (!inUnit_) StartUnit(packet);
    if (packet.pose.sequence != unit_.pose.sequence) unit_.poseConsistent = false;
    const bool ok = unit_.hevc ? AddHevc(packet) : AddH264(packet);
    if (!ok) damaged_now_ = true;
    if (!packet.marker) return nullptr;

    inUnit_ = false;
    // Five bytes are a start code and one header byte, the least that the key test on buffer_[4]
    // needs.
    if (damaged_now_ || inFragment_ || size_ < 5) {
        ++damaged_;
        return nullptr;
    }
    unit_.data = buffer_.data();
    unit_.size = size_;
    // Looks at the first NAL unit only: HEVC type 32 (VPS) or H.264 type 7 (SPS), for example 0x40
    // or 0x67.
    unit_.key = unit_.hevc ? (buffer_[4] & 0x7E) == 0x40 : (buffer_[4] & 0x1F) == 7;
    return &unit_;
}

}  // namespace headset
