/*
 * Frames are cut from the stream by filling one buffer up to a target that grows once the header
 * is known, so it does not matter how TCP split the bytes. Each finished frame is handed out from
 * that buffer and the fill restarts at zero. The assembler then appends each NAL unit behind a
 * start code in its own buffer and gives out the whole run when picture data arrives. Its result
 * points into that buffer, so it has to be used before the next Add.
 */
#include "tcp_frame_reader.h"

#include <algorithm>
#include <cstring>

namespace headset {

TcpFrameReader::TcpFrameReader() : buffer_(kTcpFrameHeaderSize + kMaxUnitBytes) {}

bool TcpFrameReader::Feed(const uint8_t* data, size_t size,
                          const std::function<void(const TcpFrameHeader&, const uint8_t*, size_t)>& onFrame) {
    // A length the stream cannot hold ends the connection as soon as its header is complete.
    auto validLength = [](int32_t length) { return length > 0 && static_cast<size_t>(length) <= kMaxUnitBytes; };
    while (size > 0) {
        size_t need = kTcpFrameHeaderSize;
        // With a header announcing 100 bytes the target is 62 + 100 = 162, so at most 100 more
        // bytes are taken. The length was checked when the header became complete, which keeps the
        // cast from seeing a negative value.
        if (have_ >= kTcpFrameHeaderSize) need += static_cast<size_t>(ReadTcpFrameHeader(buffer_.data()).length);
        const size_t take = std::min(size, need - have_);
        std::memcpy(buffer_.data() + have_, data, take);
        have_ += take;
        data += take;
        size -= take;
        if (have_ == kTcpFrameHeaderSize && need == kTcpFrameHeaderSize &&
            !validLength(ReadTcpFrameHeader(buffer_.data()).length))
            return false;
        if (have_ == need && need > kTcpFrameHeaderSize) {
            const TcpFrameHeader header = ReadTcpFrameHeader(buffer_.data());
            onFrame(header, buffer_.data() + kTcpFrameHeaderSize, static_cast<size_t>(header.length));
            have_ = 0;
        }
    }
    return true;
}

TcpUnitAssembler::TcpUnitAssembler() : buffer_(AccessUnitAssembler::kMaxUnitBytes) {}

const AccessUnit* TcpUnitAssembler::Add(const TcpFrameHeader& header, const uint8_t* unit, size_t size) {
    const bool hevc = header.payloadType == kPayloadTypeHevc;
    if (size_ == 0) {
        unit_ = AccessUnit{};
        unit_.hevc = hevc;
        unit_.pose = header.pose;
    } else if (header.pose.sequence != unit_.pose.sequence) {
        unit_.poseConsistent = false;
    }
    if (size_ + 4 + size > buffer_.size()) {
        ++damaged_;
        size_ = 0;
        return nullptr;
    }
    static constexpr uint8_t kStartCode[4] = {0, 0, 0, 1};
    std::memcpy(buffer_.data() + size_, kStartCode, 4);
    std::memcpy(buffer_.data() + size_ + 4, unit, size);
    size_ += 4 + size;
    // The type sits in bits 1 to 6 of an HEVC unit's first byte and in the low five bits for
    // H.264: 0x40 gives 32, a parameter set, while 0x65 gives 5, a key picture slice.
    const uint8_t type = hevc ? (unit[0] >> 1) & 0x3F : unit[0] & 0x1F;
    const bool picture = hevc ? type < 32 : type >= 1 && type <= 5;
    if (!picture) return nullptr;
    unit_.data = buffer_.data();
    unit_.size = size_;
    // Byte 4 is the first one after the leading start code. A key frame is recognised by its first
    // unit being a parameter set: VPS for HEVC, SPS for H.264.
    unit_.key = hevc ? (buffer_[4] & 0x7E) == 0x40 : (buffer_[4] & 0x1F) == 7;
    size_ = 0;
    return &unit_;
}

}  // namespace headset
