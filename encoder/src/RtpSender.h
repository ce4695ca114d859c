#pragma once
// One eye's encoded frames as RTP over UDP: single NAL unit packets and
// fragments (H.264 FU-A, HEVC type 49), each packet carrying the frame's
// PoseHeader in a header extension and, when asked, a CRC of its payload.
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/uio.h>

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <mutex>

#include "PoseHeader.h"

namespace framecast {

class RtpSender {
public:
    static constexpr size_t kHeaderSize = 72;         // RTP header, extension header, PoseHeader
    static constexpr size_t kMaxPayloadChunk = 1356;  // bytes of a NAL unit per packet
    static constexpr size_t kPacketBufferSize = 1450;
    static constexpr uint8_t kPayloadTypeH264 = 96;
    static constexpr uint8_t kPayloadTypeHevc = 98;
    static constexpr uint32_t kSsrcH264 = 0;
    static constexpr uint32_t kSsrcHevc = 10;
    static constexpr int kSendBufferBytes = 8 * 1024 * 1024;
    // Packets built before one system call sends them all (a unit, or this many).
    static constexpr size_t kBatchPackets = 64;
    // Most packets one segment-offload send may carry (the kernel's own limit),
    // and most bytes: the datagram the kernel cuts them from must fit in an IPv4 packet.
    static constexpr size_t kMaxSegments = 64;
    static constexpr size_t kMaxSegmentedBytes = 65535 - 20 - 8;

    explicit RtpSender(bool rightEye = false);
    ~RtpSender();
    RtpSender(const RtpSender&) = delete;
    RtpSender& operator=(const RtpSender&) = delete;

    // The eye's sender of the library (eye 0 left, any other eye right), made on first use.
    static RtpSender& Instance(uint32_t eye);
    // Frees both senders; done when the library is unloaded.
    static void ReleaseInstances();

    // Opens the UDP socket (closing an earlier one) and sets the port and, when
    // ip is a usable IPv4 address, the destination. 1 on success, -1 when the
    // socket cannot be made. Without an address packets are dropped and counted.
    int Connect(const char* ip, uint16_t port);
    // Replaces only the destination address; false (nothing changed) for bad text.
    bool SetDestinationAddress(const char* ip);
    // Frame rate for the timestamp step (90000 / rate); the session uses 72.
    void SetFrameRate(int32_t fps);
    void SetCrcEnabled(bool on) {
        std::lock_guard lock(mutex_);
        crc_ = on;
    }
    void SetShortStartCodes(bool on) {
        std::lock_guard lock(mutex_);
        shortStartCodes_ = on;
    }
    // The pause after each unit of a key frame, so a burst does not overrun the headset.
    void SetKeyFramePacingMs(uint32_t ms) { keyFramePacingMs_ = ms; }
    // Whether runs of equal-sized packets may leave as one datagram that the
    // kernel cuts up (UDP segment offload). On by default where the kernel has
    // it; a socket whose kernel refuses a segmented send falls back to one
    // message per packet for good. The packets on the wire are the same.
    void SetSegmentOffload(bool allowed) {
        std::lock_guard lock(mutex_);
        segmentOffloadAllowed_ = allowed;
    }
    bool segment_offload_active() const {
        std::lock_guard lock(mutex_);
        return segmentOffloadAllowed_ && segmentOffloadWorks_;
    }
    // Segmented datagrams the kernel took (each carrying two or more packets).
    uint64_t segmented_sends() const { return segmentedSends_.load(std::memory_order_relaxed); }

    // Sends one Annex B frame with its header. Frames shorter than 5 bytes or
    // without a leading start code are logged and dropped.
    void SendFrame(const uint8_t* data, size_t size, bool isH264, const PoseHeader& header);
    // Send one NAL unit (without its start code); last marks the frame's final unit.
    void SendH264Nal(const uint8_t* nal, size_t length, const PoseHeader& header, bool last);
    void SendH265Nal(const uint8_t* nal, size_t length, const PoseHeader& header, bool last);

    // Counts the changes of where packets go (a first address, or another one).
    // A send thread that sees it change knows the headset needs a key frame.
    uint64_t destination_generation() const { return destinationGeneration_.load(std::memory_order_acquire); }

    uint16_t sequence() const { return sequence_; }
    uint32_t timestamp() const { return timestamp_; }
    uint32_t timestamp_step() const { return timestampStep_; }
    bool has_destination() const { return hasDestination_; }
    uint64_t dropped_packets() const { return dropped_.load(std::memory_order_relaxed); }
    void set_sequence(uint16_t next) { sequence_ = next; }

private:
    struct Codec {
        uint8_t payloadType;
        uint32_t ssrc;
        size_t nalHeaderSize;
    };
    static constexpr Codec kH264{kPayloadTypeH264, kSsrcH264, 1};
    static constexpr Codec kHevc{kPayloadTypeHevc, kSsrcHevc, 2};
    void SendFrameLocked(const uint8_t* data, size_t size, bool isH264, const PoseHeader& header);
    void SetAddressLocked(uint32_t address);
    void SendNal(const Codec& codec, const uint8_t* nal, size_t length, const PoseHeader& header, bool last);
    // Writes the RTP header, extension and pose into the next packet of the batch; returns it.
    uint8_t* WriteHeader(const Codec& codec, bool marker, const PoseHeader& header);
    // Finishes that packet of kHeaderSize + payloadSize bytes and adds it to the batch.
    void Transmit(size_t payloadSize);
    // Sends the batch, in order, with as few system calls as the kernel allows.
    void Flush();
    // Fills messages_ from packet `from` on; returns how many messages.
    size_t PrepareMessages(size_t from, bool segmented);
    void CloseSocket();

    // A sender belongs to one eye, yet more than one live session can act as
    // that eye: every use goes through this lock, so packets never tear.
    mutable std::mutex mutex_;
    std::atomic<uint64_t> destinationGeneration_{0};
    int socket_ = -1;
    sockaddr_in destination_{};
    bool hasDestination_ = false;
    bool rightEye_;
    int32_t frameRate_ = 72;
    uint32_t timestampStep_ = 90000 / 72;
    uint16_t sequence_ = 0;
    uint32_t timestamp_ = 0;
    bool crc_ = false;
    bool shortStartCodes_ = false;
    uint32_t keyFramePacingMs_ = 1;
    std::atomic<uint64_t> dropped_{0};
    bool segmentOffloadAllowed_ = true;
    bool segmentOffloadWorks_ = false;  // known at Connect, cleared when the kernel refuses
    std::atomic<uint64_t> segmentedSends_{0};
    alignas(8) uint8_t batch_[kBatchPackets][kPacketBufferSize];
    iovec iovecs_[kBatchPackets];
    mmsghdr messages_[kBatchPackets];
    // Per message: its first packet, how many packets, and the segment size control.
    size_t messageFirst_[kBatchPackets];
    size_t messagePackets_[kBatchPackets];
    union SegmentControl {
        cmsghdr header;
        uint8_t bytes[CMSG_SPACE(sizeof(uint16_t))];
    };
    SegmentControl controls_[kBatchPackets];
    size_t pending_ = 0;
};

}  // namespace framecast
