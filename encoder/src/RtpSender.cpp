#include "RtpSender.h"

#include <arpa/inet.h>
#include <netinet/udp.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <bit>
#include <cerrno>
#include <cstring>
#include <memory>
#include <mutex>
#include <string>

#include "Crc32.h"
#include "FrameUnits.h"
#include "FramecastLog.h"
#include "Ipv4Address.h"
#include "plat/clock.h"

namespace framecast {
namespace {

static_assert(std::endian::native == std::endian::little, "PoseHeader and the CRC are sent little-endian as stored");

constexpr uint8_t kVersion2WithExtension = 0x90;
constexpr uint8_t kMarkerBit = 0x80;
constexpr uint16_t kExtensionWords = 14;  // the 56-byte PoseHeader
constexpr size_t kCrcOffset = 16 + offsetof(PoseHeader, depth);
constexpr uint8_t kFuStart = 0x80;
constexpr uint8_t kFuEnd = 0x40;

std::mutex g_instancesMutex;
// Plain pointers: nothing destroys them behind the library's unload, which frees them.
RtpSender* g_senders[2] = {};

void PutBigEndian16(uint8_t* at, uint16_t v) {
    at[0] = static_cast<uint8_t>(v >> 8);
    at[1] = static_cast<uint8_t>(v);
}

void PutBigEndian32(uint8_t* at, uint32_t v) {
    at[0] = static_cast<uint8_t>(v >> 24);
    at[1] = static_cast<uint8_t>(v >> 16);
    at[2] = static_cast<uint8_t>(v >> 8);
    at[3] = static_cast<uint8_t>(v);
}

}  // namespace

RtpSender::RtpSender(bool rightEye) : rightEye_(rightEye) {}

RtpSender::~RtpSender() {
    CloseSocket();
}

RtpSender& RtpSender::Instance(uint32_t eye) {
    std::lock_guard lock(g_instancesMutex);
    auto& slot = g_senders[eye == 0 ? 0 : 1];
    if (!slot) slot = new RtpSender(eye != 0);
    return *slot;
}

void RtpSender::ReleaseInstances() {
    std::lock_guard lock(g_instancesMutex);
    for (auto*& sender : g_senders) {
        delete sender;
        sender = nullptr;
    }
}

void RtpSender::CloseSocket() {
    if (socket_ >= 0) ::close(socket_);
    socket_ = -1;
}

void RtpSender::SetAddressLocked(uint32_t address) {
    if (!hasDestination_ || destination_.sin_addr.s_addr != address) destinationGeneration_.fetch_add(1);
    destination_.sin_addr.s_addr = address;
    hasDestination_ = true;
}

int RtpSender::Connect(const char* ip, uint16_t port) {
    std::lock_guard lock(mutex_);
    const bool hadDestination = hasDestination_;
    const uint32_t oldAddress = destination_.sin_addr.s_addr;
    const uint16_t oldPort = destination_.sin_port;
    CloseSocket();
    timestampStep_ = static_cast<uint32_t>(90000 / frameRate_);
    destination_ = sockaddr_in{};
    destination_.sin_family = AF_INET;
    destination_.sin_port = htons(port);
    hasDestination_ = false;
    socket_ = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    if (socket_ < 0) {
        LogText(6, "rtp socket failed: error " + std::to_string(errno));
        return -1;
    }
    int bufferBytes = kSendBufferBytes;
    ::setsockopt(socket_, SOL_SOCKET, SO_SNDBUF, &bufferBytes, sizeof bufferBytes);
    // A kernel that knows the option answers for it; the send itself may still refuse.
    int segmentSize = 0;
    socklen_t optionLength = sizeof segmentSize;
    segmentOffloadWorks_ = ::getsockopt(socket_, SOL_UDP, UDP_SEGMENT, &segmentSize, &optionLength) == 0;
    if (const auto address = ParseDestinationIpv4(ip)) {
        destination_.sin_addr.s_addr = *address;
        hasDestination_ = true;
        if (!hadDestination || oldAddress != *address || oldPort != destination_.sin_port)
            destinationGeneration_.fetch_add(1);
    }
    return 1;
}

bool RtpSender::SetDestinationAddress(const char* ip) {
    const auto address = ParseDestinationIpv4(ip);
    if (!address) return false;
    std::lock_guard lock(mutex_);
    SetAddressLocked(*address);
    return true;
}

void RtpSender::SetFrameRate(int32_t fps) {
    std::lock_guard lock(mutex_);
    // A rate of zero or below would make the step meaningless; keep the last good one.
    if (fps <= 0 || fps > 90000) return;
    frameRate_ = fps;
    timestampStep_ = static_cast<uint32_t>(90000 / fps);
}

void RtpSender::SendFrame(const uint8_t* data, size_t size, bool isH264, const PoseHeader& header) {
    std::lock_guard lock(mutex_);
    SendFrameLocked(data, size, isH264, header);
}

void RtpSender::SendFrameLocked(const uint8_t* data, size_t size, bool isH264, const PoseHeader& header) {
    if (size == 0) return;
    const FrameUnitRules rules{isH264, shortStartCodes_};
    if (const char* reason = FrameRejectReason(data, size, rules)) {
        LogText(2, std::string("rtp frame dropped: ") + reason);
        return;
    }
    const bool key = IsKeyFrame(data, size, isH264);
    ForEachFrameUnit(data, size, rules, [&](const uint8_t* unit, size_t length, bool last) {
        SendNal(isH264 ? kH264 : kHevc, unit, length, header, last);
        if (key && keyFramePacingMs_ > 0) plat::sleep_ms(keyFramePacingMs_);
    });
}

void RtpSender::SendH264Nal(const uint8_t* nal, size_t length, const PoseHeader& header, bool last) {
    std::lock_guard lock(mutex_);
    SendNal(kH264, nal, length, header, last);
}

void RtpSender::SendH265Nal(const uint8_t* nal, size_t length, const PoseHeader& header, bool last) {
    std::lock_guard lock(mutex_);
    SendNal(kHevc, nal, length, header, last);
}

// The last unit of a frame always carries the marker and moves the timestamp on,
// whatever its NAL type, so no two frames share a timestamp.
void RtpSender::SendNal(const Codec& codec, const uint8_t* nal, size_t length, const PoseHeader& header, bool last) {
    if (nal == nullptr || length == 0) return;
    if (length <= kMaxPayloadChunk) {
        uint8_t* payload = WriteHeader(codec, last, header) + kHeaderSize;
        std::memcpy(payload, nal, length);
        Transmit(length);
    } else {
        const bool h264 = codec.nalHeaderSize == 1;
        const uint8_t nalType = h264 ? (nal[0] & 0x1F) : ((nal[0] >> 1) & 0x3F);
        const uint8_t* body = nal + codec.nalHeaderSize;
        const size_t bodySize = length - codec.nalHeaderSize;
        // A fragment may not carry both S and E: a body that fits one chunk goes
        // as two fragments, the second with the last byte.
        const size_t chunk = bodySize <= kMaxPayloadChunk ? bodySize - 1 : kMaxPayloadChunk;
        for (size_t offset = 0; offset < bodySize;) {
            const size_t take = std::min(chunk, bodySize - offset);
            const bool first = offset == 0;
            const bool final = offset + take == bodySize;
            uint8_t* payload = WriteHeader(codec, last && final, header) + kHeaderSize;
            size_t fuSize;
            if (h264) {
                payload[0] = static_cast<uint8_t>((nal[0] & 0xE0) | 28);
                payload[1] = static_cast<uint8_t>((first ? kFuStart : 0) | (final ? kFuEnd : 0) | nalType);
                fuSize = 2;
            } else {
                payload[0] = 0x62;  // type 49, layer 0
                payload[1] = 0x01;  // temporal id 1
                payload[2] = static_cast<uint8_t>((first ? kFuStart : 0) | (final ? kFuEnd : 0) | nalType);
                fuSize = 3;
            }
            std::memcpy(payload + fuSize, body + offset, take);
            Transmit(fuSize + take);
            offset += take;
        }
    }
    // The unit leaves now: a key frame's pause comes after each unit.
    Flush();
    if (last) timestamp_ += timestampStep_;
}

uint8_t* RtpSender::WriteHeader(const Codec& codec, bool marker, const PoseHeader& header) {
    uint8_t* packet = batch_[pending_];
    packet[0] = kVersion2WithExtension;
    packet[1] = static_cast<uint8_t>((marker ? kMarkerBit : 0) | codec.payloadType);
    PutBigEndian16(packet + 2, sequence_++);
    PutBigEndian32(packet + 4, timestamp_);
    PutBigEndian32(packet + 8, codec.ssrc);
    PutBigEndian16(packet + 12, 0);
    PutBigEndian16(packet + 14, kExtensionWords);
    std::memcpy(packet + 16, &header, sizeof header);
    return packet;
}

void RtpSender::Transmit(size_t payloadSize) {
    uint8_t* packet = batch_[pending_];
    const size_t packetSize = kHeaderSize + payloadSize;
    if (crc_) {
        const uint32_t crc = CalcCrc32(packet + kHeaderSize, packet + packetSize);
        std::memcpy(packet + kCrcOffset, &crc, sizeof crc);
    }
    if (!hasDestination_ || socket_ < 0) {
        dropped_.fetch_add(1, std::memory_order_relaxed);
        return;
    }
    iovecs_[pending_] = iovec{packet, packetSize};
    if (++pending_ == kBatchPackets) Flush();
}

// A run of packets of one size, closed by at most one shorter packet, leaves
// as one segmented datagram; every other packet as a message of its own.
size_t RtpSender::PrepareMessages(size_t from, bool segmented) {
    size_t count = 0;
    for (size_t i = from; i < pending_; ++count) {
        const size_t size = iovecs_[i].iov_len;
        size_t end = i + 1;
        if (segmented) {
            const size_t limit = std::min(kMaxSegments, kMaxSegmentedBytes / size);
            while (end < pending_ && end - i < limit && iovecs_[end].iov_len == size) ++end;
            if (end < pending_ && end - i < limit && iovecs_[end].iov_len < size) ++end;
        }
        mmsghdr& message = messages_[count];
        message = mmsghdr{};
        message.msg_hdr.msg_name = &destination_;
        message.msg_hdr.msg_namelen = sizeof destination_;
        message.msg_hdr.msg_iov = &iovecs_[i];
        message.msg_hdr.msg_iovlen = end - i;
        if (end - i > 1) {
            message.msg_hdr.msg_control = controls_[count].bytes;
            message.msg_hdr.msg_controllen = sizeof controls_[count].bytes;
            cmsghdr* control = CMSG_FIRSTHDR(&message.msg_hdr);
            control->cmsg_level = SOL_UDP;
            control->cmsg_type = UDP_SEGMENT;
            control->cmsg_len = CMSG_LEN(sizeof(uint16_t));
            const auto segmentSize = static_cast<uint16_t>(size);
            std::memcpy(CMSG_DATA(control), &segmentSize, sizeof segmentSize);
        }
        messageFirst_[count] = i;
        messagePackets_[count] = end - i;
        i = end;
    }
    return count;
}

void RtpSender::Flush() {
    size_t done = 0;
    while (done < pending_) {
        const size_t count = PrepareMessages(done, segmentOffloadAllowed_ && segmentOffloadWorks_);
        const int sent = ::sendmmsg(socket_, messages_, static_cast<unsigned>(count), 0);
        const size_t accepted = sent > 0 ? static_cast<size_t>(sent) : 0;
        for (size_t m = 0; m < accepted; ++m)
            if (messagePackets_[m] > 1) segmentedSends_.fetch_add(1, std::memory_order_relaxed);
        if (accepted == count) break;
        done = messageFirst_[accepted];
        // The kernel tells why only when the failing message comes first: ask again from it.
        if (sent > 0) continue;
        const int error = errno;
        if (error == EINTR) continue;
        if (messagePackets_[accepted] == 1) {
            // A packet that cannot be sent is lost; the stream goes on with the next one.
            ++done;
            continue;
        }
        if (error == EIO || error == EINVAL || error == EMSGSIZE || error == EOPNOTSUPP || error == ENOPROTOOPT) {
            // The kernel or the route cannot cut datagrams (no checksum offload on the
            // device, a route MTU below a packet, an older kernel): from now on one
            // message per packet, which the kernel may still fragment.
            segmentOffloadWorks_ = false;
            LogText(6, "rtp segment offload refused (error " + std::to_string(error) + "), sending packet by packet");
            continue;
        }
        // Any other failure (no buffer space): these packets get a try one by one.
        const size_t end = done + messagePackets_[accepted];
        while (done < end) {
            const size_t single = PrepareMessages(done, false);
            const int one = ::sendmmsg(socket_, messages_, static_cast<unsigned>(std::min(single, end - done)), 0);
            if (one < 0 && errno == EINTR) continue;
            done += one > 0 ? static_cast<size_t>(one) : 1;
        }
    }
    pending_ = 0;
}

}  // namespace framecast
